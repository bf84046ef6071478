// 7z container reader: signature header, plain and encoded headers, folders with their coders,
// substreams, file properties and names. Folders are decoded whole (Copy, LZMA, LZMA2, BCJ x86,
// Deflate, BZip2); any other coder is a file error.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Results, the values of the 7z wrapper's error codes.
enum : int { SZR_OK = 0, SZR_NO_MEMORY = 1, SZR_FILE_ERROR = 2 };

// Random-access input: read exactly size bytes at pos (0) or fail (non-zero).
struct SzInput {
  void* opaque;
  int (*read_at)(void* opaque, uint64_t pos, void* buf, size_t size);
  uint64_t size;
};

struct SzCoder {
  uint8_t id[8];
  uint32_t id_size;
  uint32_t num_in;
  uint32_t num_out;
  std::vector<uint8_t> props;
};

struct SzFolder {
  std::vector<SzCoder> coders;
  std::vector<std::pair<uint32_t, uint32_t>> bind_pairs;  // in index, out index
  std::vector<uint32_t> packed;                           // in indexes fed by packed streams
  std::vector<uint64_t> unpack_sizes;                     // one per out stream
  uint32_t first_pack_stream;
  uint32_t num_substreams;
  bool crc_defined;
  uint32_t crc;
};

struct SzFileEntry {
  uint64_t size;
  uint64_t offset;  // inside its folder's output
  int32_t folder;   // -1 without a stream
  uint32_t crc;
  bool crc_defined;
  bool is_dir;
  uint32_t name_offset;  // in units of names, terminator included in name_units
  uint32_t name_units;
};

struct SzDb {
  std::vector<uint64_t> pack_pos;   // absolute file position of each packed stream
  std::vector<uint64_t> pack_size;
  std::vector<SzFolder> folders;
  std::vector<SzFileEntry> files;
  std::vector<char16_t> names;
};

// Reads the archive's database. max_header caps the bytes an encoded header may unpack to.
int SzDbOpen(SzDb* db, const SzInput* in, uint64_t max_header);
// The size of a folder's final output (0 for a bad index).
uint64_t SzDbFolderSize(const SzDb* db, uint32_t folder);
// Decodes a folder whole into a malloc'd buffer of SzDbFolderSize bytes, checking its CRC-32 when
// the archive records one. Folders larger than max_size are refused.
int SzDbDecodeFolder(const SzDb* db, const SzInput* in, uint32_t folder, uint64_t max_size, uint8_t** out,
                     size_t* out_size);
