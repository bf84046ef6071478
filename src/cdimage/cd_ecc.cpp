/*
 * Computes the checksum and parity of raw CD sectors from lookup tables built on first use.
 * Checking a sector means generating its parity afresh on a copy and comparing.
 */
#include "cdimage/cd_ecc.h"

#include <cstring>

const uint8_t CdSyncPattern[12] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};

namespace {

struct EccTables {
  uint8_t f[256];
  uint8_t b[256];
  uint32_t edc[256];
  EccTables() {
    for (int i = 0; i < 256; i++) {
      // Multiplication by x in GF(2^8) modulo x^8 + x^4 + x^3 + x^2 + 1.
      int j = (i << 1) ^ ((i & 0x80) ? 0x11D : 0);
      f[i] = uint8_t(j);
      // Inverse of i -> i ^ j. That mapping gives a different value for each i, so the whole table
      // is filled.
      b[i ^ j] = uint8_t(i);
      uint32_t e = uint32_t(i);
      for (int k = 0; k < 8; k++) e = (e >> 1) ^ ((e & 1) ? 0xD8018001u : 0);
      edc[i] = e;
    }
  }
};

const EccTables& Tables() {
  static const EccTables t;
  return t;
}

// One parity family: P is 86 columns of 24 bytes, Q 52 diagonals of 43 bytes, both over the words
// from byte 12; each code word gives two parity bytes.
void ComputeBlock(const uint8_t* src, int majors, int minors, int majorMult, int minorInc, uint8_t* dest) {
  const EccTables& t = Tables();
  int size = majors * minors;
  for (int major = 0; major < majors; major++) {
    // Even and odd majors start at the low and high byte of the same word, keeping the two byte
    // streams apart.
    int index = (major >> 1) * majorMult + (major & 1);
    uint8_t a = 0, b = 0;
    for (int minor = 0; minor < minors; minor++) {
      uint8_t v = src[index];
      index += minorInc;
      // Q diagonals run past the end of the block and wrap at 52 * 43 = 2236.
      if (index >= size) index -= size;
      a ^= v;
      b ^= v;
      a = t.f[a];
    }
    a = t.b[t.f[a] ^ b];
    dest[major] = a;
    dest[major + majors] = uint8_t(a ^ b);
  }
}

}  // namespace

uint32_t CdEdc(const uint8_t* data, int length) {
  const EccTables& t = Tables();
  uint32_t e = 0;
  for (int i = 0; i < length; i++) e = (e >> 8) ^ t.edc[(e ^ data[i]) & 0xFF];
  return e;
}

void CdEccGenerate(uint8_t* sector) {
  ComputeBlock(sector + 12, 86, 24, 2, 86, sector + 2076);
  // Q must come second: its 2236 bytes from byte 12 reach byte 2247 and so include the P parity
  // just written.
  ComputeBlock(sector + 12, 52, 43, 86, 88, sector + 2248);
}

bool CdEccVerify(const uint8_t* sector) {
  if (std::memcmp(sector, CdSyncPattern, 12) != 0) return false;
  uint8_t copy[2352];
  std::memcpy(copy, sector, 2352);
  CdEccGenerate(copy);
  // 172 bytes of P and 104 of Q; the EDC is not compared.
  return std::memcmp(copy + 2076, sector + 2076, 276) == 0;
}
