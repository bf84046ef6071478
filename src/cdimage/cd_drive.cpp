/*
 * Emulates a CD drive over one opened image: CDEmuInit opens it and builds a table of contents in
 * memory, play and sector reads move a shared position, and the query functions answer from both.
 * The state is module globals, so a process has one drive, and bCDEmuOkay tells the entry points
 * whether a disc is mounted. Play fills a small buffer that CDEmuGetSoundBuffer mixes out and
 * refills. Table entries and play positions are MSF counts, which run 150 sectors ahead of the
 * image's own sector numbers; code that crosses between them adds or subtracts 150.
 */
#include "cdimage/cd_drive.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cdimage/cdimage.h"
#include "cdimage/sha1.h"
#include "cind/cind_log.h"
#include "cind/cind_memory.h"
#include "cind/cind_state.h"

CDEmuStatusValue CDEmuStatus = idle;
bool bCDEmuOkay = false;
char CDEmuImage[260];
char CDEmuImageTOCSHA1[41];
char dprintf_buf[512];

CDImage* cdimgImage = nullptr;
uint8_t* cdimgTOC = nullptr;
// Zero-based, while table entries count from 1; a value equal to the last track number stands for
// the lead-out.
int32_t cdimgTrack = 0;
int32_t cdimgLBA = 0;
int32_t cdimgAudioFilePos = 0;
int16_t* cdimgOutputbuffer = nullptr;
// Filled length in stereo sample frames, not bytes: four sectors give 4 * 588 = 2352.
int32_t cdimgOutputbufferSize = 0;
int32_t cdimgOutputPosition = 0;
// Frames already played of the sector at cdimgLBA, kept below 588 between mixes.
int32_t cdimgSamples = 0;
double cdimgVolume = 100.0;
uint8_t cdimgTOCAnswer[4];
uint8_t cdimgQChannel[8];
uint64_t nCDEmuSectorsRead = 0;

