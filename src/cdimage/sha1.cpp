/*
 * Computes SHA-1 digests of a memory range, or of a file read in 1 MiB pieces, and writes them as
 * hexadecimal text. Both entry points take one Sha1Context through Sha1Init, Sha1Update, Sha1Final
 * and Sha1ToHex, in that order. The context carries the chaining state, the byte total and the
 * unfinished block, so the way the input is cut into pieces does not change the digest. Sha1Final
 * feeds its padding through Sha1Update and so uses the context up; run Sha1Init before hashing
 * again.
 */
#include "cdimage/sha1.h"

#include <cstdlib>
#include <cstring>

#include "platform/file/file_stream.h"

// n must be 1 to 31: with 0 the right shift would be by 32, which is undefined for a 32-bit value.
static uint32_t Rol(uint32_t v, int n) { return (v << n) | (v >> (32 - n)); }

static void Sha1Block(uint32_t state[5], const uint8_t* p) {
  uint32_t w[80];
  for (int i = 0; i < 16; i++) {
    w[i] = (uint32_t(p[4 * i]) << 24) | (uint32_t(p[4 * i + 1]) << 16) | (uint32_t(p[4 * i + 2]) << 8) |
           p[4 * i + 3];
  }
  for (int i = 16; i < 80; i++) w[i] = Rol(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
  uint32_t a = state[0], b = state[1], c = state[2], d = state[3], e = state[4];
  for (int i = 0; i < 80; i++) {
    uint32_t f, k;
    if (i < 20) {
      f = (b & c) | (~b & d);
      k = 0x5A827999;
    } else if (i < 40) {
      f = b ^ c ^ d;
      k = 0x6ED9EBA1;
    } else if (i < 60) {
      f = (b & c) | (b & d) | (c & d);
      k = 0x8F1BBCDC;
    } else {
      f = b ^ c ^ d;
      k = 0xCA62C1D6;
    }
    uint32_t t = Rol(a, 5) + f + e + k + w[i];
    e = d;
    d = c;
    c = Rol(b, 30);
    b = a;
    a = t;
  }
  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
  state[4] += e;
}

void Sha1Init(Sha1Context* ctx) {
  static const uint32_t kInit[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
  std::memcpy(ctx->state, kInit, sizeof(kInit));
  ctx->bytes = 0;
}

void Sha1Update(Sha1Context* ctx, const void* data, size_t length) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  // The fill of block is not stored separately; it is the byte total modulo 64.
  size_t used = size_t(ctx->bytes & 63);
  ctx->bytes += length;
  if (used) {
    size_t take = 64 - used < length ? 64 - used : length;
    std::memcpy(ctx->block + used, p, take);
    p += take;
    length -= take;
    if (used + take < 64) return;
    Sha1Block(ctx->state, ctx->block);
  }
  for (; length >= 64; p += 64, length -= 64) Sha1Block(ctx->state, p);
  if (length) std::memcpy(ctx->block, p, length);
}

void Sha1Final(Sha1Context* ctx, uint8_t digest[20]) {
  // Taken before padding, because the Sha1Update calls below advance ctx->bytes.
  uint64_t bits = ctx->bytes * 8;
  static const uint8_t kPad[64] = {0x80};
  size_t used = size_t(ctx->bytes & 63);
  // Pads to 56 bytes modulo 64, leaving 8 for the length. With used = 3 it adds 53 bytes; with
  // used = 60 it adds 60, ending at 120 = 64 + 56. The largest pad, at used = 56, is 64 bytes, the
  // size of kPad.
  Sha1Update(ctx, kPad, used < 56 ? 56 - used : 120 - used);
  uint8_t len[8];
  for (int i = 0; i < 8; i++) len[i] = uint8_t(bits >> (56 - 8 * i));
  Sha1Update(ctx, len, 8);
  for (int i = 0; i < 20; i++) digest[i] = uint8_t(ctx->state[i / 4] >> (24 - 8 * (i % 4)));
}

void Sha1ToHex(const uint8_t digest[20], char* out) {
  static const char kHex[] = "0123456789abcdef";
  for (int i = 0; i < 20; i++) {
    out[2 * i] = kHex[digest[i] >> 4];
    out[2 * i + 1] = kHex[digest[i] & 15];
  }
  out[40] = 0;
}

int CindComputeSHA1(const char* data, int length, char* out) {
  Sha1Context ctx;
  Sha1Init(&ctx);
  if (length > 0) Sha1Update(&ctx, data, size_t(length));
  uint8_t digest[20];
  Sha1Final(&ctx, digest);
  Sha1ToHex(digest, out);
  return 0;
}

int CindComputeSHA1(const char* path, char* out) {
  enum { BLOCK = 1048576 };
  RFILE* f = rfopen(path, "rb");
  if (!f) return 1;
  uint8_t* buffer = static_cast<uint8_t*>(std::malloc(BLOCK));
  if (!buffer) {
    rfclose(f);
    return 2;
  }
  Sha1Context ctx;
  Sha1Init(&ctx);
  int64_t got;
  while ((got = rfread(buffer, 1, BLOCK, f)) > 0) Sha1Update(&ctx, buffer, size_t(got));
  // A short read that is not the end of the file would give the digest of partial data.
  bool failed = got < 0 || rferror(f);
  rfclose(f);
  std::free(buffer);
  // On failure out is left unwritten.
  if (failed) return 3;
  uint8_t digest[20];
  Sha1Final(&ctx, digest);
  Sha1ToHex(digest, out);
  return 0;
}
