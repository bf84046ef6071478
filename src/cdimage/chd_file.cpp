/*
 * Opens a CHD container and serves single hunks and metadata entries from it. chd_open_file checks
 * the header, creates the version 5 codecs, expands the hunk map into one MapEntry per hunk and
 * walks the metadata list, all up front. chd_read then looks the hunk up in that map, follows self
 * references and reads, decodes and checks the data. File access goes through ReadAt, which bounds
 * it by the file size. The stream position and the scratch buffer are shared by the reads of a
 * chd_file, so calls on one chd_file must not overlap.
 */
#include "cdimage/chd_file.h"

#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "cdimage/chd_codec.h"
#include "cdimage/chd_huffman.h"
#include "platform/file/file_stream.h"

namespace {

// Compression kinds of version 5 map entries; 7 and up exist only in the coded map.
enum {
  // Kinds 0 to 3 double as the index into chd_file::codecs. ReadMapV5 expands the run codes 7 and
  // 8 and rewrites 9 to 13 as COMP_SELF or COMP_PARENT, so a stored MapEntry holds only 0 to 6.
  COMP_CODEC0 = 0,
  COMP_CODEC3 = 3,
  COMP_NONE = 4,
  COMP_SELF = 5,
  COMP_PARENT = 6,
  COMP_RLE_SMALL = 7,
  COMP_RLE_LARGE = 8,
  COMP_SELF_0 = 9,
  COMP_SELF_1 = 10,
  COMP_PARENT_SELF = 11,
  COMP_PARENT_0 = 12,
  COMP_PARENT_1 = 13,
};

// Entry kinds of version 3 and 4 maps.
enum { V34_COMPRESSED = 1, V34_UNCOMPRESSED = 2, V34_MINI = 3, V34_SELF = 4, V34_PARENT = 5, V34_NO_CRC = 0x10 };

struct MapEntry {
  // For V34_MINI this is no position but the eight fill bytes themselves; for version 5 parent
  // references it counts units, not bytes.
  uint64_t offset;  // file offset, or hunk number for self references
  // Used only for compressed hunks; uncompressed ones are read as hunkbytes bytes whatever stands
  // here.
  uint32_t length;
  uint32_t crc;     // CRC-16 (version 5) or CRC-32 (versions 3 and 4)
  uint8_t kind;
};

struct MetaEntry {
  uint32_t tag;
  uint8_t flags;
  uint32_t length;
  uint64_t offset;  // of the data
};

// Self references may chain; a hostile file must not loop.
enum { MAX_SELF_DEPTH = 16, MAX_META_ENTRIES = 4096 };

uint32_t Be32(const uint8_t* p) { return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3]; }
uint64_t Be64(const uint8_t* p) { return (uint64_t(Be32(p)) << 32) | Be32(p + 4); }
uint64_t Be48(const uint8_t* p) { return (uint64_t(p[0]) << 40) | (uint64_t(p[1]) << 32) | Be32(p + 2); }

}  // namespace

struct chd_file {
  // Borrowed from the caller; chd_close does not close it.
  RFILE* stream;
  int64_t fileSize;
  chd_header header;
  // Set when the first codec tag is 0. Such a map carries no checksums, so ReadV5 skips the CRC
  // check.
  bool uncompressedV5;
  std::vector<MapEntry> map;
  std::vector<MetaEntry> meta;
  ChdCodec* codecs[4];
  // Scratch for one compressed hunk, sized on open to twice hunkbytes; an entry longer than that
  // fails the read.
  std::vector<uint8_t> compressed;
};

// Compares length with the room left after offset, because offset + length could wrap for 64-bit
// values from the file. In a 1000-byte file, offset 990 with length 20 fails as 20 > 10. A short
// read also counts as failure.
static bool ReadAt(chd_file* c, uint64_t offset, void* buffer, uint64_t length) {
  if (offset > uint64_t(c->fileSize) || length > uint64_t(c->fileSize) - offset) return false;
  if (rfseek(c->stream, int64_t(offset), RFILE_SEEK_SET) != 0) return false;
  return rfread(buffer, 1, size_t(length), c->stream) == int64_t(length);
}

