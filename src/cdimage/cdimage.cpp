/*
 * Turns the path of a disc image into one CDImage with a track list, and serves its sectors by
 * disc address. CDImageOpen picks a parser by extension, then lists the files the image is made
 * of; a failure at either stage closes what is open and frees the object. The read functions first
 * find the track that holds the address, then ask the CHD reader or seek in the track's file, and
 * reshape the sector to the form wanted. File reads seek each time, so they can come in any order,
 * but they share the image's streams.
 */
#include "cdimage/cdimage.h"

#include <cstdlib>
#include <cstring>

#include "cdimage/cdimage_internal.h"
#include "cdimage/chd.h"
#include "cdimage/sha1.h"
#include "platform/file/file_stream.h"

// The CD drive owns the path of the disc being loaded; it is absent from the module's own tests
// and tools.
extern "C" char CDEmuImage[] __attribute__((weak));

namespace {

enum { RAW = 2352 };

char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

// The length test keeps path + n - e from pointing before the start of a path shorter than the
// extension.
bool HasExtension(const char* path, const char* ext) {
  size_t n = std::strlen(path), e = std::strlen(ext);
  return n >= e && PathEqualsNoCase(path + n - e, ext);
}

// A path already listed counts as success and is not added again. A .bin opened directly is both
// the image and its only track file, so it appears once.
int AddSourceFile(CDImage* image, const char* path) {
  for (int i = 0; i < image->sourceFileCount; i++) {
    if (PathEqualsNoCase(image->sourceFiles[i], path)) return 0;
  }
  if (!*path || image->sourceFileCount > 100 || std::strlen(path) >= CDIMAGE_PATH) return 1;
  if (image->sourceFileCount >= CDIMAGE_MAX_SOURCES) return 1;
  std::strcpy(image->sourceFiles[image->sourceFileCount++], path);
  return 0;
}

// Treats the whole file as a single data track. The track's positions stay zero from calloc, so a
// disc address equals the sector number in the file.
int OpenRawImage(CDImage* image) {
  CDImageFile* f = &image->trackFiles[0];
  std::strcpy(f->path, image->path);
  // Counted before the open: if that fails the stream is null, and CloseParts skips it.
  image->trackFileCount = 1;
  if (OpenImageFile(f)) return 1;
  // Only whole 2,352-byte sectors are accepted. An empty file passes with a sector count of 0, and
  // FindTrack then refuses each address.
  if (f->size % RAW != 0 || f->size / RAW > INT32_MAX) return 1;
  f->size /= RAW;
  CDImageTrack* t = &image->tracks[0];
  t->number = 1;
  t->mode = 2;
  t->control = 0x41;
  t->length = int32_t(f->size);
  t->fileSectorSize = RAW;
  t->userOffset = 16;
  t->userSize = 2048;
  t->file = f->path;
  image->trackCount = 1;
  image->sectorCount = int32_t(f->size);
  return 0;
}

struct ChdModeRow {
  int mode;
  int userOffset;
  int userSize;  // 0: the track's data bytes
};

// Indexed by ChdTrack's type, so the order of the rows matters. Type 7 is the audio row, with mode
// 0. A row with size 0, such as type 3, takes the track's dataBytes as its user size.
const ChdModeRow kChdModes[8] = {{1, 0, 2048}, {2, 16, 2048}, {3, 0, 2336}, {4, 0, 0},
                                 {4, 0, 0},    {4, 0, 0},     {4, 16, 0},   {0, 0, 2352}};

// On failure the handle stays in image->chd for CDImageOpen to close. trackFileCount stays 0, as
// no stream is opened here and sectors come through ChdReadSector.
int OpenChdImage(CDImage* image) {
  image->chd = ChdOpenFile(image->path);
  if (!image->chd) return 1;
  int type = ChdGetContainerType(image->chd);
  if (type != CHD_CONTAINER_CD && type != CHD_CONTAINER_GDROM) return 1;
  int count = ChdGetNumTracks(image->chd);
  if (count < 1 || count > CDIMAGE_MAX_TRACKS) return 1;
  image->trackCount = count;
  image->sectorCount = ChdGetTotalFrames(image->chd);
  for (int i = 0; i < count; i++) {
    const ChdTrack* c = ChdGetTrack(image->chd, i);
    CDImageTrack* t = &image->tracks[i];
    const ChdModeRow& row = kChdModes[c->type];
    t->number = i + 1;
    t->control = c->control;
    t->index01Lba = t->dataLba = c->index01Lba;
    // The pregap lies before INDEX 01: with index01Lba 1000 and a pregap of 150 the track starts
    // at 850, and a track before it with INDEX 01 at 0 gets length 850 below.
    t->startLba = c->index01Lba - c->pregap;
    t->pregapLength = c->pregap;
    t->fileSectorSize = c->dataBytes;
    t->file = image->path;
    t->mode = row.mode;
    t->userOffset = row.userOffset;
    t->userSize = row.userSize ? row.userSize : c->dataBytes;
    if (c->type == 7) image->audioTrackCount++;
    image->chdTrackType[i] = c->type;
  }
  // A track ends where the next one starts, its pregap included, as in the other containers.
  for (int i = 0; i < count; i++) {
    int next = i + 1 < count ? image->tracks[i + 1].startLba : image->sectorCount;
    image->tracks[i].length = next - image->tracks[i].index01Lba;
  }
  return 0;
}

// Closes the streams and the CHD but leaves the CDImage itself allocated; both the failure path of
// CDImageOpen and CDImageClose free it afterwards.
void CloseParts(CDImage* image) {
  for (int i = 0; i < image->trackFileCount; i++) {
    if (image->trackFiles[i].stream) rfclose(image->trackFiles[i].stream);
    image->trackFiles[i].stream = nullptr;
  }
  ChdClose(image->chd);
  image->chd = nullptr;
}

// The track that holds lba: the last one that starts at or before it.
int FindTrack(const CDImage* image, int lba, const uint8_t* buffer) {
  if (!image || !buffer || lba < 0 || lba >= image->sectorCount) return -1;
  // Stays -1 when lba lies before the first track, as when a cue sheet's first track has only
  // INDEX 01 00:02:00: sectors 0 to 149 then belong to no track. The loop relies on starts that
  // rise with the track number.
  int found = -1;
  for (int i = 0; i < image->trackCount; i++) {
    if (image->tracks[i].startLba <= lba) found = i;
  }
  return found;
}

// Fills a 2,352-byte buffer. Where the container stores less than a full sector, the rest is zero
// except the mode byte at offset 15, which CDImageReadDataSector relies on for images read from
// files.
int ReadRaw(CDImage* image, int t, int lba, uint8_t* buffer) {
  const CDImageTrack* track = &image->tracks[t];
  if (image->chd) {
    switch (image->chdTrackType[t]) {
      case 0: case 1: return ChdReadSector(image->chd, lba, 1, buffer);
      case 6: case 7: return ChdReadSector(image->chd, lba, 8, buffer);
      default: {
        // Types 2 and 5 begin with their own eight-byte subheader, so they go right after the
        // 16-byte header. Types 3 and 4 go at 24, past a subheader left zero.
        std::memset(buffer, 0, RAW);
        buffer[15] = 2;
        int type = image->chdTrackType[t];
        return ChdReadSector(image->chd, lba, 8, buffer + ((type == 3 || type == 4) ? 24 : 16));
      }
    }
  }
  // Sectors of a sheet's PREGAP are in no file, so they read as zeros. Their mode byte is 0 too:
  // CDImageReadDataSector returns zeros for them in a mode 1 or 2 track and fails in a mode 3 or 4
  // track.
  if (int64_t(lba) < int64_t(track->startLba) + image->pregap[t]) {
    std::memset(buffer, 0, RAW);
    return 0;
  }
  // dataLba is the disc address of the file's sector index01. With dataLba 1150 and index01 1000,
  // lba 1152 is file sector 1002, and lba 1100, inside a stored pregap, is 950.
  int64_t position = int64_t(lba) - track->dataLba + image->index01[t];
  if (position < 0) return 1;
  CDImageFile* file = &image->trackFiles[image->trackFileIndex[t]];
  if (!file->stream || rfseek(file->stream, position * track->fileSectorSize, RFILE_SEEK_SET) != 0) return 1;
  if (track->fileSectorSize == RAW) return rfread(buffer, 1, RAW, file->stream) == RAW ? 0 : 1;
  std::memset(buffer, 0, RAW);
  // A 2,336-byte sector starts after the header of a Mode 2 sector, a 2,048-byte one after that of
  // a Mode 1 sector; both fit from offset 16. A short read fails.
  buffer[15] = track->mode == 3 ? 2 : 1;
  return rfread(buffer + 16, 1, size_t(track->fileSectorSize), file->stream) == track->fileSectorSize ? 0 : 1;
}

}  // namespace

