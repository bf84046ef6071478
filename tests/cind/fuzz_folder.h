// A fuzz target's private folder in the temporary directory, removed with everything in it when
// the run ends: runs go on for days, and each one's files would otherwise stay.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>

namespace fuzz {

struct TempFolder {
  std::filesystem::path path;
  explicit TempFolder(const char* name) {
    std::string tmpl = (std::filesystem::temp_directory_path() / (std::string(name) + "-XXXXXX")).string();
    if (!mkdtemp(tmpl.data())) abort();
    path = tmpl;
  }
  ~TempFolder() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
};

// The folder of the process, made at the first call, with a separator at its end.
inline const std::string& TempFolderPath(const char* name) {
  static TempFolder folder(name);
  static const std::string path = (folder.path / "").string();
  return path;
}

}  // namespace fuzz
