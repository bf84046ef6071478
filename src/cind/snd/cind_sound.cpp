// Output helpers: interpolation weights, output low-pass, DC filter, volume tweak, limiter.
#include "cind/snd/cind_sound.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "cind/cind_driver.h"
#include "cind/cind_log.h"

// Processes interleaved 16-bit stereo in place and builds the weight table for resampling. The
// table is all zero until CindSoundInit fills it, and DspDo changes nothing until DspInit has
// created the two low-pass objects. The DC filter and the limiter keep their state in file-level
// variables, so they continue from one buffer to the next and suit a single output stream.
int16_t Precalc[4096][4];
LowPass2* LP1 = nullptr;
LowPass2* LP2 = nullptr;
// Owned by the core interface where it exists; nothing sets it.
__attribute__((weak)) int bRunPause = 0;

static int16_t Clamp16(int64_t v) { return (int16_t)std::clamp<int64_t>(v, -32768, 32767); }

// 4-point third-order Lagrange weights through the nodes -1, 0, 1, 2, in unsigned integers.
int cmc_4p_Precalc() {
  for (uint32_t r = 0; r < 4096; r++) {
    // Powers of the position t = r / 4096 in Q14: x is t, q is t squared, c is half of t cubed and
    // d a sixth of it.
    const uint32_t x = r * 4;
    const uint32_t q = (x * x) >> 14;
    const uint32_t c = (x * q) >> 15;
    const uint32_t d = (x * q) / 98304;
    // Negative weights wrap in unsigned arithmetic and regain their sign in the int16_t cast. Row
    // 2048 becomes -1023, 9216, 9216, -1024; truncation makes it add up to 16385 instead of 16384.
    Precalc[r][0] = (int16_t)(((x * x) >> 15) - (x / 3 + d));
    Precalc[r][1] = (int16_t)(16384 - x / 2 + c - q);
    Precalc[r][2] = (int16_t)(((x * x) >> 15) - c + x);
    Precalc[r][3] = (int16_t)(d - x / 6);
  }
  return 0;
}

void CindSoundInit() { cmc_4p_Precalc(); }

// Audio-EQ-cookbook second-order low-pass, scaled by gain, coefficients in Q15.
static void Design(double f, double rate, double q, double gain, int32_t& a1, int32_t& a2, int32_t& b0, int32_t& b1, int32_t& b2) {
  f = std::clamp(f, 0.0, rate / 2);
  q = std::max(q, 0.0);
  const double w = 2 * M_PI * f / rate;
  const double alpha = std::sin(w) / (2 * q);
  const double a0 = 1 + alpha;
  const double cw = std::cos(w);
  // The b terms are balanced against the a terms so that a steady input comes out multiplied by
  // gain.
  b1 = (int32_t)(gain * (1 - cw) / a0 * 32768);
  b0 = b2 = (int32_t)(gain * (1 - cw) / 2 / a0 * 32768);
  // Stored with the sign of the filter's denominator, which is why Step subtracts the feedback. a1
  // can come close to -65536, too large for 16 bits.
  a1 = (int32_t)(-2 * cw / a0 * 32768);
  a2 = (int32_t)((1 - alpha) / a0 * 32768);
}

void LowPass2::SetParam(double f1, double rate, double q1, double gain1, double f2, double q2, double gain2) {
  Design(f1, rate, q1, gain1, a1, a2, b0, b1, b2);
  Design(f2, rate, q2, gain2, a1b, a2b, b0b, b1b, b2b);
  Reset();
}

void LowPass2::Reset() { x1 = x2 = y1 = y2 = y1b = y2b = 0; }

// Sums in 64 bits: loud input with feedback history overflows 32-bit products.
static int32_t DivQ15(int64_t s) { return (int32_t)(s / 32768); }

int16_t LowPass2::Step(int32_t x) {
  // Both sections share the input history but keep their own output history. That history is
  // stored before clamping, so clipping does not enter the feedback.
  const int32_t y = DivQ15((int64_t)x * b0 + (int64_t)x1 * b1 + (int64_t)x2 * b2 - ((int64_t)y1 * a1 + (int64_t)y2 * a2));
  const int32_t yb = DivQ15((int64_t)x * b0b + (int64_t)x1 * b1b + (int64_t)x2 * b2b - ((int64_t)y1b * a1b + (int64_t)y2b * a2b));
  x2 = x1;
  x1 = x;
  y2 = y1;
  y1 = y;
  y2b = y1b;
  y1b = yb;
  // A bRunPause of 1 silences the output while the histories keep running.
  return (int16_t)(Clamp16((int64_t)y + yb) * (1 - bRunPause));
}

void LowPass2::Filter(int16_t* samples, int frames) {
  for (int i = 0; i < frames; i++) samples[2 * i] = Step(samples[2 * i]);
}

void LowPass2::FilterMono(int16_t* samples, int count) {
  for (int i = 0; i < count; i++) samples[i] = Step(samples[i]);
}