namespace {

// The lines of play commands and failed sector reads, which a program can repeat for ever.
CindLogRepeats PlayLines, SectorLines;

constexpr int RAW = CDIMAGE_RAW_SECTOR;
constexpr int BUFFER_BYTES = int(CDEMU_AUDIO_SECTORS) * RAW;

// The framework's text helpers take writable texts.
char kCue[] = ".cue", kCcd[] = ".ccd", kChd[] = ".chd";

uint8_t ToBcd(int v) { return uint8_t((v / 10) * 16 + v % 10); }
int FromBcd(uint8_t b) { return (b >> 4) * 10 + (b & 0x0F); }

// The Q subchannel's coding, which the drive applies to any value, negative ones included.
uint8_t QCode(int64_t v) {
  // For 0 to 99 this equals BCD: 59 gives 59 + 5 * 6 = 89, which is 0x59. A negative value wraps:
  // -5 gives 0xFB.
  int64_t m = v % 256;
  return uint8_t(m + (m / 10) * 6);
}

int LastTrack() { return cdimgTOC[1]; }
// Entry 1 starts at byte 263. With 99 tracks the lead-out is entry 100, bytes 1253 to 1262, the
// last that fit in the table.
uint8_t* Entry(int n) { return cdimgTOC + CDEMU_TOC_ENTRIES - 10 + 10 * n; }

// Start of entry n as an MSF position. Entries past the lead-out are the end of the disc, entries
// before track 1 are track 1: a track index restored from a state can be anything.
int32_t Start(int n) {
  n = std::clamp(n, 1, LastTrack() + 1);
  const uint8_t* e = Entry(n);
  // A minute is 60 * 75 = 4500 sectors, so 00:02:00 is position 150, the first sector of the
  // image.
  return FromBcd(e[3]) * 4500 + FromBcd(e[4]) * 75 + FromBcd(e[5]);
}

// The index of the track that holds MSF position p: the last track number for the lead-out.
int32_t TrackIndex(int64_t p) {
  // Relies on starts that ascend. A position before track 1 also yields index 0, since it lies
  // before the start of track 2.
  for (int n = 1; n <= LastTrack(); n++) {
    if (p < Start(n + 1)) return n - 1;
  }
  return LastTrack();
}

// The entry of the current track. An index past the last track (one restored from a state, say)
// is the lead-out, the end of the disc; one before the first is track 1.
int CurrentEntry() { return std::clamp(cdimgTrack, 0, LastTrack()) + 1; }

void PutMsf(uint8_t* out, int64_t position) {
  out[0] = ToBcd(int(position / 4500));
  out[1] = ToBcd(int((position % 4500) / 75));
  out[2] = ToBcd(int(position % 75));
}

// Reads up to count sectors of CD audio from cdimgAudioFilePos into the buffer, as host-order
// samples. CD audio is little-endian; a CHD stores it byte-swapped.
void AudioRead(int count) {
  // Byte 2 of the table holds the image kind that BuildToc stored.
  bool swapped = cdimgTOC[2] == CDIMAGE_KIND_CHD;
  uint8_t* bytes = reinterpret_cast<uint8_t*>(cdimgOutputbuffer);
  int read = 0;
  for (; read < count; read++) {
    int64_t lba = int64_t(cdimgAudioFilePos) + read;
    uint8_t* slot = bytes + read * RAW;
    // Stops before the cast to int below could change the number.
    if (lba > INT32_MAX) break;
    nCDEmuSectorsRead++;
    // A failed read ends the run, but the sectors before it stay usable.
    if (CDImageReadRawSector(cdimgImage, int(lba), slot)) break;
    int16_t* samples = cdimgOutputbuffer + read * (RAW / 2);
    for (int i = 0; i < RAW / 2; i++) {
      // The conversion works in place: both bytes of a sample are read before the sample is
      // written over the same two bytes.
      uint8_t lo = slot[2 * i + (swapped ? 1 : 0)], hi = slot[2 * i + (swapped ? 0 : 1)];
      samples[i] = int16_t(uint16_t(lo | hi << 8));
    }
  }
  // Both advance by what was really read, so a size of 0 tells the callers that no sound came.
  cdimgAudioFilePos += read;
  cdimgOutputbufferSize = CDEMU_SECTOR_FRAMES * read;
}

void LogTrackLine(int n) {
  const uint8_t* e = Entry(n);
  if (n == LastTrack() + 1) {
    cprintf(0, "    total running time %02i:%02i:%02i\n", FromBcd(e[3]), FromBcd(e[4]), FromBcd(e[5]));
  } else {
    cprintf(0, "Track %02d: %02d:%02d:%02d\n", n, FromBcd(e[3]), FromBcd(e[4]), FromBcd(e[5]));
  }
}

// Takes image sector numbers and stores MSF, hence the 150. A negative end leaves bytes 6 to 9 as
// they are, which the lead-out uses because nothing follows it.
void FillEntry(int n, int control, int number, int32_t start, int32_t end) {
  uint8_t* e = Entry(n);
  e[0] = uint8_t(control);
  e[1] = uint8_t(number);
  e[2] = 0;
  PutMsf(e + 3, int64_t(start) + 150);
  if (end >= 0) {
    e[6] = 0;
    PutMsf(e + 7, int64_t(end) + 150);
  }
}

// Builds the TOC from the open image; 1 when track 1 has no usable path.
int BuildToc(int kind) {
  const CDImage* image = cdimgImage;
  int count = image->trackCount;
  cdimgTOC[0] = 1;
  cdimgTOC[1] = uint8_t(count);
  cdimgTOC[2] = uint8_t(kind);
  for (int n = 1; n <= count; n++) {
    const CDImageTrack* t = &image->tracks[n - 1];
    // A track starts at its index 01 but ends at the next track's startLba, so a gap between those
    // two lies in neither range.
    int32_t end = n < count ? image->tracks[n].startLba : image->sectorCount;
    FillEntry(n, t->control, ToBcd(n), t->index01Lba, end);
  }
  // The lead-out borrows the last track's control byte, and CDEmuPlay tests that byte for
  // positions past the end too.
  FillEntry(count + 1, image->tracks[count - 1].control, 0xAA, image->sectorCount, -1);
  const char* file = image->tracks[0].file;
  // The path sits between the 3-byte head and entry 1, which leaves room for 259 characters and
  // the terminator.
  if (!file || std::strlen(file) >= 260) return 1;
  std::strcpy(reinterpret_cast<char*>(cdimgTOC + 3), file);
  return 0;
}

// The outcome is only logged; the mount goes on whatever is found.
void CheckPrimaryVolume() {
  const CDImageTrack* data = nullptr;
  for (int i = 0; i < cdimgImage->trackCount && !data; i++) {
    if (cdimgImage->tracks[i].mode != 0) data = &cdimgImage->tracks[i];
  }
  if (!data) {
    CDEmuLog("*** CD image has no data track; skipping PVD check\n");
    return;
  }
  uint8_t sector[2048];
  // An ISO 9660 volume descriptor lies 16 sectors into the data track, with its identifier from
  // byte 1.
  if (CDImageReadDataSector(cdimgImage, data->dataLba + 16, sector) || std::memcmp(sector + 1, "CD001", 5) != 0) {
    CDEmuLog("*** Not NeoGeoCD image\n");
  }
}

// Undoes a partial mount and returns 1, so that CDEmuInit can return the call itself. A null line
// fails without a message.
int FailMount(const char* line) {
  if (line) CDEmuLog("%s", line);
  CDEmuRelease();
  return 1;
}

}  // namespace

