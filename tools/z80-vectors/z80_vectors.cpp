// Runs single-instruction Z80 test vectors (one JSON object per line) through the Z80 core and
// reports agreement per part of the state: registers and memory, flags, WZ, R, IFF/IM, port
// writes and T-states.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "cpu/z80/z80.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// Loads each vector's initial state into the global Z80 core and a flat 64 KB memory, runs one
// instruction and compares the outcome with the vector's final state, part by part. The core
// reaches memory and ports through the hooks, so the state and port lists have to be set before
// Z80Execute and compared before the memory is cleaned for the next case. Differences listed in
// kExclusions are counted apart and do not fail a case. The totals decide the exit status only
// when a minimum pass rate is given.
enum Part { REGS, FLAGS, WZ, R, IFF, PORTS, CYCLES, PART_COUNT };
// Indexed by Part, so the order has to match the enum.
const char* const kPartNames[PART_COUNT] = {"registers+memory", "flags", "wz", "r", "iff/im", "ports", "cycles"};

// Differences the core makes on purpose, by file and field. A case whose only differences are
// listed here counts as agreeing; they are counted apart.
struct Exclusion {
  const char* files;  // file names without ".jsonl", separated by spaces
  const char* field;
  const char* reason;
};
const Exclusion kExclusions[] = {
    {"37 3f dd_37 dd_3f fd_37 fd_3f", "f",
     "SCF/CCF take bits 5 and 3 from F OR A; the core keeps no Q latch, so they differ where the "
     "previous instruction changed F"},
    {"ed_b0 ed_b1 ed_b8 ed_b9", "f",
     "a repeating LDIR/LDDR/CPIR/CPDR step leaves bits 5 and 3 as the single step set them"},
    {"ed_b2 ed_b3 ed_ba ed_bb", "f",
     "a repeating INIR/INDR/OTIR/OTDR step leaves H, P/V and bits 5 and 3 as the single step set them"},
    {"ed_b2 ed_b3 ed_ba ed_bb", "wz", "a repeating INIR/INDR/OTIR/OTDR step leaves WZ as the single step set it"},
    {"ed_40 ed_48", "wz", "IN B,(C) and IN C,(C) form WZ from BC after the load, so from the new B or C"},
    {"76 dd_76 fd_76", "pc", "HALT keeps PC on the HALT opcode and re-executes it; an interrupt then steps past it"},
};

// field has to be spelled as in the check calls of Compare, since the two are matched by text.
bool Excluded(const std::string& file, const char* field) {
  std::string stem = file.substr(0, file.find('.'));
  for (const Exclusion& e : kExclusions) {
    if (strcmp(e.field, field)) continue;
    // Spaces around both the list and the name make this a whole-word search; otherwise 37 would
    // also be found inside dd_37.
    std::string list = std::string(" ") + e.files + " ";
    if (list.find(" " + stem + " ") != std::string::npos) return true;
  }
  return false;
}

// Shared by all cases. LoadState sets only the bytes a vector lists and counts on the others being
// zero, which main restores after each case.
uint8_t g_mem[0x10000];
std::vector<std::array<int, 2>> g_port_in;  // port, value
std::vector<std::array<int, 2>> g_port_out;

uint8_t ReadMemHook(uint32_t a) { return g_mem[a & 0xFFFF]; }
void WriteMemHook(uint32_t a, uint8_t v) { g_mem[a & 0xFFFF] = v; }
// Matches the full 16-bit port address. The first entry for a port wins, and a port the vector
// does not list reads as 0xFF.
uint8_t ReadPortHook(uint32_t port) {
  for (auto& p : g_port_in)
    if (p[0] == static_cast<int>(port & 0xFFFF)) return static_cast<uint8_t>(p[1]);
  return 0xFF;
}
void WritePortHook(uint32_t port, uint8_t v) { g_port_out.push_back({static_cast<int>(port & 0xFFFF), v}); }

