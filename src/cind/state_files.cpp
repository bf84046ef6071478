// Tagged state images, "ZS1 " state chunks, "ZY1 " state files and NVRAM files, all made by the
// area scan. Multi-byte fields are little-endian.
#include <cstdlib>
#include <cstring>

#include "cind/cind_driver_internal.h"
#include "cind/cind_state.h"
#include "platform/file/file_stream.h"

namespace {

// Saves and restores machine state by pointing CindAcb at a callback and running CindAreaScan,
// which hands it one memory area at a time. Saving scans once to measure and again to fill a
// buffer of that size; loading scans with a write action and copies data back into the areas. The
// callbacks have no context argument, so the image pointer, length and position are file-wide and
// must be set before each scan. State images tag each block with a length and a name hash, while
// NVRAM files are bare area bytes in scan order.
constexpr uint32_t kImageHeader = 0xA55A0000;
constexpr uint32_t kBlockTag = 0xA55A0001;
// Tag, data length and name hash, four bytes each.
constexpr int kBlockHeader = 12;
// Limits how many blocks are examined for one area.
constexpr int kMaxSkippedBlocks = 50;
constexpr int kChunkHeader = 64;  // bytes of a chunk between its size field and its image

// Built from single bytes, so neither alignment nor the host's byte order matters.
uint32_t Get32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
void Put32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
  p[2] = uint8_t(v >> 16);
  p[3] = uint8_t(v >> 24);
}

bool Write32(RFILE* f, uint32_t v) {
  uint8_t b[4];
  Put32(b, v);
  return rfwrite(b, 1, 4, f) == 4;
}

bool Read32(RFILE* f, int32_t* v) {
  uint8_t b[4];
  if (rfread(b, 1, 4, f) != 4) return false;
  *v = int32_t(Get32(b));
  return true;
}

// Scan state shared with the callbacks below; scans are never nested.
int64_t nTotal;
// Borrowed for one scan; the function that starts the scan looks after the memory.
uint8_t* pImage;
int64_t nImageLength;
int64_t nPosition;

// The sum is 64-bit so that large areas cannot wrap it before the size checks.
int MeasureBlocks(CindStateArea* area) {
  nTotal += kBlockHeader + int64_t(area->length);
  return 0;
}

int MeasureLengths(CindStateArea* area) {
  nTotal += area->length;
  return 0;
}

// An area that no longer fits the measured length is left out whole, and the position stays for
// the next one.
int WriteBlock(CindStateArea* area) {
  if (nPosition + kBlockHeader + int64_t(area->length) > nImageLength) return 0;
  uint8_t* block = pImage + nPosition;
  Put32(block, kBlockTag);
  Put32(block + 4, area->length);
  Put32(block + 8, CindStateNameHash(area->name));
  if (area->length) std::memcpy(block + kBlockHeader, area->data, area->length);
  nPosition += kBlockHeader + area->length;
  return 0;
}

// Searches forward for a block with the same length and name hash. With blocks A, B, C and areas A
// and C, the search for C steps over B. If nothing matches, the area keeps its contents and the
// position does not move, so the next area searches from the same place. Blocks stepped over
// before a match are not looked at again.
int ReadBlock(CindStateArea* area) {
  const uint32_t hash = CindStateNameHash(area->name);
  int64_t at = nPosition;
  for (int tries = 0; tries < kMaxSkippedBlocks; tries++) {
    // Leaves room for the block header and, once the lengths agree, for the copy below.
    if (at + kBlockHeader + int64_t(area->length) > nImageLength) return 0;
    const uint8_t* block = pImage + at;
    if (Get32(block) != kBlockTag) return 0;
    const uint32_t length = Get32(block + 4);
    if (length == area->length && Get32(block + 8) == hash) {
      // An area without a buffer still uses up its block.
      if (area->data && length) std::memcpy(area->data, block + kBlockHeader, length);
      nPosition = at + kBlockHeader + length;
      return 0;
    }
    // A block that claims to run past the image ends the search.
    if (length > uint64_t(nImageLength - at - kBlockHeader)) return 0;
    at += kBlockHeader + int64_t(length);
  }
  return 0;
}

// No headers are written, so the layout depends on the order and sizes of the areas.
int CopyOut(CindStateArea* area) {
  if (area->length) std::memcpy(pImage + nPosition, area->data, area->length);
  nPosition += area->length;
  return 0;
}

// An area that does not fit is skipped without moving the position.
int CopyIn(CindStateArea* area) {
  if (nPosition + int64_t(area->length) > nImageLength) return 0;
  if (area->data && area->length) std::memcpy(area->data, pImage + nPosition, area->length);
  nPosition += area->length;
  return 0;
}

