// What every instruction handler uses: register and flag access, the instruction stream, bus
// helpers, condition tests, exceptions, the pattern-row sink and the addressing-mode templates
// (m68k_ea.h). Handlers are plain functions void(); all state lives in m68ki_cpu.
#pragma once

#include <cstdint>

#include "cpu/m68000/m68k.h"
#include "cpu/m68000/m68k_bus.h"

// ---- Registers and opcode fields -----------------------------------------------------------------

#define REG_D (m68ki_cpu.regs)
#define REG_A (m68ki_cpu.regs + 8)
#define REG_SP (m68ki_cpu.regs[15])
#define REG_PC (m68ki_cpu.pc)
#define REG_PPC (m68ki_cpu.prev_pc)
#define REG_IR (m68ki_cpu.opcode)

#define FLAG_X (m68ki_cpu.flag_x)
#define FLAG_N (m68ki_cpu.flag_n)
#define FLAG_Z (m68ki_cpu.flag_nz)
#define FLAG_V (m68ki_cpu.flag_v)
#define FLAG_C (m68ki_cpu.flag_c)
#define FLAG_S (m68ki_cpu.flag_s)
#define FLAG_M (m68ki_cpu.flag_m)

// Register fields: Y is bits 2-0, X bits 11-9.
#define M68KI_Y (REG_IR & 7)
#define M68KI_X ((REG_IR >> 9) & 7)
#define DX (REG_D[M68KI_X])
#define DY (REG_D[M68KI_Y])
#define AX (REG_A[M68KI_X])
#define AY (REG_A[M68KI_Y])

// Model groups for the handlers' tests of model_flag.
enum : uint32_t {
  M68KI_MODEL_000 = 1 | 2,       // 68000, 68008
  M68KI_MODEL_010_UP = 0x3C,     // 68010 and later
  M68KI_MODEL_EC020_UP = 0x38,   // 68EC020 and later
  M68KI_MODEL_020_ONLY = 0x18,   // 68EC020 and 68020
};
#define M68KI_MODEL_IS(group) ((m68ki_cpu.model_flag & (group)) != 0)

// ---- Sizes -----------------------------------------------------------------------------------------

template <int Size> constexpr uint32_t m68ki_mask() { return Size == 1 ? 0xFFu : Size == 2 ? 0xFFFFu : 0xFFFFFFFFu; }
// Shift that brings the operand's sign bit to bit 7 (the N and V words).
template <int Size> constexpr int m68ki_n_shift() { return Size == 1 ? 0 : Size == 2 ? 8 : 24; }
template <int Size> inline uint32_t m68ki_msb(uint32_t v) { return v >> (Size * 8 - 1) & 1; }
inline uint32_t m68ki_sext8(uint32_t v) { return (uint32_t)(int32_t)(int8_t)v; }
inline uint32_t m68ki_sext16(uint32_t v) { return (uint32_t)(int32_t)(int16_t)v; }
template <int Size> inline uint32_t m68ki_sext(uint32_t v) {
  return Size == 1 ? m68ki_sext8(v) : Size == 2 ? m68ki_sext16(v) : v;
}
// Replaces the low Size bytes of a data register.
template <int Size> inline void m68ki_set_low(uint32_t& reg, uint32_t v) {
  reg = (reg & ~m68ki_mask<Size>()) | (v & m68ki_mask<Size>());
}

// ---- Flags -----------------------------------------------------------------------------------------

// N, Z from a result at the operand size; V and C cleared (moves and logic operations).
template <int Size> inline void m68ki_set_nz_clear_vc(uint32_t res) {
  FLAG_N = res >> m68ki_n_shift<Size>();
  FLAG_Z = res & m68ki_mask<Size>();
  FLAG_V = 0;
  FLAG_C = 0;
}

inline bool m68ki_cond_t() { return true; }
// Condition cc (0-15) on the unpacked flags.
inline bool m68ki_test_cond(uint32_t cc) {
  switch (cc & 15) {
    case 0: return true;
    case 1: return false;
    case 2: return !(FLAG_C & 0x100) && FLAG_Z;
    case 3: return (FLAG_C & 0x100) || !FLAG_Z;
    case 4: return !(FLAG_C & 0x100);
    case 5: return (FLAG_C & 0x100) != 0;
    case 6: return FLAG_Z != 0;
    case 7: return FLAG_Z == 0;
    case 8: return !(FLAG_V & 0x80);
    case 9: return (FLAG_V & 0x80) != 0;
    case 10: return !(FLAG_N & 0x80);
    case 11: return (FLAG_N & 0x80) != 0;
    case 12: return !((FLAG_N ^ FLAG_V) & 0x80);
    case 13: return ((FLAG_N ^ FLAG_V) & 0x80) != 0;
    case 14: return !((FLAG_N ^ FLAG_V) & 0x80) && FLAG_Z;
    default: return ((FLAG_N ^ FLAG_V) & 0x80) || !FLAG_Z;
  }
}
template <int CC> inline bool m68ki_cond() { return m68ki_test_cond(CC); }

