/*
 * Opens CHD disc images, turns their track text into a disc layout and serves sector reads from
 * it. ChdOpenFile reads the header, then ChdParseTrackMetadata gives each track two sets of
 * positions: logical ones, which a caller addresses, and physical ones, which count frames in the
 * hunks. ChdReadSector maps a logical sector to a physical frame and converts its format where it
 * can, and ChdReadFrame copies the bytes out of a small cache of decompressed hunks. Parsing and
 * reading return 0 on success and 1 on failure.
 */
#include "cdimage/chd.h"

#include <cstdlib>
#include <cstring>

#include "cdimage/cdimage_internal.h"
#include "cdimage/chd_file.h"
#include "platform/file/file_stream.h"

namespace {

struct TypeRow {
  const char* word;
  int type;
  int dataBytes;
};

// Type numbers index kTypeNames and kFormatBytes, so the three tables must keep the same order.
// MODE2/2352 and CDI/2352 both give type 6, which is named MODE2_RAW and has 2352 data bytes.
const TypeRow kTypes[] = {
    {"MODE1", 0, 2048},           {"MODE1/2048", 0, 2048},      {"MODE1_RAW", 1, 2352},
    {"MODE1/2352", 1, 2352},      {"MODE2", 2, 2336},           {"MODE2/2336", 2, 2336},
    {"MODE2_FORM1", 3, 2048},     {"MODE2/2048", 3, 2048},      {"MODE2_FORM2", 4, 2324},
    {"MODE2/2324", 4, 2324},      {"MODE2_FORM_MIX", 5, 2336},  {"MODE2_RAW", 6, 2352},
    {"MODE2/2352", 6, 2352},      {"CDI/2352", 6, 2352},        {"AUDIO", 7, 2352},
};

const char* const kTypeNames[8] = {"MODE1",       "MODE1_RAW",      "MODE2",     "MODE2_FORM1",
                                   "MODE2_FORM2", "MODE2_FORM_MIX", "MODE2_RAW", "AUDIO"};

// Bytes a read of each format fills with zeros in an unstored pregap.
const int kFormatBytes[9] = {2048, 2352, 2336, 2048, 2324, 2336, 2352, 2352, 2352};

enum { FRAME_BYTES = 2448, WORD_MAX = 15 };

// One metadata entry as its text gives it; words are kept in 16-byte fields.
struct EntryFields {
  // ScanNumber caps these at INT32_MAX, so the later casts to int32_t lose nothing.
  int64_t track, frames, pregap, postgap, pad;
  char type[WORD_MAX + 1], subtype[WORD_MAX + 1], pgtype[WORD_MAX + 1], pgsub[WORD_MAX + 1];
};

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// "LABEL:" then a decimal number. Negative numbers and numbers beyond int32 are refused.
bool ScanNumber(const char*& p, const char* label, int64_t* out) {
  while (IsBlank(*p)) p++;
  size_t n = std::strlen(label);
  if (std::strncmp(p, label, n) != 0) return false;
  p += n;
  while (IsBlank(*p)) p++;
  if (*p == '+') p++;
  if (*p < '0' || *p > '9') return false;
  int64_t v = 0;
  for (; *p >= '0' && *p <= '9'; p++) {
    v = v * 10 + (*p - '0');
    // Tested after each digit, so v is at most INT32_MAX before the next multiplication and a
    // digit string of any length cannot overflow the int64_t.
    if (v > INT32_MAX) return false;
  }
  *out = v;
  return true;
}

// "LABEL:" then a word of 1 to 15 characters up to the next blank.
bool ScanWord(const char*& p, const char* label, char* out) {
  while (IsBlank(*p)) p++;
  size_t n = std::strlen(label);
  if (std::strncmp(p, label, n) != 0) return false;
  p += n;
  while (IsBlank(*p)) p++;
  size_t len = 0;
  while (p[len] && !IsBlank(p[len])) len++;
  // The limit leaves room for the closing zero in a 16-byte field. A longer word fails the whole
  // entry instead of being cut.
  if (len == 0 || len > WORD_MAX) return false;
  std::memcpy(out, p, len);
  out[len] = 0;
  p += len;
  return true;
}

// Each scan moves p on, so the labels must come in exactly this order; the first mismatch fails
// the entry. Text after the last field is ignored.
bool ParseEntry(uint32_t tag, const char* text, EntryFields* f) {
  std::memset(f, 0, sizeof(*f));
  const char* p = text;
  if (!ScanNumber(p, "TRACK:", &f->track) || !ScanWord(p, "TYPE:", f->type) ||
      !ScanWord(p, "SUBTYPE:", f->subtype) || !ScanNumber(p, "FRAMES:", &f->frames)) {
    return false;
  }
  // Entries with this tag end at FRAMES; the zeroed fields then mean no pregap, postgap or pad.
  if (tag == CHD_CDROM_TRACK_METADATA_TAG) return true;
  if (tag == CHD_GDROM_TRACK_METADATA_TAG && !ScanNumber(p, "PAD:", &f->pad)) return false;
  return ScanNumber(p, "PREGAP:", &f->pregap) && ScanWord(p, "PGTYPE:", f->pgtype) &&
         ScanWord(p, "PGSUB:", f->pgsub) && ScanNumber(p, "POSTGAP:", &f->postgap);
}

const TypeRow* FindType(const char* word) {
  for (const TypeRow& row : kTypes) {
    if (std::strcmp(row.word, word) == 0) return &row;
  }
  return nullptr;
}

// Also serves an image that is only partly set up: it was zeroed on allocation, so members not
// reached yet are null and skipped. The CHD handle goes before the stream it was opened on.
void CloseAll(ChdImage* image) {
  if (image->chd) chd_close(image->chd);
  if (image->stream) rfclose(image->stream);
  std::free(image->hunkBuffer);
  std::free(image->reportedHunks);
  std::free(image);
}

// A hunk that does not read (its data damaged in the file) is logged the first time, with the track
// and sector of the frame asked for; the reader then gets a failed read, every time.
void ReportDamagedHunk(ChdImage* image, uint32_t hunk, int frame) {
  if (!(&cprintf && cprintf)) return;
  // Allocated at the first damaged hunk, so a sound image never pays for it. If the allocation
  // fails, the message is still logged, but without the once-per-hunk limit.
  if (!image->reportedHunks) image->reportedHunks = static_cast<uint8_t*>(std::calloc(image->hunkCount / 8 + 1, 1));
  if (image->reportedHunks) {
    uint8_t& bits = image->reportedHunks[hunk / 8];
    if (bits & (1u << (hunk % 8))) return;
    // Hunk 21 uses bit 5 of byte 2. The bit is set before CindLogKeep is asked, so a message it
    // holds back is not tried again for this hunk.
    bits = uint8_t(bits | 1u << (hunk % 8));
  }
  // Each hunk is reported once, but a program can reach many of a damaged disc's hunks.
  if (&CindLogKeep && !CindLogKeep(3, 1)) return;
  if (image->trackCount <= 0) {
    cprintf(3, "[Zyvo] Disc image damaged: cannot read hunk %u\n", hunk);
    return;
  }
  int track = 0;
  // Tracks are in physical order, so the last one starting at or before the frame holds it.
  // Padding frames count towards the track before them.
  for (int i = 0; i < image->trackCount; i++) {
    if (image->tracks[i].physicalStart <= frame) track = i;
  }
  const ChdTrack& t = image->tracks[track];
  // Reverses the mapping in ChdReadSector, giving the logical sector number a caller would have
  // asked for.
  const int64_t sector = int64_t(frame) - t.physicalIndex01 + t.logicalIndex01;
  cprintf(3, "[Zyvo] Disc image damaged: cannot read hunk %u (track %d, sector %lld)\n", hunk, track + 1,
          static_cast<long long>(sector));
}

}  // namespace

