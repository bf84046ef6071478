// The core's input layer: the driver's inputs as GameInp records (then the macros), the controller
// types per port, the descriptors, and the per-frame pass that reads the host's controls into the
// driver's input bytes.
#include <cstdlib>
#include <cstring>
#include <list>
#include <string>

#include "cind/inputs.h"
#include "libretro/retro_core.h"

// Keeps one record per driver input, followed by the macro records, and copies the host's controls
// into the bytes those records point to. InputInit builds the records and maps them;
// PublishInputDescriptors maps them again for the current controller types and tells the host what
// each control does. InputMake then runs once a frame: it polls, checks the diagnostic combo,
// reads each input and lets pressed macros write last. Records refer to the bind tables by number,
// so tables and records have to be reset together.
struct GameInp* GameInp = nullptr;
uint32_t nGameInpCount = 0;
uint32_t nMacroCount = 0;
uint32_t nMaxMacro = 0;
int32_t nFireButtons = 0;
int32_t nRealFireButtons = 0;
bool bStreetFighterLayout = false;
struct GameInp* pgi_reset = nullptr;
struct GameInp* pgi_diag = nullptr;
struct GameInp* pgi_debug_dip_1 = nullptr;
struct GameInp* pgi_debug_dip_2 = nullptr;
uint8_t* diag_input = nullptr;
uint32_t nDiagInputHoldCounter = 0;
retro_input_state_t input_cb = nullptr;
retro_input_poll_t poll_cb = nullptr;

// Indexed by a record's switch code. Device 0 marks an unused row; an index of -1 means a plain
// button, any other index one half of an axis, with position 0 for negative and 1 for positive.
SwitchBind SwitchBinds[SWITCH_ROWS];
AxisBind AxisBinds[AXIS_ROWS];
int nDeviceType[MAX_PORTS] = {};
// The description of each port's directions and axes, null where the game has none. Which entries
// are null decides whether the D-pad stands in for the stick or the stick for the D-pad.
const char* DirectionDescriptions[MAX_PORTS][6] = {};
bool bStickHalfMapped[MAX_PORTS][2][2] = {};
int nAxisInputCount[MAX_PORTS] = {};
std::vector<retro_input_descriptor> InputDescriptors;
int nPortCount = 0;
int nMahjongKeyboardPort = 0;
bool bInputBitmasks = false;
bool bCodesAssigned = false;
bool bDescriptorsSent = false;
bool bDescriptorsEverSent = false;
bool bVolumeFire = false;
unsigned nDiagInpHoldFrameDelay = 0;
bool bDiagComboHeld = false;

const retro_controller_description ControllerTypes[CONTROLLER_TYPES] = {
    {"Classic", DEVICE_CLASSIC},           {"Modern", DEVICE_MODERN},       {"6-Button Panel", DEVICE_6BUTTON},
    {"Mouse (ball only)", DEVICE_MOUSE_BALL}, {"Mouse (full)", DEVICE_MOUSE_FULL}, {"Pointer", DEVICE_POINTER},
    {"Touchscreen", DEVICE_TOUCHSCREEN},   {"Lightgun", DEVICE_LIGHTGUN},   {"Analog Arcade Gun", DEVICE_ARCADE_GUN},
};

