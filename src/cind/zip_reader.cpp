// Zip reader. Offsets in the archive are as recorded; bytes before the zip file (a prepended stub)
// are added whenever the file is positioned.
#include "cind/zip_reader.h"

#include <zlib.h>
#include <zstd.h>

#include <cstdlib>
#include <cstring>

#include "platform/file/file_stream.h"

namespace {

// Reads zip archives: finds the directory from the end of the file, walks its entries, and unpacks
// the current one in pieces through zlib, Zstandard or a plain copy. Opening yields a Zip whose
// current entry is set by the unzGoTo calls and unzLocateFile; unzOpenCurrentFile3 then hangs a
// ReadState on it, unzReadCurrentFile drains that, and unzCloseCurrentFile checks the CRC and
// frees it. Both structs use one file stream, so a read must be preceded by a seek to its own
// place. File access goes through a table of callbacks, with the call_ helpers choosing between
// 64-bit and 32-bit versions.
constexpr uint32_t kInputBufferSize = 16384;
constexpr uint32_t kCentralHeaderSize = 46;
constexpr uint32_t kLocalHeaderSize = 30;
constexpr uint64_t kSearchWindow = 0xFFFF;
constexpr uint32_t kSearchChunk = 1024;
constexpr uint32_t kMaxLocateName = 256;

// State of one open entry, allocated zeroed by unzOpenCurrentFile3 and freed by FreeReadState. It
// copies the callbacks and the stream pointer, but the stream itself is closed by unzClose.
struct ReadState {
  uint8_t* read_buffer;
  z_stream stream;
  ZSTD_DStream* zstd;
  // Where the next refill reads; it runs ahead of the delivered data by whatever is still
  // buffered.
  uint64_t pos_in_zipfile;
  int decoder;  // 0 none, 8 inflate, 93 Zstandard
  uint64_t offset_local_extrafield;
  uint32_t size_local_extrafield;
  uint64_t pos_local_extrafield;
  uint64_t total_out;
  uint32_t crc32;
  // CRC from the central directory, compared with the running one on close.
  uint32_t crc32_wait;
  // Compressed bytes not yet read from the file; those waiting in read_buffer are already taken
  // off.
  uint64_t rest_read_compressed;
  uint64_t rest_read_uncompressed;
  zlib_filefunc64_32_def z;
  void* filestream;
  uint32_t compression_method;
  uint64_t byte_before_the_zipfile;
  // Nonzero hands out the compressed bytes as they are; also set for bzip2 entries, whatever the
  // caller asked for.
  int raw;
  // Zstandard input position inside read_buffer (inflate keeps its own).
  const uint8_t* next_in;
  uint32_t avail_in;
};

// The handle behind unzFile. cur_file_info and cur_file_offset describe the entry at
// pos_in_central_dir and hold only while current_file_ok is nonzero.
struct Zip {
  zlib_filefunc64_32_def z;
  void* filestream;
  unz_global_info64 gi;
  uint64_t byte_before_the_zipfile;
  uint64_t num_file;
  uint64_t pos_in_central_dir;
  int current_file_ok;
  // Position of the end record that was used, zip64 or classic; the directory must lie before it.
  uint64_t central_pos;
  uint64_t size_central_dir;
  uint64_t offset_central_dir;
  unz_file_info64 cur_file_info;
  uint64_t cur_file_offset;
  ReadState* read;
  int encrypted;
  int is_zip64;
  uint32_t keys[3];
  const z_crc_t* crc_table;
};

// Default file functions over the core's file streams.
void* rfile_open_file_func(void*, const char* path, int mode) {
  if (!path) return nullptr;
  const char* m = nullptr;
  // Plain reading is tested first, so the read-plus-existing mode that OpenInternal asks for gives
  // "rb". A mode that fits none of the three opens nothing.
  if ((mode & ZLIB_FILEFUNC_MODE_READWRITEFILTER) == ZLIB_FILEFUNC_MODE_READ)
    m = "rb";
  else if (mode & ZLIB_FILEFUNC_MODE_EXISTING)
    m = "r+b";
  else if (mode & ZLIB_FILEFUNC_MODE_CREATE)
    m = "wb";
  return m ? rfopen(path, m) : nullptr;
}
void* rfile_open64_file_func(void* opaque, const void* path, int mode) {
  return rfile_open_file_func(opaque, static_cast<const char*>(path), mode);
}
uint32_t rfile_read_file_func(void*, void* stream, void* buf, uint32_t size) {
  // A failed read turns into 0 bytes, so a caller such as GetField has to ask
  // rfile_error_file_func to tell it from the end of the file.
  int64_t n = rfread(buf, 1, size, static_cast<RFILE*>(stream));
  return n > 0 ? static_cast<uint32_t>(n) : 0;
}
uint32_t rfile_write_file_func(void*, void* stream, const void* buf, uint32_t size) {
  int64_t n = rfwrite(buf, 1, size, static_cast<RFILE*>(stream));
  return n > 0 ? static_cast<uint32_t>(n) : 0;
}
long rfile_tell_file_func(void*, void* stream) { return static_cast<long>(rftell(static_cast<RFILE*>(stream))); }
uint64_t rfile_tell64_file_func(void*, void* stream) {
  return static_cast<uint64_t>(rftell(static_cast<RFILE*>(stream)));
}
long rfile_seek_file_func(void*, void* stream, uint32_t offset, int origin) {
  if (origin > 2) return -1;
  return rfseek(static_cast<RFILE*>(stream), offset, origin) == 0 ? 0 : -1;
}
long rfile_seek64_file_func(void*, void* stream, uint64_t offset, int origin) {
  // rfseek takes a signed offset, so values above INT64_MAX are refused before the cast.
  if (origin > 2 || offset > static_cast<uint64_t>(INT64_MAX)) return -1;
  return rfseek(static_cast<RFILE*>(stream), static_cast<int64_t>(offset), origin) == 0 ? 0 : -1;
}
int rfile_close_file_func(void*, void* stream) { return rfclose(static_cast<RFILE*>(stream)); }
int rfile_error_file_func(void*, void* stream) { return rferror(static_cast<RFILE*>(stream)); }

// Reads one little-endian field of n bytes with one read. A short read gives 0 and is an error
// only when the stream reports one.
int GetField(const zlib_filefunc64_32_def* z, void* s, uint32_t n, uint64_t* out) {
  uint8_t b[8] = {};
  uint32_t got = z->zfile_func64.zread_file(z->zfile_func64.opaque, s, b, n);
  *out = 0;
  if (got != n) return z->zfile_func64.zerror_file(z->zfile_func64.opaque, s) ? UNZ_ERRNO : UNZ_OK;
  // Going from the last byte to the first puts the first byte lowest: 50 4B 01 02 gives
  // 0x02014B50, the form in which the header signatures are compared.
  for (uint32_t i = n; i-- > 0;) *out = (*out << 8) | b[i];
  return UNZ_OK;
}

int Get16(const zlib_filefunc64_32_def* z, void* s, uint32_t* v) {
  uint64_t x;
  int err = GetField(z, s, 2, &x);
  *v = static_cast<uint32_t>(x);
  return err;
}
int Get32(const zlib_filefunc64_32_def* z, void* s, uint32_t* v) {
  uint64_t x;
  int err = GetField(z, s, 4, &x);
  *v = static_cast<uint32_t>(x);
  return err;
}
int Get64(const zlib_filefunc64_32_def* z, void* s, uint64_t* v) { return GetField(z, s, 8, v); }

// Position (from the start) of the last occurrence of a 4-byte signature in the last 64 KiB - 1,
// or 0 when none is found.
uint64_t SearchSignature(const zlib_filefunc64_32_def* z, void* s, const uint8_t sig[4]) {
  if (call_zseek64(z, s, 0, ZLIB_FILEFUNC_SEEK_END) != 0) return 0;
  uint64_t size = call_ztell64(z, s);
  // back starts at 4, the length of a signature, so the loop needs at least 5 bytes to run.
  if (size == UINT64_MAX || size < 5) return 0;
  uint64_t max_back = size < kSearchWindow ? size : kSearchWindow;
  uint8_t buf[kSearchChunk + 4];
  uint64_t back = 4;
  while (back < max_back) {
    // Blocks overlap by 4 bytes, so a signature across a border is still found. For a size of 5000
    // the first block covers 3972 to 4999 and the next 2948 to 3975.
    back = back + kSearchChunk > max_back ? max_back : back + kSearchChunk;
    uint64_t read_pos = size - back;
    uint32_t read_size = static_cast<uint32_t>(size - read_pos < sizeof buf ? size - read_pos : sizeof buf);
    if (call_zseek64(z, s, read_pos, ZLIB_FILEFUNC_SEEK_SET) != 0) return 0;
    if (z->zfile_func64.zread_file(z->zfile_func64.opaque, s, buf, read_size) != read_size) return 0;
    // Starts at read_size - 4, the last place where 4 bytes fit, and goes down. As the blocks also
    // go from the end towards the start, the match nearest the end of the file wins.
    for (uint32_t i = read_size - 3; i-- > 0;)
      if (std::memcmp(buf + i, sig, 4) == 0) return read_pos + i;
  }
  return 0;
}

void DosDateToTm(uint32_t dos, tm_unz* t) {
  uint32_t date = dos >> 16;
  t->tm_mday = date & 0x1F;
  // Months count from 0 but years come out in full, so a year field of 20 gives 2000. Seconds are
  // stored halved: 29 means 58.
  t->tm_mon = ((date >> 5) & 0x0F) - 1;
  t->tm_year = ((date >> 9) & 0x7F) + 1980;
  t->tm_hour = (dos >> 11) & 0x1F;
  t->tm_min = (dos >> 5) & 0x3F;
  t->tm_sec = 2 * (dos & 0x1F);
}

// Reads up to want bytes at pos into buf (when buf is given), NUL-terminating when shorter than size.
int ReadVariable(Zip* s, uint64_t pos, uint32_t length, void* buf, uint32_t size, bool text) {
  // A caller that does not want this part passes null or size 0, and the stream is then left
  // alone.
  if (!buf || size == 0) return UNZ_OK;
  // A value as long as the buffer or longer is cut to fit and gets no terminator; a caller that
  // needs one must add it, as unzLocateFile does.
  uint32_t n = length < size ? length : size;
  if (text && length < size) static_cast<char*>(buf)[length] = 0;
  if (n == 0) return UNZ_OK;
  if (call_zseek64(&s->z, s->filestream, pos, ZLIB_FILEFUNC_SEEK_SET) != 0) return UNZ_ERRNO;
  if (s->z.zfile_func64.zread_file(s->z.zfile_func64.opaque, s->filestream, buf, n) != n) return UNZ_ERRNO;
  return UNZ_OK;
}

// Takes the zip64 extended information from the extra field, each block bounded by the field and
// each value by its block.
int ReadZip64Extra(Zip* s, uint64_t pos, uint32_t extra_len, unz_file_info64* info, uint64_t* local_offset,
                   uint32_t central_usize, uint32_t central_csize, uint32_t central_offset) {
  uint32_t acc = 0;
  while (acc + 4 <= extra_len) {
    // Seeking to the start of each block skips whatever the previous one left unread, such as a
    // block with another id.
    if (call_zseek64(&s->z, s->filestream, pos + acc, ZLIB_FILEFUNC_SEEK_SET) != 0) return UNZ_ERRNO;
    uint32_t id = 0, size = 0;
    if (Get16(&s->z, s->filestream, &id) != UNZ_OK || Get16(&s->z, s->filestream, &size) != UNZ_OK)
      return UNZ_ERRNO;
    uint32_t avail = extra_len - acc - 4;
    // A block that claims more than the field still holds is cut to it, so acc cannot pass
    // extra_len.
    if (size > avail) size = avail;
    if (id == 0x0001) {
      uint32_t used = 0;
      auto take = [&](uint64_t* v) -> int {
        if (used + 8 > size) return UNZ_OK;
        used += 8;
        return Get64(&s->z, s->filestream, v);
      };
      int err = UNZ_OK;
      // Values are present only for the fields that the central header marks as full, in this
      // fixed order. If only the compressed size is 0xFFFFFFFF, the first 8 bytes of the block are
      // that size. A block too short for a value leaves the 32-bit one in place.
      if (central_usize == 0xFFFFFFFF) err |= take(&info->uncompressed_size);
      if (central_csize == 0xFFFFFFFF) err |= take(&info->compressed_size);
      if (central_offset == 0xFFFFFFFF) err |= take(local_offset);
      if (info->disk_num_start == 0xFFFF && used + 4 <= size) {
        uint32_t d;
        err |= Get32(&s->z, s->filestream, &d);
        info->disk_num_start = d;
      }
      if (err != UNZ_OK) return UNZ_ERRNO;
    }
    acc += 4 + size;
  }
  return UNZ_OK;
}

// Reads the fixed header at pos_in_central_dir, then the name, extra field and comment behind it.
// The output pointers may be null. out and local_offset are written only when every step
// succeeded, while the name and extra buffers may already be filled when a later step fails.
int GetCurrentFileInfoInternal(Zip* s, unz_file_info64* out, uint64_t* local_offset, char* name, uint32_t name_size,
                               void* extra, uint32_t extra_size, char* comment, uint32_t comment_size) {
  const zlib_filefunc64_32_def* z = &s->z;
  void* f = s->filestream;
  uint64_t base = s->pos_in_central_dir + s->byte_before_the_zipfile;
  // A sum smaller than one of its parts has wrapped around 64 bits.
  if (base < s->pos_in_central_dir) return UNZ_BADZIPFILE;
  if (call_zseek64(z, f, base, ZLIB_FILEFUNC_SEEK_SET) != 0) return UNZ_ERRNO;
  unz_file_info64 info = {};
  uint32_t magic = 0, csize = 0, usize = 0, offset = 0;
  int err = Get32(z, f, &magic);
  if (err == UNZ_OK && magic != 0x02014B50) err = UNZ_BADZIPFILE;
  // The reads follow the order of the fields on disk, since each one just moves the stream on;
  // changing the order would mix the fields up.
  uint32_t* fields1[] = {&info.version, &info.version_needed, &info.flag, &info.compression_method};
  for (uint32_t* p : fields1)
    if (Get16(z, f, p) != UNZ_OK) err = UNZ_ERRNO;
  if (Get32(z, f, &info.dosDate) != UNZ_OK || Get32(z, f, &info.crc) != UNZ_OK || Get32(z, f, &csize) != UNZ_OK ||
      Get32(z, f, &usize) != UNZ_OK)
    err = UNZ_ERRNO;
  uint32_t* fields2[] = {&info.size_filename, &info.size_file_extra, &info.size_file_comment, &info.disk_num_start,
                         &info.internal_fa};
  for (uint32_t* p : fields2)
    if (Get16(z, f, p) != UNZ_OK) err = UNZ_ERRNO;
  if (Get32(z, f, &info.external_fa) != UNZ_OK || Get32(z, f, &offset) != UNZ_OK) err = UNZ_ERRNO;
  info.compressed_size = csize;
  info.uncompressed_size = usize;
  uint64_t local = offset;
  DosDateToTm(info.dosDate, &info.tmu_date);

  // Places are computed from the lengths and not taken from the stream, because ReadVariable may
  // read less than the whole part or nothing at all.
  uint64_t name_pos = base + kCentralHeaderSize;
  uint64_t extra_pos = name_pos + info.size_filename;
  uint64_t comment_pos = extra_pos + info.size_file_extra;
  if (err == UNZ_OK) err = ReadVariable(s, name_pos, info.size_filename, name, name_size, true);
  if (err == UNZ_OK) err = ReadVariable(s, extra_pos, info.size_file_extra, extra, extra_size, false);
  // The 32-bit values are passed as read, because 0xFFFFFFFF in them tells ReadZip64Extra which
  // fields to replace.
  if (err == UNZ_OK)
    err = ReadZip64Extra(s, extra_pos, info.size_file_extra, &info, &local, usize, csize, offset);
  if (err == UNZ_OK) err = ReadVariable(s, comment_pos, info.size_file_comment, comment, comment_size, true);
  if (err == UNZ_OK) {
    if (out) *out = info;
    if (local_offset) *local_offset = local;
  }
  return err;
}

// A failure leaves the previous entry's data in cur_file_info and sets current_file_ok to 0, which
// the calls that open, locate or move on test before they use that data.
int ReadCurrent(Zip* s) {
  int err = GetCurrentFileInfoInternal(s, &s->cur_file_info, &s->cur_file_offset, nullptr, 0, nullptr, 0, nullptr, 0);
  s->current_file_ok = err == UNZ_OK;
  return err;
}

// Reads the zip64 end record through its locator; false when the archive has none.
bool ReadZip64End(Zip* s, uint64_t locator, int* err) {
  const zlib_filefunc64_32_def* z = &s->z;
  void* f = s->filestream;
  uint32_t sig = 0, disk = 0, ndisks = 0;
  uint64_t offset = 0;
  if (call_zseek64(z, f, locator, ZLIB_FILEFUNC_SEEK_SET) != 0) return false;
  if (Get32(z, f, &sig) || Get32(z, f, &disk) || Get64(z, f, &offset) || Get32(z, f, &ndisks)) return false;
  // Only an archive in one piece is taken: the record must be on disk 0 of 1. Otherwise the caller
  // goes on to the classic record.
  if (disk != 0 || ndisks != 1) return false;
  if (call_zseek64(z, f, offset, ZLIB_FILEFUNC_SEEK_SET) != 0 || Get32(z, f, &sig) || sig != 0x06064B50) return false;
  // From here on the zip64 record is the one that counts. Later trouble is reported through err
  // while true is returned, so the caller does not turn to the classic record.
  s->is_zip64 = 1;
  uint64_t rec_size = 0, number_entry = 0, total = 0;
  uint32_t ver = 0, ver_needed = 0, this_disk = 0, cd_disk = 0;
  // The test above consumed the signature; starting over lets the reads below follow the record
  // from its first byte.
  call_zseek64(z, f, offset, ZLIB_FILEFUNC_SEEK_SET);
  if (Get32(z, f, &sig) || Get64(z, f, &rec_size) || Get16(z, f, &ver) || Get16(z, f, &ver_needed) ||
      Get32(z, f, &this_disk) || Get32(z, f, &cd_disk) || Get64(z, f, &number_entry) || Get64(z, f, &total) ||
      Get64(z, f, &s->size_central_dir) || Get64(z, f, &s->offset_central_dir))
    *err = UNZ_ERRNO;
  if (total != number_entry || this_disk != 0 || cd_disk != 0) *err = UNZ_BADZIPFILE;
  s->gi.number_entry = number_entry;
  // With this at 0, unzGetGlobalComment gives an empty comment for a zip64 archive.
  s->gi.size_comment = 0;
  s->central_pos = offset;
  return true;
}

void ReadClassicEnd(Zip* s, uint64_t pos, int* err) {
  const zlib_filefunc64_32_def* z = &s->z;
  void* f = s->filestream;
  uint32_t sig = 0, this_disk = 0, cd_disk = 0, number_entry = 0, total = 0, size = 0, offset = 0, comment = 0;
  if (call_zseek64(z, f, pos, ZLIB_FILEFUNC_SEEK_SET) != 0) {
    *err = UNZ_ERRNO;
    return;
  }
  if (Get32(z, f, &sig) || Get16(z, f, &this_disk) || Get16(z, f, &cd_disk) || Get16(z, f, &number_entry) ||
      Get16(z, f, &total) || Get32(z, f, &size) || Get32(z, f, &offset) || Get16(z, f, &comment))
    *err = UNZ_ERRNO;
  // The entries on this disk must equal the total and both disk numbers must be 0, so an archive
  // split over several disks is refused.
  if (total != number_entry || this_disk != 0 || cd_disk != 0) *err = UNZ_BADZIPFILE;
  s->gi.number_entry = number_entry;
  s->gi.size_comment = comment;
  s->size_central_dir = size;
  s->offset_central_dir = offset;
  s->central_pos = pos;
}

unzFile OpenInternal(const void* path, const zlib_filefunc64_32_def* funcs) {
  Zip us = {};
  us.z = *funcs;
  us.filestream = call_zopen64(&us.z, path, ZLIB_FILEFUNC_MODE_READ | ZLIB_FILEFUNC_MODE_EXISTING);
  if (!us.filestream) return nullptr;
  static const uint8_t kLocatorSig[4] = {0x50, 0x4B, 0x06, 0x07};
  static const uint8_t kEndSig[4] = {0x50, 0x4B, 0x05, 0x06};
  int err = UNZ_OK;
  // The zip64 locator is looked for first, because a zip64 archive also carries a classic record,
  // whose fields may hold nothing but overflow markers.
  uint64_t locator = SearchSignature(&us.z, us.filestream, kLocatorSig);
  if (!(locator && ReadZip64End(&us, locator, &err))) {
    uint64_t end = SearchSignature(&us.z, us.filestream, kEndSig);
    if (end == 0) {
      // A record at offset 0 is an empty archive and nothing else; the search reports 0 for none.
      uint8_t b[4] = {};
      if (call_zseek64(&us.z, us.filestream, 0, ZLIB_FILEFUNC_SEEK_SET) != 0 ||
          us.z.zfile_func64.zread_file(us.z.zfile_func64.opaque, us.filestream, b, 4) != 4 ||
          std::memcmp(b, kEndSig, 4) != 0)
        err = UNZ_ERRNO;
    }
    // For an empty archive whose record is at offset 0, end is still 0, which is then its true
    // position.
    if (err == UNZ_OK) ReadClassicEnd(&us, end, &err);
  }
  uint64_t cd_end = us.offset_central_dir + us.size_central_dir;
  // The first test catches a sum that wrapped; the second, a directory that would run past the end
  // record and make the subtraction below go under zero.
  if (err == UNZ_OK && (cd_end < us.offset_central_dir || us.central_pos < cd_end)) err = UNZ_BADZIPFILE;
  // Every member needs a fixed central header: a count the directory cannot hold is a lie. A count
  // of 65,535 in the classic record is exempt: the walk then ends where the directory does.
  if (err == UNZ_OK && us.gi.number_entry != 0xFFFF && us.gi.number_entry > us.size_central_dir / kCentralHeaderSize)
    err = UNZ_BADZIPFILE;
  if (err != UNZ_OK) {
    us.z.zfile_func64.zclose_file(us.z.zfile_func64.opaque, us.filestream);
    return nullptr;
  }
  // The directory is taken to end right where the end record starts, so any gap is what was
  // prepended. A recorded offset of 1000 and size of 200, with the record found at 1700, give 500
  // bytes.
  us.byte_before_the_zipfile = us.central_pos - cd_end;
  // The state is built on the stack and copied to the heap only once it is valid, so a failure
  // before this has just the stream to close.
  Zip* s = static_cast<Zip*>(std::malloc(sizeof(Zip)));
  if (!s) {
    us.z.zfile_func64.zclose_file(us.z.zfile_func64.opaque, us.filestream);
    return nullptr;
  }
  *s = us;
  // The result is not needed: an empty archive has no first entry and still opens, with
  // current_file_ok at 0, so that unzGoToNextFile reports the end of the list.
  unzGoToFirstFile(s);
  return s;
}

// Gives one keystream byte of the traditional zip cipher from the low 16 bits of the third key;
// the keys advance only in UpdateKeys.
uint8_t DecryptByte(const uint32_t* keys) {
  uint32_t temp = (keys[2] & 0xFFFF) | 2;
  return static_cast<uint8_t>(((temp * (temp ^ 1)) >> 8) & 0xFF);
}
void UpdateKeys(uint32_t* keys, const z_crc_t* table, int c) {
  keys[0] = table[(keys[0] ^ c) & 0xFF] ^ (keys[0] >> 8);
  keys[1] += keys[0] & 0xFF;
  keys[1] = keys[1] * 134775813u + 1;
  keys[2] = table[(keys[2] ^ (keys[1] >> 24)) & 0xFF] ^ (keys[2] >> 8);
}
void Decrypt(Zip* s, uint8_t* p, uint32_t n) {
  for (uint32_t i = 0; i < n; i++) {
    p[i] ^= DecryptByte(s->keys);
    // The update takes the plain byte, so it must come after the decryption. For the same reason
    // the bytes of an entry must pass through here once each and in order, starting with the
    // encryption header.
    UpdateKeys(s->keys, s->crc_table, p[i]);
  }
}

// Checks the local header against the central directory; gives the local name + extra length and
// the local extra field's place.
int CheckLocalHeader(Zip* s, uint32_t* var_size, uint64_t* extra_offset, uint32_t* extra_size) {
  const zlib_filefunc64_32_def* z = &s->z;
  void* f = s->filestream;
  const unz_file_info64& cur = s->cur_file_info;
  uint64_t pos = s->cur_file_offset + s->byte_before_the_zipfile;
  // The first comparison catches a sum that wrapped around.
  if (pos < s->cur_file_offset || call_zseek64(z, f, pos, ZLIB_FILEFUNC_SEEK_SET) != 0) return UNZ_BADZIPFILE;
  uint32_t magic = 0, version = 0, flags = 0, method = 0, date = 0, crc = 0, csize = 0, usize = 0, name_len = 0,
           extra_len = 0;
  if (Get32(z, f, &magic) || magic != 0x04034B50) return UNZ_BADZIPFILE;
  if (Get16(z, f, &version) || Get16(z, f, &flags) || Get16(z, f, &method)) return UNZ_BADZIPFILE;
  // Stored, deflate, bzip2 and Zstandard; an entry with another method cannot be opened, not even
  // for raw reading.
  if (method != cur.compression_method || (method != 0 && method != 8 && method != 12 && method != 93))
    return UNZ_BADZIPFILE;
  if (Get32(z, f, &date) || Get32(z, f, &crc) || Get32(z, f, &csize) || Get32(z, f, &usize)) return UNZ_BADZIPFILE;
  // Bit 3 of the flags says that the CRC and sizes follow the data in a descriptor. The local
  // copies then prove nothing, and the values of the central directory are used alone.
  bool descriptor = (flags & 8) != 0;
  if (!descriptor && crc != cur.crc) return UNZ_BADZIPFILE;
  // 0xFFFFFFFF stands for a size kept in the zip64 extra field, so only other values are compared.
  if (!descriptor && csize != 0xFFFFFFFF && csize != cur.compressed_size) return UNZ_BADZIPFILE;
  if (!descriptor && usize != 0xFFFFFFFF && usize != cur.uncompressed_size) return UNZ_BADZIPFILE;
  // The name must be as long as in the central directory, but the extra field may differ between
  // the two headers. Its local length is therefore read here, as the start of the data depends on
  // it.
  if (Get16(z, f, &name_len) || name_len != cur.size_filename || Get16(z, f, &extra_len)) return UNZ_BADZIPFILE;
  *var_size = name_len + extra_len;
  *extra_offset = s->cur_file_offset + kLocalHeaderSize + name_len;
  *extra_size = extra_len;
  return UNZ_OK;
}

void FreeReadState(ReadState* r) {
  // decoder becomes 8 only after inflateInit2 succeeded, so a stream that failed to start is not
  // passed to inflateEnd.
  if (r->decoder == 8) inflateEnd(&r->stream);
  if (r->zstd) ZSTD_freeDStream(r->zstd);
  std::free(r->read_buffer);
  std::free(r);
}

}  // namespace

