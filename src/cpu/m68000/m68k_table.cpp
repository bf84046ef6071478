// Opcode table: merges the row sets of every instruction family into m68ki_opcode_patterns, builds
// the jump table and the cycle columns from it; exception cycles; indexed addressing.
#include <algorithm>
#include <cstring>

#include "cpu/m68000/m68kcpu.h"

m68ki_handler m68ki_instruction_jump_table[0x10000];
uint8_t m68ki_cycles[4][0x10000];

// Room for every row of every family plus the zero row that ends the table.
enum { M68KI_PATTERN_CAPACITY = 2200 };
m68ki_opcode_handler_struct m68ki_opcode_patterns[M68KI_PATTERN_CAPACITY + 1];
int m68ki_opcode_pattern_count;

// Row sets: one function per family, listed by the build (see README.md).
#define M68KI_ROWSET_ENTRY(name) M68KI_ROWSET(name);
#include "m68k_rowsets.inc"
#undef M68KI_ROWSET_ENTRY

typedef void (*m68ki_rowset_fn)(m68ki_row_sink&);
static const m68ki_rowset_fn m68ki_rowsets[] = {
#define M68KI_ROWSET_ENTRY(name) m68ki_rows_##name,
#include "m68k_rowsets.inc"
#undef M68KI_ROWSET_ENTRY
};

// Exception cycles by vector: rows 68000/68008, 68010, 68020 family.
static constexpr uint8_t m68ki_exc_row(int row, int v) {
  if (v == 0) return row == 2 ? 4 : 40;
  if (v == 1) return 4;
  if (v == 2 || v == 3) return row == 1 ? 126 : 50;
  if (v == 4) return row == 0 ? 34 : row == 1 ? 38 : 20;
  if (v == 5) return row == 1 ? 44 : 38;
  if (v == 6) return row == 1 ? 44 : 40;
  if (v == 7) return row == 2 ? 20 : 34;
  if (v == 8) return row == 1 ? 38 : 34;
  if (v == 9) return row == 0 ? 34 : row == 1 ? 38 : 25;
  if (v == 10 || v == 11) return row == 2 ? 20 : 4;
  if (v == 15) return row == 2 ? 30 : 44;
  if (v >= 24 && v <= 31) return row == 0 ? 44 : row == 1 ? 46 : 30;
  if (v >= 32 && v <= 47) return row == 0 ? 34 : row == 1 ? 38 : 20;
  return 4;
}

struct m68ki_exc_rows_init {
  uint8_t rows[3][256];
  constexpr m68ki_exc_rows_init() : rows{} {
    for (int r = 0; r < 3; r++)
      for (int v = 0; v < 256; v++) rows[r][v] = m68ki_exc_row(r, v);
  }
};
static constexpr m68ki_exc_rows_init m68ki_exc_rows_value{};
const uint8_t (&m68ki_exc_cycle_rows)[3][256] = m68ki_exc_rows_value.rows;

// Extra cycles of the full extension format by its low six bits.
static const uint8_t m68ki_index_ea_cycles[64] = {
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  0,  0,  0, 0,  0,  0,  0, 5, 7, 7, 0, 5,  7,  7,  0, 5,  7,  7,  0, 5,  7,  7,
    2, 7, 9, 9, 0, 7, 9, 9, 0, 7,  9,  9,  0, 7,  9,  9,  6, 11, 13, 13, 0, 11, 13, 13, 0, 11, 13, 13, 0, 11, 13, 13};

uint32_t m68ki_calc_index_ea(uint32_t base) {
  uint32_t ext = m68ki_next_word();
  uint32_t xn = REG_D[ext >> 12];
  if (!(ext & 0x800)) xn = m68ki_sext16(xn);
  if (!(m68ki_cpu.model_flag & M68KI_MODEL_EC020_UP))
    return base + xn + m68ki_sext8(ext);
  uint32_t scale = (ext >> 9) & 3;
  if (!(ext & 0x100)) return base + (xn << scale) + m68ki_sext8(ext);

  m68k_ICount -= m68ki_index_ea_cycles[ext & 0x3F];
  if (ext & 0x80) base = 0;
  uint32_t x = (ext & 0x40) ? 0 : xn << scale;
  uint32_t bd = 0;
  if (ext & 0x20) bd = (ext & 0x10) ? m68ki_next_long() : m68ki_sext16(m68ki_next_word());
  if (!(ext & 7)) return base + bd + x;
  uint32_t od = 0;
  if (ext & 2) od = (ext & 1) ? m68ki_next_long() : m68ki_sext16(m68ki_next_word());
  if (ext & 4) return m68ki_read_32(base + bd) + x + od;
  return m68ki_read_32(base + bd + x) + od;
}

