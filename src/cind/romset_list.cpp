// ROM-set list exporter. Rows are read only through the driver API, each selected in turn; the
// selection found on entry is put back before returning.
#include "cind/romset_list.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cind/cind.h"
#include "cind/cind_driver_internal.h"
#include "cind/host_settings.h"
#include "platform/file/file_stream.h"

namespace {

// Writes the driver table as an XML datafile: a header, then the games of the chosen list type,
// then the board-ROM sets. The driver calls report on the row in nCindDrvActive, so helpers select
// a row before reading it and copy texts that must outlive the next selection. PutGame resolves
// parent and board rows first, then compares ROM lists by CRC to mark shared files. GameDecoration
// and write_datfile put the entry selection back; the other helpers leave it wherever they last
// moved it.
const char kDtdSystemId[] = "http://www.logiqx.com/Dats/datafile.dtd";
const char kHomepage[] = "https://zyvo.example/";

// Bounds the ROM, sample and disk loops, so a driver whose info calls keep succeeding still ends
// them.
enum { ROM_INDEX_MAX = 256 };

// Title words and families of the list types 1-18; type 0 lists every family but these.
struct ListType {
  const char* title;
  // Compared with the hardware code after masking and shifting right by 16; 0 marks an unused
  // slot.
  uint32_t families[2];
};
// The position in this table is the type number callers pass, so a new entry belongs at the end.
// Type 2, for example, takes families 0x1701 and 0x1704.
const ListType kListTypes[] = {
    {"Arcade", {0, 0}},
    {"Megadrive", {0x0C00, 0}},
    {"PC-Engine", {0x1701, 0x1704}},
    {"TurboGrafx 16", {0x1702, 0}},
    {"SuprGrafx", {0x1703, 0}},
    {"Sega SG-1000", {0x1900, 0}},
    {"ColecoVision", {0x1A00, 0}},
    {"Master System", {0x1800, 0}},
    {"Game Gear", {0x1200, 0}},
    {"MSX 1", {0x1C00, 0}},
    {"ZX Spectrum", {0x1D00, 0}},
    {"Neo Geo", {0x0501, 0}},
    {"NES", {0x1E00, 0}},
    {"FDS", {0x1F00, 0}},
    {"SNES", {0x2200, 0}},
    {"Neo Geo Pocket", {0x2000, 0}},
    {"Fairchild Channel F", {0x2100, 0}},
    {"Astrocade Home Computer", {0x2400, 0}},
    {"GBA", {0x2500, 0}},
};
const int kListTypeCount = int(sizeof(kListTypes) / sizeof(kListTypes[0]));
// A family added to kListTypes also has to go in here to stay out of type 0. Family 0x0501 is
// absent, so its rows appear under type 0 as well as type 11.
const uint32_t kNotArcade[] = {0x0C00, 0x1200, 0x1701, 0x1702, 0x1703, 0x1704, 0x1800, 0x1900, 0x1A00,
                               0x1C00, 0x1D00, 0x1E00, 0x1F00, 0x2000, 0x2100, 0x2200, 0x2400, 0x2500};

bool Listed(int type, uint32_t hardwareCode) {
  const uint32_t family = (hardwareCode & HARDWARE_PUBLIC_MASK) >> 16;
  if (type == 0) {
    for (uint32_t f : kNotArcade)
      if (f == family) return false;
    return true;
  }
  // A type outside the table filters nothing: all families pass, and write_datfile leaves out the
  // name and description lines.
  if (type < 0 || type >= kListTypeCount) return true;
  // The test for 0 keeps an unused slot from matching a row whose family is 0.
  for (uint32_t f : kListTypes[type].families)
    if (f && f == family) return true;
  return false;
}

// Element content: '&', '<' and '>'. Attribute values: '"' too, so that no text can end them.
std::string Escape(const char* text, bool attribute) {
  std::string out;
  // Null counts as empty text, so results of the driver calls can be passed straight in. Each
  // source character is looked at once, which keeps an ampersand added by a replacement from being
  // escaped again.
  for (const char* p = text ? text : ""; *p; p++) {
    switch (*p) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"':
        if (attribute) {
          out += "&quot;";
          break;
        }
        [[fallthrough]];
      default: out += *p;
    }
  }
  return out;
}

std::string Attr(const char* text) { return Escape(text, true); }
std::string Text(const char* text) { return Escape(text, false); }

void Put(RFILE* f, const std::string& s) { rfwrite(s.data(), 1, s.size(), f); }

bool Named(const char* name) { return name && *name; }

void Select(uint32_t row) { nCindDrvActive = row; }

// Holds its own copy of the name, so a list stays usable after another row is selected.
struct Rom {
  std::string name;
  uint32_t length, crc, type;
};

