// The state-file reader over hostile files. The first byte chooses what the reader expects: any
// fingerprint and size (most files stop at the header), or those the file's own header names, so
// that the size and digest checks run too.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>

#include "player/frontend.h"
#include "player/state_file.h"

namespace {

struct Folder {
  std::string path;
  Folder() {
    path = (std::filesystem::temp_directory_path() / ("qarn-statefuzz-" + std::to_string(getpid()))).string();
    std::filesystem::create_directories(path);
  }
  ~Folder() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
};

uint64_t Le64(const uint8_t* p) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = v << 8 | p[i];
  return v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const Folder folder;
  if (size < 1) return 0;
  runtimeFolder = folder.path;
  const uint8_t* file = data + 1;
  const size_t file_size = size - 1;
  // A new file each time: rewriting one in place makes some file systems flush it to the disk.
  std::remove(RuntimePath(kManualStateFile).c_str());
  if (FILE* f = std::fopen(RuntimePath(kManualStateFile).c_str(), "wb")) {
    if (file_size) std::fwrite(file, 1, file_size, f);
    std::fclose(f);
  }
  uint64_t fingerprint = 1;
  uint64_t expected = 64;
  if ((data[0] & 1) && file_size >= 24) {
    fingerprint = Le64(file + 8);
    expected = Le64(file + 16);
  }
  try {
    StateBuffer state = StateFileRead(fingerprint, expected, kManualStateFile);
    if (!state.empty() && state.size() != expected) __builtin_trap();
  } catch (const std::exception&) {
  }
  return 0;
}
