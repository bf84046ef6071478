// YM2610 wrapper: lazy catch-up rendering on register writes, frame-end resampling and mixing.
#include "cind/snd/cind_ym2610.h"

#include <algorithm>
#include <cstring>

#include "cind/cind_debug_tracker.h"
#include "cind/cind_driver.h"
#include "cind/cind_log.h"
#include "cind/cind_memory.h"
#include "cind/cind_services.h"
#include "cind/cind_state.h"
#include "cind/snd/ay8910.h"
#include "cind/snd/cind_sound.h"
#include "cind/snd/cind_timer.h"
#include "cind/snd/ym2610.h"

// Renders the FM and SSG parts of the chip into one block of sample streams and turns them into
// stereo frames. The two update requests extend the FM or the SSG stream on its own up to the
// present moment, so the two positions can differ in mid-frame. The renderer chosen at init first
// evens them out, then mixes from the read position onward, and at frame end FrameDone moves the
// unused samples to the front of the block. Init must succeed before anything is rendered, and
// Exit undoes it.
int nYM2610ChipRate;
// Given a sample rate, answers how many samples of the current frame should exist by now; the
// update requests use the answer as their target position.
static int (*pYM2610StreamSync)(int rate);
int16_t* pYM2610Streams;
int nYM2610Position;
int nAY8910Position;
int nYM2610ReadPosition;
// Source samples per output frame in 16.16 fixed point: a chip rate of 55555 played at 44100 gives
// 82559, about 1.26 samples.
uint32_t nYM2610SourceStep;
int bYM2610AddToOutput;
double YM2610RouteVolume[3];
int YM2610RouteOutput[3];
int bYM2610UseSeperateVolumes;
double YM2610LeftVolume[3];
double YM2610RightVolume[3];
void (*CindYM2610Update)(int16_t* out, int frames);

// The first five streams are filled by the sound cores and carried from frame to frame. S_SSG_SUM
// is recomputed from A, B and C by the interpolating renderer, so FrameDone stops at S_SSG_C.
enum { S_FM_L, S_FM_R, S_SSG_A, S_SSG_B, S_SSG_C, S_SSG_SUM, S_COUNT };

namespace ymwrap {
// Halves the native rate until it is at most three times the output rate: 8000000 / 144 = 55555
// stays as it is for 44100 but becomes 27777 for 11025. An output rate of 0 ends at 0, which init
// replaces.
int ChipRateInterpolated(int clock, int divider) {
  int r = clock / divider;
  while (r > 3 * nCindSoundRate) r >>= 1;
  return r;
}

// Adding saturates, but replacing only narrows to 16 bits, so callers must pass values already in
// range. A null buffer drops the frame after the render has advanced the chip.
void Write(int16_t* out, int o, int32_t left, int32_t right, bool add) {
  if (!out) return;
  if (add) {
    out[2 * o] = (int16_t)std::clamp(out[2 * o] + left, -32768, 32767);
    out[2 * o + 1] = (int16_t)std::clamp(out[2 * o + 1] + right, -32768, 32767);
  } else {
    out[2 * o] = (int16_t)left;
    out[2 * o + 1] = (int16_t)right;
  }
}

// Four taps s(n-3)..s(n) with the weights of row `row`, divided truncating toward zero.
int32_t Interpolate(const int32_t taps[4], int row) {
  const int16_t* c = Precalc[row];
  // The sum is 64-bit so that large mixed samples cannot overflow it; weights that total 16384
  // give unity gain.
  const int64_t sum = (int64_t)c[0] * taps[0] + (int64_t)c[1] * taps[1] + (int64_t)c[2] * taps[2] + (int64_t)c[3] * taps[3];
  return (int32_t)std::clamp<int64_t>(sum / 16384, -32768, 32767);
}
}  // namespace ymwrap

using ymwrap::Stream;

static int16_t* S(int s, int i) { return Stream(pYM2610Streams, s, i); }

// Renders only what is not yet there, up to the capacity of the stream; a target at or behind the
// position does nothing.
static void RenderFM(int to) {
  to = std::min(to, YM_STREAM_SAMPLES);
  if (to <= nYM2610Position) return;
  int16_t* b[2] = {S(S_FM_L, nYM2610Position), S(S_FM_R, nYM2610Position)};
  YM2610UpdateOne(0, b, to - nYM2610Position);
  nYM2610Position = to;
}

