// Feeds arbitrary bytes to the high-score saver: the bytes up to the first NUL are hiscore.dat,
// the rest the game's .hi file. A short run follows: frames in which the machine copies the .hi
// bytes into memory (so that ranges become ready), a reset, more frames, and the exit that saves.
#include "cind/hiscore.h"
#include "cind/host_settings.h"
#include "fuzz_support.h"

namespace {

const uint8_t* s_hi = nullptr;
size_t s_hiSize = 0;
int s_frame = 0;

int Init() {
  fuzz::RegisterCpus();
  return 0;
}

// Spreads the .hi bytes over memory, a different stretch each frame.
int Frame() {
  for (size_t i = 0; i < s_hiSize && i < 4096; i++) cindtest::FakeCpu::mem[0][(i * 7 + size_t(s_frame) * 97) & 0xFFFF] = s_hi[i];
  s_frame++;
  return 0;
}

CindDriver MakeGame(const char* name, const char* parent, int flags) {
  CindDriver d = fuzz::MakeRow(name, parent, flags, 0x05010000);
  d.Init = Init;
  d.Frame = Frame;
  return d;
}

CindDriver rows[2] = {MakeGame("game", "mom", CDF_WORKING | CDF_CLONE | CDF_HISCORE_SUPPORTED),
                      MakeGame("mom", nullptr, CDF_WORKING | CDF_HISCORE_SUPPORTED)};
CindDriver* table[2] = {&rows[0], &rows[1]};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = [] {
    cprintf = fuzz::Quiet;
    CindDrvUseTable(table, 2);
    CindLibInit();
    std::snprintf(szAppHiscorePath, sizeof(szAppHiscorePath), "%s", fuzz::Folder().c_str());
    std::snprintf(szAppEEPROMPath, sizeof(szAppEEPROMPath), "%s", fuzz::Folder().c_str());
    EnableHiscores = 1;
    return true;
  }();
  (void)ready;
  const uint8_t* nul = static_cast<const uint8_t*>(std::memchr(data, 0, size));
  const size_t datSize = nul ? size_t(nul - data) : size;
  s_hi = nul ? nul + 1 : data + size;
  s_hiSize = nul ? size - datSize - 1 : 0;
  fuzz::WriteFile("hiscore.dat", data, datSize);
  fuzz::WriteFile("game.hi", s_hi, s_hiSize);
  std::memset(cindtest::FakeCpu::mem, 0, sizeof(cindtest::FakeCpu::mem));
  s_frame = 0;

  nCindDrvActive = 0;
  if (CindDrvInit() == 0) {
    for (int i = 0; i < 4; i++) CindDrvFrame();
    HiscoreReset(s_hiSize & 3);
    for (int i = 0; i < 3; i++) CindDrvFrame();
  }
  CindDrvExit();
  return 0;
}
