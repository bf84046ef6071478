// What the core tells a libretro host about itself.
#include <libretro.h>

#include <cstdio>

#include "cind/cind_driver.h"

RETRO_API unsigned retro_api_version() { return RETRO_API_VERSION; }

RETRO_API void retro_get_system_info(retro_system_info* info) {
  // Stays valid while the library is loaded.
  static char version[64];
  std::snprintf(version, sizeof(version), "v%x.%x.%x.%02x %s %s", unsigned(nCindVer) >> 20, (nCindVer >> 16) & 0xF,
                (nCindVer >> 8) & 0xFF, nCindVer & 0xFF, "", "");
  *info = {};
  info->library_name = "Zyvo (neogeo subset)";
  info->library_version = version;
  info->valid_extensions = "zip|7z|cue|ccd|chd";
  info->need_fullpath = true;
  info->block_extract = true;
}
