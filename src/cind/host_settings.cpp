#include "cind/host_settings.h"

int EnableHiscores = 0;
char szAppHiscorePath[260];
char szAppEEPROMPath[260];
char szAppCheatsPath[260];
char szAppCindVer[16];
