// Loads arbitrary bytes into every state area of the YM2610 wrapper (chip, SSG, timers,
// positions) and renders frames: nothing may read outside its tables or memory, or hang.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "cind/cind.h"
#include "cind/snd/cind_sound.h"
#include "cind/snd/cind_timer.h"
#include "cind/snd/cind_ym2610.h"
#include "cind/snd/ym2610.h"

namespace {

// Feeds the input through the state-load path, then plays two frames on whatever state results.
// Setup builds the wrapper, the timers and a CPU that jumps straight to its target, once for the
// whole process. The scan calls hand each area to Feed, which uses up input and left in scan
// order.
int cycles;
int TotalCycles() { return cycles; }
int Run(int n) {
  if (n > 0) cycles += n;
  return n > 0 ? n : 0;
}
void RunEnd() {}

const uint8_t* input;
size_t left;

int Feed(CindStateArea* a) {
  // When the input runs out n is 0, and the rest of the areas keep what the previous input left in
  // them.
  const size_t n = a->length < left ? a->length : left;
  memcpy(a->data, input, n);
  input += n;
  left -= n;
  return 0;
}

std::vector<uint8_t> romA(0x8000), romB(0x8000);
std::vector<int16_t> out(2 * 735);

void Setup() {
  nCindSoundRate = 44100;
  nCindFPS = 6000;
  nCindSoundLen = 735;
  nFMInterpolation = 3;
  CindSoundInit();
  CindTimerPreInit();
  for (size_t i = 0; i < romA.size(); i++) romA[i] = romB[i] = (uint8_t)(i * 131);
  int sa = (int)romA.size(), sb = (int)romB.size();
  CindYM2610Init(8000000, romA.data(), &sa, romB.data(), &sb, nullptr, 0);
  static cpu_core_config cpu{};
  cpu.totalcycles = TotalCycles;
  cpu.run = Run;
  cpu.runend = RunEnd;
  CindTimerAttach(&cpu, 4000000);
  CindYM2610Reset();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = (Setup(), true);
  (void)ready;
  input = data;
  left = size;
  CindAcb = Feed;
  CindStateRegScan(ACB_WRITE | ACB_DRIVER_DATA, nullptr);
  CindYM2610Scan(ACB_WRITE | ACB_DRIVER_DATA, nullptr);
  pCindSoundOut = out.data();
  for (int f = 0; f < 2; f++) {
    // Timer positions count from the start of a frame, so the cycle count restarts too.
    cycles = 0;
    YM2610Write(0, 0, 0x28);
    YM2610Write(0, 1, 0xF1);
    CindTimerEndFrame(66666);
    CindYM2610Update(pCindSoundOut, nCindSoundLen);
  }
  return 0;
}
