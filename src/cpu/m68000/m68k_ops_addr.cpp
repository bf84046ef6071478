// Address and register moves: LEA, PEA, EXG, SWAP, EXT, EXTB, LINK, UNLK, CLR.
#include "cpu/m68000/m68k_ops_move.h"

// Swaps, sign-extends and links registers in place, then lists the opcode rows for these handlers
// and for the shared LEA, PEA, MOVEA and CLR templates. Registers come from the opcode through DX,
// DY, AX and AY, so one handler serves every register number. A row pairs a handler with an opcode
// mask, a match value and cycle counts for the 68000, 68010 and 68020 class.
static void m68k_op_exg_dd() {
  uint32_t t = DX;
  DX = DY;
  DY = t;
}
static void m68k_op_exg_aa() {
  uint32_t t = AX;
  AX = AY;
  AY = t;
}
static void m68k_op_exg_da() {
  uint32_t t = DX;
  DX = AY;
  AY = t;
}

static void m68k_op_swap() {
  uint32_t& d = DY;
  d = d << 16 | d >> 16;
  m68ki_set_nz_clear_vc<4>(d);
}

static void m68k_op_ext_w() {
  uint32_t& d = DY;
  d = (d & 0xFFFF0000) | (m68ki_sext8(d) & 0xFFFF);
  // N from bit 15; the higher bits of the word are left-overs.
  FLAG_N = d >> 8;
  // Only the low word counts for Z: 0x12340000 stores 0 here and so sets Z, although the register
  // is not zero.
  FLAG_Z = d & 0xFFFF;
  FLAG_V = FLAG_C = 0;
}

static void m68k_op_ext_l() {
  uint32_t& d = DY;
  d = m68ki_sext16(d);
  m68ki_set_nz_clear_vc<4>(d);
}

static void m68k_op_extb_l() {
  // Tested before Dy is touched, so an older model takes the exception with the register
  // unchanged.
  if (!M68KI_MODEL_IS(M68KI_MODEL_EC020_UP)) {
    m68ki_raise_illegal();
    return;
  }
  uint32_t& d = DY;
  d = m68ki_sext8(d);
  m68ki_set_nz_clear_vc<4>(d);
}

// LINK: push first, then read the displacement.
static void m68k_op_link_w() {
  // AY is read after this step, so LINK A7 pushes the stack pointer already lowered by 4.
  REG_SP -= 4;
  m68ki_write_32(REG_SP, AY);
  AY = REG_SP;
  REG_SP += m68ki_sext16(m68ki_next_word());
}

static void m68k_op_link_l() {
  if (!M68KI_MODEL_IS(M68KI_MODEL_EC020_UP)) {
    m68ki_raise_illegal();
    return;
  }
  REG_SP -= 4;
  m68ki_write_32(REG_SP, AY);
  AY = REG_SP;
  REG_SP += m68ki_next_long();
}

static void m68k_op_unlk() {
  // Ay is loaded last, so for UNLK A7 the long read from the stack replaces old + 4.
  uint32_t old = AY;
  REG_SP = old + 4;
  AY = m68ki_read_32(old);
}

namespace {

// CLR cycles by mode: 68000 byte/word, long; 68010 byte/word, long; 020 class.
struct clr_cycles {
  int mode;
  uint8_t c000bw, c000l, c010bw, c010l, c020;
};
constexpr clr_cycles kClr[] = {
    {EA_DN, 4, 6, 4, 6, 2},       {EA_AI, 12, 20, 8, 12, 8},   {EA_PI, 12, 20, 8, 12, 8},
    {EA_PD, 14, 22, 10, 14, 9},   {EA_DI, 16, 24, 12, 16, 9},  {EA_IX, 18, 26, 14, 20, 11},
};

template <int Size, int I>
void add_clr_row(m68ki_row_sink& sink) {
  constexpr clr_cycles c = kClr[I];
  // Size 2 with mode (An) gives 0x4250, and mask 0xFFF8 makes that row cover 0x4250 to 0x4257.
  constexpr uint32_t size_bits = Size == 1 ? 0x00 : Size == 2 ? 0x40 : 0x80;
  if constexpr (Size == 4) sink.add(m68k_op_clr<Size, c.mode>, 0xFFF8, 0x4200 | size_bits | m68ki_ea_code(c.mode), c.c000l, c.c010l, c.c020);
  else sink.add(m68k_op_clr<Size, c.mode>, 0xFFF8, 0x4200 | size_bits | m68ki_ea_code(c.mode), c.c000bw, c.c010bw, c.c020);
}

}  // namespace

M68KI_ROWSET(addr) {
  // LEA (An), abs.W and abs.L do what MOVEA.L Ay, MOVEA.W #imm and MOVEA.L #imm do.
  sink.add(m68k_op_movea<4, EA_AN>, 0xF1F8, 0x41D0, 4, 4, 6);
  sink.add(m68k_op_lea<EA_DI>, 0xF1F8, 0x41E8, 8, 8, 7);
  sink.add(m68k_op_lea<EA_IX>, 0xF1F8, 0x41F0, 12, 12, 9);
  sink.add(m68k_op_movea<2, EA_IMM>, 0xF1FF, 0x41F8, 8, 8, 6);
  sink.add(m68k_op_movea<4, EA_IMM>, 0xF1FF, 0x41F9, 12, 12, 6);
  sink.add(m68k_op_lea<EA_PCDI>, 0xF1FF, 0x41FA, 8, 8, 7);
  sink.add(m68k_op_lea<EA_PCIX>, 0xF1FF, 0x41FB, 12, 12, 9);

  sink.add(m68k_op_pea<EA_AI>, 0xFFF8, 0x4850, 12, 12, 9);
  sink.add(m68k_op_pea<EA_DI>, 0xFFF8, 0x4868, 16, 16, 10);
  sink.add(m68k_op_pea<EA_IX>, 0xFFF8, 0x4870, 20, 20, 12);

  sink.add(m68k_op_exg_dd, 0xF1F8, 0xC140, 6, 6, 2);
  sink.add(m68k_op_exg_aa, 0xF1F8, 0xC148, 6, 6, 2);
  sink.add(m68k_op_exg_da, 0xF1F8, 0xC188, 6, 6, 2);

  sink.add(m68k_op_swap, 0xFFF8, 0x4840, 4, 4, 4);
  sink.add(m68k_op_ext_w, 0xFFF8, 0x4880, 4, 4, 4);
  sink.add(m68k_op_ext_l, 0xFFF8, 0x48C0, 4, 4, 4);
  // The zero counts belong to the models on which the handler raises the illegal-instruction
  // exception.
  sink.add(m68k_op_extb_l, 0xFFF8, 0x49C0, 0, 0, 4);
  sink.add(m68k_op_link_w, 0xFFF8, 0x4E50, 16, 16, 5);
  sink.add(m68k_op_link_l, 0xFFF8, 0x4808, 0, 0, 6);
  sink.add(m68k_op_unlk, 0xFFF8, 0x4E58, 12, 12, 6);

  // The bound is the number of kClr entries; a mode added there gets no row until it is raised.
  m68ki_static_for<0, 6>([&](auto i) {
    add_clr_row<1, i.value>(sink);
    add_clr_row<2, i.value>(sink);
    add_clr_row<4, i.value>(sink);
  });
}