uint64_t nChdHunksRead;

// Tries the three track tags in turn for one index and returns the tag that matched, or 0 when
// there is no such entry. The buffer must hold 256 bytes: up to 255 of text and the closing zero.
uint32_t ChdFindCDMetadata(chd_file* chd, int index, char* buffer) {
  static const uint32_t kTags[3] = {CHD_CDROM_TRACK_METADATA2_TAG, CHD_CDROM_TRACK_METADATA_TAG,
                                    CHD_GDROM_TRACK_METADATA_TAG};
  if (!chd || !buffer || index < 0) return 0;
  for (uint32_t tag : kTags) {
    uint32_t length = 0;
    if (chd_get_metadata(chd, tag, uint32_t(index), buffer, 255, &length, nullptr, nullptr) == CHDERR_NONE &&
        length > 0) {
      // The reported length can exceed the 255 bytes asked for, so it is capped before it is used
      // as an index.
      buffer[length < 255 ? length : 255] = 0;
      return tag;
    }
  }
  return 0;
}

// Works in two passes: entries may come in any track order, so all are stored by number first, and
// positions are summed afterwards. The image's chd, hunkCount and framesPerHunk must already be
// set.
int ChdParseTrackMetadata(ChdImage* image) {
  char text[256];
  bool seen[CHD_MAX_TRACKS] = {};
  int count = 0;
  for (; count < CHD_MAX_TRACKS; count++) {
    uint32_t tag = ChdFindCDMetadata(image->chd, count, text);
    if (!tag) break;
    EntryFields f;
    if (!ParseEntry(tag, text, &f)) return 1;
    if (tag == CHD_GDROM_TRACK_METADATA_TAG) image->isGdrom |= 1;
    if (f.track < 1 || f.track > CHD_MAX_TRACKS || seen[f.track - 1]) return 1;
    seen[f.track - 1] = true;
    const TypeRow* row = FindType(f.type);
    if (!row) return 1;
    ChdTrack& t = image->tracks[f.track - 1];
    std::memset(&t, 0, sizeof(t));
    t.type = row->type;
    t.dataBytes = row->dataBytes;
    t.subcodeBytes = (std::strcmp(f.subtype, "RW") == 0 || std::strcmp(f.subtype, "RW_RAW") == 0) ? 96 : 0;
    t.hasSubcode = t.subcodeBytes != 0;
    t.frames = int32_t(f.frames);
    t.pregap = int32_t(f.pregap);
    // The pregap counts as stored either whole or not at all: a PGTYPE starting with V means its
    // frames are in the hunks and are part of FRAMES.
    t.pregapStored = (f.pgtype[0] == 'V' && t.pregap > 0) ? t.pregap : 0;
    t.pregapUnstored = t.pregap - t.pregapStored;
    t.postgap = int32_t(f.postgap);
    t.pad = int32_t(f.pad);
    // Tracks are padded to a multiple of 4 frames: 1001 frames need 3 more, 1000 need none.
    t.padFrames = (4 - t.frames % 4) % 4;
    t.control = t.type == 7 ? 0x01 : 0x41;
  }
  if (count == 0) return 1;
  // Track numbers must be 1 to count, each once, so that no record is left unfilled.
  for (int i = 0; i < count; i++) {
    if (!seen[i]) return 1;
  }
  image->trackCount = count;
  int64_t logical = 0, physical = 0, before = 0;
  for (int i = 0; i < count; i++) {
    ChdTrack& t = image->tracks[i];
    // A stored pregap is part of the track's frames, so it cannot be longer than them; this keeps
    // dataFrames from going negative.
    if (t.frames < t.pregapStored) return 1;
    t.logicalStart = int32_t(logical);
    t.logicalIndex01 = t.index01Lba = int32_t(logical + t.pregap);
    t.physicalStart = t.physicalOffset = int32_t(physical);
    t.physicalIndex01 = int32_t(physical + t.pregapStored);
    t.framesBefore = int32_t(before);
    t.dataFrames = t.frames - t.pregapStored;
    // Take a track of 1001 frames starting at 1000 in both counts, with a 150-frame pregap.
    // Unstored, its index 01 is logical 1150 and physical 1000, and the next track starts at
    // logical 2151. Stored, index 01 is 1150 in both, 851 data frames remain, and the next starts
    // at logical 2001. The next physical start is 2004 either way.
    logical += int64_t(t.pregap) + t.dataFrames + t.postgap;
    physical += int64_t(t.frames) + t.padFrames + t.pad;
    before += t.frames;
    // Every position must stay an int32, and every stored frame must lie inside the hunks.
    if (logical > INT32_MAX || physical > INT32_MAX) return 1;
  }
  if (uint64_t(physical) > uint64_t(image->hunkCount) * image->framesPerHunk) return 1;
  // One more record after the last track marks the end of the disc. The array has CHD_MAX_TRACKS +
  // 1 entries, so 99 tracks still leave room for it.
  ChdTrack& out = image->tracks[count];
  std::memset(&out, 0, sizeof(out));
  out.logicalStart = out.logicalIndex01 = out.index01Lba = int32_t(logical);
  out.physicalStart = out.physicalIndex01 = out.physicalOffset = int32_t(physical);
  out.framesBefore = int32_t(before);
  image->totalFrames = int32_t(logical);
  return 0;
}

