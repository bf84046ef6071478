# Tests of the handlers with a free register field (arithmetic, logic, shifts, multiply/divide,
# bounds, BCD, bits, bit fields, compare-and-swap).
qarn_add_test(m68k_alu_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/m68k_alu_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/m68k_alu020_test.cpp
  LIBS qarn_core m68k_test_support
  TIMEOUT 120)
