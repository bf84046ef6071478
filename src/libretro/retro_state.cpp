// State that leaves the emulation: the libretro save-state image (frame counter, then every area
// the framework's scan reports), the memory map for tools that watch game memory, and the memory
// card file of the cartridge drivers.
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "libretro/retro_core.h"
#include "platform/file/file_stream.h"

int32_t nMemcardMinVersion = 0;

namespace {

// Savestate contexts: 0 normal, 1 run-ahead in the same instance, 2 run-ahead in a second
// instance, 3 rollback netplay.
constexpr int kSaveAction[4] = {0x79, 0xF9, 0x179, 0x279};
constexpr int kLoadAction[4] = {0x7A, 0xFA, 0x17A, 0x27A};

struct Cursor {
  int context;
  int32_t size[4];
  int32_t position[4];
  uint8_t* pointer;
  uint32_t bufferSize;
  bool success;
} cursor;

constexpr int kMaxDescriptors = 10;
retro_memory_descriptor sDescriptors[kMaxDescriptors];
int sDescriptorCount = 0;
bool sDescriptorAdded = false;
void* sSystemRam = nullptr;
size_t sSystemRamLength = 0;
bool sSystemRamPicked = false;

int LearnContext() {
  int context = 0;
  if (bLibretroSupportsSavestateContext) {
    int answer = 0;
    if (Env(RETRO_ENVIRONMENT_GET_SAVESTATE_CONTEXT, &answer) && answer >= 0 && answer <= 3)
      context = answer;
    if (context == 3) {
      EnableHiscores = 0;
      kNetGame = 1;
    }
  } else {
    int flags = -1;
    if (environ_cb) environ_cb(RETRO_ENVIRONMENT_GET_AUDIO_VIDEO_ENABLE, &flags);
    kNetGame = (flags >> 2) & 1;
    if (kNetGame) {
      context = 3;
      EnableHiscores = 0;
    }
  }
  cursor.context = context;
  return context;
}

int CountStateArea(CindStateArea* area) {
  cursor.size[cursor.context] += int32_t(area->length);
  return 0;
}

int WriteStateArea(CindStateArea* area) {
  int32_t& position = cursor.position[cursor.context];
  position += int32_t(area->length);
  if (uint32_t(position) > cursor.bufferSize) {
    cursor.success = false;
    return 1;
  }
  std::memcpy(cursor.pointer, area->data, area->length);
  cursor.pointer += area->length;
  return 0;
}

int ReadStateArea(CindStateArea* area) {
  int32_t& position = cursor.position[cursor.context];
  position += int32_t(area->length);
  if (uint32_t(position) > cursor.bufferSize) {
    cursor.success = false;
    return 1;
  }
  std::memcpy(area->data, cursor.pointer, area->length);
  cursor.pointer += area->length;
  return 0;
}

// The area that travels only in run-ahead images, after the scan.
void ScanContextExtra(int context) {
  if (context != 1) return;
  CindStateArea extra = {&nDiagInputHoldCounter, sizeof(nDiagInputHoldCounter), 0, "nDiagInputHoldCounter"};
  CindAcb(&extra);
}

size_t MeasureImage(int context) {
  CindAcb = CountStateArea;
  cursor.size[context] = 4;
  cursor.position[context] = 0;
  CindAreaScan(kSaveAction[context], nullptr);
  ScanContextExtra(context);
  return size_t(cursor.size[context]);
}

void AddDescriptor(CindStateArea* area, uint64_t flags, size_t start) {
  // The table holds ten; a driver reporting more keeps the first ten.
  if (sDescriptorCount >= kMaxDescriptors) return;
  retro_memory_descriptor& d = sDescriptors[sDescriptorCount++];
  d = {};
  d.flags = flags;
  d.ptr = area->data;
  d.start = start;
  d.len = area->length;
  d.addrspace = area->name;
  sDescriptorAdded = true;
}

int PickAchievementArea(CindStateArea* area) {
  if (!area->name) return 0;
  const uint32_t family = CindDrvGetHardwareCode() & HARDWARE_PUBLIC_MASK;
  bool pick = false;
  if (family == HARDWARE_SNK_NEOGEO) {
    pick = std::strcmp(area->name, "68K RAM") == 0;
  } else if (family == HARDWARE_SNK_NEOCD) {
    if (std::strcmp(area->name, "68K program RAM") == 0) AddDescriptor(area, RETRO_MEMDESC_SYSTEM_RAM, 0);
    if (std::strcmp(area->name, "Memory card") == 0) AddDescriptor(area, RETRO_MEMDESC_SAVE_RAM, 0x800000);
  } else {
    pick = std::strcmp(area->name, "All Ram") == 0 || std::strcmp(area->name, "All RAM") == 0;
  }
  if (pick) {
    sSystemRam = area->data;
    sSystemRamLength = area->length;
    sSystemRamPicked = true;
  }
  return 0;
}

void PutLE32(uint8_t* p, int32_t v) {
  for (int i = 0; i < 4; i++) p[i] = uint8_t(uint32_t(v) >> (8 * i));
}

int32_t GetLE32(const uint8_t* p) {
  return int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
}

}  // namespace

