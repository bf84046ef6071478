// Cue sheets and .ccd images (whose tracks come from the .sub file).
#include <cstring>

#include "cdimage/cdimage_internal.h"
#include "platform/file/file_stream.h"

namespace {

enum { LINE_MAX = 1024, RAW = 2352, SUB_RECORD = 96 };

struct TypeWord {
  const char* word;
  int mode;
  int control;
  int fileSectorSize;
  int userOffset;
  int userSize;
};

// userOffset refers to the full sector that ReadRaw rebuilds, which is why MODE1/2048 has 16
// although its file holds no header.
const TypeWord kTypeWords[] = {
    {"AUDIO", 0, 0x01, 2352, 0, 2352},       {"MODE1/2048", 1, 0x41, 2048, 16, 2048},
    {"MODE1/2352", 2, 0x41, 2352, 16, 2048}, {"MODE2/2336", 3, 0x41, 2336, 16, 2336},
    {"MODE2/2352", 4, 0x41, 2352, 16, 2336}, {"CDI/2352", 4, 0x41, 2352, 16, 2336},
};

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

// The label at the start of the line (after white space), case-sensitive; the text after it.
const char* Label(const char* line, const char* label) {
  while (IsSpace(*line)) line++;
  // Only a prefix is compared: nothing need separate the label from what follows, and "INDEX  01"
  // with two spaces does not match "INDEX 01".
  size_t n = std::strlen(label);
  return std::strncmp(line, label, n) == 0 ? line + n : nullptr;
}

// A quoted name, or the text up to the first white space. The name may be as long as the line;
// an unclosed quote fails.
bool ReadName(const char* text, char* name, size_t size, const char** rest) {
  while (IsSpace(*text)) text++;
  const char* start = text;
  const char* end;
  if (*text == '"') {
    start = text + 1;
    end = std::strchr(start, '"');
    if (!end) return false;
    *rest = end + 1;
  } else {
    end = start;
    while (*end && !IsSpace(*end)) end++;
    *rest = end;
  }
  size_t n = size_t(end - start);
  // An empty name fails, and so does one that leaves no room for the terminator.
  if (n == 0 || n >= size) return false;
  std::memcpy(name, start, n);
  name[n] = 0;
  return true;
}

// Each ten counts 16 in BCD, so six is taken off per ten: 0x35 is 53, less 3 * 6, which gives 35.
// Digits above 9 are not rejected.
int BcdValue(uint8_t b) { return b - (b >> 4) * 6; }

// Finds the file relative to the sheet's folder unless the name begins with a slash, a backslash
// or a drive letter. The stream stays open in the image for later reads.
int AddTrackFile(CDImage* image, const char* name) {
  if (image->trackFileCount >= CDIMAGE_MAX_FILES) return 1;
  CDImageFile* f = &image->trackFiles[image->trackFileCount];
  char joined[2 * CDIMAGE_PATH];
  if (name[0] == '/' || name[0] == '\\' || (name[0] && name[1] == ':')) {
    if (std::strlen(name) >= CDIMAGE_PATH) return 1;
    std::strcpy(joined, name);
  } else {
    const char* slash = std::strrchr(image->path, '/');
    const char* back = std::strrchr(image->path, '\\');
    // A path may mix both separators; the later one ends the folder. For /games/a/disc.cue dir is
    // 9, and t1.bin becomes /games/a/t1.bin. Without a separator the name is used as it stands.
    if (back && (!slash || back > slash)) slash = back;
    size_t dir = slash ? size_t(slash - image->path) + 1 : 0;
    if (dir + std::strlen(name) >= CDIMAGE_PATH) return 1;
    std::memcpy(joined, image->path, dir);
    std::strcpy(joined + dir, name);
  }
  std::strcpy(f->path, joined);
  // Counted before the open, so the entry belongs to the image even if the open fails; its stream
  // is then null.
  image->trackFileCount++;
  return OpenImageFile(f);
}

// The checks and the disc layout once the whole sheet is read.
int LayOutCue(CDImage* image, const bool* hasIndex01) {
  // Works in two passes: the first checks each file and turns its size from bytes into sectors,
  // the second needs those sizes to place the tracks on the disc.
  if (image->trackCount == 0) return 1;
  for (int t = 0; t < image->trackCount; t++) {
    if (!hasIndex01[t]) return 1;
  }
  for (int f = 0; f < image->trackFileCount; f++) {
    int sectorSize = 0;
    int lastIndex01 = -1;
    for (int t = 0; t < image->trackCount; t++) {
      if (image->trackFileIndex[t] != f) continue;
      int size = image->tracks[t].fileSectorSize;
      // One file cannot mix sector sizes, since its length and each position in it are counted in
      // sectors of a single size.
      if (sectorSize && size != sectorSize) return 1;
      sectorSize = size;
      // Positions rise within a file: a track starts after the INDEX 01 of the one before it.
      int first = image->index00[t] >= 0 ? image->index00[t] : image->index01[t];
      if (first <= lastIndex01 && lastIndex01 >= 0) return 1;
      lastIndex01 = image->index01[t];
    }
    // A FILE line with no track after it rejects the sheet.
    if (!sectorSize) return 1;
    CDImageFile* file = &image->trackFiles[f];
    if (file->size % sectorSize != 0) return 1;
    file->size /= sectorSize;
    // Every INDEX 01 lies inside its file.
    if (lastIndex01 > file->size) return 1;
  }
  // base is where the current file begins on the disc, gaps the PREGAP sectors added so far within
  // it, end the disc's end so far. Take a file of 20000 sectors whose second track has PREGAP
  // 00:02:00 and INDEX 01 at sector 10000: gaps is 150, the track starts at 10000, its INDEX 01 is
  // at 10150 and the disc ends at 20150.
  int64_t base = 0, gaps = 0, end = 0;
  for (int t = 0; t < image->trackCount; t++) {
    CDImageTrack* track = &image->tracks[t];
    int f = image->trackFileIndex[t];
    // A new file begins where the one before it ended, its gaps included.
    if (t == 0 || f != image->trackFileIndex[t - 1]) {
      base = end;
      gaps = 0;
    }
    if (image->index00[t] > image->index01[t]) return 1;
    gaps += image->pregap[t];
    int64_t index01 = image->index01[t] + gaps + base;
    // A PREGAP comes before the sectors stored from INDEX 00, so this track's own gap is taken off
    // again. With INDEX 00 at 9850, INDEX 01 at 10000 and no gaps, the start is 9850 and the
    // pregap of 150 is read from the file.
    int64_t start = image->index00[t] >= 0 ? image->index00[t] + base + (gaps - image->pregap[t])
                                           : index01 - image->pregap[t];
    end = gaps + base + image->trackFiles[f].size;
    // Sheets name positions of up to about a million minutes; the disc must stay within int32.
    if (end > INT32_MAX) return 1;
    track->index01Lba = track->dataLba = int32_t(index01);
    track->startLba = int32_t(start);
    track->pregapLength = int32_t(index01 - start);
  }
  image->sectorCount = int32_t(end);
  // A separate loop, because a length needs the start of the next track.
  for (int t = 0; t < image->trackCount; t++) {
    int next = t + 1 < image->trackCount ? image->tracks[t + 1].startLba : image->sectorCount;
    image->tracks[t].length = next - image->tracks[t].index01Lba;
  }
  return 0;
}

}  // namespace

