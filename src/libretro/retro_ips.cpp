// IPS patch sets: one on/off option per description file found for the running driver; the enabled
// sets' "#define" lines and patches act when the game is loaded again.
#include <cstdlib>
#include <cstring>
#include <string>

#include "libretro/retro_core.h"
#include "platform/dir/dir.h"
#include "platform/file/file_stream.h"

// Finds patch description files, offers them to the host as options and patches ROM data in
// memory. create_variables_from_ipses builds the options, and apply_ipses_from_variables moves the
// enabled paths into sEnabledSets. IpsPatchInit then raises bDoIpsPatch and reads the defines,
// after which IpsApplyPatches serves one ROM per call. IpsPatchExit clears this state and is also
// called while the options are applied, so IpsPatchInit has to come after that. Lines are split by
// strqtoken, which keeps one shared position, so one line must be finished before another is
// begun.
std::vector<ips_core_option> ips_core_options;
// One description file, used when no set is enabled; empty means there is none.
char szAppIpsPath[MAX_PATH_LEN];
uint32_t nIpsDrvDefine = 0;

namespace {

SearchPathTable sIpsPaths;
// Paths of the chosen sets. They are kept here because the options themselves are switched back to
// "disabled" once read.
std::vector<std::string> sEnabledSets;

// Section names of the description files. LocaleOfLanguage returns indexes into this list, so the
// two must change together.
const char* const kLocales[12] = {"en_US", "zh_CN", "zh_TW", "ja_JP", "ko_KR", "fr_FR",
                                  "es_ES", "it_IT", "de_DE", "pt_BR", "pl_PL", "hu_HU"};
constexpr char kWordSeparators[] = " \t\r\n";
// With parentheses as separators "CRC(1234abcd)" gives two words, "CRC" and "1234abcd".
constexpr char kPatchSeparators[] = " \t\r\n()";

// Points into the caller's line buffer, so it is of use only until that buffer is filled again.
char* sTokenPosition = nullptr;

struct DefineName {
  const char* name;
  uint32_t bit;
  int slot;  // nIpsMemExpLen index of its size, -1 for none
};
const DefineName kDefines[] = {
    {"IPS_PGM_SPRHACK", 0x0002, -1}, {"IPS_PGM_MAPHACK", 0x0004, -1}, {"IPS_PGM_SNDOFFS", 0x0008, -1},
    {"IPS_LOAD_EXPAND", 0x0010, 1},  {"IPS_EXTROM_INCL", 0x0020, 2},  {"IPS_PRG1_EXPAND", 0x0040, 3},
    {"IPS_PRG2_EXPAND", 0x0080, 4},  {"IPS_GRA1_EXPAND", 0x0100, 5},  {"IPS_GRA2_EXPAND", 0x0200, 6},
    {"IPS_GRA3_EXPAND", 0x0400, 7},  {"IPS_ACPU_EXPAND", 0x0800, 8},  {"IPS_SND1_EXPAND", 0x1000, 9},
    {"IPS_SND2_EXPAND", 0x2000, 10}, {"IPS_SNES_VRAMHK", 0x4000, -1},
};

int LocaleOfLanguage(unsigned language) {
  switch (language) {
    case 1: return 3;    // Japanese
    case 2: return 5;    // French
    case 3: return 6;    // Spanish
    case 4: return 8;    // German
    case 5: return 7;    // Italian
    case 7: return 9;    // Brazilian Portuguese
    case 10: return 4;   // Korean
    case 11: return 2;   // Traditional Chinese
    case 12: return 1;   // Simplified Chinese
    case 14: return 10;  // Polish
    case 31: return 11;  // Hungarian
    default: return 0;
  }
}

// A line without the UTF-8 byte-order mark at its start.
char* SkipBom(char* line) {
  return (std::strncmp(line, "\xEF\xBB\xBF", 3) == 0) ? line + 3 : line;
}

// The ".dat" files to read: the enabled sets, or the description given as content.
std::vector<std::string> PatchFiles() {
  if (!sEnabledSets.empty()) return sEnabledSets;
  if (szAppIpsPath[0]) return {szAppIpsPath};
  return {};
}

bool ContainsNoCase(const char* text, const char* part) {
  const size_t n = std::strlen(part);
  for (const char* p = text; *p; p++)
    if (strncasecmp(p, part, n) == 0) return true;
  return false;
}

// rom and patch point into the line buffer and must be used before the next line is read. crc is 0
// when the line gives none.
struct PatchLine {
  const char* rom;
  const char* patch;
  uint64_t offset;
  uint32_t crc;
};

// Goes on with the line whose first word the caller has taken. The patch name is split at white
// space alone, so parentheses in a file name survive. False means that there was no second word.
bool ReadPatchLine(char* first, PatchLine* line) {
  line->rom = first;
  line->patch = strqtoken(nullptr, kWordSeparators);
  if (!line->patch) return false;
  line->offset = 0;
  line->crc = 0;
  for (char* w = strqtoken(nullptr, kPatchSeparators); w; w = strqtoken(nullptr, kPatchSeparators)) {
    // "IPS_OFFSET_016" has 14 characters; its digits are read as decimal 16 and shifted by 20
    // bits, giving 0x1000000. A number outside the list changes nothing.
    if (std::strncmp(w, "IPS_OFFSET_", 11) == 0 && std::strlen(w) == 14) {
      static const char* const kOffsets[] = {"016", "032", "048", "064", "080", "096", "112", "128", "144"};
      for (const char* o : kOffsets)
        if (std::strcmp(w + 11, o) == 0) line->offset = uint64_t(std::atoi(o)) << 20;
    } else if (ContainsNoCase(w, "crc")) {
      if (const char* digits = strqtoken(nullptr, kPatchSeparators)) {
        const size_t n = std::strlen(digits);
        // Keeps the last eight characters: "0x1234abcd" has ten, so reading starts at the third.
        line->crc = uint32_t(std::strtoul(digits + (n > 8 ? n - 8 : 0), nullptr, 16));
      }
    }
  }
  return true;
}

// Walks one IPS file; measure mode reports the largest end, apply mode writes the records that
// lie inside the buffer.
void WalkPatch(RFILE* f, uint8_t* rom, bool measure, uint64_t offset, uint32_t length, uint64_t* largest, bool* walked) {
  uint8_t head[5];
  if (rfread(head, 1, 5, f) != 5 || std::memcmp(head, "PATCH", 5) != 0) return;
  for (;;) {
    uint8_t r[3];
    if (rfread(r, 1, 3, f) != 3 || std::memcmp(r, "EOF", 3) == 0) return;
    // The record's offset has three bytes, high byte first: 01 00 20 gives 0x010020, and the
    // offset of the patch line is added to it.
    const uint64_t at = offset + (uint64_t(r[0]) << 16 | uint64_t(r[1]) << 8 | r[2]);
    uint8_t n[2];
    if (rfread(n, 1, 2, f) != 2) return;
    uint32_t size = uint32_t(n[0]) << 8 | n[1];
    bool run = false;
    uint8_t fill = 0;
    // Size 0 marks a run: a two-byte length and one fill byte follow in place of data.
    if (size == 0) {
      uint8_t rl[3];
      if (rfread(rl, 1, 3, f) != 3) return;
      size = uint32_t(rl[0]) << 8 | rl[1];
      fill = rl[2];
      run = true;
    }
    const uint64_t end = at + size;
    if (measure) {
      // The bytes of a run have been read already, while plain data must be skipped to reach the
      // next record.
      if (!run && rfseek(f, size, RFILE_SEEK_CUR) != 0) return;
      *walked = true;
      if (end > *largest) *largest = end;
      continue;
    }
    // A record that crosses the end of the buffer is left out whole. Its data is still skipped
    // below, or the next record would be read from the middle of it.
    const bool fits = rom && end <= length;
    if (run) {
      if (fits) std::memset(rom + at, fill, size);
    } else if (fits) {
      if (rfread(rom + at, 1, size, f) != int64_t(size)) return;
    } else if (rfseek(f, size, RFILE_SEEK_CUR) != 0) {
      return;
    }
  }
}

void ApplyPatchFile(const char* datPath, const PatchLine& line, uint8_t* rom, bool measure, uint32_t length,
                    uint64_t* largest, bool* walked) {
  // Patch names come from the file: they name files beside it, never paths.
  if (!IsPlainName(line.patch)) return;
  char folder[MAX_PATH_LEN];
  CopyText(folder, datPath);
  if (!CutAtLastSeparator(folder)) return;
  char path[MAX_PATH_LEN];
  // "fix" becomes "fix.ips", while "FIX.IPS" is kept because the test ignores case.
  const char* suffix = ContainsNoCase(line.patch, ".ips") ? "" : ".ips";
  if (!PathFormat(path, "%s%c%s%s", folder, PATH_SEP, line.patch, suffix)) return;
  RFILE* f = rfopen(path, "rb");
  if (!f) return;
  WalkPatch(f, rom, measure, line.offset, length, largest, walked);
  rfclose(f);
}

}  // namespace

