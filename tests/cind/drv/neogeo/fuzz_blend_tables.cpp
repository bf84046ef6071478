// Feeds arbitrary bytes to the sprite (".bld") and fix (".blde") blending-table readers.
#include <cstdio>
#include <string>

#include "cind/cind.h"
#include "cind/drv/neogeo/neo_sprite.h"
#include "cind/drv/neogeo/neo_text.h"
#include "cind/drv/neogeo/neogeo.h"
#include "../../fuzz_folder.h"

namespace {

int Quiet(int, const char*, ...) { return 0; }

CindDriver row = [] {
  CindDriver d = {};
  d.shortName = const_cast<char*>("fuzz");
  d.hardwareCode = HARDWARE_SNK_NEOCD;
  return d;
}();
CindDriver* table[1] = {&row};

// Room for 256 sprite tiles of 128 bytes and 512 fix tiles of 32 bytes.
uint8_t sprites[0x100 * 128], fix[0x200 * 32];

void Write(const std::string& path, const uint8_t* data, size_t size) {
  if (FILE* f = std::fopen(path.c_str(), "wb")) {
    std::fwrite(data, 1, size, f);
    std::fclose(f);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The static initialiser runs once, on the first input; later inputs reuse the folder and the
  // tile data.
  static const std::string dir = [] {
    cprintf = Quiet;
    CindDrvUseTable(table, 1);
    nCindDrvActive = 0;
    CindInitMemoryManager();
    // Every third byte is set, so no 128-byte tile is entirely zero.
    for (size_t i = 0; i < sizeof sprites; i += 3) sprites[i] = 1;
    for (size_t i = 0; i < sizeof fix; i += 5) fix[i] = 1;
    const std::string& d = fuzz::TempFolderPath("qarn-fuzz-blend");
    std::snprintf(szAppBlendPath, sizeof szAppBlendPath, "%s", d.c_str());
    return d;
  }();
  // The base name matches the driver row's shortName, and "wb" truncates, so a shorter input keeps
  // no tail of the last one.
  Write(dir + "fuzz.bld", data, size);
  Write(dir + "fuzz.blde", data, size);
  NeoSpriteROM[0] = sprites;
  nNeoTileMask[0] = 0xFF;
  // Tiles 0xC0 to 0xFF pass the mask but lie beyond this limit, though still inside the array.
  nNeoMaxTile[0] = 0xC0;
  NeoTextROM[0] = fix;
  nNeoTextROMSize[0] = sizeof fix;
  NeoInitSprites(0);
  NeoInitText(0);
  NeoExitSprites(0);
  NeoExitText(0);
  return 0;
}