// Each stereo side needs its own history, hence two equal objects. The section outputs add, so a
// steady 10000 comes out near 10000 * (1.0 + 1.475) = 24750.
int DspInit() {
  LP1 = new LowPass2(14000.0, 44100.0, 0.4, 1.0, 1500.0, 0.3, 1.475);
  LP2 = new LowPass2(14000.0, 44100.0, 0.4, 1.0, 1500.0, 0.3, 1.475);
  return 0;
}

int DspDo(int16_t* buffer, int frames) {
  if (!LP1 || !LP2) return 1;
  LP1->Filter(buffer, frames);
  LP2->Filter(buffer + 1, frames);
  return 0;
}

int DspExit() {
  delete LP1;
  delete LP2;
  // With null pointers DspDo returns 1 and a repeated DspExit deletes nothing.
  LP1 = LP2 = nullptr;
  return 0;
}

// DC filter and limiter state, reset at every driver start.
static int16_t dcLastInL, dcLastInR, dcLastOutL, dcLastOutR;
static int limiterHold;
static int limiterPercent = 0;
static int limiterMode = -1;  // -1 idle, 0 ramping, 1 holding
static int limiterTarget = -1;

void CindSoundDCFilterReset() {
  dcLastInL = dcLastInR = dcLastOutL = dcLastOutR = 0;
  limiterHold = 0;
}

void CindSoundDCFilter() {
  if (!pCindSoundOut) return;
  for (int i = 0; i < nCindSoundLen; i++) {
    const int16_t l = pCindSoundOut[2 * i], r = pCindSoundOut[2 * i + 1];
    // Passes changes and lets a constant level fade: a step from 0 to 1000 gives 1000, 995, 990
    // and so on down to 0.
    dcLastOutL = (int16_t)(int)(0.995 * dcLastOutL + l - dcLastInL);
    dcLastOutR = (int16_t)(int)(0.995 * dcLastOutR + r - dcLastInR);
    dcLastInL = l;
    dcLastInR = r;
    pCindSoundOut[2 * i] = dcLastOutL;
    pCindSoundOut[2 * i + 1] = dcLastOutR;
  }
}

void CindSoundTweakVolume(int16_t* buffer, int frames, double factor) {
  bool clipped = false;
  for (int i = 0; i < 2 * frames; i++) {
    const double v = buffer[i] * factor;
    const double t = std::trunc(v);
    // Judged after truncation, so 32767.6 does not count as clipping, while 20000 * 2 does and is
    // stored as 32767.
    if (t < -32768.0 || t > 32767.0) clipped = true;
    buffer[i] = (int16_t)std::trunc(std::clamp(v, -32768.0, 32767.0));
  }
  // A loud program clips every frame: the line shares the log's budget.
  if (clipped && CindLogKeep(0)) cprintf(0, "CindSoundTweakVolume(): CLIPPING @ frame %x\n", nCurrentFrame);
}

void CindSoundLimiter(int16_t* buffer, int frames, double percent, double gain) {
  // Taken once, from the first call's percent: 0.5 sets a floor of 50.
  if (limiterTarget < 0) limiterTarget = (int)(100 * percent);
  const int holdLength = (int)(nCindSoundRate * 0.2);
  const int hi = (int)(32767 * percent), lo = (int)(percent * -32768);
  for (int i = 0; i < frames; i++) {
    int l = buffer[2 * i], r = buffer[2 * i + 1];
    // Tests the input before attenuation, so lasting loudness keeps renewing the hold, which is
    // 8820 frames at 44100.
    if (l > hi || l < lo || r > hi || r < lo) limiterHold = holdLength;
    if (limiterHold <= 0) {
      limiterMode = -1;
    } else {
      if (limiterMode == -1) {
        limiterPercent = 100;
        limiterMode = 0;
      } else if (limiterMode == 0) {
        // Drops one percent per frame, so a target of 50 is reached 50 frames after the ramp
        // starts. Once the hold runs out, full level returns at once.
        if (limiterPercent > limiterTarget) limiterPercent--;
        if (limiterPercent <= limiterTarget) limiterMode = 1;
      }
      l = l * limiterPercent / 100;
      r = r * limiterPercent / 100;
      limiterHold--;
    }
    // The gain also applies to frames that were not limited. Going through 64 bits lets Clamp16
    // saturate products that exceed an int.
    buffer[2 * i] = Clamp16((int64_t)(l * gain));
    buffer[2 * i + 1] = Clamp16((int64_t)(r * gain));
  }
}

void CindSoundSwapLR(int16_t* buffer, int frames) {
  for (int i = 0; i < frames; i++) std::swap(buffer[2 * i], buffer[2 * i + 1]);
}

void CindSoundClear() {
  if (pCindSoundOut) memset(pCindSoundOut, 0, nCindSoundLen * 2 * sizeof(int16_t));
}
