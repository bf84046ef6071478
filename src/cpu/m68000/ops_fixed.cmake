# Handlers of the fully encoded opcodes (rows of mask 0xFFFF): the fixed-operand forms of the
# immediate, bit, single-operand, move, flow, system, test, shift, bit-field and long
# multiply/divide families, and the 68010/68020-only forms.
target_sources(qarn_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/m68k_fixed_imm.cpp
  ${CMAKE_CURRENT_LIST_DIR}/m68k_fixed_single.cpp
  ${CMAKE_CURRENT_LIST_DIR}/m68k_fixed_020.cpp
  ${CMAKE_CURRENT_LIST_DIR}/m68k_fixed_move.cpp
  ${CMAKE_CURRENT_LIST_DIR}/m68k_fixed_flow.cpp
  ${CMAKE_CURRENT_LIST_DIR}/m68k_fixed_system.cpp
  ${CMAKE_CURRENT_LIST_DIR}/m68k_fixed_tst.cpp
  ${CMAKE_CURRENT_LIST_DIR}/m68k_fixed_shift.cpp
  ${CMAKE_CURRENT_LIST_DIR}/m68k_fixed_muldiv.cpp)
list(APPEND QARN_M68K_ROWSETS fixed_imm fixed_single fixed_020 fixed_move fixed_flow fixed_system fixed_tst
  fixed_shift fixed_muldiv)
