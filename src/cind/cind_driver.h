// Driver records, the driver table and the driver API, with the framework's picture, sound and
// timing globals.
#pragma once

#include <cstdint>
#include <cwchar>

#include "qarn/export.h"

struct CindRomDesc {
  char* name;
  uint32_t length;
  uint32_t crc;
  uint32_t type;
};

// CRF flag bits of CindRomDesc::type.
enum : uint32_t {
  CRF_PRG = 0x100000,
  CRF_GRA = 0x200000,
  CRF_SND = 0x400000,
  CRF_ESS = 0x1000000,
  CRF_BIOS = 0x2000000,
  CRF_SELECT = 0x4000000,
  CRF_OPT = 0x8000000,
  CRF_NODUMP = 0x10000000,
};

struct CindInputDesc {
  char* name;
  uint8_t type;
  uint8_t* value;
  char* info;
};

enum : uint8_t { CIT_DIGITAL = 1, CIT_ANALOG = 4, CIT_DIPSWITCH = 9 };

struct CindDIPDesc {
  int32_t input;
  uint8_t flags;
  uint8_t mask;
  uint8_t setting;
  char* text;
};

struct CindSampleDesc {
  char* name;
  uint32_t flags;
};

struct CindHDDDesc {
  char* name;
  char* sha1;
};

struct CindDriver {
  char* shortName;
  char* parentName;
  char* boardName;
  char* sampleSetName;
  char* date;
  char* fullName;
  char* comment;
  char* manufacturer;
  char* systemName;
  wchar_t* fullNameWide;
  wchar_t* commentWide;
  wchar_t* manufacturerWide;
  wchar_t* systemNameWide;
  int32_t flags;
  int32_t maxPlayers;
  uint32_t hardwareCode;
  uint32_t genreFlags;
  uint32_t familyFlags;
  int (*GetZipName)(char** name, uint32_t i);
  int (*GetRomInfo)(CindRomDesc* desc, uint32_t i);
  int (*GetRomName)(char** name, uint32_t i, int alias);
  int (*GetHDDInfo)(CindHDDDesc* desc, uint32_t i);
  int (*GetHDDName)(char** name, uint32_t i, int alias);
  int (*GetSampleInfo)(CindSampleDesc* desc, uint32_t i);
  int (*GetSampleName)(char** name, uint32_t i, int alias);
  int (*GetInputInfo)(CindInputDesc* desc, uint32_t i);
  int (*GetDIPInfo)(CindDIPDesc* desc, uint32_t i);
  int (*Init)();
  int (*Exit)();
  int (*Frame)();
  int (*Redraw)();
  int (*AreaScan)(int action, int* minVersion);
  uint8_t* recalcPalette;
  uint32_t paletteEntries;
  int32_t width, height;
  int32_t aspectX, aspectY;
};

// flags bits.
enum : int32_t {
  CDF_WORKING = 0x1,
  CDF_ORIENTATION_FLIPPED = 0x2,
  CDF_ORIENTATION_VERTICAL = 0x4,
  CDF_BOARDROM = 0x8,
  CDF_CLONE = 0x10,
  CDF_BOOTLEG = 0x20,
  CDF_PROTOTYPE = 0x40,
  CDF_HACK = 0x80,
  CDF_HOMEBREW = 0x100,
  CDF_DEMO = 0x200,
  CDF_16BIT_ONLY = 0x400,
  CDF_HISCORE_SUPPORTED = 0x1000,
  CDF_RUNAHEAD_DRAWSYNC = 0x2000,
};

// What a row's Init (and so CindDrvInit) returns, besides 0 and 1 (failed), when it refuses for a
// reason the user can act on.
enum : int {
  DRV_INIT_NEEDS_ROMDATA = 2,  // the row holds no ROM list: it starts only from a romdata set
  DRV_INIT_UNSUPPORTED = 3,    // the row needs a set-up of its own that this core does not hold
};

enum : uint32_t {
  HARDWARE_SNK_NEOGEO = 0x05010000,
  HARDWARE_SNK_MVS = 0x05020000,
  HARDWARE_SNK_NEOCD = 0x05030000,
  HARDWARE_SNK_DEDICATED_PCB = 0x05040000,
  HARDWARE_PUBLIC_MASK = 0x7FFF0000,
};

// Text kinds of CindDrvGetText and their modifier bits.
enum : uint32_t {
  DRV_NAME = 0,
  DRV_DATE = 1,
  DRV_FULLNAME = 2,
  DRV_COMMENT = 4,
  DRV_MANUFACTURER = 5,
  DRV_SYSTEM = 6,
  DRV_PARENT = 7,
  DRV_BOARDROM = 8,
  DRV_SAMPLENAME = 9,
  DRV_NEXTNAME = 0x100,
  DRV_ASCIIONLY = 0x1000,
  DRV_UNICODEONLY = 0x2000,
};

// The driver table, in row order.
QARN_API CindDriver* const CindDriverList[];
extern const uint32_t nCindDriverListRows;

