// What the core interface shares with the machines before the interface itself is complete: the
// output sample rate, the log callback, the opposite-direction option, and the IPS and romdata
// state that ROM loading reads. The loader that fills them grows around this file.
#pragma once

#include <libretro.h>

#include <cstdint>

#include "cind/cind_driver.h"
#include "qarn/export.h"

// The loaded romdata set's header (one instance behind pRDI).
struct RomDataHeader {
  char ZipName[260];
  char DrvName[260];
  char ExtraRom[260];
  int32_t nDriverId;
  int32_t nDescCount;  // index of the last ROM entry; -1 = no set loaded
};

QARN_API int32_t g_audio_samplerate;
extern retro_log_printf_t log_cb;
QARN_API int32_t nSocd[6];
QARN_API bool bDoIpsPatch;
QARN_API int32_t nIpsMemExpLen[11];
QARN_API CindRomDesc* pDataRomDesc;
QARN_API RomDataHeader* pRDI;

// With a destination, copies the source into it and returns it; without one, returns the source.
QARN_API char* TCHARToANSI(const char* source, char* dest, int size);
QARN_API char* ANSIToTCHAR(const char* source, char* dest, int size);
