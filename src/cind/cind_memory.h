// Guarded allocator for driver-lifetime memory, and small text helpers.
#pragma once

#include <cstdint>

#include "qarn/export.h"

QARN_API void CindInitMemoryManager();
QARN_API void CindExitMemoryManager();
QARN_API uint8_t* _CindMalloc(int size, const char* file, int line);
QARN_API uint8_t* CindRealloc(void* block, int size);
QARN_API void _CindFree(void* block);
QARN_API void CindSwapMemBlock(uint8_t* a, uint8_t* b, int len);
// Bytes from p to the end of the tracked block that holds it; -1 when no tracked block holds p.
QARN_API int64_t CindMemSpan(const void* p);
QARN_API uint32_t CindRoundPowerOf2(uint32_t x);

#define CindMalloc(size) _CindMalloc((size), __FILE__, __LINE__)
#define CindFree(block) \
  do {                  \
    _CindFree(block);   \
    (block) = nullptr;  \
  } while (0)

QARN_API char* ExtractFilename(char* path);
QARN_API char* LabelCheck(char* text, char* label);
QARN_API int QuoteRead(char** token, char** rest, char* text);
QARN_API char* FileExt(char* name);
QARN_API char* StrLower(char* s);
QARN_API bool IsFileExt(char* name, char* ext);
QARN_API char* StrReplace(char* s, char from, char to);
