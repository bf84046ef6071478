// Small discs made by the tests: an ISO 9660 data track with a root directory of files, and
// sheets over it, written into the run's private folder.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "test_dir.h"

namespace cdtest {

inline void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

inline void WriteText(const std::string& path, const std::string& text) {
  WriteBytes(path, std::vector<uint8_t>(text.begin(), text.end()));
}

struct IsoFile {
  std::string name;  // as stored, version suffix included
  std::vector<uint8_t> data;
  uint8_t date[3] = {96, 1, 1};  // years since 1900, month, day
  bool directory = false;
};

inline void PutBoth32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; i++) p[i] = uint8_t(v >> (8 * i)), p[7 - i] = uint8_t(v >> (8 * i));
}

// One directory record at p; its length.
inline int PutRecord(uint8_t* p, uint32_t extent, uint32_t size, const uint8_t date[3], uint8_t flags,
                     const std::string& name) {
  int len = 33 + int(name.size());
  len += len & 1;
  std::memset(p, 0, len);
  p[0] = uint8_t(len);
  PutBoth32(p + 2, extent);
  PutBoth32(p + 10, size);
  std::memcpy(p + 18, date, 3);
  p[25] = flags;
  p[32] = uint8_t(name.size());
  std::memcpy(p + 33, name.data(), name.size());
  return len;
}

// 2,048-byte sectors: the volume descriptors at 16 and 17, the root directory at 18, the files
// from 19 on, each starting on a sector of its own.
inline std::vector<uint8_t> BuildIso(const std::string& volumeId, const std::vector<IsoFile>& files) {
  uint32_t next = 19;
  std::vector<uint32_t> extents;
  for (const IsoFile& f : files) {
    extents.push_back(next);
    next += uint32_t((f.data.size() + 2047) / 2048);
    if (f.data.empty()) next++;
  }
  std::vector<uint8_t> iso(size_t(next) * 2048);
  uint8_t* pvd = &iso[16 * 2048];
  pvd[0] = 1;
  std::memcpy(pvd + 1, "CD001", 5);
  pvd[6] = 1;
  std::memset(pvd + 40, ' ', 32);
  std::memcpy(pvd + 40, volumeId.data(), std::min<size_t>(32, volumeId.size()));
  PutBoth32(pvd + 80, next);
  const uint8_t rootDate[3] = {96, 1, 1};
  PutRecord(pvd + 156, 18, 2048, rootDate, 2, std::string(1, '\0'));
  uint8_t* end = &iso[17 * 2048];
  end[0] = 255;
  std::memcpy(end + 1, "CD001", 5);
  end[6] = 1;
  uint8_t* dir = &iso[18 * 2048];
  int pos = PutRecord(dir, 18, 2048, rootDate, 2, std::string(1, '\0'));
  pos += PutRecord(dir + pos, 18, 2048, rootDate, 2, std::string(1, '\1'));
  for (size_t i = 0; i < files.size(); i++) {
    pos += PutRecord(dir + pos, extents[i], uint32_t(files[i].data.size()), files[i].date,
                     files[i].directory ? 2 : 0, files[i].name);
    if (!files[i].data.empty()) std::memcpy(&iso[size_t(extents[i]) * 2048], files[i].data.data(), files[i].data.size());
  }
  return iso;
}

// The first sector of a program file whose header carries the Neo Geo CD mark and an NGH number.
inline std::vector<uint8_t> NeoGeoProgram(uint16_t ngh, size_t size = 4096) {
  std::vector<uint8_t> p(size);
  std::memcpy(&p[0x100], "NEO-GEO", 7);
  p[0x108] = uint8_t(ngh >> 8);
  p[0x109] = uint8_t(ngh);
  return p;
}

// The ISO as a MODE1/2048 track file with a sheet; the sheet's path.
inline std::string WriteIsoDisc(const std::string& name, const std::vector<uint8_t>& iso) {
  WriteBytes(TestDir() + name + ".iso", iso);
  std::string cue = TestDir() + name + ".cue";
  WriteText(cue, "FILE \"" + name + ".iso\" BINARY\n  TRACK 01 MODE1/2048\n    INDEX 01 00:00:00\n");
  return cue;
}

}  // namespace cdtest
