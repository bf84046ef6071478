# Tests of the fully encoded opcodes' handlers: worked cases per family, slices, and the sweep of
# all opcodes per model, which compares the 68000 model with Debian's m68k disassembler.
find_program(QARN_M68K_OBJDUMP m68k-linux-gnu-objdump REQUIRED)
qarn_add_test(m68k_fixed_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/m68k_fixed_cases.cpp
    ${CMAKE_CURRENT_LIST_DIR}/m68k_fixed_data_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/m68k_fixed_flow_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/m68k_fixed_opcode_test.cpp
  LIBS qarn_core m68k_test_support
  TIMEOUT 300)
target_compile_definitions(m68k_fixed_tests PRIVATE QARN_M68K_OBJDUMP="${QARN_M68K_OBJDUMP}")