namespace {

const retro_controller_description kKeyboardType = {"Keyboard", DEVICE_KEYBOARD};

// Answers of the host for the current frame; -1 means not asked yet.
int nJoypadMaskCache[MAX_PORTS];
int nPointerCountCache[MAX_PORTS];
// Kept between calls because a record carries one axis, while CindGunSetCoords takes both.
struct GunPosition {
  int32_t x, y;
} GunPositions[MAX_PORTS];

// Texts of the fake-direction descriptors; the core owns them until the next publication.
std::list<std::string> sOwnedTexts;

// Per player (0-5): the input indexes of the punch and kick triplets and of Buttons A to D.
int nPunchInputs[MAX_PORTS][3], nKickInputs[MAX_PORTS][3], nNeoButtons[MAX_PORTS][4];
// Bit i is set once strength i of the triplet is found, so 7 means weak, medium and strong are all
// there.
int nPunchMask[MAX_PORTS], nKickMask[MAX_PORTS];

int16_t Query(unsigned port, unsigned device, unsigned index, unsigned id) {
  return input_cb ? input_cb(port, device, index, id) : 0;
}

void WriteValue16(struct GameInp* pgi, uint16_t v) {
  pgi->Input.nVal = v;
  // The driver's 16-bit value is reached through a byte pointer, so memcpy avoids an unaligned or
  // wrongly typed store. Two bytes must be there to write.
  std::memcpy(pgi->Input.pVal, &v, sizeof(v));
}

void WriteByte(struct GameInp* pgi, uint8_t v) {
  pgi->Input.nVal = v;
  *pgi->Input.pVal = v;
}

int Clamp16(int v) { return v < -32768 ? -32768 : v > 32767 ? 32767 : v; }

bool StartsWith(const char* text, const char* prefix) { return std::strncmp(text, prefix, std::strlen(prefix)) == 0; }

// Player 1-6 from a name ("P3 ...") or an info key ("p3 ..."); 0 when it names none.
int PlayerOfName(const char* name) { return (name[0] == 'P' && name[1] >= '1' && name[1] <= '6') ? name[1] - '0' : 0; }
int PlayerOfInfo(const char* info) {
  return ((info[0] == 'P' || info[0] == 'p') && info[1] >= '1' && info[1] <= '6') ? info[1] - '0' : 0;
}

bool HasAxisKey(const char* info) {
  const size_t n = std::strlen(info);
  // The two lengths fit keys such as "p1 x-axis", with four characters before "-axis", and "mouse
  // x-axis", with seven.
  return (n == 9 && strncasecmp(info + 4, "-axis", 5) == 0) || (n == 12 && strncasecmp(info + 7, "-axis", 5) == 0);
}

void CountInput(uint32_t index, const char* name, const char* info) {
  const int fromName = PlayerOfName(name), fromInfo = PlayerOfInfo(info);
  int player = fromName ? fromName : fromInfo;
  // A name starting with P1 gives way to the info key: "P1 Start" with "p2 start" counts for
  // player 2. For other players the name wins.
  if (fromName == 1 && fromInfo) player = fromInfo;
  if (!player) return;
  const int p = player - 1;
  const bool fire = std::strlen(info) >= 2 && StartsWith(info + 2, " fire");
  if (player == 1 && fire) nFireButtons++;
  if (HasAxisKey(info)) nAxisInputCount[p]++;
  // Set to the player count, so SetControllerInfo adds one keyboard port per player behind the
  // normal ones: with two players, ports 2 and 3.
  if (StartsWith(info, "mah ")) nMahjongKeyboardPort = nMaxPlayers;
  if (StartsWith(name, "Volume") && fire) bVolumeFire = true;
  if (std::strlen(name) < 2) return;
  // Skips the "P1" part, which is why the texts compared below start with a space.
  const char* rest = name + 2;
  static const char* const kPunch[] = {" Weak Punch", " Medium Punch", " Strong Punch"};
  static const char* const kKick[] = {" Weak Kick", " Medium Kick", " Strong Kick"};
  static const char* const kButtons[] = {" Button A", " Button B", " Button C", " Button D"};
  for (int i = 0; i < 3; i++) {
    if (strcasecmp(rest, kPunch[i]) == 0) {
      nPunchInputs[p][i] = int(index);
      nPunchMask[p] |= 1 << i;
    }
    if (strcasecmp(rest, kKick[i]) == 0) {
      nKickInputs[p][i] = int(index);
      nKickMask[p] |= 1 << i;
    }
  }
  if (IsNeoGeoFamily())
    for (int i = 0; i < 4; i++)
      if (strcasecmp(rest, kButtons[i]) == 0) nNeoButtons[p][i] = int(index);
}

void AddMacro(int player, const char* format, std::initializer_list<int> inputs) {
  // Room is made for four macros a player; none is ever written past it.
  if (nMacroCount >= nMaxMacro) return;
  // Macros live directly behind the inputs in the same array, so nGameInpCount must be final
  // before the first one is added.
  struct GameInp* m = &GameInp[nGameInpCount + nMacroCount++];
  m->nKind = GIT_MACRO;
  m->nType = 1;
  m->Macro.nReserved = 0;
  m->Macro.nMacroCode = 0xFFFF;  // no code until a rule gives it one
  int t = 0;
  for (int input : inputs) {
    // Only the targets in use are filled. The others stay null from calloc, and InputMake skips
    // them.
    m->Macro.pTarget[t] = GameInp[input].Input.pVal;
    m->Macro.nTargetVal[t] = 1;
    t++;
  }
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  std::snprintf(m->Macro.szMacroName, sizeof(m->Macro.szMacroName), format, player);
#pragma GCC diagnostic pop
}

// CountInput only adds to these values, so a rebuild without this step would mix in the inputs of
// the previous count.
void ResetCounters() {
  nFireButtons = nRealFireButtons = 0;
  nMahjongKeyboardPort = 0;
  bVolumeFire = bStreetFighterLayout = false;
  std::memset(nAxisInputCount, 0, sizeof(nAxisInputCount));
  std::memset(nPunchInputs, 0, sizeof(nPunchInputs));
  std::memset(nKickInputs, 0, sizeof(nKickInputs));
  std::memset(nNeoButtons, 0, sizeof(nNeoButtons));
  std::memset(nPunchMask, 0, sizeof(nPunchMask));
  std::memset(nKickMask, 0, sizeof(nKickMask));
}

int CachedMask(int port) {
  // Asks the host once per port and frame, however many buttons are read. A mask that really is -1
  // is simply asked for again.
  if (nJoypadMaskCache[port] == -1) nJoypadMaskCache[port] = Query(unsigned(port), RETRO_DEVICE_JOYPAD, 0, RETRO_DEVICE_ID_JOYPAD_MASK);
  return nJoypadMaskCache[port];
}

int CachedPointerCount(int port) {
  if (nPointerCountCache[port] == -1)
    nPointerCountCache[port] = Query(unsigned(port), RETRO_DEVICE_POINTER, 0, RETRO_DEVICE_ID_POINTER_COUNT);
  return nPointerCountCache[port];
}

bool JoypadDown(int port, int id) {
  if (bInputBitmasks) return CachedMask(port) & (1 << id);
  return Query(unsigned(port), RETRO_DEVICE_JOYPAD, 0, unsigned(id)) != 0;
}

// Diagnostic combo; true while it fires (the frame's input pass is then skipped).
bool DiagnosticCombo() {
  if (!pgi_diag || !diag_input) return false;
  bool anyDown = false, anyUp = false;
  for (const uint8_t* id = diag_input; *id != 0xFF; id++) {
    if (JoypadDown(0, *id))
      anyDown = true;
    else
      anyUp = true;
  }
  bool fire = false;
  // The counter grows only while the whole combo is down. A partly held combo leaves it as it is,
  // and releasing every button sets it back to zero.
  if (!bDiagComboHeld && !anyUp) {
    nDiagInputHoldCounter++;
    if (nDiagInputHoldCounter > nDiagInpHoldFrameDelay) {
      bDiagComboHeld = true;
      fire = true;
    }
  } else if (!anyDown) {
    bDiagComboHeld = false;
    nDiagInputHoldCounter = 0;
  } else if (bDiagComboHeld) {
    // Once fired, the combo stays active until all its buttons are up, so letting go of just one
    // doesn't end it.
    fire = true;
  }
  if (!fire) return false;
  // Releases the switches so that the buttons of the combo don't also act in the game. The
  // diagnostic input is written afterwards because it can be one of the switches cleared here.
  for (uint32_t i = 0; i < nGameInpCount; i++) {
    struct GameInp* pgi = &GameInp[i];
    if (pgi->nKind == GIT_SWITCH && pgi->Input.pVal) WriteByte(pgi, 0);
  }
  if (pgi_diag->Input.pVal) WriteByte(pgi_diag, 1);
  return true;
}

int StickValue(struct GameInp* pgi) {
  const int port = pgi->Input.nPort;
  const AxisBind& row = AxisBinds[pgi->Input.nAxis];
  int v = 0;
  if (row.index != -1) {
    v = Query(unsigned(port), RETRO_DEVICE_ANALOG, unsigned(row.index), unsigned(row.id));
    // A host may report no analog value for a button that is pressed, so a zero falls back to the
    // digital state, with full deflection when down.
    if (row.index == RETRO_DEVICE_INDEX_ANALOG_BUTTON && v == 0) v = JoypadDown(port, row.id) ? 32767 : 0;
  }
  const char* const* d = DirectionDescriptions[port];
  const bool gun = nDeviceType[port] == DEVICE_LIGHTGUN;
  const int device = gun ? RETRO_DEVICE_LIGHTGUN : RETRO_DEVICE_JOYPAD;
  // The game has a horizontal axis but no left and right inputs, so the D-pad drives the axis to
  // its ends. Right is tested last and wins if both are held. PublishInputDescriptors announces
  // these controls under the same condition, so both must change together.
  if (row.id == 0 && d[DIR_X] && !d[DIR_LEFT] && !d[DIR_RIGHT]) {
    if (ReadPortInput(port, device, 0, gun ? RETRO_DEVICE_ID_LIGHTGUN_DPAD_LEFT : RETRO_DEVICE_ID_JOYPAD_LEFT)) v = -32767;
    if (ReadPortInput(port, device, 0, gun ? RETRO_DEVICE_ID_LIGHTGUN_DPAD_RIGHT : RETRO_DEVICE_ID_JOYPAD_RIGHT)) v = 32767;
  }
  if (row.id == 1 && d[DIR_Y] && !d[DIR_UP] && !d[DIR_DOWN]) {
    if (ReadPortInput(port, device, 0, gun ? RETRO_DEVICE_ID_LIGHTGUN_DPAD_UP : RETRO_DEVICE_ID_JOYPAD_UP)) v = -32767;
    if (ReadPortInput(port, device, 0, gun ? RETRO_DEVICE_ID_LIGHTGUN_DPAD_DOWN : RETRO_DEVICE_ID_JOYPAD_DOWN)) v = 32767;
  }
  if (pgi->nType == CIT_ANALOG) {
    // With a speed of 256, full deflection gives 32767 * 256 >> 13 = 1023, and the dead zone dz is
    // 200.
    int a = (v * nAnalogSpeed) >> 13;
    const int dz = nAnalogSpeed * 200 / 256;
    const int m = (nAnalogSpeed * 32767) >> 13;
    a = AnalogDeadZone(a, dz);
    // Stretches the range left after the dead zone back to the full one: at speed 256, -824..823
    // becomes -1024..1023, so the ends stay reachable.
    a = scalerangei(a, -(m - dz) - 1, m - dz, -m - 1, m);
    return Clamp16(a);
  }
  // Other types get half the deflection around a centre of 0x8000: -32768 gives 0x4000, 0 gives
  // 0x8000 and 32767 gives 0xBFFF.
  return (v >> 1) + 0x8000;
}

void GunAxis(struct GameInp* pgi) {
  const int port = pgi->Input.nPort;
  const int id = AxisBinds[pgi->Input.nAxis].id;
  const int type = nDeviceType[port];
  bool onScreen = true;
  if (type == DEVICE_LIGHTGUN) onScreen = !Query(unsigned(port), RETRO_DEVICE_LIGHTGUN, 0, RETRO_DEVICE_ID_LIGHTGUN_IS_OFFSCREEN);
  const int v = ReadPortInput(port, type, 0, id);
  GunPosition& pos = GunPositions[port];
  // -32768 is treated like a position off the screen, which puts the gun at 0, 0.
  if (onScreen && v != -32768) {
    int w = 0, h = 0;
    CindDrvGetVisibleSize(&w, &h);
    bool x = false, y = false;
    if (type == DEVICE_LIGHTGUN) {
      x = id == RETRO_DEVICE_ID_LIGHTGUN_SCREEN_X;
      // A touchscreen that isn't pressed matches no branch here, so both flags stay false and the
      // last position is kept.
      y = id == RETRO_DEVICE_ID_LIGHTGUN_SCREEN_Y;
    } else if (type == DEVICE_POINTER || type == DEVICE_ARCADE_GUN ||
               (type == DEVICE_TOUCHSCREEN && Query(unsigned(port), RETRO_DEVICE_POINTER, 0, RETRO_DEVICE_ID_POINTER_PRESSED))) {
      x = id == 0;
      y = id == 1;
    }
    // Maps -32767..32767 to pixels: at width 320, -32767 gives 0, 0 gives 159 and 32767 gives 319,
    // so the result stays below the width.
    if (x) pos.x = int32_t((v + 32767) * (1.0 / 65536) * w);
    if (y) pos.y = int32_t((v + 32767) * (1.0 / 65536) * h);
  } else {
    pos = {0, 0};
  }
  CindGunSetCoords(port, pos.x, pos.y);
}

void ReadRecord(struct GameInp* pgi) {
  switch (pgi->nKind) {
    case GIT_NONE: pgi->Input.nVal = 0; break;
    // Written again on each pass, which is how DIP bytes changed through nConst keep their value.
    case GIT_CONSTANT: WriteByte(pgi, pgi->Input.nConst); break;
    case GIT_RELEASED: WriteByte(pgi, 0); break;
    case GIT_POINTER_COUNT: {
      const SwitchBind* row = pgi->Input.nCode < SWITCH_ROWS ? &SwitchBinds[pgi->Input.nCode] : nullptr;
      const int port = row ? row->port : -1;
      const int count = (port >= 0 && port < MAX_PORTS) ? CachedPointerCount(port) : 0;
      // Pressed only when the number of touches equals the row's id exactly: with two fingers
      // down, a row for one finger reads 0.
      WriteByte(pgi, uint8_t(row && count >= 1 && count <= 4 && count == row->id));
      break;
    }
    case GIT_SWITCH: {
      const int s = ReadSwitchState(pgi->Input.nCode);
      // A switch that feeds an analog input writes 16 bits, 0xFFFF when pressed and 1 when
      // released.
      if (pgi->nType & CIT_ANALOG)
        WriteValue16(pgi, s ? 0xFFFF : 0x0001);
      else
        WriteByte(pgi, uint8_t(s));
      break;
    }
    case GIT_MOUSE_AXIS: {
      if (pgi->Input.nAxis >= AXIS_ROWS || pgi->Input.nPort >= MAX_PORTS) break;
      // A divider of zero counts as one, which avoids a division by zero.
      const int divider = nInputIntfMouseDivider ? nInputIntfMouseDivider : 1;
      const int v = Query(pgi->Input.nPort, RETRO_DEVICE_MOUSE, 0, unsigned(AxisBinds[pgi->Input.nAxis].id)) * nAnalogSpeed / divider;
      WriteValue16(pgi, uint16_t(Clamp16(v)));
      break;
    }
    case GIT_STICK_AXIS:
      // Both numbers index fixed tables in StickValue, so an out-of-range record is passed over
      // and keeps its old value.
      if (pgi->Input.nAxis >= AXIS_ROWS || pgi->Input.nPort >= MAX_PORTS) break;
      WriteValue16(pgi, uint16_t(StickValue(pgi)));
      break;
    case GIT_GUN_AXIS:
      if (pgi->Input.nAxis >= AXIS_ROWS || pgi->Input.nPort >= MAX_PORTS) break;
      GunAxis(pgi);
      break;
    default: break;
  }
}

}  // namespace

