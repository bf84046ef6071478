# Handlers with a free register field: add/subtract, compare/test, negate, logic, shifts,
# multiply/divide, bounds checks, BCD, bit operations, bit fields and compare-and-swap.
target_sources(qarn_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/m68k_ops_arith.cpp
  ${CMAKE_CURRENT_LIST_DIR}/m68k_ops_logic.cpp
  ${CMAKE_CURRENT_LIST_DIR}/m68k_ops_shift.cpp
  ${CMAKE_CURRENT_LIST_DIR}/m68k_ops_muldiv.cpp
  ${CMAKE_CURRENT_LIST_DIR}/m68k_ops_bcd.cpp
  ${CMAKE_CURRENT_LIST_DIR}/m68k_ops_bits.cpp)
list(APPEND QARN_M68K_ROWSETS alu_addsub alu_compare alu_negate alu_logic alu_shift alu_muldiv alu_bounds
  alu_bcd alu_bits alu_bitfield)
