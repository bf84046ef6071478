// The game loader: content path to running driver. Names and folders from the path, driver
// selection and its refusals, the option hand-over, the ROM-set archives and their members, the
// disc image, the driver start, the memory card and NVRAM files, the picture and sound buffers.
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "cdimage/cd_drive.h"
#include "cdimage/cd_info.h"
#include "cind/archive.h"
#include "cind/cheat_files.h"
#include "cind/drv/neogeo/neo_sprite.h"
#include "libretro/retro_core.h"
#include "platform/dir/dir.h"

// Control enters through the two retro_load_game entry points, which turn the content path into a
// driver name, a ROM folder and, for discs, CDEmuImage. LoadAndStartGame works from those globals:
// it picks the driver, publishes and reads the options, lists the archives it can open, and
// matches their members to the driver's ROMs. CindDrvInit then pulls ROM data back through
// LoadRomFromArchive, so LocatedArchives and pRomLocations must be complete by then. A refusal
// leaves an error screen and no active driver, and the entry point still returns true so that the
// host goes on to show it. StopGame undoes a load and is shared with the soft reset.
char g_driver_name[MAX_NAME_LEN];
char szContentPath[MAX_PATH_LEN];
char g_rom_dir[MAX_PATH_LEN];
char g_rom_parent_dir[MAX_PATH_LEN];
char g_save_dir[MAX_PATH_LEN];
char g_system_dir[MAX_PATH_LEN];
char szAppSamplesPath[MAX_PATH_LEN];
char szAppIpsesPath[MAX_PATH_LEN];
char szAppRomdatasPath[MAX_PATH_LEN];
char szAppPathDefPath[MAX_PATH_LEN];
char szAppHDDPath[MAX_PATH_LEN];
char g_autofs_path[MAX_PATH_LEN];
char szMemcardPath[MAX_PATH_LEN];

// Set from the host's subsystem id or by retro_load_game. 13 and 18 make LoadAndStartGame start
// the disc drive, and 13 also reads the Neo-Geo CD information from it.
unsigned nGameType = 0;
bool bIsNeogeoCartGame = false;
// Cleared at the start of a load and set only after CDEmuInit succeeds, so clean-up leaves alone a
// drive that did not start.
bool bCDEmuStarted = false;
bool bNeoCDIdentified = false;
bool bMemcardFileMissing = false;

// One entry per driver ROM, indexed as the driver counts them. States: 0 not found, 1 found with
// the right size, 3 found but too short, 4 found but too long, 5 not wanted. States 1 and 5 are
// settled; the others stay open for later archives and count as missing unless the ROM is
// optional.
RomLocation* pRomLocations = nullptr;
int nRomCount = 0;
// In search order, which is also the order of preference. RomLocation::archive is an index into
// this list, so it must not be reordered while pRomLocations is in use.
std::vector<located_archive> LocatedArchives;