void LoadState(const json& s) {
  // The reset has to come first, as it would undo the loaded PC.
  Z80Reset();
  Z80.pc = s["pc"];
  Z80.sp = s["sp"];
  // The vectors give single registers and the core holds pairs: a = 0x12 and f = 0x34 make 0x1234.
  Z80.af = (s["a"].get<uint32_t>() << 8) | s["f"].get<uint32_t>();
  Z80.bc = (s["b"].get<uint32_t>() << 8) | s["c"].get<uint32_t>();
  Z80.de = (s["d"].get<uint32_t>() << 8) | s["e"].get<uint32_t>();
  Z80.hl = (s["h"].get<uint32_t>() << 8) | s["l"].get<uint32_t>();
  Z80.ix = s["ix"];
  Z80.iy = s["iy"];
  Z80.af_alt = s["af_"];
  Z80.bc_alt = s["bc_"];
  Z80.de_alt = s["de_"];
  Z80.hl_alt = s["hl_"];
  Z80.wz = s["wz"];
  Z80.i = s["i"];
  int r = s["r"];
  // Instruction fetches count only the low seven bits of R, so bit 7 is kept apart and Compare
  // joins the two again. From 0xFF, one fetch gives 0x80, not 0x00.
  Z80.r = static_cast<uint8_t>(r);
  Z80.r_bit7 = static_cast<uint8_t>(r & 0x80);
  Z80.im = s["im"];
  Z80.iff1 = s["iff1"];
  Z80.iff2 = s["iff2"];
  for (auto& m : s["ram"]) g_mem[m[0].get<int>()] = m[1].get<uint8_t>();
}

// The arrays hold 0 or 1 per part, not counts: a case with three wrong registers still adds one to
// that part's total in main.
struct Result {
  int mismatched[PART_COUNT] = {};
  int excluded[PART_COUNT] = {};
  std::string detail;
};