void fill_fopen_filefunc(zlib_filefunc_def* def) {
  def->zopen_file = rfile_open_file_func;
  def->zread_file = rfile_read_file_func;
  def->zwrite_file = rfile_write_file_func;
  def->ztell_file = rfile_tell_file_func;
  def->zseek_file = rfile_seek_file_func;
  def->zclose_file = rfile_close_file_func;
  def->zerror_file = rfile_error_file_func;
  def->opaque = nullptr;
}

void fill_fopen64_filefunc(zlib_filefunc64_def* def) {
  def->zopen64_file = rfile_open64_file_func;
  def->zread_file = rfile_read_file_func;
  def->zwrite_file = rfile_write_file_func;
  def->ztell64_file = rfile_tell64_file_func;
  def->zseek64_file = rfile_seek64_file_func;
  def->zclose_file = rfile_close_file_func;
  def->zerror_file = rfile_error_file_func;
  def->opaque = nullptr;
}

void fill_zlib_filefunc64_32_def_from_filefunc32(zlib_filefunc64_32_def* out, const zlib_filefunc_def* in) {
  // Null 64-bit pointers are what make the call_ helpers use the 32-bit functions. Reading,
  // writing, closing, error and opaque have one place for both kinds.
  out->zfile_func64.zopen64_file = nullptr;
  out->zopen32_file = in->zopen_file;
  out->zfile_func64.zerror_file = in->zerror_file;
  out->zfile_func64.zread_file = in->zread_file;
  out->zfile_func64.zwrite_file = in->zwrite_file;
  out->zfile_func64.ztell64_file = nullptr;
  out->zfile_func64.zseek64_file = nullptr;
  out->zfile_func64.zclose_file = in->zclose_file;
  out->zfile_func64.opaque = in->opaque;
  out->ztell32_file = in->ztell_file;
  out->zseek32_file = in->zseek_file;
}