namespace {

constexpr uint32_t kFamilyNeoCD = HARDWARE_SNK_NEOCD;

// Missing ROMs shown on the error screen; later ones are only counted.
constexpr int kMissingShown = 18;

std::string sMissingList;
// An optional ROM the driver asked for while starting and that no archive holds (a BIOS chosen by
// an option, say); -1 when there was none.
int sOptionalRomAsked = -1;

// Texts are cut at 4095 characters, and a formatting failure gives an empty string.
std::string Format(const char* format, ...) {
  char text[4096];
  va_list args;
  va_start(args, format);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  int n = std::vsnprintf(text, sizeof(text), format, args);
#pragma GCC diagnostic pop
  va_end(args);
  return n < 0 ? std::string() : std::string(text);
}

// A row without a text becomes an empty string, because the result is also used as a format and
// must not be null.
const char* Text(int row) { return pSelLangStr[row] ? pSelLangStr[row] : ""; }

// The extension is cut at the last dot of the base name only, so "/my.roms/mslug" stays "mslug"
// and "mslug.v1.zip" gives "mslug.v1".
void DriverNameFromPath(const char* path) {
  CopyText(g_driver_name, BaseName(path));
  if (char* dot = std::strrchr(g_driver_name, '.')) *dot = '\0';
}

void ContentFolderFromPath(const char* path) {
  CopyText(g_rom_dir, path);
  // A path without a separator names a file in the working folder.
  if (!CutAtLastSeparator(g_rom_dir)) std::strcpy(g_rom_dir, ".");
}

void WarnFolderTooLong(const char* path) {
  HandleMessage(RETRO_LOG_WARN, "[Zyvo] Folder path longer than %d characters, not used: %s\n", MAX_PATH_LEN - 1, path);
}

// A host folder (save or system); the content folder when the host gives none that fits.
void TakeHostFolder(unsigned cmd, char (&dest)[MAX_PATH_LEN], const char* setLine, const char* fallbackLine) {
  // The fallback reads g_rom_dir, so ContentFolderFromPath must have run before this.
  const char* folder = nullptr;
  if (Env(cmd, &folder) && folder) {
    if (PathFormat(dest, "%s", folder)) {
      HandleMessage(RETRO_LOG_INFO, setLine, dest);
      return;
    }
    WarnFolderTooLong(folder);
  }
  CopyText(dest, g_rom_dir);
  HandleMessage(RETRO_LOG_WARN, fallbackLine, dest);
}

// One of the core's folders, with a separator at its end. A path that does not fit stays empty,
// which every reader takes as no folder (never as the working folder), and the log says which
// folder is not used.
void SetFolder(char (&dest)[MAX_PATH_LEN], const std::string& path) {
  if (!PathFormat(dest, "%s", path.c_str())) WarnFolderTooLong(path.c_str());
}

// Needs g_save_dir, g_system_dir and g_rom_dir filled in. With '/' as separator, a save folder
// "/saves" gives "/saves/zyvo/", and the samples go to "zyvo/samples/" under the system folder.
void SetPathGlobals() {
  const std::string sep(1, PATH_SEP);
  const std::string save = g_save_dir + sep + "zyvo" + sep, system = g_system_dir + sep + "zyvo" + sep;
  SetFolder(szAppEEPROMPath, save);
  SetFolder(szAppHiscorePath, system);
  SetFolder(szAppSamplesPath, system + "samples" + sep);
  SetFolder(szAppCheatsPath, system + "cheats" + sep);
  SetFolder(szAppIpsesPath, system + "ips" + sep);
  SetFolder(szAppRomdatasPath, system + "romdata" + sep);
  SetFolder(szAppPathDefPath, system + "path" + sep);
  SetFolder(szAppBlendPath, system + "blend" + sep);
  SetFolder(szAppHDDPath, g_rom_dir + sep);
  // The two "zyvo" folders come first in the list because the folders after them lie inside the
  // system one.
  for (const char* folder : {szAppEEPROMPath, szAppHiscorePath, szAppSamplesPath, szAppCheatsPath, szAppIpsesPath,
                             szAppRomdatasPath})
    if (folder[0]) PlatformMakeDirectory(folder);
}

// ---- Refusals ------------------------------------------------------------------------------------

void CommonCleanup() {
  // The driver stops before the disc drive does. The names of the driver are gone after this, so a
  // screen that quotes them has to be built first.
  if (DriverSelected()) {
    CindDrvExit();
    nCindDrvActive = ~0u;
  }
  if (bCDEmuStarted) CDEmuExit();
  // The error screen still sends sound each frame, so a buffer must exist: 48000 Hz at 60.00
  // frames per second gives 800 zeroed sample frames.
  nCindSoundRate = 48000;
  nCindFPS = 6000;
  SizeAudioBuffer(nCindSoundRate, nCindFPS);
  RomDataExit();
  IpsPatchExit();
}

// The lines pass through "%s", so a percent sign inside one is not read as a format.
void RefuseWithScreen(const std::string& screen, std::initializer_list<const char*> errorLines) {
  ShowErrorScreen(screen.c_str());
  for (const char* line : errorLines) HandleMessage(RETRO_LOG_ERROR, "%s", line);
  CommonCleanup();
}

// Asks the active driver, so it must run before CommonCleanup deselects it. Each separator is tied
// to the text after it: with no parent and board ROM "neogeo", the name is followed by a single
// space and "neogeo".
std::string VerifyLine() {
  const char* name = CindDrvGetTextA(DRV_NAME);
  const char* parent = CindDrvGetTextA(DRV_PARENT);
  const char* board = CindDrvGetTextA(DRV_BOARDROM);
  return Format(Text(134), name ? name : "", parent ? " " : "", parent ? parent : "", board ? " " : "",
                board ? board : "");
}

// The screen is composed before the clean-up because VerifyLine needs the driver still selected.
void RefuseMissingFiles() {
  std::string screen = Format("%s%s%s\n\n%s%s", Text(133), VerifyLine().c_str(), sMissingList.c_str(), "\n", Text(136));
  ShowErrorScreen(screen.c_str());
  CommonCleanup();
}

// ---- Archives and ROMs ---------------------------------------------------------------------------

void TryArchive(const char* place, bool patched, const char* foundLine, const char* missingLine) {
  // The archive is opened only to see whether it can be. It is closed again at once, since ZipOpen
  // hands out no handle and MatchArchive opens it later. Both lines must hold exactly one "%s" for
  // the path.
  char path[MAX_PATH_LEN];
  CopyText(path, place);
  if (ZipOpen(path) == 0) {
    ZipClose();
    LocatedArchives.push_back({path, patched});
    HandleMessage(RETRO_LOG_INFO, foundLine, path);
  } else {
    HandleMessage(RETRO_LOG_INFO, missingLine, path);
  }
}

// The order of the attempts decides which copy wins: patched folder, content folder, "zyvo" in the
// system folder, then the system folder itself. MatchArchive does not replace a ROM already found
// with the right size, so an earlier place beats a later one.
void SearchArchives() {
  const char s = PATH_SEP;
  for (uint32_t i = 0; i < 3; i++) {
    char* zip = nullptr;
    // An index without a name is skipped instead of ending the loop, so the remaining names are
    // still tried.
    if (CindDrvGetZipName(&zip, i) != 0 || !zip) continue;
    std::string name = zip;  // the framework's buffer is reused by the next call
    // Archive names reach paths; one that could leave the folders is not searched.
    if (!IsPlainName(name.c_str())) continue;
    HandleMessage(RETRO_LOG_INFO, "[Zyvo] Searching all possible locations for romset %s\n", name.c_str());
    char place[MAX_PATH_LEN];
    // PathFormat fails when the path does not fit, and that one place is then left out.
    if (bPatchedRomsetsEnabled && PathFormat(place, "%s%czyvo%cpatched%c%s", g_system_dir, s, s, s, name.c_str()))
      TryArchive(place, true, "[Zyvo] Patched romset found at %s\n", "[Zyvo] No patched romset found at %s\n");
    if (PathFormat(place, "%s%c%s", g_rom_dir, s, name.c_str()))
      TryArchive(place, false, "[Zyvo] Romset found at %s\n", "[Zyvo] No romset found at %s\n");
    if (PathFormat(place, "%s%czyvo%c%s", g_system_dir, s, s, name.c_str()))
      TryArchive(place, false, "[Zyvo] Romset found at %s\n", "[Zyvo] No romset found at %s\n");
    if (PathFormat(place, "%s%c%s", g_system_dir, s, name.c_str()))
      TryArchive(place, false, "[Zyvo] Romset found at %s\n", "[Zyvo] No romset found at %s\n");
  }
}

// Never null, so the result can go straight into strcmp and "%s".
const char* RomName(int i) {
  char* name = nullptr;
  if (CindDrvGetRomName(&name, uint32_t(i), 0) != 0 || !name) return "";
  return name;
}

// Matches the ROMs still wanted against one archive's members; false when it does not open.
bool MatchArchive(int a) {
  const located_archive& archive = LocatedArchives[size_t(a)];
  std::string path = archive.path;
  if (ZipOpen(path.data()) != 0) return false;
  ZipEntry* list = nullptr;
  int count = 0;
  if (ZipGetList(&list, &count) != 0 || !list) {
    ZipClose();
    // An archive that opens but yields no list counts as one without matches. Only a failed open
    // returns false, which makes the caller refuse the game.
    return true;
  }
  // Altered ROMs no longer have the checksum the driver lists, so patched sets and romdata sets
  // may also match by member name.
  const bool byNameToo = (archive.patched && bPatchedRomsetsEnabled) || RomDataLoaded();
  for (int i = 0; i < nRomCount; i++) {
    RomLocation& loc = pRomLocations[i];
    // Wrong-sized finds (states 3 and 4) are not skipped here, so a later archive can still supply
    // the right one.
    if (loc.state == 1 || loc.state == 5) continue;
    CindRomDesc ri = {};
    CindDrvGetRomInfo(&ri, uint32_t(i));
    // These ROMs cannot be matched or are not needed: no type, no known dump, no length, or no
    // checksum while no romdata supplies the list. State 5 keeps them off the missing list.
    if (ri.type == 0 || (ri.type & CRF_NODUMP) || ri.length == 0 || (!RomDataLoaded() && ri.crc == 0)) {
      loc.state = 5;
      continue;
    }
    const char* name = RomName(i);
    int member = -1;
    // Checksums are tried over the whole archive before names, so a renamed member with the right
    // data beats one that merely has the right name.
    for (int m = 0; m < count && member < 0; m++) {
      if (list[m].name && list[m].crc == ri.crc) member = m;
    }
    if (member >= 0) {
      if (!RomDataLoaded())
        HandleMessage(RETRO_LOG_INFO, "[Zyvo] Using ROM with known crc 0x%08x and name %s from archive %s\n", ri.crc,
                      name, path.c_str());
    } else if (byNameToo) {
      for (int m = 0; m < count && member < 0; m++) {
        if (list[m].name && std::strcmp(list[m].name, name) == 0) member = m;
      }
      if (member >= 0 && !RomDataLoaded())
        HandleMessage(RETRO_LOG_WARN, "[Zyvo] Using ROM with unknown crc 0x%08x and name %s from archive %s\n",
                      list[member].crc, name, path.c_str());
    }
    if (member < 0) continue;
    // The member's name belongs to the list freed below, so this has to happen before the end of
    // the function.
    if (bIsNeogeoCartGame)
      set_neogeo_bios_availability(list[member].name, list[member].crc, archive.patched && bPatchedRomsetsEnabled);
    // Assumed good, then corrected by length. If the driver wants 0x20000 bytes, a member of
    // 0x10000 ends in state 3 and one of 0x40000 in state 4, and LoadRomFromArchive refuses both.
    loc = {1, a, member};
    if (list[member].length < ri.length) loc.state = 3;
    if (list[member].length > ri.length) loc.state = 4;
  }
  // The list and its names are owned here after ZipGetList, and each name is a separate
  // allocation.
  for (int m = 0; m < count; m++) std::free(list[m].name);
  std::free(list);
  ZipClose();
  return true;
}

// The missing ROM with that index on the screen's list (the first ones only) and in the log.
void ListMissingRom(int i, int missingBefore) {
  CindRomDesc ri = {};
  CindDrvGetRomInfo(&ri, uint32_t(i));
  const char* name = RomName(i);
  // The first 18 ROMs (missingBefore 0 to 17) get a line on the screen.
  if (missingBefore < kMissingShown) sMissingList += Format(Text(140), "", name, ri.crc);
  // Goes to log_cb directly because HandleMessage would also raise a screen notice for each error
  // line.
  log_cb(RETRO_LOG_ERROR, "[Zyvo] ROM at index %d with name %s and CRC 0x%08x is required\n", i, name, ri.crc);
}

// Appends every missing required ROM to the list; true when one is missing.
bool ListMissingRoms() {
  // Meaningful only after all archives have been matched. With 20 ROMs missing, the screen lists
  // 18 and one last line gives the other 2.
  int missing = 0;
  for (int i = 0; i < nRomCount; i++) {
    const RomLocation& loc = pRomLocations[i];
    if (loc.state == 1 || loc.state == 5) continue;
    CindRomDesc ri = {};
    CindDrvGetRomInfo(&ri, uint32_t(i));
    // A missing optional ROM does not stop the load here. LoadRomFromArchive notes it if the
    // driver really asks for it.
    if (ri.type & CRF_OPT) continue;
    ListMissingRom(i, missing++);
  }
  if (missing > kMissingShown) sMissingList += Format(Text(159), "", missing - kMissingShown);
  return missing > 0;
}

bool IsDiscImageExtension(const char* path) {
  // Searching the base name keeps a dot in a folder name from being taken for the extension.
  const char* dot = std::strrchr(BaseName(path), '.');
  if (!dot) return false;
  return EqualsNoCase(dot + 1, "cue") || EqualsNoCase(dot + 1, "ccd") || EqualsNoCase(dot + 1, "chd");
}

uint32_t Family() { return CindDrvGetHardwareCode() & HARDWARE_PUBLIC_MASK; }

// The row of that short name among the started library's rows; -1 when there is none.
int DriverRowNamed(const char* name) {
  // An empty name is not looked up, and a row at or beyond nCindDrvCount counts as not found.
  const int row = name[0] ? CindDrvGetIndex(name) : -1;
  return (row >= 0 && uint32_t(row) < nCindDrvCount) ? row : -1;
}

// A loaded romdata names the driver itself and overrides the name taken from the path, so
// RomDataInit must come before LoadAndStartGame.
int SelectDriver() { return RomDataLoaded() ? pRDI->nDriverId : DriverRowNamed(g_driver_name); }

}  // namespace