// Framework globals.
QARN_API int32_t nCindVer;
QARN_API uint32_t nCindDrvCount;
QARN_API uint32_t nCindDrvActive;
QARN_API int32_t nCindDrvSelect[8];
QARN_API int32_t nCindDrvSubActive;
QARN_API char* pszCustomNameA;
QARN_API char szBackupNameA[260];
QARN_API int32_t nCindFPS;
QARN_API bool bForce60Hz;
QARN_API double dForcedFrameRate;
QARN_API bool bSpeedLimit60hz;
QARN_API int32_t nCindCPUSpeedAdjust;
QARN_API int32_t nCindSoundRate;
QARN_API int32_t nCindSoundLen;
QARN_API int16_t* pCindSoundOut;
QARN_API uint8_t* pCindDraw;
QARN_API int32_t nCindPitch;
QARN_API int32_t nCindBpp;
QARN_API int32_t nCindLayer;
QARN_API bool bCindUseBlend;
QARN_API bool bCindUseMMX;
QARN_API int32_t nCurrentFrame;
// Counts a frame on; the count wraps, since a loaded image may start it anywhere.
inline void CindCountFrame() { nCurrentFrame = int32_t(uint32_t(nCurrentFrame) + 1); }
QARN_API int32_t nMaxPlayers;
QARN_API void* pCindDrvPalette;
QARN_API int32_t nFMInterpolation;
QARN_API int32_t bCindRunAheadFrame;
QARN_API int32_t nInputIntfMouseDivider;
QARN_API uint32_t (*CindHighCol)(int r, int g, int b, int i);
QARN_API int (*CindExtLoadRom)(uint8_t* dest, int* written, int i);
QARN_API int (*CindExtCartridgeSetupCallback)(int command);
QARN_API int (*CindExtProgressRangeCallback)(double range);
QARN_API int (*CindExtProgressUpdateCallback)(double step, const char* text, bool abs);
QARN_API int (*CindResizeCallback)(int width, int height);

// Written by the core interface: non-zero while a state is taken for rollback or run-ahead.
QARN_API int32_t kNetGame;
QARN_API bool bWithEEPROM;

// Library and lifecycle.
QARN_API int CindLibInit();
QARN_API int CindLibExit();
QARN_API int CindDrvGetIndex(const char* name);
QARN_API int CindDrvInit();
QARN_API int CindDrvFrame();
QARN_API int CindDrvRedraw();
QARN_API int CindDrvExit();
QARN_API int CindRecalcPal();
QARN_API int CindDrvCartridgeSetup(int command);
QARN_API int CindSetRefreshRate(double hz);
QARN_API void CindSetMouseDivider(int d);

// Texts and names.
QARN_API char* CindDrvGetText(uint32_t kind);
QARN_API char* CindDrvGetTextA(uint32_t kind);
QARN_API wchar_t* CindDrvGetFullNameW(uint32_t index);
QARN_API int CindDrvSetFullNameW(char* name, int index);
QARN_API int CindDrvGetZipName(char** name, uint32_t i);
QARN_API int CindGetZipName(char** name, uint32_t i);
QARN_API int CindDrvSetZipName(const char* name, int index);

// Lists of the selected driver.
QARN_API int CindDrvGetRomInfo(CindRomDesc* desc, uint32_t i);
QARN_API int CindDrvGetRomName(char** name, uint32_t i, int alias);
QARN_API int CindDrvGetInputInfo(CindInputDesc* desc, uint32_t i);
QARN_API int CindDrvGetDIPInfo(CindDIPDesc* desc, uint32_t i);
QARN_API int CindDrvGetHDDInfo(CindHDDDesc* desc, uint32_t i);
QARN_API int CindDrvGetHDDName(char** name, uint32_t i, int alias);
QARN_API int CindDrvGetSampleInfo(CindSampleDesc* desc, uint32_t i);
QARN_API int CindDrvGetSampleName(char** name, uint32_t i, int alias);

// Numbers and sizes of the selected driver.
QARN_API int CindDrvGetFlags();
QARN_API bool CindDrvIsWorking();
QARN_API int CindDrvGetMaxPlayers();
QARN_API uint32_t CindDrvGetHardwareCode();
QARN_API uint32_t CindDrvGetGenreFlags();
QARN_API uint32_t CindDrvGetFamilyFlags();
QARN_API uint32_t CindDrvGetPaletteEntries();
QARN_API char* CindDrvGetSourcefile();
QARN_API int CindDrvGetVisibleSize(int* w, int* h);
QARN_API int CindDrvGetFullSize(int* w, int* h);
QARN_API int CindDrvGetVisibleOffs(int* x, int* y);
QARN_API int CindDrvGetAspect(int* x, int* y);
QARN_API int CindDrvSetVisibleSize(int w, int h);
QARN_API int CindDrvSetAspect(int x, int y);
QARN_API int CindDrvGetOriginalVisibleSize(int* w, int* h);

// Host hooks.
QARN_API int CindSetProgressRange(double range);
QARN_API int CindUpdateProgress(double step, const char* text, bool abs);
QARN_API int CindSetResolution(int width, int height);

// Rows of the table in use; tests substitute a table of their own rows.
void CindDrvUseTable(CindDriver* const* rows, uint32_t count);
