// YM2203, YM2608 and YM2612 wrappers: one engine, three chip kinds.
#include "cind/snd/cind_opn_wrappers.h"

#include <algorithm>
#include <cstring>

#include "cind/cind_debug_tracker.h"
#include "cind/cind_driver.h"
#include "cind/cind_log.h"
#include "cind/cind_memory.h"
#include "cind/cind_services.h"
#include "cind/cind_state.h"
#include "cind/snd/ay8910.h"
#include "cind/snd/cind_timer.h"
#include "cind/snd/cind_ym2610.h"
#include "cind/snd/opn_chips.h"

// Drives three sound chip types through one shared Wrapper, whose Kind row describes its stream
// layout. Requests during a frame render FM or SSG samples up to the time that sync reports. At
// the frame end the Update pointer chosen by Init brings both to the same point, mixes the routes
// and writes stereo output; leftover samples and a short history then move to the front of the
// block. Set routes after Init, because Setup restores the defaults. Exit does nothing unless Init
// has succeeded.
void (*CindYM2203Update)(int16_t* out, int frames);
void (*CindYM2608Update)(int16_t* out, int frames);
void (*CindYM2612Update)(int16_t* out, int frames);
// Nonzero makes Mix use the YM2203's left and right gains in place of volume and output bits. Init
// and Exit both clear it, so set it after Init.
int bYM2203UseSeperateVolumes;