// Splits like strtok, but a quoted word keeps its blanks: "a b.bin" in quotes is one word. The
// text is changed in place, as zeros replace separators and closing quotes. A null text goes on
// where the last call stopped, and null is returned when no word is left.
char* strqtoken(char* text, const char* separators) {
  char* p = text ? text : sTokenPosition;
  if (!p) return nullptr;
  auto isSeparator = [separators](char c) { return c != '\0' && std::strchr(separators, c) != nullptr; };
  while (isSeparator(*p)) p++;
  if (*p == '\0') {
    sTokenPosition = p;
    return nullptr;
  }
  char* word = p;
  if (*p == '"') {
    word = ++p;
    char* close = std::strchr(p, '"');
    if (!close) {
      sTokenPosition = p + std::strlen(p);
      return word;
    }
    *close = '\0';
    p = close + 1;
  }
  while (*p && !isSeparator(*p)) p++;
  if (*p) *p++ = '\0';
  sTokenPosition = p;
  return word;
}

// Slot 0 is set before the file is looked for, so the default folder works even when 1 is returned
// for a missing file. A line "CoreIpsPaths[3] patches" puts "patches" in slot 3, and a later line
// with the same number replaces it.
int LoadSearchPathFile(SearchPathTable& slots, char* defaultFolder, const char* fileName, const char* labelStem) {
  std::memset(slots, 0, sizeof(slots));
  CutTrailingSeparator(defaultFolder);
  CopyText(slots[0], defaultFolder);
  char path[MAX_PATH_LEN];
  RFILE* f = nullptr;
  if (CindFolderFile(path, sizeof(path), szAppPathDefPath, fileName)) f = rfopen(path, "rt");
  if (!f && PathFormat(path, "%s%c%s", g_rom_dir, PATH_SEP, fileName)) f = rfopen(path, "rt");
  if (!f) return 1;
  char line[1024];
  while (rfgets(line, sizeof(line), f)) {
    const char* p = line;
    while (*p == ' ' || *p == '\t') p++;
    for (int n = 1; n <= 19; n++) {
      char label[64];
      std::snprintf(label, sizeof(label), "%s[%d] ", labelStem, n);
      if (std::strncmp(p, label, std::strlen(label)) != 0) continue;
      std::string value = p + std::strlen(label);
      while (!value.empty() && (value.back() == '\n' || value.back() == '\r')) value.pop_back();
      // A folder that does not fit is skipped rather than cut into another one.
      if (value.size() < MAX_PATH_LEN) CopyText(slots[n], value.c_str());
    }
  }
  rfclose(f);
  return 0;
}