void* call_zopen64(const zlib_filefunc64_32_def* f, const void* path, int mode) {
  if (f->zfile_func64.zopen64_file) return f->zfile_func64.zopen64_file(f->zfile_func64.opaque, path, mode);
  return f->zopen32_file(f->zfile_func64.opaque, static_cast<const char*>(path), mode);
}

long call_zseek64(const zlib_filefunc64_32_def* f, void* stream, uint64_t offset, int origin) {
  if (f->zfile_func64.zseek64_file) return f->zfile_func64.zseek64_file(f->zfile_func64.opaque, stream, offset, origin);
  // The 32-bit functions reach offsets up to 0xFFFFFFFF; a larger one fails here instead of being
  // cut and landing elsewhere.
  if (offset > 0xFFFFFFFFu) return -1;
  return f->zseek32_file(f->zfile_func64.opaque, stream, static_cast<uint32_t>(offset), origin);
}

uint64_t call_ztell64(const zlib_filefunc64_32_def* f, void* stream) {
  if (f->zfile_func64.zseek64_file) return f->zfile_func64.ztell64_file(f->zfile_func64.opaque, stream);
  // A -1 from the 32-bit function becomes 0xFFFFFFFF and then UINT64_MAX, which SearchSignature
  // takes for a failure.
  uint32_t t = static_cast<uint32_t>(f->ztell32_file(f->zfile_func64.opaque, stream));
  return t == 0xFFFFFFFFu ? UINT64_MAX : t;
}