namespace {

constexpr int MAX_ROUTES = 4;
constexpr int MAX_CHIPS = 3;

// Streams are rows of 16-bit samples in the block; routes are the inputs of the mix that have
// their own volume. FM rows come first and the three SSG rows start at ssgStream, an order
// RenderFM and RenderSSG rely on.
struct Kind {
  int maxChips;
  int streams;    // per chip
  int routes;     // per chip
  int ssgStream;  // first SSG stream, -1 without SSG
  int routeStream[MAX_ROUTES];
  int initialBits[MAX_ROUTES];
};
// YM2203: FM (mono), SSG A, B, C. YM2608: FM left, right, SSG A, B, C, SSG sum. YM2612: left, right.
const Kind k2203{3, 4, 4, 1, {0, 1, 2, 3}, {3, 3, 3, 3}};
// Route 2 reads stream 5, which neither RenderFM nor RenderSSG writes: RenderInterpolated fills it
// from streams 2 to 4, while in direct mode Mix adds those three itself.
const Kind k2608{1, 6, 3, 2, {0, 1, 5, -1}, {1, 2, 3, 0}};
const Kind k2612{2, 2, 2, -1, {0, 1, -1, -1}, {1, 2, 0, 0}};

struct Wrapper {
  const Kind* kind;
  int chips;
  int16_t* block;
  int rate;
  uint32_t step;
  // The next stream sample to render for FM and for SSG, then the next one to mix. readPos is
  // 16.16 fixed point under RenderInterpolated but a plain sample index under RenderDirect.
  int fmPos, ssgPos, readPos;
  int add;
  double volume[MAX_CHIPS][MAX_ROUTES];
  int bits[MAX_CHIPS][MAX_ROUTES];
  double left[MAX_CHIPS][MAX_ROUTES], right[MAX_CHIPS][MAX_ROUTES];
  // Must point at a flag, since Mix reads it for each route. The YM2608 and YM2612 share
  // noSeparate, which stays 0.
  int* separate;
  int (*sync)(int rate);
  void (*fm)(int chip, int16_t** buffers, int length);
};
Wrapper w2203, w2608, w2612;
int noSeparate = 0;

// Index i may go down to -YM_STREAM_HISTORY, where samples of the previous frame are kept. Chip 1,
// stream 2 of a YM2203 is row 1 * 4 + 2 = 6.
int16_t* Str(Wrapper& w, int chip, int s, int i) { return ymwrap::Stream(w.block, chip * w.kind->streams + s, i); }

void Fm2203(int chip, int16_t** b, int n) { YM2203UpdateOne(chip, b[0], n); }

// Renders every chip from fmPos up to the given point and only then moves fmPos, so all chips
// cover the same span and a request for a point already reached does nothing. The cap keeps the
// writes inside the block.
void RenderFM(Wrapper& w, int to) {
  to = std::min(to, YM_STREAM_SAMPLES);
  if (!w.block || to <= w.fmPos) return;
  const int fmStreams = w.kind->ssgStream < 0 ? w.kind->streams : w.kind->ssgStream;
  for (int c = 0; c < w.chips; c++) {
    // With a single FM stream both pointers name the same row, and Fm2203 passes on only the
    // first.
    int16_t* b[2] = {Str(w, c, 0, w.fmPos), Str(w, c, fmStreams > 1 ? 1 : 0, w.fmPos)};
    w.fm(c, b, to - w.fmPos);
  }
  w.fmPos = to;
}

void RenderSSG(Wrapper& w, int to) {
  to = std::min(to, YM_STREAM_SAMPLES);
  if (!w.block || w.kind->ssgStream < 0 || to <= w.ssgPos) return;
  const int s = w.kind->ssgStream;
  for (int c = 0; c < w.chips; c++) {
    int16_t* b[3] = {Str(w, c, s, w.ssgPos), Str(w, c, s + 1, w.ssgPos), Str(w, c, s + 2, w.ssgPos)};
    AY8910Update(c, b, to - w.ssgPos);
  }
  w.ssgPos = to;
}

// Brings FM up to the present, so that samples before a register change are made with the old
// values. FM and SSG advance separately and RenderBoth evens them out. After Teardown sync is null
// and this does nothing.
void CatchUpFM(Wrapper& w) {
  if (w.block && w.sync) RenderFM(w, w.sync(w.rate));
}
void CatchUpSSG(Wrapper& w) {
  if (w.block && w.sync) RenderSSG(w, w.sync(w.rate));
}

// Returns the point that FM and SSG have both reached, which may lie beyond the request. Callers
// ask for at least ssgPos, so SSG is not ahead of the result: a request for 801 with fmPos at 805
// renders SSG to 805 and returns 805.
int RenderBoth(Wrapper& w, int need) {
  need = std::min(need, YM_STREAM_SAMPLES);
  if (need > w.fmPos) {
    RenderFM(w, need);
  } else {
    need = w.fmPos;
  }
  if (need > w.ssgPos) RenderSSG(w, need);
  return need;
}

// One stream sample of every route of every chip, mixed per product like the YM2610 wrapper.
// `ssgScaled` marks the YM2608's sum stream, which already carries its route volume.
void Mix(Wrapper& w, int i, bool direct, int32_t& l, int32_t& r) {
  l = r = 0;
  for (int c = 0; c < w.chips; c++) {
    for (int k = 0; k < w.kind->routes; k++) {
      int32_t in;
      bool ssgScaled = false;
      if (&w == &w2608 && k == 2) {
        const int s = w.kind->ssgStream;
        if (direct) {
          in = *Str(w, c, s, i) + *Str(w, c, s + 1, i) + *Str(w, c, s + 2, i);
        } else {
          in = *Str(w, c, 5, i);
          ssgScaled = true;
        }
      } else {
        in = *Str(w, c, w.kind->routeStream[k], i);
      }
      // Separate gains replace the output bits as well as the volume, so a route whose bits are 0
      // can still be heard here.
      if (*w.separate) {
        l += (int32_t)(in * w.left[c][k]);
        r += (int32_t)(in * w.right[c][k]);
        continue;
      }
      const int32_t v = ssgScaled ? in : (int32_t)(in * w.volume[c][k]);
      // Bit 0 feeds the left side and bit 1 the right, so 3 plays on both and 0 mutes the route.
      if (w.bits[c][k] & 1) l += v;
      if (w.bits[c][k] & 2) r += v;
    }
  }
}

// Makes the first unread sample index 0 of the next frame. With need 805 and consumed 800, samples
// 800 to 804 become 0 to 4 and both render positions restart at 5.
void FrameDone(Wrapper& w, int consumed, int need) {
  const int remaining = need - consumed;
  for (int c = 0; c < w.chips; c++) {
    for (int s = 0; s < w.kind->streams; s++) {
      // Source and target overlap in the same row, with the source higher up, so the copy has to
      // run upwards.
      for (int i = -YM_STREAM_HISTORY; i < remaining; i++) *Str(w, c, s, i) = *Str(w, c, s, consumed + i);
    }
  }
  w.fmPos = w.ssgPos = remaining;
  // The frame rate is taken in hundredths: a value of 6000 adds 1/60.
  dTime += 100.0 / nCindFPS;
}

void RenderInterpolated(Wrapper& w, int16_t* out, int frames) {
  if (!w.block || nCindSoundRate <= 0) return;
  // Chip samples that span the requested frames, plus one for the truncated fraction. At a chip
  // rate of 48000 and an output rate of 44100, 735 frames need 800 + 1 = 801.
  int need = (int)((int64_t)w.rate * frames / nCindSoundRate) + 1;
  need = RenderBoth(w, std::max(need, w.ssgPos));
  const int outEnd = std::min(frames, nCindSoundLen);
  if (&w == &w2608) {
    // Refilled from the unscaled streams on each call, history included, so the volume is applied
    // exactly once and all interpolated samples share the current setting.
    for (int i = (w.readPos >> 16) - YM_STREAM_HISTORY; i < need; i++) {
      *Str(w, 0, 5, i) = (int16_t)(int32_t)((*Str(w, 0, 2, i) + *Str(w, 0, 3, i) + *Str(w, 0, 4, i)) * w.volume[0][2]);
    }
  }
  static int32_t mixL[YM_STREAM_SLOTS], mixR[YM_STREAM_SLOTS];
  // Starts three samples early because output at n is interpolated from n - 3 to n. At the frame
  // start those indexes are negative and come from the history.
  for (int i = std::max((w.readPos >> 16) - 3, -YM_STREAM_HISTORY); i < need; i++) {
    Mix(w, i, false, mixL[i + YM_STREAM_HISTORY], mixR[i + YM_STREAM_HISTORY]);
  }
  int p = w.readPos;
  for (int o = p >> 16; o < outEnd; o++, p += (int)w.step) {
    const int n = p >> 16;
    // Sample n is the newest of the four inputs, so the loop ends before it would read one that is
    // not rendered yet.
    if (n >= need) break;
    // The whole part of p picks the sample and the top 12 bits of its fraction pick the weight
    // row: p = 0x18000 gives n = 1 and row 2048. Stream index 0 sits at YM_STREAM_HISTORY in the
    // mix arrays.
    const int first = n - 3 + YM_STREAM_HISTORY, row = (p >> 4) & 0xFFF;
    ymwrap::Write(out, o, ymwrap::Interpolate(&mixL[first], row), ymwrap::Interpolate(&mixR[first], row), w.add);
  }
  w.readPos = p;
  // Only a request for the whole frame closes it; after a shorter one the streams stay in place
  // for the next call.
  if (frames < nCindSoundLen) return;
  FrameDone(w, std::min(w.readPos >> 16, need), need);
  // The fraction carries over, which keeps the resampling phase continuous across frames.
  w.readPos &= 0xFFFF;
}

// Relies on ChipRate having set the chip to the output rate, so stream sample o is output sample o
// and readPos needs no fraction.
void RenderDirect(Wrapper& w, int16_t* out, int frames) {
  if (!w.block) return;
  const int need = RenderBoth(w, std::max(frames, w.ssgPos));
  const int outEnd = std::min({frames, nCindSoundLen, need});
  for (int o = w.readPos; o < outEnd; o++) {
    int32_t l, r;
    Mix(w, o, true, l, r);
    ymwrap::Write(out, o, std::clamp(l, -32768, 32767), std::clamp(r, -32768, 32767), w.add);
  }
  w.readPos = std::max(outEnd, 0);
  if (need < nCindSoundLen) return;
  FrameDone(w, nCindSoundLen, need);
  w.readPos = 0;
}

void Render2203I(int16_t* o, int f) { RenderInterpolated(w2203, o, f); }
void Render2203D(int16_t* o, int f) { RenderDirect(w2203, o, f); }
void Render2608I(int16_t* o, int f) { RenderInterpolated(w2608, o, f); }
void Render2608D(int16_t* o, int f) { RenderDirect(w2608, o, f); }
void Render2612I(int16_t* o, int f) { RenderInterpolated(w2612, o, f); }
void Render2612D(int16_t* o, int f) { RenderDirect(w2612, o, f); }

// Chip rate, renderer and stream block; the wrapper's initial routes.
bool Setup(Wrapper& w, const Kind& kind, int chips, int rate, int (*sync)(int), int* separate) {
  // This forgets the old block pointer without freeing it, so Teardown has to come before a second
  // Setup.
  w = Wrapper{};
  w.kind = &kind;
  w.chips = chips;
  // With an output rate of 0 the chip still gets a usable rate; step then stays 0 and
  // RenderInterpolated returns early.
  w.rate = rate ? rate : 44100;
  w.sync = sync;
  w.separate = separate;
  // Chip samples per output sample in 16.16: 48000 against 44100 gives 71331, about 1.088.
  if (nCindSoundRate != 0) w.step = (uint32_t)((uint32_t)w.rate * 65536u) / (uint32_t)nCindSoundRate;
  for (int c = 0; c < MAX_CHIPS; c++) {
    for (int k = 0; k < MAX_ROUTES; k++) {
      w.volume[c][k] = w.left[c][k] = w.right[c][k] = 1.0;
      w.bits[c][k] = kind.initialBits[k];
    }
  }
  const int bytes = chips * kind.streams * YM_STREAM_SLOTS * (int)sizeof(int16_t);
  w.block = (int16_t*)CindMalloc(bytes);
  if (!w.block) return false;
  memset(w.block, 0, bytes);
  return true;
}

// Clearing sync turns later catch-up requests into no-ops. Loops over w.chips, such as the
// AY8910Exit calls, must run before this because the count drops to 0.
void Teardown(Wrapper& w) {
  if (w.block) CindFree(w.block);
  w.chips = 0;
  w.add = 0;
  w.sync = nullptr;
}

// Interpolation mode 3 gives the chip its own rate, and other modes use the output rate that
// RenderDirect depends on. With raise set, a rate of 23437 against an output rate of 44100 becomes
// 44100.
int ChipRate(int clock, int divider, bool raise) {
  if (nFMInterpolation != 3) return nCindSoundRate;
  int r = ymwrap::ChipRateInterpolated(clock, divider);
  if (raise && r < nCindSoundRate) r = nCindSoundRate;
  return r;
}

void ScanPositions(Wrapper& w, int action, const char* fmName, const char* ssgName) {
  ScanVar(&w.fmPos, sizeof(w.fmPos), fmName);
  if (ssgName) ScanVar(&w.ssgPos, sizeof(w.ssgPos), ssgName);
  // Loaded positions index the stream block, so they are forced into range before the next render
  // uses them.
  if (action & ACB_WRITE) {
    w.fmPos = std::clamp(w.fmPos, 0, YM_STREAM_SAMPLES);
    w.ssgPos = std::clamp(w.ssgPos, 0, YM_STREAM_SAMPLES);
  }
}

}  // namespace

