// TST and TAS on fixed operands, MOVEM from fixed operands to registers, and the byte forms with
// A7 as both address registers (SBCD, ABCD, SUBX, ADDX, CMPM, PACK, UNPK).
#include "cpu/m68000/m68k_fixed.h"

namespace {

template <int Size, int Mode> void tst() {
  using Ea = m68ki_ea<Mode, Size>;
  if constexpr (Ea::is_pcrel || Mode == EA_IMM) {
    if (!m68ki_fixed_model(M68KI_MODEL_EC020_UP)) return;
  }
  m68ki_set_nz_clear_vc<Size>(Ea::read());
}

// Read, flags, then the write back only when the TAS callback answers exactly 1: the pair is not
// indivisible, the callback is how a machine suppresses the write.
template <int Mode> void tas() {
  using Ea = m68ki_ea<Mode, 1>;
  uint32_t a;
  uint32_t b = Ea::read_rmw(a);
  m68ki_set_nz_clear_vc<1>(b);
  if (M68KTASCallback() == 1) Ea::write_rmw(a, b | 0x80);
}

template <int Size, int Mode> void movem_to_regs() {
  using Ea = m68ki_ea<Mode, Size>;
  uint32_t list = m68ki_next_word();
  uint32_t a = Ea::address();
  uint32_t count = 0;
  for (int i = 0; i < 16; i++) {
    if (list & (1u << i)) {
      REG_D[i] = m68ki_sext<Size>(Ea::load(a));
      a += Size;
      count++;
    }
  }
  m68k_ICount -= count << (Size == 4 ? m68ki_cpu.movem_long_shift : m68ki_cpu.movem_word_shift);
}

// The A7 byte forms: every -(A7) access steps by 2 first, every (A7)+ access after.
uint32_t pre_dec_a7() {
  REG_SP -= 2;
  return REG_SP;
}

void addx_a7() {
  uint32_t s = m68ki_read_8(pre_dec_a7());
  uint32_t a = pre_dec_a7();
  uint32_t d = m68ki_read_8(a);
  uint32_t r = s + d + m68ki_alu_x();
  FLAG_N = r;
  FLAG_V = (s ^ r) & (d ^ r);
  FLAG_X = FLAG_C = r;
  FLAG_Z |= r & 0xFF;
  m68ki_write_8(a, r);
}

void subx_a7() {
  uint32_t s = m68ki_read_8(pre_dec_a7());
  uint32_t a = pre_dec_a7();
  uint32_t d = m68ki_read_8(a);
  uint32_t r = d - s - m68ki_alu_x();
  FLAG_N = r;
  FLAG_V = (s ^ d) & (r ^ d);
  FLAG_X = FLAG_C = r;
  FLAG_Z |= r & 0xFF;
  m68ki_write_8(a, r);
}

void cmpm_a7() {
  uint32_t s = m68ki_read_8(REG_SP);
  REG_SP += 2;
  uint32_t d = m68ki_read_8(REG_SP);
  REG_SP += 2;
  m68ki_alu_flags_cmp<1>(s, d, d - s);
}

void abcd_a7() {
  uint32_t s = m68ki_read_8(pre_dec_a7());
  uint32_t a = pre_dec_a7();
  uint32_t d = m68ki_read_8(a);
  uint32_t low = (s & 0x0F) + (d & 0x0F) + m68ki_alu_x();
  uint32_t r = low + (s & 0xF0) + (d & 0xF0);
  uint32_t r6 = low >= 10 ? r + 6 : r;
  uint32_t carry = r6 >= 0xA0;
  uint32_t res = carry ? r6 - 0xA0 : r6;
  FLAG_X = FLAG_C = carry << 8;
  FLAG_V = ~r & res;
  FLAG_N = res;
  FLAG_Z |= res & 0xFF;
  m68ki_write_8(a, res);
}

void sbcd_a7() {
  uint32_t s = m68ki_read_8(pre_dec_a7());
  uint32_t a = pre_dec_a7();
  uint32_t d = m68ki_read_8(a);
  uint32_t low = (d & 0x0F) - (s & 0x0F) - m68ki_alu_x();
  uint32_t corr = low >= 16 ? 6 : 0;
  uint32_t r = low + (d & 0xF0) - (s & 0xF0);
  uint32_t borrow = (r < corr || r >= 0x100) ? 1 : 0;
  uint32_t res = ((r >= 0x100 ? r + 0xA0 : r) - corr) & 0xFF;
  FLAG_X = FLAG_C = borrow << 8;
  FLAG_V = ~res & r;
  FLAG_N = res;
  FLAG_Z |= res;
  m68ki_write_8(a, res);
}

// The first byte read (the higher address) is the low byte of the unpacked pair, as the
// processor manual orders it; its digits are bits 11-8 and 3-0 of the adjusted word.
void pack_a7() {
  if (!m68ki_fixed_model(M68KI_MODEL_EC020_UP)) return;
  uint32_t low = m68ki_read_8(pre_dec_a7());
  uint32_t high = m68ki_read_8(pre_dec_a7());
  uint32_t v = (high << 8 | low) + m68ki_next_word();
  m68ki_write_8(pre_dec_a7(), ((v >> 4) & 0xF0) | (v & 0x0F));
}

// Low byte of the result first, at the higher address.
void unpk_a7() {
  if (!m68ki_fixed_model(M68KI_MODEL_EC020_UP)) return;
  uint32_t b = m68ki_read_8(pre_dec_a7());
  uint32_t v = ((b & 0x0F) | ((b << 4) & 0x0F00)) + m68ki_next_word();
  m68ki_write_8(pre_dec_a7(), v & 0xFF);
  m68ki_write_8(pre_dec_a7(), (v >> 8) & 0xFF);
}

constexpr m68ki_fixed_form tst_forms[] = {
    {EA_PI7, 1, 8, 8, 6},   {EA_PD7, 1, 10, 10, 7}, {EA_AW, 1, 12, 12, 6},  {EA_AL, 1, 16, 16, 6},
    {EA_AW, 2, 12, 12, 6},  {EA_AL, 2, 16, 16, 6},  {EA_AW, 4, 16, 16, 6},  {EA_AL, 4, 20, 20, 6},
    {EA_PCDI, 1, 0, 0, 7},  {EA_PCIX, 1, 0, 0, 9},  {EA_IMM, 1, 0, 0, 6},   {EA_PCDI, 2, 0, 0, 7},
    {EA_PCIX, 2, 0, 0, 9},  {EA_IMM, 2, 0, 0, 6},   {EA_PCDI, 4, 0, 0, 7},  {EA_PCIX, 4, 0, 0, 9},
    {EA_IMM, 4, 0, 0, 6},
};
constexpr m68ki_fixed_form tas_forms[] = {
    {EA_PI7, 1, 18, 18, 16}, {EA_PD7, 1, 20, 20, 17}, {EA_AW, 1, 22, 22, 16}, {EA_AL, 1, 26, 26, 16}};
constexpr m68ki_fixed_form movem_forms[] = {
    {EA_AW, 2, 16, 16, 12}, {EA_AL, 2, 20, 20, 12}, {EA_PCDI, 2, 16, 16, 9}, {EA_PCIX, 2, 18, 18, 11},
    {EA_AW, 4, 16, 16, 12}, {EA_AL, 4, 20, 20, 12}, {EA_PCDI, 4, 16, 16, 9}, {EA_PCIX, 4, 18, 18, 11},
};

}  // namespace