bool PathEqualsNoCase(const char* a, const char* b) {
  for (; *a && *b; a++, b++) {
    if (AsciiLower(*a) != AsciiLower(*b)) return false;
  }
  // The loop stops at the first terminator, so this is true only if both strings ended together.
  // Only A to Z are folded; other bytes, slashes included, must match exactly.
  return *a == *b;
}

// Assumes a dot and three letters at the end, as in disc.ccd to disc.sub, without checking for
// them. The length does not change, so the path's buffer stays large enough.
int ReplaceExtension(char* path, const char* extension) {
  size_t n = std::strlen(path);
  if (n <= 3 || std::strlen(extension) != 4) return 1;
  std::memcpy(path + n - 4, extension, 4);
  return 0;
}

int OpenImageFile(CDImageFile* file) {
  file->stream = rfopen(file->path, "rb");
  if (!file->stream) return 1;
  int64_t size = -1;
  if (rfseek(file->stream, 0, RFILE_SEEK_END) == 0) size = rftell(file->stream);
  // The stream must be back at the start, and a size that could not be found, still -1, counts as
  // a failed open.
  if (size < 0 || rfseek(file->stream, 0, RFILE_SEEK_SET) != 0) {
    rfclose(file->stream);
    file->stream = nullptr;
    return 1;
  }
  file->size = size;
  return 0;
}

