/*
 * Works out which game a CD image holds. CDListIdentifyEx opens the image and first tries the Neo
 * Geo CD path: volume descriptor, root directory, program header, then CDTitleMatch to tell apart
 * discs that share a number. If that fails it looks for other systems' signatures and for the hash
 * of the table of contents in a list. For the mounted disc, the number found selects a row whose
 * heap copy in pNeoCDGameInfo serves the text and id queries; NeoCDInfo_Init fills it and
 * NeoCDInfo_Exit frees it.
 */
#include "cdimage/cd_info.h"

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cdimage/cd_drive.h"
#include "cdimage/cdimage.h"
#include "cind/cind_driver.h"
#include "cind/cind_log.h"
#include "cind/host_settings.h"

// Owned here: a copy made by GetNGCDGameTitle and released through FreeNGCDGame, null while no
// title is known.
NGCDGAME* pNeoCDGameInfo = nullptr;
char szCDGamePrefix[320];

namespace {

enum { FAMILY_NEOGEO_CD = 0x0503, FAMILY_PCE_CD = 0x1704 };

// Big enough for any user sector the image layer hands out.
enum { SECTOR_BYTES = CDIMAGE_RAW_SECTOR };

int Family() { return int((CindDrvGetHardwareCode() >> 16) & 0x7FFF); }
bool IsNeoGeoCD() { return Family() == FAMILY_NEOGEO_CD; }

char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

// Matches anywhere in the text, so for a path folder names count as well, and "PS" is found in
// "maps.cue". Only ASCII letters are folded; a null text contains nothing.
bool ContainsNoCase(const char* text, const char* word) {
  if (!text) return false;
  size_t n = std::strlen(word);
  for (; *text; text++) {
    size_t i = 0;
    while (i < n && text[i] && AsciiLower(text[i]) == AsciiLower(word[i])) i++;
    if (i == n) return true;
  }
  return false;
}

// Directory dates store the year counted from 1900, so 1994 is 94.
bool IsDate(const uint8_t date[3], int year, int month, int day) {
  return date[0] == year - 1900 && date[1] == month && date[2] == day;
}

bool Equals(const char* a, const char* b) { return a && std::strcmp(a, b) == 0; }

void CopyText(char* out, size_t size, const char* text) {
  std::snprintf(out, size, "%s", text ? text : "");
}

// The top byte is widened before its shift, since shifting it as an int could reach the sign bit.
uint32_t Le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }

// One user sector of the open image; false when the number is outside what a disc can address.
bool ReadUser(CDImage* image, int64_t lba, uint8_t* buffer, int* size) {
  *size = 0;
  // Checked in 64 bits, before the cast to int could turn a bad number into a valid one.
  if (lba < 0 || lba > INT32_MAX) return false;
  return CDImageReadUserSector(image, int(lba), buffer, size) == 0;
}