// The file is open during the callback and closed here afterwards, so the callback must neither
// close nor keep it.
void ForEachDatFile(SearchPathTable& slots, const char* subfolder,
                    const std::function<void(const char* path, const char* name, RFILE* file)>& found) {
  for (int slot = 0; slot < SEARCH_PATH_SLOTS; slot++) {
    if (!slots[slot][0]) continue;
    CutTrailingSeparator(slots[slot]);
    char folder[MAX_PATH_LEN];
    if (subfolder ? !PathFormat(folder, "%s%c%s%c", slots[slot], PATH_SEP, subfolder, PATH_SEP)
                  : !PathFormat(folder, "%s%c", slots[slot], PATH_SEP))
      continue;
    PlatformDir* dir = PlatformDirOpen(folder, true);
    if (!dir) continue;
    while (PlatformDirNext(dir)) {
      const char* name = PlatformDirEntryName(dir);
      const char* dot = std::strrchr(name, '.');
      // The case of the extension counts, so "SET.DAT" is passed over.
      if (PlatformDirEntryIsDir(dir) || !dot || std::strcmp(dot, ".dat") != 0) continue;
      char path[MAX_PATH_LEN];
      if (!PathFormat(path, "%s%s", folder, name)) continue;
      RFILE* f = rfopen(path, "rb");
      if (!f) continue;
      found(path, name, f);
      rfclose(f);
    }
    PlatformDirClose(dir);
  }
}

int CoreIpsPathsLoad() { return LoadSearchPathFile(sIpsPaths, szAppIpsesPath, "ips_path.opt", "CoreIpsPaths"); }