// The tagged image's length into nTotal.
int64_t MeasureImage(int action) {
  // Room for the header word and the zero word after it.
  nTotal = 8;
  CindAcb = MeasureBlocks;
  CindAreaScan(action, nullptr);
  return nTotal;
}

int64_t MeasureLengthsOf(int action, int* minVersion) {
  nTotal = 0;
  CindAcb = MeasureLengths;
  CindAreaScan(action, minVersion);
  return nTotal;
}

// Seeks as the chunk operations take their offset: from the start, the end (-2) or here.
bool SeekTo(RFILE* f, int offset) {
  if (offset >= 0) return rfseek(f, offset, RFILE_SEEK_SET) == 0;
  if (offset == -2) return rfseek(f, 0, RFILE_SEEK_END) == 0;
  return true;
}

// CindStateCompress and CindNvramStateFileLength share this choice so that the predicted length
// matches the image.
int nvramAction() { return bWithEEPROM ? 0x409 : ACB_NVRAM | ACB_READ; }

// The cause of the last file load's failed read (CindLoadReadError).
int nLoadReadError = 0;

// Closes a loaded file, keeping why a read of it failed.
void CloseLoaded(RFILE* f) {
  // Must be asked before the close, while the stream still exists.
  nLoadReadError = rfread_error(f);
  rfclose(f);
}

}  // namespace

// Rotates right by six bits and adds the hash mixed with the character. The result is stored in
// images, so a change here would stop older images from matching their areas.
uint32_t CindStateNameHash(const char* name) {
  uint32_t h = 0xC0FFEE;
  for (const char* p = name; p && *p; p++) {
    // Sign-extended explicitly, so bytes above 127 hash alike whether char is signed or not.
    uint32_t c = uint32_t(int32_t(int8_t(*p)));
    h = ((h << 26) | (h >> 6)) + (h ^ c);
  }
  return h;
}

// Builds the image uncompressed. It returns 0 even when allocation fails, so callers must test the
// image pointer, which they then own and release with free. With a null image argument it just
// reports the length.
int CindStateCompress(uint8_t** image, int* length, int all) {
  int action = all ? ACB_FULLSCAN | ACB_READ : nvramAction();
  MeasureImage(action);

  // The length is handed back as an int, hence the limit.
  uint8_t* buffer = nTotal <= 0x7FFFFFFF ? static_cast<uint8_t*>(std::malloc(size_t(nTotal))) : nullptr;
  if (!buffer) {
    if (image) *image = nullptr;
    return 0;
  }
  Put32(buffer, kImageHeader);
  Put32(buffer + 4, 0);
  pImage = buffer;
  nImageLength = nTotal;
  nPosition = 8;
  CindAcb = WriteBlock;
  CindAreaScan(action, nullptr);

  if (image) {
    *image = buffer;
  } else {
    std::free(buffer);
  }
  if (length) *length = int(nImageLength);
  return 0;
}

// A bad header returns 1 before any area is touched; areas without a matching block are not an
// error.
int CindStateDecompress(uint8_t* image, int length, int all) {
  int action = all ? ACB_FULLSCAN | ACB_WRITE : (bWithEEPROM ? 0x40A : ACB_NVRAM | ACB_WRITE);
  if (!image || length < 8 || Get32(image) != kImageHeader) return 1;
  pImage = image;
  nImageLength = length;
  nPosition = 8;
  CindAcb = ReadBlock;
  CindAreaScan(action, nullptr);
  return 0;
}