// ---- Building ---------------------------------------------------------------------------------------

namespace {

struct collecting_sink final : m68ki_row_sink {
  using m68ki_row_sink::add;
  int count = 0;
  bool overflow = false;
  void add(m68ki_handler h, uint32_t mask, uint32_t match, uint8_t c000, uint8_t c010, uint8_t c020,
           uint8_t c040) override {
    if (count >= M68KI_PATTERN_CAPACITY) {
      overflow = true;
      return;
    }
    m68ki_opcode_patterns[count++] = {h, mask, match & mask, {c000, c010, c020, c040}};
  }
};

// Mask groups in build order; generic masks form group 0.
int mask_group(uint32_t mask) {
  switch (mask) {
    case 0xF000: case 0xF100: case 0xF180: case 0xF1C0: return 0;
    case 0xFF00: return 1;
    case 0xF1F8: return 2;
    case 0xFFF0: return 3;
    case 0xF1FF: return 4;
    case 0xFFF8: return 5;
    case 0xFFFF: return 6;
    default: return 7;
  }
}

void store(const m68ki_opcode_handler_struct& row, uint32_t opcode) {
  m68ki_instruction_jump_table[opcode] = row.opcode_handler;
  for (int k = 0; k < 4; k++) m68ki_cycles[k][opcode] = row.cycles[k];
}

}  // namespace

// Collects and orders the rows; the table then reads as one list grouped by mask.
static void m68ki_collect_patterns() {
  collecting_sink sink;
  for (m68ki_rowset_fn fn : m68ki_rowsets) fn(sink);
  std::stable_sort(m68ki_opcode_patterns, m68ki_opcode_patterns + sink.count,
                   [](const m68ki_opcode_handler_struct& a, const m68ki_opcode_handler_struct& b) {
                     int ga = mask_group(a.mask), gb = mask_group(b.mask);
                     if (ga != gb) return ga < gb;
                     if (a.mask != b.mask) return a.mask < b.mask;
                     return a.match < b.match;
                   });
  // Rows of an unknown mask would stop the build early: they sort last and are cut off.
  int n = sink.count;
  while (n > 0 && mask_group(m68ki_opcode_patterns[n - 1].mask) == 7) n--;
  m68ki_opcode_patterns[n] = {};
  m68ki_opcode_pattern_count = n;
}

void m68ki_build_opcode_table() {
  m68ki_collect_patterns();
  std::memset(m68ki_cycles, 0, sizeof(m68ki_cycles));
  for (uint32_t i = 0; i < 0x10000; i++) m68ki_instruction_jump_table[i] = m68ki_op_illegal_default;

  const m68ki_opcode_handler_struct* row = m68ki_opcode_patterns;
  // Group 1: generic masks, every opcode that matches.
  for (; row->mask == 0xF000 || row->mask == 0xF100 || row->mask == 0xF180 || row->mask == 0xF1C0; row++)
    for (uint32_t op = 0; op < 0x10000; op++)
      if ((op & row->mask) == row->match) store(*row, op);
  for (; row->mask == 0xFF00; row++)
    for (uint32_t i = 0; i < 256; i++) store(*row, row->match | i);
  for (; row->mask == 0xF1F8; row++)
    for (uint32_t i = 0; i < 8; i++)
      for (uint32_t j = 0; j < 8; j++) store(*row, row->match | i << 9 | j);
  for (; row->mask == 0xFFF0; row++)
    for (uint32_t i = 0; i < 16; i++) store(*row, row->match | i);
  for (; row->mask == 0xF1FF; row++)
    for (uint32_t i = 0; i < 8; i++) store(*row, row->match | i << 9);
  for (; row->mask == 0xFFF8; row++)
    for (uint32_t i = 0; i < 8; i++) store(*row, row->match | i);
  for (; row->mask == 0xFFFF; row++) store(*row, row->match);
}