// The root directory's programs, as the console's own check reads them. 0 when no file of the
// root carries a Neo Geo CD program header.
int WalkRoot(CDImage* image, int32_t dataLba, uint32_t extent, uint32_t length, const char* volumeId,
             const char* path, int* id) {
  uint8_t dir[SECTOR_BYTES], program[SECTOR_BYTES];
  int dirSize = 0, programSize = 0;
  // No sector is loaded yet; -1 cannot equal a sector number that would be read, so the first
  // record forces a read.
  int64_t dirLba = -1;
  bool found = false, ddprg = false;
  *id = 0;
  for (uint64_t offset = 0; offset < length;) {
    int64_t lba = int64_t(dataLba) + extent + int64_t(offset / 2048);
    // Records in the same sector reuse the loaded copy; a new read happens when offset crosses
    // into the next 2048 bytes.
    if (lba != dirLba) {
      dirLba = lba;
      if (!ReadUser(image, lba, dir, &dirSize) || dirSize <= 0) break;
    }
    size_t pos = offset % 2048;
    if (pos >= size_t(dirSize)) break;
    const uint8_t* record = dir + pos;
    int len = record[0];
    // A zero length means the rest of this sector is unused, as records do not cross sectors: from
    // offset 1900 the walk goes on at 2048.
    if (len == 0) {
      offset = (offset / 2048 + 1) * 2048;
      continue;
    }
    // A record has 33 fixed bytes and at least one name byte, and must end inside the data read.
    // The minimum also ensures that offset advances.
    if (len < 34 || pos + len > size_t(dirSize)) break;
    offset += len;
    int nameLength = record[32];
    // Flag 0x02 marks a directory. The name must fit inside its record before it is copied.
    if (nameLength == 0 || (record[25] & 0x02) || 33 + nameLength > len) continue;
    char name[256];
    std::memcpy(name, record + 33, nameLength);
    // A one-byte length is at most 255, so the terminator fits.
    name[nameLength] = 0;
    // Cuts the version suffix: "DDPRG.ACM;1" compares as "DDPRG.ACM".
    if (char* version = std::strchr(name, ';')) *version = 0;
    // Noted before the program test, so the flag covers the files listed up to and including the
    // current one. Directory order therefore affects the match.
    if (std::strcmp(name, "DDPRG.ACM") == 0) ddprg = true;

    // Extents count from the start of the data track, hence dataLba. 266 bytes are needed because
    // the game number occupies bytes 264 and 265.
    if (!ReadUser(image, int64_t(dataLba) + Le32(record + 2), program, &programSize) || programSize < 266 ||
        std::memcmp(program + 256, "NEO-GEO", 7) != 0) {
      continue;
    }
    const uint8_t* date = record + 18;
    int r = CDTitleMatch(program[264] << 8 | program[265], date, program[0x67], program[0x6C], ddprg, volumeId, path);
    found = true;
    *id = r;
    // Two games ship an older program beside the one that names them: keep looking past it.
    if (r == 0x0058) {
      // With this date the number is final. Otherwise the walk goes on, and a later program
      // replaces *id; if none follows, this one stands.
      if (IsDate(date, 1994, 8, 5)) break;
    } else if (r != 0x0214) {
      break;
    }
  }
  return found;
}

// The Neo Geo CD check on the first data track: 1 with *id set when it is one.
int CheckNeoGeoCD(CDImage* image, const CDImageTrack* data, const char* path, int* id) {
  uint8_t pvd[SECTOR_BYTES];
  int size = 0;
  // The root directory's record fills bytes 156 to 189, so 190 bytes hold all that is read below.
  if (!ReadUser(image, int64_t(data->dataLba) + 16, pvd, &size) || size < 190 || std::memcmp(pvd + 1, "CD001", 5) != 0) {
    return 0;
  }
  char volumeId[33];
  std::memcpy(volumeId, pvd + 40, 32);
  volumeId[32] = 0;
  // The field is padded with spaces; without the trim, the exact comparisons in CDTitleMatch would
  // fail.
  for (int i = 31; i >= 0 && volumeId[i] == ' '; i--) volumeId[i] = 0;
  // Bytes 2 and 10 of the root record at 156: its first sector and its length in bytes.
  uint32_t extent = Le32(pvd + 158), length = Le32(pvd + 166);
  if (extent == 0 || length == 0) return 0;
  return WalkRoot(image, data->dataLba, extent, length, volumeId, path, id);
}

// The CRC-32 register over the sector as the Games Express check takes it: no final inversion.
uint32_t CrcRegister(const uint8_t* data, int length) { return ~uint32_t(crc32(0, data, uInt(length))); }

const uint8_t kPceCopyright[32] = {0x82, 0xB1, 0x82, 0xCC, 0x83, 0x76, 0x83, 0x8D, 0x83, 0x4F, 0x83,
                                   0x89, 0x83, 0x80, 0x82, 0xCC, 0x92, 0x98, 0x8D, 0xEC, 0x8C, 0xA0,
                                   0x82, 0xCD, 0x8A, 0x94, 0x8E, 0xAE, 0x89, 0xEF, 0x8E, 0xD0};