// "03:35:25" gives 3 * 4500 + 35 * 75 + 25 = 16150. Minutes may exceed 99 as long as the result
// fits an int. On failure out is left untouched.
int ParseMsf(const char* text, int* out) {
  if (!text || !out) return 1;
  int64_t part[3];
  const char* p = text;
  for (int i = 0; i < 3; i++) {
    while (IsSpace(*p)) p++;
    if (*p < '0' || *p > '9') return 1;
    int64_t v = 0;
    for (; *p >= '0' && *p <= '9'; p++) {
      v = v * 10 + (*p - '0');
      // Tested after each digit, so a long run of digits stops well before the 64-bit value could
      // overflow.
      if (v > INT32_MAX) return 1;
    }
    part[i] = v;
    // Steps past the colon after minutes and seconds; after the frames only blanks may follow.
    if (i < 2 && *p++ != ':') return 1;
  }
  while (IsBlank(*p)) p++;
  if (*p) return 1;
  if (part[1] >= 60 || part[2] >= 75) return 1;
  int64_t v = part[0] * 4500 + part[1] * 75 + part[2];
  if (v > INT32_MAX) return 1;
  *out = int(v);
  return 0;
}

// Reads the sheet line by line, with file and track as its state: TRACK belongs to the latest
// FILE, INDEX and PREGAP to the latest TRACK, and any of them too early fails. Lines with other
// labels are ignored. Files already opened stay in the image for the caller to close.
int ParseCueSheet(CDImage* image) {
  RFILE* sheet = rfopen(image->path, "rt");
  if (!sheet) return 1;
  // Zero is a valid position, so -1 marks a track without INDEX 00.
  for (int i = 0; i < CDIMAGE_MAX_TRACKS; i++) image->index00[i] = -1;
  bool hasIndex01[CDIMAGE_MAX_TRACKS] = {};
  int file = -1;
  int track = -1;
  char line[LINE_MAX];
  int failed = 0;
  while (!failed && rfgets(line, LINE_MAX, sheet)) {
    size_t len = std::strlen(line);
    while (len && (line[len - 1] == '\r' || line[len - 1] == '\n')) line[--len] = 0;
    const char* rest;
    if ((rest = Label(line, "FILE"))) {
      char name[LINE_MAX];
      const char* after;
      if (image->trackFileCount >= CDIMAGE_MAX_FILES || !ReadName(rest, name, sizeof(name), &after)) {
        failed = 1;
        break;
      }
      while (IsBlank(*after)) after++;
      // Only BINARY files are taken, and only blanks may follow the word; a sheet that names
      // another type fails.
      if (std::strncmp(after, "BINARY", 6) != 0) {
        failed = 1;
        break;
      }
      after += 6;
      while (IsBlank(*after)) after++;
      if (*after || AddTrackFile(image, name)) {
        failed = 1;
        break;
      }
      file = image->trackFileCount - 1;
    } else if ((rest = Label(line, "TRACK"))) {
      if (file < 0 || image->trackCount >= CDIMAGE_MAX_TRACKS) {
        failed = 1;
        break;
      }
      while (IsSpace(*rest)) rest++;
      int number = 0;
      for (int digits = 0; *rest >= '0' && *rest <= '9'; rest++, digits++) {
        if (digits > 3) number = 1000;  // far beyond 99 and safe from overflow
        else number = number * 10 + (*rest - '0');
      }
      int previous = track >= 0 ? image->tracks[track].number : 0;
      // Numbers must run 1, 2, 3 without gaps, across files too, so a track's number is its array
      // index plus one.
      if (number != previous + 1) {
        failed = 1;
        break;
      }
      while (IsBlank(*rest)) rest++;
      const TypeWord* type = nullptr;
      for (const TypeWord& w : kTypeWords) {
        // The rest of the line must equal the word exactly, so a type in lower case or with text
        // after it fails.
        if (std::strcmp(rest, w.word) == 0) type = &w;
      }
      if (!type) {
        failed = 1;
        break;
      }
      track = image->trackCount++;
      CDImageTrack* t = &image->tracks[track];
      t->number = number;
      // A placeholder until LayOutCue works out the real start.
      t->startLba = -1;
      t->mode = type->mode;
      t->control = type->control;
      t->fileSectorSize = type->fileSectorSize;
      t->userOffset = type->userOffset;
      t->userSize = type->userSize;
      if (type->mode == 0) image->audioTrackCount++;
      image->trackFileIndex[track] = file;
      t->file = image->trackFiles[file].path;
    } else if ((rest = Label(line, "INDEX 00"))) {
      if (track < 0 || ParseMsf(rest, &image->index00[track])) failed = 1;
    } else if ((rest = Label(line, "INDEX 01"))) {
      // A second INDEX 01 in one track fails, whereas a repeated INDEX 00 or PREGAP replaces the
      // earlier value.
      if (track < 0 || hasIndex01[track] || ParseMsf(rest, &image->index01[track])) failed = 1;
      else hasIndex01[track] = true;
    } else if ((rest = Label(line, "PREGAP"))) {
      if (track < 0 || ParseMsf(rest, &image->pregap[track])) failed = 1;
    }
  }
  rfclose(sheet);
  if (failed) return 1;
  return LayOutCue(image, hasIndex01);
}

