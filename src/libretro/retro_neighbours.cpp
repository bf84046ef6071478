// Definitions behind retro_neighbours.h.
#include "libretro/retro_neighbours.h"

#include <cstring>

namespace {
// Both -1 values make RomDataLoaded false, and pRDI starts out pointing here, so its fields can be
// read before a set is loaded.
RomDataHeader RomDataNone = {{}, {}, {}, -1, -1};
}  // namespace

void LogNothing(retro_log_level, const char*, ...) {}

int32_t g_audio_samplerate = 48000;
// Starts on the discarding function, so a call made before the host supplies its own needs no null
// check.
retro_log_printf_t log_cb = LogNothing;
int32_t nSocd[6] = {3, 3, 3, 3, 3, 3};
bool bDoIpsPatch = false;
int32_t nIpsMemExpLen[11] = {};
CindRomDesc* pDataRomDesc = nullptr;
RomDataHeader* pRDI = &RomDataNone;

char* TCHARToANSI(const char* source, char* dest, int size) {
  if (!dest) return const_cast<char*>(source);
  if (size <= 0) return dest;
  size_t n = source ? strnlen(source, size_t(size) - 1) : 0;
  // memmove allows source and dest to overlap.
  if (n) std::memmove(dest, source, n);
  dest[n] = '\0';
  return dest;
}

char* ANSIToTCHAR(const char* source, char* dest, int size) { return TCHARToANSI(source, dest, size); }
