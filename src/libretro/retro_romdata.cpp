// Romdata sets: a text file that stands in for a driver's ROM list and archive name. One on/off
// option per file naming the running driver; one picked set acts when the game is loaded again.
#include <cstdlib>
#include <cstring>
#include <string>

#include "libretro/retro_core.h"
#include "platform/dir/dir.h"
#include "platform/file/file_stream.h"

// Finds romdata files, offers those for the running driver as options and loads the picked one in
// place of the driver's ROM list. create_variables_from_romdatas scans the search folders,
// apply_romdatas_from_variables puts the picked path into szRomdataName, and RomDataInit parses
// that file into pDataRomDesc and the header behind pRDI. RomDataExit undoes this and gives the
// driver its own archive name back. Picking has to come before loading, since the parser reads
// whatever path szRomdataName holds.
std::vector<romdata_core_option> romdata_core_options;
char szRomdataName[MAX_PATH_LEN];

namespace {

constexpr int kSearchSlots = 21;
char sRomDataPaths[kSearchSlots][MAX_PATH_LEN];
// Braces, commas and bars count as separators, so a line written like a C initialiser splits into
// name, size, checksum and type words.
constexpr char kSeparators[] = " \t\r\n,%:|{}";
// Backs the pointer RomdataGetDrvName returns; the next successful call overwrites it.
char sDrvNameBuffer[MAX_PATH_LEN];
// Entries the fill pass may store: what the counting pass found.
int sCapacity = 0;

struct TypeWord {
  const char* word;
  uint32_t value;
};
// The values of all words on a line are combined with OR: CRF_PRG with CPS1_TILES gives 0x100004,
// and SEGA_MD_ROM_LOAD16_BYTE with SEGA_MD_ROM_OFFS_000001 gives 0x32. Words for different systems
// share low numbers, so one line should use the words of one system. Matching is case-sensitive.
const TypeWord kTypeWords[] = {
    {"CRF_PRG", 0x100000},
    {"CRF_GRA", 0x200000},
    {"CRF_SND", 0x400000},
    {"CRF_ESS", 0x1000000},
    {"CRF_BIOS", 0x2000000},
    {"CRF_SELECT", 0x4000000},
    {"CRF_OPT", 0x8000000},
    {"CRF_NODUMP", 0x10000000},
    {"CPS2_PRG_68K", 1},
    {"CPS1_68K_PROGRAM_BYTESWAP", 1},
    {"SEGA_MD_ROM_OFFS_000000", 1},
    {"CPS2_PRG_68K_SIMM", 2},
    {"CPS1_68K_PROGRAM_NO_BYTESWAP", 2},
    {"SEGA_MD_ROM_OFFS_000001", 2},
    {"CPS2_PRG_68K_XOR_TABLE", 3},
    {"CPS1_Z80_PROGRAM", 3},
    {"SEGA_MD_ROM_OFFS_020000", 3},
    {"CPS1_TILES", 4},
    {"SEGA_MD_ROM_OFFS_080000", 4},
    {"CPS2_GFX", 5},
    {"CPS1_OKIM6295_SAMPLES", 5},
    {"SEGA_MD_ROM_OFFS_100000", 5},
    {"CPS2_GFX_SIMM", 6},
    {"CPS1_QSOUND_SAMPLES", 6},
    {"SEGA_MD_ROM_OFFS_100001", 6},
    {"CPS2_GFX_SPLIT4", 7},
    {"CPS1_PIC", 7},
    {"SEGA_MD_ROM_OFFS_200000", 7},
    {"CPS2_GFX_SPLIT8", 8},
    {"CPS1_EXTRA_TILES_SF2EBBL_400000", 8},
    {"SEGA_MD_ROM_OFFS_300000", 8},
    {"CPS2_GFX_19XXJ", 9},
    {"CPS1_EXTRA_TILES_400000", 9},
    {"SEGA_MD_ROM_RELOAD_200000_200000", 9},
    {"CPS2_PRG_Z80", 0xA},
    {"CPS1_EXTRA_TILES_SF2KORYU_400000", 0xA},
    {"SEGA_MD_ROM_RELOAD_100000_300000", 0xA},
    {"CPS1_EXTRA_TILES_SF2B_400000", 0xB},
    {"CPS2_QSND", 0xC},
    {"CPS1_EXTRA_TILES_SF2MKOT_400000", 0xC},
    {"CPS2_QSND_SIMM", 0xD},
    {"CPS2_QSND_SIMM_BYTESWAP", 0xE},
    {"SEGA_MD_ROM_LOAD_NORMAL", 0x10},
    {"SEGA_MD_ROM_LOAD16_WORD_SWAP", 0x20},
    {"SEGA_MD_ROM_LOAD16_BYTE", 0x30},
    {"SEGA_MD_ROM_LOAD16_WORD_SWAP_CONTINUE_040000_100000", 0x40},
    {"SEGA_MD_ROM_LOAD_NORMAL_CONTINUE_020000_080000", 0x50},
};

bool IsComment(const char* word) { return word[0] == '#' || (word[0] == '/' && word[1] == '/'); }

// The whole word must be hexadecimal, with or without 0x: "80000" means 0x80000, and "12z" is
// refused. On failure the value is left untouched.
bool ReadHex(const char* word, uint32_t* value) {
  if (!word || !*word) return false;
  char* end = nullptr;
  const unsigned long v = std::strtoul(word, &end, 16);
  if (end == word || *end != '\0') return false;
  *value = uint32_t(v);
  return true;
}

// A keyword value that fits a 260-byte field; a longer one is skipped, never cut.
bool StoreField(char (&field)[MAX_PATH_LEN], const char* value) {
  if (!value || std::strlen(value) >= MAX_PATH_LEN) return false;
  CopyText(field, value);
  return true;
}

// Callers make sure pDataRomDesc is set. The entry names are freed before the array that holds
// them, and the archive name is restored before the header is wiped, because that call still needs
// DrvName and nDriverId. The indexes go back to -1 since 0 would be a valid driver and a valid
// last entry.
void DropLoadedSet() {
  for (int i = 0; i <= pRDI->nDescCount && i < sCapacity; i++) std::free(pDataRomDesc[i].name);
  std::free(pDataRomDesc);
  pDataRomDesc = nullptr;
  if (pRDI->nDriverId != -1) CindDrvSetZipName(pRDI->DrvName, pRDI->nDriverId);
  std::memset(pRDI, 0, sizeof(*pRDI));
  pRDI->nDriverId = -1;
  pRDI->nDescCount = -1;
  sCapacity = 0;
}

}  // namespace

