// The driver table, in row order. Rows join it as their machines are built.
#include "cind/cind_driver.h"
#include "cind/drv/neogeo/neogeo.h"
#include "neo_cart_rows.h"  // generated: the cartridge rows 3 to 704

CindDriver* const CindDriverList[] = {
    &CindDrvNeoGeo,
    &CindDrvNeoGeoMVS,
    &CindDrvNeocdz,
#include "neo_cart_driverlist.inc"
    nullptr,  // end of the table
};

const uint32_t nCindDriverListRows = sizeof(CindDriverList) / sizeof(CindDriverList[0]) - 1;
