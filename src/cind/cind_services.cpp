// Framework clock, random numbers, speed scaling, buffer utilities and the shared trivial bodies.
#include "cind/cind_services.h"

#include <cstring>

#include "cind/cind_debug_tracker.h"
#include "cind/cind_driver_internal.h"
#include "cind/cind_log.h"
#include "cind/snd/cind_timer.h"
#include "cind/cind_state.h"

// Supplies the framework's clock, random numbers, cycle scaling and buffer helpers, and defines
// the tracker bytes that DebugTrackerExit reports. kNetGame steers the clock and the seeding: zero
// uses host time, nonzero uses recorded or fixed values so that runs can repeat. The random seed
// is file-wide state, set at start, advanced by each draw and passed to the state scan.
#define CIND_DEFINE_TRACKER_BYTE(var, text) uint8_t var = 0;
CIND_DEBUG_TRACKER_BYTES(CIND_DEFINE_TRACKER_BYTE)
#undef CIND_DEFINE_TRACKER_BYTE
uint8_t DebugSnd_RF5C68Initted = 0;

MovieExtInfo MovieInfo = {};

namespace {
uint64_t nRandSeed = 0;
constexpr uint64_t kNetplaySeed = 0x303808909313ull;

constexpr int kDaysBeforeMonth[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};

bool IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }
}  // namespace

void CindGetLocalTime(tm* t) {
  if (!t) return;
  std::memset(t, 0, sizeof(*t));
  t->tm_isdst = -1;
  if (kNetGame == 0) {
    time_t now = time(nullptr);
    tm local;
    if (localtime_r(&now, &local)) {
      *t = local;
    } else {
      // Falls back to Saturday, 1 January 2000, as tm_year counts from 1900.
      t->tm_mday = 1;
      t->tm_year = 100;
      t->tm_wday = 6;
    }
  } else if (kNetGame & 0x2) {
    t->tm_sec = MovieInfo.second;
    t->tm_min = MovieInfo.minute;
    t->tm_hour = MovieInfo.hour;
    t->tm_mday = MovieInfo.day;
    t->tm_mon = MovieInfo.month;
    t->tm_year = MovieInfo.year;
    t->tm_wday = MovieInfo.dayofweek;
    if (MovieInfo.day != 0 && MovieInfo.month >= 0 && MovieInfo.month < 12) {
      t->tm_yday = kDaysBeforeMonth[MovieInfo.month] + MovieInfo.day - 1;
      // The table is for common years, so from March on a leap year adds a day: 1 March 2020 gives
      // 59 + 1 - 1 + 1 = 60.
      if (MovieInfo.month >= 2 && IsLeapYear(MovieInfo.year + 1900)) t->tm_yday++;
    }
  } else {
    // The same fixed moment on every machine of a networked game.
    t->tm_mday = 1;
    // Months count from 0, so this is Friday, 1 June 2018, day 151 of the year.
    t->tm_mon = 5;
    t->tm_year = 118;
    t->tm_wday = 5;
    t->tm_yday = 151;
  }
}

void CindRandomInit() { nRandSeed = kNetGame ? kNetplaySeed : uint64_t(time(nullptr)); }

void CindRandomSetSeed(uint64_t seed) { nRandSeed = seed; }

uint16_t CindRandom() {
  nRandSeed = nRandSeed * 1103515245ull + 12345ull;
  // Returns bits 16 to 31, because the lowest bits of such a generator repeat after short cycles.
  return uint16_t(nRandSeed >> 16);
}

void CindRandomScan(int action, int* /*minVersion*/) {
  // With the seed in the state, a restored machine continues the same random sequence.
  if (action & ACB_DRIVER_DATA) ScanVar(&nRandSeed, sizeof(nRandSeed), "nCindRandSeed");
}

int CindSynchroniseStream(int rate) {
  // Widened to 64 bits before multiplying: 2,000,000 cycles at rate 48000 make 96,000,000,000,
  // which a 4 MHz clock turns into 24000 samples. The clock speed must be set first, as it is the
  // divisor.
  return int(int64_t(CindTimerCPUTotalCycles()) * rate / CindTimerCPUClockspeed);
}

double CindGetTime() { return double(CindTimerCPUTotalCycles()) / double(CindTimerCPUClockspeed); }

// 256 means normal speed: 200000 cycles become 400000 at 512 and 100000 at 128.
int CindSpeedAdjust(int cycles) { return int(int64_t(cycles) * nCindCPUSpeedAdjust / 256); }

int CindClearScreen() {
  CindDriver* drv = CindDrvSelected();
  if (!drv || !pCindDraw) return 0;
  bool vertical = drv->flags & CDF_ORIENTATION_VERTICAL;
  // A vertical driver's picture lies turned in the buffer, so 320 x 224 is cleared as 320 rows of
  // 224 pixels.
  int rows = vertical ? drv->width : drv->height;
  int rowBytes = (vertical ? drv->height : drv->width) * nCindBpp;
  for (int y = 0; y < rows; y++) std::memset(pCindDraw + int64_t(y) * nCindPitch, 0, size_t(rowBytes));
  return 0;
}

int CindByteswap(uint8_t* p, int len) {
  // An odd last byte stays where it is.
  for (int i = 0; i + 1 < len; i += 2) {
    uint8_t t = p[i];
    p[i] = p[i + 1];
    p[i + 1] = t;
  }
  return 0;
}

// Splits each byte into two, so dst needs room for 2 * len bytes, as does src when dst is null.
// Bit 0 of swap puts the low nibble first, and bit 1 reads the source bytes in swapped pairs,
// which calls for an even len. The XOR comes before the split: 0xA5 with 0xFF becomes 0x5A, then 5
// and 10.
void CindNibbleExpand(uint8_t* src, uint8_t* dst, int len, int swap, uint8_t xorValue) {
  if (!src) {
    cprintf(0, "CindNibbleExpand() source passed as NULL!\n");
    return;
  }
  if (len <= 0) {
    cprintf(0, "CindNibbleExpand() length passed as <= 0 (%d)!\n", len);
    return;
  }
  if (!dst) dst = src;
  const int s = (swap >> 1) & 1;
  const bool exchange = swap & 1;
  // From the end, so that the expansion can run in place.
  for (int k = len; k >= 1; k--) {
    uint8_t c = src[(k - 1) ^ s] ^ xorValue;
    uint8_t hi = c >> 4, lo = c & 0x0F;
    dst[2 * k - 2] = exchange ? lo : hi;
    dst[2 * k - 1] = exchange ? hi : lo;
  }
}

// Reads the bytes without clearing them, so it belongs after the driver's modules have shut down.
void DebugTrackerExit() {
#define CIND_REPORT_TRACKER_BYTE(var, text) \
  if (var) cprintf(3, text);
  CIND_DEBUG_TRACKER_BYTES(CIND_REPORT_TRACKER_BYTE)
#undef CIND_REPORT_TRACKER_BYTE
}