unzFile unzOpen(const char* path) { return unzOpen64(path); }

unzFile unzOpen64(const void* path) {
  zlib_filefunc64_32_def z = {};
  fill_fopen64_filefunc(&z.zfile_func64);
  return OpenInternal(path, &z);
}

unzFile unzOpen2(const char* path, zlib_filefunc_def* funcs) {
  if (!funcs) return unzOpen64(path);
  zlib_filefunc64_32_def z;
  fill_zlib_filefunc64_32_def_from_filefunc32(&z, funcs);
  return OpenInternal(path, &z);
}

unzFile unzOpen2_64(const void* path, zlib_filefunc64_def* funcs) {
  if (!funcs) return unzOpen64(path);
  zlib_filefunc64_32_def z = {};
  z.zfile_func64 = *funcs;
  return OpenInternal(path, &z);
}

int unzClose(unzFile file) {
  if (!file) return UNZ_PARAMERROR;
  Zip* s = static_cast<Zip*>(file);
  // The CRC result of an entry still open is dropped here; a caller who wants it must call
  // unzCloseCurrentFile first.
  if (s->read) unzCloseCurrentFile(file);
  s->z.zfile_func64.zclose_file(s->z.zfile_func64.opaque, s->filestream);
  std::free(s);
  return UNZ_OK;
}

