// 7z container reader. Every count and size read from the archive is bounded by the bytes that
// could carry it before anything is allocated for it.
#include "cind/sz_reader.h"

#include <bzlib.h>
#include <lzma.h>
#include <zlib.h>

#include <cstdlib>
#include <cstring>

namespace {

// Opens 7z archives and unpacks their folders in memory. SzDbOpen checks the signature header,
// loads the metadata header it points to, unpacks that header first if it is itself packed, and
// lets ReadHeader fill the SzDb with stream positions, folders, files and names. Parsing goes
// through a Reader whose bad flag sticks, so several reads can be made before one check.
// SzDbDecodeFolder then uses the filled SzDb to load a folder's packed stream and run its coders
// in turn, each into a new buffer. Files are slices of a folder's output, found by folder index,
// offset and size.
enum : uint8_t {
  kEnd = 0x00,
  kHeader = 0x01,
  kArchiveProperties = 0x02,
  kAdditionalStreamsInfo = 0x03,
  kMainStreamsInfo = 0x04,
  kFilesInfo = 0x05,
  kPackInfo = 0x06,
  kUnpackInfo = 0x07,
  kSubStreamsInfo = 0x08,
  kSize = 0x09,
  kCRC = 0x0A,
  kFolder = 0x0B,
  kCodersUnpackSize = 0x0C,
  kNumUnpackStream = 0x0D,
  kEmptyStream = 0x0E,
  kEmptyFile = 0x0F,
  kName = 0x11,
  kEncodedHeader = 0x17,
};

// Stream positions in the archive count from the end of this header.
constexpr uint64_t kSignatureHeaderSize = 32;
constexpr uint32_t kMaxCoders = 64;
// With the coder limit, a folder has at most 64 * 64 = 4096 streams in each direction, so its
// totals fit 32 bits.
constexpr uint32_t kMaxCoderStreams = 64;
// The plain header must appear by the fourth pass, so up to three packed layers are accepted.
constexpr int kMaxHeaderNesting = 4;

// Borrows its bytes. Once bad is set, reads return zero and the position stops, which also ends
// the parsing loops.
struct Reader {
  const uint8_t* p;
  size_t size;
  size_t pos;
  bool bad;

