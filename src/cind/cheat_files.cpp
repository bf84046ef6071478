// Cheat files: the line-format databases, the per-game ".ini", ".dat" and ".vct" files, all into
// the cheat engine's one list in reading order.
#include "cind/cheat_files.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cind/cind.h"
#include "cind/host_settings.h"
#include "platform/file/file_stream.h"

namespace {

enum { PATH_MAX_LEN = 260, DB_LINE_LEN = 1024, INI_LINE_LEN = 8192 };
// Includes nest at most this deep, and one load follows at most this many of them, so that include
// chains and cycles stay bounded.
enum { INCLUDE_DEPTH_MAX = 8, INCLUDE_BUDGET = 64 };

CheatInfo* s_lastCheat = nullptr;
int s_includeBudget = 0;
// Paths of the .ini files being read, outermost first: an include of one of them is a cycle.
const char* s_openIni[INCLUDE_DEPTH_MAX + 2];
int s_openIniDepth = 0;

uint32_t HardwareFamily() { return CindDrvGetHardwareCode() & HARDWARE_PUBLIC_MASK; }

bool GenieHardware() {
  uint32_t hw = HardwareFamily();
  return hw == 0x1E000000 || hw == 0x1F000000;
}

// Hardware whose cheats are codes handed to the code hooks rather than memory writes.
bool CodeBasedHardware() { return GenieHardware() || HardwareFamily() == 0x22000000; }

const char* ParentName() {
  if (!(CindDrvGetFlags() & CDF_CLONE)) return nullptr;
  return CindDrvGetText(DRV_PARENT);
}

// Copies at most size - 1 bytes and always terminates.
void CopyText(char* dst, size_t size, const char* src) {
  if (!size) return;
  size_t n = src ? std::strlen(src) : 0;
  if (n >= size) n = size - 1;
  if (n) std::memcpy(dst, src, n);
  dst[n] = '\0';
}

const char* BaseName(const char* path) {
  const char* name = path;
  for (const char* p = path; *p; p++)
    if (*p == '/' || *p == '\\' || *p == ':') name = p + 1;
  return name;
}

// A path in the cheats folder; false when there is none or it would not fit (the file is then not
// looked for).
bool CheatPath(char* out, const char* name, const char* ext) {
  return CindFolderFile(out, PATH_MAX_LEN, szAppCheatsPath, name, ext);
}

// Reads one line with its CR and LF removed, whatever the platform's text mode does with them.
bool ReadLine(char* buf, int size, RFILE* f) {
  if (!rfgets(buf, size, f)) return false;
  size_t n = std::strlen(buf);
  while (n && (buf[n - 1] == '\n' || buf[n - 1] == '\r')) buf[--n] = '\0';
  return true;
}

char* SkipBlanks(char* p) {
  while (*p == ' ' || *p == '\t') p++;
  return p;
}

CheatInfo* NewCheat(const char* name, const char* fileName) {
  auto* cheat = static_cast<CheatInfo*>(std::calloc(1, sizeof(CheatInfo)));
  if (!cheat) return nullptr;
  cheat->nStatus = -1;
  CopyText(cheat->szCheatName, sizeof(cheat->szCheatName), name);
  if (fileName) CopyText(cheat->szCheatFilename, sizeof(cheat->szCheatFilename), fileName);
  CheatInfo* tail = s_lastCheat;
  if (!tail)
    for (tail = pCheatInfo; tail && tail->pNext; tail = tail->pNext) {
    }
  if (tail) {
    tail->pNext = cheat;
    cheat->pPrevious = tail;
  } else {
    pCheatInfo = cheat;
  }
  s_lastCheat = cheat;
  return cheat;
}

// Option index of a cheat, created or reused, and cleared; nullptr outside the record's room.
CheatOption* MakeOption(CheatInfo* cheat, long index, const char* name) {
  if (!cheat || index < 0 || index >= CHEAT_MAX_OPTIONS) return nullptr;
  CheatOption*& option = cheat->pOption[index];
  if (option)
    std::memset(option, 0, sizeof(CheatOption));
  else
    option = static_cast<CheatOption*>(std::calloc(1, sizeof(CheatOption)));
  if (option) CopyText(option->szOptionName, sizeof(option->szOptionName), name);
  return option;
}

// Whether bytes first .. first + count - 1 of registry entry cpu may be written: the entry must hold
// a registered CPU whose address space contains them.
bool WritableRange(long cpu, int64_t first, int64_t count) {
  if (cpu < 0 || cpu >= CHEAT_MAX_CPUS) return false;
  cpu_core_config* config = GetCpuCoreConfig(int(cpu));
  if (!config || config == &DummyConfig) return false;
  return first >= 0 && count > 0 && static_cast<uint64_t>(first + count) <= config->nMemorySize;
}

// Appends one action if the option has room; false when it had none.
bool AddAction(CheatOption* option, int& next, const CheatAddressInfo& action) {
  if (!option || next < 0 || next >= CHEAT_MAX_ADDRESS) return false;
  option->AddressInfo[next++] = action;
  return true;
}

CheatAddressInfo CodeAction(const char* code) {
  CheatAddressInfo action{};
  action.nTotalByte = 1;
  action.nAddress = 0xFFFF;
  CopyText(action.szGenieCode, 11, code);
  return action;
}

// ---- line-format databases ----

struct DbLine {
  uint32_t type, address, data, extended;
  char* addressText;
  char* description;
};

void ApplyDbFlags(CheatInfo* cheat, uint32_t t, uint32_t e) {
  if ((t & 0x80018) == 0 && e != 0xFFFFFFFF) cheat->nMask = 1;
  if (t & 0x1) cheat->bOneShot = 1;
  if (t & 0x2) cheat->bWaitForModification = 1;
  if (t & 0x80000) cheat->bWaitForModification = 2;
  if (t & 0x800000) cheat->bRestoreOnDisable = 1;
  if ((t >> 12) & 3) cheat->nPrefillMode = (t >> 12) & 3;
  if ((t & 6) == 6) cheat->bWatchMode = 1;
}

// The writes of one line with data, starting at the option's next action. A write naming a CPU
// that is not registered, or bytes beyond its address space, is dropped.
void AddDbWrites(CheatOption* option, int& next, const DbLine& line, uint32_t data) {
  if (!option) return;
  if (CodeBasedHardware()) {
    AddAction(option, next, CodeAction(line.addressText));
    return;
  }
  const uint32_t t = line.type;
  const int n = int((t >> 20) & 3) + 1;
  int cpu = int((t >> 24) & 0x1F);
  if (cpu >= 4) cpu = 0;
  const bool pointer = t >= 0x80000000 && t <= 0x8FFFFFFF;
  if (!WritableRange(cpu, line.address, pointer ? 1 : n)) return;
  for (int b = 0; b < n; b++) {
    CheatAddressInfo action{};
    const int shift = (n - 1 - b) * 8;
    action.nCPU = cpu;
    action.nAddress = int(pointer ? line.address : line.address + uint32_t(b));
    action.nMultiByte = b;
    action.nTotalByte = n;
    action.nValue = int((data >> shift) & 0xFF);
    action.nMask = int((line.extended >> shift) & 0xFF);
    action.nExtended = int(line.extended);
    if (pointer) {
      action.bRelAddress = 1;
      action.nRelAddressOffset = int(line.extended);
      action.nRelAddressBits = int((t >> 24) & 3);
    }
    if (!AddAction(option, next, action)) break;
  }
}

// Cuts a line at every ':', CR and LF into count fields (the text before the first ':' is skipped).
void SplitDbFields(char* line, char** fields, int count) {
  char* p = line + 1;
  for (int i = 0; i < count; i++) {
    fields[i] = p;
    p += std::strcspn(p, ":\r\n");
    if (*p) *p++ = '\0';
  }
}

}  // namespace