int unzGetGlobalInfo64(unzFile file, unz_global_info64* info) {
  if (!file || !info) return UNZ_PARAMERROR;
  *info = static_cast<Zip*>(file)->gi;
  return UNZ_OK;
}

int unzGetGlobalInfo(unzFile file, unz_global_info* info) {
  if (!file || !info) return UNZ_PARAMERROR;
  Zip* s = static_cast<Zip*>(file);
  // Only the low 32 bits of the count fit; unzGetGlobalInfo64 gives it whole.
  info->number_entry = static_cast<uint32_t>(s->gi.number_entry);
  info->size_comment = static_cast<uint32_t>(s->gi.size_comment);
  return UNZ_OK;
}

int unzGoToFirstFile(unzFile file) {
  if (!file) return UNZ_PARAMERROR;
  Zip* s = static_cast<Zip*>(file);
  s->pos_in_central_dir = s->offset_central_dir;
  s->num_file = 0;
  return ReadCurrent(s);
}

int unzGoToNextFile(unzFile file) {
  if (!file) return UNZ_PARAMERROR;
  Zip* s = static_cast<Zip*>(file);
  if (!s->current_file_ok) return UNZ_END_OF_LIST_OF_FILE;
  // num_file counts from 0, so with 3 entries the walk stops at 2. A count of 65,535 is not relied
  // on: the walk then goes on until ReadCurrent fails to find a central header.
  if (s->gi.number_entry != 0xFFFF && s->num_file + 1 == s->gi.number_entry) return UNZ_END_OF_LIST_OF_FILE;
  const unz_file_info64& c = s->cur_file_info;
  // The next header follows the variable parts of this one: a 10-byte name with no extra field and
  // no comment moves the position by 46 + 10 = 56.
  s->pos_in_central_dir += kCentralHeaderSize + c.size_filename + c.size_file_extra + c.size_file_comment;
  s->num_file++;
  return ReadCurrent(s);
}