  // Zero after a failure, so later checks against the remaining bytes fail too.
  size_t Left() const { return bad ? 0 : size - pos; }
  uint8_t Byte() {
    if (bad || pos >= size) {
      bad = true;
      return 0;
    }
    return p[pos++];
  }
  uint32_t U32() {
    uint32_t v = 0;
    for (int i = 0; i < 4; i++) v |= static_cast<uint32_t>(Byte()) << (8 * i);
    return v;
  }
  // The variable-length number: the leading one bits of the first byte count the extra bytes.
  uint64_t Number() {
    // For bytes 0x81 0x02, the one leading bit takes 0x02 as the low byte, and the rest of the
    // first byte, 1, goes above it: 258.
    uint8_t first = Byte();
    uint8_t mask = 0x80;
    uint64_t value = 0;
    for (int i = 0; i < 8; i++) {
      if ((first & mask) == 0) {
        uint64_t high = first & (mask - 1u);
        return value | (high << (8 * i));
      }
      value |= static_cast<uint64_t>(Byte()) << (8 * i);
      mask >>= 1;
    }
    // Reached when the first byte is 0xFF: the eight bytes after it are the whole value.
    return value;
  }
  // A number that must not exceed limit.
  uint64_t Count(uint64_t limit) {
    uint64_t v = Number();
    if (v > limit) bad = true;
    // Zero on failure, so a caller that sizes something before checking bad gets nothing large.
    return bad ? 0 : v;
  }
  // A byte count that must fit in what is left after the number itself.
  uint64_t Length() {
    uint64_t v = Number();
    if (v > Left()) bad = true;
    return bad ? 0 : v;
  }
  void Skip(uint64_t n) {
    if (n > Left())
      bad = true;
    else
      pos += n;
  }
};

// One bit per item, highest bit first: 0xA0 marks items 0 and 2. Ten items take two bytes, and the
// spare bits are dropped. The length is checked before the vector grows.
void ReadBits(Reader* r, size_t n, std::vector<bool>* bits) {
  if (n > r->Left() * 8) {
    r->bad = true;
    return;
  }
  bits->assign(n, false);
  uint8_t b = 0;
  for (size_t i = 0; i < n; i++) {
    if ((i & 7) == 0) b = r->Byte();
    (*bits)[i] = (b & (0x80 >> (i & 7))) != 0;
  }
}

// Digests: an all-defined byte or a bit per item, then a CRC for each defined item.
void ReadDigests(Reader* r, size_t n, std::vector<bool>* defined, std::vector<uint32_t>* crcs) {
  if (r->Byte())
    defined->assign(n, true);
  else
    ReadBits(r, n, defined);
  if (r->bad) return;
  // Items without a digest keep 0, so the defined flag must be consulted before a CRC is used.
  crcs->assign(n, 0);
  for (size_t i = 0; i < n && !r->bad; i++)
    if ((*defined)[i]) (*crcs)[i] = r->U32();
}

// Reads the coders, then the bind pairs that join an in stream to an out stream, then the in
// streams fed from the archive. Streams are numbered across all coders in order. The unpack sizes
// come later, from ReadUnpackInfo.
void ReadFolder(Reader* r, SzFolder* f) {
  uint32_t num_coders = static_cast<uint32_t>(r->Count(kMaxCoders));
  if (num_coders == 0) r->bad = true;
  if (r->bad) return;
  f->coders.resize(num_coders);
  uint32_t total_in = 0, total_out = 0;
  for (SzCoder& c : f->coders) {
    // Low four bits: id length. 0x10: explicit stream counts follow. 0x20: properties follow.
    uint8_t flags = r->Byte();
    c.id_size = flags & 0x0F;
    // Alternative method lists were never written by any encoder.
    if (c.id_size > 8 || (flags & 0x80)) r->bad = true;
    if (r->bad) return;
    for (uint32_t i = 0; i < c.id_size; i++) c.id[i] = r->Byte();
    c.num_in = c.num_out = 1;
    if (flags & 0x10) {
      c.num_in = static_cast<uint32_t>(r->Count(kMaxCoderStreams));
      c.num_out = static_cast<uint32_t>(r->Count(kMaxCoderStreams));
    }
    if (flags & 0x20) {
      uint64_t n = r->Length();
      if (r->bad) return;
      c.props.assign(r->p + r->pos, r->p + r->pos + n);
      r->Skip(n);
    }
    total_in += c.num_in;
    total_out += c.num_out;
  }
  // All out streams but one must be bound to an in stream, so there must be enough of those. This
  // also keeps the subtraction for num_packed from wrapping.
  if (total_out == 0 || total_in + 1 < total_out) r->bad = true;
  if (r->bad) return;
  // Two simple coders have 2 in and 2 out streams, which means 1 bind pair and 1 packed stream.
  uint32_t num_bind = total_out - 1;
  for (uint32_t i = 0; i < num_bind && !r->bad; i++) {
    uint32_t in = static_cast<uint32_t>(r->Count(total_in - 1));
    uint32_t out = static_cast<uint32_t>(r->Count(total_out - 1));
    f->bind_pairs.emplace_back(in, out);
  }
  uint32_t num_packed = total_in - num_bind;
  // A single packed stream is not listed in the archive; it is the in stream that no pair feeds.
  // If pairs feed them all, the folder is refused.
  if (num_packed == 1) {
    for (uint32_t i = 0; i < total_in; i++) {
      bool bound = false;
      for (auto& bp : f->bind_pairs) bound |= bp.first == i;
      if (!bound) {
        f->packed.push_back(i);
        break;
      }
    }
    if (f->packed.empty()) r->bad = true;
  } else {
    for (uint32_t i = 0; i < num_packed && !r->bad; i++)
      f->packed.push_back(static_cast<uint32_t>(r->Count(total_in - 1)));
  }
  // Sized here because ReadUnpackInfo fills one size per out stream and MainOutStream counts the
  // streams by it.
  f->unpack_sizes.assign(total_out, 0);
}

// The out stream that no bind pair consumes: the folder's result.
int MainOutStream(const SzFolder& f) {
  for (uint32_t o = 0; o < f.unpack_sizes.size(); o++) {
    bool bound = false;
    for (auto& bp : f.bind_pairs) bound |= bp.second == o;
    if (!bound) return static_cast<int>(o);
  }
  return -1;
}

// Holds one streams section while it is parsed; BindStreams and ReadFilesInfo then move what is
// needed into the SzDb.
struct Streams {
  uint64_t pack_pos = 0;
  std::vector<uint64_t> pack_size;
  std::vector<SzFolder> folders;
  // Substreams in folder order.
  std::vector<uint64_t> sub_size;
  // Runs parallel to sub_size, as does sub_crc: one index means the same substream in all three.
  std::vector<bool> sub_crc_defined;
  std::vector<uint32_t> sub_crc;
};

void ReadPackInfo(Reader* r, Streams* s) {
  s->pack_pos = r->Number();
  // Each stream takes at least one size byte, so the bytes left bound the count.
  uint64_t n = r->Length();
  for (uint8_t id = r->Byte(); id != kEnd && !r->bad; id = r->Byte()) {
    if (id == kSize) {
      s->pack_size.resize(n);
      for (uint64_t i = 0; i < n && !r->bad; i++) s->pack_size[i] = r->Number();
    } else if (id == kCRC) {
      // Digests of packed streams are read to get past them and then dropped.
      std::vector<bool> defined;
      std::vector<uint32_t> crcs;
      ReadDigests(r, n, &defined, &crcs);
    } else {
      r->bad = true;
    }
  }
  // Catches a missing size list, which would leave the streams without places in the file.
  if (s->pack_size.size() != n) r->bad = true;
}

// All folder descriptions come first, then the sizes of all their out streams, then optional
// folder CRCs.
void ReadUnpackInfo(Reader* r, Streams* s) {
  if (r->Byte() != kFolder) r->bad = true;
  uint64_t n = r->Length();
  if (r->Byte() != 0) r->bad = true;  // folders kept in another stream: never written
  if (r->bad) return;
  s->folders.resize(n);
  for (SzFolder& f : s->folders) {
    ReadFolder(r, &f);
    if (r->bad) return;
  }
  if (r->Byte() != kCodersUnpackSize) r->bad = true;
  for (SzFolder& f : s->folders)
    for (uint64_t& u : f.unpack_sizes) u = r->Number();
  for (uint8_t id = r->Byte(); id != kEnd && !r->bad; id = r->Byte()) {
    if (id != kCRC) {
      r->bad = true;
      break;
    }
    std::vector<bool> defined;
    std::vector<uint32_t> crcs;
    ReadDigests(r, s->folders.size(), &defined, &crcs);
    for (size_t i = 0; i < s->folders.size() && !r->bad; i++) {
      s->folders[i].crc_defined = defined[i];
      s->folders[i].crc = crcs[i];
    }
  }
}

// The size of the main out stream, or 0 if a pair consumes every out stream.
uint64_t FolderSize(const SzFolder& f) {
  int o = MainOutStream(f);
  return o < 0 ? 0 : f.unpack_sizes[o];
}

// Splits each folder's output into consecutive files. The last size of a folder is not stored but
// derived: a folder of 100 bytes with stored sizes 30 and 50 has a third file of 20.
void ReadSubStreams(Reader* r, Streams* s) {
  for (SzFolder& f : s->folders) f.num_substreams = 1;
  uint8_t id = r->Byte();
  uint64_t total = s->folders.size();
  if (id == kNumUnpackStream) {
    total = 0;
    for (SzFolder& f : s->folders) {
      f.num_substreams = static_cast<uint32_t>(r->Count(0xFFFFFFFFu));
      total += f.num_substreams;
    }
    id = r->Byte();
    // Every substream but a folder's last needs a size byte, and each may need a CRC.
    if (total > r->Left() * 8 + s->folders.size()) r->bad = true;
  }
  if (r->bad) return;
  s->sub_size.clear();
  for (SzFolder& f : s->folders) {
    // A folder without substreams has no entry in the lists at all.
    if (f.num_substreams == 0) continue;
    uint64_t sum = 0, folder_size = FolderSize(f);
    for (uint32_t k = 1; k < f.num_substreams && id == kSize && !r->bad; k++) {
      uint64_t v = r->Number();
      // Keeps sum within the folder size, so the remainder computed for the last file cannot wrap.
      if (v > folder_size - sum) r->bad = true;
      sum += v;
      s->sub_size.push_back(v);
    }
    // Without a size list there is no way to split a folder, so one file is the most it may hold.
    if (id != kSize && f.num_substreams > 1) r->bad = true;
    if (r->bad) return;
    s->sub_size.push_back(folder_size - sum);
  }
  if (id == kSize) id = r->Byte();
  s->sub_crc_defined.assign(s->sub_size.size(), false);
  s->sub_crc.assign(s->sub_size.size(), 0);
  // A folder with one substream and its own CRC is left out of the digest list, so the list is
  // shorter than the substream count.
  size_t unknown = 0;
  for (SzFolder& f : s->folders)
    if (!(f.num_substreams == 1 && f.crc_defined)) unknown += f.num_substreams;
  for (; id != kEnd && !r->bad; id = r->Byte()) {
    if (id != kCRC) {
      r->bad = true;
      break;
    }
    std::vector<bool> defined;
    std::vector<uint32_t> crcs;
    ReadDigests(r, unknown, &defined, &crcs);
    if (r->bad) return;
    // k counts all substreams, j the listed digests; they drift apart at each folder left out of
    // the list.
    size_t k = 0, j = 0;
    for (SzFolder& f : s->folders) {
      if (f.num_substreams == 1 && f.crc_defined) {
        k++;
        continue;
      }
      for (uint32_t m = 0; m < f.num_substreams; m++, k++, j++) {
        s->sub_crc_defined[k] = defined[j];
        s->sub_crc[k] = crcs[j];
      }
    }
  }
  // Gives the folders left out above their own CRC. This also runs when no digest list was
  // present.
  size_t k = 0;
  for (SzFolder& f : s->folders) {
    if (f.num_substreams == 1 && f.crc_defined) {
      s->sub_crc_defined[k] = true;
      s->sub_crc[k] = f.crc;
    }
    k += f.num_substreams;
  }
}

// The sections are optional but must come in this order: an id out of place matches no branch and
// fails the end test.
void ReadStreamsInfo(Reader* r, Streams* s) {
  uint8_t id = r->Byte();
  if (id == kPackInfo) {
    ReadPackInfo(r, s);
    id = r->Byte();
  }
  if (id == kUnpackInfo) {
    ReadUnpackInfo(r, s);
    id = r->Byte();
  }
  bool have_sub = false;
  if (id == kSubStreamsInfo) {
    ReadSubStreams(r, s);
    have_sub = true;
    id = r->Byte();
  }
  // Without a substreams section each folder is a single file that takes the folder's size and
  // CRC.
  if (!have_sub && !r->bad) {
    for (SzFolder& f : s->folders) {
      f.num_substreams = 1;
      s->sub_size.push_back(FolderSize(f));
      s->sub_crc_defined.push_back(f.crc_defined);
      s->sub_crc.push_back(f.crc);
    }
  }
  if (id != kEnd) r->bad = true;
}

// Places the packed streams in the file and hands each folder its first one.
int BindStreams(const Streams& s, const SzInput* in, SzDb* db) {
  uint64_t pos = kSignatureHeaderSize + s.pack_pos;
  // The first test catches a sum that wrapped around 64 bits.
  if (pos < s.pack_pos || pos > in->size) return SZR_FILE_ERROR;
  db->pack_pos.clear();
  db->pack_size = s.pack_size;
  for (uint64_t size : s.pack_size) {
    // Compared with the room left rather than by adding, since pos + size could wrap.
    if (size > in->size - pos) return SZR_FILE_ERROR;
    db->pack_pos.push_back(pos);
    pos += size;
  }
  db->folders = s.folders;
  // Folders take packed streams in order: if the first has 1 and the second 4, they start at 0 and
  // 1, and a third would start at 5.
  uint64_t next = 0;
  for (SzFolder& f : db->folders) {
    f.first_pack_stream = static_cast<uint32_t>(next);
    next += f.packed.size();
    if (next > db->pack_size.size()) return SZR_FILE_ERROR;
  }
  return SZR_OK;
}

// Gathers the properties first, since they may come in varied order, then pairs the files that
// have data with the substreams. Needs db->folders filled by BindStreams.
void ReadFilesInfo(Reader* r, const Streams& s, SzDb* db) {
  // A file needs either a bit in the empty-stream list or a substream, which bounds the count
  // before the vectors are allocated.
  uint64_t num_files = r->Count(r->Left() * 8 + s.sub_size.size());
  if (r->bad) return;
  std::vector<bool> empty_stream(num_files, false), empty_file, names_seen;
  size_t num_empty = 0;
  std::vector<uint32_t> name_offset(num_files, 0), name_units(num_files, 0);
  db->names.clear();
  for (uint8_t type = r->Byte(); type != kEnd && !r->bad; type = r->Byte()) {
    uint64_t size = r->Length();
    if (r->bad) return;
    // Each property gets a reader limited to its own bytes, and the outer one moves past it at
    // once, so unknown types and leftover bytes are skipped.
    Reader sub = {r->p + r->pos, static_cast<size_t>(size), 0, false};
    r->Skip(size);
    if (type == kEmptyStream) {
      ReadBits(&sub, num_files, &empty_stream);
      num_empty = 0;
      for (bool b : empty_stream) num_empty += b;
      // Has one flag per empty entry, not per file, so its size follows from this property.
      // Entries not marked later as empty files count as directories.
      empty_file.assign(num_empty, false);
    } else if (type == kEmptyFile) {
      ReadBits(&sub, num_empty, &empty_file);
    } else if (type == kName) {
      if (sub.Byte() != 0) sub.bad = true;  // names in another stream: never written
      size_t units = sub.Left() / 2;
      db->names.resize(units);
      for (size_t i = 0; i < units; i++)
        db->names[i] = static_cast<char16_t>(sub.p[sub.pos + 2 * i] | (sub.p[sub.pos + 2 * i + 1] << 8));
      size_t at = 0;
      // Names are zero-terminated and stored back to back, one per file; running out of text
      // before the last file is an error.
      for (uint64_t i = 0; i < num_files && !sub.bad; i++) {
        size_t start = at;
        while (at < units && db->names[at] != 0) at++;
        if (at >= units) {
          sub.bad = true;
          break;
        }
        at++;
        name_offset[i] = static_cast<uint32_t>(start);
        // Counts the terminator, so "ab" takes 3 units and 0 can mean that no name was given.
        name_units[i] = static_cast<uint32_t>(at - start);
      }
    }
    if (sub.bad) r->bad = true;
  }
  if (r->bad) return;
  // A file without a name still lists: give it the empty name.
  uint32_t empty_name = static_cast<uint32_t>(db->names.size());
  db->names.push_back(0);
  db->files.assign(num_files, SzFileEntry{});
  size_t sub_index = 0, empty_index = 0;
  uint32_t folder = 0, in_folder = 0;
  uint64_t offset = 0;
  for (uint64_t i = 0; i < num_files; i++) {
    SzFileEntry& e = db->files[i];
    if (name_units[i]) {
      e.name_offset = name_offset[i];
      e.name_units = name_units[i];
    } else {
      e.name_offset = empty_name;
      e.name_units = 1;
    }
    // Stays -1 for directories and empty files, which have no data to decode.
    e.folder = -1;
    if (empty_stream[i]) {
      e.is_dir = !empty_file[empty_index++];
      continue;
    }
    // Moves on once a folder's files are used up, passing folders that hold none. Offsets restart
    // with each folder.
    while (folder < db->folders.size() && in_folder >= db->folders[folder].num_substreams) {
      folder++;
      in_folder = 0;
      offset = 0;
    }
    if (folder >= db->folders.size() || sub_index >= s.sub_size.size()) {
      r->bad = true;
      return;
    }
    e.folder = static_cast<int32_t>(folder);
    // Position in the folder's unpacked output: files of 30, 50 and 20 bytes start at 0, 30 and
    // 80.
    e.offset = offset;
    e.size = s.sub_size[sub_index];
    e.crc_defined = s.sub_crc_defined[sub_index];
    e.crc = s.sub_crc[sub_index];
    offset += e.size;
    in_folder++;
    sub_index++;
  }
}

// Reads the sections in their fixed order, with id holding the one that comes next.
int ReadHeader(Reader* r, const SzInput* in, SzDb* db) {
  uint8_t id = r->Byte();
  if (id == kArchiveProperties) {
    for (uint8_t type = r->Byte(); type != 0 && !r->bad; type = r->Byte()) r->Skip(r->Number());
    id = r->Byte();
  }
  if (id == kAdditionalStreamsInfo) {
    // Parsed to find where the section ends; its contents are not used.
    Streams ignored;
    ReadStreamsInfo(r, &ignored);
    id = r->Byte();
  }
  Streams s;
  if (id == kMainStreamsInfo) {
    ReadStreamsInfo(r, &s);
    id = r->Byte();
  }
  if (r->bad) return SZR_FILE_ERROR;
  // Must run before ReadFilesInfo, which walks db->folders.
  int err = BindStreams(s, in, db);
  if (err) return err;
  if (id == kFilesInfo) {
    ReadFilesInfo(r, s, db);
    id = r->Byte();
  } else {
    db->files.clear();
    db->names.assign(1, 0);
  }
  if (r->bad || id != kEnd) return SZR_FILE_ERROR;
  return SZR_OK;
}

// Header CRCs; fuzz builds skip them so that mutated headers reach the parser.
bool CrcMatches(const uint8_t* p, size_t n, uint32_t want) {
#ifdef FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION
  (void)p, (void)n, (void)want;
  return true;
#else
  return static_cast<uint32_t>(crc32(0, p, n)) == want;
#endif
}

// --- Coders -------------------------------------------------------------------------------------

int RunLzma(const lzma_filter* filters, const uint8_t* in, size_t in_size, uint8_t* out, size_t out_size) {
  lzma_stream s = LZMA_STREAM_INIT;
  lzma_ret ret = lzma_raw_decoder(&s, filters);
  if (ret != LZMA_OK) return ret == LZMA_MEM_ERROR ? SZR_NO_MEMORY : SZR_FILE_ERROR;
  s.next_in = in;
  s.avail_in = in_size;
  s.next_out = out;
  s.avail_out = out_size;
  // LZMA streams in 7z need not carry an end mark: the known size ends them.
  while (s.avail_out > 0) {
    // The whole input is already there, so the decoder is told to finish; truncated data ends the
    // loop with an error code.
    ret = lzma_code(&s, LZMA_FINISH);
    if (ret == LZMA_STREAM_END) break;
    if (ret != LZMA_OK) break;
  }
  // Success means the output is full, whatever the last code was, apart from a lack of memory.
  // Input left over is ignored.
  bool full = s.avail_out == 0;
  lzma_end(&s);
  if (ret == LZMA_MEM_ERROR) return SZR_NO_MEMORY;
  return full ? SZR_OK : SZR_FILE_ERROR;
}

// The dictionary never needs to exceed what the coder will produce; capping it keeps a hostile
// property from asking for gigabytes.
uint32_t DictFor(uint32_t dict, size_t out_size) {
  // Capped at the output size but not below liblzma's minimum: a 64 MiB dictionary for 1 MiB of
  // output becomes 1 MiB.
  uint64_t need = out_size < LZMA_DICT_SIZE_MIN ? LZMA_DICT_SIZE_MIN : out_size;
  return dict > need ? static_cast<uint32_t>(need) : dict;
}

int DecodeLzma(lzma_vli id, const SzCoder& c, const uint8_t* in, size_t in_size, uint8_t* out, size_t out_size) {
  // The entry with LZMA_VLI_UNKNOWN ends the filter list, as liblzma requires.
  lzma_filter f[2] = {{id, nullptr}, {LZMA_VLI_UNKNOWN, nullptr}};
  if (lzma_properties_decode(&f[0], nullptr, c.props.data(), c.props.size()) != LZMA_OK) return SZR_FILE_ERROR;
  auto* opt = static_cast<lzma_options_lzma*>(f[0].options);
  opt->dict_size = DictFor(opt->dict_size, out_size);
  int err = RunLzma(f, in, in_size, out, out_size);
  // liblzma allocated the options with malloc, as no allocator was passed, so free releases them.
  std::free(f[0].options);
  return err;
}

// x86 branch conversion through liblzma: the input goes in as stored LZMA2 chunks behind the
// filter, so the filter runs on any coder's output.
int DecodeBcj(const uint8_t* in, size_t in_size, uint8_t* out, size_t out_size) {
  // Branch conversion rewrites addresses in place and does not change the length.
  if (in_size != out_size) return SZR_FILE_ERROR;
  constexpr size_t kChunk = 65536;
  size_t chunks = (in_size + kChunk - 1) / kChunk;
  // Each chunk adds 3 bytes and the end mark 1: 70000 input bytes make two chunks and take 70007
  // bytes.
  uint8_t* wrapped = static_cast<uint8_t*>(std::malloc(in_size + 3 * chunks + 1));
  if (!wrapped) return SZR_NO_MEMORY;
  size_t w = 0;
  for (size_t at = 0; at < in_size; at += kChunk) {
    size_t n = in_size - at < kChunk ? in_size - at : kChunk;
    wrapped[w++] = at == 0 ? 0x01 : 0x02;  // stored chunk, the first resetting the dictionary
    // The size field holds the length minus one, high byte first: the second chunk of 4464 bytes
    // is written as 0x11 0x6F.
    wrapped[w++] = static_cast<uint8_t>((n - 1) >> 8);
    wrapped[w++] = static_cast<uint8_t>(n - 1);
    std::memcpy(wrapped + w, in + at, n);
    w += n;
  }
  wrapped[w++] = 0x00;
  lzma_options_lzma opt;
  lzma_lzma_preset(&opt, 0);
  // Stored chunks do not refer back to earlier data, so the smallest dictionary is enough.
  opt.dict_size = LZMA_DICT_SIZE_MIN;
  lzma_filter f[3] = {{LZMA_FILTER_X86, nullptr}, {LZMA_FILTER_LZMA2, &opt}, {LZMA_VLI_UNKNOWN, nullptr}};
  int err = out_size == 0 ? SZR_OK : RunLzma(f, wrapped, w, out, out_size);
  std::free(wrapped);
  return err;
}

int DecodeDeflate(const uint8_t* in, size_t in_size, uint8_t* out, size_t out_size) {
  z_stream s = {};
  // Negative window bits select raw deflate data without a zlib header.
  if (inflateInit2(&s, -MAX_WBITS) != Z_OK) return SZR_NO_MEMORY;
  size_t in_left = in_size, out_left = out_size;
  int ret = Z_OK;
  while (out_left > 0) {
    // zlib counts in 32 bits, so larger buffers are passed in pieces of at most 1 GiB.
    uInt ni = in_left > 0x40000000 ? 0x40000000 : static_cast<uInt>(in_left);
    uInt no = out_left > 0x40000000 ? 0x40000000 : static_cast<uInt>(out_left);
    s.next_in = const_cast<Bytef*>(in + (in_size - in_left));
    s.avail_in = ni;
    s.next_out = out + (out_size - out_left);
    s.avail_out = no;
    ret = inflate(&s, Z_NO_FLUSH);
    in_left -= ni - s.avail_in;
    out_left -= no - s.avail_out;
    // The last test stops the loop when a call neither consumed nor produced anything, which would
    // otherwise repeat without end.
    if (ret == Z_STREAM_END || (ret != Z_OK) || (ni == s.avail_in && no == s.avail_out)) break;
  }
  inflateEnd(&s);
  return out_left == 0 && (ret == Z_OK || ret == Z_STREAM_END) ? SZR_OK : SZR_FILE_ERROR;
}

int DecodeBzip2(const uint8_t* in, size_t in_size, uint8_t* out, size_t out_size) {
  bz_stream s = {};
  if (BZ2_bzDecompressInit(&s, 0, 0) != BZ_OK) return SZR_NO_MEMORY;
  size_t in_left = in_size, out_left = out_size;
  bool ok = true;
  while (out_left > 0 && ok) {
    unsigned ni = in_left > 0x40000000 ? 0x40000000 : static_cast<unsigned>(in_left);
    unsigned no = out_left > 0x40000000 ? 0x40000000 : static_cast<unsigned>(out_left);
    s.next_in = const_cast<char*>(reinterpret_cast<const char*>(in + (in_size - in_left)));
    s.avail_in = ni;
    s.next_out = reinterpret_cast<char*>(out + (out_size - out_left));
    s.avail_out = no;
    int ret = BZ2_bzDecompress(&s);
    in_left -= ni - s.avail_in;
    out_left -= no - s.avail_out;
    bool progress = ni != s.avail_in || no != s.avail_out;
    // The remaining counts were updated just before, so the new stream starts right after the one
    // that ended.
    if (ret == BZ_STREAM_END && out_left > 0 && in_left > 0) {
      // Multi-stream output of parallel encoders: start the next stream.
      BZ2_bzDecompressEnd(&s);
      s = bz_stream{};
      ok = BZ2_bzDecompressInit(&s, 0, 0) == BZ_OK;
    } else if (ret != BZ_OK || !progress) {
      break;
    }
  }
  BZ2_bzDecompressEnd(&s);
  return out_left == 0 ? SZR_OK : SZR_FILE_ERROR;
}

// Compares the length as well, so the one-byte id 0x04 is not taken for the deflate id that begins
// with the same byte.
bool IdIs(const SzCoder& c, std::initializer_list<uint8_t> id) {
  return c.id_size == id.size() && std::memcmp(c.id, id.begin(), id.size()) == 0;
}

int RunCoder(const SzCoder& c, const uint8_t* in, size_t in_size, uint8_t* out, size_t out_size) {
  if (IdIs(c, {0x00})) {
    // The copy coder may be given more than it needs; the extra bytes are ignored.
    if (in_size < out_size) return SZR_FILE_ERROR;
    if (out_size) std::memcpy(out, in, out_size);
    return SZR_OK;
  }
  if (IdIs(c, {0x03, 0x01, 0x01})) return DecodeLzma(LZMA_FILTER_LZMA1, c, in, in_size, out, out_size);
  if (IdIs(c, {0x21})) return DecodeLzma(LZMA_FILTER_LZMA2, c, in, in_size, out, out_size);
  if (IdIs(c, {0x03, 0x03, 0x01, 0x03}) || IdIs(c, {0x04})) return DecodeBcj(in, in_size, out, out_size);
  if (IdIs(c, {0x04, 0x01, 0x08})) return DecodeDeflate(in, in_size, out, out_size);
  if (IdIs(c, {0x04, 0x02, 0x02})) return DecodeBzip2(in, in_size, out, out_size);
  return SZR_FILE_ERROR;  // PPMd, BCJ2, AES and the rest
}

}  // namespace