bool IsControllerType(unsigned device) {
  for (const retro_controller_description& t : ControllerTypes)
    if (t.id == device) return true;
  return false;
}

void InputInit() {
  bInputBitmasks = Env(RETRO_ENVIRONMENT_GET_INPUT_BITMASKS, nullptr);
  nSwitchCode = 0;
  nAxisNum = 0;
  bCodesAssigned = false;
  bDescriptorsSent = false;  // a new game's descriptors go to the host at its first frame
  // The bind tables, codes and descriptions must be empty before GameInpDefault maps the inputs
  // into them.
  for (SwitchBind& row : SwitchBinds) row.device = 0;
  for (AxisBind& row : AxisBinds) row = {0, -1};
  std::memset(DirectionDescriptions, 0, sizeof(DirectionDescriptions));
  std::memset(bStickHalfMapped, 0, sizeof(bStickHalfMapped));
  pgi_reset = pgi_diag = pgi_debug_dip_1 = pgi_debug_dip_2 = nullptr;
  InputDescriptors.clear();
  GameInpInit();
  GameInpDefault();
  // Set only after the first mapping; the mapping calls that PublishInputDescriptors repeats later
  // run with it true.
  bCodesAssigned = true;
}

void InputExit() {
  // The DIP options point into the records; they go with them.
  dipswitch_core_options.clear();
  std::free(GameInp);
  GameInp = nullptr;
  nGameInpCount = nMacroCount = 0;
  pgi_reset = pgi_diag = pgi_debug_dip_1 = pgi_debug_dip_2 = nullptr;
  bCodesAssigned = false;
  bInputBitmasks = false;
}