// Writes the header with empty size fields, then the image and its padding, and seeks back to fill
// the sizes in. Returns the chunk size, or -1 when there is nothing to save or a write fails.
int CindStateSaveEmbed(RFILE* f, int offset, int all) {
  if (!f) return -1;
  int nvMin = 0;
  int64_t total = MeasureLengthsOf(ACB_NVRAM | ACB_READ, &nvMin);
  int allMin = nvMin;
  if (all) {
    nvMin = 0;
    int m = 0;
    total = MeasureLengthsOf(ACB_NVRAM | ACB_READ, &nvMin);
    total += MeasureLengthsOf(ACB_MEMCARD | ACB_READ, &m);
    total += MeasureLengthsOf(ACB_VOLATILE | ACB_READ, &m);
    allMin = nvMin > m ? nvMin : m;
  }
  if (total == 0) return -1;

  if (!SeekTo(f, offset) || rfwrite("ZS1 ", 1, 4, f) != 4) return -1;
  const int64_t p = rftell(f);
  // Starts at the size field: version at 4, the two minimum versions at 8 and 12, image length at
  // 16, driver name at 20, frame at 52 and the image from 68.
  uint8_t header[kChunkHeader + 4] = {};
  Put32(header + 4, uint32_t(nCindVer));
  Put32(header + 8, uint32_t(nvMin));
  Put32(header + 12, uint32_t(allMin));
  // A name of 32 characters fills the field without a terminator; the loader reads it into 33
  // bytes for that reason.
  if (CindDriver* drv = CindDrvSelected()) std::strncpy(reinterpret_cast<char*>(header + 20), drv->shortName, 32);
  Put32(header + 52, uint32_t(nCurrentFrame));
  if (p < 0 || rfwrite(header, 1, sizeof(header), f) != int64_t(sizeof(header))) return -1;

  uint8_t* image = nullptr;
  int len = 0;
  CindStateCompress(&image, &len, all);
  if (!image) return -1;
  const bool written = rfwrite(image, 1, size_t(len), f) == len;
  std::free(image);
  if (!written) return -1;
  static const uint8_t padding[4] = {};
  // An image of 13 bytes gets 3 bytes of padding, and the size below becomes (13 + 67) & ~3 = 80,
  // that is 64 header bytes plus 16.
  const int pad = (4 - (len & 3)) & 3;
  if (rfwrite(padding, 1, size_t(pad), f) != pad) return -1;

  const int size = (len + 67) & ~3;
  if (rfseek(f, p + 16, RFILE_SEEK_SET) != 0 || !Write32(f, uint32_t(len))) return -1;
  // The chunk size goes in last: a chunk cut short before this still says 0, which the loader
  // refuses.
  if (rfseek(f, p, RFILE_SEEK_SET) != 0 || !Write32(f, uint32_t(size))) return -1;
  if (rfseek(f, 0, RFILE_SEEK_END) != 0) return -1;
  return size;
}

// Returns 0, or -1 for a broken chunk or failed step, -2 when no chunk starts here, -3 for an
// unknown driver, -4 for a state older than the driver accepts and -5 for one that needs a newer
// program.
int CindStateLoadEmbed(RFILE* f, int offset, int all, int (*onOtherDriver)()) {
  char magic[4];
  if (!f || !SeekTo(f, offset) || rfread(magic, 1, 4, f) != 4 || std::memcmp(magic, "ZS1 ", 4) != 0) return -2;

  int32_t size;
  if (!Read32(f, &size) || size <= kChunkHeader) return -1;
  const int64_t p = rftell(f);

  int32_t writerVersion, nvMin, allMin, imageLength;
  char name[33] = {};
  if (!Read32(f, &writerVersion) || !Read32(f, &nvMin) || !Read32(f, &allMin) || !Read32(f, &imageLength) ||
      rfread(name, 1, 32, f) != 32) {
    return -1;
  }
  const int32_t required = all ? allMin : nvMin;
  if (nCindVer < required) return -5;

  CindDriver* drv = CindDrvSelected();
  if (!drv || std::strcmp(drv->shortName, name) != 0) {
    int row = CindDrvGetIndex(name);
    if (row < 0) return -3;
    // The callback must return 0 once the other driver is ready; otherwise the previous selection
    // comes back.
    uint32_t previous = nCindDrvActive;
    nCindDrvActive = uint32_t(row);
    if (!onOtherDriver || onOtherDriver()) {
      nCindDrvActive = previous;
      return -1;
    }
  }

  // Measured after a possible driver switch, so the areas and versions are those of the driver
  // being loaded.
  int ours = 0;
  int64_t total = MeasureLengthsOf(ACB_NVRAM | ACB_WRITE, &ours);
  if (all) {
    int m = 0;
    total += MeasureLengthsOf(ACB_MEMCARD | ACB_WRITE, &m);
    total += MeasureLengthsOf(ACB_VOLATILE | ACB_WRITE, &m);
    if (m > ours) ours = m;
  }
  if (total == 0) return -1;
  if (writerVersion < ours) return -4;

  // The image must lie inside the chunk and inside the stream before anything is read from it.
  const int64_t streamSize = rfsize(f);
  const int64_t imageStart = p + kChunkHeader;
  if (imageLength < 8 || imageLength > size - kChunkHeader || streamSize < 0 || imageStart + imageLength > streamSize) {
    return -1;
  }

  int32_t frame;
  if (rfseek(f, p + 48, RFILE_SEEK_SET) != 0 || !Read32(f, &frame)) return -1;
  // The whole image is in memory before the frame counter or any area changes, so a short read
  // alters neither.
  uint8_t* image = static_cast<uint8_t*>(std::calloc(1, size_t(imageLength)));
  if (!image) return -1;
  if (rfseek(f, imageStart, RFILE_SEEK_SET) != 0 || rfread(image, 1, size_t(imageLength), f) != imageLength) {
    std::free(image);
    return -1;
  }
  nCurrentFrame = frame;
  const int failed = CindStateDecompress(image, imageLength, all);
  std::free(image);
  // The size counts from just after its own field, so this lands past the padding, where a
  // following chunk would begin.
  rfseek(f, p + size, RFILE_SEEK_SET);
  return failed ? -1 : 0;
}