// Returns an image the caller must release with CDImageClose, or null. calloc leaves the counts
// zero and the pointers null, so CloseParts can run after a failure at any step.
CDImage* CDImageOpen(const char* path) {
  if (!path || !*path) return nullptr;
  CDImage* image = static_cast<CDImage*>(std::calloc(1, sizeof(CDImage)));
  if (!image) return nullptr;
  int failed = std::strlen(path) >= CDIMAGE_PATH;
  if (!failed) {
    std::strcpy(image->path, path);
    if (HasExtension(path, ".cue")) {
      image->kind = CDIMAGE_KIND_CUE;
      failed = ParseCueSheet(image);
    } else if (HasExtension(path, ".ccd")) {
      image->kind = CDIMAGE_KIND_CCD;
      failed = ParseCcdImage(image);
    } else if (HasExtension(path, ".chd")) {
      image->kind = CDIMAGE_KIND_CHD;
      failed = OpenChdImage(image);
    } else if (HasExtension(path, ".bin") || HasExtension(path, ".img")) {
      // A bare .bin or .img reports the cue kind, so kind does not tell whether a sheet was read.
      image->kind = CDIMAGE_KIND_CUE;
      failed = OpenRawImage(image);
    } else {
      failed = 1;
    }
  }
  // The image's own path comes first in the source list, then its track files, then the .sub file.
  if (!failed) failed = AddSourceFile(image, image->path);
  for (int i = 0; !failed && i < image->trackFileCount; i++) {
    failed = !image->trackFiles[i].path[0] || AddSourceFile(image, image->trackFiles[i].path);
  }
  // ParseCcdImage closes the .sub file after reading it and gives it no trackFiles entry, so it is
  // added here by name.
  if (!failed && image->kind == CDIMAGE_KIND_CCD) {
    char sub[CDIMAGE_PATH];
    std::strcpy(sub, image->path);
    failed = ReplaceExtension(sub, ".sub") || AddSourceFile(image, sub);
  }
  if (failed) {
    CloseParts(image);
    std::free(image);
    return nullptr;
  }
  return image;
}

// Track pointers, source file names and the path handed out by the getters point into the image
// and end with it.
void CDImageClose(CDImage* image) {
  if (!image) return;
  CloseParts(image);
  std::free(image);
}

int CDImageGetTrackCount(const CDImage* image) { return image ? image->trackCount : 0; }
int CDImageGetAudioTrackCount(const CDImage* image) { return image ? image->audioTrackCount : 0; }
int CDImageGetSectorCount(const CDImage* image) { return image ? image->sectorCount : 0; }
int CDImageGetSourceFileCount(const CDImage* image) { return image ? image->sourceFileCount : 0; }

const char* CDImageGetSourceFile(const CDImage* image, int n) {
  if (!image || n < 0 || n >= image->sourceFileCount) return nullptr;
  return image->sourceFiles[n];
}

const CDImageTrack* CDImageGetTrack(const CDImage* image, int n) {
  if (!image || n < 0 || n >= image->trackCount) return nullptr;
  return &image->tracks[n];
}

const char* CDImageGetPath(const CDImage* image) { return image ? image->path : nullptr; }

int CDImageReadRawSector(CDImage* image, int lba, uint8_t* buffer) {
  int t = FindTrack(image, lba, buffer);
  return t < 0 ? 1 : ReadRaw(image, t, lba, buffer);
}

