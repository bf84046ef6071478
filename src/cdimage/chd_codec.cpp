/*
 * Decompresses single CHD hunks with deflate, LZMA, Zstandard, Huffman or FLAC. ChdCodecCreate
 * prepares the state one codec needs, ChdCodecDecode picks the decoder for each hunk, and
 * ChdCodecDestroy frees it all. The CD codecs go through DecodeCd, which unpacks sector data and
 * subcode separately into scratch and then weaves them into frames. A decode succeeds, returning
 * 0, only if it fills the whole hunk. The state is reused from hunk to hunk, so one ChdCodec must
 * not decode two hunks at the same time.
 */
#include "cdimage/chd_codec.h"

#include <FLAC/stream_decoder.h>
#include <lzma.h>
#include <zlib.h>
#include <zstd.h>

#include <cstdlib>
#include <cstring>
#include <new>

#include "cdimage/cd_ecc.h"
#include "cdimage/chd_huffman.h"

// Only the members the codec needs are set up; the other pointers stay null.
struct ChdCodec {
  uint32_t codec;
  uint32_t hunkBytes;
  uint32_t frames;     // CD forms: frames per hunk
  uint8_t* scratch;    // CD forms: sector data of every frame, then their subcode
  ZSTD_DCtx* zstd;
  FLAC__StreamDecoder* flac;
  ChdHuffman* huff;
  lzma_stream lzma;  // kept between hunks so that its window is allocated once
};

int ChdInflate(const uint8_t* src, uint32_t srcLen, uint8_t* dest, uint32_t destLen) {
  z_stream z;
  std::memset(&z, 0, sizeof(z));
  // Raw deflate: no zlib header or checksum in the hunk.
  if (inflateInit2(&z, -MAX_WBITS) != Z_OK) return 1;
  z.next_in = const_cast<Bytef*>(src);
  z.avail_in = srcLen;
  z.next_out = dest;
  z.avail_out = destLen;
  int ret = inflate(&z, Z_FINISH);
  uLong out = z.total_out;
  inflateEnd(&z);
  // Z_BUF_ERROR with a full output is accepted: the hunk is complete even if inflate had no room
  // left to reach the end of the stream.
  if (ret != Z_STREAM_END && !(ret == Z_BUF_ERROR && z.avail_out == 0)) return 1;
  return out == destLen ? 0 : 1;
}

// The raw stream does not carry its window size, so it is worked out from the length as the
// encoder does. For 18816 bytes, 16384 is too small and 24576, which is 3 << 13, is the first that
// fits.
uint32_t ChdLzmaDictSize(uint32_t bytes) {
  // The encoder's level 9 shrinks its 64 MB window to the first 2 << i or 3 << i that holds a hunk.
  for (int i = 11; i <= 30; i++) {
    if (bytes <= (2u << i)) return 2u << i;
    if (bytes <= (3u << i)) return 3u << i;
  }
  return 1u << 26;
}

// hunkBytes sets the window only. DecodeCd passes the length of the sector part here, not of the
// whole hunk, because that is what was compressed.
static int LzmaDecode(lzma_stream* stream, const uint8_t* src, uint32_t srcLen, uint8_t* dest, uint32_t destLen,
                      uint32_t hunkBytes) {
  lzma_options_lzma opt;
  std::memset(&opt, 0, sizeof(opt));
  opt.dict_size = ChdLzmaDictSize(hunkBytes);
  // A raw decoder gets no header, so these must equal the encoder's settings; other values would
  // decode to garbage or an error.
  opt.lc = 3;
  opt.lp = 0;
  opt.pb = 2;
  lzma_filter filters[2] = {{LZMA_FILTER_LZMA1, &opt}, {LZMA_VLI_UNKNOWN, nullptr}};
  lzma_stream& s = *stream;
  // Starting again on the same lzma_stream resets the decoder but lets liblzma reuse its memory.
  if (lzma_raw_decoder(&s, filters) != LZMA_OK) return 1;
  s.next_in = src;
  s.avail_in = srcLen;
  s.next_out = dest;
  s.avail_out = destLen;
  // The stream has no end mark: it ends when the hunk is full.
  lzma_ret ret = LZMA_OK;
  while (s.avail_out && ret == LZMA_OK) {
    size_t before = s.avail_in + s.avail_out;
    ret = lzma_code(&s, LZMA_RUN);
    // A call that neither reads nor writes means the input ran out early; leaving here lets the
    // full-output test below fail the hunk.
    if (ret == LZMA_OK && s.avail_in + s.avail_out == before) break;
  }
  return s.avail_out == 0 && (ret == LZMA_OK || ret == LZMA_STREAM_END) ? 0 : 1;
}

