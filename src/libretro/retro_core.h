// What the files of the core interface share: the host's callbacks, the picture and sound buffers,
// the loader's paths and flags, the option settings, the game inputs and the state of the option
// lists. Everything runs on the host's calling thread, inside the libretro entry points.
#pragma once

#include <libretro.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "cind/cind.h"
#include "cind/host_settings.h"
#include "cind/inputs.h"
#include "platform/file/file_stream.h"
#include "qarn/export.h"

// Path and name buffers hold 259 characters and the terminating zero; short names 127.
constexpr int MAX_PATH_LEN = 260;
constexpr int MAX_NAME_LEN = 128;

// ---- Entry points, frame loop and logging (retro_main) -------------------------------------------

extern retro_environment_t environ_cb;
extern retro_video_refresh_t video_cb;
extern retro_audio_sample_batch_t audio_batch_cb;
extern retro_log_printf_t log_cb;
// The log callback while the host gives none: discards everything.
void LogNothing(retro_log_level level, const char* format, ...);

// Asks the host; false when it refuses or none is connected.
inline bool Env(unsigned cmd, void* data) { return environ_cb && environ_cb(cmd, data); }

extern uint8_t* pFrameBuffer;
extern int nFrameBufferWidth, nFrameBufferHeight;
extern int nFrameBufferMaxSize;
extern bool bFrameBufferResize;
extern bool bGeometryGrew;
extern int16_t* pAudioBuffer;
extern int nAudSegLen;

extern unsigned nFrameskipType;  // 0 disabled, 1 fixed, 2 automatic, 3 manual
extern unsigned nFrameskip;
extern unsigned nFrameskipThreshold;
extern bool bLibretroSupportsAudioBuffStatus;
extern bool bAudioBuffActive;
extern unsigned nAudioBuffOccupancy;
extern bool bAudioBuffUnderrunLikely;
extern unsigned nFrameskipCounter;
extern bool bUpdateAudioLatency;
extern unsigned nAudioLatency;
extern int nMessageInterfaceVersion;
extern bool bLibretroSupportsSavestateContext;
extern bool bErrorScreen;

// A driver row is selected: a game is loaded, or being loaded.
inline bool DriverSelected() { return nCindDrvActive < nCindDrvCount; }

QARN_API int HandleMessage(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));
// As HandleMessage, and shown on screen at any level: what the user must learn though it is no
// failure (an error line would count the game's load as failed).
int HandleNotice(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));
QARN_API int CoreDebugPrint(int level, const char* format, ...);
QARN_API void Reinitialise();
QARN_API void ReinitialiseVideo();
int SetCindHighCol(int depth);
void SelectCorePixelFormat();
void SendRotation();
void AllocFrameBuffer();
void SizeAudioBuffer(int rate, int fps);
void OnAudioBufferStatus(bool active, unsigned occupancy, bool underrunLikely);
bool EqualsNoCase(const char* a, const char* b);
QARN_API int CreateAllDatfiles(const char* folder);
// The rotation SendRotation sends for the running driver and the vertical mode.
unsigned RotationFor(int driverFlags, int verticalMode);
// Sets every cheat option back to its default (SET_VARIABLE); stops at the first refusal.
void ResetCheatOptionsToDefault();

// ---- Game loader (retro_loader) ------------------------------------------------------------------

extern char g_driver_name[MAX_NAME_LEN];
extern char szContentPath[MAX_PATH_LEN];
extern char g_rom_dir[MAX_PATH_LEN];
extern char g_rom_parent_dir[MAX_PATH_LEN];
extern char g_save_dir[MAX_PATH_LEN];
extern char g_system_dir[MAX_PATH_LEN];
extern char szAppSamplesPath[MAX_PATH_LEN];
extern char szAppIpsesPath[MAX_PATH_LEN];
extern char szAppRomdatasPath[MAX_PATH_LEN];
extern char szAppPathDefPath[MAX_PATH_LEN];
extern char szAppHDDPath[MAX_PATH_LEN];
extern char g_autofs_path[MAX_PATH_LEN];
extern char szMemcardPath[MAX_PATH_LEN];

