// High-score saver. The ranges come from "hiscore.dat"; emulated memory is reached only through the
// cheat engine's CPU registry, so the saver works on any machine whose CPUs registered.
#include "cind/hiscore.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "cind/cind.h"
#include "cind/host_settings.h"
#include "platform/file/file_stream.h"

namespace {

enum { PATH_LEN = 260, PIECE_LEN = 48 };
// A high-score table is a few hundred bytes; anything near the largest address space of this
// machine's CPUs is no table, and hiscore.dat is read before the CPUs exist to be asked.
constexpr uint32_t kMaxRangeBytes = 0x1000000;

HiscoreMemRange HiscoreMemRangeTable[HISCORE_MAX_RANGES];
uint32_t nHiscoreRanges = 0;
uint32_t nHiscoreTableBytes = 0;
bool bHiscoreActive = false;
bool bHiscoreWriteAllowed = false;
bool bHiscoreAllReady = false;
// The .hi file was there but could not be read whole: it is not saved over either. What stood in the
// way: a file this process may not read, or a read that failed.
enum { HI_READ, HI_MAY_NOT_READ, HI_READ_FAILED } nHiFileRead = HI_READ;
cheat_core* pOpenCore = nullptr;
cpu_core_config* pOpenConfig = nullptr;

// Drivers known to hiscore.dat under another name.
const char kAliases[][2][80] = {
    {"vsraidbbay", "bnglngby"},     {"vsrbibbal", "rbibb"},
    {"vsbattlecity", "btlecity"},   {"vscastlevania", "cstlevna"},
    {"vsclucluland", "cluclu"},     {"vsdrmario", "drmario"},
    {"vsduckhunt", "duckhunt"},     {"vsexcitebike", "excitebk"},
    {"vsfreedomforce", "vsfdf"},    {"vsgoonies", "goonies"},
    {"vsgradius", "vsgradus"},      {"vsgumshoe", "vsgshoe"},
    {"vshogansalley", "hogalley"},  {"vsiceclimber", "iceclimb"},
    {"vsmachrider", "nvs_machrider"}, {"vsmightybomjack", "nvs_mightybj"},
    {"vsninjajkun", "jajamaru"},    {"vspinball", "vspinbal"},
    {"vsplatoon", "nvs_platoon"},   {"vsslalom", "vsslalom"},
    {"vssoccer", "vssoccer"},       {"vsstarluster", "starlstr"},
    {"vssmgolf", "smgolf"},         {"vssmgolfla", "ladygolf"},
    {"vssmb", "suprmrio"},          {"vssuperskykid", "vsskykid"},
    {"vssuperxevious", "supxevs"},  {"vstetris", "vstetris"},
    {"vstkoboxing", "tkoboxng"},    {"vstopgun", "topgun"},
    {"", ""},
};

// Games whose tables the game itself rewrites right after set-up: the range is accepted without
// confirmation. An address of ~0 matches any range.
struct NoConfirmRule {
  const char* names[7];
  uint32_t address;
  const char* message;
};
constexpr uint32_t kAnyAddress = 0xFFFFFFFF;
const NoConfirmRule kNoConfirm[] = {
    {{"cppicf", "cppicf2"}, kAnyAddress, "-- cppicf* noConfirm hack for address range %x\n"},
    {{"crush4"}, kAnyAddress, "-- crush4 noConfirm hack for address range %x\n"},
    {{"mmaze", "mmaze2"}, kAnyAddress, "-- mmaze* noConfirm hack for address range %x\n"},
    {{"megadon"}, kAnyAddress, "-- megadon* noConfirm hack for address range %x\n"},
    {{"dbreed"}, 0x88959, "-- dbreed noConfirm hack for address range %x\n"},
    {{"quantum"}, 0x1b5aa, nullptr},
    {{"leds2011", "leds2011u", "leds2011p", "ledstorm", "madgear", "madgearj"}, 0xff87c9,
     "-- leds2011 noConfirm hack for address range %x\n"},
    {{"gradius2", "gradius2a", "gradius2b", "vulcan", "vulcana", "vulcanb"}, 0x60008,
     "-- gradius2/vulcan noConfirm hack for address range %x\n"},
    {{"mhavoc"}, 0x95, "-- mhavoc noConfirm hack for address range %x\n"},
    {{"amspdwy"}, 0xe3de, "-- amspdwy noConfirm hack for address range %x\n"},
};

const char* AliasOf(const char* name) {
  for (const auto& row : kAliases) {
    if (!row[0][0]) break;
    if (std::strcmp(row[0], name) == 0) return row[1];
  }
  return name;
}

void ApplyNoConfirm(const char* searched, HiscoreMemRange& range) {
  for (const NoConfirmRule& rule : kNoConfirm) {
    bool named = false;
    for (const char* n : rule.names) named = named || (n && std::strcmp(n, searched) == 0);
    if (!named || (rule.address != kAnyAddress && rule.address != range.Address)) continue;
    range.NoConfirm = 1;
    if (rule.message) cprintf(0, rule.message, range.Address);
  }
}

bool DriverHasHiscores() {
  return nCindDrvActive < nCindDrvCount && (CindDrvGetFlags() & CDF_HISCORE_SUPPORTED) && EnableHiscores;
}

bool HiPath(char* out) {
  const char* name = CindDrvGetText(DRV_NAME);
  return CindFolderFile(out, PATH_LEN, szAppEEPROMPath, name ? name : "", ".hi");
}

// The registered CPU of a range whose bytes lie inside its address space; nullptr otherwise.
cpu_core_config* RangeConfig(const HiscoreMemRange& range) {
  cheat_core* core = GetCpuCheatRegister(int(range.Cpu));
  if (!core || !core->cpuconfig || core->cpuconfig == &DummyConfig) return nullptr;
  if (uint64_t(range.Address) + range.Length > core->cpuconfig->nMemorySize) return nullptr;
  return core->cpuconfig;
}

// The table may touch memory only when every range names a registered CPU and fits in its space;
// a table that does not is left alone for the whole run (no writes, no .hi file).
bool TableUsable() {
  for (uint32_t i = 0; i < nHiscoreRanges; i++)
    if (!RangeConfig(HiscoreMemRangeTable[i])) return false;
  return true;
}

void OpenCpu(const HiscoreMemRange& range) {
  pOpenCore = GetCpuCheatRegister(int(range.Cpu));
  pOpenConfig = pOpenCore->cpuconfig;
  pOpenConfig->open(pOpenCore->nCPU);
}

void CloseCpu() {
  if (pOpenConfig) pOpenConfig->close();
  pOpenConfig = nullptr;
  pOpenCore = nullptr;
}

uint8_t ReadByte(uint32_t address) { return pOpenConfig->read(address); }

// First and last byte hold the values the game writes once its table is set up.
bool ShowsSetUp(const HiscoreMemRange& range) {
  OpenCpu(range);
  bool set = ReadByte(range.Address) == range.StartValue &&
             ReadByte(range.Address + range.Length - 1) == range.EndValue;
  CloseCpu();
  return set;
}

bool IsHex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

int HexValue(char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; }

// Numbers of a range line: each the longest run of hex digits, the character that stops it its
// separator; once the piece has ended, the rest are 0.
void ReadNumbers(const char* p, uint32_t* out, int count) {
  bool ended = false;
  for (int i = 0; i < count; i++) {
    uint32_t v = 0;
    if (!ended) {
      for (; IsHex(*p); p++) v = v * 16 + uint32_t(HexValue(*p));
      if (*p)
        p++;
      else
        ended = true;
    }
    out[i] = v;
  }
}

int CpuOfTag(const char* tag) {
  if (std::strstr(tag, "suby")) return 2;
  static const char* const mains[] = {"maincpu", "cpu1", "alpha", "master", "fgcpu", "cpua"};
  for (const char* m : mains)
    if (std::strstr(tag, m)) return 0;
  return 1;
}

// Fills cpu and the four numbers from a range line; false when the line has neither form.
bool ParseRangeLine(const char* line, uint32_t* cpu, uint32_t* numbers, bool* newForm) {
  if (line[0] == '@' && line[1] == ':') {
    const char* tagEnd = std::strchr(line + 2, ',');
    if (!tagEnd) return false;
    const char* spaceEnd = std::strchr(tagEnd + 1, ',');
    if (!spaceEnd || !IsHex(spaceEnd[1])) return false;
    char tag[PIECE_LEN];
    size_t len = size_t(tagEnd - (line + 2));
    std::memcpy(tag, line + 2, len);
    tag[len] = '\0';
    *cpu = uint32_t(CpuOfTag(tag));
    ReadNumbers(spaceEnd + 1, numbers, 4);
    *newForm = true;
    return true;
  }
  const char* colon = std::strchr(line, ':');
  if (!colon || !IsHex(colon[1])) return false;
  uint32_t all[5];
  ReadNumbers(line, all, 5);
  *cpu = all[0];
  std::memcpy(numbers, all + 1, sizeof(uint32_t) * 4);
  *newForm = false;
  return true;
}

// Stores a range unless it names a CPU the registry cannot hold, is empty, or is too large to be a
// table (the address-space check itself waits until the CPUs are registered).
void StoreRange(const char* searched, uint32_t cpu, const uint32_t* n, bool newForm) {
  const uint32_t address = n[0], length = n[1];
  if (cpu >= CHEAT_MAX_CPUS || length == 0 || length > kMaxRangeBytes ||
      uint64_t(address) + length > 0x100000000ull || nHiscoreTableBytes + length > kMaxRangeBytes)
    return;
  uint8_t* data = CindMalloc(int(length));
  if (!data) return;
  HiscoreMemRange& range = HiscoreMemRangeTable[nHiscoreRanges];
  range = HiscoreMemRange{};
  range.Cpu = cpu;
  range.Address = address;
  range.Length = length;
  range.StartValue = n[2];
  range.EndValue = n[3];
  range.Data = data;
  if (newForm) ApplyNoConfirm(searched, range);
  nHiscoreRanges++;
  nHiscoreTableBytes += length;
}

void FreeTable() {
  for (HiscoreMemRange& range : HiscoreMemRangeTable) {
    if (range.Data) _CindFree(range.Data);
    range = HiscoreMemRange{};
  }
  nHiscoreRanges = 0;
  nHiscoreTableBytes = 0;
}

void LoadSavedBytes() {
  char path[PATH_LEN];
  nHiFileRead = HI_READ;
  if (!HiPath(path)) return;
  // Only a file this process may read is opened: what else stands there is named and left alone.
  if (const int what = rfwhat(path); what != RFILE_AT_FILE) {
    if (what == RFILE_AT_UNREADABLE) nHiFileRead = HI_MAY_NOT_READ;
    if (const char* name = rfwhat_name(what)) cnotice(2, "%s is %s, not a high-score file: the game starts without it\n", path, name);
    return;
  }
  errno = 0;
  RFILE* f = rfopen(path, "rb");
  int error = f ? 0 : errno ? errno : EIO;
  // A file shorter than the table fills the ranges it covers whole; the others stay unloaded.
  for (uint32_t i = 0; f && i < nHiscoreRanges; i++) {
    HiscoreMemRange& range = HiscoreMemRangeTable[i];
    if (rfread(range.Data, 1, range.Length, f) != int64_t(range.Length)) {
      std::memset(range.Data, 0, range.Length);
      break;
    }
    range.Loaded = 1;
  }
  if (f) error = rfread_error(f);
  rfclose(f);
  if (!error) return;
  // Part of a file is no saved table: none of it goes in, and the file is kept.
  for (uint32_t i = 0; i < nHiscoreRanges; i++) {
    std::memset(HiscoreMemRangeTable[i].Data, 0, HiscoreMemRangeTable[i].Length);
    HiscoreMemRangeTable[i].Loaded = 0;
  }
  nHiFileRead = HI_READ_FAILED;
  cnotice(2, "%s could not be read (%s): the game starts without it and leaves it as it is\n", path, rfread_cause(error));
}

// The bytes of the file at path past the table's go after it again: a file longer than the table
// (its extra bytes are ignored at the load) is never cut. A missing file has none. Null when they
// went, else why not: a file there that cannot be opened or read now is not saved over either.
const char* CopyTail(const char* path, RFILE* out) {
  errno = 0;
  RFILE* old = rfopen(path, "rb");
  if (!old) return rfwhat(path) == RFILE_AT_NONE ? nullptr : rfread_cause(errno ? errno : EIO);
  const char* failed = nullptr;
  if (rfsize(old) > int64_t(nHiscoreTableBytes)) {
    bool wrote = true;
    uint8_t chunk[4096];
    int64_t got = 0;
    const bool found = rfseek(old, nHiscoreTableBytes, RFILE_SEEK_SET) == 0;
    while (found && wrote && (got = rfread(chunk, 1, sizeof(chunk), old)) > 0) wrote = rfwrite(chunk, 1, size_t(got), out) == got;
    if (!found) failed = rfread_cause(EIO);
    else if (const int error = rfread_error(old)) failed = rfread_cause(error);
    else if (!wrote) failed = rfcause(rfreplace_error(), path);
  }
  rfclose(old);
  return failed;
}

// The cause is the failed step's, or the one given; a failed save leaves what stands at the path as
// it was.
void ReportFailedSave(const char* path, const char* cause = nullptr) {
  const int kind = rftarget(path);
  const bool kept = kind == RFILE_TARGET_FILE || kind == RFILE_TARGET_READ_ONLY;
  cnotice(3, "Could not save the high scores to %s (%s)%s\n", path, cause ? cause : rfcause(rfreplace_error(), path),
          kept ? ": the file on disk is as it was" : "");
}

void WriteSavedBytes() {
  char path[PATH_LEN];
  if (!HiPath(path)) return;
  if (nHiFileRead != HI_READ) {
    cnotice(3, "The high scores were not saved to %s: the file there %s\n", path,
            nHiFileRead == HI_MAY_NOT_READ ? "may not be read by this process" : "could not be read at the start");
    return;
  }
  RFILE* f = rfopen_replace(path);
  if (!f) {
    ReportFailedSave(path);
    return;
  }
  bool ok = true;
  for (uint32_t i = 0; i < nHiscoreRanges && ok; i++) {
    HiscoreMemRange& range = HiscoreMemRangeTable[i];
    OpenCpu(range);
    for (uint32_t k = 0; k < range.Length; k++) range.Data[k] = ReadByte(range.Address + k);
    CloseCpu();
    ok = rfwrite(range.Data, 1, range.Length, f) == int64_t(range.Length);
  }
  const char* tail = ok ? CopyTail(path, f) : nullptr;
  ok = ok && !tail;
  // Written beside the old file and renamed over it only when complete.
  if (!ok) rfclose(f);
  if (!ok || rfcommit(f) != 0) {
    ReportFailedSave(path, tail);
  } else if (rfreplace_error() == RFILE_MODE_NOT_KEPT) {
    cnotice(2, "Saved the high scores to %s, but %s\n", path, rfcause(RFILE_MODE_NOT_KEPT, path));
  }
}

}  // namespace