// The selected row's ROM list: entries of length 0 are passed over; with stopAtFailure the first
// index whose entry or name fails ends it, otherwise such an index is passed over too.
std::vector<Rom> RomList(bool stopAtFailure) {
  std::vector<Rom> roms;
  for (uint32_t i = 0; i < ROM_INDEX_MAX; i++) {
    CindRomDesc desc{};
    char* name = nullptr;
    // A non-zero result from either call means failure; the name is not asked for when the
    // descriptor already failed.
    if (CindDrvGetRomInfo(&desc, i) || CindDrvGetRomName(&name, i, 0)) {
      if (stopAtFailure) break;
      continue;
    }
    if (desc.length == 0) continue;
    roms.push_back({name ? name : "", desc.length, desc.crc, desc.type});
  }
  return roms;
}

// Leaves the given row selected, so a caller that goes on reading another row must select again.
std::vector<Rom> RomListOf(int row) {
  Select(uint32_t(row));
  return RomList(true);
}

// Null, empty and unknown names and indices outside the table all become -1, so callers need only
// test the sign.
int RowOf(const char* name) {
  if (!Named(name)) return -1;
  int row = CindDrvGetIndex(name);
  return (row >= 0 && uint32_t(row) < nCindDrvCount) ? row : -1;
}

void PutRom(RFILE* f, const Rom& rom, const char* merge) {
  char numbers[64];
  if (rom.type & CRF_NODUMP) {
    std::snprintf(numbers, sizeof(numbers), "%d", int(rom.length));
    Put(f, "\t\t<rom name=\"" + Attr(rom.name.c_str()) + "\" size=\"" + numbers + "\" status=\"nodump\"/>\n");
    return;
  }
  // This piece begins with the quote that closes whichever attribute came last. The text built
  // below therefore leaves its value open, and the optional merge attribute first closes the name
  // and then leaves its own value open.
  std::snprintf(numbers, sizeof(numbers), "\" size=\"%d\" crc=\"%08x\"/>\n", int(rom.length), rom.crc);
  std::string line = "\t\t<rom name=\"" + Attr(rom.name.c_str());
  if (merge) line += "\" merge=\"" + Attr(merge);
  Put(f, line + numbers);
}

// Comment, description, year and manufacturer lines of the selected row.
void PutTexts(RFILE* f, uint32_t row) {
  // Copied at once because the function returns a shared static buffer. It also restores the
  // selection it found, which may be a parent or board row, hence the Select that follows.
  std::string decoration = GameDecoration(row);
  Select(row);
  if (!decoration.empty()) Put(f, "\t\t<comment>" + Text(decoration.c_str()) + "</comment>\n");
  Put(f, "\t\t<description>" + Text(CindDrvGetTextA(DRV_FULLNAME)) + "</description>\n");
  Put(f, "\t\t<year>" + Text(CindDrvGetTextA(DRV_DATE)) + "</year>\n");
  Put(f, "\t\t<manufacturer>" + Text(CindDrvGetTextA(DRV_MANUFACTURER)) + "</manufacturer>\n");
}

