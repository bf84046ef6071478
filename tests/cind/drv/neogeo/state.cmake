# Save states and the widescreen picture (included from this folder's CMakeLists.txt).

# On the demo disc, through the headless session and neocd-run.
if(TARGET neocd_session AND TARGET neocd-run AND TARGET demo)
  qarn_add_test(neo_state_demo_tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/state_demo_test.cpp
    LIBS neocd_session
    TIMEOUT 400)
  target_compile_definitions(neo_state_demo_tests PRIVATE
    QARN_DEMO_DIR="${QARN_DEMO_DIR}"
    QARN_NEOCD_RUN="$<TARGET_FILE:neocd-run>")
  add_dependencies(neo_state_demo_tests demo neocd-run)

  find_package(ZLIB REQUIRED)
  qarn_add_test(neo_wide_demo_tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/wide_demo_test.cpp
    LIBS neocd_session ZLIB::ZLIB
    TIMEOUT 300)
  target_compile_definitions(neo_wide_demo_tests PRIVATE
    QARN_DEMO_DIR="${QARN_DEMO_DIR}"
    QARN_PICTURE_OUT="${CMAKE_CURRENT_BINARY_DIR}/pictures")
  add_dependencies(neo_wide_demo_tests demo)

  # Images that would change the machine's shape, overflow, step outside its memories or hold the
  # host with their programs, and neocd-run on those it refuses; the DMA program is assembled from
  # dma_loop.s.
  set(dma_program ${CMAKE_CURRENT_BINARY_DIR}/dma_loop.bin)
  qarn_m68k_program(OUTPUT ${dma_program} SOURCE ${CMAKE_CURRENT_LIST_DIR}/dma_loop.s ADDRESS 0x1F0000)
  # The loops that make register handlers work, assembled from work_loops.s.
  set(work_program ${CMAKE_CURRENT_BINARY_DIR}/work_loops.bin)
  qarn_m68k_program(OUTPUT ${work_program} SOURCE ${CMAKE_CURRENT_LIST_DIR}/work_loops.s ADDRESS 0x1F0000)
  qarn_add_test(neo_state_image_tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/state_image_test.cpp ${dma_program} ${work_program}
    LIBS neocd_session
    TIMEOUT 120)
  target_compile_definitions(neo_state_image_tests PRIVATE
    QARN_DEMO_DIR="${QARN_DEMO_DIR}"
    QARN_DMA_PROGRAM="${dma_program}"
    QARN_WORK_PROGRAM="${work_program}"
    QARN_DEMO_ROMS="$<$<TARGET_EXISTS:demo_cart>:${QARN_DEMO_ROMS_DIR}>"
    QARN_NEOCD_RUN="$<TARGET_FILE:neocd-run>")
  add_dependencies(neo_state_image_tests demo neocd-run)
  if(TARGET demo_cart)
    add_dependencies(neo_state_image_tests demo_cart)
  endif()

  qarn_add_test(neo_state_sweep_tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/state_sweep_test.cpp
    LIBS neocd_session
    TIMEOUT 1200)
  target_compile_definitions(neo_state_sweep_tests PRIVATE QARN_DEMO_DIR="${QARN_DEMO_DIR}"
    $<$<BOOL:${QARN_SANITIZE}>:QARN_SWEEP_EXTREMES_ONLY>)
  add_dependencies(neo_state_sweep_tests demo)

  # neocd-run's refusals of a save and load it cannot make.
  set(expect sh ${CMAKE_CURRENT_LIST_DIR}/expect_exit.sh)
  add_test(NAME neocd_run_save_without_load
    COMMAND ${expect} 1 "--save-at and --load-at go together" $<TARGET_FILE:neocd-run> --save-at 10 x.cue)
  add_test(NAME neocd_run_load_before_save
    COMMAND ${expect} 1 "--load-at is after --save-at" $<TARGET_FILE:neocd-run> --save-at 10 --load-at 5 x.cue)
  # A file that is no state image of the machine (this script) is refused before any frame runs.
  add_test(NAME neocd_run_refuses_a_foreign_state
    COMMAND ${expect} 6 "bytes, a state image of this machine" $<TARGET_FILE:neocd-run> --system ${QARN_DEMO_DIR}/system
      --load-state ${CMAKE_CURRENT_LIST_DIR}/expect_exit.sh ${QARN_DEMO_DIR}/dnmrdemo.chd)
  add_test(NAME neocd_run_refuses_a_missing_state
    COMMAND ${expect} 6 "cannot read" $<TARGET_FILE:neocd-run> --system ${QARN_DEMO_DIR}/system
      --load-state ${CMAKE_CURRENT_BINARY_DIR}/no-such.state ${QARN_DEMO_DIR}/dnmrdemo.chd)
  qarn_test_timeout(60 neocd_run_save_without_load neocd_run_load_before_save neocd_run_refuses_a_foreign_state
    neocd_run_refuses_a_missing_state)
endif()

# The widescreen capture and drawing on a bench of their own.
qarn_add_test(neo_wide_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/wide_test.cpp
  LIBS qarn_core
  TIMEOUT 120)

# The scan on machines of the tests' own, with the machine tests' stand-in BIOS.
if(TARGET neo_machine_bios)
  qarn_add_test(neo_state_tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/state_test.cpp
    LIBS qarn_core
    TIMEOUT 120)
  add_dependencies(neo_state_tests neo_machine_bios)
  target_compile_definitions(neo_state_tests PRIVATE QARN_NEO_TEST_BIOS="${CMAKE_CURRENT_BINARY_DIR}/machine_bios.bin")
endif()

# Mutated state images, their code included, loaded into the running demo game. An ordinary input
# (a load, two frames, a second load) costs 5-15 ms under the sanitizers here, one that moves a
# frame's DMA allowance in each frame about 100 ms. libFuzzer counts its limit in whole seconds:
# 1 s, its least, is about a hundred ordinary inputs and still a few times the dearest ordinary one
# on a machine four times slower, so an input whose frames cost some hundred ordinary ones is a
# finding.
if(TARGET neocd_session AND TARGET demo)
  qarn_add_fuzzer(fuzz_neo_state
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_neo_state.cpp
    LIBS neocd_session
    CORPUS ${CMAKE_SOURCE_DIR}/tests/fixtures/neo-state-corpus
    SECONDS 20
    INPUT_SECONDS 1)
  if(TARGET fuzz_neo_state)
    target_compile_definitions(fuzz_neo_state PRIVATE QARN_DEMO_DIR="${QARN_DEMO_DIR}")
    add_dependencies(fuzz_neo_state demo)
  endif()
endif()