// Returns null on any failure, with everything opened so far released. Until the image exists the
// handle and stream are closed by hand; afterwards CloseAll does it. The caller ends a successful
// open with ChdClose.
ChdImage* ChdOpenFile(const char* path) {
  if (!path || !*path) return nullptr;
  RFILE* stream = rfopen(path, "rb");
  if (!stream) return nullptr;
  chd_file* chd = nullptr;
  if (chd_open_file(stream, CHD_OPEN_READ, nullptr, &chd) != CHDERR_NONE) {
    rfclose(stream);
    return nullptr;
  }
  ChdImage* image = static_cast<ChdImage*>(std::calloc(1, sizeof(ChdImage)));
  if (!image) {
    chd_close(chd);
    rfclose(stream);
    return nullptr;
  }
  image->chd = chd;
  image->stream = stream;
  // Zero is a valid hunk number, so the zeroed fields must be set to -1 or the first lookup of
  // hunk 0 would hit an empty buffer.
  image->cachedHunk = -1;
  for (int32_t& hunk : image->slotHunk) hunk = -1;
  const chd_header* h = chd_get_header(chd);
  if (!h) {
    CloseAll(image);
    return nullptr;
  }
  image->hunkBytes = h->hunkbytes;
  image->framesPerHunk = h->hunkbytes / FRAME_BYTES;
  image->hunkCount = h->totalhunks;
  image->version = int32_t(h->version);
  std::memcpy(image->sha1, h->sha1, 20);
  char text[256];
  if (ChdFindCDMetadata(chd, 0, text)) {
    image->containerType = CHD_CONTAINER_CD;
    // The hunk must hold whole frames, such as 19584 bytes for 8 frames of 2448. This is tested
    // first because parsing relies on framesPerHunk.
    if (image->hunkBytes == 0 || image->hunkBytes % FRAME_BYTES != 0 || ChdParseTrackMetadata(image)) {
      CloseAll(image);
      return nullptr;
    }
  } else {
    uint32_t length = 0;
    // No buffer is passed, since only the presence of the entry matters. An image with neither
    // kind of metadata still opens, with type 0 and no tracks.
    bool hdd = chd_get_metadata(chd, CHD_HARD_DISK_METADATA_TAG, 0, nullptr, 0, &length, nullptr, nullptr) ==
               CHDERR_NONE;
    image->containerType = hdd ? CHD_CONTAINER_HDD : 0;
  }
  // The container caps the hunk size before this allocation.
  image->hunkBuffer = static_cast<uint8_t*>(std::malloc(size_t(image->hunkBytes) * CHD_CACHED_HUNKS));
  if (!image->hunkBuffer) {
    CloseAll(image);
    return nullptr;
  }
  return image;
}

