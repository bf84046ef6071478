// 8-bit RGB PNG pictures for the picture tests: written and read by the tests only (one IDAT
// stream, filter 0 on every row), a difference picture for a frame that changed, and the check of
// a frame against its reference picture.
#pragma once

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace picture {

struct Picture {
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;
  bool operator==(const Picture&) const = default;
};

// XRGB8888 little-endian pixels, as the frontend's frames hold them.
inline Picture FromXrgb(const uint8_t* pixels, int width, int height) {
  Picture p{width, height, {}};
  for (size_t i = 0; i < size_t(width) * height * 4; i += 4) p.rgb.insert(p.rgb.end(), {pixels[i + 2], pixels[i + 1], pixels[i]});
  return p;
}

inline void PutChunk(std::string& out, const char* type, const std::string& body) {
  auto be32 = [&](uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) out += char(v >> s);
  };
  be32(uint32_t(body.size()));
  const std::string typed = std::string(type) + body;
  out += typed;
  be32(uint32_t(crc32(0, reinterpret_cast<const Bytef*>(typed.data()), uInt(typed.size()))));
}

inline bool WritePng(const std::string& path, const Picture& p) {
  std::string raw;
  for (int y = 0; y < p.height; y++) {
    raw += '\0';
    raw.append(reinterpret_cast<const char*>(p.rgb.data()) + size_t(y) * p.width * 3, size_t(p.width) * 3);
  }
  uLongf size = compressBound(uLong(raw.size()));
  std::string packed(size, '\0');
  compress2(reinterpret_cast<Bytef*>(packed.data()), &size, reinterpret_cast<const Bytef*>(raw.data()), uLong(raw.size()), 9);
  packed.resize(size);
  std::string header;
  for (uint32_t v : {uint32_t(p.width), uint32_t(p.height)})
    for (int s = 24; s >= 0; s -= 8) header += char(v >> s);
  header += std::string("\x08\x02\x00\x00\x00", 5);
  std::string png = "\x89PNG\r\n\x1a\n";
  PutChunk(png, "IHDR", header);
  PutChunk(png, "IDAT", packed);
  PutChunk(png, "IEND", "");
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream f(path, std::ios::binary);
  f.write(png.data(), std::streamsize(png.size()));
  return bool(f);
}

// What WritePng wrote; anything else is an empty picture.
inline Picture ReadPng(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  const std::string png((std::istreambuf_iterator<char>(f)), {});
  auto be32 = [&](size_t at) {
    return uint32_t(uint8_t(png[at])) << 24 | uint32_t(uint8_t(png[at + 1])) << 16 | uint32_t(uint8_t(png[at + 2])) << 8 |
           uint8_t(png[at + 3]);
  };
  Picture p;
  std::string packed;
  for (size_t at = 8; at + 12 <= png.size();) {
    const uint32_t length = be32(at);
    if (at + 12 + length > png.size()) return {};
    const std::string type = png.substr(at + 4, 4);
    if (type == "IHDR" && length >= 13) {
      p.width = int(be32(at + 8));
      p.height = int(be32(at + 12));
    } else if (type == "IDAT") {
      packed += png.substr(at + 8, length);
    }
    at += 12 + length;
  }
  if (p.width <= 0 || p.height <= 0 || p.width > 4096 || p.height > 4096) return {};
  std::vector<uint8_t> raw(size_t(p.height) * (size_t(p.width) * 3 + 1));
  uLongf size = uLongf(raw.size());
  if (uncompress(raw.data(), &size, reinterpret_cast<const Bytef*>(packed.data()), uLong(packed.size())) != Z_OK ||
      size != raw.size()) {
    return {};
  }
  for (int y = 0; y < p.height; y++) {
    const uint8_t* row = raw.data() + size_t(y) * (size_t(p.width) * 3 + 1);
    if (row[0] != 0) return {};
    p.rgb.insert(p.rgb.end(), row + 1, row + 1 + size_t(p.width) * 3);
  }
  return p;
}

// The reference dimmed, with the pixels that differ in magenta; `changed` counts them.
inline Picture Difference(const Picture& want, const Picture& got, int& changed) {
  Picture d = want;
  changed = 0;
  for (size_t i = 0; i + 2 < d.rgb.size(); i += 3) {
    const bool same = i + 2 < got.rgb.size() && std::equal(&want.rgb[i], &want.rgb[i] + 3, &got.rgb[i]);
    if (same) {
      for (int c = 0; c < 3; c++) d.rgb[i + c] = uint8_t(want.rgb[i + c] / 4);
    } else {
      d.rgb[i] = 255, d.rgb[i + 1] = 0, d.rgb[i + 2] = 255;
      changed++;
    }
  }
  return d;
}

// Checks a frame against the reference tests/fixtures/pictures/NAME.png of the source tree. A frame
// that differs is saved, with a difference picture, as NAME-actual.png and NAME-diff.png in `out`.
// With QARN_REBASELINE set in the environment the frame becomes the reference instead.
inline void ExpectReference(const std::string& name, const Picture& got, const std::string& out) {
  const std::string reference = std::string(QARN_SOURCE_DIR) + "/tests/fixtures/pictures/" + name + ".png";
  if (std::getenv("QARN_REBASELINE")) {
    EXPECT_TRUE(WritePng(reference, got)) << reference;
    return;
  }
  const Picture want = ReadPng(reference);
  if (want == got) return;
  int changed = 0;
  const Picture diff = Difference(want, got, changed);
  const std::string gotPath = out + "/" + name + "-actual.png", diffPath = out + "/" + name + "-diff.png";
  WritePng(gotPath, got);
  WritePng(diffPath, diff);
  ADD_FAILURE() << "the frame differs from " << reference << " in " << changed << " pixels (magenta in " << diffPath
                << "); the frame drawn is " << gotPath;
}

}  // namespace picture