// Counts the inputs by asking for rising indexes until the driver refuses one, then allocates all
// records in one block. Returns 1 with the counts at zero when memory runs out, so later loops
// have nothing to do. Old pointers into the array are invalid after this call.
int GameInpInit() {
  std::free(GameInp);
  GameInp = nullptr;
  nGameInpCount = 0;
  while (CindDrvGetInputInfo(nullptr, nGameInpCount) == 0) nGameInpCount++;
  nMacroCount = 0;
  nMaxMacro = uint32_t(4 * std::max(nMaxPlayers, 0));
  // Zeroed memory gives each record empty fields to start from. The extra element keeps the size
  // above zero even without inputs or players.
  GameInp = static_cast<struct GameInp*>(std::calloc(nGameInpCount + nMaxMacro + 1, sizeof(struct GameInp)));
  if (!GameInp) {
    nGameInpCount = 0;
    return 1;
  }
  for (uint32_t i = 0; i < nGameInpCount; i++) {
    CindInputDesc bii = {};
    CindDrvGetInputInfo(&bii, i);
    struct GameInp* pgi = &GameInp[i];
    pgi->nType = bii.type;
    pgi->Input.pVal = bii.value;
    if ((bii.type & 0x08) && bii.value) {
      pgi->nKind = GIT_CONSTANT;
      // Takes the driver's present byte as the starting value. This must come before
      // InpDIPSWResetDIPs, which changes only the masked bits of it.
      pgi->Input.nConst = *bii.value;
    }
  }
  InpDIPSWResetDIPs();

  ResetCounters();
  for (uint32_t i = 0; i < nGameInpCount; i++) {
    CindInputDesc bii = {};
    CindDrvGetInputInfo(&bii, i);
    CountInput(i, bii.name ? bii.name : "", bii.info ? bii.info : "");
  }
  // The two volume buttons are listed as fire buttons but aren't counted as real ones: 8 becomes
  // 6.
  nRealFireButtons = bVolumeFire ? nFireButtons - 2 : nFireButtons;

  // The per-player tables have MAX_PORTS rows, so further players get no macros.
  const int players = std::min(nMaxPlayers, MAX_PORTS);
  for (int p = 0; p < players; p++) {
    const int* punch = nPunchInputs[p];
    const int* kick = nKickInputs[p];
    const int* b = nNeoButtons[p];
    if (nPunchMask[p] == 7) AddMacro(p + 1, "P%i Buttons 3x Punch", {punch[0], punch[1], punch[2]});
    if (nKickMask[p] == 7) AddMacro(p + 1, "P%i Buttons 3x Kick", {kick[0], kick[1], kick[2]});
    if (IsNeoGeoFamily() && nGameInpCount > 0) {
      AddMacro(p + 1, "P%i Buttons AB", {b[0], b[1]});
      AddMacro(p + 1, "P%i Buttons CD", {b[2], b[3]});
      AddMacro(p + 1, "P%i Buttons ABC", {b[0], b[1], b[2]});
      AddMacro(p + 1, "P%i Buttons BCD", {b[1], b[2], b[3]});
    }
  }
  // Only player 1 decides the layout, and both full triplets are needed.
  bStreetFighterLayout = nPunchMask[0] == 7 && nKickMask[0] == 7;
  return 0;
}