// SR as it reads: T1 T0 S M, mask, X N Z V C.
inline uint32_t m68ki_compose_sr() {
  return m68ki_cpu.flag_t1 | m68ki_cpu.flag_t0 | m68ki_cpu.irq_mask | ((FLAG_S | FLAG_M) << 11) |
         ((FLAG_X >> 4) & 0x10) | ((FLAG_N >> 4) & 0x08) | (FLAG_Z ? 0 : 0x04) | ((FLAG_V >> 6) & 0x02) |
         ((FLAG_C >> 8) & 0x01);
}
inline uint32_t m68ki_compose_ccr() { return m68ki_compose_sr() & 0x1F; }

// CCR write: only X N Z V C, no interrupt check.
inline void m68ki_apply_ccr(uint32_t v) {
  FLAG_X = (v << 4) & 0x100;
  FLAG_N = (v << 4) & 0x80;
  FLAG_Z = (v & 4) ? 0 : 1;
  FLAG_V = (v & 2) << 6;
  FLAG_C = (v & 1) << 8;
}

void m68ki_switch_stack(uint32_t new_s, uint32_t new_m);
// SR write: masked by the model, stack switched, then the interrupt check.
void m68ki_apply_sr(uint32_t v);
void m68ki_check_irq();
void m68ki_service_interrupt(uint32_t level);

// ---- Bus ---------------------------------------------------------------------------------------------
// Data accesses at an effective address: masked with the model's address_mask here.

inline uint32_t m68ki_read_8(uint32_t a) { return M68KReadByte(a & m68ki_cpu.address_mask); }
inline uint32_t m68ki_read_16(uint32_t a) { return M68KReadWord(a & m68ki_cpu.address_mask); }
inline uint32_t m68ki_read_32(uint32_t a) { return M68KReadLong(a & m68ki_cpu.address_mask); }
inline void m68ki_write_8(uint32_t a, uint32_t v) { M68KWriteByte(a & m68ki_cpu.address_mask, (uint8_t)v); }
inline void m68ki_write_16(uint32_t a, uint32_t v) { M68KWriteWord(a & m68ki_cpu.address_mask, (uint16_t)v); }
inline void m68ki_write_32(uint32_t a, uint32_t v) { M68KWriteLong(a & m68ki_cpu.address_mask, v); }
// PC-relative operands: through the fetch map, not masked by the model.
inline uint32_t m68ki_read_pcrel_8(uint32_t a) { return M68KFetchByte(a); }
inline uint32_t m68ki_read_pcrel_16(uint32_t a) { return M68KFetchWord(a); }
inline uint32_t m68ki_read_pcrel_32(uint32_t a) { return M68KFetchLong(a); }

template <int Size> inline uint32_t m68ki_read(uint32_t a) {
  if constexpr (Size == 1) return m68ki_read_8(a);
  else if constexpr (Size == 2) return m68ki_read_16(a);
  else return m68ki_read_32(a);
}
template <int Size> inline void m68ki_write(uint32_t a, uint32_t v) {
  if constexpr (Size == 1) m68ki_write_8(a, v);
  else if constexpr (Size == 2) m68ki_write_16(a, v);
  else m68ki_write_32(a, v);
}
template <int Size> inline uint32_t m68ki_read_pcrel(uint32_t a) {
  if constexpr (Size == 1) return m68ki_read_pcrel_8(a);
  else if constexpr (Size == 2) return m68ki_read_pcrel_16(a);
  else return m68ki_read_pcrel_32(a);
}

// Stack: A7 moves first, then the write at the masked address.
inline void m68ki_push_16(uint32_t v) { REG_SP -= 2; m68ki_write_16(REG_SP, v); }
inline void m68ki_push_32(uint32_t v) { REG_SP -= 4; m68ki_write_32(REG_SP, v); }
inline uint32_t m68ki_pull_16() { uint32_t v = m68ki_read_16(REG_SP); REG_SP += 2; return v; }
inline uint32_t m68ki_pull_32() { uint32_t v = m68ki_read_32(REG_SP); REG_SP += 4; return v; }

