// A private folder for the files a test run makes, removed when the run ends.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <string>

namespace cdtest {

inline const std::string& TestDir() {
  struct Holder {
    std::string path;
    Holder() {
      path = (std::filesystem::temp_directory_path() / ("qarn-cdimage-" + std::to_string(getpid()))).string() + "/";
      std::filesystem::create_directories(path);
    }
    ~Holder() {
      std::error_code ec;
      std::filesystem::remove_all(path, ec);
    }
  };
  static const Holder holder;
  return holder.path;
}

}  // namespace cdtest
