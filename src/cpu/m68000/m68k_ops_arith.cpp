// ADD, ADDA, ADDI, ADDQ, ADDX, SUB, SUBA, SUBI, SUBQ, SUBX, CMP, CMPA, CMPI, CMPM, TST, NEG and NEGX
// on the forms that leave a register field free.
#include "cpu/m68000/m68k_ops_alu.h"

namespace {

// Compile-time choice between the two operations, so that each template below serves both
// instruction families; add_family_rows turns it into the opcode bits.
enum { ADD, SUB };

// Both operands must come in zero-extended to Size, because the carry is taken from the bit just
// above the operand. For bytes, 0xFF + 0x01 gives r = 0x100: bit 8 sets C and X, the low byte sets
// Z, and 0 is returned.
template <int Op, int Size> inline uint32_t addsub(uint32_t s, uint32_t d) {
  uint32_t r;
  if constexpr (Op == ADD) {
    r = d + s;
    m68ki_alu_flags_add<Size>(s, d, r);
  } else {
    r = d - s;
    m68ki_alu_flags_sub<Size>(s, d, r);
  }
  // The cut to Size comes after the flags, which need the bits above the operand.
  return r & m68ki_mask<Size>();
}

// ---- Add and subtract ----------------------------------------------------------------------------------

// <ea>,Dn
template <int Op, int Mode, int Size> void op_addsub_er() {
  uint32_t s = m68ki_ea<Mode, Size>::read();
  uint32_t& dn = DX;
  // Only the low Size bits of Dn are replaced; a byte or word operation keeps the rest of the
  // register.
  m68ki_set_low<Size>(dn, addsub<Op, Size>(s, dn & m68ki_mask<Size>()));
}

// Dn,<ea>: one read and one write at the same address; the flags are set before the write.
template <int Op, int Mode, int Size> void op_addsub_re() {
  using Ea = m68ki_ea<Mode, Size>;
  uint32_t a;
  uint32_t d = Ea::read_rmw(a);
  // Dn holds 32 bits, so it is masked first; stray upper bits would otherwise disturb the carry of
  // a byte or word. The address in a is reused for the write, so An steps once and extension words
  // are read once.
  uint32_t r = addsub<Op, Size>(DX & m68ki_mask<Size>(), d);
  Ea::write_rmw(a, r);
}

// ADDA, SUBA: 32 bits, a word source sign-extended, no flags. The source is read first, so
// ADDA.L (A0)+,A0 adds to the incremented A0.
template <int Op, int Mode, int Size> void op_adda() {
  uint32_t s = m68ki_sext<Size>(m68ki_ea<Mode, Size>::read());
  uint32_t& an = AX;
  an = Op == ADD ? an + s : an - s;
}

// ADDI, SUBI: the immediate comes before the destination's extension words.
template <int Op, int Mode, int Size> void op_addsubi() {
  using Ea = m68ki_ea<Mode, Size>;
  uint32_t s = m68ki_ea<EA_IMM, Size>::read();
  uint32_t a;
  uint32_t d = Ea::read_rmw(a);
  Ea::write_rmw(a, addsub<Op, Size>(s, d));
}

template <int Op, int Mode, int Size> void op_addsubq() {
  using Ea = m68ki_ea<Mode, Size>;
  // The value is 1 to 8 and lies in the opcode itself, so it needs no mask and the next word read
  // belongs to the destination.
  uint32_t q = m68ki_alu_quick();
  uint32_t a;
  uint32_t d = Ea::read_rmw(a);
  Ea::write_rmw(a, addsub<Op, Size>(q, d));
}

// ADDQ, SUBQ to An: all 32 bits whatever the size, no flags; word and long share the handler.
template <int Op> void op_addsubq_an() {
  // Writes the whole register without going through addsub, which would set the flags.
  uint32_t& an = AY;
  an = Op == ADD ? an + m68ki_alu_quick() : an - m68ki_alu_quick();
}

// X must enter the sum before the flag helper runs, since that helper overwrites it. For bytes,
// 0x00 + 0xFF with X set gives 0x100: carry out, result 0, and Z left as it was.
template <int Op, int Size> inline uint32_t addsubx(uint32_t s, uint32_t d) {
  uint32_t r;
  if constexpr (Op == ADD) {
    r = d + s + m68ki_alu_x();
    m68ki_alu_flags_addx<Size>(s, d, r);
  } else {
    r = d - s - m68ki_alu_x();
    m68ki_alu_flags_subx<Size>(s, d, r);
  }
  return r & m68ki_mask<Size>();
}

template <int Op, int Size> void op_addsubx_rr() {
  uint32_t& dx = DX;
  m68ki_set_low<Size>(dx, addsubx<Op, Size>(DY & m68ki_mask<Size>(), dx & m68ki_mask<Size>()));
}

// -(Ay),-(Ax): the source below Ay first, then the destination below Ax; with Ax = Ay the register
// steps twice. A7 steps by 2 for a byte.
template <int Op, int Size, bool SrcA7, bool DstA7> void op_addsubx_mm() {
  constexpr uint32_t src_step = SrcA7 && Size == 1 ? 2 : Size;
  constexpr uint32_t dst_step = DstA7 && Size == 1 ? 2 : Size;
  uint32_t& ay = REG_A[SrcA7 ? 7 : M68KI_Y];
  // ay and ax are references, so a shared register carries the first step into the second. With A0
  // = 0x1008, ADDX.L -(A0),-(A0) reads the source at 0x1004, then reads and writes the destination
  // at 0x1000.
  ay -= src_step;
  uint32_t s = m68ki_read<Size>(ay);
  uint32_t& ax = REG_A[DstA7 ? 7 : M68KI_X];
  ax -= dst_step;
  uint32_t a = ax;
  uint32_t d = m68ki_read<Size>(a);
  m68ki_write<Size>(a, addsubx<Op, Size>(s, d));
}

// ---- Compare and test ----------------------------------------------------------------------------------

template <int Size> inline void cmp(uint32_t s, uint32_t d) { m68ki_alu_flags_cmp<Size>(s, d, d - s); }

template <int Mode, int Size> void op_cmp() {
  uint32_t s = m68ki_ea<Mode, Size>::read();
  cmp<Size>(s, DX & m68ki_mask<Size>());
}

template <int Mode, int Size> void op_cmpa() {
  // The compare below is 32 bits wide for both sizes, so a word source of 0x8000 is tested as
  // 0xFFFF8000. Reading it first also means that CMPA.L (A0)+,A0 compares with the stepped A0.
  uint32_t s = m68ki_sext<Size>(m68ki_ea<Mode, Size>::read());
  cmp<4>(s, AX);
}

template <int Mode, int Size> void op_cmpi() {
  // The immediate precedes the destination's extension words in the instruction stream, so this
  // read has to come first.
  uint32_t s = m68ki_ea<EA_IMM, Size>::read();
  uint32_t d = m68ki_ea<Mode, Size>::read();
  // Only CMPI.L #imm,Dn reports its operands; the result is not used.
  if constexpr (Mode == EA_DN && Size == 4) M68KcmpildCallback(s, (int)M68KI_Y);
  cmp<Size>(s, d);
}

// (Ay)+,(Ax)+: with Ax = Ay the destination is the operand just above the source.
template <int Size, bool SrcA7, bool DstA7> void op_cmpm() {
  constexpr uint32_t src_step = SrcA7 && Size == 1 ? 2 : Size;
  constexpr uint32_t dst_step = DstA7 && Size == 1 ? 2 : Size;
  uint32_t& ay = REG_A[SrcA7 ? 7 : M68KI_Y];
  // Each operand is read before its register steps, the reverse of the -(An) forms above.
  uint32_t s = m68ki_read<Size>(ay);
  ay += src_step;
  uint32_t& ax = REG_A[DstA7 ? 7 : M68KI_X];
  uint32_t d = m68ki_read<Size>(ax);
  ax += dst_step;
  cmp<Size>(s, d);
}

template <int Mode, int Size> void op_tst() {
  if constexpr (Mode == EA_AN) {
    // TST An exists from the 68020 class on; elsewhere the exception is raised and the flags stay
    // as they were.
    if (!m68ki_alu_020()) return;
  }
  m68ki_set_nz_clear_vc<Size>(m68ki_ea<Mode, Size>::read());
}

// ---- Negate --------------------------------------------------------------------------------------------

template <bool Extend, int Mode, int Size> void op_neg() {
  using Ea = m68ki_ea<Mode, Size>;
  uint32_t a;
  uint32_t d = Ea::read_rmw(a);
  uint32_t r;
  if constexpr (Extend) {
    r = 0u - d - m68ki_alu_x();
    // Negation is 0 - d, so d is passed as the source and 0 as the destination. NEGX.B of 0 with X
    // set gives 0xFF and a borrow, while Z can be cleared but not set.
    m68ki_alu_flags_subx<Size>(d, 0, r);
  } else {
    r = 0u - d;
    // For bytes, 0x80 negates to 0x80 and sets V, since +128 does not fit; only d = 0 leaves C and
    // X clear.
    m68ki_alu_flags_sub<Size>(d, 0, r);
  }
  Ea::write_rmw(a, r & m68ki_mask<Size>());
}

// ---- Cycles --------------------------------------------------------------------------------------------

constexpr int ea000(int mode, int size) { return m68ki_ea_cycles_000(mode, size); }
constexpr int ea020(int mode, int size) { return m68ki_ea_cycles_020(mode, size); }
constexpr bool reg_or_imm(int mode) { return mode == EA_DN || mode == EA_AN || mode == EA_IMM; }

// <ea>,Dn and ADDA/SUBA: a long from a register or immediate costs 2 more on the 68000 only.
constexpr m68ki_alu_cycles cyc_er(int mode, int size, int base_bw) {
  // base_bw applies to byte and word only. A long register source thus has a base of 8 on the
  // 68000 and 6 on the 68010, while a long from memory has 6 on both.
  int c = size == 4 ? (reg_or_imm(mode) ? 8 : 6) : base_bw;
  int c010 = size == 4 && reg_or_imm(mode) ? c - 2 : c;
  return {c + ea000(mode, size), c010 + ea000(mode, size), 2 + ea020(mode, size)};
}
// Read-modify-write on memory with a base of 8 (byte, word) or 12 (long) on the 68000.
constexpr m68ki_alu_cycles cyc_rmw(int mode, int size, int base_bw = 8, int base_l = 12) {
  int c = (size == 4 ? base_l : base_bw) + ea000(mode, size);
  // The 68020 column ignores the size for memory: (An) is 4 + 4 = 8 for byte, word and long.
  return {c, c, 4 + ea020(mode, size)};
}
constexpr m68ki_alu_cycles cyc_imm(int mode, int size) {
  if (mode == EA_DN) return {size == 4 ? 16 : 8, size == 4 ? 14 : 8, 2};
  // The bases exceed the cyc_rmw defaults by 4 and 8, the time of fetching one or two immediate
  // words at 4 cycles each.
  return cyc_rmw(mode, size, 12, 20);
}
constexpr m68ki_alu_cycles cyc_quick(int mode, int size) {
  if (mode == EA_DN) return {size == 4 ? 8 : 4, size == 4 ? 8 : 4, 2};
  return cyc_rmw(mode, size);
}
constexpr m68ki_alu_cycles cyc_cmp(int mode, int size) {
  // Unlike cyc_er, a long from a register or immediate gets no surcharge, because no result is
  // written back.
  int c = (size == 4 ? 6 : 4) + ea000(mode, size);
  return {c, c, 2 + ea020(mode, size)};
}
constexpr m68ki_alu_cycles cyc_cmpa(int mode, int size) {
  int c = 6 + ea000(mode, size);
  return {c, c, 4 + ea020(mode, size)};
}
constexpr m68ki_alu_cycles cyc_cmpi(int mode, int size) {
  if (mode == EA_DN) return {size == 4 ? 14 : 8, size == 4 ? 12 : 8, 2};
  int c = (size == 4 ? 12 : 8) + ea000(mode, size);
  return {c, c, 2 + ea020(mode, size)};
}
constexpr m68ki_alu_cycles cyc_tst(int mode, int size) {
  // The zeros stand for the 68000 and 68010, where op_tst raises the exception for this mode.
  if (mode == EA_AN) return {0, 0, 2};
  int c = 4 + ea000(mode, size);
  return {c, c, 2 + ea020(mode, size)};
}
constexpr m68ki_alu_cycles cyc_neg(int mode, int size) {
  if (mode == EA_DN) return {size == 4 ? 6 : 4, size == 4 ? 6 : 4, 2};
  return cyc_rmw(mode, size);
}

// Bits 11-9 hold the quick value here, so the absolute and A7 byte forms get rows in this family
// too. An is left out because op_addsubq_an handles it.
constexpr int addq_modes_b[] = {EA_DN, EA_AI, EA_PI, EA_PD, EA_DI, EA_IX, EA_AW, EA_AL, EA_PI7, EA_PD7};
constexpr int addq_modes_wl[] = {EA_DN, EA_AI, EA_PI, EA_PD, EA_DI, EA_IX, EA_AW, EA_AL};
// The absolute forms are absent since TST has no field in bits 11-9; they are fully fixed rows of
// their own.
constexpr int tst_modes_wl[] = {EA_DN, EA_AN, EA_AI, EA_PI, EA_PD, EA_DI, EA_IX};

template <int Op> void add_family_rows(m68ki_row_sink& sink) {
  const uint32_t line = Op == ADD ? 0xD000 : 0x9000;
  m68ki_alu_sizes([&](auto sz) {
    constexpr int S = decltype(sz)::value;
    const uint32_t code = m68ki_alu_size_code(S);
    auto er = [&](auto m) {
      constexpr int M = decltype(m)::value;
      m68ki_alu_row(sink, op_addsub_er<Op, M, S>, line | code << 6, true, M, cyc_er(M, S, 4));
      // There is no byte form. Bits 7-6 are 3 for both sizes, and bit 8 tells word from long.
      if constexpr (S != 1)
        m68ki_alu_row(sink, op_adda<Op, M, S>, line | (S == 2 ? 0x0C0 : 0x1C0), true, M, cyc_er(M, S, 8));
    };
    auto re = [&](auto m) {
      constexpr int M = decltype(m)::value;
      // Bit 8 turns the direction round to Dn,<ea>. The mode lists used with it leave out Dn,
      // whose encoding is the register form of ADDX or SUBX.
      m68ki_alu_row(sink, op_addsub_re<Op, M, S>, line | 0x100 | code << 6, true, M, cyc_rmw(M, S));
    };
    auto imm = [&](auto m) {
      constexpr int M = decltype(m)::value;
      // x_free is false because bits 11-9 are part of the opcode: 3 for ADDI and 2 for SUBI.
      m68ki_alu_row(sink, op_addsubi<Op, M, S>, (Op == ADD ? 0x0600 : 0x0400) | code << 6, false, M,
                    cyc_imm(M, S));
    };
    auto quick = [&](auto m) {
      constexpr int M = decltype(m)::value;
      m68ki_alu_row(sink, op_addsubq<Op, M, S>, 0x5000 | (Op == SUB ? 0x100 : 0) | code << 6, true, M,
                    cyc_quick(M, S));
    };
    if constexpr (S == 1) {
      m68ki_alu_each<m68ki_alu_src_b>(er);
      m68ki_alu_each<m68ki_alu_mem_b>(re);
      m68ki_alu_each<addq_modes_b>(quick);
    } else {
      m68ki_alu_each<m68ki_alu_src_wl>(er);
      m68ki_alu_each<m68ki_alu_mem_wl>(re);
      m68ki_alu_each<addq_modes_wl>(quick);
      // SUBQ.W #q,An costs 8 on the 68000 where ADDQ.W takes 4; both take 4 on the 68010.
      int c000 = S == 4 ? 8 : Op == SUB ? 8 : 4;
      // The base already holds mode field 1 for An, so EA_DN is passed only to add nothing to it
      // and leave bits 2-0 free.
      m68ki_alu_row(sink, op_addsubq_an<Op>, 0x5008 | (Op == SUB ? 0x100 : 0) | code << 6, true, EA_DN,
                    {c000, S == 4 ? 8 : 4, 2});
    }
    m68ki_alu_each<m68ki_alu_dreg_mem>(imm);

    const uint32_t x = line | 0x100 | code << 6;
    m68ki_alu_row(sink, op_addsubx_rr<Op, S>, x, true, EA_DN, {S == 4 ? 8 : 4, S == 4 ? 6 : 4, 2});
    const m68ki_alu_cycles mm = {S == 4 ? 30 : 18, S == 4 ? 30 : 18, 12};
    sink.add(op_addsubx_mm<Op, S, false, false>, 0xF1F8, x | 8, mm.c000, mm.c010, mm.c020);
    // Only bytes need A7 rows, since a word or long steps A7 by its own size. The first fixes bits
    // 2-0 at 7 for the source, the second bits 11-9 for the destination; A7 in both places has a
    // fully fixed row.
    if constexpr (S == 1) {
      sink.add(op_addsubx_mm<Op, S, true, false>, 0xF1FF, x | 0xF, mm.c000, mm.c010, mm.c020);
      sink.add(op_addsubx_mm<Op, S, false, true>, 0xFFF8, x | 0xE08, mm.c000, mm.c010, mm.c020);
    }
  });
}

}  // namespace

