# Save states and the widescreen picture (included from this folder's CMakeLists.txt).

# On the demo disc, through the headless session and neocd-run.
if(TARGET neocd_session AND TARGET neocd-run AND TARGET demo)
  qarn_add_test(neo_state_demo_tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/state_demo_test.cpp
    LIBS neocd_session
    TIMEOUT 400)
  target_compile_definitions(neo_state_demo_tests PRIVATE QARN_DEMO_DIR="${QARN_DEMO_DIR}")
  add_dependencies(neo_state_demo_tests demo)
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
