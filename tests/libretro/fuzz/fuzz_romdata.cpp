// Romdata files: the encoding check, the driver-name reader and the two parsing passes.
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool started = [] {
    cprintf = fuzz::Quiet;
    CindLibInit();
    return true;
  }();
  (void)started;
  CopyText(szRomdataName, fuzz::Write("set.dat", data, size).c_str());
  RomDataDetectEncoding();
  RomdataGetDrvName();
  if (RomDataInit() == 0 && pDataRomDesc) {
    for (int i = 0; i <= pRDI->nDescCount; i++) (void)pDataRomDesc[i].length;
    ParseRomDataFile();  // a second fill over the loaded set stays inside it
  }
  RomDataExit();
  return 0;
}
