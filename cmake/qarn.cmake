# Shared build helpers.

if(QARN_SANITIZE)
  # -O1 as the sanitizers' own documentation advises: the reports stay exact, and the machine runs
  # several times faster than unoptimised, which keeps the sanitizer pass and its fuzzers quick.
  add_compile_options(-O1 -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

# In fuzz builds all code carries coverage guidance, so that the fuzzers see into the readers.
if(QARN_FUZZ AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()

# qarn_untraced_compares(target path...)
# The emulation's hot loops (CPUs, sound chips, the machine's frame and video) make millions of
# comparisons a frame; traced for the fuzzers they cost two thirds of a machine fuzzer's time. In
# fuzz builds the sources of `target` under these paths (relative to the top folder) keep their edge
# coverage but trace no comparisons; the readers of outside input keep theirs.
function(qarn_untraced_compares target)
  if(NOT QARN_FUZZ OR NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    return()
  endif()
  get_target_property(sources ${target} SOURCES)
  foreach(source IN LISTS sources)
    foreach(path IN LISTS ARGN)
      if(source MATCHES "^${CMAKE_SOURCE_DIR}/${path}")
        set_property(SOURCE ${source} TARGET_DIRECTORY ${target} APPEND PROPERTY COMPILE_OPTIONS
          -fno-sanitize-coverage=trace-cmp)
      endif()
    endforeach()
  endforeach()
endfunction()

# Warnings for our own code.
function(qarn_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
endfunction()

# Where the shared test data lies: ../shared/testdata beside the project root.
set(QARN_TESTDATA_DIR "${CMAKE_SOURCE_DIR}/../shared/testdata" CACHE PATH "Shared test data")

# The sanitizer build runs the tests several times slower: its time limits are that much longer, so
# that they stay a bound on a hang, also on a loaded machine.
if(QARN_SANITIZE)
  set(QARN_TEST_TIME_SCALE 3)
else()
  set(QARN_TEST_TIME_SCALE 1)
endif()

# qarn_test_timeout(seconds test...): the time limit of tests added with add_test, scaled as above.
function(qarn_test_timeout seconds)
  math(EXPR scaled "${seconds} * ${QARN_TEST_TIME_SCALE}")
  set_tests_properties(${ARGN} PROPERTIES TIMEOUT ${scaled})
endfunction()

# qarn_add_test(name SOURCES a.cpp b.cpp [LIBS x y] [TIMEOUT seconds] [LABELS l] [WRAPPER cmd args]
#               [ARGS args])
# One GoogleTest executable per module, registered with CTest and bounded in time. A WRAPPER
# command runs the test program (e.g. on an X server of its own); ARGS follow the program.
function(qarn_add_test name)
  cmake_parse_arguments(T "" "TIMEOUT" "SOURCES;LIBS;LABELS;WRAPPER;ARGS" ${ARGN})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE
    QARN_TESTDATA_DIR="${QARN_TESTDATA_DIR}"
    QARN_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  qarn_warnings(${name})
  if(T_WRAPPER)
    add_test(NAME ${name} COMMAND ${T_WRAPPER} $<TARGET_FILE:${name}> ${T_ARGS})
  else()
    add_test(NAME ${name} COMMAND ${name} ${T_ARGS})
  endif()
  qarn_test_timeout(${T_TIMEOUT} ${name})
  if(T_LABELS)
    set_tests_properties(${name} PROPERTIES LABELS "${T_LABELS}")
  endif()
endfunction()

# qarn_add_fuzzer(name SOURCES a.cpp [LIBS x] [CORPUS dir] [SECONDS n] [INPUT_SECONDS n])
# A libFuzzer target for a reader of outside input; CTest runs it for a bounded time over its seed
# corpus, each input within INPUT_SECONDS (default 10), in a temporary directory of its own that must
# be empty when the run ends. Built only in the sanitizer build with clang
# (QARN_FUZZ).
function(qarn_add_fuzzer name)
  if(NOT QARN_FUZZ OR NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    return()
  endif()
  cmake_parse_arguments(F "" "CORPUS;SECONDS;INPUT_SECONDS" "SOURCES;LIBS" ${ARGN})
  if(NOT F_SECONDS)
    set(F_SECONDS 20)
  endif()
  if(NOT F_INPUT_SECONDS)
    set(F_INPUT_SECONDS 10)
  endif()
  add_executable(${name} ${F_SOURCES})
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_libraries(${name} PRIVATE ${F_LIBS})
  set(work ${CMAKE_CURRENT_BINARY_DIR}/${name}-corpus)
  file(MAKE_DIRECTORY ${work})
  set(args -max_total_time=${F_SECONDS} -rss_limit_mb=2048 -timeout=${F_INPUT_SECONDS} ${work})
  if(F_CORPUS)
    list(APPEND args ${F_CORPUS})
  endif()
  add_test(NAME ${name} COMMAND sh ${CMAKE_SOURCE_DIR}/cmake/fuzz_run.sh ${CMAKE_CURRENT_BINARY_DIR}/${name}-tmp
    $<TARGET_FILE:${name}> ${args})
  set_tests_properties(${name} PROPERTIES TIMEOUT 300 LABELS fuzz)
endfunction()
