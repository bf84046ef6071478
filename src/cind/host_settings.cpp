/*
 * Holds the starting values of the host-set folders, switches and romdata pointers, and joins
 * folder, name and extension into a path.
 */
#include "cind/host_settings.h"

#include <cstdio>

namespace {
RomDataHeader RomDataNone = {{}, {}, {}, -1, -1};
}  // namespace

int EnableHiscores = 0;
char szAppHiscorePath[260];
char szAppEEPROMPath[260];
char szAppCheatsPath[260];
char szAppCindVer[16];

int32_t nSocd[6] = {3, 3, 3, 3, 3, 3};
bool bDoIpsPatch = false;
int32_t nIpsMemExpLen[11] = {};
CindRomDesc* pDataRomDesc = nullptr;
RomDataHeader* pRDI = &RomDataNone;

bool CindFolderFile(char* out, size_t size, const char* folder, const char* name, const char* ext) {
  if (!folder || !folder[0] || !name) return false;
  const int n = std::snprintf(out, size, "%s%s%s", folder, name, ext ? ext : "");
  // snprintf returns the length before any cut, so n equal to size already means a truncated path.
  return n > 0 && size_t(n) < size;
}
