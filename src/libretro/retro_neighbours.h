// What the core interface shares with the machines: the output sample rate, the log callback, the
// opposite-direction option, and the IPS and romdata state that ROM loading reads.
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

// True while a romdata set is loaded: a missing header or a negative last index is no set at all.
inline bool RomDataLoaded() { return pDataRomDesc && pRDI && pRDI->nDescCount >= 0; }

// The log callback while the host gives none: discards everything.
void LogNothing(retro_log_level level, const char* format, ...);

// Copies the source into the destination (at most size - 1 characters, always terminated) and
// returns the destination; without a destination, returns the source.
QARN_API char* TCHARToANSI(const char* source, char* dest, int size);
QARN_API char* ANSIToTCHAR(const char* source, char* dest, int size);

// Patches a ROM as it is loaded: measures the size the patches need (no buffer, measure set), or
// applies them to the length bytes of rom, never writing past them.
QARN_API void IpsApplyPatches(uint8_t* rom, char* romName, uint32_t crc, bool measure, uint32_t length);