uint64_t SzDbFolderSize(const SzDb* db, uint32_t folder) {
  return folder < db->folders.size() ? FolderSize(db->folders[folder]) : 0;
}

// On success the caller owns *out and releases it with free; on failure it stays null. max_size
// limits the output of each coder in the chain, not just the final one.
int SzDbDecodeFolder(const SzDb* db, const SzInput* in, uint32_t folder, uint64_t max_size, uint8_t** out,
                     size_t* out_size) {
  *out = nullptr;
  *out_size = 0;
  if (folder >= db->folders.size()) return SZR_FILE_ERROR;
  const SzFolder& f = db->folders[folder];
  // Chains of one-in, one-out coders fed by one packed stream; anything else (BCJ2) is refused.
  if (f.packed.size() != 1 || f.first_pack_stream >= db->pack_size.size()) return SZR_FILE_ERROR;
  for (const SzCoder& c : f.coders)
    if (c.num_in != 1 || c.num_out != 1) return SZR_FILE_ERROR;
  uint64_t pack_size = db->pack_size[f.first_pack_stream];
  // Packed data hardly outgrows what it unpacks to; the limit keeps a hostile size from a huge read.
  uint64_t pack_limit = max_size > (UINT64_MAX >> 2) ? UINT64_MAX : max_size * 2 + 65536;
  // With a max_size of 100000, up to 265536 packed bytes are accepted.
  if (pack_size > pack_limit || pack_size > SIZE_MAX) return SZR_FILE_ERROR;
  // malloc(0) may return null, which would look like a lack of memory, so at least one byte is
  // requested.
  uint8_t* data = static_cast<uint8_t*>(std::malloc(pack_size ? pack_size : 1));
  if (!data) return SZR_NO_MEMORY;
  if (pack_size && in->read_at(in->opaque, db->pack_pos[f.first_pack_stream], data, pack_size) != 0) {
    std::free(data);
    return SZR_FILE_ERROR;
  }
  size_t data_size = pack_size;
  uint32_t stream = f.packed[0];  // with one-in, one-out coders, in index = out index = coder index
  for (size_t steps = 0;; steps++) {
    // Bind pairs read from the archive could form a loop; a chain longer than the number of coders
    // is refused.
    if (steps >= f.coders.size() || stream >= f.coders.size()) {
      std::free(data);
      return SZR_FILE_ERROR;
    }
    uint64_t size = f.unpack_sizes[stream];
    if (size > max_size || size > SIZE_MAX - 1) {
      std::free(data);
      return SZR_FILE_ERROR;
    }
    uint8_t* next = static_cast<uint8_t*>(std::malloc(size ? size : 1));
    if (!next) {
      std::free(data);
      return SZR_NO_MEMORY;
    }
    int err = RunCoder(f.coders[stream], data, data_size, next, size);
    // Each stage's input is released as soon as it has run, so at most two buffers exist at a
    // time.
    std::free(data);
    if (err) {
      std::free(next);
      return err;
    }
    data = next;
    data_size = size;
    // A pair holds (in, out). With pair (1, 0), the output of coder 0 feeds coder 1, which runs
    // next; an output without a consumer ends the chain.
    int consumer = -1;
    for (auto& bp : f.bind_pairs)
      if (bp.second == stream) consumer = static_cast<int>(bp.first);
    if (consumer < 0) break;
    stream = static_cast<uint32_t>(consumer);
  }
  // The chain must end at the stream whose size FolderSize reports. The folder CRC covers this
  // final output.
  if (static_cast<int>(stream) != MainOutStream(f) ||
      (f.crc_defined && static_cast<uint32_t>(crc32(0, data, data_size)) != f.crc)) {
    std::free(data);
    return SZR_FILE_ERROR;
  }
  *out = data;
  *out_size = data_size;
  return SZR_OK;
}