// A null card leaves the field as it was, which is empty after the clearing in CDListIdentifyEx.
void SetSystem(CDListResult* r, int system, int grade, const char* card, const char* evidence) {
  r->system = system;
  r->matchKind = 1;
  r->grade = grade;
  if (card) CopyText(r->systemCard, sizeof(r->systemCard), card);
  CopyText(r->evidence, sizeof(r->evidence), evidence);
}

void CheckOtherSystems(CDImage* image, const CDImageTrack* firstData, CDListResult* r) {
  uint8_t sector[SECTOR_BYTES];
  int size = 0;
  // The PC-FX signature may sit on any data track, so the tracks are tried in turn. The checks
  // after this loop look at the first data track alone.
  for (int i = 0; i < image->trackCount; i++) {
    const CDImageTrack* t = &image->tracks[i];
    if (t->mode == 0) continue;
    if (ReadUser(image, t->dataLba, sector, &size) && size >= 15 && std::memcmp(sector, "PC-FX:Hu_CD-ROM", 15) == 0) {
      SetSystem(r, CDLIST_PCFX, 3, nullptr, "PC-FX boot signature");
      return;
    }
  }
  if (!firstData) return;
  const int64_t lba = firstData->dataLba;
  // The checks run in order and the first hit returns, so a disc with both headers gets grade 2
  // from this one.
  if (ReadUser(image, lba, sector, &size) && size >= 32 && std::memcmp(sector, kPceCopyright, 32) == 0) {
    SetSystem(r, CDLIST_PCE_CD, 2, "PC Engine CD System Card", "PC Engine program copyright header");
    return;
  }
  if (ReadUser(image, lba + 1, sector, &size) && size >= 55 && std::memcmp(sector + 32, "PC Engine CD-ROM SYSTEM", 23) == 0) {
    SetSystem(r, CDLIST_PCE_CD, 3, "PC Engine CD System Card", "PC Engine CD-ROM SYSTEM header");
    return;
  }
  // 28 bytes cover the 20-character signature that starts at byte 8.
  if (!ReadUser(image, lba + 16, sector, &size) || size < 28) return;
  bool express = std::memcmp(sector + 8, "HACKER CD ROM SYSTEM", 20) == 0;
  // Without the signature, an ISO 9660 disc can still qualify by the checksum of the sector 20
  // past the track start, provided a full 2048 bytes come back.
  if (!express && std::memcmp(sector + 1, "CD001", 5) == 0) {
    uint8_t check[SECTOR_BYTES];
    int checkSize = 0;
    if (ReadUser(image, lba + 20, check, &checkSize) && checkSize == 2048) {
      uint32_t crc = CrcRegister(check, 2048);
      express = crc == 0xF424219B || crc == 0x284B83F9 || crc == 0x79513ADD || crc == 0x372E4A10;
    }
  }
  if (express) SetSystem(r, CDLIST_PCE_CD, 3, "Games Express CD Card", "Games Express disc signature");
}

// Runs after the signature checks and overrides their system, match kind and grade, but leaves the
// system card and evidence. Rows without a hash are skipped, and a disc without one matches
// nothing.
void LookUpToc(CDListResult* r) {
  if (!r->tocSha1[0]) return;
  for (const CDTocGame& g : CDTocGameList) {
    if (!g.tocSha1[0] || std::strcmp(g.tocSha1, r->tocSha1) != 0) continue;
    CopyText(r->title, sizeof(r->title), g.title);
    CopyText(r->shortName, sizeof(r->shortName), g.shortName);
    CopyText(r->year, sizeof(r->year), g.year);
    CopyText(r->company, sizeof(r->company), g.company);
    r->system = CDLIST_PCE_CD;
    r->matchKind = 2;
    r->grade = 3;
    return;
  }
}

char* CopyString(const char* s) {
  if (!s) return nullptr;
  size_t n = std::strlen(s) + 1;
  char* copy = static_cast<char*>(std::malloc(n));
  if (copy) std::memcpy(copy, s, n);
  return copy;
}

}  // namespace