void HiscoreSearch_internal(RFILE* file, const char* name) {
  if (!file || !name) return;
  char piece[PIECE_LEN];
  const size_t nameLen = std::strlen(name);
  enum { SEARCHING, IN_SECTION, RANGES } phase = SEARCHING;
  while (rfgets(piece, sizeof(piece), file)) {
    if (phase == SEARCHING) {
      if (std::strncmp(piece, name, nameLen) == 0 && piece[nameLen] == ':') phase = IN_SECTION;
      continue;
    }
    if (std::strncmp(piece, "@delay=", 7) == 0) continue;
    uint32_t cpu, numbers[4];
    bool newForm;
    if (!ParseRangeLine(piece, &cpu, numbers, &newForm)) {
      if (phase == RANGES) break;
      continue;
    }
    if (nHiscoreRanges >= HISCORE_MAX_RANGES) break;
    StoreRange(name, cpu, numbers, newForm);
    phase = RANGES;
  }
}

void HiscoreSearch(RFILE* file, const char* name) {
  if (name) HiscoreSearch_internal(file, AliasOf(name));
}

int HiscoreOkToApply(int i) {
  if (i < 0 || uint32_t(i) >= nHiscoreRanges) return 0;
  const HiscoreMemRange& range = HiscoreMemRangeTable[i];
  return range.Loaded && range.State == 0 && range.Ready;
}

