// Writes an uncompressed 24-bit bitmap file, as the banner files are read.
#pragma once

#include <cstdint>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

// pixel(x, y) gives 0xRRGGBB with y counted from the top. Returns false when the file cannot be
// written.
inline bool LauncherWriteBmp(const std::string& path, int width, int height,
                             const std::function<uint32_t(int x, int y)>& pixel) {
  const uint32_t row_bytes = (static_cast<uint32_t>(width) * 3 + 3) & ~3u;
  const uint32_t image_bytes = row_bytes * static_cast<uint32_t>(height);
  std::vector<uint8_t> file(54 + image_bytes, 0);
  auto put32 = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) file[at + i] = static_cast<uint8_t>(v >> (8 * i));
  };
  file[0] = 'B';
  file[1] = 'M';
  put32(2, static_cast<uint32_t>(file.size()));
  put32(10, 54);                              // offset of the pixels
  put32(14, 40);                              // BITMAPINFOHEADER
  put32(18, static_cast<uint32_t>(width));
  put32(22, static_cast<uint32_t>(height));   // positive: rows stored bottom-up
  file[26] = 1;                               // planes
  file[28] = 24;                              // bits per pixel
  put32(34, image_bytes);
  put32(38, 3780);                            // 96 dpi in pixels per metre
  put32(42, 3780);
  for (int y = 0; y < height; ++y) {
    uint8_t* row = &file[54 + static_cast<size_t>(height - 1 - y) * row_bytes];
    for (int x = 0; x < width; ++x) {
      uint32_t c = pixel(x, y);
      row[x * 3 + 0] = static_cast<uint8_t>(c);
      row[x * 3 + 1] = static_cast<uint8_t>(c >> 8);
      row[x * 3 + 2] = static_cast<uint8_t>(c >> 16);
    }
  }
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
  return static_cast<bool>(out.flush());
}
