/*
 * Decodes the bit-level parts of CHD data: a bit reader, canonical Huffman codes and a CRC-16. A
 * ChdHuffman is first given its sizes by ChdHuffmanInit, then its code lengths by one of the two
 * import functions, which end by building the lookup table. Only then can ChdHuffmanDecode be
 * used. Reading past the end does not stop a decode, so callers check the reader's overflow flag.
 */
#include "cdimage/chd_huffman.h"

#include <cstring>

void ChdBitInit(ChdBitReader* r, const uint8_t* data, size_t length) {
  r->data = data;
  r->length = length;
  r->bitPos = 0;
  r->overflow = false;
}

uint32_t ChdBitPeek(ChdBitReader* r, int bits) {
  if (bits == 0) return 0;
  // Up to 32 bits from at most five bytes; bytes past the end read as zero.
  size_t byte = r->bitPos >> 3;
  uint64_t window = 0;
  for (int i = 0; i < 5; i++, byte++) window = (window << 8) | (byte < r->length ? r->data[byte] : 0);
  // Drops the window's bits after the wanted ones. At bitPos 5, 12 bits need a shift of 40 - 5 -
  // 12 = 23; the worst case, 7 + 32 bits, still fits in 40.
  int shift = 40 - int(r->bitPos & 7) - bits;
  return uint32_t((window >> shift) & ((uint64_t(1) << bits) - 1));
}

uint32_t ChdBitRead(ChdBitReader* r, int bits) {
  uint32_t v = ChdBitPeek(r, bits);
  r->bitPos += size_t(bits);
  if (r->bitPos > r->length * 8) r->overflow = true;
  return v;
}

void ChdHuffmanInit(ChdHuffman* h, int numCodes, int maxBits) {
  h->numCodes = numCodes;
  h->maxBits = maxBits;
  std::memset(h->codeBits, 0, sizeof(h->codeBits));
}

int ChdHuffmanBuild(ChdHuffman* h) {
  // Canonical order of this format: the longest codes take the lowest values.
  uint32_t histo[33] = {};
  for (int i = 0; i < h->numCodes; i++) {
    if (h->codeBits[i] > h->maxBits) return 1;
    histo[h->codeBits[i]]++;
  }
  uint32_t start = 0;
  // Turns each count into the first code of that length. Lengths 1, 2, 2 give the two-bit codes 00
  // and 01, and 1 for the short one. An odd total at a length above 1 leaves a code without a
  // partner and is refused; one single-bit code alone is allowed.
  for (int len = 32; len > 0; len--) {
    uint32_t next = (start + histo[len]) >> 1;
    if (len != 1 && next * 2 != start + histo[len]) return 1;
    histo[len] = start;
    start = next;
  }
  size_t entries = size_t(1) << h->maxBits;
  std::memset(h->lookup, 0, entries * sizeof(h->lookup[0]));
  for (int i = 0; i < h->numCodes; i++) {
    int bits = h->codeBits[i];
    if (!bits) continue;
    h->code[i] = histo[bits]++;
    int shift = h->maxBits - bits;
    size_t first = size_t(h->code[i]) << shift;
    size_t count = size_t(1) << shift;
    // Keeps an overfull set, such as three one-bit codes, from writing past the table.
    if (first + count > entries) return 1;
    // Every index that begins with this code gets the entry, so one lookup decodes it whatever
    // bits follow.
    for (size_t k = 0; k < count; k++) h->lookup[first + k] = uint16_t((i << 5) | bits);
  }
  return 0;
}

int ChdHuffmanImportRle(ChdHuffman* h, ChdBitReader* r) {
  int width = h->maxBits >= 16 ? 5 : h->maxBits >= 8 ? 4 : 3;
  int n = 0;
  while (n < h->numCodes) {
    int bits = int(ChdBitRead(r, width));
    if (bits != 1) {
      h->codeBits[n++] = uint8_t(bits);
      continue;
    }
    // 1 escapes: 1 1 is a single 1, 1 b c is b repeated c + 3 times.
    bits = int(ChdBitRead(r, width));
    if (bits == 1) {
      h->codeBits[n++] = 1;
      continue;
    }
    int repeat = int(ChdBitRead(r, width)) + 3;
    if (n + repeat > h->numCodes) return 1;
    while (repeat--) h->codeBits[n++] = uint8_t(bits);
  }
  if (r->overflow) return 1;
  return ChdHuffmanBuild(h);
}

// h must be initialised with at least 9 codes, or the shift loop for runBits never reaches zero.
int ChdHuffmanImportTree(ChdHuffman* h, ChdBitReader* r) {
  // A 24-symbol tree of code lengths 0-6 first; its symbols then give each length + 1, or 0 for a
  // run of the previous length.
  ChdHuffman small;
  ChdHuffmanInit(&small, 24, 6);
  small.codeBits[0] = uint8_t(ChdBitRead(r, 3));
  int start = int(ChdBitRead(r, 3)) + 1;
  int count = 0;
  for (int i = 1; i < 24; i++) {
    // A 7 ends the list: count keeps that value, so the remaining lengths become 0.
    if (i < start || count == 7) {
      small.codeBits[i] = 0;
    } else {
      count = int(ChdBitRead(r, 3));
      small.codeBits[i] = uint8_t(count == 7 ? 0 : count);
    }
  }
  if (ChdHuffmanBuild(&small)) return 1;
  int temp = h->numCodes - 9;
  int runBits = 0;
  for (; temp != 0; runBits++) temp >>= 1;
  int last = 0;
  int n = 0;
  while (n < h->numCodes) {
    int value = ChdHuffmanDecode(&small, r);
    if (value < 0 || r->overflow) return 1;
    if (value != 0) {
      last = value - 1;
      if (last > h->maxBits) return 1;
      h->codeBits[n++] = uint8_t(last);
    } else {
      int run = int(ChdBitRead(r, 3)) + 2;
      // Three bits give runs of 2 to 8; the top value adds runBits more bits, 8 of them for 256
      // codes.
      if (run == 7 + 2) run += int(ChdBitRead(r, runBits));
      for (; run != 0 && n < h->numCodes; run--) h->codeBits[n++] = uint8_t(last);
    }
  }
  if (r->overflow) return 1;
  return ChdHuffmanBuild(h);
}

// Peeks at maxBits bits but consumes only the code's own length. On -1 nothing is consumed.
int ChdHuffmanDecode(const ChdHuffman* h, ChdBitReader* r) {
  uint16_t e = h->lookup[ChdBitPeek(r, h->maxBits)];
  if (!e) return -1;
  ChdBitRead(r, e & 31);
  return e >> 5;
}

// Works from the high bit down with polynomial 0x1021 and start value 0xFFFF, which is also the
// result for no data. The table is built on the first call.
uint16_t ChdCrc16(const uint8_t* data, size_t length) {
  static const struct Table {
    uint16_t t[256];
    Table() {
      for (int i = 0; i < 256; i++) {
        uint16_t c = uint16_t(i << 8);
        for (int k = 0; k < 8; k++) c = uint16_t((c & 0x8000) ? (c << 1) ^ 0x1021 : c << 1);
        t[i] = c;
      }
    }
  } table;
  uint16_t crc = 0xFFFF;
  for (size_t i = 0; i < length; i++) crc = uint16_t((crc << 8) ^ table.t[(crc >> 8) ^ data[i]]);
  return crc;
}