// Several discs carry the same program number, so date, header bytes, volume name or path pick the
// variant. With no match the number comes back unchanged: 0x0016 dated 20 December 1994 becomes
// 0x1016, with another date it stays 0x0016.
int CDTitleMatch(int id, const uint8_t date[3], uint8_t byte67, uint8_t byte6C, bool ddprg, const char* volumeId,
                 const char* path) {
  switch (id) {
    case 0x0016: case 0x0025: case 0x0062: case 0x0076:
      if (IsDate(date, 1994, 12, 20)) return id + 0x1000;
      break;
    case 0x0048:
      if (byte67 == 8) return 0x1048;
      break;
    case 0x0052:
      if (IsDate(date, 2023, 6, 20)) return 0x1053;
      if (IsDate(date, 2023, 7, 1)) return 0x1052;
      break;
    case 0x0055:
      if (byte67 == 0xE6) return 0x1055;
      break;
    case 0x0058:
      if (IsDate(date, 1994, 10, 14)) return 0x1058;
      break;
    case 0x0059:
      if (IsDate(date, 1995, 6, 20)) return 0x1059;
      break;
    case 0x0066:
      if (IsDate(date, 2025, 4, 10)) return 0x1266;
      break;
    case 0x0082:
      // Evidence from the disc comes before the path, which depends on how the user named files
      // and folders.
      if (ddprg) return 0x1082;
      if (ContainsNoCase(path, "OST") || ContainsNoCase(path, "PS") || ContainsNoCase(path, "PlayStation")) return 0x2082;
      break;
    case 0x0084:
      if (byte6C == 0xFF) return 0x1084;
      break;
    case 0x0085:
      if (IsDate(date, 2023, 11, 29)) return 0x1085;
      if (IsDate(date, 2024, 1, 26)) return 0x3085;
      if (IsDate(date, 2026, 6, 1)) return 0x4085;
      // Tested after the dates, because two letters occur in many paths and would otherwise hide
      // the dated variants.
      if (ContainsNoCase(path, "FR") || ContainsNoCase(path, "French")) return 0x2085;
      break;
    case 0x0090:
      if (IsDate(date, 1995, 7, 21)) return 0x1090;
      break;
    case 0x069C:
      if (IsDate(date, 1995, 7, 10)) return 0x369C;
      if (IsDate(date, 1995, 6, 1)) return 0x269C;
      if (IsDate(date, 1995, 4, 29)) return 0x169C;
      break;
    case 0x1234:
      if (IsDate(date, 2005, 4, 25)) return 0x2234;
      if (IsDate(date, 2024, 12, 2)) return 0x2235;
      if (IsDate(date, 2012, 12, 4)) return 0x2237;
      if (IsDate(date, 2012, 3, 4)) return 0x2236;
      break;
    case 0x2000:
      if (Equals(volumeId, "COLUMNS")) return 0x3000;
      break;
    case 0x2019:
      if (Equals(volumeId, "LOOPTRSP")) return 0x2119;
      break;
    case 0x5345:
      if (Equals(volumeId, "BLUEANDREDFIGHTTHEROBOTS") || ContainsNoCase(path, "NTSC")) return 0x5346;
      break;
    case 0x7777:
      if (IsDate(date, 2014, 8, 14)) return 0x7778;
      break;
    case 0xFFFF:
      if (Equals(volumeId, "CODENAME BLUT ENGEL")) return 0xFFFE;
      break;
  }
  return id;
}

// Returns the table's own row, not a copy: despite the cast it must not be changed or passed to
// FreeNGCDGame.
NGCDGAME* GetNeoGeoCDInfo(uint32_t id) {
  for (const NGCDGAME& g : games) {
    if (g.id == id) return const_cast<NGCDGAME*>(&g);
  }
  return nullptr;
}

// Accepts null at either level and a partly filled copy, which GetNGCDGameTitle hands over when a
// text could not be copied.
void FreeNGCDGame(NGCDGAME** game) {
  if (!game || !*game) return;
  std::free((*game)->shortName);
  std::free((*game)->title);
  std::free((*game)->year);
  std::free((*game)->company);
  std::free(*game);
  *game = nullptr;
}