// ---- Save states ---------------------------------------------------------------------------------

RETRO_API size_t retro_serialize_size() {
  if (!DriverSelected()) return 0;
  return MeasureImage(LearnContext());
}

RETRO_API bool retro_serialize(void* data, size_t size) {
  if (!DriverSelected()) return true;
  const int context = LearnContext();
  CindAcb = WriteStateArea;
  cursor.pointer = static_cast<uint8_t*>(data);
  cursor.bufferSize = uint32_t(std::min<size_t>(size, UINT32_MAX));
  cursor.success = true;
  cursor.position[context] = 4;
  if (size > 3) {
    PutLE32(cursor.pointer, nCurrentFrame);
    cursor.pointer += 4;
  } else {
    cursor.success = false;
  }
  CindAreaScan(kSaveAction[context], nullptr);
  ScanContextExtra(context);
  return cursor.success;
}

RETRO_API bool retro_unserialize(const void* data, size_t size) {
  if (!DriverSelected()) return true;
  const int context = LearnContext();
  // An image is refused before anything changes unless its values choose the areas this machine
  // reports and its length is theirs: a partial load would leave the machine half in one state and
  // half in another, and the length is all an image keeps of settings that choose its areas (a
  // cartridge system's AES/MVS switch). The check copies nothing: a few microseconds beside the
  // load's copies.
  const size_t outside = 4 + (context == 1 ? sizeof(nDiagInputHoldCounter) : 0);
  if (size < outside) return false;
  const uint8_t* areas = static_cast<const uint8_t*>(data) + 4;
  if (CindStateCheckImage(kLoadAction[context], areas, size - outside) != 0) return false;
  CindAcb = ReadStateArea;
  cursor.pointer = const_cast<uint8_t*>(static_cast<const uint8_t*>(data));
  cursor.bufferSize = uint32_t(std::min<size_t>(size, UINT32_MAX));
  cursor.success = true;
  cursor.position[context] = 4;
  nCurrentFrame = GetLE32(cursor.pointer);
  cursor.pointer += 4;
  CindAreaScan(kLoadAction[context], nullptr);
  ScanContextExtra(context);
  if (!cursor.success) return false;
  CindRecalcPal();
  return true;
}

// ---- Memory map ----------------------------------------------------------------------------------

void CheevosInit() {
  CheevosExit();
  int minVersion = 0;
  CindAcb = PickAchievementArea;
  CindAreaScan(0x78, &minVersion);
  if (sSystemRamPicked) HandleMessage(RETRO_LOG_INFO, "[Cheevos] System RAM set to %p, size is %zu\n", sSystemRam, sSystemRamLength);
  if (sDescriptorAdded) {
    retro_memory_map map = {sDescriptors, unsigned(sDescriptorCount)};
    if (environ_cb) environ_cb(RETRO_ENVIRONMENT_SET_MEMORY_MAPS, &map);
  }
}

void CheevosExit() {
  sSystemRam = nullptr;
  sSystemRamLength = 0;
  sSystemRamPicked = sDescriptorAdded = false;
  sDescriptorCount = 0;
  std::memset(sDescriptors, 0, sizeof(sDescriptors));
}

const retro_memory_descriptor* MemoryMapTable(int* count) {
  *count = sDescriptorCount;
  return sDescriptors;
}

RETRO_API void* retro_get_memory_data(unsigned id) {
  return (id == RETRO_MEMORY_SYSTEM_RAM && sSystemRamPicked) ? sSystemRam : nullptr;
}

RETRO_API size_t retro_get_memory_size(unsigned id) {
  return (id == RETRO_MEMORY_SYSTEM_RAM && sSystemRamPicked) ? sSystemRamLength : 0;
}

// ---- Memory card file ----------------------------------------------------------------------------

int nMemcardFileResult = -1;
int nMemcardReadError = 0;
const void* pMemcardRead = nullptr;
uint32_t nMemcardReadLength = 0;