static void RenderSSG(int to) {
  to = std::min(to, YM_STREAM_SAMPLES);
  if (to <= nAY8910Position) return;
  int16_t* b[3] = {S(S_SSG_A, nAY8910Position), S(S_SSG_B, nAY8910Position), S(S_SSG_C, nAY8910Position)};
  YM2610Touched(0);
  AY8910Update(0, b, to - nAY8910Position);
  nAY8910Position = to;
}

// Catch-up renders run whether or not the frame has a sound buffer: emulated state must not
// depend on audio output.
void CindYM2610UpdateRequest() {
  if (!pYM2610Streams || !pYM2610StreamSync) return;
  RenderFM(pYM2610StreamSync(nYM2610ChipRate));
}

void YM2610SSGUpdateRequest() {
  if (!pYM2610Streams || !pYM2610StreamSync) return;
  RenderSSG(pYM2610StreamSync(nYM2610ChipRate));
}

// Brings both streams to the same length, at least `need` samples; returns that length.
static int RenderBoth(int need) {
  need = std::min(need, YM_STREAM_SAMPLES);
  // FM may already be ahead of the request, in which case its length becomes the target for the
  // SSG. Callers pass at least the SSG position, so FM also catches up when the SSG leads.
  if (need > nYM2610Position) {
    RenderFM(need);
  } else {
    need = nYM2610Position;
  }
  if (need > nAY8910Position) RenderSSG(need);
  return need;
}

// Each product is truncated to an integer before summing. With separate volumes the route volumes
// and output bits are ignored; otherwise bit 0 of a route sends it left and bit 1 right.
static void Mix(int32_t fmL, int32_t fmR, int32_t ssg, int32_t& left, int32_t& right) {
  if (bYM2610UseSeperateVolumes) {
    left = (int32_t)(fmL * YM2610LeftVolume[0]) + (int32_t)(fmR * YM2610LeftVolume[1]) + (int32_t)(ssg * YM2610LeftVolume[2]);
    right = (int32_t)(fmL * YM2610RightVolume[0]) + (int32_t)(fmR * YM2610RightVolume[1]) + (int32_t)(ssg * YM2610RightVolume[2]);
    return;
  }
  const int32_t in[3] = {fmL, fmR, ssg};
  left = right = 0;
  for (int r = 0; r < 3; r++) {
    const int32_t v = (int32_t)(in[r] * YM2610RouteVolume[r]);
    if (YM2610RouteOutput[r] & 1) left += v;
    if (YM2610RouteOutput[r] & 2) right += v;
  }
}

static void FrameDone(int consumed, int need) {
  const int remaining = need - consumed;
  // Slides the last four consumed samples and all unread ones to the start. With 926 rendered and
  // 925 consumed, sample 925 becomes sample 0 and 921 to 924 become the history. The ascending
  // copy is sound because the source lies at or above its target.
  for (int s = S_FM_L; s <= S_SSG_C; s++) {
    for (int i = -YM_STREAM_HISTORY; i < remaining; i++) *S(s, i) = *S(s, consumed + i);
  }
  nYM2610Position = nAY8910Position = remaining;
  dTime += 100.0 / nCindFPS;
}