void ChdClose(ChdImage* image) {
  if (image) CloseAll(image);
}

int ChdGetContainerType(ChdImage* image) { return image ? image->containerType : 0; }
int ChdGetNumTracks(ChdImage* image) { return image ? image->trackCount : 0; }
int ChdGetTotalFrames(ChdImage* image) { return image ? image->totalFrames : 0; }
int ChdGetVersion(ChdImage* image) { return image ? image->version : 0; }
int ChdGetHunkBytes(ChdImage* image) { return image ? int(image->hunkBytes) : 0; }
int ChdGetFramesPerHunk(ChdImage* image) { return image ? int(image->framesPerHunk) : 0; }

// The pointer belongs to the image and ends with it. The end-of-disc record after the last track
// is not reachable here.
const ChdTrack* ChdGetTrack(ChdImage* image, int n) {
  if (!image || n < 0 || n >= image->trackCount) return nullptr;
  return &image->tracks[n];
}

int ChdGetSha1(ChdImage* image, uint8_t* out) {
  static const uint8_t zero[20] = {};
  if (!image || !out || image->version < 3 || std::memcmp(image->sha1, zero, 20) == 0) return 1;
  std::memcpy(out, image->sha1, 20);
  return 0;
}

const char* ChdContainerName(int type) {
  switch (type) {
    case CHD_CONTAINER_CD: return "CD";
    case CHD_CONTAINER_GDROM: return "GD-ROM";
    case CHD_CONTAINER_HDD: return "HDD";
    default: return "unknown";
  }
}