int GameInpDefault() {
  pgi_reset = pgi_diag = nullptr;
  for (uint32_t i = 0; i < nGameInpCount; i++) {
    struct GameInp* pgi = &GameInp[i];
    CindInputDesc bii = {};
    CindDrvGetInputInfo(&bii, i);
    const char* name = bii.name ? bii.name : "";
    if (std::strcmp(name, "Debug Dip 1") == 0) pgi_debug_dip_1 = pgi;
    if (std::strcmp(name, "Debug Dip 2") == 0) pgi_debug_dip_2 = pgi;
    // Keeps records that already have a kind, such as the constants set by GameInpInit, and passes
    // over inputs without a driver byte.
    if (pgi->nKind != GIT_NONE || !bii.value) continue;
    if (bii.type & 0x08) {
      pgi->nKind = GIT_CONSTANT;
      continue;
    }
    MapInputByName(pgi, bii.info ? bii.info : "", name);
  }
  for (uint32_t m = 0; m < nMacroCount; m++) {
    struct GameInp* pgi = &GameInp[nGameInpCount + m];
    // A macro has no info key, so its name serves for both texts.
    MapInputByName(pgi, pgi->Macro.szMacroName, pgi->Macro.szMacroName);
  }
  return 0;
}

// Without rebuild, clears the mappings but keeps each record's type and driver byte. Constants are
// left alone because they hold the DIP settings, and macros aren't touched. Returns 1 when there
// are no records.
int GameInpBlank(int rebuild) {
  if (!GameInp) return 1;
  if (rebuild) return GameInpInit();
  for (uint32_t i = 0; i < nGameInpCount; i++) {
    struct GameInp* pgi = &GameInp[i];
    if (pgi->nType & 0x08) continue;
    const uint8_t type = pgi->nType;
    uint8_t* value = pgi->Input.pVal;
    *pgi = {};
    pgi->nType = type;
    pgi->Input.pVal = value;
  }
  return 0;
}