int CindStateSave(char* path, int all) {
  int64_t total = MeasureLengthsOf(ACB_NVRAM | ACB_READ, nullptr);
  if (all) total += MeasureLengthsOf(ACB_MEMCARD | ACB_READ, nullptr) + MeasureLengthsOf(ACB_VOLATILE | ACB_READ, nullptr);
  if (total == 0) return 1;

  // Written beside the old file and renamed over it, so a failed save leaves the old one intact.
  RFILE* f = rfopen_replace(path);
  if (!f) return 1;
  // Offset -1 means the current position, right after the file tag.
  if (rfwrite("ZY1 ", 1, 4, f) != 4 || CindStateSaveEmbed(f, -1, all) == -1) {
    rfclose(f);
    return 1;
  }
  return rfcommit(f) == 0 ? 0 : 1;
}

// Returns the chunk loader's codes with the sign turned, so 0 is success and 1 to 5 are failures;
// 1 also covers a file that cannot be opened or lacks the tag.
int CindStateLoad(char* path, int all, int (*onOtherDriver)()) {
  nLoadReadError = 0;
  RFILE* f = rfopen(path, "rb");
  if (!f) return 1;
  char magic[4];
  if (rfread(magic, 1, 4, f) != 4 || std::memcmp(magic, "ZY1 ", 4) != 0) {
    CloseLoaded(f);
    return 1;
  }
  int code = CindStateLoadEmbed(f, -1, all, onOtherDriver);
  CloseLoaded(f);
  return -code;
}

int64_t CindNvramLength() { return MeasureLengthsOf(ACB_NVRAM | ACB_READ, nullptr); }

int64_t CindNvramStateFileLength() {
  // "ZY1 ", "ZS1 ", the chunk's size field and header, the image padded to 4 bytes.
  return 4 + 4 + 4 + kChunkHeader + ((MeasureImage(nvramAction()) + 3) & ~int64_t(3));
}

// Fails without creating a file when the driver has no NVRAM areas.
int CindNvramSave(char* path) {
  int64_t total = CindNvramLength();
  if (total <= 0 || total > 0x7FFFFFFF) return 1;
  uint8_t* buffer = static_cast<uint8_t*>(std::malloc(size_t(total)));
  if (!buffer) return 1;
  pImage = buffer;
  nImageLength = total;
  nPosition = 0;
  CindAcb = CopyOut;
  CindAreaScan(ACB_NVRAM | ACB_READ, nullptr);

  RFILE* f = rfopen_replace(path);
  bool ok = f && rfwrite(buffer, 1, size_t(total), f) == total;
  std::free(buffer);
  if (!f) return 1;
  if (!ok) {
    rfclose(f);
    return 1;
  }
  return rfcommit(f) == 0 ? 0 : 1;
}

// Refers to the latest CindStateLoad or CindNvramLoad; both clear it on entry.
int CindLoadReadError() { return nLoadReadError; }

int CindNvramLoad(char* path) {
  nLoadReadError = 0;
  RFILE* f = rfopen(path, "rb");
  if (!f) return 1;
  char head[8] = {};
  int64_t got = rfread(head, 1, 8, f);
  // Fewer than 8 bytes is no error here, as small NVRAM files exist. A state file is refused
  // because its tags would otherwise be loaded as NVRAM contents.
  if (rfread_error(f) || (got == 8 && std::memcmp(head, "ZY1 ZS1 ", 8) == 0)) {
    CloseLoaded(f);
    return 1;
  }
  // Only the bytes the NVRAM areas take are read; a file too short to fill them all is refused.
  const int64_t total = CindNvramLength();
  const int64_t fileSize = rfsize(f);
  uint8_t* buffer = (total > 0 && total <= 0x7FFFFFFF && fileSize >= total) ? static_cast<uint8_t*>(std::malloc(size_t(total))) : nullptr;
  if (!buffer || rfseek(f, 0, RFILE_SEEK_SET) != 0 || rfread(buffer, 1, size_t(total), f) != total) {
    std::free(buffer);
    CloseLoaded(f);
    return 1;
  }
  CloseLoaded(f);
  pImage = buffer;
  nImageLength = total;
  nPosition = 0;
  CindAcb = CopyIn;
  CindAreaScan(ACB_NVRAM | ACB_WRITE, nullptr);
  std::free(buffer);
  return 0;
}