int SzDbOpen(SzDb* db, const SzInput* in, uint64_t max_header) {
  static const uint8_t kSignature[6] = {'7', 'z', 0xBC, 0xAF, 0x27, 0x1C};
  uint8_t sh[kSignatureHeaderSize];
  if (in->size < kSignatureHeaderSize || in->read_at(in->opaque, 0, sh, sizeof sh) != 0) return SZR_FILE_ERROR;
  if (std::memcmp(sh, kSignature, 6) != 0) return SZR_FILE_ERROR;
  // Covers the 20 bytes that the CRC at offset 8 protects: the header's offset, its size and its
  // own CRC.
  Reader start = {sh + 12, 20, 0, false};
  if (!CrcMatches(sh + 12, 20, sh[8] | sh[9] << 8 | sh[10] << 16 | static_cast<uint32_t>(sh[11]) << 24))
    return SZR_FILE_ERROR;
  uint64_t next_offset = 0, next_size = 0;
  for (int i = 0; i < 8; i++) next_offset |= static_cast<uint64_t>(start.Byte()) << (8 * i);
  for (int i = 0; i < 8; i++) next_size |= static_cast<uint64_t>(start.Byte()) << (8 * i);
  uint32_t next_crc = start.U32();
  // From here on the old contents of db are gone; the failures above leave them in place.
  db->pack_pos.clear();
  db->pack_size.clear();
  db->folders.clear();
  db->files.clear();
  db->names.assign(1, 0);
  if (next_size == 0) return SZR_OK;  // an empty archive
  uint64_t limit = in->size - kSignatureHeaderSize;
  // Subtracts instead of adding so that large values cannot wrap, and bounds the allocation below
  // by the archive's size.
  if (next_offset > limit || next_size > limit - next_offset || next_size > SIZE_MAX) return SZR_FILE_ERROR;
  uint8_t* header = static_cast<uint8_t*>(std::malloc(next_size));
  if (!header) return SZR_NO_MEMORY;
  size_t header_size = next_size;
  if (in->read_at(in->opaque, kSignatureHeaderSize + next_offset, header, header_size) != 0 ||
      !CrcMatches(header, header_size, next_crc)) {
    std::free(header);
    return SZR_FILE_ERROR;
  }
  int err = SZR_FILE_ERROR;
  // Each pass either parses a plain header or replaces the buffer with its unpacked form and tries
  // again.
  for (int depth = 0; depth < kMaxHeaderNesting; depth++) {
    Reader r = {header, header_size, 0, false};
    uint8_t id = r.Byte();
    if (id == kHeader) {
      err = ReadHeader(&r, in, db);
      break;
    }
    if (id != kEncodedHeader) break;
    // The header itself was packed: decode folder 0 of the streams described here.
    Streams s;
    ReadStreamsInfo(&r, &s);
    // A separate SzDb describes the packed header's streams, so the caller's is filled from the
    // plain header alone.
    SzDb packed;
    if (r.bad || s.folders.empty() || BindStreams(s, in, &packed) != SZR_OK) break;
    uint8_t* plain = nullptr;
    size_t plain_size = 0;
    err = SzDbDecodeFolder(&packed, in, 0, max_header, &plain, &plain_size);
    if (err) break;
    // Unpacking succeeded, but the archive is not open yet: running out of passes or meeting an
    // unknown id must still count as failure.
    err = SZR_FILE_ERROR;
    std::free(header);
    header = plain;
    header_size = plain_size;
  }
  std::free(header);
  // ReadHeader may have filled part of db before it failed, so the folders and files are emptied
  // again.
  if (err) {
    db->folders.clear();
    db->files.clear();
  }
  return err;
}