void SetDefaultDeviceTypes() {
  for (int& type : nDeviceType)
    if (!IsControllerType(unsigned(type))) type = DEVICE_CLASSIC;
}

void SetControllerInfo() {
  // Also the limit retro_set_controller_port_device checks against, so a device choice is ignored
  // for ports beyond it.
  nPortCount = std::min(nMaxPlayers + nMahjongKeyboardPort, MAX_PORTS);
  std::vector<retro_controller_info> info;
  for (int port = 0; port < nPortCount; port++) {
    if (port < nMaxPlayers)
      info.push_back({ControllerTypes, CONTROLLER_TYPES});
    else
      info.push_back({&kKeyboardType, 1});
  }
  // An empty entry ends the list for the host.
  info.push_back({nullptr, 0});
  Env(RETRO_ENVIRONMENT_SET_CONTROLLER_INFO, info.data());
}

RETRO_API void retro_set_input_state(retro_input_state_t cb) { input_cb = cb; }
RETRO_API void retro_set_input_poll(retro_input_poll_t cb) { poll_cb = cb; }

RETRO_API void retro_set_controller_port_device(unsigned port, unsigned device) {
  if (DriverSelected() && !IsControllerType(device)) {
    HandleMessage(RETRO_LOG_INFO, "[Zyvo] Unknown device type for port %d, forcing \"Classic\" instead\n", int(port));
    device = DEVICE_CLASSIC;
  }
  if (port >= unsigned(nPortCount) || port >= MAX_PORTS || int(device) == nDeviceType[port]) return;
  nDeviceType[port] = int(device);
  bDescriptorsSent = false;
  // Before the first publication the flag alone is enough, since InputMake publishes at the start
  // of the next frame.
  if (bDescriptorsEverSent) PublishInputDescriptors();
}