// Reads big-endian fields whose places differ by version, then fills in what a version does not
// store, so later code can use mapoffset, unitbytes and totalhunks alike. raw must hold 124 bytes,
// the longest header. Files that need a parent are refused here.
static chd_error ParseHeader(chd_file* c, const uint8_t* raw) {
  chd_header& h = c->header;
  if (std::memcmp(raw, "MComprHD", 8) != 0) return CHDERR_INVALID_FILE;
  h.length = Be32(raw + 8);
  h.version = Be32(raw + 12);
  if (h.version == 3) {
    if (h.length != 120) return CHDERR_INVALID_FILE;
    h.flags = Be32(raw + 16);
    h.compression[0] = Be32(raw + 20);
    h.totalhunks = Be32(raw + 24);
    h.logicalbytes = Be64(raw + 28);
    h.metaoffset = Be64(raw + 36);
    h.hunkbytes = Be32(raw + 76);
    std::memcpy(h.sha1, raw + 80, 20);
    std::memcpy(h.parentsha1, raw + 100, 20);
  } else if (h.version == 4) {
    if (h.length != 108) return CHDERR_INVALID_FILE;
    h.flags = Be32(raw + 16);
    h.compression[0] = Be32(raw + 20);
    h.totalhunks = Be32(raw + 24);
    h.logicalbytes = Be64(raw + 28);
    h.metaoffset = Be64(raw + 36);
    h.hunkbytes = Be32(raw + 44);
    std::memcpy(h.sha1, raw + 48, 20);
    std::memcpy(h.parentsha1, raw + 68, 20);
    std::memcpy(h.rawsha1, raw + 88, 20);
  } else if (h.version == 5) {
    if (h.length != 124) return CHDERR_INVALID_FILE;
    for (int i = 0; i < 4; i++) h.compression[i] = Be32(raw + 16 + 4 * i);
    h.logicalbytes = Be64(raw + 32);
    h.mapoffset = Be64(raw + 40);
    h.metaoffset = Be64(raw + 48);
    h.hunkbytes = Be32(raw + 56);
    h.unitbytes = Be32(raw + 60);
    std::memcpy(h.rawsha1, raw + 64, 20);
    std::memcpy(h.sha1, raw + 84, 20);
    std::memcpy(h.parentsha1, raw + 104, 20);
  } else {
    return CHDERR_UNSUPPORTED_VERSION;
  }
  // Zero would break the divisions by hunkbytes, and the cap keeps the scratch buffer to 2 MiB at
  // most.
  if (h.hunkbytes == 0 || h.hunkbytes > CHD_MAX_HUNK_BYTES) return CHDERR_INVALID_FILE;
  if (h.version < 5) {
    if (h.flags & 1) return CHDERR_REQUIRES_PARENT;
    // The older map starts right behind the header, and a unit is a whole hunk.
    h.mapoffset = h.length;
    h.unitbytes = h.hunkbytes;
  } else {
    static const uint8_t zero[20] = {};
    if (std::memcmp(h.parentsha1, zero, 20) != 0) return CHDERR_REQUIRES_PARENT;
    if (h.unitbytes == 0 || h.unitbytes > h.hunkbytes) return CHDERR_INVALID_FILE;
    // Rounds up, so a partial last hunk counts: 10000 logical bytes in hunks of 4096 give 14095 /
    // 4096 = 3.
    uint64_t hunks = (h.logicalbytes + h.hunkbytes - 1) / h.hunkbytes;
    if (hunks > 0xFFFFFFFFu) return CHDERR_INVALID_FILE;
    h.totalhunks = uint32_t(hunks);
  }
  return CHDERR_NONE;
}

static chd_error ReadMapV34(chd_file* c) {
  uint32_t n = c->header.totalhunks;
  // Every entry is 16 bytes of the file; a count the file cannot hold is refused before allocating.
  if (uint64_t(n) * 16 > uint64_t(c->fileSize)) return CHDERR_INVALID_FILE;
  std::vector<uint8_t> raw(size_t(n) * 16);
  if (n && !ReadAt(c, c->header.mapoffset, raw.data(), raw.size())) return CHDERR_READ_ERROR;
  c->map.resize(n);
  for (uint32_t i = 0; i < n; i++) {
    const uint8_t* p = &raw[size_t(i) * 16];
    MapEntry& e = c->map[i];
    e.offset = Be64(p);
    e.crc = Be32(p + 8);
    // The low 16 bits come first, big-endian, and the high 8 bits follow: bytes 12 34 01 (hex)
    // make 0x011234.
    e.length = uint32_t(p[12]) << 8 | p[13] | uint32_t(p[14]) << 16;
    e.kind = p[15];
  }
  return CHDERR_NONE;
}