// ---- Loading -------------------------------------------------------------------------------------

void LoadAndStartGame() {
  // What an earlier load left behind is cleared first, since a refusal can come at many points
  // below. Callers must already have set g_driver_name, g_rom_dir and CDEmuImage.
  bCDEmuStarted = false;
  ForgetSaveFiles();
  sMissingList.clear();
  sOptionalRomAsked = -1;
  TakeHostFolder(RETRO_ENVIRONMENT_GET_SAVE_DIRECTORY, g_save_dir, "Setting save dir to %s\n",
                 "Save dir not defined => use roms dir %s\n");
  TakeHostFolder(RETRO_ENVIRONMENT_GET_SYSTEM_DIRECTORY, g_system_dir, "Setting system dir to %s\n",
                 "System dir not defined => use roms dir %s\n");
  SetPathGlobals();
  bErrorScreen = false;

  const int index = SelectDriver();
  // The range is tested again because a driver id from a romdata has not passed through
  // DriverRowNamed.
  if (index < 0 || uint32_t(index) >= nCindDrvCount) {
    // With no driver active, CommonCleanup skips CindDrvExit.
    nCindDrvActive = ~0u;
    RefuseWithScreen(Format("%s%s%s", Text(138), "\n", Text(136)), {});
    return;
  }
  nCindDrvActive = uint32_t(index);
  HandleMessage(RETRO_LOG_INFO, "[Zyvo] Romset name: %s\n", g_driver_name);
  const char* description = CindDrvGetTextA(DRV_FULLNAME);
  HandleMessage(RETRO_LOG_INFO, "[Zyvo] Romset description: %s\n", description ? description : "");

  if (!CindDrvIsWorking()) {
    RefuseWithScreen(Text(130), {"[Zyvo] This romset is known but marked as not working\n",
                                 "[Zyvo] One of its clones might work so maybe give it a try\n"});
    return;
  }
  if (CindDrvGetFlags() & CDF_BOARDROM) {
    RefuseWithScreen(Text(131), {"[Zyvo] Bioses aren't meant to be launched this way\n"});
    return;
  }
  if (Family() == kFamilyNeoCD && CDEmuImage[0] == '\0') {
    RefuseWithScreen(Text(132), {"[Zyvo] You need a disc image to launch neogeo CD\n"});
    return;
  }

  bIsNeogeoCartGame = Family() == HARDWARE_SNK_NEOGEO;
  nMaxPlayers = CindDrvGetMaxPlayers();
  SetDefaultDeviceTypes();
  InputInit();
  SetControllerInfo();

  HandleMessage(RETRO_LOG_INFO, "Initialize DIP switches.\n");
  BuildDipOptions();
  if (const char* name = CindDrvGetTextA(DRV_NAME)) evaluate_neogeo_bios_mode(name);

  nCindLayer = 0xFF;
  nSpriteEnable = 0xFF;
  ConfigCheatLoad();
  BuildCheatOptions();

  create_variables_from_ipses();
  create_variables_from_romdatas();
  set_environment();
  ResetCheatOptionsToDefault();
  reset_ipses_from_variables();
  reset_romdatas_from_variables();
  // Reads the options only after they have been published and the cheat, IPS and romdata choices
  // reset.
  check_variables();
  // Frameskip types from 2 up rely on the host's audio buffer reports. The flag makes the next
  // retro_run register for them.
  if (nFrameskipType >= 2) bUpdateAudioLatency = true;

  // The number of ROMs is found by asking for one index after another until the call fails.
  nRomCount = 0;
  while (CindDrvGetRomInfo(nullptr, uint32_t(nRomCount)) == 0) nRomCount++;
  std::free(pRomLocations);
  // Zeroed memory puts each entry in state 0, not found. A driver without ROMs gets no table and
  // is refused like one with missing files.
  pRomLocations = nRomCount ? static_cast<RomLocation*>(std::calloc(size_t(nRomCount), sizeof(RomLocation))) : nullptr;
  if (!pRomLocations) {
    RefuseMissingFiles();
    return;
  }

  LocatedArchives.clear();
  SearchArchives();
  // With no archive at all, one general text replaces the list of single ROMs.
  if (LocatedArchives.empty()) {
    log_cb(RETRO_LOG_ERROR, "[Zyvo] None of those archives was found in your paths\n");
    sMissingList = Text(59);
    RefuseMissingFiles();
    return;
  }
  for (size_t a = 0; a < LocatedArchives.size(); a++) {
    if (!MatchArchive(int(a))) {
      HandleMessage(RETRO_LOG_ERROR, "[Zyvo] Failed to open archive %s\n", LocatedArchives[a].path.c_str());
      RefuseMissingFiles();
      return;
    }
  }
  // Waits for the loop above, in which the archives report the BIOS members they hold.
  if (bIsNeogeoCartGame) set_neo_system_bios();
  const bool missing = ListMissingRoms();
  // Must be set before CindDrvInit, which loads its ROMs through it.
  CindExtLoadRom = LoadRomFromArchive;
  if (missing) {
    RefuseMissingFiles();
    return;
  }
  HandleMessage(RETRO_LOG_INFO, "[Zyvo] No missing files, proceeding\n");

  nCindSoundRate = g_audio_samplerate;
  // A provisional size for 60.00 Hz. The driver's own rate is known only after CindDrvInit, and
  // the buffer is sized again then.
  SizeAudioBuffer(nCindSoundRate, 6000);
  HandleMessage(RETRO_LOG_INFO, "[Zyvo] Samplerate set to %d\n", nCindSoundRate);

  if (nGameType == 13 || nGameType == 18) {
    // The extension is checked first, so that a wrong kind of file gets its own screen instead of
    // a general drive failure.
    if (!IsDiscImageExtension(CDEmuImage)) {
      RefuseWithScreen(Format("%s\n\n%s", Text(170), Text(136)), {});
      return;
    }
    if (CDEmuInit() != 0) {
      RefuseWithScreen("Failed initializing CD image", {"[Zyvo] Failed initializing CD image\n"});
      return;
    }
    bCDEmuStarted = true;
    if (nGameType == 13) {
      NeoCDInfo_Init();
      HandleMessage(RETRO_LOG_INFO, "[Zyvo] Starting Neo-Geo CD\n");
    }
  }

  if (!ApplyDipOptions()) ShowDipOptions();
  HandleMessage(RETRO_LOG_INFO, "[Zyvo] Applied dipswitches from core options\n");
  if (bIsNeogeoCartGame) set_neo_system_bios();

  bSpeedLimit60hz = false;
  switch (CindDrvInit()) {
    case 0: break;
    case DRV_INIT_NEEDS_ROMDATA:
      RefuseWithScreen(Text(128), {"[Zyvo] This romset is known but this core holds no ROM list for it\n",
                                   "[Zyvo] Start it from a romdata set that lists its ROMs\n"});
      return;
    case DRV_INIT_UNSUPPORTED:
      RefuseWithScreen(Text(129), {"[Zyvo] This romset is known but needs a set-up of its own\n",
                                   "[Zyvo] It is not supported by this core\n"});
      return;
    default:
      // A driver that fails after asking for an optional ROM nobody has needed that ROM: the
      // screen of missing files names it, as for any other missing ROM.
      if (sOptionalRomAsked >= 0) {
        // The count of 0 ensures a line on the screen. The list is still empty here, because a
        // missing required ROM would have ended the load earlier.
        ListMissingRom(sOptionalRomAsked, 0);
        RefuseMissingFiles();
        return;
      }
      RefuseWithScreen(Text(137), {"[Zyvo] Failed initializing driver.\n",
                                   "[Zyvo] This is unexpected, you should probably report it.\n"});
      return;
  }
  HandleMessage(RETRO_LOG_INFO, "[Zyvo] Initialized driver for %s\n", g_driver_name);

  LoadMemoryCardFile();

  // nCindFPS now holds the driver's rate in hundredths of a hertz: 5918 means 59.18 Hz, which at
  // 48000 Hz gives 811 sample frames per picture.
  SizeAudioBuffer(nCindSoundRate, nCindFPS);
  HandleMessage(RETRO_LOG_INFO, "[Zyvo] Adjusted audio buffer to match driver's refresh rate (%f Hz)\n",
                nCindFPS / 100.0);
  CheevosInit();
  LoadNvramFile();

  const char* comment = CindDrvGetTextA(DRV_COMMENT);
  if (comment && comment[0]) HandleMessage(RETRO_LOG_WARN, "[Zyvo] %s\n", comment);

  // The order matters from here to AllocFrameBuffer: the pitch set by SelectCorePixelFormat needs
  // the width, and the buffer size needs both dimensions and the bytes per pixel of the chosen
  // format.
  CindDrvGetFullSize(&nFrameBufferWidth, &nFrameBufferHeight);
  SendRotation();
  CindSetResolution(nNewWidth, nNewHeight);
  SelectCorePixelFormat();
  AllocFrameBuffer();
  if (pFrameBuffer) {
    HandleMessage(RETRO_LOG_INFO, "[Zyvo] Driver successfully started\n");
    return;
  }
  HandleMessage(RETRO_LOG_ERROR, "[Zyvo] Failed allocating framebuffer memory\n");
  // No error screen here: with the driver deselected, retro_run sends empty frames.
  CommonCleanup();
}

