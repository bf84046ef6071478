// Zip reader: stored, deflated and Zstandard members, zip64 records, bytes before the archive.
// Files are reached only through a table of file functions (by default the core's file streams).
#pragma once

#include <cstdint>

// Declares a cursor-style interface in the manner of minizip: an open call yields an opaque
// handle, and the other calls move that handle through the archive's directory and read the member
// it stands on. The order is open the archive, go to or locate an entry, open that entry, read
// until the count is 0, close the entry, then close the archive. The handle carries the current
// position, so callers sharing one handle move each other's cursor. Calls ending in 64 widen sizes
// and offsets that their plain twins hold in 32 bits.
typedef void* unzFile;

enum : int {
  UNZ_OK = 0,
  // Shares the value 0 with UNZ_OK, so a status cannot tell the two apart and a switch cannot list
  // both. Failures are negative, which leaves positive results free for byte counts.
  UNZ_EOF = 0,
  UNZ_ERRNO = -1,
  UNZ_DATA_ERROR = -3,
  // Ends a walk over the directory; a loop on unzGoToNextFile treats it as normal completion, not
  // as damage.
  UNZ_END_OF_LIST_OF_FILE = -100,
  UNZ_PARAMERROR = -102,
  UNZ_BADZIPFILE = -103,
  UNZ_INTERNALERROR = -104,
  UNZ_CRCERROR = -105,
};

// Mode bits of the open operation.
enum : int {
  ZLIB_FILEFUNC_MODE_READ = 1,
  ZLIB_FILEFUNC_MODE_WRITE = 2,
  // Mask for the direction bits: mode 5 (read, existing) & 3 gives 1, read.
  ZLIB_FILEFUNC_MODE_READWRITEFILTER = 3,
  ZLIB_FILEFUNC_MODE_EXISTING = 4,
  ZLIB_FILEFUNC_MODE_CREATE = 8,
};

enum : int { ZLIB_FILEFUNC_SEEK_SET = 0, ZLIB_FILEFUNC_SEEK_CUR = 1, ZLIB_FILEFUNC_SEEK_END = 2 };

typedef void* (*open_file_func)(void* opaque, const char* path, int mode);
// The path is untyped, so what it points to is a contract between the caller of the open and the
// function in the table.
typedef void* (*open64_file_func)(void* opaque, const void* path, int mode);
// The count is unsigned and cannot carry an error code; a short read has to be told from a failure
// through the testerror function.
typedef uint32_t (*read_file_func)(void* opaque, void* stream, void* buf, uint32_t size);
typedef uint32_t (*write_file_func)(void* opaque, void* stream, const void* buf, uint32_t size);
// Where long is 32 bits, as on 64-bit Windows, positions from 2 GiB up do not fit.
typedef long (*tell_file_func)(void* opaque, void* stream);
typedef uint64_t (*tell64_file_func)(void* opaque, void* stream);
typedef long (*seek_file_func)(void* opaque, void* stream, uint32_t offset, int origin);
typedef long (*seek64_file_func)(void* opaque, void* stream, uint64_t offset, int origin);
typedef int (*close_file_func)(void* opaque, void* stream);
typedef int (*testerror_file_func)(void* opaque, void* stream);

struct zlib_filefunc_def {
  open_file_func zopen_file;
  read_file_func zread_file;
  write_file_func zwrite_file;
  tell_file_func ztell_file;
  seek_file_func zseek_file;
  close_file_func zclose_file;
  testerror_file_func zerror_file;
  void* opaque;
};

struct zlib_filefunc64_def {
  open64_file_func zopen64_file;
  read_file_func zread_file;
  write_file_func zwrite_file;
  tell64_file_func ztell64_file;
  seek64_file_func zseek64_file;
  close_file_func zclose_file;
  testerror_file_func zerror_file;
  void* opaque;
};

// The combined form the reader keeps: the 64-bit table plus the 32-bit open, tell and seek.
struct zlib_filefunc64_32_def {
  // The 32-bit open, tell and seek differ in signature from their 64-bit counterparts, so they
  // need the separate slots below; read, write, close and error have the same types in both
  // tables.
  zlib_filefunc64_def zfile_func64;
  open_file_func zopen32_file;
  tell_file_func ztell32_file;
  seek_file_func zseek32_file;
};

void fill_fopen_filefunc(zlib_filefunc_def* def);
void fill_fopen64_filefunc(zlib_filefunc64_def* def);
void fill_zlib_filefunc64_32_def_from_filefunc32(zlib_filefunc64_32_def* out, const zlib_filefunc_def* in);
void* call_zopen64(const zlib_filefunc64_32_def* f, const void* path, int mode);
long call_zseek64(const zlib_filefunc64_32_def* f, void* stream, uint64_t offset, int origin);
uint64_t call_ztell64(const zlib_filefunc64_32_def* f, void* stream);

