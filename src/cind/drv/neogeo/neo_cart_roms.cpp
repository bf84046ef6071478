// The ROM index space of a cartridge row: 0 to 0x7F its own list (or the romdata set that stands in
// for it), 0x80 + n entry n of its BIOS part. And the Init slots of the rows that cannot start from
// what this core holds.
#include "cind/cind_driver_internal.h"
#include "cind/cind_log.h"
#include "cind/drv/neogeo/neo_cart.h"
#include "cind/host_settings.h"

namespace {
char szEmpty[] = "";
constexpr uint32_t kBiosFirst = 0x80;
constexpr uint32_t kBiosEntries = 40;
}  // namespace

const CindRomDesc emptyRomDesc = {szEmpty, 0, 0, 0};

const CindRomDesc* NeoCartPick(uint32_t i, const CindRomDesc* list, uint32_t n, const CindRomDesc* bios) {
  if (i >= kBiosFirst) {
    i &= 0x7F;
    return i < kBiosEntries ? &bios[i] : nullptr;
  }
  if (RomDataLoaded()) return i <= uint32_t(pRDI->nDescCount) ? &pDataRomDesc[i] : &emptyRomDesc;
  return i < n ? &list[i] : &emptyRomDesc;
}

int NeoCartRomInfo(CindRomDesc* desc, uint32_t i, const CindRomDesc* list, uint32_t n, const CindRomDesc* bios) {
  const CindRomDesc* e = NeoCartPick(i, list, n, bios);
  if (!e) return 1;
  if (desc) {
    desc->length = e->length;
    desc->crc = e->crc;
    desc->type = e->type;
  }
  return 0;
}

int NeoCartRomName(char** name, uint32_t i, int alias, const CindRomDesc* list, uint32_t n,
                   const CindRomDesc* bios) {
  if (alias != 0) return 1;
  const CindRomDesc* e = NeoCartPick(i, list, n, bios);
  if (!e) return 1;
  *name = e->name;
  return 0;
}

// ---- Rows that cannot start from the catalogue alone -----------------------------------------------

const char* NeoCartRowName() {
  const CindDriver* drv = CindDrvSelected();
  return drv && drv->shortName ? drv->shortName : "?";
}

static const NeoCartRow* SelectedRow() {
  const CindDriver* drv = CindDrvSelected();
  for (const NeoCartRow& row : NeoCartRows) {
    if (row.driver == drv) return &row;
  }
  return nullptr;
}

int NeoCartUnlistedInit() {
  const NeoCartRow* row = SelectedRow();
  if (!row) return 1;
  if (!row->init) return NeoCartSpecificInit();
  if (!RomDataLoaded()) {
    cprintf(3, "Cartridge \"%s\": this core holds no ROM list for it; start it with a romdata set.\n",
            NeoCartRowName());
    return DRV_INIT_NEEDS_ROMDATA;
  }
  return row->init();
}

int NeoCartSpecificInit() {
  cprintf(3, "Cartridge \"%s\": it needs a set-up of its own that this core does not hold.\n", NeoCartRowName());
  return DRV_INIT_UNSUPPORTED;
}
