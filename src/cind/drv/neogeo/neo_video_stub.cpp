// Stand-ins for the widescreen capture until it lands; one function per stand-in.
#include "cind/drv/neogeo/neo_wide.h"

QarnWideLayer QarnWideLayers[384];
QarnWideSprite QarnWideSprites[384];

void QarnWideCapture(int) {}

void QarnWideTraceWrite(uint16_t) {}