// ---- YM2203 ----

void CindYM2203UpdateRequest() { CatchUpFM(w2203); }
void YM2203SSGUpdateRequest() { CatchUpSSG(w2203); }

// Timers come first because YM2203Init needs the slot base they return. Setup follows because it
// settles the rate that both the SSG and FM parts are created with.
int CindYM2203Init(int chips, int clock, void (*irq)(int, int), int (*streamSync)(int), double (*getTime)(), int addSignal) {
  chips = std::clamp(chips, 1, MAX_CHIPS);
  DebugSnd_YM2203Initted = 1;
  const int timerBase = CindTimerInit(YM2203TimerOver, getTime, chips);
  if (timerBase < 0) {
    DebugSnd_YM2203Initted = 0;
    return -1;
  }
  const int rate = ChipRate(clock >> 6, 1, true);
  bYM2203UseSeperateVolumes = 0;
  if (!Setup(w2203, k2203, chips, rate, streamSync, &bYM2203UseSeperateVolumes)) {
    DebugSnd_YM2203Initted = 0;
    return -1;
  }
  w2203.fm = Fm2203;
  w2203.add = addSignal;
  // Has to agree with the mode ChipRate saw above, so a later change of nFMInterpolation takes
  // effect only at the next Init.
  CindYM2203Update = nFMInterpolation == 3 ? Render2203I : Render2203D;
  int ssgFailed = 0;
  for (int i = 0; i < chips; i++) {
    // The SSG gets the same rate as FM, so both count equal stream samples. Every chip is
    // attempted even after a failure, and the error path then exits them all.
    ssgFailed |= AY8910InitYM(i, clock, w2203.rate, nullptr, nullptr, nullptr, nullptr, YM2203SSGUpdateRequest);
  }
  if (ssgFailed || YM2203Init(chips, timerBase, clock, w2203.rate, CindOPNTimerCallback, irq) != 0) {
    cprintf(3, "CindYM2203Init: the chips could not be created\n");
    for (int i = 0; i < chips; i++) AY8910Exit(i);
    Teardown(w2203);
    DebugSnd_YM2203Initted = 0;
    return -1;
  }
  return 0;
}