int unzGetCurrentFileInfo64(unzFile file, unz_file_info64* info, char* name, uint32_t nameSize, void* extra,
                            uint32_t extraSize, char* comment, uint32_t commentSize) {
  if (!file) return UNZ_PARAMERROR;
  return GetCurrentFileInfoInternal(static_cast<Zip*>(file), info, nullptr, name, nameSize, extra, extraSize, comment,
                                    commentSize);
}

int unzGetCurrentFileInfo(unzFile file, unz_file_info* info, char* name, uint32_t nameSize, void* extra,
                          uint32_t extraSize, char* comment, uint32_t commentSize) {
  unz_file_info64 i64;
  int err = unzGetCurrentFileInfo64(file, &i64, name, nameSize, extra, extraSize, comment, commentSize);
  if (err == UNZ_OK && info) {
    info->version = i64.version;
    info->version_needed = i64.version_needed;
    info->flag = i64.flag;
    info->compression_method = i64.compression_method;
    info->dosDate = i64.dosDate;
    info->crc = i64.crc;
    // The sizes keep their low 32 bits, so 0x100000001 becomes 1; members of 4 GiB and more need
    // unzGetCurrentFileInfo64.
    info->compressed_size = static_cast<uint32_t>(i64.compressed_size);
    info->uncompressed_size = static_cast<uint32_t>(i64.uncompressed_size);
    info->size_filename = i64.size_filename;
    info->size_file_extra = i64.size_file_extra;
    info->size_file_comment = i64.size_file_comment;
    info->disk_num_start = i64.disk_num_start;
    info->internal_fa = i64.internal_fa;
    info->external_fa = i64.external_fa;
    info->tmu_date = i64.tmu_date;
  }
  return err;
}

// caseMode 1 compares the bytes exactly; other values first raise a to z to capitals and leave
// bytes outside ASCII alone. The result is -1, 0 or 1 by the first differing byte, taken as
// unsigned.
int unzStringFileNameCompare(const char* a, const char* b, int caseMode) {
  auto up = [&](unsigned char c) { return (caseMode != 1 && c >= 'a' && c <= 'z') ? c - 32 : c; };
  for (;; a++, b++) {
    int ca = up(static_cast<unsigned char>(*a)), cb = up(static_cast<unsigned char>(*b));
    if (ca != cb) return ca < cb ? -1 : 1;
    if (ca == 0) return 0;
  }
}

int unzLocateFile(unzFile file, const char* name, int caseMode) {
  if (!file || !name) return UNZ_PARAMERROR;
  if (std::strlen(name) >= kMaxLocateName) return UNZ_PARAMERROR;
  Zip* s = static_cast<Zip*>(file);
  if (!s->current_file_ok) return UNZ_END_OF_LIST_OF_FILE;
  // The search moves the current entry, so the old one is saved. A match leaves the archive on the
  // entry found; a failure, the end of the list included, puts the old one back.
  uint64_t num = s->num_file, pos = s->pos_in_central_dir, offset = s->cur_file_offset;
  unz_file_info64 info = s->cur_file_info;
  int err = unzGoToFirstFile(file);
  while (err == UNZ_OK) {
    char current[kMaxLocateName + 1];
    err = unzGetCurrentFileInfo64(file, nullptr, current, sizeof current - 1, nullptr, 0, nullptr, 0);
    if (err != UNZ_OK) break;
    // Closes a name of 256 bytes or more, which ReadVariable cuts without a terminator. The sought
    // name has at most 255 bytes, so no match is lost by the cut.
    current[kMaxLocateName] = 0;
    if (unzStringFileNameCompare(current, name, caseMode) == 0) return UNZ_OK;
    err = unzGoToNextFile(file);
  }
  s->num_file = num;
  s->pos_in_central_dir = pos;
  s->cur_file_offset = offset;
  s->cur_file_info = info;
  s->current_file_ok = 1;
  return err;
}

// Position and index together make a bookmark with which unzGoToFilePos64 returns to the entry
// without walking the directory.
int unzGetFilePos64(unzFile file, unz64_file_pos* pos) {
  if (!file || !pos) return UNZ_PARAMERROR;
  Zip* s = static_cast<Zip*>(file);
  if (!s->current_file_ok) return UNZ_END_OF_LIST_OF_FILE;
  pos->pos_in_zip_directory = s->pos_in_central_dir;
  pos->num_of_file = s->num_file;
  return UNZ_OK;
}

int unzGetFilePos(unzFile file, unz_file_pos* pos) {
  unz64_file_pos p;
  int err = unzGetFilePos64(file, &p);
  if (err == UNZ_OK && pos) {
    pos->pos_in_zip_directory = static_cast<uint32_t>(p.pos_in_zip_directory);
    pos->num_of_file = static_cast<uint32_t>(p.num_of_file);
  }
  return err;
}

// The position is relative to the zip data, without prepended bytes. It and the index are used as
// given; ReadCurrent tests just that a central header starts there, so the bookmark must come from
// the same archive.
int unzGoToFilePos64(unzFile file, const unz64_file_pos* pos) {
  if (!file || !pos) return UNZ_PARAMERROR;
  Zip* s = static_cast<Zip*>(file);
  s->pos_in_central_dir = pos->pos_in_zip_directory;
  s->num_file = pos->num_of_file;
  return ReadCurrent(s);
}

int unzGoToFilePos(unzFile file, unz_file_pos* pos) {
  if (!pos) return UNZ_PARAMERROR;
  unz64_file_pos p = {pos->pos_in_zip_directory, pos->num_of_file};
  return unzGoToFilePos64(file, &p);
}

uint64_t unzGetOffset64(unzFile file) {
  if (!file) return 0;
  Zip* s = static_cast<Zip*>(file);
  if (!s->current_file_ok) return 0;
  if (s->gi.number_entry != 0 && s->gi.number_entry != 0xFFFF && s->num_file == s->gi.number_entry) return 0;
  return s->pos_in_central_dir;
}

uint32_t unzGetOffset(unzFile file) { return static_cast<uint32_t>(unzGetOffset64(file)); }

int unzSetOffset64(unzFile file, uint64_t pos) {
  if (!file) return UNZ_PARAMERROR;
  Zip* s = static_cast<Zip*>(file);
  s->pos_in_central_dir = pos;
  s->num_file = s->gi.number_entry;
  return ReadCurrent(s);
}

int unzSetOffset(unzFile file, uint32_t pos) { return unzSetOffset64(file, pos); }