// Returns 0 on success and 1 on failure. The archive is opened and closed for each ROM, so no
// archive stays open between calls.
int LoadRomFromArchive(uint8_t* dest, int* written, int index) {
  if (index < 0 || index >= nRomCount || !pRomLocations) return 1;
  const RomLocation& loc = pRomLocations[index];
  CindRomDesc ri = {};
  CindDrvGetRomInfo(&ri, uint32_t(index));
  // Noted before the failure is returned, so that LoadAndStartGame can name the ROM if the start
  // fails. A later request overwrites an earlier one.
  if (loc.state != 1 && (ri.type & CRF_OPT)) sOptionalRomAsked = index;
  if (loc.state != 1 || loc.archive < 0 || size_t(loc.archive) >= LocatedArchives.size()) return 1;
  std::string path = LocatedArchives[size_t(loc.archive)].path;
  if (ZipOpen(path.data()) != 0) return 1;
  // State 1 means the member is exactly ri.length bytes long, so dest must have room for that
  // many.
  int result = ZipLoadFile(dest, int(ri.length), written, loc.member);
  ZipClose();
  return result == 0 ? 0 : 1;
}

// Accepts only subsystem 13. A true result means the load was attempted; a refusal inside
// LoadAndStartGame shows as an error screen.
RETRO_API bool retro_load_game_special(unsigned type, const retro_game_info* info, size_t) {
  if (!info) return false;
  nGameType = type;
  CDEmuImage[0] = '\0';
  if (type != 13) return false;
  const char* path = info->path;
  if (!path || std::strlen(path) >= MAX_PATH_LEN) {
    HandleMessage(RETRO_LOG_ERROR, "[Zyvo] Disc image path is empty or too long\n");
    return false;
  }
  CopyText(CDEmuImage, path);
  DriverNameFromPath(path);
  ContentFolderFromPath(path);
  // The driver is fixed for discs, so the name taken from the image file is replaced. The folder
  // taken from it stays.
  CopyText(g_driver_name, "neocdz");
  LoadAndStartGame();
  return true;
}