int CindYM2203Init(int chips, int clock, void (*irq)(int, int), int addSignal) {
  return CindYM2203Init(chips, clock, irq, CindSynchroniseStream, CindGetTime, addSignal);
}

void CindYM2203Reset() {
  CindTimerReset();
  for (int i = 0; i < w2203.chips; i++) {
    YM2203ResetChip(i);
    AY8910Reset(i);
  }
}

void CindYM2203Exit() {
  if (!DebugSnd_YM2203Initted) return;
  YM2203Shutdown();
  for (int i = 0; i < w2203.chips; i++) AY8910Exit(i);
  CindTimerExit();
  Teardown(w2203);
  bYM2203UseSeperateVolumes = 0;
  DebugSnd_YM2203Initted = 0;
}

// Chip indexes up to 2 are accepted even when fewer chips run, as the tables are sized for
// MAX_CHIPS. The values have no effect while separate volumes are on.
void CindYM2203SetRoute(int chip, int route, double volume, int outputBits) {
  if (chip < 0 || chip > 2 || route < 0 || route >= MAX_ROUTES) return;
  w2203.volume[chip][route] = volume;
  w2203.bits[chip][route] = outputBits;
}
// Takes effect only while bYM2203UseSeperateVolumes is nonzero. Gains start at 1.0, so a route
// that was not set plays at full level on both sides.
void CindYM2203SetLeftVolume(int chip, int route, double volume) {
  if (chip >= 0 && chip <= 2 && route >= 0 && route < MAX_ROUTES) w2203.left[chip][route] = volume;
}
void CindYM2203SetRightVolume(int chip, int route, double volume) {
  if (chip >= 0 && chip <= 2 && route >= 0 && route < MAX_ROUTES) w2203.right[chip][route] = volume;
}

