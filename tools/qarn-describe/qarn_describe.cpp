// Loads the core library as a host would and has it describe itself: its name and version, the
// framework version and its driver rows.
#include <libretro.h>

#include <cstdint>
#include <cstdio>

#include "cind/cind_driver.h"
#include "platform/dynlib/dynlib.h"

namespace {

template <typename T>
T Bind(PlatformLibrary* core, const char* name) {
  return reinterpret_cast<T>(PlatformLibrarySymbol(core, name));
}

}  // namespace

int main(int argc, char** argv) {
  const char* path = argc > 1 ? argv[1] : "qarn_wide_v5.so";
  PlatformLibrary* core = PlatformLoadLibrary(path);
  if (!core) {
    std::fprintf(stderr, "cannot load %s: %s\n", path, PlatformLibraryError());
    return 1;
  }
  auto getInfo = Bind<void (*)(retro_system_info*)>(core, "retro_get_system_info");
  auto libInit = Bind<int (*)()>(core, "CindLibInit");
  auto libExit = Bind<int (*)()>(core, "CindLibExit");
  auto getText = Bind<char* (*)(uint32_t)>(core, "CindDrvGetTextA");
  auto version = Bind<int32_t*>(core, "nCindVer");
  auto count = Bind<uint32_t*>(core, "nCindDrvCount");
  auto active = Bind<uint32_t*>(core, "nCindDrvActive");
  if (!getInfo || !libInit || !libExit || !getText || !version || !count || !active) {
    std::fprintf(stderr, "%s does not export the core's names\n", path);
    PlatformFreeLibrary(core);
    return 1;
  }

  retro_system_info info;
  getInfo(&info);
  std::printf("core: %s %s\n", info.library_name, info.library_version);
  std::printf("extensions: %s\n", info.valid_extensions);
  std::printf("framework: %x.%x.%x.%02x\n", unsigned(*version) >> 20, (*version >> 16) & 0xF, (*version >> 8) & 0xFF,
              *version & 0xFF);

  libInit();
  std::printf("driver rows: %u\n", *count);
  for (uint32_t row = 0; row < *count; row++) {
    *active = row;
    const char* title = getText(DRV_FULLNAME);
    std::printf("%5u %-12s %s\n", row, getText(DRV_NAME), title ? title : "");
  }
  *active = ~0u;
  libExit();
  PlatformFreeLibrary(core);
  return 0;
}