int ConfigCheatParseDatabase(RFILE* stream, char* fileName, const char* game) {
  if (!stream || !game) return pCheatInfo ? 0 : 1;
  char prefix[PATH_MAX_LEN + 3];
  std::snprintf(prefix, sizeof(prefix), ":%s:", game);
  const size_t prefixLen = std::strlen(prefix);
  const bool codeBased = CodeBasedHardware();
  const bool widenAddress = (CindDrvGetHardwareCode() & 0x1B000000) == 0x1B000000;

  char line[DB_LINE_LEN];
  bool inGame = false, multiOpen = false;
  long option = -1;  // no option of this file yet: link lines have nowhere to go
  int next = 0;
  while (rfgets(line, sizeof(line), stream)) {
    if (line[0] == ';') continue;
    if (std::strncmp(line, prefix, prefixLen) != 0) {
      if (inGame) break;
      continue;
    }
    inGame = true;
    if (std::strstr(line, "----:REASON")) break;

    char* f[7];
    SplitDbFields(line, f, 7);
    DbLine l{};
    l.type = uint32_t(std::strtoul(f[1], nullptr, 16));
    l.address = uint32_t(std::strtoul(f[2], nullptr, 16));
    l.data = uint32_t(std::strtoul(f[3], nullptr, 16));
    l.extended = uint32_t(std::strtoul(f[4], nullptr, 16));
    l.addressText = f[2];
    l.description = f[5];
    const uint32_t t = l.type;
    if (t & 0x4800) continue;
    if ((t >> 24) == 0x39 && widenAddress) l.address |= 0x1FF00000;

    if ((t & 0x8000) || ((t & 0x10000) && !multiOpen)) {
      // A link line adds to the option being filled; without such an option it has nowhere to go.
      if (s_lastCheat && option >= 0 && option < CHEAT_MAX_OPTIONS && s_lastCheat->pOption[option])
        AddDbWrites(s_lastCheat->pOption[option], next, l, l.data);
      continue;
    }
    if (t & 0x10000) {
      if (!s_lastCheat) continue;
      ApplyDbFlags(s_lastCheat, t, l.extended);
      next = 0;
      AddDbWrites(MakeOption(s_lastCheat, ++option, l.description), next, l, l.data);
      continue;
    }

    CheatInfo* cheat = NewCheat(l.description, fileName);
    if (!cheat) break;
    multiOpen = false;
    next = 0;
    if (t == 0x60000000 || !l.description[0]) {
      option = 1;  // a heading: no options
      continue;
    }
    option = 0;
    MakeOption(cheat, 0, "Disabled");
    if (l.address == 0 && !codeBased) {
      multiOpen = true;
      continue;
    }
    ApplyDbFlags(cheat, t, l.extended);
    if (t & 0x100) {
      const uint32_t count = l.data + 1;
      if (count > 255) continue;
      for (uint32_t v = (t & 0x400) ? 1 : 0; v < count; v++) {
        char name[32];
        std::snprintf(name, sizeof(name), "# %d.", int(v + ((t & 0x200) ? 1 : 0)));
        next = 0;
        AddDbWrites(MakeOption(cheat, ++option, name), next, l, v);
      }
    } else {
      option = 1;
      AddDbWrites(MakeOption(cheat, 1, l.description), next, l, l.data);
    }
  }
  return pCheatInfo ? 0 : 1;
}

