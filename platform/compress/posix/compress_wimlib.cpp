// XPRESS Huffman through wimlib, one codec call per framed block.
#include <wimlib.h>

#include <cstdint>
#include <cstring>

#include "platform/compress/compress.h"

namespace {

// Raw bytes in a block; only the last one may be shorter. Both codecs are created for this size,
// so the two directions must agree on it.
constexpr size_t kBlock = 65536;
// Two 32-bit little-endian numbers: the block's raw size, then its stored size.
constexpr size_t kHeader = 8;

void Put32(uint8_t* p, uint32_t value) {
  for (int i = 0; i < 4; i++) p[i] = static_cast<uint8_t>(value >> (8 * i));
}
uint32_t Get32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

// Rounds up: 65537 bytes make 2 blocks, 0 bytes make none.
size_t BlockCount(size_t raw) { return (raw + kBlock - 1) / kBlock; }

}  // namespace

struct PlatformCompressor {
  wimlib_compressor* codec;
};
struct PlatformDecompressor {
  wimlib_decompressor* codec;
};

PlatformCompressor* PlatformCreateCompressor() {
  wimlib_compressor* codec = nullptr;
  if (wimlib_create_compressor(WIMLIB_COMPRESSION_TYPE_XPRESS, kBlock, 0, &codec) != 0) return nullptr;
  return new PlatformCompressor{codec};
}

void PlatformCloseCompressor(PlatformCompressor* compressor) {
  if (!compressor) return;
  wimlib_free_compressor(compressor->codec);
  delete compressor;
}

bool PlatformCompress(PlatformCompressor* compressor, const void* in, size_t in_size, void* out, size_t out_capacity,
                      size_t* out_size) {
  if (!compressor || !out_size || (in_size && !in)) return false;
  // Every block stored whole is the most the framing can take.
  size_t bound = in_size + BlockCount(in_size) * kHeader;
  // The capacity is held against the worst case, not the packed size, so the loop below needs no
  // checks of its own. For 100000 bytes the bound is 100016: two blocks, two headers.
  if (!out || out_capacity < bound) {
    *out_size = bound;
    return false;
  }
  const auto* src = static_cast<const uint8_t*>(in);
  auto* dst = static_cast<uint8_t*>(out);
  size_t written = 0;
  for (size_t at = 0; at < in_size; at += kBlock) {
    size_t raw = in_size - at < kBlock ? in_size - at : kBlock;
    uint8_t* header = dst + written;
    uint8_t* data = header + kHeader;
    // Only a strictly smaller result is kept; 0 means it did not fit.
    size_t packed = raw > 1 ? wimlib_compress(src + at, raw, data, raw - 1, compressor->codec) : 0;
    // Equal sizes in the header mark a block stored raw. A one-byte block cannot shrink and always
    // takes this way.
    if (packed == 0) {
      std::memcpy(data, src + at, raw);
      packed = raw;
    }
    Put32(header, static_cast<uint32_t>(raw));
    Put32(header + 4, static_cast<uint32_t>(packed));
    written += kHeader + packed;
  }
  *out_size = written;
  return true;
}

PlatformDecompressor* PlatformCreateDecompressor() {
  wimlib_decompressor* codec = nullptr;
  if (wimlib_create_decompressor(WIMLIB_COMPRESSION_TYPE_XPRESS, kBlock, &codec) != 0) return nullptr;
  return new PlatformDecompressor{codec};
}

void PlatformCloseDecompressor(PlatformDecompressor* decompressor) {
  if (!decompressor) return;
  wimlib_free_decompressor(decompressor->codec);
  delete decompressor;
}

// The framing carries no total, so the caller must know the raw size beforehand. The output
// position dictates how large each block has to be.
bool PlatformDecompress(PlatformDecompressor* decompressor, const void* in, size_t in_size, void* out,
                        size_t out_size) {
  if (!decompressor || (in_size && !in) || (out_size && !out)) return false;
  const auto* src = static_cast<const uint8_t*>(in);
  auto* dst = static_cast<uint8_t*>(out);
  size_t at = 0;
  for (size_t produced = 0; produced < out_size; produced += kBlock) {
    size_t expected = out_size - produced < kBlock ? out_size - produced : kBlock;
    if (in_size - at < kHeader) return false;
    size_t raw = Get32(src + at);
    size_t stored = Get32(src + at + 4);
    at += kHeader;
    // These sizes come from the input, so they are checked before they steer a copy or a decode.
    // The header check above keeps at within in_size, so the subtraction cannot wrap.
    if (raw != expected || stored == 0 || stored > raw || stored > in_size - at) return false;
    if (stored == raw) {
      std::memcpy(dst + produced, src + at, raw);
    } else if (wimlib_decompress(src + at, stored, dst + produced, raw, decompressor->codec) != 0) {
      return false;
    }
    at += stored;
  }
  // Bytes left after the last block are an error; with out_size 0 only an empty input passes.
  return at == in_size;
}