const char* ChdTrackTypeName(int type) { return type >= 0 && type < 8 ? kTypeNames[type] : "?"; }

// Copies part of one physical frame. Sector data starts at offset 0 of the 2448 bytes, and offset
// plus length may not pass the end.
int ChdReadFrame(ChdImage* image, int frame, int offset, int length, uint8_t* buffer) {
  if (!image || !image->chd || !image->hunkBuffer || !buffer) return 1;
  // Comparing with FRAME_BYTES - offset avoids adding two ints that could overflow. Offset 2352
  // allows up to 96 bytes.
  if (offset < 0 || offset > FRAME_BYTES || frame < 0 || length < 0 || length > FRAME_BYTES - offset) return 1;
  if (image->framesPerHunk == 0 || image->hunkCount == 0) return 1;
  // With 8 frames per hunk, frame 21 is in hunk 2 as its frame 5, which starts at byte 12240.
  uint32_t hunk = uint32_t(frame) / image->framesPerHunk;
  if (hunk >= image->hunkCount) return 1;
  int slot = 0;
  while (slot < CHD_CACHED_HUNKS && image->slotHunk[slot] != int32_t(hunk)) slot++;
  if (slot == CHD_CACHED_HUNKS) {
    slot = 0;
    // Picks the least recently used buffer. Buffers never used have a count of 0 and go first.
    for (int i = 1; i < CHD_CACHED_HUNKS; i++) {
      if (image->slotUsed[i] < image->slotUsed[slot]) slot = i;
    }
    // A read that fails half way leaves the buffer spoiled: forget it before reading.
    image->slotHunk[slot] = image->cachedHunk = -1;
    // Counted before the read, so failed reads are included and cache hits are not.
    nChdHunksRead++;
    if (chd_read(image->chd, hunk, image->hunkBuffer + size_t(slot) * image->hunkBytes) != CHDERR_NONE) {
      ReportDamagedHunk(image, hunk, frame);
      return 1;
    }
    image->slotHunk[slot] = int32_t(hunk);
  }
  image->cachedHunk = int32_t(hunk);
  image->slotUsed[slot] = ++image->uses;
  std::memcpy(buffer,
              image->hunkBuffer + size_t(slot) * image->hunkBytes +
                  size_t(uint32_t(frame) % image->framesPerHunk) * FRAME_BYTES + offset,
              size_t(length));
  return 0;
}

