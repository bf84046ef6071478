// AND, ANDI, OR, ORI, EOR, EORI and NOT on data registers and memory, on the forms that leave a
// register field free. X is never touched.
#include "cpu/m68000/m68k_ops_alu.h"

namespace {

enum { AND, OR, EOR };

template <int Op> inline uint32_t logic(uint32_t a, uint32_t b) {
  if constexpr (Op == AND) return a & b;
  else if constexpr (Op == OR) return a | b;
  else return a ^ b;
}

// <ea>,Dn
template <int Op, int Mode, int Size> void op_logic_er() {
  uint32_t s = m68ki_ea<Mode, Size>::read();
  uint32_t& dn = DX;
  uint32_t r = logic<Op>(dn, s) & m68ki_mask<Size>();
  m68ki_set_low<Size>(dn, r);
  m68ki_set_nz_clear_vc<Size>(r);
}

// Dn,<ea> (EOR Dn,Dy included): one read and one write at the same place.
template <int Op, int Mode, int Size> void op_logic_re() {
  using Ea = m68ki_ea<Mode, Size>;
  uint32_t a;
  uint32_t d = Ea::read_rmw(a);
  uint32_t r = logic<Op>(d, DX) & m68ki_mask<Size>();
  m68ki_set_nz_clear_vc<Size>(r);
  Ea::write_rmw(a, r);
}

// ANDI, ORI, EORI: the immediate comes before the destination's extension words; a byte
// immediate is the low byte of its word.
template <int Op, int Mode, int Size> void op_logic_imm() {
  using Ea = m68ki_ea<Mode, Size>;
  uint32_t s = m68ki_ea<EA_IMM, Size>::read();
  uint32_t a;
  uint32_t d = Ea::read_rmw(a);
  uint32_t r = logic<Op>(d, s) & m68ki_mask<Size>();
  m68ki_set_nz_clear_vc<Size>(r);
  Ea::write_rmw(a, r);
}

template <int Mode, int Size> void op_not() {
  using Ea = m68ki_ea<Mode, Size>;
  uint32_t a;
  uint32_t r = ~Ea::read_rmw(a) & m68ki_mask<Size>();
  m68ki_set_nz_clear_vc<Size>(r);
  Ea::write_rmw(a, r);
}

// ---- Cycles --------------------------------------------------------------------------------------------

constexpr int ea000(int mode, int size) { return m68ki_ea_cycles_000(mode, size); }
constexpr int ea020(int mode, int size) { return m68ki_ea_cycles_020(mode, size); }

// <ea>,Dn: a long from Dn or #imm costs 8 + ea on the 68000, 2 less on the 68010.
constexpr m68ki_alu_cycles cyc_er(int mode, int size) {
  bool reg_imm = mode == EA_DN || mode == EA_IMM;
  int c = size == 4 ? (reg_imm ? 8 : 6) : 4;
  int c010 = size == 4 && reg_imm ? c - 2 : c;
  return {c + ea000(mode, size), c010 + ea000(mode, size), 2 + ea020(mode, size)};
}
// Dn,<ea>, NOT and the immediates: Dn (register only) or memory.
constexpr m68ki_alu_cycles cyc_rmw(int mode, int size, int reg_bw, int reg_l, int reg_l010, int mem_bw,
                                   int mem_l) {
  if (mode == EA_DN) return {size == 4 ? reg_l : reg_bw, size == 4 ? reg_l010 : reg_bw, 2};
  int c = (size == 4 ? mem_l : mem_bw) + ea000(mode, size);
  return {c, c, 4 + ea020(mode, size)};
}

constexpr int src_b[] = {EA_DN, EA_AI, EA_PI, EA_PD, EA_DI, EA_IX, EA_AW,
                         EA_AL, EA_PCDI, EA_PCIX, EA_IMM, EA_PI7, EA_PD7};
constexpr int src_wl[] = {EA_DN, EA_AI, EA_PI, EA_PD, EA_DI, EA_IX, EA_AW, EA_AL, EA_PCDI, EA_PCIX, EA_IMM};
constexpr int eor_b[] = {EA_DN, EA_AI, EA_PI, EA_PD, EA_DI, EA_IX, EA_AW, EA_AL, EA_PI7, EA_PD7};
constexpr int eor_wl[] = {EA_DN, EA_AI, EA_PI, EA_PD, EA_DI, EA_IX, EA_AW, EA_AL};

template <int Op> void logic_rows(m68ki_row_sink& sink) {
  const uint32_t line = Op == AND ? 0xC000 : Op == OR ? 0x8000 : 0xB000;
  const uint32_t imm_base = Op == AND ? 0x0200 : Op == OR ? 0x0000 : 0x0A00;
  m68ki_alu_sizes([&](auto sz) {
    constexpr int S = decltype(sz)::value;
    const uint32_t code = m68ki_alu_size_code(S);
    auto er = [&](auto m) {
      constexpr int M = decltype(m)::value;
      m68ki_alu_row(sink, op_logic_er<Op, M, S>, line | code << 6, true, M, cyc_er(M, S));
    };
    // Dn,<ea>: EOR also to Dy, at the EOR.L register cost of 8 (6 on the 68010).
    auto re = [&](auto m) {
      constexpr int M = decltype(m)::value;
      m68ki_alu_row(sink, op_logic_re<Op, M, S>, line | 0x100 | code << 6, true, M, cyc_rmw(M, S, 4, 8, 6, 8, 12));
    };
    auto imm = [&](auto m) {
      constexpr int M = decltype(m)::value;
      // ANDI.L #imm,Dy costs 14 where ORI.L and EORI.L take 16; all three take 14 on the 68010.
      m68ki_alu_row(sink, op_logic_imm<Op, M, S>, imm_base | code << 6, false, M,
                    cyc_rmw(M, S, 8, Op == AND ? 14 : 16, 14, 12, 20));
    };
    if constexpr (Op != EOR) {
      if constexpr (S == 1) {
        m68ki_alu_each<src_b>(er);
        m68ki_alu_each<m68ki_alu_mem_b>(re);
      } else {
        m68ki_alu_each<src_wl>(er);
        m68ki_alu_each<m68ki_alu_mem_wl>(re);
      }
    } else {
      if constexpr (S == 1) m68ki_alu_each<eor_b>(re);
      else m68ki_alu_each<eor_wl>(re);
    }
    m68ki_alu_each<m68ki_alu_dreg_mem>(imm);
  });
}

}  // namespace

M68KI_ROWSET(alu_logic) {
  logic_rows<AND>(sink);
  logic_rows<OR>(sink);
  logic_rows<EOR>(sink);
  m68ki_alu_sizes([&](auto sz) {
    constexpr int S = decltype(sz)::value;
    m68ki_alu_each<m68ki_alu_dreg_mem>([&](auto m) {
      constexpr int M = decltype(m)::value;
      m68ki_alu_row(sink, op_not<M, S>, 0x4600 | m68ki_alu_size_code(S) << 6, false, M,
                    cyc_rmw(M, S, 4, 6, 6, 8, 12));
    });
  });
}
