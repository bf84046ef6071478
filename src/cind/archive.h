// Archive access: one open set archive at a time ("%s.zip", else "%s.7z"), its member list, and
// loading a member by its index or by its name with its CRC-32 checked.
#pragma once

#include <cstddef>
#include <cstdint>

#include "qarn/export.h"

struct ZipEntry {
  char* name;  // malloc'd; the caller frees every name and then the array
  uint32_t length;
  uint32_t crc;
};

// 0 success, 1 failure.
QARN_API int ZipOpen(char* path);
QARN_API int ZipClose();
QARN_API int ZipGetList(ZipEntry** list, int* count);
// 0 success, 1 failure, 2 CRC-32 mismatch.
QARN_API int ZipLoadFile(uint8_t* dest, int len, int* written, int index);
QARN_API int ZipLoadOneFile(char* path, const char* name, void** buffer, int* written);

// Allocates the member names of a listing (malloc; tests put a failing one in its place).
extern void* (*ArchiveNameAlloc)(size_t size);
