// Every one of the 65,536 opcodes on every model: it runs, or it takes the illegal-instruction,
// line-A or line-F exception, exactly where the opcode table and the models say; on the 68000 the
// words that run are the words Debian's m68k disassembler decodes, but for a short listed set.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cpu/m68000/m68kcpu.h"
#include "m68k_test_machine.h"

namespace {

enum Outcome : uint8_t { RUNS, ILLEGAL, LINE_A, LINE_F };
const char* const kOutcomeName[] = {"runs", "illegal", "line-A", "line-F"};

constexpr uint32_t kProgram = 0x1000;
constexpr uint32_t kStack = 0x8000;
constexpr uint32_t kScratch = 0x200000;
// Exception vector n leads to kHandlers + n * 16, where no instruction of the sweep can jump.
constexpr uint32_t kHandlers = 0xF00000;

struct ModelCase {
  unsigned number;
  const char* name;
};
constexpr ModelCase kModels[] = {{1, "68000"}, {2, "68008"}, {3, "68010"}, {4, "68EC020"}, {5, "68020"}, {7, "68040"}};

// Runs each opcode once from a fresh state, with zero extension words after it (valid for every
// extension-word format: brief index, MOVEC SFC, bit-field and CAS words), and classifies it.
std::array<Outcome, 0x10000> Sweep(unsigned model) {
  M68kTestMachine m(0x68000, (int)model);
  for (uint32_t v = 0; v < 256; v++) m.poke32(v * 4, kHandlers + v * 16);
  std::vector<uint8_t> vectors(m.ram.begin(), m.ram.begin() + 0x400);
  const uint32_t frame = (model >= 3) ? 8 : 6;

  std::array<Outcome, 0x10000> out{};
  for (uint32_t op = 0; op < 0x10000; op++) {
    std::memcpy(m.ram.data(), vectors.data(), vectors.size());
    std::memset(m.ram.data() + kStack - 0x100, 0, 0x200);
    m.load(kProgram, {(uint16_t)op, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    m68ki_cpu_state& c = m68ki_cpu;
    for (int r = 0; r < 8; r++) c.regs[r] = 0;
    for (int r = 8; r < 15; r++) c.regs[r] = kScratch;
    c.stack_save[0] = kStack - 0x80;
    c.stack_save[6] = kStack - 0x40;
    c.vbr = c.sfc = c.dfc = 0;
    c.flag_t1 = c.flag_t0 = 0;
    c.flag_x = c.flag_n = c.flag_v = c.flag_c = 0;
    c.flag_nz = 1;
    c.irq_level = 0;
    c.nmi_edge = 0;
    m.start_at(kProgram, kStack);
    m.step();

    Outcome o = RUNS;
    bool framed = c.regs[15] == kStack - frame && m.peek32(kStack - frame + 2) == kProgram;
    if (framed && c.pc == kHandlers + 4 * 16) o = ILLEGAL;
    else if (framed && c.pc == kHandlers + 10 * 16) o = LINE_A;
    else if (framed && c.pc == kHandlers + 11 * 16) o = LINE_F;
    out[op] = o;
  }
  return out;
}

// What the opcode table and the models prescribe. A form exists on a model exactly where its
// cycle column holds a non-zero value, but for the shared exception routines and three opcodes
// whose cost is not in the table.
Outcome Expected(unsigned model, uint32_t op) {
  bool is020 = model >= 4;
  if ((op & 0xF000) == 0xA000) return LINE_A;
  if ((op & 0xF000) == 0xF000) {
    if (op >= 0xF620 && op <= 0xF627) return RUNS;  // MOVE16 has no model test
    if (op == 0xF518) return ILLEGAL;
    if (!is020) return LINE_F;
    // 020 class: coprocessor forms (bit 8 clear) are no-ops, except the FPU block 0xF2xx, whose
    // cpDBcc and cpTRAPcc forms are coprocessor forms again.
    if (op & 0x100) return LINE_F;
    if ((op & 0xFF00) == 0xF200) return ((op & 0xFFF8) == 0xF248 || (op & 0xFFF8) == 0xF278) ? RUNS : LINE_F;
    return RUNS;
  }
  if (op == 0x4AFC || (op & 0xFFF8) == 0x4848) return ILLEGAL;  // ILLEGAL and BKPT
  if (op == 0x4E70) return RUNS;  // RESET: its cost is the model's RESET count
  // CALLM and RTM exist on the 68EC020 and 68020 only; the 68040 shares their column.
  if (model == 7 && op >= 0x06C0 && op <= 0x06FB) return ILLEGAL;
  int column = model <= 2 ? 0 : model == 3 ? 1 : 2;
  return m68ki_cycles[column][op] ? RUNS : ILLEGAL;
}

// Opcodes listed as ranges with what each side says, for a readable failure.
std::string Ranges(const std::vector<uint32_t>& ops, const std::array<Outcome, 0x10000>& got,
                   Outcome (*want)(unsigned, uint32_t), unsigned model, size_t limit = 60) {
  std::ostringstream s;
  size_t shown = 0;
  for (size_t i = 0; i < ops.size() && shown < limit; shown++) {
    size_t j = i;
    while (j + 1 < ops.size() && ops[j + 1] == ops[j] + 1 && got[ops[j + 1]] == got[ops[i]] &&
           want(model, ops[j + 1]) == want(model, ops[i]))
      j++;
    char buf[96];
    std::snprintf(buf, sizeof buf, "  %04X-%04X: %s, expected %s\n", ops[i], ops[j], kOutcomeName[got[ops[i]]],
                  kOutcomeName[want(model, ops[i])]);
    s << buf;
    i = j + 1;
  }
  s << "  (" << ops.size() << " opcodes)\n";
  return s.str();
}

TEST(M68kFixedOpcodes, EveryOpcodeRunsOrTrapsAsTheTableSays) {
  for (const ModelCase& model : kModels) {
    std::array<Outcome, 0x10000> got = Sweep(model.number);
    std::vector<uint32_t> wrong;
    for (uint32_t op = 0; op < 0x10000; op++)
      if (got[op] != Expected(model.number, op)) wrong.push_back(op);
    EXPECT_TRUE(wrong.empty()) << model.name << ":\n" << Ranges(wrong, got, Expected, model.number);
  }
}

// Words on which the 68000 model deliberately differs from the disassembler; a later row
// overrides an earlier one.
struct Difference {
  uint32_t mask, match;
  Outcome outcome;
  const char* why;
};
constexpr Difference kDifferences[] = {
    {0xF000, 0xF000, LINE_F,
     "line 1111: the 68000 has no coprocessor interface; the disassembler decodes 68851/68881 forms"},
    {0xFFF8, 0xF620, RUNS, "MOVE16 runs on every model: no model test guards it"},
    {0xFFFF, 0xF518, ILLEGAL, "0xF518 takes the illegal-instruction exception on every model"},
    {0xFFFF, 0x4AFC, ILLEGAL, "ILLEGAL is decoded by name and takes the exception by definition"},
    {0xFFFF, 0x4AFD, ILLEGAL, "the disassembler's switch-table marker swbeg.l is no instruction of the processor"},
    {0xF1F8, 0x5108, ILLEGAL, "SUBQ.B to an address register: the processor has no byte form with An"},
};

// The words the disassembler decodes as 68000 instructions: each opcode with four zero extension
// words at a 32-byte stride, padded with NOPs so that every opcode starts in step.
std::vector<bool> DisassemblerValid() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "m68k_fixed_od_XXXXXX").string();
  if (!::mkdtemp(tmpl.data())) return {};
  std::filesystem::path dir = tmpl;
  std::filesystem::path bin = dir / "all.bin";
  {
    std::ofstream f(bin, std::ios::binary);
    for (uint32_t op = 0; op < 0x10000; op++) {
      uint8_t words[32];
      for (int i = 0; i < 16; i++) {
        uint16_t w = i == 0 ? (uint16_t)op : i < 5 ? 0 : 0x4E71;
        words[2 * i] = (uint8_t)(w >> 8);
        words[2 * i + 1] = (uint8_t)w;
      }
      f.write((const char*)words, sizeof words);
    }
  }
  std::string cmd = std::string(QARN_M68K_OBJDUMP) + " -z -D -b binary -m m68k:68000 '" + bin.string() + "'";
  std::vector<bool> valid(0x10000, false);
  std::vector<bool> seen(0x10000, false);
  FILE* p = ::popen(cmd.c_str(), "r");
  if (!p) return {};
  char line[512];
  while (std::fgets(line, sizeof line, p)) {
    unsigned long addr;
    char hex[64];
    int used = 0;
    if (std::sscanf(line, " %lx:\t%63[0-9a-f ]\t%n", &addr, hex, &used) < 2 || used == 0) continue;
    if (addr % 32 || addr / 32 >= 0x10000) continue;
    seen[addr / 32] = true;
    valid[addr / 32] = std::strncmp(line + used, ".short", 6) != 0;
  }
  ::pclose(p);
  std::filesystem::remove_all(dir);
  for (bool s : seen)
    if (!s) return {};
  return valid;
}

TEST(M68kFixedOpcodes, The68000RunsWhatTheDisassemblerDecodes) {
  std::vector<bool> valid = DisassemblerValid();
  ASSERT_EQ(valid.size(), 0x10000u) << "no complete listing from " << QARN_M68K_OBJDUMP;
  std::array<Outcome, 0x10000> got = Sweep(1);

  static std::array<Outcome, 0x10000> want;
  for (uint32_t op = 0; op < 0x10000; op++) {
    Outcome o = valid[op] ? RUNS : (op & 0xF000) == 0xA000 ? LINE_A : (op & 0xF000) == 0xF000 ? LINE_F : ILLEGAL;
    for (const Difference& d : kDifferences)
      if ((op & d.mask) == d.match) o = d.outcome;
    want[op] = o;
  }
  std::vector<uint32_t> wrong;
  for (uint32_t op = 0; op < 0x10000; op++)
    if (got[op] != want[op]) wrong.push_back(op);
  EXPECT_TRUE(wrong.empty()) << Ranges(wrong, got, [](unsigned, uint32_t op) { return want[op]; }, 1);
}

}  // namespace