// ---- Instruction stream --------------------------------------------------------------------------
// One prefetched word: every read fetches the word after it, a jump makes the next read miss.

inline uint32_t m68ki_next_word() {
  m68ki_cpu_state& c = m68ki_cpu;
  if (c.pc != c.prefetch_addr) {
    c.prefetch_addr = c.pc;
    c.prefetch_word = M68KFetchWord(c.pc & c.address_mask);
  }
  uint32_t w = c.prefetch_word & 0xFFFF;
  c.pc += 2;
  c.prefetch_addr = c.pc;
  c.prefetch_word = M68KFetchWord(c.pc & c.address_mask);
  return w;
}
inline uint32_t m68ki_next_long() {
  uint32_t hi = m68ki_next_word();
  return hi << 16 | m68ki_next_word();
}

// Address of an indexed operand; reads the extension word(s) and, on 020-class models, charges the
// full format's extra cycles.
uint32_t m68ki_calc_index_ea(uint32_t base);

// ---- Exceptions --------------------------------------------------------------------------------------

// SR composed, trace cleared, supervisor stack; returns the SR from before.
uint32_t m68ki_enter_exception();
// The model's normal frame: (format-0 word on 68010 and up), long PC, SR.
void m68ki_push_frame(uint32_t vector, uint32_t pc, uint32_t sr);
// The long at vbr + vector * 4.
uint32_t m68ki_read_vector(uint32_t vector);
void m68ki_raise_illegal();
void m68ki_raise_line_f();
void m68ki_raise_trap(uint32_t vector);
void m68ki_raise_privilege();
void m68ki_raise_format_error();

// Cycle bytes of the current model.
inline uint32_t m68ki_table_cycles() { return m68ki_cpu.cycle_row[REG_IR & 0xFFFF]; }
inline uint32_t m68ki_exception_cycles(uint32_t vector) { return m68ki_cpu.exc_cycle_row[vector & 0xFF]; }

// The jump-table default and shared handlers.
void m68ki_op_illegal_default();
void m68ki_op_line_a();
void m68ki_op_line_f();
void m68ki_op_coprocessor();
void m68ki_op_nop();

// Idle loops (a branch or jump to itself) end the run at once.
inline void m68ki_idle_check() {
  if (REG_PC == REG_PPC && m68k_ICount > 0) m68k_ICount = 0;
}

// ---- Pattern rows ------------------------------------------------------------------------------------

typedef void (*m68ki_handler)();

struct m68ki_opcode_handler_struct {
  m68ki_handler opcode_handler;
  uint32_t mask;
  uint32_t match;
  uint8_t cycles[4];  // 68000, 68010, 68020, 68040
};

// Each row set (one per instruction family) adds its rows through a sink; the table builder merges
// every set, orders the rows by mask group and builds the jump table from them (m68k_table.cpp).
struct m68ki_row_sink {
  virtual void add(m68ki_handler h, uint32_t mask, uint32_t match, uint8_t c000, uint8_t c010, uint8_t c020,
                   uint8_t c040) = 0;
  void add(m68ki_handler h, uint32_t mask, uint32_t match, uint8_t c000, uint8_t c010, uint8_t c020) {
    add(h, mask, match, c000, c010, c020, c020);
  }
};

#define M68KI_ROWSET(name) void m68ki_rows_##name(m68ki_row_sink& sink)

// The merged pattern table (zero row at the end), the jump table and the four cycle columns.
extern m68ki_opcode_handler_struct m68ki_opcode_patterns[];
extern int m68ki_opcode_pattern_count;
QARN_API m68ki_handler m68ki_instruction_jump_table[0x10000];
QARN_API uint8_t m68ki_cycles[4][0x10000];
extern const uint8_t (&m68ki_exc_cycle_rows)[3][256];
QARN_API void m68ki_build_opcode_table();

// Compile-time loop: f(std::integral_constant<int, I>) for I in [First, Last).
#include <utility>
template <int First, int Last, typename F> inline void m68ki_static_for(F&& f) {
  if constexpr (First < Last) {
    f(std::integral_constant<int, First>{});
    m68ki_static_for<First + 1, Last>(f);
  }
}

#include "cpu/m68000/m68k_ea.h"