// Builds the track list from the Q subchannel in the .sub file; the .ccd serves only for its name,
// from which the .sub and .img paths are made.
int ParseCcdImage(CDImage* image) {
  char sub[CDIMAGE_PATH];
  std::strcpy(sub, image->path);
  CDImageFile* img = &image->trackFiles[0];
  std::strcpy(img->path, image->path);
  if (ReplaceExtension(sub, ".sub") || ReplaceExtension(img->path, ".img")) return 1;
  image->trackFileCount = 1;
  if (OpenImageFile(img)) return 1;
  RFILE* f = rfopen(sub, "rb");
  if (!f) return 1;
  int64_t size = rfsize(f);
  if (size < SUB_RECORD || size % SUB_RECORD != 0) {
    rfclose(f);
    return 1;
  }
  // The division drops an incomplete last sector.
  int64_t sectors = img->size / RAW;
  if (sectors > INT32_MAX) {
    rfclose(f);
    return 1;
  }
  int found = 0;
  int first = 0;
  uint8_t record[SUB_RECORD];
  int failed = 0;
  while (!failed && rfread(record, 1, SUB_RECORD, f) == SUB_RECORD) {
    // Each record is the subchannel data of one sector, 12 bytes per channel, so Q follows P at
    // offset 12. q[0] holds the control bits, q[1] the track, q[2] the index and q[7] to q[9] the
    // absolute time in BCD.
    const uint8_t* q = record + 12;
    int number = BcdValue(q[1]);
    // Takes the first record at index 1 of the next expected track and skips the others. The limit
    // of 100 also keeps found within the 99 entries of tracks.
    if (BcdValue(q[2]) != 1 || number != found + 1 || number >= 100) continue;
    int absolute = BcdValue(q[7]) * 4500 + BcdValue(q[8]) * 75 + BcdValue(q[9]);
    // Positions are relative to the first track, which lands on sector 0. If it is at 00:02:00, or
    // 150, a track at 03:35:25, or 16150, gets position 16000.
    if (found == 0) first = absolute;
    int position = absolute - first;
    // Positions rise from track to track and stay on the disc.
    if ((found > 0 && position <= image->tracks[found - 1].index01Lba) || position > sectors) {
      failed = 1;
      break;
    }
    CDImageTrack* t = &image->tracks[found];
    t->number = number;
    t->control = q[0];
    bool data = (q[0] & 0x40) != 0;
    // Data tracks are entered as MODE1/2352 whatever their sectors hold; CDImageReadDataSector
    // goes by the mode byte of each sector.
    t->mode = data ? 2 : 0;
    if (!data) image->audioTrackCount++;
    t->fileSectorSize = RAW;
    t->userOffset = data ? 16 : 0;
    t->userSize = data ? 2048 : RAW;
    // No pregap is recorded, so the sectors before a track's index 1 count as part of the track
    // before it.
    t->index01Lba = t->startLba = t->dataLba = position;
    image->index01[found] = position;
    t->pregapLength = 0;
    image->trackFileIndex[found] = 0;
    t->file = img->path;
    found++;
  }
  rfclose(f);
  if (failed) return 1;
  image->trackCount = found;
  // From here on the size is in sectors, as for a parsed cue sheet.
  img->size = sectors;
  image->sectorCount = int32_t(sectors);
  for (int t = 0; t < found; t++) {
    int next = t + 1 < found ? image->tracks[t + 1].index01Lba : image->sectorCount;
    image->tracks[t].length = next - image->tracks[t].index01Lba;
  }
  // A .sub file in which no track was found fails.
  return found ? 0 : 1;
}