void CDEmuLog(const char* format, ...) {
  va_list args;
  va_start(args, format);
  // Text longer than the buffer is cut to 511 characters; n is negative only when formatting
  // failed.
  int n = std::vsnprintf(dprintf_buf, sizeof(dprintf_buf), format, args);
  va_end(args);
  // The text goes as an argument: a formatted line is never a format of its own.
  if (n >= 0) cprintf(1, "%s", dprintf_buf);
}

// Leaves bCDEmuOkay and CDEmuStatus alone: callers that had a disc mounted clear the flag first,
// so that entry points refuse calls once the buffers are gone.
void CDEmuRelease() {
  std::free(cdimgOutputbuffer);
  cdimgOutputbuffer = nullptr;
  CDImageClose(cdimgImage);
  cdimgImage = nullptr;
  // Nothing of a disc's play outlives its mount: a second machine in the process starts as the
  // first did.
  cdimgTrack = 0;
  cdimgLBA = 0;
  cdimgAudioFilePos = 0;
  cdimgOutputbufferSize = 0;
  cdimgOutputPosition = 0;
  cdimgSamples = 0;
  std::memset(cdimgQChannel, 0, sizeof(cdimgQChannel));
  cdimgVolume = 100.0;
  std::free(cdimgTOC);
  cdimgTOC = nullptr;
  PlayLines.Forget();
  SectorLines.Forget();
}

int CDEmuInit() {
  // A second mount replaces the first: nothing of the old disc stays open or in use.
  if (bCDEmuOkay || cdimgImage || cdimgTOC || cdimgOutputbuffer) {
    bCDEmuOkay = false;
    CDEmuRelease();
  }
  CDEmuStatus = idle;
  cdimgTOC = static_cast<uint8_t*>(std::calloc(1, CDEMU_TOC_SIZE));
  if (!cdimgTOC) return 1;
  cdimgTOC[2] = 1;

  if (std::strlen(ExtractFilename(CDEmuImage)) <= 3) return FailMount(nullptr);
  if (!IsFileExt(CDEmuImage, kCue) && !IsFileExt(CDEmuImage, kCcd) &&
      !IsFileExt(CDEmuImage, kChd)) {
    return FailMount("*** Couldn't find .img / .bin file\n");
  }
  int kind = IsFileExt(CDEmuImage, kChd) ? CDIMAGE_KIND_CHD
             : IsFileExt(CDEmuImage, kCcd) ? CDIMAGE_KIND_CCD
                                                    : CDIMAGE_KIND_CUE;
  cdimgImage = CDImageOpen(CDEmuImage);
  // More than 99 tracks would push the lead-out entry past the end of the table. A .ccd passes the
  // extension test above but is refused here.
  if (!cdimgImage || cdimgImage->trackCount < 1 || cdimgImage->trackCount > 99 || kind == CDIMAGE_KIND_CCD) {
    return FailMount("*** Couldn't parse CD image\n");
  }
  if (BuildToc(kind)) return FailMount("*** Couldn't parse CD image\n");

  const char* path = reinterpret_cast<const char*>(cdimgTOC + 3);
  cprintf(0, "Image file: %s\n", path);
  cprintf(0, "   CD image TOC - ");
  if (kind == CDIMAGE_KIND_CUE) cprintf(0, "Disk At Once (.BIN/.CUE) format\n");

  int count = LastTrack();
  uint8_t digest[4 * 100];
  for (int n = 1; n <= count + 1; n++) {
    // Bytes 2 to 5 are a zero and the start MSF, so the hash depends on where tracks and lead-out
    // start, not on control bytes or track ends. With 99 tracks it covers 400 bytes, the full
    // digest array.
    std::memcpy(digest + 4 * (n - 1), Entry(n) + 2, 4);
    LogTrackLine(n);
  }
  CindComputeSHA1(reinterpret_cast<const char*>(digest), 4 * (count + 1), CDEmuImageTOCSHA1);
  cprintf(0, "TOC Hash:  %s\n", CDEmuImageTOCSHA1);

  CDEmuStatus = idle;
  std::free(cdimgOutputbuffer);
  // Zero-filled: the state scan saves the buffer before anything has played into it.
  cdimgOutputbuffer = static_cast<int16_t*>(std::calloc(1, BUFFER_BYTES));
  if (!cdimgOutputbuffer) return FailMount(nullptr);

  CheckPrimaryVolume();
  // Set last, so a mount that failed at any step above leaves the drive refusing calls.
  bCDEmuOkay = true;
  return 0;
}