void Compare(const std::string& file, const json& t, Result& res, int cycles_run) {
  const json& f = t["final"];
  char buf[160];
  // Equal values leave no trace. A difference is either excluded, with no text, or marks its part
  // and is added to detail.
  auto check = [&](Part part, const char* name, long got, long want) {
    if (got == want) return;
    if (Excluded(file, name)) {
      res.excluded[part] = 1;
      return;
    }
    res.mismatched[part] = 1;
    snprintf(buf, sizeof(buf), " %s=%04lX(want %04lX)", name, got, want);
    res.detail += buf;
  };
  check(REGS, "pc", Z80.pc, f["pc"]);
  check(REGS, "sp", Z80.sp, f["sp"]);
  check(REGS, "a", Z80.af >> 8, f["a"]);
  check(REGS, "b", Z80.bc >> 8, f["b"]);
  check(REGS, "c", Z80.bc & 0xFF, f["c"]);
  check(REGS, "d", Z80.de >> 8, f["d"]);
  check(REGS, "e", Z80.de & 0xFF, f["e"]);
  check(REGS, "h", Z80.hl >> 8, f["h"]);
  check(REGS, "l", Z80.hl & 0xFF, f["l"]);
  check(REGS, "ix", Z80.ix, f["ix"]);
  check(REGS, "iy", Z80.iy, f["iy"]);
  check(REGS, "af_", Z80.af_alt, f["af_"]);
  check(REGS, "bc_", Z80.bc_alt, f["bc_"]);
  check(REGS, "de_", Z80.de_alt, f["de_"]);
  check(REGS, "hl_", Z80.hl_alt, f["hl_"]);
  check(REGS, "i", Z80.i, f["i"]);
  for (auto& m : f["ram"]) check(REGS, "mem", g_mem[m[0].get<int>()], m[1].get<int>());
  check(FLAGS, "f", Z80.af & 0xFF, f["f"]);
  check(WZ, "wz", Z80.wz, f["wz"]);
  check(R, "r", (Z80.r & 0x7F) | Z80.r_bit7, f["r"]);
  // RETN copies IFF2 into IFF1 at the start of the next pass: that is the state the next
  // instruction sees.
  int iff1 = Z80.retn_pending ? Z80.iff2 : Z80.iff1;
  check(IFF, "iff1", iff1, f["iff1"]);
  check(IFF, "iff2", Z80.iff2, f["iff2"]);
  check(IFF, "im", Z80.im, f["im"]);
  // Port writes have to agree in number, order, address and value. A vector without a ports list
  // expects none.
  std::vector<std::array<int, 2>> want_out;
  if (t.contains("ports"))
    for (auto& p : t["ports"])
      if (p[2] == "w") want_out.push_back({p[0].get<int>(), p[1].get<int>()});
  // Compared outside check, so kExclusions has no effect on this part.
  if (want_out != g_port_out) {
    res.mismatched[PORTS] = 1;
    res.detail += " ports";
  }
  // The vector lists its cycles one by one, so the length of the list is the expected T-state
  // count.
  check(CYCLES, "cycles", cycles_run, static_cast<long>(t["cycles"].size()));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: z80-vectors DIR [--min-pass RATE] [--verbose]\n");
    return 2;
  }
  // A fraction from 0 to 1, such as 0.995; a negative value means that no threshold applies.
  double min_pass = -1;
  bool verbose = false;
  for (int i = 2; i < argc; i++) {
    if (!strcmp(argv[i], "--min-pass") && i + 1 < argc) min_pass = atof(argv[++i]);
    else if (!strcmp(argv[i], "--verbose")) verbose = true;
  }
  if (Z80Init()) {
    fprintf(stderr, "out of memory\n");
    return 2;
  }
  // Data reads, opcode fetches and operand fetches all see the same g_mem.
  Z80SetProgramReadHandler(ReadMemHook);
  Z80SetProgramWriteHandler(WriteMemHook);
  Z80SetCPUOpReadHandler(ReadMemHook);
  Z80SetCPUOpArgReadHandler(ReadMemHook);
  Z80SetIOReadHandler(ReadPortHook);
  Z80SetIOWriteHandler(WritePortHook);

  std::vector<fs::path> files;
  for (auto& e : fs::directory_iterator(argv[1]))
    if (e.path().extension() == ".jsonl") files.push_back(e.path());
  // Directory order is unspecified; sorting keeps reports comparable between runs.
  std::sort(files.begin(), files.end());

  long passed = 0, failed = 0, excluded_cases = 0;
  long part_fail[PART_COUNT] = {}, part_excluded[PART_COUNT] = {};
  long total = 0;
  for (const fs::path& path : files) {
    std::string name = path.filename().string();
    std::ifstream in(path);
    std::string line;
    long file_pass = 0, file_fail = 0, file_excl = 0;
    std::string first_detail;
    while (std::getline(in, line)) {
      if (line.empty()) continue;
      json t = json::parse(line);
      LoadState(t["initial"]);
      // The lists still hold the last case's ports. Writes left in g_port_out would count against
      // this one.
      g_port_in.clear();
      g_port_out.clear();
      if (t.contains("ports"))
        for (auto& p : t["ports"])
          if (p[2] == "r") g_port_in.push_back({p[0].get<int>(), p[1].get<int>()});
      // Asks for a single cycle so that the core stops after one instruction; the count it returns
      // is checked against the vector.
      int cycles = Z80Execute(1);
      Result res;
      Compare(name, t, res, cycles);
      bool bad = false, excl = false;
      for (int p = 0; p < PART_COUNT; p++) {
        // A real mismatch hides an exclusion in the same part, so a part is counted in one total
        // at most and the agreeing cases are what remains after subtracting both.
        if (res.mismatched[p]) {
          part_fail[p]++;
          bad = true;
        } else if (res.excluded[p]) {
          part_excluded[p]++;
          excl = true;
        }
      }
      total++;
      // One real mismatch fails the case even if other parts were excluded, so file_excl counts
      // passing cases only.
      if (bad) {
        file_fail++;
        if (first_detail.empty()) first_detail = t["name"].get<std::string>() + ":" + res.detail;
      } else {
        file_pass++;
        if (excl) file_excl++;
      }
      // Clears just the bytes named by the vector, which spares wiping 64 KB per case. Both lists
      // are needed, since an instruction may write where nothing was loaded.
      for (auto& m : t["final"]["ram"]) g_mem[m[0].get<int>()] = 0;
      for (auto& m : t["initial"]["ram"]) g_mem[m[0].get<int>()] = 0;
    }
    passed += file_pass;
    failed += file_fail;
    excluded_cases += file_excl;
    printf("%-20s %3ld passed, %3ld failed", name.c_str(), file_pass, file_fail);
    if (file_excl) printf(" (%ld with excluded differences)", file_excl);
    if (file_fail && verbose) printf("  %s", first_detail.c_str());
    printf("\n");
  }
  printf("per part, cases that differ (excluded differences in brackets):\n");
  for (int p = 0; p < PART_COUNT; p++)
    printf("  %-18s %6ld of %ld agree (%ld differ) [%ld excluded]\n", kPartNames[p],
           total - part_fail[p] - part_excluded[p], total, part_fail[p], part_excluded[p]);
  printf("exclusions:\n");
  for (const Exclusion& e : kExclusions) printf("  %s [%s]: %s\n", e.files, e.field, e.reason);
  printf("%ld passed, %ld failed\n", passed, failed);
  // With no cases the rate is 0, so an empty directory fails a positive --min-pass.
  double rate = total ? static_cast<double>(passed) / total : 0;
  printf("pass rate %.4f%% (%ld cases agree only thanks to the exclusions)\n", rate * 100, excluded_cases);
  Z80Exit();
  if (min_pass >= 0 && rate < min_pass) return 1;
  return 0;
}