int ChdReadRaw(ChdImage* image, int frame, int offset, int length, uint8_t* buffer) {
  return ChdReadFrame(image, frame, offset, length, buffer);
}

// Packs minutes, seconds and frames as BCD, at 75 frames a second: 166 is 2 seconds and 16 frames,
// giving 0x000216.
uint32_t ChdBcdMsf(int64_t lba) {
  int64_t m = lba / 4500, s = (lba / 75) % 60, f = lba % 75;
  auto bcd = [](int64_t v) { return uint32_t(((v / 10) % 10) << 4 | (v % 10)); };
  return bcd(m) << 16 | bcd(s) << 8 | bcd(f);
}

// Fails outside the disc, in a postgap, and for formats the track cannot supply. The buffer must
// have room for the size of the format, or of the track's own data with format 8.
int ChdReadSector(ChdImage* image, int lba, int format, uint8_t* buffer) {
  if (!image || !buffer || lba < 0 || image->trackCount <= 0 || lba >= image->totalFrames) return 1;
  const ChdTrack* t = nullptr;
  for (int i = 0; i < image->trackCount; i++) {
    const ChdTrack& c = image->tracks[i];
    // The range runs from the start of the pregap to the last data frame, leaving out the postgap.
    if (c.logicalStart <= lba && int64_t(lba) < int64_t(c.logicalIndex01) + c.dataFrames) {
      t = &c;
      break;
    }
  }
  if (!t) return 1;
  int frame;
  if (lba < t->logicalIndex01) {
    // There are no frames in the file to read here, so the sector is made of zeros, whatever the
    // track's type.
    if (t->pregapUnstored != 0) {
      if (format < 0 || format > 8) return 1;
      std::memset(buffer, 0, size_t(kFormatBytes[format]));
      return 0;
    }
    frame = lba - t->logicalStart + t->physicalStart;
  } else {
    frame = lba - t->logicalIndex01 + t->physicalIndex01;
  }
  if (format == 8 || format == t->type) return ChdReadFrame(image, frame, 0, t->dataBytes, buffer);
  switch (format) {
    case 0:
      // The 2048 user bytes follow 12 sync and 4 header bytes in a raw mode 1 sector. Raw mode 2
      // adds an 8-byte subheader, hence 24, and type 5 is stored from that subheader on, hence 8.
      if (t->type == 1) return ChdReadFrame(image, frame, 16, 2048, buffer);
      if (t->type == 3) return ChdReadFrame(image, frame, 0, 2048, buffer);
      if (t->type == 6) return ChdReadFrame(image, frame, 24, 2048, buffer);
      if (t->type == 5) return ChdReadFrame(image, frame, 8, 2048, buffer);
      return 1;
    case 1: {
      if (t->type != 0) return 1;
      std::memset(buffer, 0, 2352);
      std::memset(buffer + 1, 0xFF, 10);
      // Sector addresses in headers run 150 frames, or 2 seconds, ahead of the LBA, so LBA 0 is
      // written as 00:02:00.
      uint32_t msf = ChdBcdMsf(int64_t(lba) + 150);
      buffer[12] = uint8_t(msf >> 16);
      buffer[13] = uint8_t(msf >> 8);
      buffer[14] = uint8_t(msf);
      buffer[15] = 1;
      return ChdReadFrame(image, frame, 0, 2048, buffer + 16);
    }
    case 2:
      if (t->type == 1 || t->type == 6) return ChdReadFrame(image, frame, 16, 2336, buffer);
      return 1;
    default:
      return 1;
  }
}

// An image that does not open gives 0, the same as one without audio tracks.
int ChdCountAudioTracks(const char* path) {
  ChdImage* image = ChdOpenFile(path);
  if (!image) return 0;
  int n = 0;
  for (int i = 0; i < image->trackCount; i++) n += image->tracks[i].type == 7;
  ChdClose(image);
  return n;
}