M68KI_ROWSET(fixed_tst) {
  m68ki_fixed_each<tst_forms>([&](auto i) {
    constexpr m68ki_fixed_form f = tst_forms[decltype(i)::value];
    m68ki_fixed_row(sink, tst<f.size, f.mode>, 0x4A00 | m68ki_fixed_size_code<f.size>() << 6 | m68ki_ea_code(f.mode),
                    f.c000, f.c010, f.c020);
  });
  m68ki_fixed_each<tas_forms>([&](auto i) {
    constexpr m68ki_fixed_form f = tas_forms[decltype(i)::value];
    m68ki_fixed_row(sink, tas<f.mode>, 0x4AC0 | m68ki_ea_code(f.mode), f.c000, f.c010, f.c020);
  });
  m68ki_fixed_each<movem_forms>([&](auto i) {
    constexpr m68ki_fixed_form f = movem_forms[decltype(i)::value];
    m68ki_fixed_row(sink, movem_to_regs<f.size, f.mode>, (f.size == 4 ? 0x4CC0 : 0x4C80) | m68ki_ea_code(f.mode),
                    f.c000, f.c010, f.c020);
  });
  m68ki_fixed_row(sink, sbcd_a7, 0x8F0F, 18, 18, 16);
  m68ki_fixed_row(sink, abcd_a7, 0xCF0F, 18, 18, 16);
  m68ki_fixed_row(sink, subx_a7, 0x9F0F, 18, 18, 12);
  m68ki_fixed_row(sink, addx_a7, 0xDF0F, 18, 18, 12);
  m68ki_fixed_row(sink, cmpm_a7, 0xBF0F, 12, 12, 9);
  m68ki_fixed_row(sink, pack_a7, 0x8F4F, 0, 0, 13);
  m68ki_fixed_row(sink, unpk_a7, 0x8F8F, 0, 0, 13);
}