int CindYM2203Scan(int action, int* minVersion) {
  CindTimerScan(action, minVersion);
  AY8910Scan(action, minVersion);
  if (action & ACB_DRIVER_DATA) ScanPositions(w2203, action, "nYM2203Position", "nAY8910Position");
  return 0;
}

// ---- YM2608 ----

void CindYM2608UpdateRequest() { CatchUpFM(w2608); }
void YM2608SSGUpdateRequest() { CatchUpSSG(w2608); }

int CindYM2608Init(int clock, uint8_t* adpcmRom, int* adpcmSize, uint8_t* rhythmRom, void (*irq)(int, int), int (*streamSync)(int),
                   double (*getTime)(), int addSignal) {
  DebugSnd_YM2608Initted = 1;
  const int timerBase = CindTimerInit(YM2608TimerOver, getTime, 1);
  if (timerBase < 0) {
    DebugSnd_YM2608Initted = 0;
    return -1;
  }
  // The rate is not raised here, so it may lie below the output rate; step is then under 65536 and
  // one chip sample can serve several output samples.
  if (!Setup(w2608, k2608, 1, ChipRate(clock, 144, false), streamSync, &noSeparate)) {
    DebugSnd_YM2608Initted = 0;
    return -1;
  }
  w2608.fm = YM2608UpdateOne;
  w2608.add = addSignal;
  CindYM2608Update = nFMInterpolation == 3 ? Render2608I : Render2608D;
  const int ssgFailed = AY8910InitYM(0, clock, w2608.rate, nullptr, nullptr, nullptr, nullptr, YM2608SSGUpdateRequest);
  void* rom[1] = {adpcmRom};
  if (ssgFailed || YM2608Init(1, timerBase, clock, w2608.rate, rom, adpcmSize, rhythmRom, CindOPNTimerCallback, irq) != 0) {
    cprintf(3, "CindYM2608Init: the chip could not be created\n");
    AY8910Exit(0);
    Teardown(w2608);
    DebugSnd_YM2608Initted = 0;
    return -1;
  }
  return 0;
}