namespace {

void NoteCardRead(const uint8_t* card, int64_t bytes) {
  pMemcardRead = card;
  nMemcardReadLength = uint32_t(bytes);
}

struct FreeBytes {
  void operator()(uint8_t* p) const { std::free(p); }
};
using Bytes = std::unique_ptr<uint8_t[], FreeBytes>;

// The whole file, read before anything of it goes into the card: a read that fails partway (or a
// buffer that cannot be had) leaves the card as the driver gave it. Nothing when it could not be
// read, with the cause noted; of a file longer than most only most + 1 bytes are read, enough to
// refuse it, since no form of that length fits.
Bytes ReadWholeCard(RFILE* f, int64_t most, int64_t* length) {
  const int64_t size = rfsize(f);
  if (size < 0) {
    nMemcardReadError = errno ? errno : EIO;
    return nullptr;
  }
  const size_t want = size_t(std::min(size, most + 1));
  Bytes bytes(static_cast<uint8_t*>(std::malloc(want + 1)));
  if (!bytes) {
    nMemcardReadError = ENOMEM;
    return nullptr;
  }
  *length = std::max<int64_t>(rfread(bytes.get(), 1, want, f), 0);
  if (const int error = rfread_error(f)) {
    nMemcardReadError = error;
    return nullptr;
  }
  return bytes;
}

// A file is read only when every byte of it goes into the card, so that writing the card back never
// loses or cuts anything: a header form no longer than its size field says, a raw form of at most
// L/2 bytes. Anything else is refused with the card untouched, and so is a file that could not be
// read whole.
int ReadCardFile(CindStateArea* area) {
  bMemcardFileMissing = false;
  nMemcardReadError = 0;
  NoteCardRead(nullptr, 0);
  errno = 0;
  RFILE* f = rfopen(szMemcardPath, "rb");
  if (!f) {
    nMemcardReadError = errno ? errno : EIO;
    return 1;
  }
  uint8_t* card = static_cast<uint8_t*>(area->data);
  const uint32_t length = area->length;
  int64_t fileSize = 0;
  const Bytes file = ReadWholeCard(f, int64_t(length) + 32, &fileSize);
  rfclose(f);
  if (!file) return 1;
  if (fileSize >= 8 && std::memcmp(file.get(), "ZY1 ZC1 ", 8) == 0) {
    bMemcardFileMissing = true;
    if (fileSize < 32) return 1;
    const int32_t size = GetLE32(file.get() + 8), writer = GetLE32(file.get() + 12);
    if (size < 32 || int64_t(length) < int64_t(size) - 32 || writer < nMemcardMinVersion || fileSize > size) return 1;
    const int64_t body = std::min<int64_t>(size - 32, fileSize - 32);
    if (body > 0) std::memcpy(card, file.get() + 32, size_t(body));
    NoteCardRead(card, body);
    return 0;
  }
  if (fileSize > length / 2) return 1;
  std::memset(card, 0, length);
  for (int64_t i = 0; i < fileSize; i++) card[2 * i + 1] = file[size_t(i)];
  NoteCardRead(card, 2 * fileSize);
  return 0;
}

int WriteCardFile(CindStateArea* area) {
  // Written beside the card and renamed over it, so that a failed save never loses the old card.
  RFILE* f = rfopen_replace(szMemcardPath);
  if (!f) return 1;
  const uint8_t* card = static_cast<const uint8_t*>(area->data);
  // The machine reports its card at a save only as long as the card's own size bytes say, but it is
  // the memory that the load filled: the write goes on to the end of what the file held.
  const uint32_t length = area->data == pMemcardRead ? std::max(area->length, nMemcardReadLength) : area->length;
  bool ok = true;
  if (bMemcardFileMissing) {
    uint8_t head[32] = {'Z', 'Y', '1', ' ', 'Z', 'C', '1', ' '};
    PutLE32(head + 8, int32_t(length + 32));
    PutLE32(head + 12, nCindVer);
    PutLE32(head + 16, nMemcardMinVersion);
    ok = rfwrite(head, 1, 32, f) == 32 && rfwrite(card, 1, length, f) == int64_t(length);
  } else {
    for (uint32_t i = 1; i < length && ok; i += 2) ok = rfwrite(&card[i], 1, 1, f) == 1;
  }
  if (!ok) {
    rfclose(f);
    return 1;
  }
  return rfcommit(f) == 0 ? 0 : 1;
}

}  // namespace

int ReadCardFileArea(CindStateArea* area) { return nMemcardFileResult = ReadCardFile(area); }
int WriteCardFileArea(CindStateArea* area) { return nMemcardFileResult = WriteCardFile(area); }
