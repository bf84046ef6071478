// 7z archives: open through a cache of recently closed ones, search, and extract with the decoded
// folder held so that the members of one solid block are decoded once.
#include "cind/un7z.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "cind/sz_reader.h"
#include "platform/file/file_stream.h"

namespace {

// Opens 7z archives, finds a member by name or CRC and copies its unpacked bytes out, keeping
// closed archives parsed in a small array for a later open of the same path. A caller opens,
// searches, then decompresses: the search stores the chosen index in the archive, and extraction
// takes it from there. The container reader pulls its bytes through ReadAt, which seeks and reads
// on the archive's own stream. An archive is either with its caller or in the array, and moves
// between the two on open and close, taking its last decoded folder along.
__7z_file* s_cache[_7Z_CACHE_SIZE];

// Encoded headers of real archives are far below this; a larger claim is hostile.
constexpr uint64_t kMaxHeaderSize = 256u << 20;

// Callback for the container reader: returns 0 only when all size bytes arrived, so File_Read is
// repeated after short reads and an end of file in the middle counts as failure.
int ReadAt(void* opaque, uint64_t pos, void* buf, size_t size) {
  CSzFile* f = static_cast<CSzFile*>(opaque);
  if (pos > static_cast<uint64_t>(INT64_MAX)) return 1;
  int64_t offset = static_cast<int64_t>(pos);
  if (File_Seek(f, &offset, SZ_SEEK_SET) != 0) return 1;
  uint8_t* p = static_cast<uint8_t*>(buf);
  while (size > 0) {
    uint64_t n = size;
    if (File_Read(f, p, &n) != 0 || n == 0) return 1;
    p += n;
    size -= n;
  }
  return 0;
}

// The result points into the archive, so it must not outlive it.
SzInput InputOf(__7z_file* a) { return SzInput{&a->archiveStream, ReadAt, a->archiveStream.length}; }

// Accepts null and partly built archives, which lets _7z_file_open use it on failure. The folder
// buffer goes through allocImp, which ends in std::free.
void Destroy(__7z_file* a) {
  if (!a) return;
  if (a->archiveStream.file) rfclose(a->archiveStream.file);
  std::free(a->filename);
  if (a->outBuffer) a->allocImp.Free(&a->allocImp, a->outBuffer);
  if (a->inited) delete a->db;
  std::free(a);
}

}  // namespace

void* SZipAlloc(const ISzAlloc*, size_t size) { return size == 0 ? nullptr : std::malloc(size); }
void SZipFree(const ISzAlloc*, void* address) {
  if (address) std::free(address);
}

void File_Construct(CSzFile* p) { p->file = nullptr; }
// Opens nothing: reports 0 when a stream is already attached and 1 otherwise.
int InFile_Open(CSzFile* p, const char*) { return p->file ? 0 : 1; }
int OutFile_Open(CSzFile* p, const char*) { return p->file ? 0 : 1; }
int File_Close(CSzFile*) { return 0; }
int File_Write(CSzFile*, const void*, uint64_t*) { return 0; }

int File_Read(CSzFile* p, void* data, uint64_t* size) {
  if (!p->file) {
    std::printf("un7z.c: called File_Read without file\n");
    return 1;
  }
  uint64_t want = *size;
  if (want == 0) return 0;
  // The adapter's pos is the position that counts, so the stream is moved there before each read.
  rfseek(p->file, p->pos, RFILE_SEEK_SET);
  int64_t got = rfread(data, 1, want, p->file);
  *size = got > 0 ? static_cast<uint64_t>(got) : 0;
  p->pos += static_cast<int64_t>(*size);
  return 0;
}

int File_Seek(CSzFile* p, int64_t* offset, ESzSeek origin) {
  switch (origin) {
    case SZ_SEEK_SET: p->pos = *offset; break;
    case SZ_SEEK_CUR: p->pos += *offset; break;
    case SZ_SEEK_END: p->pos = static_cast<int64_t>(p->length) + *offset; break;
  }
  *offset = p->pos;
  return 0;
}

int File_GetLength(CSzFile* p, uint64_t* length) {
  *length = p->length;
  return 0;
}