int CDEmuExit() {
  if (!bCDEmuOkay) return 1;
  bCDEmuOkay = false;
  CDEmuRelease();
  return 0;
}

// Changes the status alone: position and buffered sound stay, and the mixer adds nothing while the
// drive is idle.
int CDEmuStop() {
  if (!bCDEmuOkay) return 1;
  CDEmuStatus = idle;
  return 0;
}

// The three arguments are BCD, as the drive protocol gives them. Returns 0 once sound is buffered
// and play has begun, 1 otherwise.
int CDEmuPlay(uint8_t minutes, uint8_t seconds, uint8_t frames) {
  if (!bCDEmuOkay) return 1;
  int32_t p = FromBcd(minutes) * 4500 + FromBcd(seconds) * 75 + FromBcd(frames);
  // A program may play positions in turn for ever: the lines share the log's budget.
  const bool logged = PlayLines.Write(uint32_t(p), 1, 2);
  if (logged) CDEmuLog("    play %02i:%02i:%02i\n", p / 4500, (p % 4500) / 75, p % 75);
  // Stopped first, so that the failing returns below leave the drive idle rather than in the
  // previous play.
  CDEmuStatus = idle;

  int32_t index = TrackIndex(p);
  // Bit 0x40 of the control byte marks a data track. It is refused before the position moves.
  if (Entry(index + 1)[0] & 0x40) return 1;
  cdimgLBA = p;
  cdimgTrack = index;
  // A position in the lead-out is recorded, but there is nothing to play there.
  if (index == LastTrack()) return 1;
  if (logged) cprintf(2, "    playing track %2i\n", index + 1);

  // From MSF to image sector; positions inside the first 150 start at sector 0.
  cdimgAudioFilePos = p - 150 > 0 ? p - 150 : 0;
  // index is zero-based, so entry index + 2 is the next track. Two sectors before its start, only
  // two are read and the next track's sound stays out of the buffer.
  AudioRead(std::min(4, Start(index + 2) - p));
  if (cdimgOutputbufferSize == 0) return 1;
  cdimgOutputPosition = 0;
  cdimgSamples = 0;
  CDEmuStatus = playing;
  return 0;
}

// Returns the number of the sector after the one read, or 0 on failure and while audio plays.
int32_t CDEmuLoadSector(int32_t position, char* buffer) {
  if (!bCDEmuOkay || CDEmuStatus == playing) return 0;
  // After a seek the position is taken as MSF; otherwise it is already an image sector number.
  int64_t sector = CDEmuStatus == seeking ? int64_t(position) - 150 : position;
  // INT32_MAX itself is excluded because sector + 1 must still fit the result.
  const bool onDisc = sector >= 0 && sector < INT32_MAX;
  if (onDisc) nCDEmuSectorsRead++;
  if (!onDisc || CDImageReadRawSector(cdimgImage, int(sector), reinterpret_cast<uint8_t*>(buffer))) {
    if (SectorLines.Write(uint32_t(position), 1)) CDEmuLog("*** couldn't read sector (LBA %08u)\n", unsigned(position));
    return 0;
  }
  CDEmuStatus = reading;
  cdimgLBA = int32_t(sector + 1);
  // TrackIndex compares MSF positions, so the 150 goes back on.
  cdimgTrack = TrackIndex(sector + 150);
  return int32_t(sector + 1);
}