// Clears all slots first so that no folder from an earlier load remains. Slot 0 is the core's own
// romdata folder.
int CoreRomDataPathsLoad() {
  std::memset(sRomDataPaths, 0, sizeof(sRomDataPaths));
  CutTrailingSeparator(szAppRomdatasPath);
  CopyText(sRomDataPaths[0], szAppRomdatasPath);
  return LoadSearchPathFile(sRomDataPaths, "romdata_path.opt", "CoreRomDataPaths");
}

// An index out of range yields an empty string, not null.
const char* RomDataSearchPath(int slot) { return (slot >= 0 && slot < kSearchSlots) ? sRomDataPaths[slot] : ""; }

// Returns -1 if the file cannot be opened, 0 if it is empty, unreadable or holds bytes outside the
// accepted patterns, 1 for pure ASCII, and 2 or 3 for the longest UTF-8 sequence seen. The bytes
// C3 A9 in otherwise plain text give 2. Four-byte sequences fall under 0.
int RomDataDetectEncoding() {
  RFILE* f = rfopen(szRomdataName, "rb");
  if (!f) return -1;
  const int64_t size = rfsize(f);
  std::string bytes(size > 0 ? size_t(size) : 0, '\0');
  const bool read = size > 0 && rfread(bytes.data(), 1, bytes.size(), f) == size;
  rfclose(f);
  if (!read) return 0;
  bool two = false, three = false;
  for (size_t i = 0; i < bytes.size(); i++) {
    const uint8_t b = uint8_t(bytes[i]);
    if (b < 0x80) continue;
    auto continuation = [&](size_t k) { return k < bytes.size() && (uint8_t(bytes[k]) & 0xC0) == 0x80; };
    if (b >= 0xC0 && b <= 0xDF) {
      if (!continuation(i + 1)) return 0;
      two = true;
      i += 1;
    } else if (b >= 0xE0 && b <= 0xEF) {
      if (i + 2 >= bytes.size()) return 3;
      if (!continuation(i + 1) || !continuation(i + 2)) return 0;
      three = true;
      i += 2;
    } else {
      return 0;
    }
  }
  return three ? 3 : two ? 2 : 1;
}

// The first DrvName line decides, even when its value is missing or too long; the result is then
// null, as it is for a file that cannot be opened.
char* RomdataGetDrvName() {
  RFILE* f = rfopen(szRomdataName, "rb");
  if (!f) return nullptr;
  char line[MAX_PATH_LEN];
  char* result = nullptr;
  while (rfgets(line, sizeof(line), f)) {
    const char* first = strqtoken(line, kSeparators);
    if (!first || IsComment(first) || strcasecmp(first, "DrvName") != 0) continue;
    const char* value = strqtoken(nullptr, kSeparators);
    if (value && StoreField(sDrvNameBuffer, value)) result = sDrvNameBuffer;
    break;
  }
  rfclose(f);
  return result;
}

