// Folders, switches and services that the host sets through the core interface, for the framework,
// the machines and the disc layer: the core interface writes them when it starts a game and as the
// options change; everything below it only reads them. The functions belong to other modules and
// may be absent from a build; callers skip them then.
#pragma once

#include <cstddef>
#include <cstdint>

#include "cind/cind_driver.h"
#include "qarn/export.h"

QARN_API int EnableHiscores;
QARN_API char szAppHiscorePath[260];
QARN_API char szAppEEPROMPath[260];
QARN_API char szAppCheatsPath[260];
QARN_API char szAppCindVer[16];

// The path of a file in one of the host's folders: folder, name and extension joined. false when the
// folder is not set (the core interface leaves a folder empty when its path does not fit) or the
// path does not fit in size, so that a file is never looked for in the working folder instead.
bool CindFolderFile(char* out, size_t size, const char* folder, const char* name, const char* ext = "");

// Opposite-direction handling per player, the "zyvo-socd" modes 0-6.
QARN_API int32_t nSocd[6];

// IPS patch sets: whether any is enabled, and the memory expansions they ask for.
QARN_API bool bDoIpsPatch;
QARN_API int32_t nIpsMemExpLen[11];

// The loaded romdata set's header (one instance behind pRDI).
struct RomDataHeader {
  char ZipName[260];
  char DrvName[260];
  char ExtraRom[260];
  int32_t nDriverId;
  int32_t nDescCount;  // index of the last ROM entry; -1 = no set loaded
};
QARN_API CindRomDesc* pDataRomDesc;
QARN_API RomDataHeader* pRDI;

// True while a romdata set is loaded: a missing header or a negative last index is no set at all.
inline bool RomDataLoaded() { return pDataRomDesc && pRDI && pRDI->nDescCount >= 0; }

QARN_API __attribute__((weak)) char* CDInfo_GamePrefix();
QARN_API __attribute__((weak)) char* TCHARToANSI(const char* src, char* dst, int size);
// Measures (no buffer, measure set) or applies the patches of a ROM to the length bytes of rom.
QARN_API __attribute__((weak)) void IpsApplyPatches(uint8_t* rom, char* romName, uint32_t crc, bool measure,
                                                    uint32_t length);