struct unz_global_info64 {
  uint64_t number_entry;
  uint64_t size_comment;
};

struct unz_global_info {
  uint32_t number_entry;
  uint32_t size_comment;
};

struct tm_unz {
  uint32_t tm_sec, tm_min, tm_hour, tm_mday, tm_mon, tm_year;
};

struct unz_file_info64 {
  uint32_t version;
  uint32_t version_needed;
  uint32_t flag;
  uint32_t compression_method;
  uint32_t dosDate;
  uint32_t crc;
  // Six 32-bit fields precede this one, so it falls at offset 24 without padding. The wider sizes
  // make this struct 88 bytes against 80 for unz_file_info, so a pointer to one must not be cast
  // to the other.
  uint64_t compressed_size;
  uint64_t uncompressed_size;
  uint32_t size_filename;
  uint32_t size_file_extra;
  uint32_t size_file_comment;
  uint32_t disk_num_start;
  uint32_t internal_fa;
  uint32_t external_fa;
  tm_unz tmu_date;
};

struct unz_file_info {
  uint32_t version;
  uint32_t version_needed;
  uint32_t flag;
  uint32_t compression_method;
  uint32_t dosDate;
  uint32_t crc;
  uint32_t compressed_size;
  uint32_t uncompressed_size;
  uint32_t size_filename;
  uint32_t size_file_extra;
  uint32_t size_file_comment;
  uint32_t disk_num_start;
  uint32_t internal_fa;
  uint32_t external_fa;
  tm_unz tmu_date;
};

struct unz64_file_pos {
  // Keep the pair together: the offset finds the directory record, while the ordinal tells how far
  // the walk has come.
  uint64_t pos_in_zip_directory;
  uint64_t num_of_file;
};

struct unz_file_pos {
  uint32_t pos_in_zip_directory;
  uint32_t num_of_file;
};

unzFile unzOpen(const char* path);
unzFile unzOpen64(const void* path);
unzFile unzOpen2(const char* path, zlib_filefunc_def* funcs);
unzFile unzOpen2_64(const void* path, zlib_filefunc64_def* funcs);
int unzClose(unzFile file);
int unzGetGlobalInfo(unzFile file, unz_global_info* info);
int unzGetGlobalInfo64(unzFile file, unz_global_info64* info);
int unzGoToFirstFile(unzFile file);
int unzGoToNextFile(unzFile file);
int unzGetCurrentFileInfo(unzFile file, unz_file_info* info, char* name, uint32_t nameSize, void* extra,
                          uint32_t extraSize, char* comment, uint32_t commentSize);
int unzGetCurrentFileInfo64(unzFile file, unz_file_info64* info, char* name, uint32_t nameSize, void* extra,
                            uint32_t extraSize, char* comment, uint32_t commentSize);
int unzLocateFile(unzFile file, const char* name, int caseMode);
int unzGetFilePos(unzFile file, unz_file_pos* pos);
int unzGetFilePos64(unzFile file, unz64_file_pos* pos);
int unzGoToFilePos(unzFile file, unz_file_pos* pos);
int unzGoToFilePos64(unzFile file, const unz64_file_pos* pos);
uint32_t unzGetOffset(unzFile file);
uint64_t unzGetOffset64(unzFile file);
int unzSetOffset(unzFile file, uint32_t pos);
int unzSetOffset64(unzFile file, uint64_t pos);
int unzOpenCurrentFile(unzFile file);
int unzOpenCurrentFilePassword(unzFile file, const char* password);
int unzOpenCurrentFile2(unzFile file, int* method, int* level, int raw);
int unzOpenCurrentFile3(unzFile file, int* method, int* level, int raw, const char* password);
// The result is a signed int although len is unsigned, so keep len at or below 2147483647 for the
// count to stay positive.
int unzReadCurrentFile(unzFile file, void* buf, uint32_t len);
int unzCloseCurrentFile(unzFile file);
long unztell(unzFile file);
int64_t unztell64(unzFile file);
int unzeof(unzFile file);
int unzGetLocalExtrafield(unzFile file, void* buf, uint32_t len);
int unzGetGlobalComment(unzFile file, char* buf, uint32_t size);
uint64_t unzGetCurrentFileZStreamPos64(unzFile file);
int unzStringFileNameCompare(const char* a, const char* b, int caseMode);
