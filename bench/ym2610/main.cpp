// Cost of one emulated frame of the YM2610 wrapper with every channel busy: four FM channels
// with LFO, the SSG's three tones with noise and envelope, six ADPCM-A channels and ADPCM-B.
// Usage: bench_ym2610 [frames per run]; prints CSV.
#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "cind/cind.h"
#include "cind/snd/cind_sound.h"
#include "cind/snd/cind_timer.h"
#include "cind/snd/cind_ym2610.h"
#include "cind/snd/ym2610.h"

namespace {

constexpr int kZ80Clock = 4000000;
constexpr int kFrameCycles = kZ80Clock / 60;
int g_cycles;
int TotalCycles() { return g_cycles; }
int Run(int n) {
  if (n > 0) g_cycles += n;
  return n > 0 ? n : 0;
}
void RunEnd() {}

void W(int bank, int reg, int v) {
  YM2610Write(0, bank * 2, (uint8_t)reg);
  YM2610Write(0, bank * 2 + 1, (uint8_t)v);
}

void KeyEverything(int frame) {
  for (int bank = 0; bank < 2; bank++) {
    for (int ch = 1; ch < 3; ch++) {
      W(bank, 0xA4 + ch, 0x20 + ((frame + ch) & 7));
      W(bank, 0xA0 + ch, (frame * 13 + ch * 40) & 0xFF);
      if (frame % 30 == 0) {
        W(0, 0x28, bank * 4 + ch);
        W(0, 0x28, 0xF0 | (bank * 4 + ch));
      }
    }
  }
  W(0, 0x00, (frame * 7) & 0xFF);  // SSG tone A
  if (frame % 120 == 0) W(1, 0x00, 0x3F);  // re-key ADPCM-A
}

}  // namespace

int main(int argc, char** argv) {
  const int frames = argc > 1 ? std::max(atoi(argv[1]), 1) : 1200;
  nCindSoundRate = 44100;
  nCindFPS = 6000;
  nCindSoundLen = 735;
  nFMInterpolation = 3;
  CindSoundInit();
  CindTimerPreInit();
  std::vector<uint8_t> romA(1 << 20), romB(1 << 20);
  for (size_t i = 0; i < romA.size(); i++) {
    romA[i] = (uint8_t)(rand() & 0xFF);
    romB[i] = (uint8_t)(rand() & 0xFF);
  }
  int sa = (int)romA.size(), sb = (int)romB.size();
  if (CindYM2610Init(8000000, romA.data(), &sa, romB.data(), &sb, nullptr, 0) != 0) return 1;
  CindYM2610SetRoute(0, 1.0, 1);
  CindYM2610SetRoute(1, 1.0, 2);
  CindYM2610SetRoute(2, 0.20, 3);
  cpu_core_config cpu{};
  strcpy(cpu.cpu_name, "bench");
  cpu.totalcycles = TotalCycles;
  cpu.run = Run;
  cpu.runend = RunEnd;
  CindTimerAttach(&cpu, kZ80Clock);
  CindYM2610Reset();
  std::vector<int16_t> out(2 * 735);
  pCindSoundOut = out.data();

  // FM: channels 1, 2, 4, 5 with every operator sounding, LFO with AM and PM.
  W(0, 0x22, 0x0B);
  for (int bank = 0; bank < 2; bank++) {
    for (int ch = 1; ch < 3; ch++) {
      for (int op = 0; op < 4; op++) {
        const int o = ch + op * 4;
        W(bank, 0x30 + o, 0x71);
        W(bank, 0x40 + o, 0x10);
        W(bank, 0x50 + o, 0x1F);
        W(bank, 0x60 + o, 0x85);
        W(bank, 0x70 + o, 0x02);
        W(bank, 0x80 + o, 0x2F);
      }
      W(bank, 0xB0 + ch, 0x3C);
      W(bank, 0xB4 + ch, 0xF7);
    }
  }
  // SSG: three tones, noise on A, envelope on C.
  const int ssg[][2] = {{0, 0x80}, {2, 0x55}, {4, 0x33}, {6, 0x10}, {7, 0x30}, {8, 0x0F}, {9, 0x0C}, {10, 0x10}, {11, 0x40}, {13, 0x0E}};
  for (auto& r : ssg) W(0, r[0], r[1]);
  // ADPCM-A: six channels on 128 KiB each; ADPCM-B on repeat.
  W(1, 0x01, 0x3F);
  for (int c = 0; c < 6; c++) {
    W(1, 0x08 + c, 0xDF);
    W(1, 0x10 + c, 0x00);
    W(1, 0x18 + c, c * 2);
    W(1, 0x20 + c, 0xFF);
    W(1, 0x28 + c, c * 2 + 1);
  }
  W(1, 0x00, 0x3F);
  const int adpcmb[][2] = {{0x12, 0x00}, {0x13, 0x00}, {0x14, 0xFF}, {0x15, 0x0F}, {0x19, 0x00}, {0x1A, 0x90}, {0x1B, 0xFF}, {0x11, 0xC0}, {0x10, 0x90}};
  for (auto& r : adpcmb) W(0, r[0], r[1]);

  // Several runs of `frames` frames: a shared machine slows some down, so report the fastest
  // and the median as well.
  constexpr int kRuns = 5;
  std::vector<double> cpuPerFrame, wallPerFrame;
  int f = 0;
  for (int run = 0; run < kRuns; run++) {
    const auto start = std::chrono::steady_clock::now();
    const std::clock_t cpuStart = std::clock();
    for (int n = 0; n < frames; n++, f++) {
      g_cycles = 0;
      CindTimerUpdate(kFrameCycles / 2);
      KeyEverything(f);
      CindTimerEndFrame(kFrameCycles);
      CindYM2610Update(pCindSoundOut, nCindSoundLen);
    }
    wallPerFrame.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count() / frames);
    cpuPerFrame.push_back((double)(std::clock() - cpuStart) * 1e6 / CLOCKS_PER_SEC / frames);
  }
  std::sort(cpuPerFrame.begin(), cpuPerFrame.end());
  std::sort(wallPerFrame.begin(), wallPerFrame.end());
  printf("benchmark,frames_per_run,runs,us_per_frame_cpu_min,us_per_frame_cpu_median,us_per_frame_wall_median,realtime_ratio\n");
  printf("ym2610_all_channels,%d,%d,%.2f,%.2f,%.2f,%.1f\n", frames, kRuns, cpuPerFrame[0], cpuPerFrame[kRuns / 2], wallPerFrame[kRuns / 2],
         (1e6 / 60) / cpuPerFrame[kRuns / 2]);
  CindYM2610Exit();
  return 0;
}
