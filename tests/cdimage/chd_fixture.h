// CHD fixtures made at test time with the project's own writer.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "chd_writer.h"
#include "test_dir.h"

namespace chdtest {

// The name is joined on with no separator, so the folder text from TestDir has to end in one.
inline std::string TempPath(const std::string& name) { return cdtest::TestDir() + name; }

// n frames of 2,448 bytes; every byte tells its frame and place.
inline std::vector<uint8_t> Frames(int n) {
  std::vector<uint8_t> v(size_t(n) * 2448);
  for (size_t i = 0; i < v.size(); i++) {
    size_t f = i / 2448, b = i % 2448;
    // Multiplying by 13 alone would repeat every 256 bytes; b >> 8 breaks that, so in frame 0 byte
    // 0 is 0 and byte 256 is 1.
    v[i] = uint8_t((f * 7 + b * 13 + (b >> 8)) ^ (f >> 3));
  }
  return v;
}

inline ChdMeta Cht2(int track, const char* type, int frames, int pregap = 0, const char* pgtype = "MODE1",
                    int postgap = 0) {
  char text[256];
  std::snprintf(text, sizeof(text), "TRACK:%d TYPE:%s SUBTYPE:NONE FRAMES:%d PREGAP:%d PGTYPE:%s PGSUB:NONE POSTGAP:%d",
                track, type, frames, pregap, pgtype, postgap);
  return {0x43485432u, text, 1};
}

// A failed write is only an EXPECT, so the path still comes back and the caller must check its own
// open. The default hunk holds 8 frames, 19,584 bytes.
inline std::string MakeChd(const std::string& name, std::vector<ChdMeta> meta, const std::vector<uint8_t>& data,
                           uint32_t codec = 0, int version = 5, uint32_t hunkBytes = 8 * 2448) {
  ChdWriteOptions options;
  options.version = version;
  options.codec = codec;
  options.hunkBytes = hunkBytes;
  options.meta = std::move(meta);
  std::string path = TempPath(name);
  std::string error = ChdWrite(path, options, data);
  EXPECT_EQ(error, "");
  return path;
}

}  // namespace chdtest