// On success returns 1 and a copy that the caller releases with FreeNGCDGame. On failure *out is
// null, provided out itself was given.
int GetNGCDGameTitle(uint32_t id, NGCDGAME** out, bool log) {
  if (!out) return 0;
  *out = nullptr;
  const NGCDGAME* row = GetNeoGeoCDInfo(id);
  if (!row) return 0;
  NGCDGAME* copy = static_cast<NGCDGAME*>(std::calloc(1, sizeof(NGCDGAME)));
  if (!copy) return 0;
  copy->shortName = CopyString(row->shortName);
  copy->title = CopyString(row->title);
  copy->year = CopyString(row->year);
  copy->company = CopyString(row->company);
  copy->id = row->id;
  // A null text in the row counts as a failure too, so callers can use the four texts without
  // checking them.
  if (!copy->shortName || !copy->title || !copy->year || !copy->company) {
    FreeNGCDGame(&copy);
    return 0;
  }
  if (log) {
    cprintf(0, "    Title: %s\n", copy->title);
    cprintf(0, "    Shortname: %s\n", copy->shortName);
    cprintf(0, "    Year: %s\n", copy->year);
    cprintf(0, "    Company: %s\n", copy->company);
  }
  *out = copy;
  return 1;
}

// Returns 1 when a system was recognized. A 0 can still leave track count, file name and hash in
// the result, as these are filled in before identification.
int CDListIdentifyEx(const char* path, CDListResult* result, uint32_t /*flags*/, int (*cancel)(void* user),
                     void (*onFile)(const char* file, void* user), void* user) {
  if (!path || !result) return 0;
  // Clears the texts and sets the system, so fields that no later step fills read as empty.
  std::memset(result, 0, sizeof(*result));
  if (cancel && cancel(user)) return 0;
  CDImage* image = CDImageOpen(path);
  if (!image) return 0;

  result->audioTrackCount = CDImageGetAudioTrackCount(image);
  const CDImageTrack* data = nullptr;
  for (int i = 0; i < image->trackCount && !data; i++) {
    if (image->tracks[i].mode != 0) data = &image->tracks[i];
  }
  if (data) CopyText(result->dataTrackFile, sizeof(result->dataTrackFile), data->file);
  // Files are reported before identification, so the caller hears of them for unrecognized discs
  // as well.
  if (onFile) {
    for (int i = 0; i < CDImageGetSourceFileCount(image); i++) onFile(CDImageGetSourceFile(image, i), user);
  }
  char toc[41];
  if (CDImageGetTOCSha1(image, toc) == 0) {
    // TCHARToANSI is a function pointer that may be unset; the hash is then used as it is.
    const char* text = TCHARToANSI ? TCHARToANSI(toc, nullptr, 0) : toc;
    CopyText(result->tocSha1, sizeof(result->tocSha1), text);
  }
  // Asked again after the hash and before the directory reads. The image is open by now and must
  // be closed on this way out.
  if (cancel && cancel(user)) {
    CDImageClose(image);
    return 0;
  }

  int id = 0;
  if (data && CheckNeoGeoCD(image, data, path, &id)) {
    result->id = id;
    result->system = CDLIST_NEOGEO_CD;
    result->matchKind = 2;
    result->grade = 3;
    // A Neo Geo CD disc whose number has no row still counts as identified, with its id set and
    // its texts empty.
    if (const NGCDGAME* row = GetNeoGeoCDInfo(uint32_t(id))) {
      CopyText(result->shortName, sizeof(result->shortName), row->shortName);
      CopyText(result->title, sizeof(result->title), row->title);
      CopyText(result->year, sizeof(result->year), row->year);
      CopyText(result->company, sizeof(result->company), row->company);
      CopyText(result->evidence, sizeof(result->evidence), "Neo Geo CD program header");
    }
  } else {
    // The order matters: a table-of-contents hit must come last to replace the weaker grade of a
    // signature.
    CheckOtherSystems(image, data, result);
    LookUpToc(result);
  }
  CDImageClose(image);
  return result->system != CDLIST_NONE;
}

