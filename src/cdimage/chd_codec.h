// Hunk codecs of CHD files: decoders for the generic and the CD forms.
#pragma once

#include <cstdint>

constexpr uint32_t ChdTag(char a, char b, char c, char d) {
  return (uint32_t(uint8_t(a)) << 24) | (uint32_t(uint8_t(b)) << 16) | (uint32_t(uint8_t(c)) << 8) | uint8_t(d);
}

enum : uint32_t {
  CHD_CODEC_NONE = 0,
  CHD_CODEC_ZLIB = ChdTag('z', 'l', 'i', 'b'),
  CHD_CODEC_ZSTD = ChdTag('z', 's', 't', 'd'),
  CHD_CODEC_LZMA = ChdTag('l', 'z', 'm', 'a'),
  CHD_CODEC_HUFF = ChdTag('h', 'u', 'f', 'f'),
  CHD_CODEC_FLAC = ChdTag('f', 'l', 'a', 'c'),
  CHD_CODEC_CD_ZLIB = ChdTag('c', 'd', 'z', 'l'),
  CHD_CODEC_CD_ZSTD = ChdTag('c', 'd', 'z', 's'),
  CHD_CODEC_CD_LZMA = ChdTag('c', 'd', 'l', 'z'),
  CHD_CODEC_CD_FLAC = ChdTag('c', 'd', 'f', 'l'),
};

enum { CHD_CD_FRAME = 2448, CHD_CD_DATA = 2352, CHD_CD_SUB = 96 };

struct ChdCodec;

// A decoder for hunks of hunkBytes bytes; null for an unknown codec or hunk size it cannot take.
ChdCodec* ChdCodecCreate(uint32_t codec, uint32_t hunkBytes);
void ChdCodecDestroy(ChdCodec* c);
// Decodes src into exactly destLen bytes. 0 on success.
int ChdCodecDecode(ChdCodec* c, const uint8_t* src, uint32_t srcLen, uint8_t* dest, uint32_t destLen);

// The plain decoders, shared with the CD forms. Each gives 0 only when exactly destLen bytes came out.
int ChdInflate(const uint8_t* src, uint32_t srcLen, uint8_t* dest, uint32_t destLen);
// CD FLAC frame block size for a hunk of this many sample bytes.
uint32_t ChdCdFlacBlockSize(uint32_t bytes);
// LZMA dictionary size the encoder used for a hunk of this many bytes.
uint32_t ChdLzmaDictSize(uint32_t bytes);