// Fills the map from either the plain table or the coded form. The coded form is one bit stream in
// three parts that must be read in order: the Huffman code lengths, the kinds of all hunks, then
// the operands of each hunk. Its checksum is verified last, over the rebuilt entries.
static chd_error ReadMapV5(chd_file* c) {
  const chd_header& h = c->header;
  uint32_t n = h.totalhunks;
  c->map.resize(0);
  if (c->uncompressedV5) {
    // Four bytes per hunk: its position in hunks, 0 for a hunk never written.
    if (uint64_t(n) * 4 > uint64_t(c->fileSize)) return CHDERR_INVALID_FILE;
    std::vector<uint8_t> raw(size_t(n) * 4);
    if (n && !ReadAt(c, h.mapoffset, raw.data(), raw.size())) return CHDERR_READ_ERROR;
    c->map.resize(n);
    for (uint32_t i = 0; i < n; i++) {
      MapEntry& e = c->map[i];
      // Positions are stored in units of a hunk, so with 4096-byte hunks a stored 3 means file
      // offset 12288.
      e.offset = uint64_t(Be32(&raw[size_t(i) * 4])) * h.hunkbytes;
      e.length = h.hunkbytes;
      e.crc = 0;
      e.kind = COMP_NONE;
    }
    return CHDERR_NONE;
  }
  uint8_t mh[16];
  if (!ReadAt(c, h.mapoffset, mh, 16)) return CHDERR_READ_ERROR;
  uint32_t mapBytes = Be32(mh);
  uint64_t offset = Be48(mh + 4);
  uint16_t mapCrc = uint16_t(mh[10] << 8 | mh[11]);
  int lengthBits = mh[12], hunkBits = mh[13], parentBits = mh[14];
  // ChdBitRead takes at most 32 bits at once.
  if (lengthBits > 32 || hunkBits > 32 || parentBits > 32) return CHDERR_INVALID_FILE;
  if (uint64_t(mapBytes) > uint64_t(c->fileSize)) return CHDERR_INVALID_FILE;
  // A run code covers at most 274 hunks and takes three symbols of a bit or more.
  if (uint64_t(n) > (uint64_t(mapBytes) * 8 / 3 + 1) * 274) return CHDERR_INVALID_FILE;
  std::vector<uint8_t> bits(mapBytes);
  if (mapBytes && !ReadAt(c, h.mapoffset + 16, bits.data(), mapBytes)) return CHDERR_READ_ERROR;
  ChdBitReader r;
  ChdBitInit(&r, bits.data(), bits.size());
  ChdHuffman* huff = new (std::nothrow) ChdHuffman;
  if (!huff) return CHDERR_OUT_OF_MEMORY;
  ChdHuffmanInit(huff, 16, 8);
  if (ChdHuffmanImportRle(huff, &r)) {
    delete huff;
    return CHDERR_INVALID_FILE;
  }
  std::vector<uint8_t> kinds(n);
  uint8_t last = 0;
  uint32_t repeat = 0;
  bool bad = false;
  for (uint32_t i = 0; i < n && !bad; i++) {
    if (repeat > 0) {
      kinds[i] = last;
      repeat--;
      continue;
    }
    int v = ChdHuffmanDecode(huff, &r);
    if (v == COMP_RLE_SMALL) {
      kinds[i] = last;
      // This hunk takes the previous kind too, so a small run covers 3 to 18 hunks in all.
      repeat = 2 + uint32_t(ChdHuffmanDecode(huff, &r));
    } else if (v == COMP_RLE_LARGE) {
      kinds[i] = last;
      // Two symbols give the high and low four bits of the count. Symbols 1 and 2 give 18 + 16 + 2
      // = 36 repeats, 37 hunks with this one; 15 and 15 give the longest run, 274.
      repeat = 2 + 16 + (uint32_t(ChdHuffmanDecode(huff, &r)) << 4);
      repeat += uint32_t(ChdHuffmanDecode(huff, &r));
    } else if (v >= 0) {
      kinds[i] = last = uint8_t(v);
    }
    if (v < 0 || r.overflow || repeat > 1000) bad = true;
  }
  delete huff;
  if (bad) return CHDERR_INVALID_FILE;
  c->map.resize(n);
  std::vector<uint8_t> raw(size_t(n) * 12);
  uint64_t lastSelf = 0, lastParent = 0;
  for (uint32_t i = 0; i < n; i++) {
    MapEntry& e = c->map[i];
    uint8_t kind = kinds[i];
    // Stored hunks lie back to back, so only lengths are coded and offset is a running sum. The
    // entry takes its value from before this hunk's length is added: starting at 1000, lengths 300
    // and 200 give offsets 1000 and 1300.
    uint64_t at = offset;
    uint32_t length = 0;
    uint16_t crc = 0;
    switch (kind) {
      case 0: case 1: case 2: case 3:
        length = ChdBitRead(&r, lengthBits);
        offset += length;
        crc = uint16_t(ChdBitRead(&r, 16));
        break;
      case COMP_NONE:
        length = h.hunkbytes;
        offset += length;
        crc = uint16_t(ChdBitRead(&r, 16));
        break;
      case COMP_SELF:
        at = lastSelf = ChdBitRead(&r, hunkBits);
        break;
      case COMP_PARENT:
        at = lastParent = ChdBitRead(&r, parentBits);
        break;
      case COMP_SELF_1:
        // A step on from the last self reference, whichever form set it; the fallthrough then
        // stores it as COMP_SELF.
        lastSelf++;
        [[fallthrough]];
      case COMP_SELF_0:
        kind = COMP_SELF;
        at = lastSelf;
        break;
      case COMP_PARENT_SELF:
        kind = COMP_PARENT;
        // The same place in the parent, as a unit number: hunk 3 with 19584-byte hunks and
        // 2448-byte units gives 24.
        at = lastParent = uint64_t(i) * h.hunkbytes / h.unitbytes;
        break;
      case COMP_PARENT_1:
        // One hunk further on in the parent, counted in units.
        lastParent += h.hunkbytes / h.unitbytes;
        [[fallthrough]];
      case COMP_PARENT_0:
        kind = COMP_PARENT;
        at = lastParent;
        break;
      default:
        return CHDERR_INVALID_FILE;
    }
    e.kind = kind;
    e.offset = at;
    e.length = length;
    e.crc = crc;
    // Rebuilds the 12-byte expanded entry the map checksum covers: kind, 24-bit length, 48-bit
    // offset and CRC, big-endian. It has to use the rewritten kind, not the short form from the
    // stream.
    uint8_t* p = &raw[size_t(i) * 12];
    p[0] = kind;
    p[1] = uint8_t(length >> 16);
    p[2] = uint8_t(length >> 8);
    p[3] = uint8_t(length);
    for (int k = 0; k < 6; k++) p[4 + k] = uint8_t(at >> (40 - 8 * k));
    p[10] = uint8_t(crc >> 8);
    p[11] = uint8_t(crc);
  }
  if (r.overflow || ChdCrc16(raw.data(), raw.size()) != mapCrc) return CHDERR_INVALID_FILE;
  return CHDERR_NONE;
}