int HiscoreOkToApplyAll() {
  for (uint32_t i = 0; i < nHiscoreRanges; i++)
    if (!HiscoreOkToApply(int(i))) return 0;
  return 1;
}

int HiscoreOkToWrite() {
  if (nHiscoreRanges == 0 || bHiscoreWriteAllowed) return 1;
  for (uint32_t i = 0; i < nHiscoreRanges; i++) {
    const HiscoreMemRange& range = HiscoreMemRangeTable[i];
    if (!range.Loaded || range.State != 2) return 0;
  }
  return 1;
}

void HiscoreInit() {
  Debug_HiscoreInitted = 1;
  // Blocks of an earlier run went with its allocator table; start from an empty one whatever
  // that run's flags were.
  for (HiscoreMemRange& range : HiscoreMemRangeTable) range = HiscoreMemRange{};
  nHiscoreRanges = 0;
  nHiscoreTableBytes = 0;
  bHiscoreActive = bHiscoreWriteAllowed = bHiscoreAllReady = false;
  if (!DriverHasHiscores()) return;

  char path[PATH_LEN];
  RFILE* f = CindFolderFile(path, sizeof(path), szAppHiscorePath, "hiscore.dat") ? rfopen(path, "r") : nullptr;
  if (f) {
    HiscoreSearch(f, CindDrvGetTextA(DRV_NAME));
    bHiscoreActive = nHiscoreRanges > 0;
    const char* parent = CindDrvGetTextA(DRV_PARENT);
    if ((CindDrvGetFlags() & CDF_CLONE) && parent && !bHiscoreActive && rfseek(f, 0, RFILE_SEEK_SET) == 0) {
      HiscoreSearch(f, parent);
      bHiscoreActive = nHiscoreRanges > 0;
    }
    rfclose(f);
  }
  LoadSavedBytes();
  bHiscoreWriteAllowed = false;
}