static void YM2610RenderInterpolated(int16_t* out, int frames) {
  if (!pYM2610Streams || nCindSoundRate <= 0) return;
  // The extra sample covers the fraction: 55555 * 735 / 44100 truncates to 925, so 926 are
  // rendered.
  int need = (int)((int64_t)nYM2610ChipRate * frames / nCindSoundRate) + 1;
  need = RenderBoth(std::max(need, nAY8910Position));
  const int outEnd = std::min(frames, nCindSoundLen);

  for (int i = (nYM2610ReadPosition >> 16) - YM_STREAM_HISTORY; i < need; i++) {
    *S(S_SSG_SUM, i) = (int16_t)std::clamp(*S(S_SSG_A, i) + *S(S_SSG_B, i) + *S(S_SSG_C, i), -32768, 32767);
  }

  // Every stream sample feeds about four output frames: mix each one once.
  static int32_t mixL[YM_STREAM_SLOTS], mixR[YM_STREAM_SLOTS];
  for (int i = std::max((nYM2610ReadPosition >> 16) - 3, -YM_STREAM_HISTORY); i < need; i++) {
    Mix(*S(S_FM_L, i), *S(S_FM_R, i), *S(S_SSG_SUM, i), mixL[i + YM_STREAM_HISTORY], mixR[i + YM_STREAM_HISTORY]);
  }

  int p = nYM2610ReadPosition;
  for (int o = p >> 16; o < outEnd; o++, p += (int)nYM2610SourceStep) {
    const int n = p >> 16;
    if (n >= need) break;  // never read past what was rendered
    // The upper 12 of the 16 fraction bits pick the weight row: p = 0x18000 is sample 1 with row
    // 2048, halfway through the table.
    const int row = (p >> 4) & 0xFFF;
    const int first = n - 3 + YM_STREAM_HISTORY;
    ymwrap::Write(out, o, ymwrap::Interpolate(&mixL[first], row), ymwrap::Interpolate(&mixR[first], row), bYM2610AddToOutput);
  }
  nYM2610ReadPosition = p;
  // A partial update keeps the streams and the read position, and a later call in the same frame
  // goes on from there.
  if (frames < nCindSoundLen) return;

  const int n = std::min(nYM2610ReadPosition >> 16, need);
  FrameDone(n, need);
  nYM2610ReadPosition &= 0xFFFF;
}

static void YM2610RenderDirect(int16_t* out, int frames) {
  if (!pYM2610Streams) return;
  const int need = RenderBoth(std::max(frames, nAY8910Position));
  const int outEnd = std::min({frames, nCindSoundLen, need});
  for (int o = nYM2610ReadPosition; o < outEnd; o++) {
    const int32_t ssg = *S(S_SSG_A, o) + *S(S_SSG_B, o) + *S(S_SSG_C, o);
    int32_t left, right;
    Mix(*S(S_FM_L, o), *S(S_FM_R, o), ssg, left, right);
    // The sum of the routes can exceed 16 bits, and Write does not clamp when it replaces.
    ymwrap::Write(out, o, std::clamp(left, -32768, 32767), std::clamp(right, -32768, 32767), bYM2610AddToOutput);
  }
  nYM2610ReadPosition = std::max(outEnd, 0);
  if (need < nCindSoundLen) return;
  FrameDone(nCindSoundLen, need);
  nYM2610ReadPosition = 0;
}

static void InitialRoutes() {
  for (int r = 0; r < 3; r++) {
    YM2610RouteVolume[r] = 1.0;
    YM2610LeftVolume[r] = 1.0;
    YM2610RightVolume[r] = 1.0;
  }
  YM2610RouteOutput[0] = 1;
  YM2610RouteOutput[1] = 2;
  YM2610RouteOutput[2] = 3;
  bYM2610UseSeperateVolumes = 0;
}

int CindYM2610Init(int clock, uint8_t* adpcmARom, int* adpcmASize, uint8_t* adpcmBRom, int* adpcmBSize, void (*irq)(int, int),
                   int (*streamSync)(int), double (*getTime)(), int addSignal) {
  DebugSnd_YM2610Initted = 1;
  const int timerBase = CindTimerInit(YM2610TimerOver, getTime, 1);
  if (timerBase < 0) {
    DebugSnd_YM2610Initted = 0;
    return -1;
  }
  pYM2610StreamSync = streamSync;
  if (nFMInterpolation == 3) {
    nYM2610ChipRate = ymwrap::ChipRateInterpolated(clock, 144);
    CindYM2610Update = YM2610RenderInterpolated;
    if (nCindSoundRate != 0) nYM2610SourceStep = (uint32_t)((uint32_t)nYM2610ChipRate * 65536u) / (uint32_t)nCindSoundRate;
  } else {
    nYM2610ChipRate = nCindSoundRate;
    CindYM2610Update = YM2610RenderDirect;
  }
  // The cores need a usable rate even when sound output is off and the rate came out as 0.
  if (nYM2610ChipRate == 0) nYM2610ChipRate = 44100;

  if (AY8910InitYM(0, clock, nYM2610ChipRate, nullptr, nullptr, nullptr, nullptr, YM2610SSGUpdateRequest) != 0) {
    cprintf(3, "CindYM2610Init: the SSG could not be created\n");
    DebugSnd_YM2610Initted = 0;
    return -1;
  }
  void* romA[1] = {adpcmARom};
  void* romB[1] = {adpcmBRom};
  if (YM2610Init(1, timerBase, clock, nYM2610ChipRate, romA, adpcmASize, romB, adpcmBSize, CindOPNTimerCallback, irq) != 0) {
    cprintf(3, "CindYM2610Init: the chip could not be created\n");
    AY8910Exit(0);
    DebugSnd_YM2610Initted = 0;
    return -1;
  }
  pYM2610Streams = (int16_t*)CindMalloc(S_COUNT * YM_STREAM_SLOTS * sizeof(int16_t));
  if (!pYM2610Streams) {
    YM2610Shutdown();
    AY8910Exit(0);
    DebugSnd_YM2610Initted = 0;
    return -1;
  }
  // Zeroed history lets the first frame interpolate from silence.
  memset(pYM2610Streams, 0, S_COUNT * YM_STREAM_SLOTS * sizeof(int16_t));
  nYM2610Position = nAY8910Position = nYM2610ReadPosition = 0;
  bYM2610AddToOutput = addSignal;
  InitialRoutes();
  return 0;
}