const char* IpsSearchPath(int slot) { return (slot >= 0 && slot < SEARCH_PATH_SLOTS) ? sIpsPaths[slot] : ""; }

// Collects the lines from the locale's header to the next line that starts with a bracket. The
// caller must free the result, which is null for a missing or empty section. Rewinding first lets
// one open file be searched for several locales.
char* ReadIpsDescription(RFILE* file, int locale) {
  if (!file || locale < 0 || locale >= 12) return nullptr;
  rfseek(file, 0, RFILE_SEEK_SET);
  char header[16];
  std::snprintf(header, sizeof(header), "[%s]", kLocales[locale]);
  char line[4096];
  bool inSection = false;
  std::string text;
  bool any = false;
  while (rfgets(line, sizeof(line), file)) {
    if (!inSection) {
      inSection = std::strncmp(line, header, std::strlen(header)) == 0;
      continue;
    }
    if (line[0] == '[') break;
    line[std::strcspn(line, "\r\n")] = '\0';
    // Tested with a flag rather than by an empty text, so a blank first line still gets its line
    // break.
    if (any) text += "\r\n";
    text += line;
    any = true;
  }
  if (text.empty()) return nullptr;
  return strdup(text.c_str());
}

// Rebuilds the option list for the running driver and returns its size, or -2 when there is no
// driver.
int create_variables_from_ipses() {
  const char* driver = CindDrvGetTextA(DRV_NAME);
  if (!driver) return -2;
  ips_core_options.clear();
  CoreIpsPathsLoad();
  unsigned language = RETRO_LANGUAGE_ENGLISH;
  if (!environ_cb || !environ_cb(RETRO_ENVIRONMENT_GET_LANGUAGE, &language)) language = RETRO_LANGUAGE_ENGLISH;
  const int locale = LocaleOfLanguage(language);
  int count = 0;
  ForEachDatFile(sIpsPaths, driver, [&](const char* path, const char* name, RFILE* f) {
    char* text = ReadIpsDescription(f, locale);
    // The host's language is tried first, then en_US, then zh_CN; after that the file name serves
    // as the title.
    if (!text) text = ReadIpsDescription(f, 0);
    if (!text) text = ReadIpsDescription(f, 1);
    std::string all = text ? text : name;
    std::free(text);
    const size_t cut = all.find_first_of("\r\n");
    ips_core_option o;
    o.dat_path = path;
    o.option_name = "zyvo-ips-" + std::string(driver) + "-" + std::to_string(count);
    // Without a line break cut is npos, and the minimum limits that case too.
    o.friendly_name = all.substr(0, std::min<size_t>(cut, MAX_PATH_LEN - 1));
    std::string info;
    if (cut != std::string::npos) {
      const size_t start = all.find_first_not_of("\r\n", cut);
      if (start != std::string::npos) info = all.substr(start);
    }
    for (char& c : info)
      if (c == '\r') c = ' ';
    o.info = info.empty() ? (pSelLangStr[125] ? pSelLangStr[125] : "") : info;
    ips_core_options.push_back(o);
    count++;
  });
  return count;
}

int reset_ipses_from_variables() { return DisableOptions(ips_core_options) ? 0 : -1; }

// Returns the number of sets taken over, -2 when patched sets are off, or -1 when an option could
// not be switched back.
int apply_ipses_from_variables() {
  if (!bPatchedRomsetsEnabled) {
    DisableOptions(ips_core_options);
    return -2;
  }
  // Empties the list first, or the sets of an earlier call would be kept beside the new ones.
  IpsPatchExit();
  int count = 0;
  for (const ips_core_option& o : ips_core_options) {
    const char* v = GetVariable(o.option_name.c_str());
    if (!v || std::strcmp(v, "enabled") != 0) continue;
    sEnabledSets.push_back(o.dat_path);
    count++;
    if (!SetVariable(o.option_name.c_str(), "disabled")) return -1;
  }
  return count;
}

void IpsPatchInit() {
  // Must be set first, because GetIpsDrvDefine returns at once without it.
  bDoIpsPatch = true;
  GetIpsDrvDefine();
}

void IpsPatchExit() {
  sEnabledSets.clear();
  std::memset(nIpsMemExpLen, 0, sizeof(nIpsMemExpLen));
  nIpsDrvDefine = 0;
  bDoIpsPatch = false;
}