int CDListIdentify(const char* path, CDListResult* result) {
  return CDListIdentifyEx(path, result, 0, nullptr, nullptr, nullptr);
}

// Returns 1 for a Neo Geo CD image and then calls found once, if given, with the number and the
// caller's own path.
int NeoCDList_CheckISO(char* path, void (*found)(int id, char* path)) {
  CDListResult result;
  if (!CDListIdentify(path, &result) || result.system != CDLIST_NEOGEO_CD) return 0;
  if (found) found(result.id, path);
  return 1;
}

int GetNeoCDTitle(uint32_t id) {
  // Freed first because GetNGCDGameTitle nulls the pointer without releasing what it held.
  FreeNGCDGame(&pNeoCDGameInfo);
  return GetNGCDGameTitle(id, &pNeoCDGameInfo, true);
}

// Identifies the image behind GetIsoPath by opening it a second time, apart from the drive's own
// handle.
int GetNeoGeoCD_Identifier() {
  const char* path = GetIsoPath();
  if (!path || !IsNeoGeoCD()) return 0;
  CDListResult result;
  if (!CDListIdentify(path, &result) || result.system != CDLIST_NEOGEO_CD) return 0;
  // Dropped only now that the new disc is identified; the earlier returns keep the previous title.
  FreeNGCDGame(&pNeoCDGameInfo);
  // The result is ignored: a disc without a row still returns 1, with pNeoCDGameInfo null.
  GetNGCDGameTitle(uint32_t(result.id), &pNeoCDGameInfo, true);
  return 1;
}

int NeoCDInfo_Init() {
  // Unlike a bare GetNeoGeoCD_Identifier call, a failed init leaves no earlier title behind.
  FreeNGCDGame(&pNeoCDGameInfo);
  return GetNeoGeoCD_Identifier();
}

void NeoCDInfo_Exit() { FreeNGCDGame(&pNeoCDGameInfo); }

// The text belongs to pNeoCDGameInfo and goes away when the title is replaced or freed. Kinds
// outside 0, 1, 2 and 5 give null.
char* NeoCDInfo_Text(int kind) {
  if (!pNeoCDGameInfo || !IsNeoGeoCD()) return nullptr;
  switch (kind) {
    case 0: return pNeoCDGameInfo->shortName;
    case 1: return pNeoCDGameInfo->year;
    case 2: return pNeoCDGameInfo->title;
    case 5: return pNeoCDGameInfo->company;
    default: return nullptr;
  }
}

int NeoCDInfo_ID() {
  if (!pNeoCDGameInfo || !IsNeoGeoCD()) return 0;
  return int(pNeoCDGameInfo->id);
}

char* CDInfo_Text(int kind) {
  // A writable array, because the function returns char*.
  static char noGame[] = "NOGAME";
  int family = Family();
  if (family == FAMILY_PCE_CD) return nullptr;
  if (family != FAMILY_NEOGEO_CD) return noGame;
  return NeoCDInfo_Text(kind);
}

// Gives "ngcd_" and the short name for a known Neo Geo CD game, "pcecd_(null)" for PC Engine CD
// and "none_NOGAME" for other hardware. The text sits in a shared buffer that the next call
// overwrites.
char* CDInfo_GamePrefix() {
  int family = Family();
  const char* prefix = family == FAMILY_NEOGEO_CD ? "ngcd_" : family == FAMILY_PCE_CD ? "pcecd_" : "none_";
  const char* name = "NOGAME";
  if (family == FAMILY_NEOGEO_CD) {
    name = pNeoCDGameInfo ? pNeoCDGameInfo->shortName : nullptr;
  } else if (family == FAMILY_PCE_CD) {
    name = nullptr;
  }
  // A game without a row still gets a stem of its own; the text stands where no name exists.
  std::snprintf(szCDGamePrefix, sizeof(szCDGamePrefix), "%s%s", prefix, name ? name : "(null)");
  return szCDGamePrefix;
}