void PutGame(RFILE* f, uint32_t row) {
  Select(row);
  // The texts are copied before the parent and board lookups move the selection.
  const std::string name = CindDrvGetTextA(DRV_NAME) ? CindDrvGetTextA(DRV_NAME) : "";
  const std::string source = CindDrvGetSourcefile() ? CindDrvGetSourcefile() : "";
  const char* parentText = CindDrvGetTextA(DRV_PARENT);
  const std::string parentName = parentText ? parentText : "";
  const std::string boardName = CindDrvGetTextA(DRV_BOARDROM) ? CindDrvGetTextA(DRV_BOARDROM) : "";
  const std::string sampleSet = CindDrvGetTextA(DRV_SAMPLENAME) ? CindDrvGetTextA(DRV_SAMPLENAME) : "";
  // Remembers that a parent was named even if its row is not found. That case gets a
  // missing-parent line and must not fall back to merging with the board set.
  const bool namesParent = Named(parentText);

  // The parent written is the top of the chain; a chain that leaves the table (or loops) stops at
  // the last row found.
  int parent = RowOf(parentName.c_str());
  // Walks up to the topmost parent. If C names B and B names A, parent becomes B, then A, and A's
  // empty parent text ends the walk. The guard allows at most one step per table row, so a ring of
  // parents ends too.
  for (int guard = 0, next = parent; next >= 0 && guard < int(nCindDrvCount); guard++) {
    parent = next;
    Select(uint32_t(parent));
    next = RowOf(CindDrvGetTextA(DRV_PARENT));
    if (next == parent) break;
  }
  // A board set that is the row itself counts as none.
  int board = RowOf(boardName.c_str());
  // Worked out before a self-reference is turned into -1 below, otherwise a row naming itself as
  // board would be reported as missing.
  const bool boardMissing = Named(boardName.c_str()) && board < 0;
  if (board == int(row)) board = -1;

  if (namesParent && parent < 0)
    Put(f, "# Missing parent " + Text(parentName.c_str()) + ". It needs to be added to Zyvo!\n\n");
  if (boardMissing) Put(f, "# Missing boardROM " + Text(boardName.c_str()) + ". It needs to be added to Zyvo!\n\n");

  std::string parentShort;
  if (parent >= 0) {
    Select(uint32_t(parent));
    parentShort = CindDrvGetTextA(DRV_NAME);
  }
  std::string boardShort;
  if (board >= 0) {
    Select(uint32_t(board));
    boardShort = CindDrvGetTextA(DRV_NAME);
  }
  const bool samples = !sampleSet.empty() && sampleSet != name;
  std::string line = "\t<game name=\"" + Attr(name.c_str()) + "\"";
  // A parent takes precedence over a board for romof. The sample set is written beside a parent or
  // on its own, but not beside a board alone.
  if (parent >= 0) {
    line += " cloneof=\"" + Attr(parentShort.c_str()) + "\" romof=\"" + Attr(parentShort.c_str()) + "\"";
    if (samples) line += " sampleof=\"" + Attr(sampleSet.c_str()) + "\"";
  } else if (board >= 0) {
    line += " romof=\"" + Attr(boardShort.c_str()) + "\"";
  } else if (samples) {
    line += " sampleof=\"" + Attr(sampleSet.c_str()) + "\"";
  }
  Put(f, line + " sourcefile=\"" + Attr(source.c_str()) + "\">\n");
  PutTexts(f, row);

  const std::vector<Rom> own = RomListOf(int(row));
  // Stays empty when a named parent is missing, so no entry then gets a merge name.
  std::vector<Rom> mergeFrom;
  if (parent >= 0)
    mergeFrom = RomListOf(parent);
  else if (!namesParent && board >= 0)
    mergeFrom = RomListOf(board);
  for (const Rom& rom : own) {
    const char* merge = nullptr;
    bool leaveOut = false;
    // Entries flagged as not dumped skip the CRC match, and PutRom writes them without CRC or
    // merge name.
    if (!(rom.type & CRF_NODUMP)) {
      for (const Rom& other : mergeFrom) {
        if (other.crc != rom.crc) continue;
        // The first entry with an equal CRC supplies the merge name, which may differ from the
        // game's own name. The pointer stays valid because mergeFrom is not changed during the
        // loop.
        merge = other.name.c_str();
        // No parent with a filled list means the list is the board's. If the board has x.bin with
        // CRC 1 and the game has x.bin with CRC 2, the game's entry with CRC 1 is dropped.
        if (parent < 0) {
          // A board ROM that the game replaces with its own ROM of the same name is not listed.
          for (const Rom& mine : own)
            leaveOut = leaveOut || (mine.name == other.name && mine.crc != other.crc);
        }
        break;
      }
    }
    if (!leaveOut) PutRom(f, rom, merge);
  }

  // Reading the merge list may have left the parent or board selected, and the samples, disks,
  // video and status below belong to this row.
  Select(row);
  CindDriver* drv = CindDrvSelected();
  if (!sampleSet.empty() && drv && drv->GetSampleInfo && drv->GetSampleName) {
    for (uint32_t i = 0; i < ROM_INDEX_MAX; i++) {
      CindSampleDesc desc{};
      char* sample = nullptr;
      if (CindDrvGetSampleInfo(&desc, i) || CindDrvGetSampleName(&sample, i, 0)) break;
      if (desc.flags == 0 || (desc.flags & 0x10) || !Named(sample)) continue;
      Put(f, "\t\t<sample name=\"" + Attr(sample) + "\" />\n");
    }
  }
  if (drv && drv->GetHDDInfo && drv->GetHDDName) {
    for (uint32_t i = 0; i < ROM_INDEX_MAX; i++) {
      CindHDDDesc desc{};
      char* disk = nullptr;
      if (CindDrvGetHDDInfo(&desc, i) || CindDrvGetHDDName(&disk, i, 0)) break;
      if (!Named(disk)) continue;
      Put(f, "\t\t<disk name=\"" + Attr(disk) + "\" sha1=\"" + Attr(desc.sha1) + "\" />\n");
    }
  }

  int w = 0, h = 0, ax = 0, ay = 0;
  CindDrvGetVisibleSize(&w, &h);
  CindDrvGetAspect(&ax, &ay);
  char video[256];
  std::snprintf(video, sizeof(video),
                "\t\t<video type=\"%s\" orientation=\"%s\" width=\"%d\" height=\"%d\" aspectx=\"%d\" aspecty=\"%d\"/>\n",
                (CindDrvGetGenreFlags() & 0x1000000) ? "vector" : "raster",
                (CindDrvGetFlags() & CDF_ORIENTATION_VERTICAL) ? "vertical" : "horizontal", w, h, ax, ay);
  Put(f, video);
  Put(f, std::string("\t\t<driver status=\"") + ((CindDrvGetFlags() & CDF_WORKING) ? "good" : "preliminary") +
             "\"/>\n\t</game>\n");
}

