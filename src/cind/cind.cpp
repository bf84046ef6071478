// Driver registry and driver API: the core interface selects a row of the driver table and drives
// it only through these operations.
#include <cstdlib>
#include <cstring>
#include <cwchar>

#include "cind/cheat.h"
#include "cind/cind_driver_internal.h"
#include "cind/cind_log.h"
#include "cind/cind_memory.h"
#include "cind/hiscore.h"
#include "cind/snd/cind_sound.h"
#include "cind/snd/cind_timer.h"
#include "cind/cind_services.h"
#include "cind/cind_state.h"

int32_t nCindVer = 0x100003;
// Stays 0 until CindLibInit, and the calls that test nCindDrvActive against it then refuse every
// selection.
uint32_t nCindDrvCount = 0;
// All bits set means nothing is selected: as an unsigned value it fails every "< nCindDrvCount"
// test.
uint32_t nCindDrvActive = ~0u;
int32_t nCindDrvSelect[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
int32_t nCindDrvSubActive = -1;
char* pszCustomNameA = nullptr;
char szBackupNameA[260] = {};
int32_t nCindFPS = 6000;
bool bForce60Hz = false;
double dForcedFrameRate = 60.0;
bool bSpeedLimit60hz = true;
int32_t nCindCPUSpeedAdjust = 256;
int32_t nCindSoundRate = 0;
int32_t nCindSoundLen = 0;
int16_t* pCindSoundOut = nullptr;
uint8_t* pCindDraw = nullptr;
int32_t nCindPitch = 0;
int32_t nCindBpp = 0;
int32_t nCindLayer = 0xFFFF;
bool bCindUseBlend = true;
bool bCindUseMMX = false;
int32_t nCurrentFrame = 0;
int32_t nMaxPlayers = 0;
void* pCindDrvPalette = nullptr;
int32_t nFMInterpolation = 0;
int32_t bCindRunAheadFrame = 0;
int32_t nInputIntfMouseDivider = 1;
uint32_t (*CindHighCol)(int r, int g, int b, int i) = CindConstant<uint32_t, uint32_t(-1), int, int, int, int>;
int (*CindExtLoadRom)(uint8_t* dest, int* written, int i) = nullptr;
int (*CindExtCartridgeSetupCallback)(int command) = nullptr;
int (*CindExtProgressRangeCallback)(double range) = nullptr;
int (*CindExtProgressUpdateCallback)(double step, const char* text, bool abs) = nullptr;
int (*CindResizeCallback)(int width, int height) = nullptr;
int32_t kNetGame = 0;
bool bWithEEPROM = false;

namespace {

CindDriver* const* pTable = CindDriverList;
uint32_t nTableRows = nCindDriverListRows;

// One renamed row. The saved pointers are the row's own names; while the node is linked, the row
// points into the two buffers here, so the node may only be freed after those pointers are put
// back.
struct CindDrvCustomName {
  uint32_t index;
  char* savedShortName;
  char* savedFullName;
  wchar_t* savedFullNameW;
  char shortName[100];
  char fullName[260];
  CindDrvCustomName* next;
};
CindDrvCustomName* pCustomNames = nullptr;

// Picture size and aspect as CindDrvInit found them, put back by CindDrvExit.
struct SavedSize {
  bool saved;
  int w, h, aspectX, aspectY;
} savedSize = {};

// One buffer for each of the comment, manufacturer and system texts, indexed by kind minus
// DRV_COMMENT. A returned text is overwritten by the next request for the same kind.
char szTextBuffer[3][256];
// Where the DRV_NEXTNAME walk stands in a full name, which holds several titles as consecutive
// terminated strings ended by an empty one.
char* pAlternateCursor = nullptr;
char szZipName[260];

// Makes no range check, so the caller needs a valid selection; CindDrvSelected is the checked
// form.
CindDriver* Active() { return pTable[nCindDrvActive]; }

bool IsVertical(const CindDriver* drv) { return drv->flags & CDF_ORIENTATION_VERTICAL; }

// Gives each renamed row its own names back before freeing the node it points into. Nodes hold
// only row numbers, so this has to run while pTable is still the table they were made for.
void UndoCustomNames() {
  while (pCustomNames) {
    CindDrvCustomName* node = pCustomNames;
    CindDriver* drv = pTable[node->index];
    drv->shortName = node->savedShortName;
    drv->fullName = node->savedFullName;
    drv->fullNameWide = node->savedFullNameW;
    pCustomNames = node->next;
    std::free(node);
  }
}

// Copies at most max - 1 characters into a zero-filled buffer of max bytes.
void CopyName(char* dest, const char* src, size_t max) {
  // The fill supplies the terminator, and after a shorter title also the empty string at which the
  // DRV_NEXTNAME walk stops.
  std::memset(dest, 0, max);
  if (src) std::memcpy(dest, src, strnlen(src, max - 1));
}

void CopyTitle(char* dest, const char* src) { CopyName(dest, src, 260); }

// Frames per second × 100 (above 0), then the sample-rate cap and the samples per frame.
void SetFpsAndLength(int32_t fps) {
  nCindFPS = fps;
  // Caps a frame at 1000 samples: 6000 (60 fps) allows at most 60000 Hz. The cap overwrites
  // nCindSoundRate, so a later, higher frame rate does not bring the former sample rate back.
  if (nCindSoundRate > nCindFPS * 10) nCindSoundRate = nCindFPS * 10;
  // Adding half the divisor rounds to nearest: 44100 Hz at 5994 gives 4412997 / 5994 = 736, where
  // plain division would give 735.
  nCindSoundLen = (nCindSoundRate * 100 + (nCindFPS >> 1)) / nCindFPS;
}

}  // namespace

CindDriver* CindDrvSelected() { return nCindDrvActive < nCindDrvCount ? Active() : nullptr; }
// Checks against the table's size rather than nCindDrvCount, so rows can be read before
// CindLibInit.
CindDriver* CindDrvRow(uint32_t i) { return i < nTableRows ? pTable[i] : nullptr; }
uint32_t CindDrvRows() { return nTableRows; }

void CindDrvUseTable(CindDriver* const* rows, uint32_t count) {
  // Must come before pTable changes, or the saved names would be written into rows of the new
  // table.
  UndoCustomNames();
  pTable = rows ? rows : CindDriverList;
  nTableRows = rows ? count : nCindDriverListRows;
  // A count of 0 means the library is not initialised, and changing the table must not alter that.
  if (nCindDrvCount) nCindDrvCount = nTableRows;
}

// Finds the node of a row or makes one. A new node starts with copies of the current names, so the
// row reads the same until the caller overwrites a buffer. Returns nullptr for an index out of
// range or when memory runs out.
static CindDrvCustomName* CindDrvFindCustomName(uint32_t index) {
  if (index >= nCindDrvCount) return nullptr;
  for (CindDrvCustomName* node = pCustomNames; node; node = node->next) {
    if (node->index == index) return node;
  }
  auto* node = static_cast<CindDrvCustomName*>(std::calloc(1, sizeof(CindDrvCustomName)));
  if (!node) return nullptr;
  CindDriver* drv = pTable[index];
  node->index = index;
  node->savedShortName = drv->shortName;
  node->savedFullName = drv->fullName;
  node->savedFullNameW = drv->fullNameWide;
  CopyName(node->shortName, drv->shortName, sizeof(node->shortName));
  CopyTitle(node->fullName, drv->fullName);
  drv->shortName = node->shortName;
  drv->fullName = node->fullName;
  node->next = pCustomNames;
  pCustomNames = node;
  return node;
}

int CindLibInit() {
  UndoCustomNames();
  nCindDrvCount = nTableRows;
  CindSoundInit();
  bCindUseMMX = false;
  return 0;
}

int CindLibExit() {
  UndoCustomNames();
  nCindDrvCount = 0;
  return 0;
}

// Exact, case-sensitive search by the current short name, so a row renamed by CindDrvSetZipName is
// found under its new name only. Returns -1 when no row matches.
int CindDrvGetIndex(const char* name) {
  if (!name) return -1;
  for (uint32_t i = 0; i < nTableRows; i++) {
    if (std::strcmp(pTable[i]->shortName, name) == 0) return int(i);
  }
  return -1;
}

// Returns 1 without a selection, otherwise the result of the driver's own Init. The steps after
// Init run even when it reports failure.
int CindDrvInit() {
  if (nCindDrvActive >= nCindDrvCount) return 1;
  CindDriver* drv = Active();

  nInputIntfMouseDivider = 1;
  // A forced rate of zero or less is ignored (it would divide by zero): the rate stays as it was.
  int32_t forced = int32_t(dForcedFrameRate * 100.0);
  // Without bForce60Hz each start begins at 6000; with it, a forced 57.5 gives 5750. This precedes
  // drv->Init, so a rate set from there through CindSetRefreshRate would replace it.
  SetFpsAndLength(!bForce60Hz ? 6000 : forced > 0 ? forced : nCindFPS);

  // Taken before drv->Init, which may change the size or aspect of the row.
  CindDrvGetFullSize(&savedSize.w, &savedSize.h);
  savedSize.aspectX = drv->aspectX;
  savedSize.aspectY = drv->aspectY;
  savedSize.saved = true;

  CindStateInit();
  CindLogForgetBudget();
  CindInitMemoryManager();
  CheatInit();
  HiscoreInit();
  CindRandomInit();
  CindSoundDCFilterReset();
  CindTimerPreInit();

  int result = drv->Init();

  if (nCindDrvSubActive != -1) {
    // The title has to be saved before the custom one is written, since drv->fullName may already
    // point into the node's buffer.
    CopyTitle(szBackupNameA, drv->fullName);
    if (pszCustomNameA) {
      if (CindDrvCustomName* node = CindDrvFindCustomName(nCindDrvActive)) CopyTitle(node->fullName, pszCustomNameA);
    }
  }
  nMaxPlayers = drv->maxPlayers;
  nCurrentFrame = 0;
  return result;
}

// Needs a selection. Cheats and high scores are handled before the driver runs its frame.
int CindDrvFrame() {
  CindLogNewFrame();
  CheatApply();
  HiscoreApply();
  return Active()->Frame();
}

int CindDrvRedraw() {
  CindDriver* drv = Active();
  return drv->Redraw ? drv->Redraw() : 1;
}

int CindDrvExit() {
  // Nothing is running without a selection.
  if (nCindDrvActive >= nCindDrvCount) return 0;
  CindDriver* drv = Active();

  HiscoreExit();
  CheatExit();
  CheatSearchExit();
  CindStateExit();
  nCindCPUSpeedAdjust = 256;
  pCindDrvPalette = nullptr;

  if (nCindDrvSubActive != -1) {
    // Runs while nCindDrvSubActive is still set, as the reset below would hide that a title was
    // replaced. The node stays linked, now holding the saved title, until UndoCustomNames.
    if (CindDrvCustomName* node = CindDrvFindCustomName(nCindDrvActive)) CopyTitle(node->fullName, szBackupNameA);
    pszCustomNameA = nullptr;
  }

  int result = drv->Exit();
  nCindDrvSubActive = -1;
  // Comes after drv->Exit, so the driver shuts down with the memory manager still up.
  CindExitMemoryManager();

  if (savedSize.saved) {
    // savedSize holds the size as CindDrvGetFullSize reports it, with the sides swapped for
    // vertical drivers, so they are swapped back here: a row of 320 x 224 was saved as w 224, h
    // 320.
    if (IsVertical(drv)) {
      drv->width = savedSize.h;
      drv->height = savedSize.w;
    } else {
      drv->width = savedSize.w;
      drv->height = savedSize.h;
    }
    drv->aspectX = savedSize.aspectX;
    drv->aspectY = savedSize.aspectY;
    savedSize.saved = false;
  }
  return result;
}

// Only raises the driver's flag; no colours are computed here. Returns 1 when the driver has no
// such flag, but 0 when nothing is selected.
int CindRecalcPal() {
  if (nCindDrvActive >= nCindDrvCount) return 0;
  uint8_t* flag = Active()->recalcPalette;
  if (!flag) return 1;
  *flag = 1;
  return 0;
}

// Command 2 only shuts the driver down. Commands 0 and 1 call the host with 1 and then 0, and a
// nonzero answer to the second call aborts with 1. After that, command 1 is done, while command 0
// goes on to start the driver.
int CindDrvCartridgeSetup(int command) {
  if (nCindDrvActive >= nCindDrvCount || !CindExtCartridgeSetupCallback) return 1;
  if (command == 2) return Active()->Exit();
  if (command != 0 && command != 1) return 1;
  CindExtCartridgeSetupCallback(1);
  if (CindExtCartridgeSetupCallback(0)) return 1;
  return command == 1 ? 0 : Active()->Init();
}

int CindSetRefreshRate(double hz) {
  double rate = hz;
  if (bSpeedLimit60hz && rate > 60.0) rate = 60.0;
  // Applied after the 60 Hz limit, so a forced rate may exceed it. Rates up to 50 are left alone:
  // with 57.5 forced, 60.0 becomes 5750 while 50.0 stays 5000.
  if (bForce60Hz && rate > 50.0) rate = dForcedFrameRate;
  // A rate of zero or less (also a forced one) is ignored: the frame rate stays as it was.
  int32_t fps = int32_t(rate * 100.0);
  if (fps > 0) SetFpsAndLength(fps);
  return 0;
}

// A divider of 0 is stored as 1, so that dividing by it stays possible.
void CindSetMouseDivider(int d) { nInputIntfMouseDivider = d ? d : 1; }

// Texts and names.

static char* NarrowText(const CindDriver* drv, uint32_t kind) {
  // Expects the kind without its flag bits and returns the row's own pointer, which may be null.
  switch (kind) {
    case DRV_NAME: return drv->shortName;
    case DRV_DATE: return drv->date;
    case DRV_FULLNAME: return drv->fullName;
    case DRV_COMMENT: return drv->comment;
    case DRV_MANUFACTURER: return drv->manufacturer;
    case DRV_SYSTEM: return drv->systemName;
    case DRV_PARENT: return drv->parentName;
    case DRV_BOARDROM: return drv->boardName;
    case DRV_SAMPLENAME: return drv->sampleSetName;
    default: return nullptr;
  }
}

// The low byte of kind picks the text and the higher bits modify the request. Returns nullptr for
// a missing or empty text, so callers never get an empty string.
char* CindDrvGetText(uint32_t kind) {
  CindDriver* drv = Active();
  uint32_t base = kind & 0xFF;
  if (!(kind & DRV_ASCIIONLY) && base >= DRV_COMMENT && base <= DRV_SYSTEM) {
    const wchar_t* wide = base == DRV_COMMENT ? drv->commentWide
                          : base == DRV_MANUFACTURER ? drv->manufacturerWide
                                                     : drv->systemNameWide;
    if (wide && *wide) {
      char* buffer = szTextBuffer[base - DRV_COMMENT];
      // A character the current locale cannot express makes the conversion fail, and the narrow
      // text is used instead. A result that fills the limit comes back unterminated, hence the
      // explicit terminator below.
      size_t n = std::wcstombs(buffer, wide, sizeof(szTextBuffer[0]) - 1);
      if (n != size_t(-1)) {
        buffer[n < sizeof(szTextBuffer[0]) ? n : sizeof(szTextBuffer[0]) - 1] = 0;
        return buffer;
      }
    }
  }
  if (kind & DRV_UNICODEONLY) return nullptr;

  char* text;
  if (base == DRV_FULLNAME) {
    if (!(kind & DRV_NEXTNAME)) {
      // A request without DRV_NEXTNAME restarts the walk. The cursor is shared, so make one after
      // each change of selection before asking for further titles.
      pAlternateCursor = drv->fullName;
      text = drv->fullName;
    } else {
      // With titles "A" and "B", the first call gives A, the next B, and the one after lands on
      // the closing empty string and gives nullptr. This test keeps later calls from stepping past
      // it.
      if (!drv->fullName || !pAlternateCursor || !*pAlternateCursor) return nullptr;
      pAlternateCursor += std::strlen(pAlternateCursor) + 1;
      text = pAlternateCursor;
    }
  } else {
    text = NarrowText(drv, base);
  }
  return (text && *text) ? text : nullptr;
}

// Unlike CindDrvGetText, ignores the wide texts and flags and passes empty strings through.
char* CindDrvGetTextA(uint32_t kind) { return NarrowText(Active(), kind & 0xFF); }

wchar_t* CindDrvGetFullNameW(uint32_t index) { return pTable[index]->fullNameWide; }

int CindDrvSetFullNameW(char* name, int index) { return (name && index != -1) ? 0 : -1; }

int CindDrvGetZipName(char** name, uint32_t i) {
  CindDriver* drv = Active();
  return drv->GetZipName ? drv->GetZipName(name, i) : CindGetZipName(name, i);
}

// Name 0 is the driver's own, then comes the board's if it has one, then the parents outwards.
// Returns 1 with a null name past the end. The text lives in one shared buffer that the next
// successful call overwrites.
int CindGetZipName(char** name, uint32_t i) {
  if (!name) return 1;
  CindDriver* drv = Active();
  const char* result = nullptr;
  if (i == 0) {
    result = drv->shortName;
  } else if (i == 1 && drv->boardName) {
    result = drv->boardName;
  } else {
    const CindDriver* current = drv;
    // A board name takes up index 1, so the walk starts one step ahead: index 2 is then the
    // parent, while without a board index 1 is the parent and 2 the grandparent.
    uint32_t steps = drv->boardName ? 1 : 0;
    while (current && steps < i) {
      const char* parent = current->parentName;
      int row = parent ? CindDrvGetIndex(parent) : -1;
      current = row < 0 ? nullptr : pTable[row];
      steps++;
    }
    if (current) result = current->shortName;
  }
  if (!result) {
    *name = nullptr;
    return 1;
  }
  CopyName(szZipName, result, sizeof(szZipName));
  *name = szZipName;
  return 0;
}

int CindDrvSetZipName(const char* name, int index) {
  if (!name || index == -1 || uint32_t(index) >= nCindDrvCount) return -1;
  CindDrvCustomName* node = CindDrvFindCustomName(uint32_t(index));
  if (!node) return -1;
  // A clone whose parentName still holds the old name no longer reaches this row through
  // CindDrvGetIndex.
  CopyName(node->shortName, name, sizeof(node->shortName));
  return 0;
}

// Lists.

int CindDrvGetRomInfo(CindRomDesc* desc, uint32_t i) { return Active()->GetRomInfo(desc, i); }
int CindDrvGetRomName(char** name, uint32_t i, int alias) { return Active()->GetRomName(name, i, alias); }
int CindDrvGetInputInfo(CindInputDesc* desc, uint32_t i) { return Active()->GetInputInfo(desc, i); }
int CindDrvGetDIPInfo(CindDIPDesc* desc, uint32_t i) {
  return Active()->GetDIPInfo ? Active()->GetDIPInfo(desc, i) : 1;
}
// Without a GetHDDInfo operation this returns 0 and leaves desc untouched, whereas
// CindDrvGetDIPInfo returns 1 in the same case.
int CindDrvGetHDDInfo(CindHDDDesc* desc, uint32_t i) {
  return Active()->GetHDDInfo ? Active()->GetHDDInfo(desc, i) : 0;
}
int CindDrvGetHDDName(char** name, uint32_t i, int alias) {
  return Active()->GetHDDName ? Active()->GetHDDName(name, i, alias) : 0;
}
int CindDrvGetSampleInfo(CindSampleDesc* desc, uint32_t i) { return Active()->GetSampleInfo(desc, i); }
int CindDrvGetSampleName(char** name, uint32_t i, int alias) { return Active()->GetSampleName(name, i, alias); }

// Numbers and sizes.

int CindDrvGetFlags() { return Active()->flags; }
bool CindDrvIsWorking() { return Active()->flags & CDF_WORKING; }
int CindDrvGetMaxPlayers() { return Active()->maxPlayers; }
uint32_t CindDrvGetHardwareCode() { return Active()->hardwareCode; }
uint32_t CindDrvGetGenreFlags() { return Active()->genreFlags; }
uint32_t CindDrvGetFamilyFlags() { return Active()->familyFlags; }
uint32_t CindDrvGetPaletteEntries() { return Active()->paletteEntries; }

char* CindDrvGetSourcefile() {
  static char szNeoGeo[] = "neogeo/d_neogeo";
  static char szNone[] = "";
  return std::strcmp(Active()->shortName, "neocdz") == 0 ? szNeoGeo : szNone;
}

int CindDrvGetVisibleSize(int* w, int* h) {
  *w = Active()->width;
  *h = Active()->height;
  return 0;
}

// Swaps the sides of vertical drivers, while CindDrvGetVisibleSize returns them as the row stores
// them.
int CindDrvGetFullSize(int* w, int* h) {
  CindDriver* drv = Active();
  *w = IsVertical(drv) ? drv->height : drv->width;
  *h = IsVertical(drv) ? drv->width : drv->height;
  return 0;
}

int CindDrvGetVisibleOffs(int* x, int* y) {
  *x = 0;
  *y = 0;
  return 0;
}

int CindDrvGetAspect(int* x, int* y) {
  *x = Active()->aspectX;
  *y = Active()->aspectY;
  return 0;
}

// Takes the size in the form CindDrvGetFullSize returns. It changes the table row itself, which
// CindDrvExit later restores.
int CindDrvSetVisibleSize(int w, int h) {
  CindDriver* drv = Active();
  drv->width = IsVertical(drv) ? h : w;
  drv->height = IsVertical(drv) ? w : h;
  return 0;
}

int CindDrvSetAspect(int x, int y) {
  Active()->aspectX = x;
  Active()->aspectY = y;
  return 0;
}

// Gives the size CindDrvInit saved, sides already swapped for vertical drivers. It is still
// readable after CindDrvExit and is 0 x 0 before the first start.
int CindDrvGetOriginalVisibleSize(int* w, int* h) {
  *w = savedSize.w;
  *h = savedSize.h;
  return 0;
}

// Host hooks.

int CindSetProgressRange(double range) {
  return CindExtProgressRangeCallback ? CindExtProgressRangeCallback(range) : 1;
}
int CindUpdateProgress(double step, const char* text, bool abs) {
  return CindExtProgressUpdateCallback ? CindExtProgressUpdateCallback(step, text, abs) : 1;
}
// A host without a resize hook counts as success here, while the two progress calls above return 1
// without theirs.
int CindSetResolution(int width, int height) { return CindResizeCallback ? CindResizeCallback(width, height) : 0; }
