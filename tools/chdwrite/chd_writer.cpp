/*
 * Builds CHD disc images of versions 3, 4 and 5 in memory and writes them out in one go.
 * ChdFramesFromImage turns an opened disc image into CHD frames and one metadata text per track;
 * ChdWrite takes such data, counts the hunks and hands over to the writer for the version. The
 * writers cut the data into hunks, pad the last with zeros, and store them packed, unpacked or as
 * a reference to an equal earlier hunk. The header is filled in last, since it needs the map's
 * place and the digests. Errors are returned as texts, empty on success.
 */
#include "chd_writer.h"

#include <FLAC/stream_encoder.h>
#include <lzma.h>
#include <zlib.h>
#include <zstd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>

#include "cdimage/cd_ecc.h"
#include "cdimage/cdimage.h"
#include "cdimage/chd_codec.h"
#include "cdimage/chd_huffman.h"
#include "cdimage/sha1.h"

namespace {

using Bytes = std::vector<uint8_t>;

void Put(Bytes& b, uint64_t v, int bytes) {
  for (int i = bytes - 1; i >= 0; i--) b.push_back(uint8_t(v >> (8 * i)));
}

void PutAt(Bytes& b, size_t at, uint64_t v, int bytes) {
  for (int i = 0; i < bytes; i++) b[at + i] = uint8_t(v >> (8 * (bytes - 1 - i)));
}

// Packs bits from the top of each byte down. used starts at 8, as if a full byte came before, so
// the first bit opens a new one: Write(2, 3) then Write(0, 3) leaves the single byte 0x40. Bits
// left over in the last byte stay 0.
struct BitWriter {
  Bytes bytes;
  int used = 8;
  void Write(uint64_t v, int bits) {
    for (int i = bits - 1; i >= 0; i--) {
      if (used == 8) {
        bytes.push_back(0);
        used = 0;
      }
      if ((v >> i) & 1) bytes.back() |= uint8_t(0x80 >> used);
      used++;
    }
  }
};

int BitsFor(uint64_t v) {
  int n = 0;
  while (v >> n) n++;
  return n;
}

bool Deflate(const uint8_t* src, size_t len, Bytes* out) {
  z_stream z{};
  // Negative window bits make raw deflate, without zlib's header and checksum. The buffer is sized
  // from deflateBound so that one call with Z_FINISH can take in everything.
  if (deflateInit2(&z, 9, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) return false;
  out->resize(deflateBound(&z, uLong(len)) + 16);
  z.next_in = const_cast<Bytef*>(src);
  z.avail_in = uInt(len);
  z.next_out = out->data();
  z.avail_out = uInt(out->size());
  int ret = deflate(&z, Z_FINISH);
  out->resize(z.total_out);
  deflateEnd(&z);
  return ret == Z_STREAM_END;
}

bool Lzma(const uint8_t* src, size_t len, uint32_t hunkBytes, Bytes* out) {
  lzma_options_lzma opt;
  lzma_lzma_preset(&opt, 9);
  // A raw LZMA stream carries neither these settings nor the dictionary size, so the reader must
  // arrive at the same values; the size follows from the length passed in.
  opt.dict_size = ChdLzmaDictSize(hunkBytes);
  opt.lc = 3;
  opt.lp = 0;
  opt.pb = 2;
  lzma_filter filters[2] = {{LZMA_FILTER_LZMA1, &opt}, {LZMA_VLI_UNKNOWN, nullptr}};
  lzma_stream s = LZMA_STREAM_INIT;
  if (lzma_raw_encoder(&s, filters) != LZMA_OK) return false;
  // If the packed form outgrows this buffer, lzma_code stops short of LZMA_STREAM_END and the
  // function returns false, which makes WriteV5 store the hunk unpacked.
  out->resize(len + len / 2 + 1024);
  s.next_in = src;
  s.avail_in = len;
  s.next_out = out->data();
  s.avail_out = out->size();
  lzma_ret ret = lzma_code(&s, LZMA_FINISH);
  out->resize(out->size() - s.avail_out);
  lzma_end(&s);
  return ret == LZMA_STREAM_END;
}

bool Zstd(const uint8_t* src, size_t len, Bytes* out) {
  out->resize(ZSTD_compressBound(len));
  size_t n = ZSTD_compress(out->data(), out->size(), src, len, 19);
  if (ZSTD_isError(n)) return false;
  out->resize(n);
  return true;
}

FLAC__StreamEncoderWriteStatus FlacWrite(const FLAC__StreamEncoder*, const FLAC__byte buffer[], size_t bytes,
                                         uint32_t samples, uint32_t, void* client) {
  // Writes without samples are the stream header and metadata, which hunks leave out.
  if (samples) static_cast<Bytes*>(client)->insert(static_cast<Bytes*>(client)->end(), buffer, buffer + bytes);
  return FLAC__STREAM_ENCODER_WRITE_STATUS_OK;
}

// 16-bit stereo samples, big- or little-endian, as bare FLAC frames.
bool Flac(const uint8_t* src, size_t len, uint32_t blockSize, bool bigEndian, Bytes* out) {
  FLAC__StreamEncoder* e = FLAC__stream_encoder_new();
  if (!e) return false;
  FLAC__stream_encoder_set_channels(e, 2);
  FLAC__stream_encoder_set_bits_per_sample(e, 16);
  FLAC__stream_encoder_set_sample_rate(e, 44100);
  FLAC__stream_encoder_set_blocksize(e, blockSize);
  FLAC__stream_encoder_set_compression_level(e, 8);
  out->clear();
  bool ok = FLAC__stream_encoder_init_stream(e, FlacWrite, nullptr, nullptr, nullptr, out) ==
            FLAC__STREAM_ENCODER_INIT_STATUS_OK;
  std::vector<FLAC__int32> samples(len / 2);
  for (size_t i = 0; i < samples.size(); i++) {
    uint8_t hi = src[2 * i + (bigEndian ? 0 : 1)], lo = src[2 * i + (bigEndian ? 1 : 0)];
    // The cast through int16_t carries the sign into 32 bits: big-endian FF FE becomes -2, not
    // 65534.
    samples[i] = int16_t(uint16_t(hi << 8 | lo));
  }
  ok = ok && FLAC__stream_encoder_process_interleaved(e, samples.data(), uint32_t(samples.size() / 2));
  // Finish comes first in the expression so that it runs even after a failure; it also flushes the
  // last, possibly short block into out.
  ok = FLAC__stream_encoder_finish(e) && ok;
  FLAC__stream_encoder_delete(e);
  return ok;
}

// Gathers all sector bytes in data and all subcode in sub, and packs the two as separate streams.
// Except for FLAC, the result is the flag bits, the length of the first stream, then both streams;
// the length tells the reader where the second begins.
bool CompressCd(uint32_t codec, const uint8_t* hunk, uint32_t hunkBytes, Bytes* out) {
  uint32_t frames = hunkBytes / CHD_CD_FRAME;
  uint32_t eccBytes = (frames + 7) / 8;
  Bytes ecc(eccBytes), data, sub;
  for (uint32_t i = 0; i < frames; i++) {
    const uint8_t* f = hunk + size_t(i) * CHD_CD_FRAME;
    uint8_t sector[CHD_CD_DATA];
    std::memcpy(sector, f, CHD_CD_DATA);
    // Sync and parity that the reader can make again are left out (the FLAC form keeps everything).
    if (codec != CHD_CODEC_CD_FLAC && CdEccVerify(sector)) {
      // One bit per frame, lowest first: frame 10 sets bit 2 of byte 1. It tells the reader to
      // rebuild the 12 sync bytes and the 276 parity bytes from 2076 to 2351, which are zeroed
      // here.
      ecc[i / 8] |= uint8_t(1 << (i % 8));
      std::memset(sector, 0, 12);
      std::memset(sector + 2076, 0, 276);
    }
    data.insert(data.end(), sector, sector + CHD_CD_DATA);
    sub.insert(sub.end(), f + CHD_CD_DATA, f + CHD_CD_FRAME);
  }
  Bytes base, rest;
  bool ok;
  if (codec == CHD_CODEC_CD_FLAC) {
    // FLAC frames of the sector bytes as big-endian samples, then the subcode: no flags, no length.
    ok = Flac(data.data(), data.size(), ChdCdFlacBlockSize(uint32_t(data.size())), true, &base) &&
         Deflate(sub.data(), sub.size(), &rest);
    if (!ok) return false;
    *out = base;
    out->insert(out->end(), rest.begin(), rest.end());
    return true;
  }
  if (codec == CHD_CODEC_CD_ZLIB) ok = Deflate(data.data(), data.size(), &base) && Deflate(sub.data(), sub.size(), &rest);
  else if (codec == CHD_CODEC_CD_LZMA) ok = Lzma(data.data(), data.size(), uint32_t(data.size()), &base) && Deflate(sub.data(), sub.size(), &rest);
  else ok = Zstd(data.data(), data.size(), &base) && Zstd(sub.data(), sub.size(), &rest);
  if (!ok) return false;
  // The length field has 2 bytes for hunks under 65,536 bytes and 3 otherwise; a first stream too
  // long for it fails the codec, and the hunk is stored unpacked.
  int lenBytes = hunkBytes < 65536 ? 2 : 3;
  if (base.size() >> (8 * lenBytes)) return false;
  *out = ecc;
  Put(*out, base.size(), lenBytes);
  out->insert(out->end(), base.begin(), base.end());
  out->insert(out->end(), rest.begin(), rest.end());
  return true;
}

// A fixed tree for bytes 0 to 64: byte 0 takes one bit, 1 to 64 seven. Its code lengths go out
// through a small tree of four 2-bit codes, with a run for the unused 191 symbols. Hunks with
// other bytes cannot use it.
bool Huff(const uint8_t* src, size_t len, Bytes* out) {
  for (size_t i = 0; i < len; i++) {
    if (src[i] > 64) return false;
  }
  BitWriter w;
  w.Write(2, 3);  // small tree: symbol 0 has 2 bits
  w.Write(0, 3);  // lengths from symbol 1 on
  for (int v : {2, 2, 0, 0, 0, 0, 0, 2, 7}) w.Write(uint64_t(v), 3);  // symbols 1, 2 and 8; 7 ends
  // Small-tree codes: 0 -> 00 (run), 1 -> 01 (length 0), 2 -> 10 (length 1), 8 -> 11 (length 7).
  w.Write(2, 2);
  for (int i = 0; i < 64; i++) w.Write(3, 2);
  // Byte 65 gets its length 0 by itself, since a run only repeats the length before it: 1 + 64 + 1
  // + 190 covers all 256 symbols.
  w.Write(1, 2);
  w.Write(0, 2);     // a run of the last length (0) over the other 190 symbols:
  w.Write(7, 3);     // 7 + 2 = 9, extended by
  w.Write(181, 8);   // 181
  for (size_t i = 0; i < len; i++) {
    // Byte 0 is the single bit 1, and bytes 1 to 64 are 0 to 63 in seven bits. Those all begin
    // with 0, so the reader can tell the two apart.
    if (src[i] == 0) w.Write(1, 1);
    else w.Write(src[i] - 1u, 7);
  }
  *out = w.bytes;
  return true;
}

bool Compress(uint32_t codec, const uint8_t* hunk, uint32_t hunkBytes, Bytes* out) {
  switch (codec) {
    case CHD_CODEC_HUFF: return Huff(hunk, hunkBytes, out);
    case CHD_CODEC_ZLIB: return Deflate(hunk, hunkBytes, out);
    case CHD_CODEC_LZMA: return Lzma(hunk, hunkBytes, hunkBytes, out);
    case CHD_CODEC_ZSTD: return Zstd(hunk, hunkBytes, out);
    case CHD_CODEC_FLAC: {
      // Four bytes make one stereo sample; the count is halved until it is at most 2048, so a hunk
      // of 19,584 bytes gives 4896, 2448, then 1224.
      uint32_t block = hunkBytes / 4;
      while (block > 2048) block /= 2;
      Bytes frames;
      if (!Flac(hunk, hunkBytes, block, false, &frames)) return false;
      *out = Bytes{'L'};
      out->insert(out->end(), frames.begin(), frames.end());
      return true;
    }
    case CHD_CODEC_CD_ZLIB: case CHD_CODEC_CD_LZMA: case CHD_CODEC_CD_ZSTD: case CHD_CODEC_CD_FLAC:
      return CompressCd(codec, hunk, hunkBytes, out);
    default: return false;
  }
}

Bytes MetaChain(const std::vector<ChdMeta>& meta, uint64_t at) {
  Bytes b;
  for (size_t i = 0; i < meta.size(); i++) {
    uint64_t len = meta[i].text.size() + 1;
    // Offset in the file of the next entry, or 0 for the last. b.size() is still the start of this
    // entry, so with at = 124 and a first text of 20 characters the next is at 124 + 0 + 16 + 21 =
    // 161.
    uint64_t next = i + 1 < meta.size() ? at + b.size() + 16 + len : 0;
    Put(b, meta[i].tag, 4);
    Put(b, uint64_t(meta[i].flags) << 24 | len, 4);
    Put(b, next, 8);
    b.insert(b.end(), meta[i].text.begin(), meta[i].text.end());
    b.push_back(0);
  }
  return b;
}

void Sha1(const uint8_t* data, size_t len, uint8_t out[20]) {
  Sha1Context c;
  Sha1Init(&c);
  Sha1Update(&c, data, len);
  Sha1Final(&c, out);
}

std::string WriteFile(const std::string& path, const Bytes& b) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return "cannot create " + path;
  bool ok = std::fwrite(b.data(), 1, b.size(), f) == b.size();
  ok = std::fclose(f) == 0 && ok;
  return ok ? "" : "cannot write " + path;
}

std::string WriteV34(const std::string& path, const ChdWriteOptions& options, const Bytes& data, uint32_t hunks) {
  uint32_t hb = options.hunkBytes;
  uint32_t headerLen = options.version == 3 ? 120 : 108;
  Bytes file(headerLen + size_t(hunks) * 16, 0);
  std::map<Bytes, uint32_t> seen;
  for (uint32_t h = 0; h < hunks; h++) {
    Bytes hunk(hb, 0);
    size_t from = size_t(h) * hb;
    std::copy(data.begin() + from, data.begin() + std::min(data.size(), from + hb), hunk.begin());
    size_t e = headerLen + size_t(h) * 16;
    uint32_t crc = uint32_t(crc32(0, hunk.data(), hb));
    auto it = options.selfRefs ? seen.find(hunk) : seen.end();
    if (it != seen.end()) {
      // For a repeat the offset field holds the number of the earlier hunk, not a place in the
      // file, and type 4 marks it; the length stays 0.
      PutAt(file, e, it->second, 8);
      PutAt(file, e + 8, crc, 4);
      file[e + 15] = 4;
      continue;
    }
    seen.emplace(hunk, h);
    Bytes packed;
    bool compressed = options.codec && Deflate(hunk.data(), hb, &packed) && packed.size() < hb;
    const Bytes& body = compressed ? packed : hunk;
    PutAt(file, e, file.size(), 8);
    PutAt(file, e + 8, crc, 4);
    // The 24-bit length is split, its low 16 bits first and its top 8 after them: 0x012345 goes
    // out as 23 45 01.
    file[e + 12] = uint8_t(body.size() >> 8);
    file[e + 13] = uint8_t(body.size());
    file[e + 14] = uint8_t(body.size() >> 16);
    file[e + 15] = compressed ? 1 : 2;
    file.insert(file.end(), body.begin(), body.end());
  }
  uint64_t metaAt = options.meta.empty() ? 0 : file.size();
  Bytes meta = MetaChain(options.meta, metaAt);
  file.insert(file.end(), meta.begin(), meta.end());
  uint8_t digest[20];
  Sha1(data.data(), data.size(), digest);
  std::memcpy(file.data(), "MComprHD", 8);
  PutAt(file, 8, headerLen, 4);
  PutAt(file, 12, uint32_t(options.version), 4);
  PutAt(file, 16, 0, 4);                       // flags: no parent
  PutAt(file, 20, options.codec ? 1 : 0, 4);      // deflate or none
  PutAt(file, 24, hunks, 4);
  PutAt(file, 28, data.size(), 8);
  PutAt(file, 36, metaAt, 8);
  if (options.version == 3) {
    PutAt(file, 76, hb, 4);
    std::memcpy(&file[80], digest, 20);
  } else {
    PutAt(file, 44, hb, 4);
    std::memcpy(&file[48], digest, 20);
    std::memcpy(&file[88], digest, 20);
  }
  return WriteFile(path, file);
}

std::string WriteV5(const std::string& path, const ChdWriteOptions& options, const Bytes& data, uint32_t hunks) {
  uint32_t hb = options.hunkBytes;
  Bytes file(124, 0);
  uint64_t metaAt = options.meta.empty() ? 0 : 124;
  Bytes meta = MetaChain(options.meta, 124);
  file.insert(file.end(), meta.begin(), meta.end());
  uint64_t mapAt;
  if (options.codec == 0) {
    // Hunks sit at multiples of the hunk size; all-zero hunks are left unwritten.
    mapAt = file.size();
    file.resize(file.size() + size_t(hunks) * 4);
    // Map entries count in whole hunks, so the first must start at a multiple of hb: with
    // 4096-byte hunks, 524 bytes of header and map grow to 4096 and it becomes number 1.
    file.resize((file.size() + hb - 1) / hb * hb);
    for (uint32_t h = 0; h < hunks; h++) {
      Bytes hunk(hb, 0);
      size_t from = size_t(h) * hb;
      std::copy(data.begin() + from, data.begin() + std::min(data.size(), from + hb), hunk.begin());
      // Its map entry stays 0, which no written hunk can have because the header lies there.
      if (std::all_of(hunk.begin(), hunk.end(), [](uint8_t v) { return v == 0; })) continue;
      PutAt(file, mapAt + size_t(h) * 4, file.size() / hb, 4);
      file.insert(file.end(), hunk.begin(), hunk.end());
    }
  } else {
    struct Entry {
      // 0 is packed with the header's first codec, 4 is stored unpacked, 5 repeats an earlier
      // hunk, whose number then sits in offset.
      uint8_t kind;
      uint32_t length;
      uint64_t offset;
      uint16_t crc;
    };
    std::vector<Entry> entries;
    std::map<Bytes, uint32_t> seen;
    // The packed map holds lengths but no file offsets: a reader adds them up from here. Hunks
    // must therefore follow one another in order without gaps.
    uint64_t first = file.size();
    for (uint32_t h = 0; h < hunks; h++) {
      Bytes hunk(hb, 0);
      size_t from = size_t(h) * hb;
      std::copy(data.begin() + from, data.begin() + std::min(data.size(), from + hb), hunk.begin());
      uint16_t crc = ChdCrc16(hunk.data(), hb);
      auto it = options.selfRefs ? seen.find(hunk) : seen.end();
      if (it != seen.end()) {
        entries.push_back({5, 0, it->second, 0});
        continue;
      }
      seen.emplace(hunk, h);
      Bytes packed;
      if (Compress(options.codec, hunk.data(), hb, &packed) && packed.size() < hb) {
        entries.push_back({0, uint32_t(packed.size()), file.size(), crc});
        file.insert(file.end(), packed.begin(), packed.end());
      } else {
        entries.push_back({4, hb, file.size(), crc});
        file.insert(file.end(), hunk.begin(), hunk.end());
      }
    }
    uint32_t maxLength = 0;
    for (const Entry& e : entries) maxLength = std::max(maxLength, e.length);
    int lengthBits = BitsFor(maxLength), hunkBits = BitsFor(hunks);
    // Every kind gets a four-bit code: the tree is sixteen lengths of 4.
    BitWriter w;
    for (int i = 0; i < 16; i++) w.Write(4, 4);
    // With sixteen codes of equal length, each code is the kind itself. All kinds come first; the
    // other fields follow in a second pass, and only those a kind needs.
    for (const Entry& e : entries) w.Write(e.kind, 4);
    Bytes raw;
    for (const Entry& e : entries) {
      if (e.kind == 0) w.Write(e.length, lengthBits);
      if (e.kind == 0 || e.kind == 4) w.Write(e.crc, 16);
      if (e.kind == 5) w.Write(e.offset, hunkBits);
      // The map's CRC is taken over this unpacked form, 12 bytes an entry, not over the bits
      // written.
      raw.push_back(e.kind);
      Put(raw, e.length, 3);
      Put(raw, e.offset, 6);
      Put(raw, e.crc, 2);
    }
    mapAt = file.size();
    Put(file, w.bytes.size(), 4);
    Put(file, first, 6);
    Put(file, ChdCrc16(raw.data(), raw.size()), 2);
    file.push_back(uint8_t(lengthBits));
    file.push_back(uint8_t(hunkBits));
    file.push_back(0);
    file.push_back(0);
    file.insert(file.end(), w.bytes.begin(), w.bytes.end());
  }
  uint8_t raw[20], overall[20];
  Sha1(data.data(), data.size(), raw);
  ChdOverallSha1(raw, options.meta, overall);
  std::memcpy(file.data(), "MComprHD", 8);
  PutAt(file, 8, 124, 4);
  PutAt(file, 12, 5, 4);
  PutAt(file, 16, options.codec, 4);
  PutAt(file, 32, data.size(), 8);
  PutAt(file, 40, mapAt, 8);
  PutAt(file, 48, metaAt, 8);
  PutAt(file, 56, hb, 4);
  PutAt(file, 60, options.unitBytes, 4);
  std::memcpy(&file[64], raw, 20);
  std::memcpy(&file[84], overall, 20);
  return WriteFile(path, file);
}

}  // namespace

