// Feeds arbitrary bytes to the cheat-file readers: the first byte picks the format (line-format
// database, .ini with includes of itself, key=value .dat, .vct), the rest is the file. The cheats
// read are then enabled and applied once, so that what the loader stored is used too.
#include "cind/cheat_files.h"
#include "cind/host_settings.h"
#include "fuzz_support.h"

namespace {

CindDriver rows[3] = {
    fuzz::MakeRow("game", "mom", CDF_WORKING | CDF_CLONE, 0x05010000),
    fuzz::MakeRow("mom", nullptr, CDF_WORKING, 0x05010000),
    fuzz::MakeRow("nes", nullptr, CDF_WORKING, 0x1E000000),
};
CindDriver* table[3] = {&rows[0], &rows[1], &rows[2]};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = [] {
    cprintf = fuzz::Quiet;
    CindDrvUseTable(table, 3);
    CindLibInit();
    std::snprintf(szAppCheatsPath, sizeof(szAppCheatsPath), "%s", fuzz::Folder().c_str());
    return true;
  }();
  (void)ready;
  if (size == 0) return 0;
  static const char* const files[] = {"cheat.dat", "game.ini", "game.dat", "nes.vct"};
  const int kind = data[0] & 3;
  for (const char* f : files) fuzz::RemoveFile(f);
  fuzz::RemoveFile("mom.ini");
  fuzz::WriteFile(files[kind], data + 1, size - 1);
  if (kind == 1) fuzz::WriteFile("mom.ini", data + 1, size - 1);  // the parent's, reached by includes

  nCindDrvActive = kind == 3 ? 2 : 0;
  CheatInit();
  fuzz::RegisterCpus();
  bCheatsAllowed = true;
  ConfigCheatLoad();
  for (int i = 0; i < 4; i++) CheatEnable(i, 1 + (data[0] >> 2) % 4);
  CheatApply();
  CheatApply();
  CheatEnable(0, 0);
  bCheatsAllowed = false;
  CheatExit();
  return 0;
}