__7z_error _7z_file_open(const char* path, __7z_file** out) {
  *out = nullptr;
  if (!path) return _7ZERR_FILE_ERROR;
  // A hit empties the slot and gives the archive to the caller, so a second open of the same path
  // meanwhile parses a new one. The stream of a cached archive stays closed until
  // _7z_file_decompress needs it.
  for (__7z_file*& slot : s_cache) {
    if (slot && std::strcmp(slot->filename, path) == 0) {
      *out = slot;
      slot = nullptr;
      return _7ZERR_NONE;
    }
  }
  __7z_file* a = static_cast<__7z_file*>(std::calloc(1, sizeof(__7z_file)));
  if (!a) return _7ZERR_OUT_OF_MEMORY;
  a->blockIndex = 0xFFFFFFFF;
  a->allocImp = ISzAlloc{SZipAlloc, SZipFree};
  a->allocTempImp = ISzAlloc{SZipAlloc, SZipFree};
  __7z_error err = _7ZERR_NONE;
  a->archiveStream.file = rfopen(path, "rb");
  if (!a->archiveStream.file) err = _7ZERR_FILE_ERROR;
  if (!err) {
    int64_t length = rfsize(a->archiveStream.file);
    if (length < 0) err = _7ZERR_FILE_ERROR;
    a->archiveStream.length = length < 0 ? 0 : static_cast<uint64_t>(length);
  }
  if (!err) {
    a->db = new (std::nothrow) SzDb;
    if (!a->db) err = _7ZERR_OUT_OF_MEMORY;
  }
  if (!err) {
    a->inited = 1;
    SzInput in = InputOf(a);
    err = static_cast<__7z_error>(SzDbOpen(a->db, &in, kMaxHeaderSize));
  }
  if (!err) {
    size_t n = std::strlen(path) + 1;
    a->filename = static_cast<char*>(std::malloc(n));
    if (a->filename)
      std::memcpy(a->filename, path, n);
    else
      err = _7ZERR_OUT_OF_MEMORY;
  }
  if (err) {
    if (!a->inited) delete a->db;
    Destroy(a);
    return err;
  }
  *out = a;
  return _7ZERR_NONE;
}

// The archive passes to the cache here and may be destroyed by a later close, so the caller must
// drop the pointer.
void _7z_file_close(__7z_file* a) {
  if (!a) return;
  if (a->archiveStream.file) {
    rfclose(a->archiveStream.file);
    a->archiveStream.file = nullptr;
  }
  // Most recently closed first: shift the slots before the first empty one down by one.
  int free_slot = _7Z_CACHE_SIZE - 1;
  for (int i = 0; i < _7Z_CACHE_SIZE - 1; i++) {
    if (!s_cache[i]) {
      free_slot = i;
      break;
    }
  }
  // The last slot is chosen when slots 0 to 6 are taken. Destroy ignores null, so an archive is
  // dropped only if slot 7 is taken as well. With just slots 0 to 2 in use, free_slot is 3 and
  // nothing is lost.
  if (free_slot == _7Z_CACHE_SIZE - 1) Destroy(s_cache[free_slot]);
  for (int i = free_slot; i > 0; i--) s_cache[i] = s_cache[i - 1];
  s_cache[0] = a;
}

void _7z_file_cache_clear() {
  for (__7z_file*& slot : s_cache) {
    Destroy(slot);
    slot = nullptr;
  }
}

__7z_file* Un7zCacheSlot(int slot) { return slot >= 0 && slot < _7Z_CACHE_SIZE ? s_cache[slot] : nullptr; }

uint32_t Un7zFileCount(const __7z_file* a) { return a ? static_cast<uint32_t>(a->db->files.size()) : 0; }

const char16_t* Un7zFileName(const __7z_file* a, uint32_t i, uint32_t* units) {
  if (!a || i >= a->db->files.size()) return nullptr;
  const SzFileEntry& e = a->db->files[i];
  if (units) *units = e.name_units;
  return a->db->names.data() + e.name_offset;
}

uint64_t Un7zFileSize(const __7z_file* a, uint32_t i) {
  return a && i < a->db->files.size() ? a->db->files[i].size : 0;
}