extern unsigned nGameType;
extern bool bIsNeogeoCartGame;
extern bool bCDEmuStarted;
extern bool bNeoCDIdentified;
extern bool bMemcardFileMissing;

struct RomLocation {
  int32_t state;  // 0 not found, 1 found, 3 shorter, 4 longer, 5 not searched
  int32_t archive;
  int32_t member;
};
extern RomLocation* pRomLocations;
extern int nRomCount;

struct located_archive {
  std::string path;  // without ".zip" or ".7z"
  bool patched;
};
extern std::vector<located_archive> LocatedArchives;

void LoadAndStartGame();
int LoadRomFromArchive(uint8_t* dest, int* written, int index);
// Saves the memory card (cartridge games with a card mode) and the NVRAM file of the running
// driver and stops it, closes the disc the loader opened, and frees what the game held: the
// picture, sound and ROM-location buffers, the inputs and the memory map.
void StopGame();

// ---- Save files (retro_saves) --------------------------------------------------------------------

// Nothing of the previous game's save files is kept: a save writes only where this load looked.
void ForgetSaveFiles();
// Reads the card file (cartridge games with a card mode) into the running driver's card.
void LoadMemoryCardFile();
// Reads the running driver's NVRAM file.
void LoadNvramFile();
// Writes the card back to its file (cartridge games with a card mode).
void SaveMemoryCardFile();
// Writes the running driver's NVRAM to its file, when it has one.
void SaveNvramFile();

// ---- Paths (retro_paths) -------------------------------------------------------------------------

#ifdef _WIN32
constexpr char PATH_SEP = '\\';
#else
constexpr char PATH_SEP = '/';
#endif

// snprintf into a path buffer; a text that does not fit leaves the buffer empty and gives false,
// so that a cut path never names another file.
bool PathFormat(char* dest, int size, const char* format, ...) __attribute__((format(printf, 3, 4)));
template <int N, typename... Args>
bool PathFormat(char (&dest)[N], const char* format, Args... args) {
  return PathFormat(dest, N, format, args...);
}
// Copies at most size - 1 characters; always terminated.
void CopyText(char* dest, int size, const char* src);
template <int N>
void CopyText(char (&dest)[N], const char* src) {
  CopyText(dest, N, src);
}
// The text after the last '/' or '\\' (the whole text when there is none).
const char* BaseName(const char* path);
// Cuts the text at its last separator ('/' or '\\'); false when it holds none.
bool CutAtLastSeparator(char* path);
// Drops one separator at the end.
void CutTrailingSeparator(char* path);
// A name that is safe to join to a folder: not empty, no separator, no ':' and no "..".
bool IsPlainName(const char* name);
// Copies the source into the destination (at most size - 1 characters, always terminated) and
// returns the destination; without a destination, returns the source.
QARN_API char* TCHARToANSI(const char* source, char* dest, int size);
QARN_API char* ANSIToTCHAR(const char* source, char* dest, int size);

// ---- Error screen (retro_error) ------------------------------------------------------------------

void ShowErrorScreen(const char* text);
void gui_init(int width, int height, int bytesPerPixel);
void gui_set_message(const char* text);
void gui_set_window_title(const char* title);
void gui_draw();
uint32_t* gui_get_framebuffer();
// The text the screen shows.
const char* gui_get_message();
void gui_window_resize(int x0, int y0, int x1, int y1);
void gui_exit();

// ---- Core options (retro_options, retro_option_texts) -------------------------------------------

constexpr int OPTION_TEXT_ROWS = 171;
QARN_API const char* pSelLangStr[OPTION_TEXT_ROWS];
extern const char* const OptionTextTable[OPTION_TEXT_ROWS][3];

extern bool neogeo_use_specific_default_bios;
extern bool allow_neogeo_mode;

