// m68k-vectors DIR [--min-pass RATE] [--show GROUP]
// Runs the single-step vectors of DIR (one .jsonl file per instruction group) on the 68000 model:
// one line per file with state agreement, cycle agreement and the number excluded, then
// "N passed, M failed" over the non-excluded cases. With --min-pass it exits non-zero when the
// pass rate (0-1, or a percentage above 1) of all cases, or of any one group, is below RATE. --show GROUP prints the names of the
// cases of that group whose state or cycles disagree.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cpu/m68000/m68k.h"
#include "cpu/m68000/sek.h"

using nlohmann::json;

// Cases left out of the count, one table, each with its reason. Nothing here tunes the
// interpreter: every entry is a behaviour that the model deliberately does not have or does its own
// way. An entry applies to a case when its opcode matches (opcode & mask) == match (mask 0: any
// opcode) and, where flags are named, when the case differs from the chip only in those flags.
struct Exclusion {
  const char* group;  // file name (without .jsonl); null: every group
  uint16_t mask, match;
  uint16_t only_flags;  // non-zero: applies only when the state differs in no more than these SR bits
  uint16_t chip_sr;     // non-zero: applies only when the chip's final SR has these bits set
  const char* reason;
};

static const Exclusion kExclusions[] = {
    {nullptr, 0, 0, 0, 0, "address error on the chip: the model raises none (odd accesses go to the bus)"},
    {"LINK", 0xFFFF, 0x4E57, 0, 0, "LINK A7 pushes the decremented A7"},
    {"ILLEGAL_LINEF", 0xFFF8, 0xF620, 0, 0, "0xF620-0xF627 perform MOVE16 on every model"},
    {"ABCD", 0, 0, 0x0A, 0, "N and V are undefined; the model sets them its own way"},
    {"SBCD", 0, 0, 0x0A, 0, "N and V are undefined; the model sets them its own way"},
    {"NBCD", 0, 0, 0x0A, 0, "N and V are undefined; the model sets them its own way"},
    {"CHK", 0, 0, 0x0E, 0, "Z, V and C are undefined; the model sets them its own way"},
    // The chip sets V on an overflow; the model writes only V and keeps N, Z and C.
    {"DIVS", 0, 0, 0x0D, 0x02, "after an overflow the model keeps N, Z and C"},
    {"DIVU", 0, 0, 0x0D, 0x02, "after an overflow the model keeps N, Z and C"},
};

// The first exclusion that covers a case, or null. diff: the differing SR bits, 0x10000 for
// anything else, as compare_state gives them.
static const Exclusion* excluded_by(const std::string& group, bool address_error, uint32_t opcode, uint32_t diff,
                                    uint32_t chip_sr) {
  if (address_error) return &kExclusions[0];
  for (const Exclusion& e : kExclusions) {
    if (!e.group || group != e.group) continue;
    if ((opcode & e.mask) != e.match) continue;
    if (e.only_flags && (!diff || (diff & ~(uint32_t)e.only_flags))) continue;
    if ((chip_sr & e.chip_sr) != e.chip_sr) continue;
    return &e;
  }
  return nullptr;
}

static std::vector<uint8_t> g_ram(0x1000000);

// Bytes written by the model, cleared after each case so that no case sees another's writes.
static std::vector<uint32_t> g_written;

static void poke(uint32_t a, uint8_t v) { g_ram[(a & 0xFFFFFF) ^ 1] = v; }
static uint8_t peek(uint32_t a) { return g_ram[(a & 0xFFFFFF) ^ 1]; }

// Data accesses go through handler set 0 so that writes are tracked; fetches read the RAM directly.
static uint8_t bus_rb(uint32_t a) { return peek(a); }
static uint16_t bus_rw(uint32_t a) { return (uint16_t)(peek(a) << 8 | peek(a + 1)); }
static uint32_t bus_rl(uint32_t a) { return (uint32_t)bus_rw(a) << 16 | bus_rw(a + 2); }
static void bus_wb(uint32_t a, uint8_t v) {
  poke(a, v);
  g_written.push_back(a);
}
static void bus_ww(uint32_t a, uint16_t v) {
  bus_wb(a, (uint8_t)(v >> 8));
  bus_wb(a + 1, (uint8_t)v);
}
static void bus_wl(uint32_t a, uint32_t v) {
  bus_ww(a, (uint16_t)(v >> 16));
  bus_ww(a + 2, (uint16_t)v);
}