void ChdOverallSha1(const uint8_t raw[20], const std::vector<ChdMeta>& meta, uint8_t out[20]) {
  std::vector<Bytes> entries;
  for (const ChdMeta& m : meta) {
    // Only entries with flag bit 0 count. Each becomes 24 bytes, the tag and the SHA-1 of its text
    // with the closing zero, and sorting makes the digest independent of their order.
    if (!(m.flags & 1)) continue;
    Bytes e;
    Put(e, m.tag, 4);
    Bytes text(m.text.begin(), m.text.end());
    text.push_back(0);
    e.resize(24);
    Sha1(text.data(), text.size(), &e[4]);
    entries.push_back(e);
  }
  std::sort(entries.begin(), entries.end());
  Bytes all(raw, raw + 20);
  for (const Bytes& e : entries) all.insert(all.end(), e.begin(), e.end());
  Sha1(all.data(), all.size(), out);
}

std::string ChdWrite(const std::string& path, const ChdWriteOptions& options, const std::vector<uint8_t>& data) {
  if (options.hunkBytes == 0 || options.unitBytes == 0) return "bad hunk size";
  uint64_t hunks = (data.size() + options.hunkBytes - 1) / options.hunkBytes;
  if (options.version == 5) return WriteV5(path, options, data, uint32_t(hunks));
  if (options.version == 3 || options.version == 4) return WriteV34(path, options, data, uint32_t(hunks));
  return "unsupported version";
}