// Does nothing until bDescriptorsSent is cleared, so calling it each frame costs little. A change
// of controller type needs a full new mapping, because the same input can then belong to other
// controls.
void PublishInputDescriptors() {
  if (bDescriptorsSent) return;
  InputDescriptors.clear();
  std::memset(bStickHalfMapped, 0, sizeof(bStickHalfMapped));
  sOwnedTexts.clear();
  for (uint32_t i = 0; i < nGameInpCount; i++) {
    CindInputDesc bii = {};
    CindDrvGetInputInfo(&bii, i);
    if (!bii.value) continue;
    MapInputByName(&GameInp[i], bii.info ? bii.info : "", bii.name ? bii.name : "");
  }
  for (uint32_t m = 0; m < nMacroCount; m++) {
    struct GameInp* pgi = &GameInp[nGameInpCount + m];
    MapInputByName(pgi, pgi->Macro.szMacroName, pgi->Macro.szMacroName);
  }
  for (int port = 0; port < MAX_PORTS; port++) {
    const int type = nDeviceType[port];
    if (type == DEVICE_POINTER || type == DEVICE_TOUCHSCREEN || type == DEVICE_MOUSE_FULL || type == DEVICE_MOUSE_BALL ||
        type == DEVICE_ARCADE_GUN)
      continue;
    const char* const* d = DirectionDescriptions[port];
    const bool gun = type == DEVICE_LIGHTGUN;
    const unsigned device = gun ? RETRO_DEVICE_LIGHTGUN : RETRO_DEVICE_JOYPAD;
    auto fake = [&](const char* base, const char* suffix, unsigned gunId, unsigned padId) {
      // A list never moves its strings when it grows, so the pointers stored in the descriptors
      // stay valid.
      sOwnedTexts.push_back(std::string(base) + suffix);
      InputDescriptors.push_back({unsigned(port), device, 0, gun ? gunId : padId, sOwnedTexts.back().c_str()});
    };
    if (d[DIR_X] && !d[DIR_LEFT] && !d[DIR_RIGHT]) {
      fake(d[DIR_X], " (Fake Digital Left)", RETRO_DEVICE_ID_LIGHTGUN_DPAD_LEFT, RETRO_DEVICE_ID_JOYPAD_LEFT);
      fake(d[DIR_X], " (Fake Digital Right)", RETRO_DEVICE_ID_LIGHTGUN_DPAD_RIGHT, RETRO_DEVICE_ID_JOYPAD_RIGHT);
    }
    if (d[DIR_Y] && !d[DIR_UP] && !d[DIR_DOWN]) {
      fake(d[DIR_Y], " (Fake Digital Up)", RETRO_DEVICE_ID_LIGHTGUN_DPAD_UP, RETRO_DEVICE_ID_JOYPAD_UP);
      fake(d[DIR_Y], " (Fake Digital Down)", RETRO_DEVICE_ID_LIGHTGUN_DPAD_DOWN, RETRO_DEVICE_ID_JOYPAD_DOWN);
    }
    // The reverse case: the game has left and right but no axis, so the left stick is offered for
    // them. ReadSwitchState reads it under the same condition.
    if (!d[DIR_X] && d[DIR_LEFT] && d[DIR_RIGHT])
      InputDescriptors.push_back({unsigned(port), RETRO_DEVICE_ANALOG, 0, 0, "Left/Right (Fake Left Stick)"});
    if (!d[DIR_Y] && d[DIR_UP] && d[DIR_DOWN])
      InputDescriptors.push_back({unsigned(port), RETRO_DEVICE_ANALOG, 0, 1, "Up/Down (Fake Left Stick)"});
  }
  std::vector<retro_input_descriptor> list = InputDescriptors;
  // The end marker goes into a copy, so InputDescriptors holds real entries only.
  list.push_back({0, 0, 0, 0, nullptr});
  Env(RETRO_ENVIRONMENT_SET_INPUT_DESCRIPTORS, list.data());
  RefreshLightgunCrosshair();
  bDescriptorsSent = bDescriptorsEverSent = true;
}