// Prepares the current entry for unzReadCurrentFile, closing one that is still open. The new state
// is attached to the archive only once its decoder is ready, so an earlier error leaves no entry
// open. method and level may be null.
int unzOpenCurrentFile3(unzFile file, int* method, int* level, int raw, const char* password) {
  if (!file) return UNZ_PARAMERROR;
  Zip* s = static_cast<Zip*>(file);
  if (!s->current_file_ok) return UNZ_PARAMERROR;
  if (s->read) unzCloseCurrentFile(file);
  uint32_t var_size, extra_size;
  uint64_t extra_offset;
  if (CheckLocalHeader(s, &var_size, &extra_offset, &extra_size) != UNZ_OK) return UNZ_BADZIPFILE;
  ReadState* r = static_cast<ReadState*>(std::calloc(1, sizeof(ReadState)));
  if (!r) return UNZ_INTERNALERROR;
  r->read_buffer = static_cast<uint8_t*>(std::malloc(kInputBufferSize));
  if (!r->read_buffer) {
    std::free(r);
    return UNZ_INTERNALERROR;
  }
  const unz_file_info64& cur = s->cur_file_info;
  r->offset_local_extrafield = extra_offset;
  r->size_local_extrafield = extra_size;
  if (method) *method = static_cast<int>(cur.compression_method);
  if (level) {
    // Bits 1 and 2 of the flags tell how hard deflate worked: a flag value of 4 picks index 2 and
    // gives level 2.
    static const int kLevels[4] = {6, 9, 2, 1};
    *level = kLevels[(cur.flag >> 1) & 3];
  }
  r->crc32_wait = cur.crc;
  r->compression_method = cur.compression_method;
  r->filestream = s->filestream;
  r->z = s->z;
  r->byte_before_the_zipfile = s->byte_before_the_zipfile;
  r->raw = raw;
  if (!raw) {
    if (cur.compression_method == 12) {
      r->raw = 1;  // bzip2 is handed out undecoded
    } else if (cur.compression_method == 93) {
      r->zstd = ZSTD_createDStream();
      if (!r->zstd) {
        FreeReadState(r);
        return UNZ_INTERNALERROR;
      }
      r->decoder = 93;
    } else if (cur.compression_method == 8) {
      // Negative window bits mean raw deflate, since zip stores no zlib header or trailer around
      // the data. The zeroed stream makes zlib use its default allocator.
      int err = inflateInit2(&r->stream, -MAX_WBITS);
      if (err != Z_OK) {
        FreeReadState(r);
        return err;
      }
      r->decoder = 8;
    }
  }
  r->rest_read_compressed = cur.compressed_size;
  r->rest_read_uncompressed = cur.uncompressed_size;
  // The data starts behind the local name and extra field. An entry at 100 with an 8-byte name and
  // 12 bytes of extra field has its data at 100 + 30 + 20 = 150.
  r->pos_in_zipfile = s->cur_file_offset + kLocalHeaderSize + var_size;
  // Attached before the password step, so that unzCloseCurrentFile can free the state if the
  // encryption header cannot be read.
  s->read = r;
  s->encrypted = 0;
  if (password) {
    s->crc_table = get_crc_table();
    s->keys[0] = 305419896u;
    s->keys[1] = 591751049u;
    s->keys[2] = 878082192u;
    // The start values belong to the cipher; each password byte then changes the keys once, in
    // order.
    for (const char* p = password; *p; p++) UpdateKeys(s->keys, s->crc_table, static_cast<uint8_t>(*p));
    uint8_t header[12];
    if (call_zseek64(&s->z, s->filestream, r->pos_in_zipfile + r->byte_before_the_zipfile, ZLIB_FILEFUNC_SEEK_SET) !=
            0 ||
        s->z.zfile_func64.zread_file(s->z.zfile_func64.opaque, s->filestream, header, 12) != 12) {
      unzCloseCurrentFile(file);
      return UNZ_INTERNALERROR;
    }
    // The 12 header bytes are not part of the content, but decrypting them brings the keys to the
    // state the first data byte needs. They count in the compressed size, so 112 recorded bytes
    // leave 100 to read.
    Decrypt(s, header, 12);
    r->pos_in_zipfile += 12;
    r->rest_read_compressed = r->rest_read_compressed >= 12 ? r->rest_read_compressed - 12 : 0;
    s->encrypted = 1;
  }
  return UNZ_OK;
}

int unzOpenCurrentFile(unzFile file) { return unzOpenCurrentFile3(file, nullptr, nullptr, 0, nullptr); }
int unzOpenCurrentFilePassword(unzFile file, const char* password) {
  return unzOpenCurrentFile3(file, nullptr, nullptr, 0, password);
}
int unzOpenCurrentFile2(unzFile file, int* method, int* level, int raw) {
  return unzOpenCurrentFile3(file, method, level, raw, nullptr);
}