void HiscoreApply() {
  if (!DriverHasHiscores() || !bHiscoreActive || bCindRunAheadFrame) return;
  if (nHiscoreRanges == 0) {
    bHiscoreWriteAllowed = bHiscoreAllReady = true;
    return;
  }
  if (!TableUsable()) return;

  uint32_t matches = 0;
  for (uint32_t i = 0; i < nHiscoreRanges; i++) {
    HiscoreMemRange& range = HiscoreMemRangeTable[i];
    if (!range.Loaded) {
      if (!bHiscoreWriteAllowed && ShowsSetUp(range)) matches++;
      continue;
    }
    if (range.State == 1) {
      bool same = true;
      OpenCpu(range);
      for (uint32_t k = 0; k < range.Length && same; k++) same = ReadByte(range.Address + k) == range.Data[k];
      CloseCpu();
      range.State = (same || range.NoConfirm) ? 2 : 0;
    }
    if (range.State == 0) range.Ready = ShowsSetUp(range) ? 1 : 0;
  }
  // Only ranges without saved data count, so this needs a table with no saved data at all.
  if (matches == nHiscoreRanges) bHiscoreWriteAllowed = true;
  if (HiscoreOkToApplyAll()) bHiscoreAllReady = true;
  if (!bHiscoreAllReady) return;
  for (uint32_t i = 0; i < nHiscoreRanges; i++) {
    if (!HiscoreOkToApply(int(i))) continue;
    HiscoreMemRange& range = HiscoreMemRangeTable[i];
    OpenCpu(range);
    for (uint32_t k = 0; k < range.Length; k++) pOpenConfig->write(range.Address + k, range.Data[k]);
    CloseCpu();
    range.Ready = 0;
    range.State = 1;
  }
}