// Goes straight to the image: drive status, position and the count of sectors read stay untouched.
int CDEmuReadDataSector(int32_t lba, uint8_t* buffer) {
  if (!bCDEmuOkay || !cdimgImage) return 1;
  return CDImageReadDataSector(cdimgImage, lba, buffer);
}

// The answer lives in one shared 4-byte buffer that the next call overwrites. A query with no
// answer gives zeros, and an unmounted drive gives null.
uint8_t* CDEmuReadTOC(int32_t what) {
  if (!bCDEmuOkay) return nullptr;
  std::memset(cdimgTOCAnswer, 0, sizeof(cdimgTOCAnswer));
  int last = LastTrack();
  const uint8_t* leadOut = Entry(last + 1);
  switch (what) {
    case 0x1000:
      cdimgTOCAnswer[0] = ToBcd(cdimgTOC[0]);
      cdimgTOCAnswer[1] = ToBcd(last);
      break;
    case 0x1001:
      std::memcpy(cdimgTOCAnswer, leadOut + 3, 3);
      cdimgTOCAnswer[3] = leadOut[0] >> 4;
      break;
    case 0x1002:
      if (cdimgLBA >= Start(2)) {
        cdimgTOCAnswer[0] = 1;
      } else {
        // Before track 2 the answer grows by one for each four seconds: at 02:30:00 it is 2 * 15 +
        // 30 / 4 + 1 = 38, sent as 0x38.
        int minutes = cdimgLBA / 4500, seconds = (cdimgLBA % 4500) / 75;
        cdimgTOCAnswer[0] = ToBcd(std::min(99, (minutes * 15 + seconds / 4 + 1) % 256));
      }
      break;
    case 0x1003:
      if (cdimgLBA >= Start(last + 1)) {
        cdimgTOCAnswer[0] = 1;
        if (CindLogKeep(0)) cprintf(0, "END OF DISC: curr.lba %06d end lba: %06d\n", cdimgLBA, Start(last + 1));
      }
      break;
    default: {
      // Other queries are a BCD track number in the low byte; one outside the disc's tracks leaves
      // the answer zero.
      int t = FromBcd(uint8_t(what));
      if (t >= cdimgTOC[0] && t <= last) {
        std::memcpy(cdimgTOCAnswer, Entry(t) + 3, 3);
        cdimgTOCAnswer[3] = Entry(t)[0] >> 4;
      }
      break;
    }
  }
  return cdimgTOCAnswer;
}

uint8_t* CDEmuReadQChannel() {
  if (!bCDEmuOkay) return nullptr;
  // Returned before anything is recomputed, so the position stays frozen while paused.
  if (CDEmuStatus == paused) return cdimgQChannel;
  if (CDEmuStatus != reading && CDEmuStatus != playing) {
    std::memset(cdimgQChannel, 0, sizeof(cdimgQChannel));
    return cdimgQChannel;
  }
  const int n = CurrentEntry();
  const uint8_t* e = Entry(n);
  int64_t a = cdimgLBA;
  // Negative when the position lies before the track's own start; QCode accepts that.
  int64_t r = a - Start(n);
  cdimgQChannel[0] = e[1];
  cdimgQChannel[1] = QCode(a / 4500);
  cdimgQChannel[2] = QCode((a % 4500) / 75);
  cdimgQChannel[3] = QCode(a % 75);
  cdimgQChannel[4] = QCode(r / 4500);
  cdimgQChannel[5] = QCode((r % 4500) / 75);
  cdimgQChannel[6] = QCode(r % 75);
  cdimgQChannel[7] = e[0];
  return cdimgQChannel;
}