void ConfigCheatLoadDatabase(int second) {
  const uint32_t hw = HardwareFamily();
  const char* file;
  if (!second)
    file = GenieHardware() ? "cheatnes.dat" : hw == 0x22000000 ? "cheatsnes.dat" : "cheat.dat";
  else if (CodeBasedHardware())
    return;
  else
    file = "vandel_cheat.dat";

  char path[PATH_MAX_LEN];
  if (!CheatPath(path, file, "")) return;
  RFILE* f = rfopen(path, "rt");
  if (!f) return;
  char name[PATH_MAX_LEN];
  CopyText(name, sizeof(name), file);
  if (ConfigCheatParseDatabase(f, name, CindDrvGetText(DRV_NAME)) == 1) {
    const char* parent = ParentName();
    if (parent && rfseek(f, 0, RFILE_SEEK_SET) == 0) ConfigCheatParseDatabase(f, name, parent);
  }
  rfclose(f);
}

// ---- per-game ".ini" ----

namespace {

int LoadIni(const char* path, int depth);

// An include names a file of the cheats folder itself: no folders, drives or parent steps.
bool IncludeNameOk(const char* name) {
  if (!name[0] || std::strstr(name, "..")) return false;
  return std::strpbrk(name, "/\\:") == nullptr;
}

void Include(const char* name, int depth) {
  if (!IncludeNameOk(name) || depth >= INCLUDE_DEPTH_MAX || s_includeBudget <= 0) return;
  s_includeBudget--;
  char path[PATH_MAX_LEN];
  if (CheatPath(path, name, ".dat") && LoadIni(path, depth + 1) == 0) return;
  if (CheatPath(path, name, ".ini")) LoadIni(path, depth + 1);
}

// Option n of an option line: the quoted name, then actions after ','. False when the line is
// malformed and the file's reading ends.
bool IniOption(CheatInfo* cheat, long n, char* text) {
  char* name = nullptr;
  char* rest = nullptr;
  QuoteRead(&name, &rest, text);
  CheatOption* option = MakeOption(cheat, n, name);
  if (!option) return true;
  int next = 0, found = 0;
  if (CodeBasedHardware()) {
    for (char* p = std::strchr(rest, ','); p; p = std::strchr(p, ',')) {
      char code[11];
      int len = 0;
      for (p++; *p && *p != ','; p++) {
        unsigned char c = static_cast<unsigned char>(*p);
        if (len < 10 && (std::isalnum(c) || c == '-' || c == ':')) code[len++] = char(std::toupper(c));
      }
      code[len] = '\0';
      AddAction(option, next, CodeAction(code));
      found++;
    }
  } else {
    for (char* p = SkipBlanks(rest); *p == ','; p = SkipBlanks(p)) {
      long values[3];
      for (int k = 0; k < 3; k++) {
        p = SkipBlanks(p);
        if (*p != ',') return false;
        char* end;
        values[k] = std::strtol(++p, &end, 0);
        if (end == p) return false;
        p = end;
      }
      found++;
      if (!WritableRange(values[0], static_cast<uint32_t>(values[1]), 1)) continue;
      CheatAddressInfo action{};
      action.nCPU = int(values[0]);
      action.nAddress = int(values[1]);
      action.nValue = int(values[2]);
      AddAction(option, next, action);
    }
  }
  return found > 0 || n == 0;
}

int LoadIni(const char* path, int depth) {
  char opened[PATH_MAX_LEN];
  CopyText(opened, sizeof(opened), path);
  RFILE* f = rfopen(opened, "rt");
  const char* parent = f ? nullptr : ParentName();
  if (parent && CheatPath(opened, parent, ".ini")) f = rfopen(opened, "rt");
  if (!f) return 1;
  for (int i = 0; i < s_openIniDepth; i++) {
    if (std::strcmp(s_openIni[i], opened) == 0) {  // already being read further out
      rfclose(f);
      return 0;
    }
  }
  if (s_openIniDepth >= int(sizeof(s_openIni) / sizeof(s_openIni[0]))) {
    rfclose(f);
    return 0;
  }
  s_openIni[s_openIniDepth++] = opened;
  const char* fileName = BaseName(opened);

  char* line = static_cast<char*>(std::malloc(INI_LINE_LEN));
  bool blockOpen = false;  // the last cheat of this file opened a '{' that no '}' closed yet
  while (line && ReadLine(line, INI_LINE_LEN, f)) {
    char* s;
    if (LabelCheck(line, const_cast<char*>("//"))) continue;
    if ((s = LabelCheck(line, const_cast<char*>("include")))) {
      char* token = nullptr;
      QuoteRead(&token, nullptr, s);
      char name[128];
      CopyText(name, sizeof(name), token);
      Include(name, depth);
      continue;
    }
    if ((s = LabelCheck(line, const_cast<char*>("cheat")))) {
      if (blockOpen) break;
      char* token = nullptr;
      char* rest = nullptr;
      QuoteRead(&token, &rest, s);
      if (!NewCheat(token, nullptr)) break;
      char* after = SkipBlanks(rest);
      if (char* adv = LabelCheck(after, const_cast<char*>("advanced"))) after = SkipBlanks(adv);
      blockOpen = *after == '{';
      continue;
    }
    if (s_lastCheat) CopyText(s_lastCheat->szCheatFilename, sizeof(s_lastCheat->szCheatFilename), fileName);
    if ((s = LabelCheck(line, const_cast<char*>("type")))) {
      if (!s_lastCheat) break;
      s_lastCheat->nType = int(std::strtol(s, nullptr, 0));
      continue;
    }
    if ((s = LabelCheck(line, const_cast<char*>("default")))) {
      if (!s_lastCheat) break;
      s_lastCheat->nDefault = int(std::strtol(s, nullptr, 0));
      continue;
    }
    char* p = SkipBlanks(line);
    char* end;
    long n = std::strtol(p, &end, 0);
    if (end != p) {
      if (!s_lastCheat) break;
      if (n < 0 || n >= CHEAT_MAX_OPTIONS) continue;
      if (!IniOption(s_lastCheat, n, end)) break;
      continue;
    }
    if (*p == '}') {
      if (!blockOpen) break;
      blockOpen = false;
    }
  }
  std::free(line);
  s_openIniDepth--;
  rfclose(f);
  return 0;
}

// ---- per-game ".dat" (key=value) ----

// Reads "%s%s.dat"; false when the file could not be opened.
bool LoadKeyValueDat(const char* name) {
  char path[PATH_MAX_LEN];
  if (!CheatPath(path, name, ".dat")) return false;
  RFILE* f = rfopen(path, "rt");
  if (!f) return false;
  const char* fileName = BaseName(path);
  char line[DB_LINE_LEN];
  long option = 0;
  while (ReadLine(line, sizeof(line), f)) {
    if (std::strlen(line) < 2 || line[0] == '[') continue;
    if (std::strncmp(line, "Name=", 5) == 0) {
      if (!NewCheat(line + 5, nullptr)) break;
      option = 0;
      continue;
    }
    if (!s_lastCheat) continue;
    CopyText(s_lastCheat->szCheatFilename, sizeof(s_lastCheat->szCheatFilename), fileName);
    if (std::strncmp(line, "Default=", 8) == 0) {
      s_lastCheat->nDefault = std::atoi(line + 8);
      continue;
    }
    char* start = line;
    for (int i = 0; i < 4 && line[i]; i++)
      if (line[i] == '=') start = line + i + 1;
    char* tokens = start + std::strcspn(start, ",");
    const bool hasTokens = *tokens == ',';
    *tokens = '\0';
    CheatOption* opt = MakeOption(s_lastCheat, option++, start);
    if (!opt || !hasTokens) continue;
    int next = 0;
    char* save = nullptr;
    for (char* a = strtok_r(tokens + 1, ",", &save); a; a = strtok_r(nullptr, ",", &save)) {
      char* v = strtok_r(nullptr, ",", &save);
      if (!v) break;
      const uint32_t address = uint32_t(std::strtoul(a, nullptr, 16)) ^ 1;
      if (!WritableRange(0, address, 1)) continue;
      CheatAddressInfo action{};
      action.nAddress = int(address);
      action.nValue = int(std::strtoul(v, nullptr, 16));
      AddAction(opt, next, action);
    }
  }
  rfclose(f);
  return true;
}

// ---- per-game ".vct" (Game Genie codes) ----

// The six-letter code of one byte write, letters in upper case for addresses with bit 15 set.
void GenieCode(char* out, uint32_t address, uint32_t value, char suffix) {
  const char* letters = (address & 0x8000) ? "APZLGITYEOXUKSVN" : "apzlgityeoxuksvn";
  const uint32_t a = address, v = value;
  const uint32_t digit[6] = {
      (v & 7) | ((v >> 7) & 1) << 3,
      ((v >> 4) & 7) | ((a >> 7) & 1) << 3,
      ((a >> 4) & 7),
      ((a >> 12) & 7) | ((a >> 3) & 1) << 3,
      (a & 7) | ((a >> 11) & 1) << 3,
      ((a >> 8) & 7) | ((v >> 3) & 1) << 3,
  };
  for (int i = 0; i < 6; i++) out[i] = letters[digit[i]];
  out[6] = suffix;
  out[7] = '\0';
}

// strtok without hidden state.
char* NextToken(char** cursor, const char* separators) {
  char* p = *cursor + std::strspn(*cursor, separators);
  if (!*p) return nullptr;
  char* end = p + std::strcspn(p, separators);
  *cursor = *end ? end + 1 : end;
  *end = '\0';
  return p;
}

bool LoadVct(const char* name) {
  char path[PATH_MAX_LEN];
  if (!CheatPath(path, name, ".vct")) return false;
  RFILE* f = rfopen(path, "rt");
  if (!f) return false;
  const char* fileName = BaseName(path);
  char line[DB_LINE_LEN];
  while (rfgets(line, sizeof(line), f)) {
    if (line[0] == ';') continue;
    char* cursor = line;
    NextToken(&cursor, " \t\r\n");
    char* code = NextToken(&cursor, " \t\r\n");
    char* title = NextToken(&cursor, "\t\r\n");
    unsigned address, length, value;
    if (!code || std::sscanf(code, "%x-%x-%x", &address, &length, &value) != 3) continue;
    const int bytes = ((length & 7) >= 1 && (length & 7) <= 4) ? int(length & 7) : 1;
    const char suffix = char('0' + ((length >> 4) & 3));
    CheatInfo* cheat = NewCheat(title, fileName);
    if (!cheat) break;
    MakeOption(cheat, 0, "Disabled");
    CheatOption* on = MakeOption(cheat, 1, "Enabled");
    int next = 0;
    for (int b = 0; b < bytes; b++) {
      char genie[8];
      GenieCode(genie, (address + uint32_t(b)) & 0xFFFF, (value >> (8 * b)) & 0xFF, suffix);
      AddAction(on, next, CodeAction(genie));
    }
  }
  rfclose(f);
  return true;
}

}  // namespace