// Follows the linked list of 16-byte entry headers until a next offset of 0. Only headers are
// kept; the data stays in the file. The entry limit is what ends a list that points back into
// itself.
static chd_error ReadMetadata(chd_file* c) {
  uint64_t at = c->header.metaoffset;
  while (at != 0) {
    if (c->meta.size() >= MAX_META_ENTRIES) return CHDERR_INVALID_FILE;
    uint8_t raw[16];
    if (!ReadAt(c, at, raw, 16)) return CHDERR_INVALID_FILE;
    MetaEntry e;
    e.tag = Be32(raw);
    e.flags = raw[4];
    // The flags share this word as its top byte, so they are masked off.
    e.length = Be32(raw + 4) & 0xFFFFFF;
    e.offset = at + 16;
    if (e.offset + e.length > uint64_t(c->fileSize)) return CHDERR_INVALID_FILE;
    c->meta.push_back(e);
    at = Be64(raw + 8);
  }
  return CHDERR_NONE;
}

// On success *out owns everything but the stream; on failure it is null. The steps build on each
// other: the map needs the parsed header, and each runs only while err is still clear.
chd_error chd_open_file(RFILE* stream, int mode, chd_file* parent, chd_file** out) {
  if (!out) return CHDERR_INVALID_PARAMETER;
  *out = nullptr;
  if (!stream || mode != CHD_OPEN_READ) return CHDERR_INVALID_PARAMETER;
  if (parent) return CHDERR_UNSUPPORTED_FORMAT;
  // The parentheses matter: they zero the plain members, so unused codec slots are null and header
  // fields a version lacks are 0.
  chd_file* c = new (std::nothrow) chd_file();
  if (!c) return CHDERR_OUT_OF_MEMORY;
  c->stream = stream;
  c->fileSize = rfsize(stream);
  // A file may be shorter than the longest header, so the tail stays zero and the declared length
  // is compared with the file size after parsing.
  uint8_t raw[124] = {};
  chd_error err = CHDERR_NONE;
  if (c->fileSize < 16) err = CHDERR_INVALID_FILE;
  else if (!ReadAt(c, 0, raw, c->fileSize < 124 ? uint64_t(c->fileSize) : 124)) err = CHDERR_READ_ERROR;
  if (!err) err = ParseHeader(c, raw);
  if (!err && c->header.length > uint64_t(c->fileSize)) err = CHDERR_INVALID_FILE;
  if (!err) {
    const chd_header& h = c->header;
    if (h.version == 5) {
      c->uncompressedV5 = h.compression[0] == 0;
      for (int i = 0; i < 4 && !err; i++) {
        // An empty slot stays null, and ReadV5 fails a hunk whose kind points at it.
        if (h.compression[i] == 0) continue;
        c->codecs[i] = ChdCodecCreate(h.compression[i], h.hunkbytes);
        if (!c->codecs[i]) err = CHDERR_UNSUPPORTED_FORMAT;
      }
      if (!err) err = ReadMapV5(c);
    } else {
      // Versions 3 and 4: none, or deflate (plain or "plus").
      if (h.compression[0] > 2) err = CHDERR_UNSUPPORTED_FORMAT;
      if (!err) err = ReadMapV34(c);
    }
  }
  if (!err) err = ReadMetadata(c);
  if (!err) {
    // Compressed hunks never exceed the hunk much; anything longer is refused at read time.
    c->compressed.resize(size_t(c->header.hunkbytes) * 2);
  }
  if (err) {
    c->stream = nullptr;
    chd_close(c);
    return err;
  }
  *out = c;
  return CHDERR_NONE;
}

