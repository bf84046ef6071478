// Archive front over the zip reader and the 7z wrapper.
#include "cind/archive.h"

#include <zlib.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cind/un7z.h"
#include "cind/zip_reader.h"

namespace {

enum : int { KIND_NONE = -1, KIND_ZIP = 1, KIND_7Z = 2 };

// Tells which of the two handles is live. It is set after an open succeeds, and ZipClose uses it
// to choose the matching close call.
int s_kind = KIND_NONE;
unzFile s_zip = nullptr;
// Must match the reader's real position, since ZipSeek steps relative to it; code that moves the
// reader and keeps the archive open has to update it.
int s_current = 0;  // the member the zip reader stands on
__7z_file* s_7z = nullptr;

constexpr int kPathSize = 260;

// A path that does not fit is refused: a cut path could name another file.
bool FormatPath(char* out, const char* path, const char* ext) {
  // snprintf returns the length the whole text needs, even when it cuts it. A 257-character path
  // with ".zip" gives 261, which is refused; 259 characters is the longest full path that fits
  // with its terminator.
  int n = std::snprintf(out, kPathSize, "%s%s", path, ext);
  return n >= 0 && n < kPathSize;
}

// The members the reader can decode; anything else must not pass for data.
bool Decodable(uint32_t method) { return method == 0 || method == 8 || method == 93; }

// Steps the zip reader to member index.
int ZipSeek(int index) {
  if (index < 0) return 1;
  // The reader is stepped forward one member at a time, so an earlier index restarts from the
  // first. Standing on 5, index 7 takes two steps, while index 3 goes back to 0 and takes three.
  if (index < s_current) {
    if (unzGoToFirstFile(s_zip) != UNZ_OK) return 1;
    s_current = 0;
  }
  while (s_current < index) {
    if (unzGoToNextFile(s_zip) != UNZ_OK) return 1;
    s_current++;
  }
  return 0;
}

// Reads the current zip member whole into dest (room for len bytes).
int ZipReadCurrent(unzFile zip, uint8_t* dest, int len, int* written) {
  unz_file_info64 info;
  if (len < 0 || unzGetCurrentFileInfo64(zip, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK) return 1;
  // The size is checked against len before anything is decoded, so a member too large for dest
  // fails without touching it. This also keeps the narrowing cast below in range.
  if (!Decodable(info.compression_method) || info.uncompressed_size > static_cast<uint64_t>(len)) return 1;
  if (unzOpenCurrentFile(zip) != UNZ_OK) return 1;
  int got = unzReadCurrentFile(zip, dest, static_cast<uint32_t>(info.uncompressed_size));
  if (got >= 0 && written) *written = got;
  // Closed before got is examined, so a failed read does not leave the member open. Closing is
  // also where the zip library reports a CRC mismatch, once the member has been read to its end; a
  // short read therefore returns 1 and a complete but damaged member returns 2.
  int closed = unzCloseCurrentFile(zip);
  if (got < 0 || static_cast<uint64_t>(got) != info.uncompressed_size) return 1;
  if (closed == UNZ_CRCERROR) return 2;
  return closed == UNZ_OK ? 0 : 1;
}

// Selects the member through curr_file_idx, decompresses it, then compares a CRC-32 of the output
// with the stored one. On a mismatch (2), dest and written are already filled.
int Load7z(uint8_t* dest, int len, int* written, int index) {
  if (index < 0 || len < 0) return 1;
  s_7z->curr_file_idx = index;
  uint32_t got = 0;
  if (_7z_file_decompress(s_7z, dest, static_cast<uint32_t>(len), &got) != _7ZERR_NONE) return 1;
  if (written) *written = static_cast<int>(got);
  uint32_t crc = static_cast<uint32_t>(crc32(0, dest, got));
  return crc != Un7zFileCrc(s_7z, static_cast<uint32_t>(index)) ? 2 : 0;
}

// The failure paths here close the archive, so the caller must call ZipOpen again; List7z leaves
// it open when it fails.
int ListZip(ZipEntry** list, int* count) {
  unz_global_info64 gi;
  unzGetGlobalInfo64(s_zip, &gi);
  // The reader caps the count by what the central directory can hold.
  if (gi.number_entry > static_cast<uint64_t>(INT_MAX) / sizeof(ZipEntry)) {
    ZipClose();
    return 1;
  }
  int n = static_cast<int>(gi.number_entry);
  // At least one element is allocated, so an empty list is not mistaken for a failed allocation.
  // Zeroed memory gives entries that are never filled a null name.
  ZipEntry* entries = static_cast<ZipEntry*>(std::calloc(n ? n : 1, sizeof(ZipEntry)));
  if (!entries) {
    ZipClose();
    return 1;
  }
  if (unzGoToFirstFile(s_zip) != UNZ_OK) {
    ZipClose();
    std::free(entries);
    return 1;
  }
  for (int i = 0; i < n; i++) {
    unz_file_info64 info;
    if (unzGetCurrentFileInfo64(s_zip, &info, nullptr, 0, nullptr, 0, nullptr, 0) == UNZ_OK) {
      // The first query supplies the name length and the second fills the name, with one more byte
      // for the terminator.
      char* name = static_cast<char*>(ArchiveNameAlloc(info.size_filename + 1));
      if (name && unzGetCurrentFileInfo64(s_zip, &info, name, info.size_filename + 1, nullptr, 0, nullptr, 0) ==
                      UNZ_OK) {
        entries[i] = ZipEntry{name, static_cast<uint32_t>(info.uncompressed_size), info.crc};
      } else {
        std::free(name);
      }
    }
    // If the reader cannot advance, the remaining entries stay zeroed, yet count still reports n;
    // callers must accept null names.
    if (i + 1 < n && unzGoToNextFile(s_zip) != UNZ_OK) break;
  }
  *list = entries;
  if (count) *count = n;
  // The walk left the reader on a later member; rewinding keeps it in step with s_current for the
  // next ZipSeek.
  unzGoToFirstFile(s_zip);
  s_current = 0;
  return 0;
}

int List7z(ZipEntry** list, int* count) {
  uint32_t n = Un7zFileCount(s_7z);
  if (n > static_cast<uint32_t>(INT_MAX) / sizeof(ZipEntry)) return 1;
  ZipEntry* entries = static_cast<ZipEntry*>(std::calloc(n ? n : 1, sizeof(ZipEntry)));
  if (!entries) return 1;
  for (uint32_t i = 0; i < n; i++) {
    uint32_t units = 0;
    const char16_t* wide = Un7zFileName(s_7z, i, &units);
    // Narrow text: the low 8 bits of each unit. An entry whose name cannot be allocated stays
    // empty in its own place, so later members keep their indexes.
    char* name = static_cast<char*>(ArchiveNameAlloc(units ? units : 1));
    if (!name) continue;
    for (uint32_t k = 0; k < units; k++) name[k] = static_cast<char>(wide[k] & 0xFF);
    if (!units) name[0] = 0;
    entries[i] = ZipEntry{name, static_cast<uint32_t>(Un7zFileSize(s_7z, i)), Un7zFileCrc(s_7z, i)};
  }
  *list = entries;
  if (count) *count = static_cast<int>(n);
  s_current = 0;
  return 0;
}

// Finds a zip member by name, ignoring ASCII letter case; names too long for the buffer never match.
int ZipFind(unzFile zip, uint64_t count, const char* name) {
  if (unzGoToFirstFile(zip) != UNZ_OK) return 1;
  // A null name selects the first member, where the reader now stands. On success the reader is
  // left on the match, which LoadOneZip relies on.
  if (!name) return 0;
  for (uint64_t i = 0; i < count; i++) {
    unz_file_info64 info;
    char member[kPathSize];
    if (unzGetCurrentFileInfo64(zip, &info, member, sizeof member, nullptr, 0, nullptr, 0) != UNZ_OK) return 1;
    // size_filename is the full length even when member received a cut name, so this test keeps a
    // truncated name from matching.
    if (info.size_filename < sizeof member && unzStringFileNameCompare(member, name, 2) == 0) return 0;
    if (unzGoToNextFile(zip) != UNZ_OK) return 1;
  }
  return 1;
}

// With *buffer null, the function allocates the memory and the caller frees it. Otherwise *buffer
// must already have room for the whole uncompressed member, because its capacity is not passed in.
int LoadOneZip(const char* name, void** buffer, int* written) {
  unz_global_info64 gi;
  if (unzGetGlobalInfo64(s_zip, &gi) != UNZ_OK || gi.number_entry < 1) return 1;
  if (ZipFind(s_zip, gi.number_entry, name) != 0) return 1;
  unz_file_info64 info;
  if (unzGetCurrentFileInfo64(s_zip, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK) return 1;
  if (info.uncompressed_size > static_cast<uint64_t>(INT_MAX)) return 1;
  int size = static_cast<int>(info.uncompressed_size);
  bool allocated = false;
  if (!*buffer) {
    *buffer = std::malloc(size ? size : 1);
    if (!*buffer) return 1;
    allocated = true;
  }
  int r = ZipReadCurrent(s_zip, static_cast<uint8_t*>(*buffer), size, written);
  // A CRC mismatch also discards the data when the buffer was allocated here. A buffer supplied by
  // the caller is never freed.
  if (r != 0 && allocated) {
    std::free(*buffer);
    *buffer = nullptr;
  }
  return r;
}

// Follows the buffer rules of LoadOneZip, but a null name is an error here instead of meaning the
// first member.
int LoadOne7z(const char* name, void** buffer, int* written) {
  if (!name) return 1;
  int index = _7z_search_crc_match(s_7z, 0, name, static_cast<int>(std::strlen(name)), false, true);
  if (index < 0) return 1;
  uint64_t size = Un7zFileSize(s_7z, static_cast<uint32_t>(index));
  if (size > static_cast<uint64_t>(INT_MAX)) return 1;
  bool allocated = false;
  if (!*buffer) {
    *buffer = std::malloc(size ? size : 1);
    if (!*buffer) return 1;
    allocated = true;
  }
  int r = Load7z(static_cast<uint8_t*>(*buffer), static_cast<int>(size), written, index);
  if (r != 0 && allocated) {
    std::free(*buffer);
    *buffer = nullptr;
  }
  if (r == 0) s_current = 0;
  return r;
}

}  // namespace

// Names are released with free, so a replacement must return memory that free accepts, or null.
void* (*ArchiveNameAlloc)(size_t size) = std::malloc;

int ZipOpen(char* path) {
  // One archive at a time: a previous one still open is closed rather than leaked.
  ZipClose();
  if (!path) return 1;
  char full[kPathSize];
  if (!FormatPath(full, path, ".zip")) return 1;
  s_zip = unzOpen(full);
  if (s_zip) {
    s_kind = KIND_ZIP;
    // A zip that opens but has no reachable first member is a failure; the .7z name is tried only
    // when unzOpen itself fails.
    if (unzGoToFirstFile(s_zip) != UNZ_OK) {
      unzClose(s_zip);
      s_zip = nullptr;
      s_kind = KIND_NONE;
      return 1;
    }
    s_current = 0;
    return 0;
  }
  if (!FormatPath(full, path, ".7z")) return 1;
  if (_7z_file_open(full, &s_7z) != _7ZERR_NONE) return 1;
  s_kind = KIND_7Z;
  s_current = 0;
  return 0;
}

// May be called with nothing open. Clearing the handles and the kind makes a repeated call
// harmless.
int ZipClose() {
  if (s_kind == KIND_ZIP && s_zip) unzClose(s_zip);
  if (s_kind == KIND_7Z && s_7z) _7z_file_close(s_7z);
  s_zip = nullptr;
  s_7z = nullptr;
  s_kind = KIND_NONE;
  return 0;
}

int ZipGetList(ZipEntry** list, int* count) {
  if (!list) return 1;
  if (s_kind == KIND_ZIP && s_zip) return ListZip(list, count);
  if (s_kind == KIND_7Z && s_7z) return List7z(list, count);
  return 1;
}

int ZipLoadFile(uint8_t* dest, int len, int* written, int index) {
  if (s_kind == KIND_ZIP && s_zip) {
    if (ZipSeek(index) != 0) return 1;
    return ZipReadCurrent(s_zip, dest, len, written);
  }
  if (s_kind == KIND_7Z && s_7z) return Load7z(dest, len, written, index);
  return 1;
}

// Opens, loads and closes in one call. ZipOpen drops an archive opened earlier, so nothing is open
// afterwards; a null buffer is rejected first and leaves the earlier archive alone.
int ZipLoadOneFile(char* path, const char* name, void** buffer, int* written) {
  if (!buffer || ZipOpen(path) != 0) return 1;
  int r = 1;
  if (s_kind == KIND_ZIP) r = LoadOneZip(name, buffer, written);
  if (s_kind == KIND_7Z) r = LoadOne7z(name, buffer, written);
  ZipClose();
  return r;
}