// Reads the word after a define's name from the line strqtoken is working on, so it must be called
// right after that name was taken.
uint32_t ParseIpsExpansionSize() {
  const char* word = strqtoken(nullptr, kWordSeparators);
  if (!word) return 0;
  if (std::strncmp(word, "EXP_VALUE_", 10) == 0 && std::strlen(word) == 13) {
    const char* d = word + 10;
    // Accepts 001 to 008, 010 to 080 and 100 to 800, read as hexadecimal units of 0x10000:
    // "EXP_VALUE_010" gives 0x10 * 0x10000 = 0x100000.
    const bool ones = d[0] == '0' && d[1] == '0' && d[2] >= '1' && d[2] <= '8';
    const bool tens = d[0] == '0' && d[1] >= '1' && d[1] <= '8' && d[2] == '0';
    const bool hundreds = d[0] >= '1' && d[0] <= '8' && d[1] == '0' && d[2] == '0';
    if (ones || tens || hundreds) return uint32_t(std::strtoul(d, nullptr, 16)) * 0x10000;
  }
  char* end = nullptr;
  const unsigned long v = std::strtoul(word, &end, 16);
  return end == word ? 0 : uint32_t(v);
}

// Starts from zero and joins the defines of the files: bits are combined, and the largest size
// wins in a slot.
void GetIpsDrvDefine() {
  if (!bDoIpsPatch) return;
  nIpsDrvDefine = 0;
  std::memset(nIpsMemExpLen, 0, sizeof(nIpsMemExpLen));
  for (const std::string& file : PatchFiles()) {
    RFILE* f = rfopen(file.c_str(), "rb");
    if (!f) continue;
    char line[MAX_PATH_LEN];
    while (rfgets(line, sizeof(line), f)) {
      const char* first = strqtoken(SkipBom(line), kWordSeparators);
      if (!first) continue;
      // Defines must lead the file: the first other word ends the reading, and just blank lines
      // are passed over.
      if (std::strcmp(first, "#define") != 0) break;
      const char* name = strqtoken(nullptr, kWordSeparators);
      if (!name) break;
      for (const DefineName& d : kDefines) {
        if (std::strcmp(name, d.name) != 0) continue;
        nIpsDrvDefine |= d.bit;
        if (d.slot >= 0) {
          const uint32_t size = ParseIpsExpansionSize();
          if (size > uint32_t(nIpsMemExpLen[d.slot])) nIpsMemExpLen[d.slot] = int32_t(size);
          // Marks the size in slot 1 as declared, which keeps IpsApplyPatches from replacing it
          // with a measured one.
          if (d.slot == 1) nIpsMemExpLen[0] = 1;
        }
      }
    }
    rfclose(f);
  }
}

// Runs the patch lines that fit one ROM by CRC, or by name without regard to case. With measure
// set nothing is written to the ROM, and the largest record end is gathered instead.
void IpsApplyPatches(uint8_t* rom, char* romName, uint32_t crc, bool measure, uint32_t length) {
  if (!bDoIpsPatch) return;
  bool gate = false;
  int defines = 0;
  uint64_t largest = 0;
  bool walked = false;
  for (const std::string& file : PatchFiles()) {
    // After a file with defines, gate stays set for the files that follow. Such a file is then
    // left at its own first "#define", so the patch lines below it do not run, while a file
    // without defines still adds its patches.
    if (defines > 0) {
      gate = true;
      defines = 0;
    }
    RFILE* f = rfopen(file.c_str(), "rb");
    if (!f) continue;
    char line[MAX_PATH_LEN];
    while (rfgets(line, sizeof(line), f)) {
      char* text = SkipBom(line);
      // The description sections begin here, so the patch lines must stand above them.
      if (text[0] == '[') break;
      char* first = strqtoken(text, kWordSeparators);
      if (!first) continue;
      if (std::strcmp(first, "#define") == 0) {
        if (gate) break;
        defines++;
        continue;
      }
      if (first[0] == '#') continue;
      PatchLine patch;
      if (!ReadPatchLine(first, &patch)) continue;
      if (!(patch.crc == crc || (romName && strcasecmp(patch.rom, romName) == 0))) continue;
      ApplyPatchFile(file.c_str(), patch, rom, measure, length, &largest, &walked);
    }
    rfclose(f);
  }
  // A declared size, marked in slot 0, takes precedence over the measured end. Without one the end
  // is limited to INT32_MAX, and 0 is stored when no record was found.
  if (measure && nIpsMemExpLen[0] == 0) nIpsMemExpLen[1] = walked ? int32_t(std::min<uint64_t>(largest, INT32_MAX)) : 0;
}
