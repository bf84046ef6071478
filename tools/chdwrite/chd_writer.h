// A small CHD writer for tests: versions 3, 4 and 5, metadata, and hunks stored plain or through
// zlib, LZMA, zstd, FLAC and their CD forms, and Huffman with a fixed tree for bytes 0 to 64.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct CDImage;

struct ChdMeta {
  uint32_t tag;
  std::string text;    // stored with its terminating zero
  uint8_t flags = 1;   // 1: part of the overall digest
};

struct ChdWriteOptions {
  int version = 5;
  // Version 5: 0 writes the uncompressed layout; else the codec tag every hunk tries (a hunk that
  // does not shrink is stored plain). Versions 3 and 4: 0 plain, anything else deflate.
  uint32_t codec = 0;
  uint32_t hunkBytes = 8 * 2448;
  uint32_t unitBytes = 2448;
  bool selfRefs = true;  // identical hunks as references to the first
  std::vector<ChdMeta> meta;
};

// Writes data (the logical bytes) as a CHD at path. Empty on success, else what went wrong.
std::string ChdWrite(const std::string& path, const ChdWriteOptions& options, const std::vector<uint8_t>& data);

// The overall digest of version 5 headers: the raw digest with the digests of the checksummed
// metadata entries.
void ChdOverallSha1(const uint8_t raw[20], const std::vector<ChdMeta>& meta, uint8_t out[20]);

// CD frames (2,448 bytes, each track padded to four frames) and "CHT2" entries for every track of
// an open image, pregaps that the image stores kept as stored. Audio goes in byte-swapped.
std::string ChdFramesFromImage(CDImage* image, std::vector<uint8_t>* frames, std::vector<ChdMeta>* meta);