M68KI_ROWSET(alu_addsub) {
  add_family_rows<ADD>(sink);
  add_family_rows<SUB>(sink);
}

M68KI_ROWSET(alu_compare) {
  m68ki_alu_sizes([&](auto sz) {
    constexpr int S = decltype(sz)::value;
    const uint32_t code = m68ki_alu_size_code(S);
    auto cmp_row = [&](auto m) {
      constexpr int M = decltype(m)::value;
      m68ki_alu_row(sink, op_cmp<M, S>, 0xB000 | code << 6, true, M, cyc_cmp(M, S));
      if constexpr (S != 1)
        m68ki_alu_row(sink, op_cmpa<M, S>, S == 2 ? 0xB0C0 : 0xB1C0, true, M, cyc_cmpa(M, S));
    };
    auto cmpi_row = [&](auto m) {
      constexpr int M = decltype(m)::value;
      m68ki_alu_row(sink, op_cmpi<M, S>, 0x0C00 | code << 6, false, M, cyc_cmpi(M, S));
    };
    auto tst_row = [&](auto m) {
      constexpr int M = decltype(m)::value;
      m68ki_alu_row(sink, op_tst<M, S>, 0x4A00 | code << 6, false, M, cyc_tst(M, S));
    };
    if constexpr (S == 1) {
      m68ki_alu_each<m68ki_alu_src_b>(cmp_row);
      m68ki_alu_each<m68ki_alu_dreg_mem>(tst_row);
    } else {
      m68ki_alu_each<m68ki_alu_src_wl>(cmp_row);
      m68ki_alu_each<tst_modes_wl>(tst_row);
    }
    m68ki_alu_each<m68ki_alu_dreg_mem>(cmpi_row);

    // Bit 3 is what separates CMPM, mode field 1, from the other encodings with bit 8 set on this
    // line.
    const uint32_t m = 0xB108 | code << 6;
    const uint8_t c = S == 4 ? 20 : 12;
    sink.add(op_cmpm<S, false, false>, 0xF1F8, m, c, c, 9);
    // As with ADDX, a byte through A7 needs its own step of 2, so source and destination A7 get
    // separate rows.
    if constexpr (S == 1) {
      sink.add(op_cmpm<S, true, false>, 0xF1FF, m | 7, c, c, 9);
      sink.add(op_cmpm<S, false, true>, 0xFFF8, m | 0xE00, c, c, 9);
    }
  });
}

M68KI_ROWSET(alu_negate) {
  m68ki_alu_sizes([&](auto sz) {
    constexpr int S = decltype(sz)::value;
    const uint32_t code = m68ki_alu_size_code(S);
    // NEG and NEGX share modes and cycle counts and differ only in the opcode base and the Extend
    // argument.
    m68ki_alu_each<m68ki_alu_dreg_mem>([&](auto m) {
      constexpr int M = decltype(m)::value;
      m68ki_alu_row(sink, op_neg<false, M, S>, 0x4400 | code << 6, false, M, cyc_neg(M, S));
      m68ki_alu_row(sink, op_neg<true, M, S>, 0x4000 | code << 6, false, M, cyc_neg(M, S));
    });
  });
}