void set_environment();
void set_multi_language_strings();
void evaluate_neogeo_bios_mode(const char* driverName);
QARN_API char* str_char_replace(char* text, char from, char to);
// The legacy variable text of a definition: desc, "; ", the default, then "|" and the others.
std::string LegacyOptionText(const retro_core_option_v2_definition& def);
// Frees the lists that set_environment keeps for the host (library end).
void FreeOptionLists();

// ---- Option values (retro_variables) -------------------------------------------------------------

QARN_API int32_t g_audio_samplerate;

extern int nVerticalMode;
extern bool bAllowDepth32;
extern int nNewWidth, nNewHeight;
extern int g_opt_neo_geo_mode;
extern int nMemcardMode;
extern bool bPatchedRomsetsEnabled;
extern bool bLowPassFilterEnabled;
extern int nAnalogSpeed;
extern int nLightgunCrosshairEmulation;
extern int nInterpolation;

struct RomBiosInfo {
  const char* filename;
  uint32_t crc;
  uint32_t NeoSystem;
  const char* friendlyName;
  int32_t mode;
  int32_t available;
};
extern RomBiosInfo neogeo_bioses[];

void check_variables();
void set_neogeo_bios_availability(const char* name, uint32_t crc, bool byName);
void set_neo_system_bios();
// "25%" style values: the leading integer (0 counts as 100) scaled to 256 = 100 %.
int PercentTo256(const char* value);
// Asks the host for one variable; the value or nullptr.
const char* GetVariable(const char* key);
bool SetVariable(const char* key, const char* value);

// ---- DIP switch and cheat options (retro_dips) ---------------------------------------------------

struct GameInp;
struct RFILE;

struct DipCondition {
  struct GameInp* condInput;
  int32_t condMask;
  int32_t condValue;
};

struct dipswitch_core_option_value {
  struct GameInp* target;
  CindDIPDesc entry;
  std::string name;
  DipCondition cond;
};

struct dipswitch_core_option {
  std::string key;
  std::string desc;
  std::string descCategorized;
  bool hasDefault = false;
  CindDIPDesc defaultEntry = {};
  std::string defaultText;
  std::vector<dipswitch_core_option_value> values;
};

struct cheat_core_option_value {
  int32_t optionIndex;
  std::string name;
};

struct cheat_core_option {
  int32_t number;
  std::string defaultValue;
  std::string key;
  std::string desc;
  std::string descCategorized;
  std::vector<cheat_core_option_value> values;
};

extern std::vector<dipswitch_core_option> dipswitch_core_options;
extern std::vector<cheat_core_option> cheat_core_options;
extern int nDIPOffset;

void InpDIPSWResetDIPs();
void BuildDipOptions();
void BuildCheatOptions();
bool ApplyDipOptions();
void ShowDipOptions();
void ApplyCheatOptions();

// ---- Game inputs (retro_input, retro_input_map) --------------------------------------------------

enum GameInpKind : uint8_t {
  GIT_NONE = 0,
  GIT_CONSTANT = 1,
  GIT_SWITCH = 2,
  GIT_RELEASED = 3,
  GIT_POINTER_COUNT = 4,
  GIT_MOUSE_AXIS = 16,
  GIT_GUN_AXIS = 17,
  GIT_STICK_AXIS = 32,
  GIT_MACRO = 0x80,
};

// One driver input or one macro.
struct GameInp {
  uint8_t nKind;
  uint8_t nType;
  union {
    struct {
      uint8_t* pVal;  // the driver's byte (a 16-bit value for analog types)
      uint16_t nVal;
      union {
        uint8_t nConst;
        uint16_t nCode;
        struct {
          uint8_t nPort;
          uint8_t nAxis;
        };
      };
    } Input;
    struct {
      uint8_t nReserved;
      uint8_t* pTarget[4];
      uint8_t nTargetVal[4];
      uint16_t nMacroCode;
      char szMacroName[38];
    } Macro;
  };
};

