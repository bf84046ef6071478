// Feeds arbitrary bytes to the state-file, state-chunk and NVRAM readers of a small machine.
#include <cstdio>
#include <string>
#include <vector>

#include "cind/cind.h"
#include "fuzz_folder.h"

namespace {

// Not cleared between inputs: whatever one input leaves here is the starting state of the next.
uint8_t nvram[16], ram[64], vars[8];

int Scan(int action, int*) {
  if (action & ACB_NVRAM) ScanVar(nvram, sizeof(nvram), "nvram");
  if (action & ACB_MEMORY_RAM) ScanVar(ram, sizeof(ram), "ram");
  if (action & ACB_DRIVER_DATA) ScanVar(vars, sizeof(vars), "vars");
  return 0;
}
int Zero() { return 0; }
int Accept() { return 0; }
int Quiet(int, const char*, ...) { return 0; }

CindDriver MakeRow(const char* name) {
  CindDriver d = {};
  d.shortName = const_cast<char*>(name);
  d.fullName = const_cast<char*>("Fuzz\0");
  d.Init = Zero;
  d.Exit = Zero;
  d.Frame = Zero;
  d.AreaScan = Scan;
  return d;
}

CindDriver rows[2] = {MakeRow("neogeo"), MakeRow("neocdz")};
CindDriver* table[2] = {&rows[0], &rows[1]};

std::string Path() {
  static const std::string path = fuzz::TempFolderPath("qarn-fuzz-state") + "state";
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Runs once per process, in this order: the log is silenced first, the table is set before the
  // library starts, and the row is chosen before its driver is initialised.
  static bool started = [] {
    cprintf = Quiet;
    CindDrvUseTable(table, 2);
    CindLibInit();
    nCindDrvActive = 1;
    CindDrvInit();
    return true;
  }();
  (void)started;
  // Chosen again for each input, so that a run starts on row 1 whatever the one before it left.
  nCindDrvActive = 1;
  FILE* f = std::fopen(Path().c_str(), "wb");
  if (!f) return 0;
  std::fwrite(data, 1, size, f);
  std::fclose(f);
  std::string path = Path();
  CindStateLoad(path.data(), 1, Accept);
  CindStateLoad(path.data(), 0, nullptr);
  CindNvramLoad(path.data());
  // This reader takes the bytes straight from memory, not from the file; inputs under 8 bytes are
  // not handed to it.
  if (size >= 8) CindStateDecompress(const_cast<uint8_t*>(data), int(size), 1);
  return 0;
}