void PutBios(RFILE* f, uint32_t row) {
  Select(row);
  const char* name = CindDrvGetTextA(DRV_NAME);
  const char* source = CindDrvGetSourcefile();
  Put(f, "\t<game isbios=\"yes\" name=\"" + Attr(name) + "\" sourcefile=\"" + Attr(source) + "\">\n");
  PutTexts(f, row);
  // Gaps are passed over here rather than ending the list. PutTexts has left this row selected,
  // which RomList relies on.
  for (const Rom& rom : RomList(false)) PutRom(f, rom, nullptr);
  Put(f, "\t</game>\n");
}

}  // namespace

char* GameDecoration(unsigned int row) {
  static std::string text;
  const uint32_t saved = nCindDrvActive;
  Select(row);
  // Cleared first, so a row without a driver yields an empty text instead of the previous row's.
  text.clear();
  if (CindDrvSelected()) {
    static const struct {
      int flag;
      const char* word;
    } words[] = {{CDF_DEMO, "Demo"}, {CDF_HACK, "Hack"}, {CDF_HOMEBREW, "Homebrew"},
                 {CDF_PROTOTYPE, "Prototype"}, {CDF_BOOTLEG, "Bootleg"}};
    const int flags = CindDrvGetFlags();
    const char* comment = CindDrvGetTextA(DRV_COMMENT);
    std::vector<const char*> parts;
    // The words follow the table order, not the flag values: hack and homebrew with a comment "v2"
    // gives "Hack, Homebrew, v2".
    for (const auto& w : words)
      if (flags & w.flag) parts.push_back(w.word);
    if (Named(comment)) parts.push_back(comment);
    for (size_t i = 0; i < parts.size(); i++) {
      if (i) text += ", ";
      text += parts[i];
    }
  }
  Select(saved);
  return text.data();
}

// Returns 0 for a null file as well, and leaves the stream open for its owner to close.
int write_datfile(int type, RFILE* file) {
  if (!file) return 0;
  const uint32_t saved = nCindDrvActive;
  Put(file, "<?xml version=\"1.0\"?>\n");
  Put(file, std::string("<!DOCTYPE datafile PUBLIC \"-//Zyvo//DTD ROM Management Datafile//EN\" \"") +
                kDtdSystemId + "\">\n\n");
  Put(file, "<datafile>\n\t<header>\n");
  const std::string version = Text(szAppCindVer);
  if (type >= 0 && type < kListTypeCount) {
    const std::string title = kListTypes[type].title;
    Put(file, "\t\t<name>Zyvo - " + title + " Games</name>\n");
    Put(file, "\t\t<description>Zyvo v" + version + " " + title + " Games</description>\n");
  }
  Put(file, "\t\t<category>Standard DatFile</category>\n");
  Put(file, "\t\t<version>" + version + "</version>\n");
  Put(file, "\t\t<author>Zyvo</author>\n");
  Put(file, std::string("\t\t<homepage>") + kHomepage + "</homepage>\n");
  Put(file, std::string("\t\t<url>") + kHomepage + "</url>\n");
  Put(file, "\t\t<clrmamepro forcenodump=\"ignore\"/>\n\t</header>\n");

  for (uint32_t row = 0; row < nCindDrvCount; row++) {
    Select(row);
    const char* name = CindDrvGetTextA(DRV_NAME);
    // Board sets wait for the second pass, which applies the same type filter. The row named
    // neogeo is kept out of this pass by name, whatever its flags.
    if ((CindDrvGetFlags() & CDF_BOARDROM) || (name && std::strcmp(name, "neogeo") == 0) ||
        !Listed(type, CindDrvGetHardwareCode()))
      continue;
    PutGame(file, row);
  }
  for (uint32_t row = 0; row < nCindDrvCount; row++) {
    Select(row);
    if (!(CindDrvGetFlags() & CDF_BOARDROM) || !Listed(type, CindDrvGetHardwareCode())) continue;
    PutBios(file, row);
  }
  Put(file, "</datafile>");
  Select(saved);
  return 0;
}

// A null path also gives -1. The stream is opened here, so it is closed here.
int create_datfile(char* path, int type) {
  RFILE* f = path ? rfopen(path, "wt") : nullptr;
  if (!f) return -1;
  write_datfile(type, f);
  rfclose(f);
  return 0;
}
