// What the core interface's fuzz targets share: a private folder removed at exit, a file written
// from the input, and a quiet framework.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "libretro/retro_core.h"

namespace fuzz {

struct Folder {
  std::filesystem::path path;
  Folder() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "qarn-fuzz-libretro-XXXXXX").string();
    path = mkdtemp(tmpl.data());
  }
  ~Folder() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
};

inline const std::filesystem::path& Dir() {
  static Folder folder;
  return folder.path;
}

inline std::string Write(const std::string& name, const uint8_t* data, size_t size) {
  const std::string path = (Dir() / name).string();
  if (FILE* f = std::fopen(path.c_str(), "wb")) {
    std::fwrite(data, 1, size, f);
    std::fclose(f);
  }
  return path;
}

inline int Quiet(int, const char*, ...) { return 0; }

}  // namespace fuzz