void chd_close(chd_file* c) {
  if (!c) return;
  for (ChdCodec*& codec : c->codecs) ChdCodecDestroy(codec);
  delete c;
}

const chd_header* chd_get_header(const chd_file* c) { return c ? &c->header : nullptr; }

// Each pass handles one map entry; a self reference replaces hunk and goes round again. Seventeen
// passes allow 16 references, after which a longer chain or a cycle ends as CHDERR_INVALID_DATA.
// On failure dest may already be partly written.
static chd_error ReadV5(chd_file* c, uint32_t hunk, uint8_t* dest) {
  uint32_t hb = c->header.hunkbytes;
  for (int depth = 0; depth <= MAX_SELF_DEPTH; depth++) {
    if (hunk >= c->map.size()) return CHDERR_HUNK_OUT_OF_RANGE;
    const MapEntry& e = c->map[hunk];
    switch (e.kind) {
      case COMP_NONE:
        // Offset 0 is where the header lies, so it can stand for an unwritten hunk, which reads as
        // zeros.
        if (c->uncompressedV5 && e.offset == 0) {
          std::memset(dest, 0, hb);
          return CHDERR_NONE;
        }
        if (!ReadAt(c, e.offset, dest, hb)) return CHDERR_READ_ERROR;
        if (!c->uncompressedV5 && ChdCrc16(dest, hb) != e.crc) return CHDERR_DECOMPRESSION_ERROR;
        return CHDERR_NONE;
      case COMP_SELF:
        // Checked in 64 bits before the narrowing below, which could otherwise turn a huge number
        // into a valid hunk.
        if (e.offset >= c->map.size()) return CHDERR_HUNK_OUT_OF_RANGE;
        hunk = uint32_t(e.offset);
        continue;
      case COMP_PARENT:
        return CHDERR_REQUIRES_PARENT;
      default: {
        // In range, because ReadMapV5 lets only kinds 0 to 3 get here.
        ChdCodec* codec = c->codecs[e.kind];
        if (!codec || e.length > c->compressed.size()) return CHDERR_DECOMPRESSION_ERROR;
        if (!ReadAt(c, e.offset, c->compressed.data(), e.length)) return CHDERR_READ_ERROR;
        if (ChdCodecDecode(codec, c->compressed.data(), e.length, dest, hb)) return CHDERR_DECOMPRESSION_ERROR;
        if (ChdCrc16(dest, hb) != e.crc) return CHDERR_DECOMPRESSION_ERROR;
        return CHDERR_NONE;
      }
    }
  }
  return CHDERR_INVALID_DATA;
}

