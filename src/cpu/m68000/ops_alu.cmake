# Handlers with a free register field: add/subtract, compare/test, negate, logic, shifts,
# multiply/divide, bounds checks, BCD, bit operations, bit fields and compare-and-swap.
target_sources(qarn_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/m68k_ops_arith.cpp
  ${CMAKE_CURRENT_LIST_DIR}/m68k_ops_logic.cpp)
list(APPEND QARN_M68K_ROWSETS alu_addsub alu_compare alu_negate alu_logic)