namespace {

// A ".dat" given as content: a romdata names its driver inside, an IPS description by the folder
// that holds it. false when neither gives a usable driver and folder.
bool TakeDescriptionFile(const char* path) {
  char folder[MAX_PATH_LEN], driver[MAX_PATH_LEN];
  // RomdataGetDrvName takes no argument, so the file to examine must be in szRomdataName first.
  CopyText(szRomdataName, path);
  const char* romdataDriver = RomdataGetDrvName();
  const bool isRomdata = romdataDriver != nullptr;
  if (isRomdata) {
    CopyText(driver, romdataDriver);
    CopyText(folder, path);
    if (!CutAtLastSeparator(folder)) std::strcpy(folder, ".");
  } else {
    // Cleared because retro_load_game tests this name to decide whether to call RomDataInit.
    szRomdataName[0] = '\0';
    CopyText(szAppIpsPath, path);
    char rest[MAX_PATH_LEN];
    // "/roms/mslug/hack.dat" is cut to "/roms/mslug", which gives driver "mslug", and then to
    // "/roms". The content path becomes "/roms/mslug".
    CopyText(rest, path);
    // The description lies in a folder named after the driver, inside the content folder.
    if (!CutAtLastSeparator(rest)) return false;
    CopyText(driver, BaseName(rest));
    // "mslug/hack.dat" ends here: nothing is left to serve as the content folder.
    if (!CutAtLastSeparator(rest)) return false;
    CopyText(folder, rest);
  }
  // The name may come from inside the file and is about to become part of a path.
  if (!IsPlainName(driver)) return false;
  if (!PathFormat(szContentPath, "%s%c%s", folder, PATH_SEP, driver) || std::strlen(szContentPath) > 258) return false;
  if (!isRomdata) IpsPatchInit();
  return true;
}

// A romdata of the content's name, beside it or in the system folder's romdata folder.
bool FindRomdataFor(const char* path, const char* name) {
  char folder[MAX_PATH_LEN];
  CopyText(folder, path);
  if (!CutAtLastSeparator(folder)) std::strcpy(folder, ".");
  // The path is built directly in szRomdataName, where RomdataGetDrvName looks. For
  // "/roms/foo.zip" this tries "/roms/foo.dat" first, so a file beside the content wins over the
  // system folder.
  if (PathFormat(szRomdataName, "%s%c%s.dat", folder, PATH_SEP, name) && RomdataGetDrvName()) return true;
  const char* system = nullptr;
  // The host is asked directly because g_system_dir is not filled until LoadAndStartGame.
  if (Env(RETRO_ENVIRONMENT_GET_SYSTEM_DIRECTORY, &system) && system &&
      PathFormat(szRomdataName, "%s%czyvo%cromdata%c%s.dat", system, PATH_SEP, PATH_SEP, PATH_SEP, name))
    return RomdataGetDrvName() != nullptr;
  szRomdataName[0] = '\0';
  return false;
}

}  // namespace

