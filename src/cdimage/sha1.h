// SHA-1 digests as 40 lower-case hexadecimal digits.
#pragma once

#include <cstddef>
#include <cstdint>

#include "qarn/export.h"

// The digest of the first length bytes of data (nothing when length <= 0) into out (41 bytes).
// Always 0.
QARN_API int CindComputeSHA1(const char* data, int length, char* out);
// The digest of the whole file at path into out. 0 on success; 1 when the file cannot be opened;
// 2 when the read buffer cannot be allocated; 3 when a read fails before the end of the file.
__attribute__((visibility("default"))) int CindComputeSHA1(const char* path, char* out);

// The running context, for callers inside the core that hash in pieces.
struct Sha1Context {
  uint32_t state[5];
  uint64_t bytes;
  uint8_t block[64];
};

void Sha1Init(Sha1Context* ctx);
void Sha1Update(Sha1Context* ctx, const void* data, size_t length);
void Sha1Final(Sha1Context* ctx, uint8_t digest[20]);
// 20 digest bytes as 40 lower-case digits and a zero.
void Sha1ToHex(const uint8_t digest[20], char* out);
