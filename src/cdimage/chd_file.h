// The CHD container: header, hunk map, hunk reads and metadata of versions 3, 4 and 5.
#pragma once

#include <cstdint>

struct RFILE;
struct chd_file;

enum chd_error {
  CHDERR_NONE = 0,
  CHDERR_INVALID_PARAMETER,
  CHDERR_INVALID_FILE,
  CHDERR_INVALID_DATA,
  CHDERR_UNSUPPORTED_VERSION,
  CHDERR_UNSUPPORTED_FORMAT,
  CHDERR_REQUIRES_PARENT,
  CHDERR_OUT_OF_MEMORY,
  CHDERR_READ_ERROR,
  CHDERR_HUNK_OUT_OF_RANGE,
  CHDERR_DECOMPRESSION_ERROR,
  CHDERR_METADATA_NOT_FOUND,
};

enum { CHD_OPEN_READ = 1 };

// Hunks above this size are refused before anything is allocated for them.
enum { CHD_MAX_HUNK_BYTES = 1 << 20 };

struct chd_header {
  uint32_t length;
  uint32_t version;
  uint32_t flags;           // versions 3 and 4
  uint32_t compression[4];  // version 5: four codec tags; 3 and 4: the method in entry 0
  uint32_t hunkbytes;
  uint32_t totalhunks;
  uint32_t unitbytes;
  uint64_t logicalbytes;
  uint64_t mapoffset;
  uint64_t metaoffset;
  uint8_t sha1[20];
  uint8_t rawsha1[20];
  uint8_t parentsha1[20];
};

// Opens the CHD on stream (which stays the caller's). Only read-only opens without a parent.
chd_error chd_open_file(RFILE* stream, int mode, chd_file* parent, chd_file** out);
void chd_close(chd_file* chd);
const chd_header* chd_get_header(const chd_file* chd);
// Decodes hunk number hunk into buffer (hunkbytes bytes).
chd_error chd_read(chd_file* chd, uint32_t hunk, void* buffer);
// Entry number index of tag (0 matches every tag): copies up to outlen bytes of its data.
chd_error chd_get_metadata(chd_file* chd, uint32_t tag, uint32_t index, void* out, uint32_t outlen,
                           uint32_t* resultlen, uint32_t* resulttag, uint8_t* resultflags);