RETRO_API bool retro_load_game(const retro_game_info* info) {
  if (!info) return false;
  // Keeps a disc from an earlier load from being taken for this content.
  CDEmuImage[0] = '\0';
  const char* path = info->path;
  // Every name below is derived from the path; one that does not fit is refused, not cut.
  if (!path || !path[0] || std::strlen(path) >= MAX_PATH_LEN) {
    HandleMessage(RETRO_LOG_ERROR, "[Zyvo] Content path is empty or too long\n");
    return false;
  }
  const char* dot = std::strrchr(path, '.');
  if (dot && EqualsNoCase(dot, ".dat")) {
    if (!TakeDescriptionFile(path)) {
      HandleMessage(RETRO_LOG_ERROR, "[Zyvo] Description file %s names no usable driver folder\n", path);
      szAppIpsPath[0] = '\0';
      szRomdataName[0] = '\0';
      IpsPatchExit();
      return false;
    }
    // Only a romdata is started here; TakeDescriptionFile has already started an IPS set.
    if (szRomdataName[0]) RomDataInit();
  } else {
    CopyText(szContentPath, path);
    char name[MAX_NAME_LEN];
    CopyText(name, BaseName(path));
    if (char* cut = std::strrchr(name, '.')) *cut = '\0';
    // A romdata is looked for only when the file name is not itself a known driver.
    if (DriverRowNamed(name) < 0 && FindRomdataFor(path, name)) RomDataInit();
  }

  // Taken from szContentPath, not from info->path, because a description file has put the driver's
  // own path there.
  DriverNameFromPath(szContentPath);
  ContentFolderFromPath(szContentPath);
  // For "/roms/neocd/game.cue" the ROM folder is "/roms/neocd" and this becomes "neocd", which the
  // test below recognises.
  CopyText(g_rom_parent_dir, BaseName(g_rom_dir));
  if (char* cut = std::strrchr(g_rom_parent_dir, '.')) *cut = '\0';

  if (!bNeoCDIdentified && (std::strcmp(g_rom_parent_dir, "neocd") == 0 || std::strncmp(g_driver_name, "neocd_", 6) == 0)) {
    HandleMessage(RETRO_LOG_INFO, "[Zyvo] subsystem neocd identified from parent folder\n");
    nGameType = 13;
    CopyText(CDEmuImage, szContentPath);
    // Replaced only after the test above, which needs the file's own name.
    CopyText(g_driver_name, "neocdz");
    bNeoCDIdentified = true;
  }
  LoadAndStartGame();
  return true;
}

namespace {

// Saves the memory card (cartridge games with a card mode) and the NVRAM file of the running
// driver and stops it; nothing when no driver is selected.
void SaveAndStopDriver() {
  if (!DriverSelected()) return;
  // Both files are written while the driver is still running, before CindDrvExit ends it.
  SaveMemoryCardFile();
  SaveNvramFile();
  CindDrvExit();
  nCindDrvActive = ~0u;
}

}  // namespace

// Leaves the romdata and the IPS set alone, because retro_reset calls this and then starts the
// game again with the newly chosen ones.
void StopGame() {
  SaveAndStopDriver();
  if (bCDEmuStarted) CDEmuExit();
  std::free(pFrameBuffer);
  pFrameBuffer = nullptr;
  std::free(pAudioBuffer);
  pAudioBuffer = nullptr;
  // The framework's picture and sound pointers must not outlive the buffers they point into.
  pCindDraw = nullptr;
  pCindSoundOut = nullptr;
  std::free(pRomLocations);
  pRomLocations = nullptr;
  InputExit();
  CheevosExit();
}

RETRO_API void retro_unload_game() {
  StopGame();
  // Ended here and not in StopGame, which a reset also uses.
  RomDataExit();
  IpsPatchExit();
}
