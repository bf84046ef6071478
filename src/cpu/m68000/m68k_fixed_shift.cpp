// One-bit shifts and rotates of a memory word at an absolute address, and the bit-field
// instructions with absolute and PC-relative operands.
#include "cpu/m68000/m68k_fixed.h"

namespace {

enum shift_op { OP_ASR, OP_ASL, OP_LSR, OP_LSL, OP_ROXR, OP_ROXL, OP_ROR, OP_ROL };

template <int Op, int Mode> void shift_mem() {
  using Ea = m68ki_ea<Mode, 2>;
  uint32_t a;
  uint32_t v = Ea::read_rmw(a);
  constexpr bool right = Op == OP_ASR || Op == OP_LSR || Op == OP_ROXR || Op == OP_ROR;
  uint32_t out = right ? v & 1 : (v >> 15) & 1;
  uint32_t r;
  switch (Op) {
    case OP_ASR: r = (v & 0x8000) | (v >> 1); break;
    case OP_LSR: r = v >> 1; break;
    case OP_ROXR: r = m68ki_alu_x() << 15 | v >> 1; break;
    case OP_ROR: r = ((v >> 1) | (v << 15)) & 0xFFFF; break;
    case OP_ROXL: r = ((v << 1) | m68ki_alu_x()) & 0xFFFF; break;
    case OP_ROL: r = ((v << 1) | (v >> 15)) & 0xFFFF; break;
    default: r = (v << 1) & 0xFFFF; break;  // ASL, LSL
  }
  Ea::write_rmw(a, r);
  FLAG_N = r >> 8;
  FLAG_Z = r;
  FLAG_C = out << 8;
  if constexpr (Op != OP_ROR && Op != OP_ROL) FLAG_X = FLAG_C;
  // ASL sets V when the sign changes on the way out.
  FLAG_V = Op == OP_ASL ? ((v ^ (v << 1)) & 0x8000) >> 8 : 0;
}

enum bf_op { OP_BFTST, OP_BFEXTU, OP_BFCHG, OP_BFEXTS, OP_BFCLR, OP_BFFFO, OP_BFSET, OP_BFINS };

// The bits under mask m of v after a writing bit-field instruction (ins: the inserted bits).
template <int Op> uint32_t bf_change(uint32_t v, uint32_t m, uint32_t ins) {
  if constexpr (Op == OP_BFCHG) return v ^ m;
  else if constexpr (Op == OP_BFCLR) return v & ~m;
  else if constexpr (Op == OP_BFSET) return v | m;
  else return (v & ~m) | (ins & m);
}

// The field is w bits starting o bits below the top of the long at the base plus floor(offset / 8),
// continuing into the top bits of the fifth byte when o + w exceeds 32. Read and written through
// the data path, also in the PC-relative forms. The writing forms write the long before they read
// the fifth byte.
template <int Op, int Mode> void bitfield() {
  if (!m68ki_fixed_model(M68KI_MODEL_EC020_UP)) return;
  constexpr bool writes = Op == OP_BFCHG || Op == OP_BFCLR || Op == OP_BFSET || Op == OP_BFINS;
  uint32_t ext = m68ki_next_word();
  uint32_t base = m68ki_ea<Mode, 4>::address();
  int32_t offset = (ext & 0x800) ? (int32_t)REG_D[(ext >> 6) & 7] : (int32_t)((ext >> 6) & 31);
  uint32_t width = ((ext & 0x20) ? REG_D[ext & 7] : ext) & 31;
  if (width == 0) width = 32;
  uint32_t a = base + (uint32_t)(offset >> 3);
  uint32_t o = (uint32_t)offset & 7;
  uint32_t& dn = REG_D[(ext >> 12) & 7];

  // The long and the fifth byte as one 64-bit word, the field in place within it.
  uint32_t shift = 64 - o - width;
  uint64_t low = ~0ull >> (64 - width);
  uint64_t mask = low << shift;
  uint64_t ins = (dn & low) << shift;
  uint32_t d = m68ki_read_32(a);
  uint64_t data = (uint64_t)d << 32;
  if constexpr (writes) m68ki_write_32(a, bf_change<Op>(d, (uint32_t)(mask >> 32), (uint32_t)(ins >> 32)));
  if (o + width > 32) {
    uint32_t e = m68ki_read_8(a + 4);
    data |= (uint64_t)e << 24;
    if constexpr (writes) {
      m68ki_write_8(a + 4, bf_change<Op>(e, (uint32_t)(mask >> 24) & 0xFF, (uint32_t)(ins >> 24) & 0xFF));
    }
  }
  // The flags describe the field as read, or for BFINS the value inserted.
  uint32_t f = (uint32_t)((Op == OP_BFINS ? ins : data & mask) >> shift);
  FLAG_N = ((f >> (width - 1)) & 1) << 7;
  FLAG_Z = f;
  FLAG_V = FLAG_C = 0;

  if constexpr (Op == OP_BFEXTU) {
    dn = f;
  } else if constexpr (Op == OP_BFEXTS) {
    dn = width == 32 ? f : (uint32_t)((int32_t)(f << (32 - width)) >> (32 - width));
  } else if constexpr (Op == OP_BFFFO) {
    uint32_t zeros = 0;
    while (zeros < width && !((f >> (width - 1 - zeros)) & 1)) zeros++;
    dn = (uint32_t)offset + zeros;
  }
}

}  // namespace

M68KI_ROWSET(fixed_shift) {
  m68ki_static_for<0, 8>([&](auto i) {
    constexpr int op = decltype(i)::value;
    constexpr uint8_t c020 = op == OP_ASL ? 10 : (op == OP_ROR || op == OP_ROL) ? 11 : 9;
    m68ki_fixed_row(sink, shift_mem<op, EA_AW>, 0xE0F8 | op << 8, 16, 16, c020);
    m68ki_fixed_row(sink, shift_mem<op, EA_AL>, 0xE0F9 | op << 8, 20, 20, c020);
  });
  m68ki_static_for<0, 8>([&](auto i) {
    constexpr int op = decltype(i)::value;
    constexpr bool writes = op == OP_BFCHG || op == OP_BFCLR || op == OP_BFSET || op == OP_BFINS;
    constexpr uint8_t c = op == OP_BFTST ? 17 : op == OP_BFFFO ? 32 : op == OP_BFINS ? 21 : writes ? 24 : 19;
    uint32_t opcode = 0xE8F8 | op << 8;
    m68ki_fixed_row(sink, bitfield<op, EA_AW>, opcode, 0, 0, c);
    m68ki_fixed_row(sink, bitfield<op, EA_AL>, opcode | 1, 0, 0, c);
    if constexpr (!writes) {
      m68ki_fixed_row(sink, bitfield<op, EA_PCDI>, opcode | 2, 0, 0, c + 1);
      m68ki_fixed_row(sink, bitfield<op, EA_PCIX>, opcode | 3, 0, 0, c + 3);
    }
  });
}
