// Immediate instructions on fixed memory operands (ORI, ANDI, SUBI, ADDI, EORI, CMPI) and the
// immediate logic operations on CCR and SR.
#include "cpu/m68000/m68k_fixed.h"

namespace {

enum imm_op { OP_ORI, OP_ANDI, OP_SUBI, OP_ADDI, OP_EORI, OP_CMPI };
constexpr uint32_t imm_op_code[] = {0x0000, 0x0200, 0x0400, 0x0600, 0x0A00, 0x0C00};

// The immediate first, then the destination's address words, the read and the write back.
template <int Op, int Size, int Mode> void imm_mem() {
  using Ea = m68ki_ea<Mode, Size>;
  if constexpr (Ea::is_pcrel) {
    if (!m68ki_fixed_model(M68KI_MODEL_EC020_UP)) return;
  }
  uint32_t s = m68ki_ea<EA_IMM, Size>::read();
  uint32_t a;
  uint32_t d = Ea::read_rmw(a);
  uint32_t r;
  if constexpr (Op == OP_ORI || Op == OP_ANDI || Op == OP_EORI) {
    r = Op == OP_ORI ? d | s : Op == OP_ANDI ? d & s : d ^ s;
    m68ki_set_nz_clear_vc<Size>(r);
  } else if constexpr (Op == OP_ADDI) {
    r = d + s;
    m68ki_alu_flags_add<Size>(s, d, r);
  } else {
    r = d - s;
    if constexpr (Op == OP_SUBI) m68ki_alu_flags_sub<Size>(s, d, r);
    else m68ki_alu_flags_cmp<Size>(s, d, r);
  }
  if constexpr (Op != OP_CMPI) Ea::write_rmw(a, r & m68ki_mask<Size>());
}

constexpr uint32_t combine(int op, uint32_t a, uint32_t b) {
  return op == OP_ORI ? a | b : op == OP_ANDI ? a & b : a ^ b;
}

// Only X N Z V C change; the whole immediate word takes part, its bits above 4 are dropped.
template <int Op> void imm_ccr() {
  uint32_t v = m68ki_next_word();
  m68ki_apply_ccr(combine(Op, m68ki_compose_ccr(), v));
}

// Written through the SR rule: mask, stack switch, interrupt check.
template <int Op> void imm_sr() {
  if (!m68ki_fixed_supervisor()) return;
  uint32_t v = m68ki_next_word();
  m68ki_apply_sr(combine(Op, m68ki_compose_sr(), v) & m68ki_cpu.sr_valid_mask);
}

constexpr m68ki_fixed_form alu_forms[] = {
    {EA_PI7, 1, 16, 16, 8}, {EA_PD7, 1, 18, 18, 9}, {EA_AW, 1, 20, 20, 8}, {EA_AW, 2, 20, 20, 8},
    {EA_AL, 1, 24, 24, 8},  {EA_AL, 2, 24, 24, 8},  {EA_AW, 4, 32, 32, 8}, {EA_AL, 4, 36, 36, 8},
};
constexpr m68ki_fixed_form cmp_forms[] = {
    {EA_PI7, 1, 12, 12, 6}, {EA_PD7, 1, 14, 14, 7}, {EA_AW, 1, 16, 16, 6}, {EA_AW, 2, 16, 16, 6},
    {EA_AL, 1, 20, 20, 6},  {EA_AL, 2, 20, 20, 6},  {EA_AW, 4, 24, 24, 6}, {EA_AL, 4, 28, 28, 6},
    {EA_PCDI, 1, 0, 0, 7},  {EA_PCDI, 2, 0, 0, 7},  {EA_PCDI, 4, 0, 0, 7}, {EA_PCIX, 1, 0, 0, 9},
    {EA_PCIX, 2, 0, 0, 9},  {EA_PCIX, 4, 0, 0, 9},
};

template <int Op, const auto& Forms> void add_family(m68ki_row_sink& sink) {
  m68ki_fixed_each<Forms>([&](auto i) {
    constexpr m68ki_fixed_form f = Forms[decltype(i)::value];
    uint32_t opcode = imm_op_code[Op] | m68ki_fixed_size_code<f.size>() << 6 | m68ki_ea_code(f.mode);
    m68ki_fixed_row(sink, imm_mem<Op, f.size, f.mode>, opcode, f.c000, f.c010, f.c020);
  });
}

}  // namespace

M68KI_ROWSET(fixed_imm) {
  add_family<OP_ORI, alu_forms>(sink);
  add_family<OP_ANDI, alu_forms>(sink);
  add_family<OP_SUBI, alu_forms>(sink);
  add_family<OP_ADDI, alu_forms>(sink);
  add_family<OP_EORI, alu_forms>(sink);
  add_family<OP_CMPI, cmp_forms>(sink);

  m68ki_fixed_row(sink, imm_ccr<OP_ORI>, 0x003C, 20, 16, 12);
  m68ki_fixed_row(sink, imm_ccr<OP_ANDI>, 0x023C, 20, 16, 12);
  m68ki_fixed_row(sink, imm_ccr<OP_EORI>, 0x0A3C, 20, 16, 12);
  m68ki_fixed_row(sink, imm_sr<OP_ORI>, 0x007C, 20, 16, 12);
  m68ki_fixed_row(sink, imm_sr<OP_ANDI>, 0x027C, 20, 16, 12);
  m68ki_fixed_row(sink, imm_sr<OP_EORI>, 0x0A7C, 20, 16, 12);
}
