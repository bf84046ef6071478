# The CD controller and drive link on a machine of the "neocdz" row.
qarn_add_test(neo_cd_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/neo_cd_test.cpp
  LIBS qarn_core
  TIMEOUT 120)