// Gives the 2,048 user bytes of a Mode 1 or Mode 2 Form 1 sector. Audio tracks and Form 2 sectors
// fail.
int CDImageReadDataSector(CDImage* image, int lba, uint8_t* buffer) {
  int t = FindTrack(image, lba, buffer);
  if (t < 0 || image->tracks[t].mode == 0) return 1;
  uint8_t raw[RAW];
  if (image->chd) {
    switch (image->chdTrackType[t]) {
      case 0: case 1: return ChdReadSector(image->chd, lba, 0, buffer);
      case 3: return ChdReadSector(image->chd, lba, 3, buffer);
      case 2: case 5:
        // The subheader's submode byte says Form 2, which has no 2,048-byte data.
        if (ChdReadSector(image->chd, lba, 8, raw) || (raw[2] & 0x20)) return 1;
        std::memcpy(buffer, raw + 8, 2048);
        return 0;
      case 6:
        // This type holds the full sector, so the mode byte is at 15 and the submode at 18, the
        // third byte of the subheader that starts at 16.
        if (ChdReadSector(image->chd, lba, 6, raw) || raw[15] != 2 || (raw[18] & 0x20)) return 1;
        std::memcpy(buffer, raw + 24, 2048);
        return 0;
      default:
        return 1;
    }
  }
  if (ReadRaw(image, t, lba, raw)) return 1;
  // The sector's own mode byte is tested before the track's mode. A .bin or .ccd data track is
  // always entered as mode 2, that is MODE1/2352, yet its Mode 2 sectors are still read from
  // offset 24.
  if (raw[15] == 2) {
    if (raw[18] & 0x20) return 1;
    std::memcpy(buffer, raw + 24, 2048);
    return 0;
  }
  if (image->tracks[t].mode == 3 || image->tracks[t].mode == 4) return 1;
  std::memcpy(buffer, raw + 16, 2048);
  return 0;
}

// Gives as many bytes as the track's userSize, so the buffer must hold that many. size may be null
// and is set only on success.
int CDImageReadUserSector(CDImage* image, int lba, uint8_t* buffer, int* size) {
  int t = FindTrack(image, lba, buffer);
  if (t < 0 || image->tracks[t].mode == 0) return 1;
  const CDImageTrack* track = &image->tracks[t];
  if (image->chd) {
    int type = image->chdTrackType[t];
    int format = (track->userSize == 2048 && (type == 0 || type == 1)) ? 0 : track->userSize == 2336 ? 2 : 8;
    if (ChdReadSector(image->chd, lba, format, buffer)) return 1;
  } else {
    uint8_t raw[RAW];
    if (ReadRaw(image, t, lba, raw)) return 1;
    // Offset and size stay within the raw sector: 16 + 2048 for Mode 1, 16 + 2336 = 2352 for Mode
    // 2.
    std::memcpy(buffer, raw + track->userOffset, size_t(track->userSize));
  }
  if (size) *size = track->userSize;
  return 0;
}

int CDImageGetChdSha1(const CDImage* image, uint8_t* out) {
  if (!image || !image->chd) return 1;
  return ChdGetSha1(image->chd, out);
}

// Hashes a table of four bytes per track, a zero and then the minute, second and frame of INDEX
// 01, followed by one such entry for the end of the disc. Titles and file names play no part.
int CDImageGetTOCSha1(const CDImage* image, char* out) {
  if (!image || !out || image->trackCount < 1 || image->trackCount > CDIMAGE_MAX_TRACKS) return 1;
  uint8_t block[4 * (CDIMAGE_MAX_TRACKS + 1) + 4] = {};
  auto put = [&](int entry, int lba) {
    // Disc times count from two seconds, 150 frames, before sector 0. Sector 16000 becomes 16150,
    // which is 3 minutes, 35 seconds, 25 frames, stored as 03 35 25 in BCD: 35 + 6 * 3 = 53 =
    // 0x35.
    int64_t address = int64_t(lba) + 150;
    int64_t v[3] = {address / 4500, (address / 75) % 60, address % 75};
    block[4 * entry] = 0;
    for (int k = 0; k < 3; k++) block[4 * entry + 1 + k] = uint8_t(v[k] + 6 * (v[k] / 10));
  };
  for (int i = 0; i < image->trackCount; i++) put(i, image->tracks[i].index01Lba);
  put(image->trackCount, image->sectorCount);
  return CindComputeSHA1(reinterpret_cast<const char*>(block), 4 * (image->trackCount + 1), out);
}

int cdimgCountChdAudioTracks(char* path) {
  // Both names are weak: their addresses are null where nothing defines them.
  if (!path) path = &CDEmuImage ? CDEmuImage : nullptr;
  if (!path || std::strlen(path) <= 4) {
    // cprintf is a function pointer, so its value is tested as well as its address: it may be
    // linked in and still not set.
    if (&cprintf && cprintf) cprintf(3, "cdimgCountChdAudioTracks: invalid path\n");
    return 0;
  }
  return ChdCountAudioTracks(path);
}