struct SwitchBind {
  int32_t id;
  int32_t port;
  int32_t device;  // 0 = empty row
  int32_t index;   // -1 = a button
  int32_t position;
};
struct AxisBind {
  int32_t id;
  int32_t index;  // -1 = unbound
};

constexpr int SWITCH_ROWS = 255;
constexpr int AXIS_ROWS = 36;
constexpr int MAX_PORTS = 6;
constexpr int RESET_CODE = 256;
constexpr int DIAG_CODE = 257;

enum : int {
  DEVICE_CLASSIC = 5,
  DEVICE_MODERN = 517,
  DEVICE_6BUTTON = 261,
  DEVICE_MOUSE_BALL = 773,
  DEVICE_MOUSE_FULL = 514,
  DEVICE_POINTER = 6,
  DEVICE_TOUCHSCREEN = 262,
  DEVICE_LIGHTGUN = 4,
  DEVICE_ARCADE_GUN = 1029,
  DEVICE_KEYBOARD = 3,
};

// Direction slots of DirectionDescriptions.
enum : int { DIR_UP = 0, DIR_DOWN, DIR_LEFT, DIR_RIGHT, DIR_X, DIR_Y };

QARN_API struct GameInp* GameInp;
QARN_API uint32_t nGameInpCount;
QARN_API uint32_t nMacroCount;
QARN_API uint32_t nMaxMacro;
QARN_API int32_t nFireButtons;
QARN_API int32_t nRealFireButtons;
QARN_API bool bStreetFighterLayout;
QARN_API struct GameInp* pgi_reset;
QARN_API struct GameInp* pgi_diag;
QARN_API struct GameInp* pgi_debug_dip_1;
QARN_API struct GameInp* pgi_debug_dip_2;
QARN_API uint8_t* diag_input;
QARN_API uint32_t nDiagInputHoldCounter;
QARN_API retro_input_state_t input_cb;
extern retro_input_poll_t poll_cb;

extern SwitchBind SwitchBinds[SWITCH_ROWS];
extern AxisBind AxisBinds[AXIS_ROWS];
extern int nDeviceType[MAX_PORTS];
extern const char* DirectionDescriptions[MAX_PORTS][6];
extern bool bStickHalfMapped[MAX_PORTS][2][2];
extern int nAxisInputCount[MAX_PORTS];
extern std::vector<retro_input_descriptor> InputDescriptors;
extern int nPortCount;
extern int nMahjongKeyboardPort;
extern bool bInputBitmasks;
extern bool bCodesAssigned;
extern bool bDescriptorsSent;
extern bool bDescriptorsEverSent;
extern bool bVolumeFire;
extern unsigned nDiagInpHoldFrameDelay;
extern bool bDiagComboHeld;
extern int nSwitchCode;
extern int nAxisNum;
extern bool bInputMapped;

constexpr int CONTROLLER_TYPES = 9;
extern const retro_controller_description ControllerTypes[CONTROLLER_TYPES];
bool IsControllerType(unsigned device);

void InputInit();
void InputExit();
int GameInpInit();
int GameInpDefault();
QARN_API int GameInpBlank(int rebuild);
void SetDefaultDeviceTypes();
void SetControllerInfo();
void InputMake();
void PublishInputDescriptors();
int ReadSwitchState(uint16_t code);
int ReadPortInput(int port, int device, int index, int id);
void RefreshLightgunCrosshair();
void SetDiagInpHoldFrameDelay(unsigned frames);

void MapInputByName(struct GameInp* pgi, const char* info, const char* name);
void MapSwitchInput(struct GameInp* pgi, int port, int id, const char* description, int device, uint8_t kind);
void MapAxisInput(struct GameInp* pgi, int port, int id, int index, const char* description, uint8_t kind);
void MapSwitchToStick(struct GameInp* pgi, int port, int axis, int half, const char* description);
void MapNonPlayerInput(struct GameInp* pgi, const char* info, const char* name);
void MapGameSpecificInput(struct GameInp* pgi, int player, const char* key, const char* description);
// The driver's hardware family is one of the Neo Geo's (0x0501 cartridge or 0x0503 CD).
bool IsNeoGeoFamily();