void InputMake() {
  PublishInputDescriptors();
  // Must come before DiagnosticCombo and the records, which would otherwise see the buttons of the
  // last frame.
  for (int port = 0; port < MAX_PORTS; port++) nJoypadMaskCache[port] = nPointerCountCache[port] = -1;
  if (poll_cb) poll_cb();
  if (!GameInp || DiagnosticCombo()) return;
  for (uint32_t i = 0; i < nGameInpCount; i++) {
    struct GameInp* pgi = &GameInp[i];
    if (pgi->Input.pVal) ReadRecord(pgi);
  }
  for (uint32_t m = 0; m < nMacroCount; m++) {
    struct GameInp* pgi = &GameInp[nGameInpCount + m];
    // Runs after the inputs, so a pressed macro overrides their bytes. A released one writes
    // nothing and leaves the single buttons working.
    if (!ReadSwitchState(pgi->Macro.nMacroCode)) continue;
    for (int t = 0; t < 4; t++)
      if (pgi->Macro.pTarget[t]) *pgi->Macro.pTarget[t] = pgi->Macro.nTargetVal[t];
  }
}

int ReadSwitchState(uint16_t code) {
  // Also covers macros without a code, whose 0xFFFF lies beyond the table.
  if (code >= SWITCH_ROWS) return 0;
  const SwitchBind& row = SwitchBinds[code];
  if (row.device == 0 || row.port < 0 || row.port >= MAX_PORTS) return 0;
  const int r = ReadPortInput(row.port, row.device, row.index == -1 ? 0 : row.index, row.id);
  // An axis half counts as pressed beyond 10000: -12000 presses position 0 only, while 9000
  // presses neither.
  if (row.index != -1) return (r < -10000 && row.position == 0) || (r > 10000 && row.position == 1);
  if (r != 0) return 1;
  // Only the four directions can be pressed by the stick; other buttons need no stick query.
  const bool horizontal = row.id == RETRO_DEVICE_ID_JOYPAD_LEFT || row.id == RETRO_DEVICE_ID_JOYPAD_RIGHT;
  const bool vertical = row.id == RETRO_DEVICE_ID_JOYPAD_UP || row.id == RETRO_DEVICE_ID_JOYPAD_DOWN;
  const char* const* d = DirectionDescriptions[row.port];
  if (horizontal && !d[DIR_X] && d[DIR_LEFT] && d[DIR_RIGHT]) {
    const int a = Query(unsigned(row.port), RETRO_DEVICE_ANALOG, 0, 0);
    if ((a < -10000 && row.id == RETRO_DEVICE_ID_JOYPAD_LEFT) || (a > 10000 && row.id == RETRO_DEVICE_ID_JOYPAD_RIGHT)) return 1;
  }
  if (vertical && !d[DIR_Y] && d[DIR_UP] && d[DIR_DOWN]) {
    const int a = Query(unsigned(row.port), RETRO_DEVICE_ANALOG, 0, 1);
    if ((a < -10000 && row.id == RETRO_DEVICE_ID_JOYPAD_UP) || (a > 10000 && row.id == RETRO_DEVICE_ID_JOYPAD_DOWN)) return 1;
  }
  return 0;
}

int ReadPortInput(int port, int device, int index, int id) {
  if (port < 0 || port >= MAX_PORTS) return 0;
  // Returns the bit itself, not 1: id 8 gives 256. Callers must test for non-zero.
  if (device == RETRO_DEVICE_JOYPAD && bInputBitmasks) return CachedMask(port) & (1 << id);
  if (device == RETRO_DEVICE_POINTER && id == RETRO_DEVICE_ID_POINTER_COUNT) return CachedPointerCount(port);
  return Query(unsigned(port), unsigned(device), unsigned(index), unsigned(id));
}

// Setting 1 hides all four crosshairs and 2 shows them all; otherwise they are hidden for lightgun
// and touchscreen ports. It depends on the controller types, so PublishInputDescriptors calls it
// after each change.
void RefreshLightgunCrosshair() {
  for (int k = 0; k < 4; k++) {
    if (nLightgunCrosshairEmulation == 1)
      bCindGunHide[k] = true;
    else if (nLightgunCrosshairEmulation == 2)
      bCindGunHide[k] = false;
    else
      bCindGunHide[k] = nDeviceType[k] == DEVICE_LIGHTGUN || nDeviceType[k] == DEVICE_TOUCHSCREEN;
  }
}

// The combo fires once its counter exceeds this number: 0 fires on the first frame, 60 on the
// 61st.
void SetDiagInpHoldFrameDelay(unsigned frames) { nDiagInpHoldFrameDelay = frames; }