int create_variables_from_romdatas() {
  std::string match;
  // With a set loaded, its own DrvName is what other files are compared to; otherwise the running
  // driver's name is used. Having neither returns -2.
  if (pDataRomDesc && pRDI->nDescCount != -1) {
    match = pRDI->DrvName;
  } else {
    const char* driver = CindDrvGetTextA(DRV_NAME);
    if (!driver) return -2;
    match = driver;
  }
  // The rebuilt options reach the host at the next set_environment, which reads this vector.
  romdata_core_options.clear();
  CoreRomDataPathsLoad();
  int count = 0;
  for (int slot = 0; slot < kSearchSlots; slot++) {
    if (!sRomDataPaths[slot][0]) continue;
    CutTrailingSeparator(sRomDataPaths[slot]);
    char folder[MAX_PATH_LEN];
    if (!PathFormat(folder, "%s%c", sRomDataPaths[slot], PATH_SEP)) continue;
    PlatformDir* dir = PlatformDirOpen(folder, true);
    if (!dir) continue;
    while (PlatformDirNext(dir)) {
      const char* name = PlatformDirEntryName(dir);
      const char* dot = std::strrchr(name, '.');
      // The extension check is case-sensitive, so a file ending in ".DAT" is passed over.
      if (PlatformDirEntryIsDir(dir) || !dot || std::strcmp(dot, ".dat") != 0) continue;
      char path[MAX_PATH_LEN];
      if (!PathFormat(path, "%s%s", folder, name)) continue;
      RFILE* f = rfopen(path, "rb");
      if (!f) continue;
      bool driverMatches = false, haveFullName = false;
      std::string fullName;
      char line[MAX_PATH_LEN];
      // DrvName and FullName may come in either order; the option is added once both have been
      // seen. A file lacking one of them adds nothing, while a FullName line without a value shows
      // the path instead.
      while (rfgets(line, sizeof(line), f)) {
        const char* first = strqtoken(line, kSeparators);
        if (!first || IsComment(first)) continue;
        if (strcasecmp(first, "DrvName") == 0) {
          const char* value = strqtoken(nullptr, kSeparators);
          // Another driver's file is given up at once, without reading its ROM lines.
          if (!value || strcasecmp(value, match.c_str()) != 0) break;
          driverMatches = true;
        } else if (strcasecmp(first, "FullName") == 0) {
          const char* value = strqtoken(nullptr, kSeparators);
          fullName = value ? value : path;
          haveFullName = true;
        }
        if (driverMatches && haveFullName) {
          // The number runs on across all folders, which keeps keys distinct: the second match for
          // driver "abc" gets zyvo-romdata-abc-1. It follows the order in which the folders list
          // their files.
          romdata_core_options.push_back({path, "zyvo-romdata-" + match + "-" + std::to_string(count), fullName});
          count++;
          break;
        }
      }
      rfclose(f);
    }
    PlatformDirClose(dir);
  }
  return count;
}

// Options the host has no value for are skipped; the first refused write stops the loop with -1.
int reset_romdatas_from_variables() {
  for (const romdata_core_option& o : romdata_core_options) {
    if (GetVariable(o.option_name.c_str()) && !SetVariable(o.option_name.c_str(), "disabled")) return -1;
  }
  return 0;
}

// Returns -2 when patched romsets are disabled, after switching the options off, and -1 when
// nothing is enabled or a switch-off is refused. Otherwise the result is the position among the
// enabled options, not in the full list: with options 1 and 4 enabled, picking the second loads
// option 4 and returns 1.
int apply_romdatas_from_variables() {
  if (!bPatchedRomsetsEnabled) {
    for (const romdata_core_option& o : romdata_core_options)
      if (GetVariable(o.option_name.c_str()) && !SetVariable(o.option_name.c_str(), "disabled")) break;
    return -2;
  }
  std::vector<size_t> enabled;
  for (size_t i = 0; i < romdata_core_options.size(); i++) {
    const char* v = GetVariable(romdata_core_options[i].option_name.c_str());
    if (v && std::strcmp(v, "enabled") == 0) enabled.push_back(i);
  }
  if (enabled.empty()) return -1;
  const int pick = enabled.size() == 1 ? 0 : int(std::rand() % int(enabled.size()));
  // The old set has to go first, because RomDataInit merely counts while pDataRomDesc is set and
  // would not load the new file.
  if (pDataRomDesc) DropLoadedSet();
  CopyText(szRomdataName, romdata_core_options[enabled[size_t(pick)]].dat_path.c_str());
  // All enabled options are switched off, the picked one included, so a choice acts once.
  for (size_t i : enabled)
    if (!SetVariable(romdata_core_options[i].option_name.c_str(), "disabled")) return -1;
  return pick;
}

