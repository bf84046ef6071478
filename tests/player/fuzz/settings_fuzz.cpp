// The settings reader (the profile-file parser and the settings' own parsing) over hostile files;
// one input in eight is also saved back and read again, which must give the same settings.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "player/input.h"
#include "player/settings.h"

namespace {

struct Folder {
  std::string path;
  Folder() {
    path = (std::filesystem::temp_directory_path() / ("qarn-settingsfuzz-" + std::to_string(getpid()))).string();
    std::filesystem::create_directories(path);
  }
  ~Folder() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
};

// The device text is left out: like the Windows profile functions, a read takes one pair of quotes
// and the blanks around a value away, so a hand-made value may read back shorter.
bool SameInput(const PlayerInputConfig& a, const PlayerInputConfig& b) {
  if (a.mode != b.mode || a.xinput != b.xinput || a.keyboard != b.keyboard) return false;
  for (int i = 0; i < kActionCount; ++i) {
    if (a.keys[i] != b.keys[i] || a.binds[i].kind != b.binds[i].kind || a.binds[i].index != b.binds[i].index ||
        a.binds[i].value != b.binds[i].value) {
      return false;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  SDL_Init(SDL_INIT_JOYSTICK);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const Folder folder;
  const std::string path = folder.path + "/settings.ini";
  // A new file each time: rewriting one in place makes some file systems flush it to the disk.
  std::remove(path.c_str());
  if (FILE* f = std::fopen(path.c_str(), "wb")) {
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);
  }
  SettingsLoad(nullptr, path, true);
  if (settings.Filter < 0 || settings.Filter > 3 || !(settings.Volume >= 0 && settings.Volume <= 1) ||
      !(settings.Brightness >= 0.6f && settings.Brightness <= 1.4f) ||
      !(settings.Smoothing >= 0 && settings.Smoothing <= 1)) {
    __builtin_trap();
  }
  if (size > 0 && data[0] % 8 == 0) {
    const Settings before = settings;
    const PlayerInputConfig p1 = playerInput[0], p2 = playerInput[1];
    SettingsSave();
    SettingsLoad(nullptr, path, true);
    if (before.Filter != settings.Filter || before.Widescreen != settings.Widescreen ||
        !SameInput(p1, playerInput[0]) || !SameInput(p2, playerInput[1])) {
      __builtin_trap();
    }
  }
  return 0;
}
