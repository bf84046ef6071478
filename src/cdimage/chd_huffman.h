// Bit streams, canonical Huffman decoding and the CRC-16 of CHD files.
#pragma once

#include <cstddef>
#include <cstdint>

// Reads bits most significant first; reads past the end give zero bits and mark the stream
// overflowed.
struct ChdBitReader {
  const uint8_t* data;
  size_t length;
  size_t bitPos;
  bool overflow;
};

void ChdBitInit(ChdBitReader* r, const uint8_t* data, size_t length);
uint32_t ChdBitRead(ChdBitReader* r, int bits);  // bits 0 to 32
uint32_t ChdBitPeek(ChdBitReader* r, int bits);

enum { CHD_HUFF_MAX_CODES = 256, CHD_HUFF_MAX_BITS = 16 };

// A decoder of numCodes symbols with codes of at most maxBits bits.
struct ChdHuffman {
  int numCodes;
  int maxBits;
  uint8_t codeBits[CHD_HUFF_MAX_CODES];
  uint32_t code[CHD_HUFF_MAX_CODES];
  uint16_t lookup[1 << CHD_HUFF_MAX_BITS];  // symbol << 5 | code length; 0 where no code fits
};

void ChdHuffmanInit(ChdHuffman* h, int numCodes, int maxBits);
// The code lengths as a run-length list (the map's form). 0 on success.
int ChdHuffmanImportRle(ChdHuffman* h, ChdBitReader* r);
// The code lengths as a list coded by a small Huffman tree (the byte codec's form). 0 on success.
int ChdHuffmanImportTree(ChdHuffman* h, ChdBitReader* r);
// From codeBits: canonical codes and the lookup table. 0 on success, 1 for an impossible set.
int ChdHuffmanBuild(ChdHuffman* h);
// The next symbol; -1 when the bits match no code.
int ChdHuffmanDecode(const ChdHuffman* h, ChdBitReader* r);

uint16_t ChdCrc16(const uint8_t* data, size_t length);
