// The driver table, in row order. Rows join it as their machines are built.
#include "cind/cind_driver.h"
#include "cind/drv/neogeo/neogeo.h"

CindDriver* const CindDriverList[] = {
    &CindDrvNeoGeo,
    &CindDrvNeoGeoMVS,
    &CindDrvNeocdz,
    nullptr,  // end of the table
};

const uint32_t nCindDriverListRows = sizeof(CindDriverList) / sizeof(CindDriverList[0]) - 1;
