// Definitions behind retro_neighbours.h.
#include "libretro/retro_neighbours.h"

#include <cstring>

#include "cind/cind_neighbours.h"

namespace {
// Until a host hands over its log interface, log lines go nowhere.
void LogNothing(retro_log_level, const char*, ...) {}

RomDataHeader RomDataNone = {{}, {}, {}, -1, -1};
}  // namespace

int32_t g_audio_samplerate = 48000;
retro_log_printf_t log_cb = LogNothing;
int32_t nSocd[6] = {};
bool bDoIpsPatch = false;
int32_t nIpsMemExpLen[11] = {};
CindRomDesc* pDataRomDesc = nullptr;
RomDataHeader* pRDI = &RomDataNone;

char* TCHARToANSI(const char* source, char* dest, int) {
  if (!dest) return const_cast<char*>(source);
  std::strcpy(dest, source);  // callers hand a buffer of the source's size or more
  return dest;
}

char* ANSIToTCHAR(const char* source, char* dest, int size) { return TCHARToANSI(source, dest, size); }
