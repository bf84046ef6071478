// Folders, switches and services that the core interface provides to the framework's cheat
// loader, high-score saver and ROM-set list. The functions belong to other modules and may be
// absent from a build; callers skip them then.
#pragma once

#include <cstdint>

#include "qarn/export.h"

QARN_API int EnableHiscores;
QARN_API char szAppHiscorePath[260];
QARN_API char szAppEEPROMPath[260];
QARN_API char szAppCheatsPath[260];
QARN_API char szAppCindVer[16];

QARN_API __attribute__((weak)) char* CDInfo_GamePrefix();
QARN_API __attribute__((weak)) char* TCHARToANSI(const char* src, char* dst, int size);