static int end_after_one(int) {
  m68k_end_timeslice();
  return 0;
}

static void load_state(const json& s) {
  m68ki_cpu_state& c = m68ki_cpu;
  for (int i = 0; i < 8; i++) c.regs[i] = s["d" + std::to_string(i)].get<uint32_t>();
  for (int i = 0; i < 7; i++) c.regs[8 + i] = s["a" + std::to_string(i)].get<uint32_t>();
  uint32_t sr = s["sr"].get<uint32_t>();
  uint32_t usp = s["usp"].get<uint32_t>(), ssp = s["ssp"].get<uint32_t>();
  c.flag_t1 = sr & 0x8000;
  c.flag_t0 = 0;
  c.flag_s = (sr >> 11) & 4;
  c.flag_m = 0;
  c.irq_mask = sr & 0x700;
  c.flag_x = (sr << 4) & 0x100;
  c.flag_n = (sr << 4) & 0x80;
  c.flag_nz = (sr & 4) ? 0 : 1;
  c.flag_v = (sr & 2) << 6;
  c.flag_c = (sr & 1) << 8;
  c.stack_save[0] = usp;
  c.stack_save[4] = ssp;
  c.regs[15] = c.flag_s ? ssp : usp;
  c.irq_level = 0;
  c.nmi_edge = 0;
  c.halt_state = 0;
  c.virq_lines = 0;
  c.vbr = 0;
  // The recorded pc is the prefetch address: the opcode lies 4 below it.
  uint32_t pc = s["pc"].get<uint32_t>() - 4;
  c.pc = pc;
  c.prefetch_addr = pc;
  c.prefetch_word = s["prefetch"][0].get<uint32_t>();
  for (const json& b : s["ram"]) poke(b[0].get<uint32_t>(), (uint8_t)b[1].get<uint32_t>());
}

static void report(bool show, const char* what, uint32_t got, uint32_t want) {
  if (show) std::printf("    %s: got %08x, expected %08x\n", what, got, want);
}

// Differences between the model and the final state, as SR bits (0x10000 for anything else).
// With show set, every differing field is printed.
static uint32_t compare_state(const json& f, bool show) {
  const m68ki_cpu_state& c = m68ki_cpu;
  uint32_t diff = 0;
  auto check = [&](const char* what, uint32_t got, uint32_t want) {
    if (got == want) return;
    diff |= 0x10000;
    report(show, what, got, want);
  };
  static const char* const names[] = {"d0", "d1", "d2", "d3", "d4", "d5", "d6", "d7",
                                      "a0", "a1", "a2", "a3", "a4", "a5", "a6"};
  for (int i = 0; i < 15; i++) check(names[i], c.regs[i], f[names[i]].get<uint32_t>());
  uint32_t sr = m68k_get_reg(nullptr, M68K_REG_SR), want_sr = f["sr"].get<uint32_t>();
  diff |= (sr ^ want_sr) & 0xFFFF;
  if (sr != want_sr) report(show, "sr", sr, want_sr);
  check("usp", c.flag_s ? c.stack_save[0] : c.regs[15], f["usp"].get<uint32_t>());
  check("ssp", c.flag_s ? c.regs[15] : c.stack_save[4], f["ssp"].get<uint32_t>());
  check("pc", (c.pc + 4) & 0xFFFFFF, f["pc"].get<uint32_t>() & 0xFFFFFF);
  for (const json& b : f["ram"]) check("byte", b[0].get<uint32_t>() << 8 | peek(b[0].get<uint32_t>()),
                                       b[0].get<uint32_t>() << 8 | b[1].get<uint32_t>());
  return diff;
}

struct GroupResult {
  std::string name;
  int state_ok = 0, cycles_ok = 0, counted = 0, excluded = 0;
};