int CindYM2608Init(int clock, uint8_t* adpcmRom, int* adpcmSize, uint8_t* rhythmRom, void (*irq)(int, int), int addSignal) {
  return CindYM2608Init(clock, adpcmRom, adpcmSize, rhythmRom, irq, CindSynchroniseStream, CindGetTime, addSignal);
}

void CindYM2608Reset() {
  CindTimerReset();
  YM2608ResetChip(0);
}

void CindYM2608Exit() {
  if (!DebugSnd_YM2608Initted) return;
  YM2608Shutdown();
  AY8910Exit(0);
  CindTimerExit();
  Teardown(w2608);
  DebugSnd_YM2608Initted = 0;
}

// Route 0 is FM left, 1 is FM right, and 2 is all three SSG channels under one volume.
void CindYM2608SetRoute(int route, double volume, int outputBits) {
  if (route < 0 || route > 2) return;
  w2608.volume[0][route] = volume;
  w2608.bits[0][route] = outputBits;
}

int CindYM2608Scan(int action, int* minVersion) {
  CindTimerScan(action, minVersion);
  AY8910Scan(action, minVersion);
  if (action & ACB_DRIVER_DATA) ScanPositions(w2608, action, "nYM2608Position", "nAY8910Position");
  return 0;
}

// ---- YM2612 ----

void CindYM2612UpdateRequest() { CatchUpFM(w2612); }

int CindYM2612Init(int chips, int clock, void (*irq)(int, int), int (*streamSync)(int), double (*getTime)(), int addSignal) {
  chips = std::clamp(chips, 1, 2);
  DebugSnd_YM2612Initted = 1;
  CindStateExit();  // the framework's registered areas start afresh
  const int timerBase = CindTimerInit(YM2612TimerOver, getTime, chips);
  if (timerBase < 0) {
    DebugSnd_YM2612Initted = 0;
    return -1;
  }
  if (!Setup(w2612, k2612, chips, ChipRate(clock, 144, false), streamSync, &noSeparate)) {
    DebugSnd_YM2612Initted = 0;
    return -1;
  }
  w2612.fm = YM2612UpdateOne;
  w2612.add = addSignal;
  CindYM2612Update = nFMInterpolation == 3 ? Render2612I : Render2612D;
  if (YM2612Init(chips, timerBase, clock, w2612.rate, CindOPNTimerCallback, irq) != 0) {
    cprintf(3, "CindYM2612Init: the chips could not be created\n");
    Teardown(w2612);
    DebugSnd_YM2612Initted = 0;
    return -1;
  }
  return 0;
}

int CindYM2612Init(int chips, int clock, void (*irq)(int, int), int addSignal) {
  return CindYM2612Init(chips, clock, irq, CindSynchroniseStream, CindGetTime, addSignal);
}

void CindYM2612Reset() {
  CindTimerReset();
  for (int i = 0; i < w2612.chips; i++) YM2612ResetChip(i);
}

void CindYM2612Exit() {
  if (!DebugSnd_YM2612Initted) return;
  YM2612Shutdown();
  CindTimerExit();
  Teardown(w2612);
  DebugSnd_YM2612Initted = 0;
}

void CindYM2612SetRoute(int chip, int route, double volume, int outputBits) {
  if (chip < 0 || chip > 1 || route < 0 || route > 1) return;
  w2612.volume[chip][route] = volume;
  w2612.bits[chip][route] = outputBits;
}

int CindYM2612Scan(int action, int* minVersion) {
  // Returning here also leaves minVersion alone, since CindTimerScan is what raises it.
  if (!(action & ACB_DRIVER_DATA)) return 0;
  CindTimerScan(action, minVersion);
  ScanPositions(w2612, action, "nYM2612Position", nullptr);
  return 0;
}