void HiscoreReset(int flags) {
  if (!DriverHasHiscores() || !bHiscoreActive) return;
  bHiscoreWriteAllowed = bHiscoreAllReady = false;
  if (nHiscoreRanges == 0) return;
  const bool usable = TableUsable();
  for (uint32_t i = 0; i < nHiscoreRanges; i++) {
    HiscoreMemRange& range = HiscoreMemRangeTable[i];
    range.Ready = 0;
    range.State = 0;
    if (flags & HISCORE_RESET_NOCONFIRM) {
      cprintf(0, "-- Hiscore NoConfirm configured for address range %x\n", range.Address);
      range.NoConfirm = 1;
    }
    if (!range.Loaded || !usable) continue;
    // Stale values from before the reset must not pass for the game's new table.
    OpenCpu(range);
    if (!(flags & HISCORE_RESET_KEEP_MEMORY)) {
      pOpenConfig->write(range.Address, uint8_t(~range.StartValue));
      if (range.Length >= 2) pOpenConfig->write(range.Address + range.Length - 1, uint8_t(~range.EndValue));
    }
    CloseCpu();
  }
}

int HiscoreScan(int action, int* minVersion) {
  if (minVersion) *minVersion = 0x029743;
  if (!CindAcb) return 0;
  for (uint32_t i = 0; i < nHiscoreRanges; i++) {
    HiscoreMemRange& range = HiscoreMemRangeTable[i];
    // The buffer and its size belong to this run: a load never replaces them.
    uint8_t* data = range.Data;
    uint32_t length = range.Length;
    CindStateArea area{&range, uint32_t(sizeof(range)), 0, "HiscoreMemRange[i]"};
    CindAcb(&area);
    if (action & ACB_WRITE) {
      range.Data = data;
      range.Length = length;
    }
  }
  return 0;
}

void HiscoreExit() {
  if (DriverHasHiscores() && bHiscoreActive && nHiscoreRanges && TableUsable() && HiscoreOkToWrite())
    WriteSavedBytes();
  // Emptied whatever the switches say now, so the next run starts clean.
  FreeTable();
  bHiscoreActive = bHiscoreWriteAllowed = bHiscoreAllReady = false;
  Debug_HiscoreInitted = 0;
}
