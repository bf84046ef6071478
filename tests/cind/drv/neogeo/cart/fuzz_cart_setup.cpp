// Fuzz target: a romdata set of any shape on a cartridge row with a set-up of this list. The input
// picks the row, the "Fake Dip 1" byte and IPS patching, then up to 32 ROM entries (kind, length);
// the files are served as fills of their entries' lengths. The row starts and stops; every load,
// window and patch must stay inside its area whatever the lengths.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "cind/cind.h"
#include "cind/drv/neogeo/neo_cart.h"
#include "cind/drv/neogeo/neogeo.h"
#include "cind/host_settings.h"

namespace {

std::vector<const NeoCartRow*> rows;  // the rows with a set-up of this list
int nEntries = 0;

// Every entry of the set and of the BIOS part loads as a fill of its own length; entries past the
// set have no file.
int Load(uint8_t* dest, int* written, int i) {
  if (i < 0x80 && i >= nEntries) return 1;
  CindRomDesc ri = {};
  CindDrvGetRomInfo(&ri, uint32_t(i));
  std::memset(dest, i < 0x80 ? 0x40 + i : 0, ri.length);
  if (written) *written = int(ri.length);
  return 0;
}

int Quiet(int, const char*, ...) { return 0; }

// Entry types: the kinds a set can hold, with their class flags.
const uint32_t kTypes[] = {0x01100001, 0x00200002, 0x00200003, 0x01100004, 0x00400005,
                           0x00400006, 0x01100009, 0x01100000, 0x00200000, 0};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  static bool ready = [] {
    cprintf = Quiet;
    for (const NeoCartRow& r : NeoCartRows)
      if (r.initKind == NEO_CART_INIT_GAME) rows.push_back(&r);
    return true;
  }();
  (void)ready;

  const NeoCartRow* row = rows[data[0] % rows.size()];
  NeoFakeDip1 = data[1];
  bDoIpsPatch = data[2] & 1;
  data += 3;
  size -= 3;

  std::vector<CindRomDesc> list;
  std::deque<std::string> names;
  for (size_t k = 0; k + 3 <= size && list.size() < 32; k += 3) {
    uint32_t type = kTypes[data[k] % (sizeof(kTypes) / sizeof(kTypes[0]))];
    // Lengths up to 256 KB in steps that also give odd sizes.
    uint32_t length = (uint32_t(data[k + 1]) << 10 | uint32_t(data[k + 2]) << 2) + (data[k + 2] & 1);
    // The machine needs a program to start; what this list adds works on top of one.
    if (list.empty()) {
      type = kTypes[0];
      length = std::max<uint32_t>(length, 0x400);
    }
    names.push_back("f" + std::to_string(list.size()));
    list.push_back({names.back().data(), length, 0x1234, type});
  }
  if (list.empty()) return 0;
  nEntries = int(list.size());

  RomDataHeader header = {};
  header.nDescCount = int32_t(list.size()) - 1;
  RomDataHeader* const saved = pRDI;
  pDataRomDesc = list.data();
  pRDI = &header;
  CindExtLoadRom = Load;
  nCindBpp = 4;
  nCindSoundRate = 0;
  nNeoNumSlots = 1;
  NeoSystem = 0x80;

  CindLibInit();
  nCindDrvActive = NEO_CART_FIRST_ROW + uint32_t(row - NeoCartRows);
  CindDrvInit();
  CindDrvExit();
  CindLibExit();

  nCindDrvActive = ~0u;
  pDataRomDesc = nullptr;
  pRDI = saved;
  CindExtLoadRom = nullptr;
  bDoIpsPatch = false;
  return 0;
}
