#include "cind/host_settings.h"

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