int ConfigCheatLoadIni(char* path) {
  if (!path) return 1;
  return LoadIni(path, 0);
}

int ConfigCheatLoad() {
  char game[PATH_MAX_LEN] = "";
  const uint32_t hw = HardwareFamily();
  const char* name = nullptr;
  if ((hw == HARDWARE_SNK_NEOCD || hw == 0x17040000) && CDInfo_GamePrefix) name = CDInfo_GamePrefix();
  if (!name) name = CindDrvGetText(DRV_NAME);
  if (TCHARToANSI && name && std::strlen(name) < sizeof(game))
    TCHARToANSI(name, game, int(sizeof(game)));
  else
    CopyText(game, sizeof(game), name);
  game[sizeof(game) - 1] = '\0';
  cprintf(0, "Cheat engine, game name: %s\n", game);
  s_lastCheat = nullptr;

  // Called again while a list exists, the list keeps its first contents.
  if (!pCheatInfo) {
    s_includeBudget = INCLUDE_BUDGET;
    const char* parent = ParentName();
    if (GenieHardware() && !LoadVct(game) && parent) LoadVct(parent);
    ConfigCheatLoadDatabase(0);
    ConfigCheatLoadDatabase(1);
    char path[PATH_MAX_LEN];
    if (CheatPath(path, game, ".ini")) ConfigCheatLoadIni(path);
    if (!LoadKeyValueDat(game) && parent) LoadKeyValueDat(parent);
  }

  if (pCheatInfo) {
    for (int i = 0; CheatEnable(i, -1) == 0; i++) {
    }
    CheatUpdate();
  }
  return 0;
}