static int ZstdDecode(ZSTD_DCtx* z, const uint8_t* src, uint32_t srcLen, uint8_t* dest, uint32_t destLen) {
  // Drops whatever an earlier hunk left unfinished, while keeping the context's memory and
  // parameters.
  ZSTD_DCtx_reset(z, ZSTD_reset_session_only);
  ZSTD_inBuffer in = {src, srcLen, 0};
  ZSTD_outBuffer out = {dest, destLen, 0};
  while (out.pos < out.size) {
    size_t before = in.pos + out.pos;
    size_t r = ZSTD_decompressStream(z, &out, &in);
    if (ZSTD_isError(r)) return 1;
    // No progress with room left means truncated input, and without this test the loop would never
    // end.
    if (in.pos + out.pos == before) return 1;
  }
  return 0;
}

// FLAC hunks hold bare frames; the decoder gets them behind a stream header made here.
namespace {

// State shared by the FLAC callbacks during one FlacDecode call. It lives on that call's stack,
// and the data and dest pointers are borrowed.
struct FlacFeed {
  uint8_t header[42];
  const uint8_t* data;
  size_t dataLen;
  size_t pos;  // in header + data
  uint8_t* dest;
  uint32_t wanted;  // stereo sample pairs
  uint32_t got;
  bool bigEndian;
  bool failed;
};

// Serves the 42 header bytes first and then the hunk, as one continuous stream. One call may cross
// from one to the other.
FLAC__StreamDecoderReadStatus FlacRead(const FLAC__StreamDecoder*, FLAC__byte buffer[], size_t* bytes, void* client) {
  FlacFeed* f = static_cast<FlacFeed*>(client);
  size_t total = sizeof(f->header) + f->dataLen;
  size_t n = 0;
  while (n < *bytes && f->pos < total) {
    if (f->pos < sizeof(f->header)) {
      buffer[n++] = f->header[f->pos++];
    } else {
      size_t take = total - f->pos;
      if (take > *bytes - n) take = *bytes - n;
      std::memcpy(buffer + n, f->data + (f->pos - sizeof(f->header)), take);
      n += take;
      f->pos += take;
    }
  }
  *bytes = n;
  return n ? FLAC__STREAM_DECODER_READ_STATUS_CONTINUE : FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM;
}

// Needed by the query for the decode position in FlacDecode, which fails without a tell callback.
FLAC__StreamDecoderTellStatus FlacTell(const FLAC__StreamDecoder*, FLAC__uint64* offset, void* client) {
  *offset = static_cast<FlacFeed*>(client)->pos;
  return FLAC__STREAM_DECODER_TELL_STATUS_OK;
}

FLAC__bool FlacEof(const FLAC__StreamDecoder*, void* client) {
  FlacFeed* f = static_cast<FlacFeed*>(client);
  return f->pos >= sizeof(f->header) + f->dataLen;
}

FLAC__StreamDecoderWriteStatus FlacWrite(const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                         const FLAC__int32* const samples[], void* client) {
  FlacFeed* f = static_cast<FlacFeed*>(client);
  // The output is sized for 4 bytes per sample pair, so any other layout ends the decode.
  if (frame->header.channels != 2 || frame->header.bits_per_sample != 16) {
    f->failed = true;
    return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
  }
  // The last block may be longer than what is still wanted; the surplus samples are dropped so
  // that dest is not overrun.
  for (uint32_t i = 0; i < frame->header.blocksize && f->got < f->wanted; i++, f->got++) {
    uint8_t* p = f->dest + size_t(f->got) * 4;
    for (int ch = 0; ch < 2; ch++) {
      uint16_t v = uint16_t(samples[ch][i]);
      // Sample 0x1234 is written as 12 34 in big-endian order and as 34 12 otherwise; the second
      // channel goes 2 bytes further on.
      p[2 * ch + (f->bigEndian ? 0 : 1)] = uint8_t(v >> 8);
      p[2 * ch + (f->bigEndian ? 1 : 0)] = uint8_t(v);
    }
  }
  return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}

void FlacError(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void* client) {
  static_cast<FlacFeed*>(client)->failed = true;
}

// Decodes destLen bytes of 16-bit stereo; *used receives the compressed bytes the frames took.
int FlacDecode(FLAC__StreamDecoder* dec, const uint8_t* src, uint32_t srcLen, uint32_t blockSize, bool bigEndian,
               uint8_t* dest, uint32_t destLen, uint32_t* used) {
  FlacFeed f;
  static const uint8_t kHeader[42] = {
      'f', 'L', 'a', 'C', 0x80, 0x00, 0x00, 0x22,  // last metadata block: STREAMINFO, 34 bytes
      0, 0, 0, 0,                                    // block sizes, filled below
      0, 0, 0, 0, 0, 0,                              // frame sizes unknown
      0x0A, 0xC4, 0x42, 0xF0, 0, 0, 0, 0,            // 44,100 Hz, 2 channels, 16 bits, length unknown
      0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  std::memcpy(f.header, kHeader, sizeof(kHeader));
  // The same size goes in as both minimum and maximum, high byte first: 2048 becomes 08 00 twice.
  for (int i = 0; i < 2; i++) {
    f.header[8 + 2 * i] = uint8_t(blockSize >> 8);
    f.header[9 + 2 * i] = uint8_t(blockSize);
  }
  f.data = src;
  f.dataLen = srcLen;
  f.pos = 0;
  f.dest = dest;
  f.wanted = destLen / 4;
  f.got = 0;
  f.bigEndian = bigEndian;
  f.failed = false;
  // The seek and length callbacks are left null, as the stream is read once from front to back.
  if (FLAC__stream_decoder_init_stream(dec, FlacRead, nullptr, FlacTell, nullptr, FlacEof, FlacWrite, nullptr,
                                       FlacError, &f) != FLAC__STREAM_DECODER_INIT_STATUS_OK) {
    return 1;
  }
  bool ok = FLAC__stream_decoder_process_until_end_of_metadata(dec);
  // Every call decodes a frame of at least 16 samples or ends the stream.
  for (uint32_t guard = 0; ok && f.got < f.wanted && !f.failed; guard++) {
    // The guard bounds the loop even if the decoder keeps succeeding without delivering samples:
    // 4896 wanted pairs allow guard values up to 310.
    if (guard > f.wanted / 16 + 4 || !FLAC__stream_decoder_process_single(dec) ||
        FLAC__stream_decoder_get_state(dec) == FLAC__STREAM_DECODER_END_OF_STREAM) {
      ok = false;
    }
  }
  FLAC__uint64 position = 0;
  if (ok && !f.failed && f.got == f.wanted) {
    // This is the end of the last decoded frame, not the point up to which FlacRead has handed out
    // data, which may be further on. Subtracting the header gives the true compressed length.
    ok = FLAC__stream_decoder_get_decode_position(dec, &position) && position >= sizeof(f.header) &&
         position <= sizeof(f.header) + srcLen;
  } else {
    ok = false;
  }
  // Must come after the position query, as it resets the decoder; it also makes the decoder ready
  // for the next init.
  FLAC__stream_decoder_finish(dec);
  if (!ok) return 1;
  *used = uint32_t(position - sizeof(f.header));
  return 0;
}

}  // namespace

// Starts from the number of 4-byte sample pairs and halves it until it is no larger than
// CHD_CD_DATA.
uint32_t ChdCdFlacBlockSize(uint32_t bytes) {
  uint32_t size = bytes / 4;
  while (size > CHD_CD_DATA) size /= 2;
  return size;
}

// Same halving with a limit of 2048: 19584 bytes are 4896 pairs, which become 2448 and then 1224.
static uint32_t FlacBlockSize(uint32_t bytes) {
  uint32_t size = bytes / 4;
  while (size > 2048) size /= 2;
  return size;
}

// The code tree comes first in the hunk and the symbols follow in the same bit stream, so one
// reader serves both and the tree is rebuilt for each hunk.
static int HuffDecode(ChdHuffman* h, const uint8_t* src, uint32_t srcLen, uint8_t* dest, uint32_t destLen) {
  ChdBitReader r;
  ChdBitInit(&r, src, srcLen);
  ChdHuffmanInit(h, 256, 16);
  if (ChdHuffmanImportTree(h, &r)) return 1;
  for (uint32_t i = 0; i < destLen; i++) {
    int v = ChdHuffmanDecode(h, &r);
    if (v < 0) return 1;
    dest[i] = uint8_t(v);
  }
  // Reading past the end is noted by the reader, so a truncated hunk is refused here even if every
  // symbol decoded.
  return r.overflow ? 1 : 0;
}

static bool IsCdCodec(uint32_t codec) {
  return codec == CHD_CODEC_CD_ZLIB || codec == CHD_CODEC_CD_ZSTD || codec == CHD_CODEC_CD_LZMA ||
         codec == CHD_CODEC_CD_FLAC;
}

// Returns null for an unknown codec, a hunk size the codec cannot use, or a failed allocation. CD
// hunks must hold whole frames, and FLAC hunks whole 4-byte sample pairs.
ChdCodec* ChdCodecCreate(uint32_t codec, uint32_t hunkBytes) {
  switch (codec) {
    case CHD_CODEC_ZLIB: case CHD_CODEC_ZSTD: case CHD_CODEC_LZMA: case CHD_CODEC_HUFF: case CHD_CODEC_FLAC:
    case CHD_CODEC_CD_ZLIB: case CHD_CODEC_CD_ZSTD: case CHD_CODEC_CD_LZMA: case CHD_CODEC_CD_FLAC:
      break;
    default:
      return nullptr;
  }
  if (hunkBytes == 0) return nullptr;
  if (IsCdCodec(codec) && hunkBytes % CHD_CD_FRAME != 0) return nullptr;
  if (codec == CHD_CODEC_FLAC && hunkBytes % 4 != 0) return nullptr;
  // The parentheses zero every member, which lets ChdCodecDestroy clean up after a failure at any
  // later step.
  ChdCodec* c = new (std::nothrow) ChdCodec();
  if (!c) return nullptr;
  c->codec = codec;
  c->hunkBytes = hunkBytes;
  // Set for every codec, because ChdCodecDestroy calls lzma_end whichever codec was chosen.
  c->lzma = LZMA_STREAM_INIT;
  bool ok = true;
  if (IsCdCodec(codec)) {
    c->frames = hunkBytes / CHD_CD_FRAME;
    c->scratch = static_cast<uint8_t*>(std::malloc(hunkBytes));
    ok = c->scratch != nullptr;
  }
  if (codec == CHD_CODEC_ZSTD || codec == CHD_CODEC_CD_ZSTD) ok = ok && (c->zstd = ZSTD_createDCtx()) != nullptr;
  if (codec == CHD_CODEC_FLAC || codec == CHD_CODEC_CD_FLAC) ok = ok && (c->flac = FLAC__stream_decoder_new()) != nullptr;
  if (codec == CHD_CODEC_HUFF) ok = ok && (c->huff = new (std::nothrow) ChdHuffman) != nullptr;
  if (!ok) {
    ChdCodecDestroy(c);
    return nullptr;
  }
  return c;
}

void ChdCodecDestroy(ChdCodec* c) {
  if (!c) return;
  std::free(c->scratch);
  if (c->zstd) ZSTD_freeDCtx(c->zstd);
  if (c->flac) FLAC__stream_decoder_delete(c->flac);
  lzma_end(&c->lzma);
  delete c->huff;
  delete c;
}

// Scratch holds all sector data first and all subcode after it, since the two are compressed as
// separate streams.
static int DecodeCd(ChdCodec* c, const uint8_t* src, uint32_t srcLen, uint8_t* dest, uint32_t destLen) {
  uint32_t frames = c->frames;
  uint8_t* data = c->scratch;
  uint8_t* sub = c->scratch + size_t(frames) * CHD_CD_DATA;
  uint32_t dataLen = frames * CHD_CD_DATA;
  uint32_t subLen = frames * CHD_CD_SUB;
  uint32_t eccBytes = 0;
  if (c->codec == CHD_CODEC_CD_FLAC) {
    uint32_t used = 0;
    // No length is stored in this form: the subcode starts where the FLAC frames end, so used must
    // be exact.
    if (FlacDecode(c->flac, src, srcLen, ChdCdFlacBlockSize(dataLen), true, data, dataLen, &used)) return 1;
    if (ChdInflate(src + used, srcLen - used, sub, subLen)) return 1;
  } else {
    // A bit per frame says its sync and parity were dropped, then the length of the sector part.
    eccBytes = (frames + 7) / 8;
    // The length field takes 2 bytes for hunks under 65536 bytes and 3 above. A 19584-byte hunk of
    // 8 frames thus has a 3-byte header: 1 of bits and 2 of length.
    uint32_t lenBytes = destLen < 65536 ? 2 : 3;
    uint32_t headerBytes = eccBytes + lenBytes;
    if (srcLen < headerBytes) return 1;
    uint32_t baseLen = (uint32_t(src[eccBytes]) << 8) | src[eccBytes + 1];
    if (lenBytes > 2) baseLen = (baseLen << 8) | src[eccBytes + 2];
    // Subtracting is sound because srcLen was just found to be at least headerBytes; adding to
    // baseLen instead could wrap.
    if (baseLen > srcLen - headerBytes) return 1;
    const uint8_t* base = src + headerBytes;
    const uint8_t* rest = base + baseLen;
    uint32_t restLen = srcLen - headerBytes - baseLen;
    int r;
    if (c->codec == CHD_CODEC_CD_ZLIB) {
      r = ChdInflate(base, baseLen, data, dataLen) || ChdInflate(rest, restLen, sub, subLen);
    } else if (c->codec == CHD_CODEC_CD_LZMA) {
      // Only the sector part is LZMA; the subcode is deflated, as with the zlib codec. Zstandard
      // is used for both of its parts.
      r = LzmaDecode(&c->lzma, base, baseLen, data, dataLen, dataLen) || ChdInflate(rest, restLen, sub, subLen);
    } else {
      r = ZstdDecode(c->zstd, base, baseLen, data, dataLen) || ZstdDecode(c->zstd, rest, restLen, sub, subLen);
    }
    if (r) return 1;
  }
  for (uint32_t i = 0; i < frames; i++) {
    uint8_t* frame = dest + size_t(i) * CHD_CD_FRAME;
    std::memcpy(frame, data + size_t(i) * CHD_CD_DATA, CHD_CD_DATA);
    std::memcpy(frame + CHD_CD_DATA, sub + size_t(i) * CHD_CD_SUB, CHD_CD_SUB);
    // Frame 10 is bit 2 of byte 1. With FLAC eccBytes is 0, so the compressed audio is not
    // mistaken for these bits.
    if (eccBytes && (src[i / 8] & (1 << (i % 8)))) {
      std::memcpy(frame, CdSyncPattern, sizeof(CdSyncPattern));
      // Works on the finished frame in dest, so the sector data and the sync must be in place
      // first.
      CdEccGenerate(frame);
    }
  }
  return 0;
}

// Decodes exactly one hunk; destLen must equal the size given to ChdCodecCreate. After a failure
// dest may be partly written and must not be used.
int ChdCodecDecode(ChdCodec* c, const uint8_t* src, uint32_t srcLen, uint8_t* dest, uint32_t destLen) {
  if (!c || !src || !dest || destLen != c->hunkBytes) return 1;
  switch (c->codec) {
    case CHD_CODEC_ZLIB: return ChdInflate(src, srcLen, dest, destLen);
    case CHD_CODEC_LZMA: return LzmaDecode(&c->lzma, src, srcLen, dest, destLen, destLen);
    case CHD_CODEC_ZSTD: return ZstdDecode(c->zstd, src, srcLen, dest, destLen);
    case CHD_CODEC_HUFF: return HuffDecode(c->huff, src, srcLen, dest, destLen);
    case CHD_CODEC_FLAC: {
      // The first byte says in which byte order the samples go back.
      if (srcLen < 1 || (src[0] != 'L' && src[0] != 'B')) return 1;
      uint32_t used = 0;
      // Decoding starts after the byte-order mark. The compressed length is not needed, since
      // nothing is read after the frames.
      return FlacDecode(c->flac, src + 1, srcLen - 1, FlacBlockSize(destLen), src[0] == 'B', dest, destLen, &used);
    }
    default: return DecodeCd(c, src, srcLen, dest, destLen);
  }
}