namespace {

// Counts the ROM lines of szRomdataName; the fill pass also stores the header and the entries.
int ParseFile(bool fill) {
  // Index of the last accepted ROM line: three lines give 2, none gives -1.
  int last = -1;
  // Only a file that cannot be opened stops the parse; the other encoding results are not acted
  // on.
  if (RomDataDetectEncoding() == -1) return -1;
  RFILE* f = rfopen(szRomdataName, "rb");
  if (!f) return -1;
  if (fill) pRDI->ExtraRom[0] = '\0';
  char line[MAX_PATH_LEN];
  while (rfgets(line, sizeof(line), f)) {
    char* first = strqtoken(line, kSeparators);
    if (!first || IsComment(first)) continue;
    const bool zip = strcasecmp(first, "ZipName") == 0, drv = strcasecmp(first, "DrvName") == 0;
    if (zip || drv) {
      const char* value = strqtoken(nullptr, kSeparators);
      if (!value) break;
      if (fill) StoreField(zip ? pRDI->ZipName : pRDI->DrvName, value);
    } else if (strcasecmp(first, "ExtraRom") == 0) {
      const char* value = strqtoken(nullptr, kSeparators);
      if (fill && value) StoreField(pRDI->ExtraRom, value);
    } else if (strcasecmp(first, "FullName") == 0) {
      strqtoken(nullptr, kSeparators);
    }
    uint32_t size, crc, type = 0;
    // Header lines reach this point too. Their value is already consumed, so the next token is
    // normally missing, ReadHex fails and the line is not counted as a ROM.
    if (!ReadHex(strqtoken(nullptr, kSeparators), &size) || !ReadHex(strqtoken(nullptr, kSeparators), &crc)) continue;
    // A word missing from the table may still be a hexadecimal number and is then combined as it
    // stands; anything else is ignored.
    for (const char* w = strqtoken(nullptr, kSeparators); w; w = strqtoken(nullptr, kSeparators)) {
      bool known = false;
      for (const TypeWord& t : kTypeWords) {
        if (std::strcmp(w, t.word) == 0) {
          type |= t.value;
          known = true;
          break;
        }
      }
      uint32_t v;
      if (!known && ReadHex(w, &v)) type |= v;
    }
    // A line whose type ends up 0 is not an entry. Both passes apply this test, which keeps their
    // numbering the same.
    if (type == 0) continue;
    last++;
    // The fill pass stores only the entries the counting pass made room for.
    if (fill && last < sCapacity) {
      CindRomDesc& d = pDataRomDesc[last];
      // Releases the name of an earlier fill; after the calloc in RomDataInit it is null, which
      // free accepts.
      std::free(d.name);
      d.name = strndup(first, 511);
      d.length = size;
      d.crc = crc;
      d.type = type;
    }
  }
  rfclose(f);
  return last;
}

}  // namespace

// Stores the entries again when a set is loaded, otherwise just counts them.
int ParseRomDataFile() { return ParseFile(pDataRomDesc != nullptr); }

int RomDataInit() {
  // A loaded set is only counted against, never filled over.
  const int last = ParseFile(false);
  if (last == -1 || pDataRomDesc) return last;
  pDataRomDesc = static_cast<CindRomDesc*>(std::calloc(size_t(last) + 1, sizeof(CindRomDesc)));
  if (!pDataRomDesc) return 0;
  // Has to be set before the fill pass, which stores no entry at or above this limit.
  sCapacity = last + 1;
  // While this is -1, dropping a set that failed to load leaves the driver's archive name alone.
  pRDI->nDriverId = -1;
  const int filled = ParseFile(true);
  // The file is read twice and could change in between, so the last index is capped at what was
  // allocated.
  pRDI->nDescCount = std::min(filled, sCapacity - 1);
  // The archive name becomes a path; one that could leave the folders drops the set.
  if (pRDI->nDescCount < 0 || !IsPlainName(pRDI->ZipName)) {
    DropLoadedSet();
    return -1;
  }
  pRDI->nDriverId = CindDrvGetIndex(pRDI->DrvName);
  // Points the driver at the set's archive; DropLoadedSet later puts DrvName back.
  if (pRDI->nDriverId != -1) CindDrvSetZipName(pRDI->ZipName, pRDI->nDriverId);
  return 0;
}

// Does nothing without a loaded set, so repeated calls are harmless. Unlike the drop made while
// picking, it also forgets the chosen file.
void RomDataExit() {
  if (!pDataRomDesc) return;
  DropLoadedSet();
  szRomdataName[0] = '\0';
}
