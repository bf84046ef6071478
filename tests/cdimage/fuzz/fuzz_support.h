// Fuzz inputs become files beside a few fixed track files in a folder of the process's own.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "cdimage/cdimage.h"

namespace fuzz {

// The folder, made with a few track files on first use and removed when the run ends.
struct FuzzDir {
  std::string path;
  FuzzDir() {
    path = (std::filesystem::temp_directory_path() / ("qarn-cdfuzz-" + std::to_string(getpid()))).string();
    std::filesystem::create_directories(path);
    // Track files a sheet may name: ten raw sectors, and the same as cooked ones.
    std::vector<uint8_t> sectors(10 * 2352);
    for (size_t i = 0; i < sectors.size(); i++) sectors[i] = uint8_t(i * 7);
    for (const char* name : {"/a.bin", "/b.bin", "/t.img"}) {
      FILE* f = std::fopen((path + name).c_str(), "wb");
      std::fwrite(sectors.data(), 1, sectors.size(), f);
      std::fclose(f);
    }
    FILE* f = std::fopen((path + "/c.iso").c_str(), "wb");
    std::fwrite(sectors.data(), 1, 10 * 2048, f);
    std::fclose(f);
  }
  ~FuzzDir() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
};

inline const std::string& Dir() {
  static const FuzzDir dir;
  return dir.path;
}

inline std::string WriteInput(const char* name, const uint8_t* data, size_t size) {
  std::string path = Dir() + "/" + name;
  FILE* f = std::fopen(path.c_str(), "wb");
  if (size) std::fwrite(data, 1, size, f);
  std::fclose(f);
  return path;
}

// Every reader over a bounded spread of sectors of an opened image.
inline void ReadAround(CDImage* image) {
  if (!image) return;
  uint8_t buf[2352 + 64];
  int size = 0;
  int count = CDImageGetSectorCount(image);
  char toc[41];
  CDImageGetTOCSha1(image, toc);
  for (int i = 0; i < CDImageGetTrackCount(image); i++) {
    const CDImageTrack* t = CDImageGetTrack(image, i);
    for (int lba : {t->startLba, t->index01Lba, t->index01Lba + t->length - 1}) {
      CDImageReadRawSector(image, lba, buf);
      CDImageReadDataSector(image, lba, buf);
      CDImageReadUserSector(image, lba, buf, &size);
    }
  }
  for (int lba = 0; lba < count && lba < 64; lba++) CDImageReadRawSector(image, lba, buf);
  CDImageReadRawSector(image, count - 1, buf);
}

}  // namespace fuzz