static GroupResult run_file(const std::filesystem::path& path, bool show) {
  GroupResult r;
  r.name = path.stem().string();

  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    json t = json::parse(line, nullptr, false);
    if (t.is_discarded()) continue;
    if (t.value("address_error", false)) {
      r.excluded++;
      continue;
    }
    uint32_t opcode = t["initial"]["prefetch"][0].get<uint32_t>();
    load_state(t["initial"]);
    int cycles = m68k_execute(100000);
    uint32_t diff = compare_state(t["final"], false);
    // A STOP leaves the chip without refilling its prefetch: its recorded pc is the next
    // instruction's address rather than 4 beyond it; the cycles are those of the STOP itself.
    if (m68ki_cpu.halt_state & 1) {
      m68ki_cpu.pc -= 4;
      cycles -= 100000;
      diff = compare_state(t["final"], false);
    }
    if (show && (diff || cycles != t["length"].get<int>())) {
      std::printf("  %s\n", t["name"].get<std::string>().c_str());
      compare_state(t["final"], true);
    }
    for (const json& b : t["initial"]["ram"]) poke(b[0].get<uint32_t>(), 0);
    for (const json& b : t["final"]["ram"]) poke(b[0].get<uint32_t>(), 0);
    for (uint32_t a : g_written) poke(a, 0);
    g_written.clear();
    if (excluded_by(r.name, false, opcode, diff, t["final"]["sr"].get<uint32_t>())) {
      r.excluded++;
      continue;
    }
    r.counted++;
    if (!diff) r.state_ok++;
    if (cycles == t["length"].get<int>()) r.cycles_ok++;
    if (show && cycles != t["length"].get<int>())
      std::printf("    cycles: got %d, expected %d\n", cycles, t["length"].get<int>());
  }
  return r;
}

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: m68k-vectors DIR [--min-pass RATE]\n");
    return 2;
  }
  double min_pass = -1;
  std::string show;
  for (int i = 2; i < argc; i++) {
    if (!std::strcmp(argv[i], "--min-pass") && i + 1 < argc) {
      min_pass = std::atof(argv[++i]);
      if (min_pass > 1) min_pass /= 100;
    } else if (!std::strcmp(argv[i], "--show") && i + 1 < argc) {
      show = argv[++i];
    }
  }
  std::vector<std::filesystem::path> files;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(argv[1], ec))
    if (e.path().extension() == ".jsonl") files.push_back(e.path());
  if (ec || files.empty()) {
    std::fprintf(stderr, "m68k-vectors: no .jsonl files in %s\n", argv[1]);
    return 2;
  }
  std::sort(files.begin(), files.end());

  SekInit(0, 0x68000);
  SekOpen(0);
  SekMapMemory(g_ram.data(), 0, 0xFFFFFF, MAP_FETCH);
  SekSetReadByteHandler(0, bus_rb);
  SekSetReadWordHandler(0, bus_rw);
  SekSetReadLongHandler(0, bus_rl);
  SekSetWriteByteHandler(0, bus_wb);
  SekSetWriteWordHandler(0, bus_ww);
  SekSetWriteLongHandler(0, bus_wl);
  m68k_set_insn_cb(end_after_one);

  long passed = 0, failed = 0, cycles_ok = 0;
  bool group_below = false;
  for (const auto& f : files) {
    GroupResult r = run_file(f, f.stem().string() == show);
    if (r.counted > 0 && (double)r.state_ok / r.counted < min_pass) group_below = true;
    std::printf("%-16s state %3d/%3d  cycles %3d/%3d  excluded %3d\n", r.name.c_str(), r.state_ok, r.counted,
                r.cycles_ok, r.counted, r.excluded);
    passed += r.state_ok;
    failed += r.counted - r.state_ok;
    cycles_ok += r.cycles_ok;
  }
  std::printf("cycles agree on %ld of %ld\n", cycles_ok, passed + failed);
  std::printf("%ld passed, %ld failed\n", passed, failed);

  SekClose();
  SekExit();
  if (min_pass >= 0 && (group_below || (passed + failed > 0 && (double)passed / (double)(passed + failed) < min_pass)))
    return 1;
  return 0;
}
