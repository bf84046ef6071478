// The 7z side of archive access: file adapters, allocators, a cache of recently closed archives,
// member search and extraction over the container reader.
#pragma once

#include <cstddef>
#include <cstdint>

#include "qarn/export.h"

struct RFILE;
struct SzDb;

enum __7z_error { _7ZERR_NONE = 0, _7ZERR_OUT_OF_MEMORY = 1, _7ZERR_FILE_ERROR = 2 };

// File adapter. The position is 64-bit so that archives of 2 GiB and more read correctly.
struct CSzFile {
  int64_t pos;
  uint64_t length;
  RFILE* file;
};

enum ESzSeek { SZ_SEEK_SET = 0, SZ_SEEK_CUR = 1, SZ_SEEK_END = 2 };

struct ISzAlloc {
  void* (*Alloc)(const ISzAlloc* p, size_t size);
  void (*Free)(const ISzAlloc* p, void* address);
};

struct __7z_file {
  char* filename;
  int32_t curr_file_idx;
  uint64_t curr_length;
  uint64_t curr_crc;
  CSzFile archiveStream;
  SzDb* db;
  ISzAlloc allocImp;
  ISzAlloc allocTempImp;
  uint8_t inited;
  uint32_t blockIndex;  // the held folder, 0xFFFFFFFF for none
  uint8_t* outBuffer;
  size_t outBufferSize;
};

enum : int { _7Z_CACHE_SIZE = 8 };

QARN_API __7z_error _7z_file_open(const char* path, __7z_file** out);
QARN_API void _7z_file_close(__7z_file* archive);
QARN_API void _7z_file_cache_clear();
QARN_API int _7z_search_crc_match(__7z_file* archive, uint32_t crc, const char* name, int nameLength, bool matchCrc,
                                  bool matchName);
QARN_API __7z_error _7z_file_decompress(__7z_file* archive, void* buffer, uint32_t length, uint32_t* written);

QARN_API void* SZipAlloc(const ISzAlloc* p, size_t size);
QARN_API void SZipFree(const ISzAlloc* p, void* address);

QARN_API void File_Construct(CSzFile* p);
QARN_API int InFile_Open(CSzFile* p, const char* name);
QARN_API int OutFile_Open(CSzFile* p, const char* name);
QARN_API int File_Close(CSzFile* p);
QARN_API int File_Read(CSzFile* p, void* data, uint64_t* size);
QARN_API int File_Write(CSzFile* p, const void* data, uint64_t* size);
QARN_API int File_Seek(CSzFile* p, int64_t* offset, ESzSeek origin);
QARN_API int File_GetLength(CSzFile* p, uint64_t* length);

// Listing helpers over the open archive's database (for the archive front).
uint32_t Un7zFileCount(const __7z_file* archive);
// Name of file i as UTF-16 units, terminator included; NULL for a bad index.
const char16_t* Un7zFileName(const __7z_file* archive, uint32_t i, uint32_t* units);
uint64_t Un7zFileSize(const __7z_file* archive, uint32_t i);
uint32_t Un7zFileCrc(const __7z_file* archive, uint32_t i);
bool Un7zFileIsDir(const __7z_file* archive, uint32_t i);
// The slots of the cache, most recently closed first (for tests and diagnostics).
__7z_file* Un7zCacheSlot(int slot);