std::string ChdFramesFromImage(CDImage* image, std::vector<uint8_t>* frames, std::vector<ChdMeta>* meta) {
  static const char* const kTypes[5] = {"AUDIO", "MODE1", "MODE1_RAW", "MODE2", "MODE2_RAW"};
  static const int kBytes[5] = {2352, 2048, 2352, 2336, 2352};
  frames->clear();
  meta->clear();
  for (int i = 0; i < CDImageGetTrackCount(image); i++) {
    const CDImageTrack* t = CDImageGetTrack(image, i);
    if (t->mode < 0 || t->mode > 4) return "unknown track mode";
    // A pregap the image stores (INDEX 00) goes in as stored frames; a PREGAP line's does not.
    int stored = image->pregap[i] ? 0 : t->pregapLength;
    int unstored = t->pregapLength - stored;
    int count = stored + t->length;
    for (int k = 0; k < count; k++) {
      // Stored pregap frames lie before INDEX 01: with index01Lba 150 and 150 stored, k = 0 reads
      // LBA 0.
      int lba = t->index01Lba - stored + k;
      uint8_t raw[2352];
      if (CDImageReadRawSector(image, lba, raw)) return "cannot read sector " + std::to_string(lba);
      uint8_t frame[CHD_CD_FRAME] = {};
      // These modes keep only the bytes behind the 12 sync and 4 header bytes, 2048 or 2336 of
      // them; the rest of the frame, subcode included, stays 0.
      if (t->mode == 1 || t->mode == 3) {
        std::memcpy(frame, raw + 16, size_t(kBytes[t->mode]));
      } else {
        std::memcpy(frame, raw, 2352);
      }
      if (t->mode == 0) {
        for (int b = 0; b < 2352; b += 2) std::swap(frame[b], frame[b + 1]);
      }
      frames->insert(frames->end(), frame, frame + CHD_CD_FRAME);
    }
    // Each track fills up to a multiple of 4 frames: 10 get 2 more, 8 get none thanks to the outer
    // % 4. FRAMES in the text still gives the count without them.
    frames->resize(frames->size() + size_t((4 - count % 4) % 4) * CHD_CD_FRAME, 0);
    char text[256];
    std::snprintf(text, sizeof(text), "TRACK:%d TYPE:%s SUBTYPE:NONE FRAMES:%d PREGAP:%d PGTYPE:%s%s PGSUB:NONE POSTGAP:0",
                  i + 1, kTypes[t->mode], count, t->pregapLength, stored ? "V" : "", kTypes[t->mode]);
    meta->push_back({0x43485432u, text, 1});
    (void)unstored;
  }
  return "";
}