int CindYM2610Init(int clock, uint8_t* adpcmARom, int* adpcmASize, uint8_t* adpcmBRom, int* adpcmBSize, void (*irq)(int, int),
                   int addSignal) {
  return CindYM2610Init(clock, adpcmARom, adpcmASize, adpcmBRom, adpcmBSize, irq, CindSynchroniseStream, CindGetTime, addSignal);
}

void CindYM2610Reset() {
  CindTimerReset();
  YM2610ResetChip(0);
}

void CindYM2610Exit() {
  // A failed init clears the flag as well, so calling this after a failure or a second time does
  // nothing.
  if (!DebugSnd_YM2610Initted) return;
  YM2610Shutdown();
  AY8910Exit(0);
  CindTimerExit();
  if (pYM2610Streams) CindFree(pYM2610Streams);
  pYM2610StreamSync = nullptr;
  bYM2610AddToOutput = 0;
  bYM2610UseSeperateVolumes = 0;
  DebugSnd_YM2610Initted = 0;
}

void CindYM2610MapADPCMROM(uint8_t* adpcmARom, int adpcmASize, uint8_t* adpcmBRom, int adpcmBSize) {
  YM2610SetRom(0, adpcmARom, adpcmASize, adpcmBRom, adpcmBSize);
}

// Routes are 0 for FM left, 1 for FM right and 2 for the SSG; other numbers are ignored.
void CindYM2610SetRoute(int route, double volume, int outputBits) {
  if (route < 0 || route > 2) return;
  YM2610RouteVolume[route] = volume;
  YM2610RouteOutput[route] = outputBits;
}

void CindYM2610SetLeftVolume(int route, double volume) {
  if (route >= 0 && route <= 2) YM2610LeftVolume[route] = volume;
}

void CindYM2610SetRightVolume(int route, double volume) {
  if (route >= 0 && route <= 2) YM2610RightVolume[route] = volume;
}

int CindYM2610Scan(int action, int* minVersion) {
  CindTimerScan(action, minVersion);
  AY8910Scan(action, minVersion);
  if (action & ACB_DRIVER_DATA) {
    ScanVar(&nYM2610Position, sizeof(nYM2610Position), "nYM2610Position");
    ScanVar(&nAY8910Position, sizeof(nAY8910Position), "nAY8910Position");
    // What a frame leaves for the next: the resampler's fraction and the samples rendered ahead
    // and kept for interpolation. Without them a loaded machine sounds, and then runs, otherwise.
    ScanVar(&nYM2610ReadPosition, sizeof(nYM2610ReadPosition), "nYM2610ReadPosition");
    if (pYM2610Streams) ScanVar(pYM2610Streams, S_COUNT * YM_STREAM_SLOTS * sizeof(int16_t), "YM2610 streams");
    if (action & ACB_WRITE) {
      // Positions index the stream block: a loaded image must not move them outside it.
      nYM2610Position = std::clamp(nYM2610Position, 0, YM_STREAM_SAMPLES);
      nAY8910Position = std::clamp(nAY8910Position, 0, YM_STREAM_SAMPLES);
      nYM2610ReadPosition = std::clamp(nYM2610ReadPosition, 0, (YM_STREAM_SAMPLES - 1) << 16);
    }
  }
  return 0;
}