int CDEmuGetSoundBuffer(int16_t* buffer, int32_t frames) {
  if (!bCDEmuOkay) return 1;
  if (CDEmuStatus != playing || frames <= 0) return 0;
  const int64_t end = Start(CurrentEntry() + 1);
  const double volume = cdimgVolume / 100.0;
  for (;;) {
    // Frames left in the track: with two sectors to go and 100 frames of the first played, 2 * 588
    // - 100 = 1076.
    int64_t remaining = (end - cdimgLBA) * CDEMU_SECTOR_FRAMES - cdimgSamples;
    if (remaining <= 0) {
      CDEmuStatus = idle;
      return 0;
    }
    if (cdimgOutputPosition >= cdimgOutputbufferSize) {
      cdimgOutputPosition = 0;
      // The track end is MSF and the file position an image sector, so 150 comes off before they
      // are compared.
      int64_t left = end - 150 - cdimgAudioFilePos;
      if (left > 0) AudioRead(int(std::min<int64_t>(4, left)));
      if (left <= 0 || cdimgOutputbufferSize == 0) {
        CDEmuStatus = idle;
        return 0;
      }
    }
    // The smallest of buffered, requested and remaining frames. The checks above leave each at
    // least 1, so the loop makes progress.
    int32_t n = int32_t(std::min<int64_t>({cdimgOutputbufferSize - cdimgOutputPosition, frames, remaining}));
    if (buffer) {
      const int16_t* cd = cdimgOutputbuffer + 2 * cdimgOutputPosition;
      for (int i = 0; i < 2 * n; i++) {
        double v = cd[i] * volume + buffer[i];
        // Clamped before the cast, because converting an out-of-range double is undefined: 30000
        // mixed onto 10000 gives 32767.
        buffer[i] = v < -32768.0 ? int16_t(-32768) : v > 32767.0 ? int16_t(32767) : int16_t(v);
      }
      buffer += 2 * n;
    }
    cdimgOutputPosition += n;
    cdimgSamples += n;
    // Whole sectors carry into the position: 500 frames played plus 200 more give one sector and
    // 112 frames.
    while (cdimgSamples >= CDEMU_SECTOR_FRAMES) {
      cdimgSamples -= CDEMU_SECTOR_FRAMES;
      cdimgLBA += 1;
    }
    frames -= n;
    if (frames <= 0 || CDEmuStatus != playing) return 0;
  }
}

int CDEmuSetVolume(double percent) {
  if (!bCDEmuOkay) return 1;
  cdimgVolume = percent;
  return 0;
}

int32_t CDEmuGetCurrentLBA() { return bCDEmuOkay ? cdimgLBA : 0; }

int cdimgGetCurrentLBA() { return cdimgLBA; }

// Prefers the open image's path, then the one in the table, and before a mount the configured name
// if it is a .chd. The result is not a copy, so callers must not free it.
char* GetIsoPath() {
  if (cdimgImage) return cdimgImage->path;
  if (cdimgTOC && cdimgTOC[3]) return reinterpret_cast<char*>(cdimgTOC + 3);
  size_t n = std::strlen(CDEmuImage);
  if (n > 4 && IsFileExt(CDEmuImage, kChd)) return CDEmuImage;
  return nullptr;
}

int CDEmuScan(int32_t action, int32_t* /*minimumVersion*/) {
  if (!bCDEmuOkay) return 1;
  if (action & (ACB_MEMORY_RAM | ACB_DRIVER_DATA)) {
    ScanVar(&CDEmuStatus, 4, "CDEmuStatus");
    ScanVar(&cdimgTrack, 4, "cdimgTrack");
    ScanVar(&cdimgLBA, 4, "cdimgLBA");
    ScanVar(&cdimgAudioFilePos, 4, "cdimgAudioFilePos");
    ScanVar(&cdimgOutputPosition, 4, "cdimgOutputPosition");
    ScanVar(&cdimgSamples, 4, "cdimgSamples");
    ScanVar(&cdimgOutputbufferSize, 4, "cdimgOutputbufferSize");
    // The whole buffer is saved with its position, so that resumed play continues from the same
    // samples.
    ScanVar(cdimgOutputbuffer, BUFFER_BYTES, "CDDA buffer");
    // A paused drive answers position queries with the last answer it gave.
    ScanVar(cdimgQChannel, sizeof(cdimgQChannel), "cdimgQChannel");
  }
  if (action & ACB_WRITE) {
    // A state may come from another machine: the mix must never index outside its buffer.
    if (uint32_t(CDEmuStatus) > seeking) CDEmuStatus = idle;
    cdimgTrack = std::clamp(cdimgTrack, 0, LastTrack());
    cdimgOutputbufferSize = std::clamp(cdimgOutputbufferSize, 0, CDEMU_AUDIO_SECTORS * CDEMU_SECTOR_FRAMES);
    // The size must be clamped first, because it is the upper bound here.
    cdimgOutputPosition = std::clamp(cdimgOutputPosition, 0, cdimgOutputbufferSize);
    cdimgSamples = std::clamp(cdimgSamples, 0, CDEMU_SECTOR_FRAMES - 1);
  }
  return 0;
}