// Fills buf with up to len bytes and returns how many were delivered, or an error code. After an
// error the bytes already produced in the same call are not reported, though buf and the counters
// may have changed.
int unzReadCurrentFile(unzFile file, void* buf, uint32_t len) {
  if (!file) return UNZ_PARAMERROR;
  Zip* s = static_cast<Zip*>(file);
  ReadState* r = s->read;
  if (!r) return UNZ_PARAMERROR;
  if (!r->read_buffer) return UNZ_END_OF_LIST_OF_FILE;
  if (len == 0) return 0;
  uint64_t window = len;
  // Decoded output is bounded by the size in the directory. Raw output is bounded by the
  // compressed bytes, both buffered and still in the file: 300 buffered and 5000 unread allow
  // 5300.
  if (!r->raw) {
    if (window > r->rest_read_uncompressed) window = r->rest_read_uncompressed;
  } else {
    uint64_t avail = r->rest_read_compressed + r->avail_in;
    if (window > avail) window = avail;
  }
  // Deliveries are reported as int: keep a single call below 2 GiB.
  if (window > 0x7FFFFFFF) window = 0x7FFFFFFF;
  uint8_t* out = static_cast<uint8_t*>(buf);
  uint32_t out_left = static_cast<uint32_t>(window);
  int delivered = 0;
  while (out_left > 0) {
    // Refilling waits until the buffer is used up, so input the decoder has not taken yet is not
    // overwritten.
    if (r->avail_in == 0 && r->rest_read_compressed > 0) {
      uint32_t n = r->rest_read_compressed < kInputBufferSize ? static_cast<uint32_t>(r->rest_read_compressed)
                                                              : kInputBufferSize;
      // Directory calls and unzGetLocalExtrafield may have moved the shared stream since the last
      // read, so each refill seeks to its own place.
      if (call_zseek64(&r->z, r->filestream, r->pos_in_zipfile + r->byte_before_the_zipfile, ZLIB_FILEFUNC_SEEK_SET) !=
          0)
        return UNZ_ERRNO;
      if (r->z.zfile_func64.zread_file(r->z.zfile_func64.opaque, r->filestream, r->read_buffer, n) != n)
        return UNZ_ERRNO;
      // Decrypting the whole refill at once passes each byte through the cipher a single time,
      // however small the caller's reads are.
      if (s->encrypted) Decrypt(s, r->read_buffer, n);
      r->pos_in_zipfile += n;
      r->rest_read_compressed -= n;
      r->next_in = r->read_buffer;
      r->avail_in = n;
    }
    uint32_t produced = 0;
    if (r->compression_method == 0 || r->raw) {
      // The input has run out, so a stored entry shorter than its recorded size returns what there
      // was.
      if (r->avail_in == 0) return delivered;
      produced = out_left < r->avail_in ? out_left : r->avail_in;
      std::memcpy(out, r->next_in, produced);
      r->next_in += produced;
      r->avail_in -= produced;
    } else if (r->decoder == 93) {
      ZSTD_inBuffer in = {r->next_in, r->avail_in, 0};
      ZSTD_outBuffer o = {out, out_left, 0};
      size_t ret = ZSTD_decompressStream(r->zstd, &o, &in);
      // A call that takes no input and gives no output would repeat without end, so it counts as
      // damaged data.
      if (ZSTD_isError(ret) || (in.pos == 0 && o.pos == 0)) return UNZ_DATA_ERROR;
      r->next_in += in.pos;
      r->avail_in -= static_cast<uint32_t>(in.pos);
      produced = static_cast<uint32_t>(o.pos);
    } else {
      r->stream.next_in = const_cast<Bytef*>(r->next_in);
      r->stream.avail_in = r->avail_in;
      r->stream.next_out = out;
      r->stream.avail_out = out_left;
      // total_out is a uLong, which has 32 bits on some platforms. The difference below, masked to
      // 32 bits, stays right when it wraps: from 0xFFFFFFF0 to 0x10 is 0x20 bytes.
      uLong before = r->stream.total_out;
      int err = inflate(&r->stream, Z_SYNC_FLUSH);
      // A message left by zlib counts as an error even when the return code is not negative.
      if (err >= 0 && r->stream.msg) err = Z_DATA_ERROR;
      produced = static_cast<uint32_t>((r->stream.total_out - before) & 0xFFFFFFFFu);
      r->next_in = r->stream.next_in;
      r->avail_in = r->stream.avail_in;
      r->total_out += produced;
      r->crc32 = static_cast<uint32_t>(crc32(r->crc32, out, produced));
      r->rest_read_uncompressed -= produced;
      delivered += static_cast<int>(produced);
      out += produced;
      out_left -= produced;
      // The stream may end before the window is full, which is no error here. Input that runs out
      // before the end gives Z_BUF_ERROR and leaves through the next test.
      if (err == Z_STREAM_END) return delivered;
      if (err != Z_OK) return err;
      continue;
    }
    r->total_out += produced;
    r->crc32 = static_cast<uint32_t>(crc32(r->crc32, out, produced));
    // Raw reading delivers compressed bytes, which must not be taken off the uncompressed count.
    if (!r->raw) r->rest_read_uncompressed -= produced;
    delivered += static_cast<int>(produced);
    out += produced;
    out_left -= produced;
  }
  return delivered;
}

int unzCloseCurrentFile(unzFile file) {
  if (!file) return UNZ_PARAMERROR;
  Zip* s = static_cast<Zip*>(file);
  ReadState* r = s->read;
  if (!r) return UNZ_PARAMERROR;
  int err = UNZ_OK;
  // The CRC can be judged only after the whole entry was unpacked, so an entry closed early or
  // read raw gives UNZ_OK without a check. The state is freed whatever the result.
  if (r->rest_read_uncompressed == 0 && !r->raw && r->crc32 != r->crc32_wait) err = UNZ_CRCERROR;
  FreeReadState(r);
  s->read = nullptr;
  return err;
}

long unztell(unzFile file) {
  if (!file || !static_cast<Zip*>(file)->read) return UNZ_PARAMERROR;
  return static_cast<long>(static_cast<Zip*>(file)->read->total_out);
}

int64_t unztell64(unzFile file) {
  if (!file || !static_cast<Zip*>(file)->read) return -1;
  return static_cast<int64_t>(static_cast<Zip*>(file)->read->total_out);
}

int unzeof(unzFile file) {
  if (!file || !static_cast<Zip*>(file)->read) return UNZ_PARAMERROR;
  return static_cast<Zip*>(file)->read->rest_read_uncompressed == 0 ? 1 : 0;
}

int unzGetLocalExtrafield(unzFile file, void* buf, uint32_t len) {
  if (!file || !static_cast<Zip*>(file)->read) return UNZ_PARAMERROR;
  ReadState* r = static_cast<Zip*>(file)->read;
  // Each call goes on where the last one stopped: a 20-byte field read with len 16 gives 16, then
  // 4, then 0. A null buf returns the number of bytes left and moves nothing.
  uint64_t left = r->size_local_extrafield - r->pos_local_extrafield;
  if (!buf) return static_cast<int>(left);
  uint32_t n = len < left ? len : static_cast<uint32_t>(left);
  if (n == 0) return 0;
  if (call_zseek64(&r->z, r->filestream,
                   r->offset_local_extrafield + r->pos_local_extrafield + r->byte_before_the_zipfile,
                   ZLIB_FILEFUNC_SEEK_SET) != 0)
    return UNZ_ERRNO;
  if (r->z.zfile_func64.zread_file(r->z.zfile_func64.opaque, r->filestream, buf, n) != n) return UNZ_ERRNO;
  r->pos_local_extrafield += n;
  return static_cast<int>(n);
}

int unzGetGlobalComment(unzFile file, char* buf, uint32_t size) {
  if (!file) return UNZ_PARAMERROR;
  Zip* s = static_cast<Zip*>(file);
  uint64_t n = size < s->gi.size_comment ? size : s->gi.size_comment;
  // The comment follows the 22 fixed bytes of the classic end record.
  if (call_zseek64(&s->z, s->filestream, s->central_pos + 22, ZLIB_FILEFUNC_SEEK_SET) != 0) return UNZ_ERRNO;
  if (n > 0) {
    if (!buf) return UNZ_PARAMERROR;
    if (s->z.zfile_func64.zread_file(s->z.zfile_func64.opaque, s->filestream, buf, static_cast<uint32_t>(n)) != n)
      return UNZ_ERRNO;
  }
  // The terminator is added only where there is room: a 10-byte comment gets one in a buffer of 11
  // but not in one of 10.
  if (buf && size > s->gi.size_comment) buf[s->gi.size_comment] = 0;
  return static_cast<int>(n);
}

uint64_t unzGetCurrentFileZStreamPos64(unzFile file) {
  if (!file || !static_cast<Zip*>(file)->read) return 0;
  ReadState* r = static_cast<Zip*>(file)->read;
  // Gives a position in the real file. Right after opening it is the first data byte, past the
  // encryption header when a password was given; later it is the place of the next refill, not of
  // the last byte delivered.
  return r->pos_in_zipfile + r->byte_before_the_zipfile;
}
