// The blending tables of the sprite (".bld") and fix (".blde") layers: one text format, read
// the same way for both.
#include "neo_blend.h"

#include <cstdio>

#include "cind/cind_driver.h"
#include "cind/cind_log.h"
#include "cind/host_settings.h"
#include "neo_sprite.h"
#include "platform/file/file_stream.h"

namespace {

constexpr uint8_t kBlendWeight[4] = {0, 0xC0, 0x80, 0x80};

// "first last mode" or "first-last mode" (hex, hex, decimal); a line that does not parse, or
// whose first tile lies past its last, changes nothing.
void ApplyBlendLine(const char* line, uint8_t* table, uint64_t tiles) {
  if (!strncmp(line, "Game", 4) || !strncmp(line, "Name", 4) || line[0] == ';') return;
  unsigned first, last;
  int mode;
  if (const char* dash = strchr(line, '-')) {
    if (sscanf(line, "%x", &first) != 1 || sscanf(dash + 1, "%x %d", &last, &mode) != 2) return;
  } else {
    if (sscanf(line, "%x %d", &first, &mode) != 2) return;
    last = first;
  }
  for (uint64_t t = first; t <= last && t < tiles; t++)
    if (table[t] != 1) table[t] = kBlendWeight[mode & 3];
}

RFILE* OpenTable(const char* set, const char* extension) {
  char path[600];
  return (set && CindFolderFile(path, sizeof path, szAppBlendPath, set, extension)) ? rfopen(path, "rt") : nullptr;
}

}  // namespace

void NeoLoadBlendTable(uint8_t* table, uint64_t tiles, const char* extension, const char* found) {
  RFILE* f = OpenTable(CindDrvGetText(DRV_NAME), extension);
  if (!f) f = OpenTable(CindDrvGetText(DRV_PARENT), extension);
  if (!f) return;
  cprintf(2, "%s", found);
  char line[64];
  while (rfgets(line, sizeof line, f)) ApplyBlendLine(line, table, tiles);
  rfclose(f);
}