// ---- Save states, memory card and memory map (retro_state) ---------------------------------------

extern int32_t nMemcardMinVersion;
void CheevosInit();
void CheevosExit();
int ReadCardFileArea(CindStateArea* area);
int WriteCardFileArea(CindStateArea* area);
// What the last of the two card callbacks returned; the caller sets it to -1 before a scan, which
// leaves it there when the driver reports no card.
extern int nMemcardFileResult;
// Why the last card read could not read the file whole (an errno); 0 when it read it or refused it
// for what it holds.
extern int nMemcardReadError;
// The card memory that the last card read filled and how many of its bytes came from the file: a
// write of that card never covers fewer. Forgotten with the save files.
extern const void* pMemcardRead;
extern uint32_t nMemcardReadLength;
// The memory-map table as CheevosInit filled it.
const retro_memory_descriptor* MemoryMapTable(int* count);

// ---- IPS patch sets (retro_ips) ------------------------------------------------------------------

struct ips_core_option {
  std::string dat_path;
  std::string option_name;
  std::string friendly_name;
  std::string info;
};
extern std::vector<ips_core_option> ips_core_options;
extern char szAppIpsPath[MAX_PATH_LEN];
QARN_API uint32_t nIpsDrvDefine;
// Patches a ROM as it is loaded: measures the size the patches need (no buffer, measure set), or
// applies them to the length bytes of rom, never writing past them.
QARN_API void IpsApplyPatches(uint8_t* rom, char* romName, uint32_t crc, bool measure, uint32_t length);

char* strqtoken(char* text, const char* separators);
int CoreIpsPathsLoad();
int create_variables_from_ipses();
char* ReadIpsDescription(RFILE* file, int locale);
int reset_ipses_from_variables();
int apply_ipses_from_variables();
void IpsPatchInit();
void IpsPatchExit();
void GetIpsDrvDefine();
uint32_t ParseIpsExpansionSize();
// Search folder slot (0-20) of the IPS and romdata tables, for tests.
const char* IpsSearchPath(int slot);
const char* RomDataSearchPath(int slot);

// ---- Romdata sets (retro_romdata) ----------------------------------------------------------------

struct romdata_core_option {
  std::string dat_path;
  std::string option_name;
  std::string friendly_name;
};
extern std::vector<romdata_core_option> romdata_core_options;
extern char szRomdataName[MAX_PATH_LEN];

int CoreRomDataPathsLoad();
int RomDataDetectEncoding();
char* RomdataGetDrvName();
int create_variables_from_romdatas();
int reset_romdatas_from_variables();
int apply_romdatas_from_variables();
int RomDataInit();
void RomDataExit();
int ParseRomDataFile();

// ---- What the IPS and romdata sets share (retro_ips) ---------------------------------------------

// A search-folder table: slot 0 the default folder, slots 1-19 from a search-path file.
constexpr int SEARCH_PATH_SLOTS = 21;
typedef char SearchPathTable[SEARCH_PATH_SLOTS][MAX_PATH_LEN];
// Clears the table, cuts the trailing separator of the default folder (in place) and puts it in
// slot 0, then loads the search-path file ("%s_path.opt") into slots 1-19 through its labels.
int LoadSearchPathFile(SearchPathTable& slots, char* defaultFolder, const char* fileName, const char* labelStem);
// Calls `found` with the path, name and open stream of each ".dat" file in the folder of each
// slot, or in its subfolder of that name when one is given; the stream is closed afterwards.
void ForEachDatFile(SearchPathTable& slots, const char* subfolder,
                    const std::function<void(const char* path, const char* name, RFILE* file)>& found);
// Sets each option of the list that the host knows to "disabled"; false at the first that fails.
template <class Option>
bool DisableOptions(const std::vector<Option>& options) {
  for (const Option& o : options)
    if (GetVariable(o.option_name.c_str()) && !SetVariable(o.option_name.c_str(), "disabled")) return false;
  return true;
}