// Like ReadV5, but compressed hunks are plain deflate without a codec object, and the CRC-32 is
// checked in one place after the switch.
static chd_error ReadV34(chd_file* c, uint32_t hunk, uint8_t* dest) {
  uint32_t hb = c->header.hunkbytes;
  for (int depth = 0; depth <= MAX_SELF_DEPTH; depth++) {
    if (hunk >= c->map.size()) return CHDERR_HUNK_OUT_OF_RANGE;
    const MapEntry& e = c->map[hunk];
    // The low four bits hold the kind; V34_NO_CRC lies above them.
    switch (e.kind & 0x0F) {
      case V34_COMPRESSED:
        if (e.length > c->compressed.size()) return CHDERR_DECOMPRESSION_ERROR;
        if (!ReadAt(c, e.offset, c->compressed.data(), e.length)) return CHDERR_READ_ERROR;
        if (ChdInflate(c->compressed.data(), e.length, dest, hb)) return CHDERR_DECOMPRESSION_ERROR;
        break;
      case V34_UNCOMPRESSED:
        if (!ReadAt(c, e.offset, dest, hb)) return CHDERR_READ_ERROR;
        break;
      case V34_MINI:
        // The eight bytes of the offset field, repeated over the hunk.
        for (uint32_t i = 0; i < hb; i++) dest[i] = uint8_t(e.offset >> (56 - 8 * (i & 7)));
        break;
      case V34_SELF:
        if (e.offset >= c->map.size()) return CHDERR_HUNK_OUT_OF_RANGE;
        hunk = uint32_t(e.offset);
        // Continues the for loop, so the checksum used is that of the entry finally reached.
        continue;
      case V34_PARENT:
        return CHDERR_REQUIRES_PARENT;
      default:
        return CHDERR_INVALID_DATA;
    }
    if (!(e.kind & V34_NO_CRC) && crc32(0, dest, hb) != e.crc) return CHDERR_DECOMPRESSION_ERROR;
    return CHDERR_NONE;
  }
  return CHDERR_INVALID_DATA;
}

chd_error chd_read(chd_file* c, uint32_t hunk, void* buffer) {
  if (!c || !buffer) return CHDERR_INVALID_PARAMETER;
  uint8_t* dest = static_cast<uint8_t*>(buffer);
  return c->header.version == 5 ? ReadV5(c, hunk, dest) : ReadV34(c, hunk, dest);
}

// Counts index down over the matching entries, so index 2 skips two and returns the third.
// *resultlen gets the full length even when outlen cut the copy short, and an outlen of 0 asks for
// the length without a buffer.
chd_error chd_get_metadata(chd_file* c, uint32_t tag, uint32_t index, void* out, uint32_t outlen,
                           uint32_t* resultlen, uint32_t* resulttag, uint8_t* resultflags) {
  if (!c) return CHDERR_INVALID_PARAMETER;
  for (const MetaEntry& e : c->meta) {
    if (tag != 0 && e.tag != tag) continue;
    if (index-- != 0) continue;
    uint32_t n = e.length < outlen ? e.length : outlen;
    if (n && (!out || !ReadAt(c, e.offset, out, n))) return CHDERR_READ_ERROR;
    if (resultlen) *resultlen = e.length;
    if (resulttag) *resulttag = e.tag;
    if (resultflags) *resultflags = e.flags;
    return CHDERR_NONE;
  }
  return CHDERR_METADATA_NOT_FOUND;
}
