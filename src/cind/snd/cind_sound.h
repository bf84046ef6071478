// Output helpers around the framework's stereo buffer: the resampling weights, the optional
// output low-pass and a few buffer utilities.
#pragma once

#include <cstdint>

#include "qarn/export.h"

// Row r: weights of s(n-3), s(n-2), s(n-1), s(n) for the position n - 2 + r / 4096, in Q14.
QARN_API int16_t Precalc[4096][4];

// Two biquad low-pass sections on the same input, outputs added; Q15 coefficients.
class LowPass2 {
 public:
  LowPass2() {}
  LowPass2(double f1, double rate, double q1, double gain1, double f2, double q2, double gain2) {
    SetParam(f1, rate, q1, gain1, f2, q2, gain2);
  }
  void SetParam(double f1, double rate, double q1, double gain1, double f2, double q2, double gain2);
  void Reset();
  // Filters samples[0], samples[2], ... : one side of an interleaved stereo buffer.
  void Filter(int16_t* samples, int frames);
  void FilterMono(int16_t* samples, int count);

  int32_t a1, a2, b0, b1, b2;
  int32_t x1, x2;
  int32_t y1, y2;
  int32_t a1b, a2b, b0b, b1b, b2b;
  int32_t y1b, y2b;

 private:
  int16_t Step(int32_t x);
};

QARN_API LowPass2* LP1;
QARN_API LowPass2* LP2;
QARN_API int bRunPause;

QARN_API void CindSoundInit();
QARN_API int cmc_4p_Precalc();
QARN_API int DspInit();
QARN_API int DspDo(int16_t* buffer, int frames);
QARN_API int DspExit();

QARN_API void CindSoundDCFilterReset();
QARN_API void CindSoundDCFilter();
QARN_API void CindSoundTweakVolume(int16_t* buffer, int frames, double factor);
QARN_API void CindSoundLimiter(int16_t* buffer, int frames, double percent, double gain);
QARN_API void CindSoundSwapLR(int16_t* buffer, int frames);
QARN_API void CindSoundClear();