uint32_t Un7zFileCrc(const __7z_file* a, uint32_t i) {
  return a && i < a->db->files.size() && a->db->files[i].crc_defined ? a->db->files[i].crc : 0;
}

bool Un7zFileIsDir(const __7z_file* a, uint32_t i) { return a && i < a->db->files.size() && a->db->files[i].is_dir; }

int _7z_search_crc_match(__7z_file* a, uint32_t crc, const char* name, int nameLength, bool matchCrc,
                         bool matchName) {
  if (!a) return -1;
  uint32_t count = Un7zFileCount(a);
  for (uint32_t i = 0; i < count; i++) {
    if (Un7zFileIsDir(a, i)) continue;
    uint32_t units = 0;
    const char16_t* n = Un7zFileName(a, i, &units);
    // units counts the terminator: a 5-character name must show 6 units.
    bool name_ok = nameLength >= 0 && name && units == static_cast<uint32_t>(nameLength) + 1;
    for (int j = 0; name_ok && j < nameLength; j++) {
      uint32_t u = n[j];
      // Only ASCII capitals of the stored name are lowered; the result is compared with the sought
      // byte both as it is and lowered, so a stored 'A' matches 'a' and 'A'.
      if (u >= 'A' && u <= 'Z') u |= 0x20;
      unsigned char c = static_cast<unsigned char>(name[j]);
      name_ok = u == c || u == static_cast<uint32_t>(std::tolower(c));
    }
    bool crc_ok = Un7zFileCrc(a, i) == crc;
    bool taken = matchCrc && matchName ? (name_ok && crc_ok) : matchCrc ? crc_ok : matchName ? name_ok : false;
    if (taken) {
      a->curr_file_idx = static_cast<int32_t>(i);
      a->curr_length = Un7zFileSize(a, i);
      a->curr_crc = Un7zFileCrc(a, i);
      return static_cast<int>(i);
    }
  }
  return -1;
}

// Works on the member that _7z_search_crc_match last stored; a failure leaves written untouched.
__7z_error _7z_file_decompress(__7z_file* a, void* buffer, uint32_t length, uint32_t* written) {
  if (!a || a->curr_file_idx < 0 || static_cast<uint32_t>(a->curr_file_idx) >= a->db->files.size())
    return _7ZERR_FILE_ERROR;
  const SzFileEntry& e = a->db->files[a->curr_file_idx];
  // A member that does not fit would be delivered cut: refuse it rather than pass it off whole.
  if (e.size > length) return _7ZERR_FILE_ERROR;
  if (e.folder < 0) {
    if (written) *written = 0;
    return _7ZERR_NONE;
  }
  if (!a->archiveStream.file) {
    a->archiveStream.pos = 0;
    a->archiveStream.file = rfopen(a->filename, "rb");
    if (!a->archiveStream.file) return _7ZERR_FILE_ERROR;
  }
  uint32_t folder = static_cast<uint32_t>(e.folder);
  if (a->blockIndex != folder || !a->outBuffer) {
    // The old folder is dropped and marked as none before decoding, so a failed decode leaves no
    // stale buffer and the next call tries again.
    if (a->outBuffer) a->allocImp.Free(&a->allocImp, a->outBuffer);
    a->outBuffer = nullptr;
    a->outBufferSize = 0;
    a->blockIndex = 0xFFFFFFFF;
    SzInput in = InputOf(a);
    uint8_t* out = nullptr;
    size_t out_size = 0;
    int err = SzDbDecodeFolder(a->db, &in, folder, UINT64_MAX, &out, &out_size);
    if (err) return static_cast<__7z_error>(err);
    a->outBuffer = out;
    a->outBufferSize = out_size;
    a->blockIndex = folder;
  }
  // Subtracting avoids overflow in offset plus size: with 100 bytes held and offset 60, a size of
  // 50 is refused since only 40 remain.
  if (e.offset > a->outBufferSize || e.size > a->outBufferSize - e.offset) return _7ZERR_FILE_ERROR;
  if (e.size) std::memcpy(buffer, a->outBuffer + e.offset, e.size);
  if (written) *written = static_cast<uint32_t>(e.size);
  return _7ZERR_NONE;
}
