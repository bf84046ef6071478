// Input auto-mapping: every driver input and macro gets a control of the host by rules over its
// info key, its name, the player's port type and the hardware family. The first pass hands out
// switch codes and axis numbers; later passes keep them and only rewrite rows and descriptors.
#include <cstdlib>
#include <cstring>

#include "libretro/retro_core.h"

// Takes one input record at a time through rule sets whose order is their priority: device and
// game rules, then generic key rules, then a fallback that at most reserves a code. MapInputByName
// clears the shared flag bInputMapped, the first mapper that succeeds sets it, and later mappers
// then return at once. A successful mapper stores the kind in the record, fills a row of
// SwitchBinds or AxisBinds and, in most cases, adds a descriptor for the host. While
// bCodesAssigned is false, row numbers are drawn from the two counters; afterwards the number
// stored in the record selects the row.
int nSwitchCode = 0;
// The last axis number handed out. It is incremented before use, so the first axis gets row 1 and
// 0 stays free to mean no row.
int nAxisNum = 0;
// Tells whether the current record has a control yet. It must be cleared before a new record, or
// the switch and axis mappers return without binding it.
bool bInputMapped = false;

namespace {

// The code of a record that got none: beyond every table.
constexpr uint16_t kNoCode = 0xFFFF;

bool Is(const char* a, const char* b) { return std::strcmp(a, b) == 0; }
bool Begins(const char* text, const char* prefix) { return std::strncmp(text, prefix, std::strlen(prefix)) == 0; }

// The next switch code of the first pass; -1 when the table is full (the input stays unmapped).
int TakeSwitchCode(int port, const char* description) {
  // The counter is also the number of codes in use, so the last code is SWITCH_ROWS - 1.
  if (nSwitchCode >= SWITCH_ROWS) return -1;
  const int code = nSwitchCode++;
  // Port -1 comes from MapNonPlayerInput, which reserves a code for an input without a control.
  if (port >= 0)
    HandleMessage(RETRO_LOG_DEBUG, "[Zyvo] nSwitchCode 0x%02X : P%d %s\n", code, port + 1, description);
  else
    HandleMessage(RETRO_LOG_DEBUG, "[Zyvo] nSwitchCode 0x%02X : %s (not mapped)\n", code, description);
  return code;
}

// Macros keep their code in a different field. The choice goes by the kind the record already has,
// so nKind must be right before the call.
uint16_t& CodeOf(struct GameInp* pgi) { return pgi->nKind == GIT_MACRO ? pgi->Macro.nMacroCode : pgi->Input.nCode; }

// The record's switch code: a new one in the first pass, the stored one later; -1 when it has none
// that fits the table.
int SwitchCodeFor(struct GameInp* pgi, uint8_t kind, int port, const char* description) {
  // Goes by the kind argument rather than pgi->nKind, because the callers store the new kind only
  // after a code was found.
  uint16_t& stored = kind == GIT_MACRO ? pgi->Macro.nMacroCode : pgi->Input.nCode;
  if (!bCodesAssigned) {
    const int code = TakeSwitchCode(port, description);
    // Without a code the record reads no row at all, not row 0.
    stored = code < 0 ? kNoCode : uint16_t(code);
    if (code < 0) return -1;
  }
  // A stored kNoCode fails this test, so a record refused in the first pass is refused in later
  // ones too.
  return stored < SWITCH_ROWS ? stored : -1;
}

// A port outside the table counts as a classic pad, so callers can compare the result without a
// range check of their own.
int DeviceOfPort(int port) { return (port >= 0 && port < MAX_PORTS) ? nDeviceType[port] : DEVICE_CLASSIC; }

// Skips the five characters of "fire ", so the caller must have tested that prefix. Text without a
// number yields 0, which is below the first button of the layouts.
int FireNumber(const char* key) { return int(std::strtol(key + 5, nullptr, 0)); }

// The keys with a word after "mah "; the single letters a to n are computed in MapMahjongKey.
struct MahjongKey {
  const char* key;
  int code;
};
const MahjongKey kMahjongKeys[] = {
    {"mah reach", RETROK_LSHIFT}, {"mah bet", RETROK_2},     {"mah kan", RETROK_LCTRL},   {"mah ron", RETROK_z},
    {"mah score", RETROK_RCTRL},  {"mah pon", RETROK_LALT},  {"mah ff", RETROK_y},        {"mah big", RETROK_RETURN},
    {"mah chi", RETROK_SPACE},    {"mah lc", RETROK_RALT},   {"mah wup", RETROK_RSHIFT},  {"mah small", RETROK_BACKSPACE},
};

// Puts the first player's mahjong panel on the host keyboard, on a port behind those of the
// players: with nMaxPlayers at 2 it is port 2, counted from 0. Other players get nothing here, nor
// does the first while nMahjongKeyboardPort is 0.
void MapMahjongKey(struct GameInp* pgi, int player, const char* key, const char* name) {
  if (player != 0 || nMahjongKeyboardPort == 0) return;
  const int port = player + nMaxPlayers;
  int code = -1;
  // "mah c" has five characters and gives RETROK_a + 2, the C key. This relies on libretro
  // numbering the letter keys in sequence.
  if (std::strlen(key) == 5 && Begins(key, "mah ") && key[4] >= 'a' && key[4] <= 'n') code = RETROK_a + (key[4] - 'a');
  for (const MahjongKey& k : kMahjongKeys)
    if (Is(key, k.key)) code = k.code;
  if (code >= 0) MapSwitchInput(pgi, port, code, name, RETRO_DEVICE_KEYBOARD, GIT_SWITCH);
}

// Turns "fire N" into a joypad button through the first layout that applies. A number beyond the
// four or six buttons of the first two layouts leaves id at -1 and the record unmapped; the
// general table logs an error instead.
void MapFireButton(struct GameInp* pgi, int player, const char* key, const char* description) {
  const int n = FireNumber(key);
  const int type = DeviceOfPort(player);
  int id = -1;
  if (IsNeoGeoFamily() && type == DEVICE_MODERN) {
    static const int kModern[] = {RETRO_DEVICE_ID_JOYPAD_Y, RETRO_DEVICE_ID_JOYPAD_B, RETRO_DEVICE_ID_JOYPAD_X,
                                  RETRO_DEVICE_ID_JOYPAD_A};
    if (n >= 1 && n <= 4) id = kModern[n - 1];
  } else if (bStreetFighterLayout) {
    const bool modern = type == DEVICE_MODERN;
    // Fire 1 to fire 6. Just the third and the sixth depend on the pad, and their choice leaves
    // two shoulder buttons free for the macros of MapGameSpecificInput.
    const int kLayout[6] = {RETRO_DEVICE_ID_JOYPAD_Y, RETRO_DEVICE_ID_JOYPAD_X,
                            modern ? RETRO_DEVICE_ID_JOYPAD_R : RETRO_DEVICE_ID_JOYPAD_L, RETRO_DEVICE_ID_JOYPAD_B,
                            RETRO_DEVICE_ID_JOYPAD_A, modern ? RETRO_DEVICE_ID_JOYPAD_R2 : RETRO_DEVICE_ID_JOYPAD_R};
    if (n >= 1 && n <= 6) id = kLayout[n - 1];
  } else {
    // Columns: "6-Button Panel", "Modern", every other type.
    static const int kFire[10][3] = {
        {RETRO_DEVICE_ID_JOYPAD_Y, RETRO_DEVICE_ID_JOYPAD_B, RETRO_DEVICE_ID_JOYPAD_B},
        {RETRO_DEVICE_ID_JOYPAD_X, RETRO_DEVICE_ID_JOYPAD_A, RETRO_DEVICE_ID_JOYPAD_A},
        {RETRO_DEVICE_ID_JOYPAD_L, RETRO_DEVICE_ID_JOYPAD_Y, RETRO_DEVICE_ID_JOYPAD_Y},
        {RETRO_DEVICE_ID_JOYPAD_B, RETRO_DEVICE_ID_JOYPAD_X, RETRO_DEVICE_ID_JOYPAD_X},
        {RETRO_DEVICE_ID_JOYPAD_A, RETRO_DEVICE_ID_JOYPAD_R2, RETRO_DEVICE_ID_JOYPAD_R},
        {RETRO_DEVICE_ID_JOYPAD_R, RETRO_DEVICE_ID_JOYPAD_R, RETRO_DEVICE_ID_JOYPAD_L},
        {RETRO_DEVICE_ID_JOYPAD_R2, RETRO_DEVICE_ID_JOYPAD_L2, RETRO_DEVICE_ID_JOYPAD_R2},
        {RETRO_DEVICE_ID_JOYPAD_L2, RETRO_DEVICE_ID_JOYPAD_L, RETRO_DEVICE_ID_JOYPAD_L2},
        {RETRO_DEVICE_ID_JOYPAD_R3, RETRO_DEVICE_ID_JOYPAD_R3, RETRO_DEVICE_ID_JOYPAD_R3},
        {RETRO_DEVICE_ID_JOYPAD_L3, RETRO_DEVICE_ID_JOYPAD_L3, RETRO_DEVICE_ID_JOYPAD_L3},
    };
    // The table has ten rows, so this test must stay ahead of the lookup: 0 would index row -1 and
    // 11 would index row 10.
    if (n < 1 || n > 10) {
      log_cb(RETRO_LOG_ERROR, "[Zyvo] No button for %s of player %d: fire number %d is outside 1-10\n", description,
             player + 1, n);
      return;
    }
    // Fire 5 reads row 4, for example: A on a 6-button panel, R2 on a modern pad and R on other
    // types.
    const int column = type == DEVICE_6BUTTON ? 0 : type == DEVICE_MODERN ? 1 : 2;
    id = kFire[n - 1][column];
  }
  if (id >= 0) MapSwitchInput(pgi, player, id, description, RETRO_DEVICE_JOYPAD, GIT_SWITCH);
}

// Rules by key prefix for records that no special rule took. Once one call has mapped the record,
// the mappers make the calls after it do nothing.
void MapGeneric(struct GameInp* pgi, int player, const char* key, const char* name, const char* description) {
  if ((Begins(key, "select") || Begins(key, "coin")) && pgi->nType == 1)
    MapSwitchInput(pgi, player, RETRO_DEVICE_ID_JOYPAD_SELECT, description, RETRO_DEVICE_JOYPAD, GIT_SWITCH);
  else if (Begins(key, "start") && pgi->nType == 1)
    MapSwitchInput(pgi, player, RETRO_DEVICE_ID_JOYPAD_START, description, RETRO_DEVICE_JOYPAD, GIT_SWITCH);
  // "up" is also a prefix of "up 2". The second-stick rules must therefore run before this
  // function, or such keys would land on the direction pad.
  if (Begins(key, "up")) MapSwitchInput(pgi, player, RETRO_DEVICE_ID_JOYPAD_UP, description, RETRO_DEVICE_JOYPAD, GIT_SWITCH);
  if (Begins(key, "down")) MapSwitchInput(pgi, player, RETRO_DEVICE_ID_JOYPAD_DOWN, description, RETRO_DEVICE_JOYPAD, GIT_SWITCH);
  if (Begins(key, "left")) MapSwitchInput(pgi, player, RETRO_DEVICE_ID_JOYPAD_LEFT, description, RETRO_DEVICE_JOYPAD, GIT_SWITCH);
  if (Begins(key, "right")) MapSwitchInput(pgi, player, RETRO_DEVICE_ID_JOYPAD_RIGHT, description, RETRO_DEVICE_JOYPAD, GIT_SWITCH);
  if (Begins(key, "x-axis")) MapAxisInput(pgi, player, RETRO_DEVICE_ID_ANALOG_X, 0, description, GIT_STICK_AXIS);
  if (Begins(key, "y-axis")) MapAxisInput(pgi, player, RETRO_DEVICE_ID_ANALOG_Y, 0, description, GIT_STICK_AXIS);
  // A z-axis that is the player's sole axis goes to the horizontal left stick. Beside other axes
  // it goes to the vertical right stick, index 1, so that it does not share the left stick with
  // them.
  if (Begins(key, "z-axis")) {
    if (nAxisInputCount[player] == 1)
      MapAxisInput(pgi, player, RETRO_DEVICE_ID_ANALOG_X, 0, description, GIT_STICK_AXIS);
    else
      MapAxisInput(pgi, player, RETRO_DEVICE_ID_ANALOG_Y, 1, description, GIT_STICK_AXIS);
  }
  if (!bInputMapped && Begins(key, "fire ")) MapFireButton(pgi, player, key, description);
  if (!bInputMapped) MapMahjongKey(pgi, player, key, name);
}

}  // namespace

bool IsNeoGeoFamily() {
  // Compares bits 16 to 30. The mask drops bit 31, so 0x85010000 and 0x05010000 both give 0x0501.
  const uint32_t family = (CindDrvGetHardwareCode() >> 16) & 0x7FFF;
  return family == 0x0501 || family == 0x0503;
}

// Finds the player, counted from 0, and then tries the rule sets in order. The name is asked
// first, so "P2 Start" gives player 1; the info key comes second. Keys such as "mouse x-axis" or
// "mah a" hold no player number and depend on the name for it. Without a number from 1 to 6 the
// record is no player's input.
void MapInputByName(struct GameInp* pgi, const char* info, const char* name) {
  bInputMapped = false;
  int player = -1;
  if (name[0] == 'P' && name[1] >= '1' && name[1] <= '6')
    player = name[1] - '1';
  else if ((info[0] == 'P' || info[0] == 'p') && info[1] >= '1' && info[1] <= '6')
    player = info[1] - '1';
  if (player < 0) {
    MapNonPlayerInput(pgi, info, name);
    return;
  }
  const size_t infoLength = std::strlen(info);
  // Cuts off the prefix: "p1 fire 1" becomes "fire 1" and "mouse x-axis" becomes "x-axis". Mahjong
  // keys stay whole because MapMahjongKey compares them with their prefix. The length tests keep
  // the offsets inside the string, and an info key under three characters becomes empty.
  const char* key = infoLength >= 7 && Begins(info, "mouse ") ? info + 6
                    : infoLength >= 5 && Begins(info, "mah ") ? info
                    : infoLength >= 3                         ? info + 3
                                                              : "";
  // "P1 Button A" becomes "Button A", the form that the game and macro rules compare with.
  const char* description = (name[0] == 'P' && std::strlen(name) >= 4 && name[2] == ' ') ? name + 3 : name;
  MapGameSpecificInput(pgi, player, key, description);
  if (!bInputMapped) MapGeneric(pgi, player, key, name, description);
  // In the first pass this still reserves a code for a switch or macro, so that a later pass with
  // another device type can give it a row.
  if (!bInputMapped) MapNonPlayerInput(pgi, info, name);
}

// Binds a digital input, type 1, to one host button or key. Nothing is returned; success shows in
// bInputMapped, and a refused record is left for the next rule.
void MapSwitchInput(struct GameInp* pgi, int port, int id, const char* description, int device, uint8_t kind) {
  if (bInputMapped || pgi->nType != 1 || port < 0 || port >= MAX_PORTS) return;
  const int code = SwitchCodeFor(pgi, kind, port, description);
  if (code < 0) return;
  // Written after the code was found, so a refused record keeps its earlier kind.
  pgi->nKind = kind;
  SwitchBind& row = SwitchBinds[code];
  row.id = id;
  row.port = port;
  row.device = device;
  row.index = -1;
  InputDescriptors.push_back({unsigned(port), unsigned(device), 0, unsigned(id), description});
  bInputMapped = true;
  // libretro numbers up, down, left and right in sequence, so left is entry 2 of the port's texts.
  if (device == RETRO_DEVICE_JOYPAD && id >= RETRO_DEVICE_ID_JOYPAD_UP && id <= RETRO_DEVICE_ID_JOYPAD_RIGHT)
    DirectionDescriptions[port][id - RETRO_DEVICE_ID_JOYPAD_UP] = description;
}

// Binds an analog input, one with bit 2 of nType set. The row holds just the id and index, while
// the port goes into the record; the kind decides which device the descriptor names.
void MapAxisInput(struct GameInp* pgi, int port, int id, int index, const char* description, uint8_t kind) {
  if (bInputMapped || !(pgi->nType & 0x04) || port < 0 || port >= MAX_PORTS) return;
  if (!bCodesAssigned) {
    // Rows 1 to 35; an input beyond them stays unmapped.
    if (nAxisNum >= AXIS_ROWS - 1) return;
    nAxisNum++;
    pgi->Input.nAxis = uint8_t(nAxisNum);
    HandleMessage(RETRO_LOG_DEBUG, "[Zyvo] nAxisNum 0x%02X : P%d %s\n", nAxisNum, port + 1, description);
  }
  const int axis = pgi->Input.nAxis;
  // In later passes the number comes from the record, so it must be checked before it indexes
  // AxisBinds.
  if (axis < 1 || axis >= AXIS_ROWS) return;
  pgi->nKind = kind;
  pgi->Input.nPort = uint8_t(port);
  AxisBinds[axis] = {id, index};
  if (kind == GIT_MOUSE_AXIS) {
    InputDescriptors.push_back({unsigned(port), RETRO_DEVICE_MOUSE, unsigned(index), unsigned(id), description});
  } else if (kind == GIT_GUN_AXIS) {
    // A gun is announced as the device type chosen for the port, except that an arcade gun is
    // announced as an analog device while CindGunIsActive holds.
    unsigned device = unsigned(nDeviceType[port]);
    if (device == DEVICE_ARCADE_GUN && CindGunIsActive()) device = RETRO_DEVICE_ANALOG;
    InputDescriptors.push_back({unsigned(port), device, unsigned(index), unsigned(id), description});
  } else if (index == RETRO_DEVICE_INDEX_ANALOG_BUTTON) {
    InputDescriptors.push_back({unsigned(port), RETRO_DEVICE_JOYPAD, 0, unsigned(id), description});
  } else {
    InputDescriptors.push_back({unsigned(port), RETRO_DEVICE_ANALOG, unsigned(index), unsigned(id), description});
    // Direction texts are kept for the left stick only; id 0 is its X axis and id 1 its Y axis.
    if (index == 0 && (id == 0 || id == 1)) DirectionDescriptions[port][id == 0 ? DIR_X : DIR_Y] = description;
  }
  bInputMapped = true;
}

// Binds a digital input to one half of a right-stick axis, so that two inputs share the axis. In
// kSecondStick half 0 is up or left and half 1 is down or right.
void MapSwitchToStick(struct GameInp* pgi, int port, int axis, int half, const char* description) {
  if (bInputMapped || pgi->nType != 1 || port < 0 || port >= MAX_PORTS) return;
  const int code = SwitchCodeFor(pgi, GIT_SWITCH, port, description);
  if (code < 0) return;
  pgi->nKind = GIT_SWITCH;
  SwitchBinds[code] = {axis, port, RETRO_DEVICE_ANALOG, 1, half};
  bStickHalfMapped[port][axis][half] = true;
  // A descriptor names a whole axis, not a half. "up 2" marks its half and adds nothing; when
  // "down 2" follows, both marks are set and one descriptor is added for the pair.
  if (bStickHalfMapped[port][axis][0] && bStickHalfMapped[port][axis][1])
    InputDescriptors.push_back({unsigned(port), RETRO_DEVICE_ANALOG, 1, unsigned(axis), description});
  bInputMapped = true;
}

// Reset and diagnostics get fixed codes that do not come from the counter; another switch or macro
// gets a reserved one. For a reserved code bInputMapped stays false, since no row was filled.
void MapNonPlayerInput(struct GameInp* pgi, const char* info, const char* name) {
  if (Is(info, "reset")) {
    // The kind and the pointer are set again in later passes; just the code is limited to the
    // first.
    pgi->nKind = GIT_RELEASED;
    if (!bCodesAssigned) pgi->Input.nCode = RESET_CODE;
    bInputMapped = true;
    pgi_reset = pgi;
    return;
  }
  if (Is(info, "diag") || Is(info, "diagnostics")) {
    pgi->nKind = GIT_RELEASED;
    if (!bCodesAssigned) pgi->Input.nCode = DIAG_CODE;
    bInputMapped = true;
    pgi_diag = pgi;
    return;
  }
  if (bCodesAssigned || bInputMapped) return;
  if (pgi->nKind == GIT_SWITCH || pgi->nKind == GIT_MACRO) {
    const int code = TakeSwitchCode(-1, name);
    CodeOf(pgi) = code < 0 ? kNoCode : uint16_t(code);
  }
}

// ---- Device and game-specific rules --------------------------------------------------------------

namespace {

// A fixed control for one input of one game. input must equal the description without its player
// prefix, and axis selects the mapper.
struct GameRow {
  const char* driver;
  const char* input;
  bool axis;
  int id;
};
const GameRow kGameRows[] = {
    {"popbounc", "Paddle", true, RETRO_DEVICE_ID_ANALOG_X},    {"popbounc", "Button D", false, RETRO_DEVICE_ID_JOYPAD_X},
    {"irrmaze", "X Axis", true, RETRO_DEVICE_ID_ANALOG_X},     {"irrmaze", "Y Axis", true, RETRO_DEVICE_ID_ANALOG_Y},
    {"irrmaze", "Button A", false, RETRO_DEVICE_ID_JOYPAD_B},  {"irrmaze", "Button B", false, RETRO_DEVICE_ID_JOYPAD_A},
};

// The parent is compared too, so a clone follows the rules of its main set. A null text matches
// nothing.
bool DriverIs(const char* key) {
  const char* name = CindDrvGetTextA(DRV_NAME);
  const char* parent = CindDrvGetTextA(DRV_PARENT);
  return (name && Is(name, key)) || (parent && Is(parent, key));
}

// The ids are passed in because a light gun has screen ids of its own, while the other gun types
// use 0 and 1.
void GunAxes(struct GameInp* pgi, int player, const char* key, const char* description, int xId, int yId) {
  if (Is(key, "x-axis")) MapAxisInput(pgi, player, xId, 0, description, GIT_GUN_AXIS);
  if (Is(key, "y-axis")) MapAxisInput(pgi, player, yId, 0, description, GIT_GUN_AXIS);
}

// One button of a table {key, id}; keys are compared whole.
struct KeyId {
  const char* key;
  int id;
};
template <size_t N>
void MapKeys(struct GameInp* pgi, int player, const char* key, const char* description, const KeyId (&table)[N], int device) {
  // No break is needed: after a key has been mapped, further calls return on bInputMapped.
  for (const KeyId& k : table)
    if (Is(key, k.key)) MapSwitchInput(pgi, player, k.id, description, device, GIT_SWITCH);
}

// Fills its row directly instead of through MapSwitchInput: the id is the table's number from 1 to
// 4, the index is 0, and no descriptor is added. The port is not tested here, because the caller
// comes here only for a touchscreen, and DeviceOfPort reports that type for ports inside its
// table.
void MapPointerPress(struct GameInp* pgi, int player, const char* key, const char* description) {
  static const KeyId kFingers[] = {{"fire 1", 1}, {"button 1", 1}, {"button", 1}, {"fire 2", 2},
                                   {"button 2", 2}, {"fire 3", 3}, {"fire 4", 4}};
  if (bInputMapped || pgi->nType != 1) return;
  for (const KeyId& k : kFingers) {
    if (!Is(key, k.key)) continue;
    const int code = SwitchCodeFor(pgi, GIT_POINTER_COUNT, player, description);
    if (code < 0) return;
    pgi->nKind = GIT_POINTER_COUNT;
    SwitchBind& row = SwitchBinds[code];
    row.id = k.id;
    row.port = player;
    row.device = RETRO_DEVICE_POINTER;
    row.index = 0;
    bInputMapped = true;
    return;
  }
}

}  // namespace

// Tries device rules, fixed rows per game, macros, the second stick and single keys, in that
// order. What none of them takes is left to MapGeneric; the fire buttons of an arcade gun, for
// example, normally get joypad buttons there.
void MapGameSpecificInput(struct GameInp* pgi, int player, const char* key, const char* description) {
  const int type = DeviceOfPort(player);
  const bool gun = CindGunIsActive();
  if (gun && (type == DEVICE_POINTER || type == DEVICE_TOUCHSCREEN || type == DEVICE_ARCADE_GUN))
    GunAxes(pgi, player, key, description, 0, 1);
  if (gun && type == DEVICE_LIGHTGUN) {
    GunAxes(pgi, player, key, description, RETRO_DEVICE_ID_LIGHTGUN_SCREEN_X, RETRO_DEVICE_ID_LIGHTGUN_SCREEN_Y);
    static const KeyId kGunButtons[] = {
        {"fire 1", RETRO_DEVICE_ID_LIGHTGUN_TRIGGER},  {"button 1", RETRO_DEVICE_ID_LIGHTGUN_TRIGGER},
        {"button", RETRO_DEVICE_ID_LIGHTGUN_TRIGGER},  {"fire 2", RETRO_DEVICE_ID_LIGHTGUN_AUX_A},
        {"button 2", RETRO_DEVICE_ID_LIGHTGUN_AUX_A},  {"fire 3", RETRO_DEVICE_ID_LIGHTGUN_AUX_B},
        {"fire 4", RETRO_DEVICE_ID_LIGHTGUN_AUX_C},    {"up", RETRO_DEVICE_ID_LIGHTGUN_DPAD_UP},
        {"down", RETRO_DEVICE_ID_LIGHTGUN_DPAD_DOWN},  {"left", RETRO_DEVICE_ID_LIGHTGUN_DPAD_LEFT},
        {"right", RETRO_DEVICE_ID_LIGHTGUN_DPAD_RIGHT}, {"start", RETRO_DEVICE_ID_LIGHTGUN_START},
        {"coin", RETRO_DEVICE_ID_LIGHTGUN_SELECT},
    };
    MapKeys(pgi, player, key, description, kGunButtons, RETRO_DEVICE_LIGHTGUN);
  }
  if (type == DEVICE_MOUSE_BALL || type == DEVICE_MOUSE_FULL) {
    if (Is(key, "x-axis")) MapAxisInput(pgi, player, RETRO_DEVICE_ID_MOUSE_X, 0, description, GIT_MOUSE_AXIS);
    if (Is(key, "y-axis")) MapAxisInput(pgi, player, RETRO_DEVICE_ID_MOUSE_Y, 0, description, GIT_MOUSE_AXIS);
    // A z-axis beside other axes is not put on the mouse; it falls to the generic rule and the
    // right stick.
    if (Is(key, "z-axis") && nAxisInputCount[player] == 1)
      MapAxisInput(pgi, player, RETRO_DEVICE_ID_MOUSE_X, 0, description, GIT_MOUSE_AXIS);
  }
  if (type == DEVICE_MOUSE_FULL) {
    static const KeyId kMouseButtons[] = {
        {"fire 1", RETRO_DEVICE_ID_MOUSE_LEFT},   {"button 1", RETRO_DEVICE_ID_MOUSE_LEFT}, {"button", RETRO_DEVICE_ID_MOUSE_LEFT},
        {"fire 2", RETRO_DEVICE_ID_MOUSE_RIGHT},  {"button 2", RETRO_DEVICE_ID_MOUSE_RIGHT}, {"fire 3", RETRO_DEVICE_ID_MOUSE_MIDDLE},
        {"fire 4", RETRO_DEVICE_ID_MOUSE_BUTTON_4}, {"fire 5", RETRO_DEVICE_ID_MOUSE_BUTTON_5},
    };
    MapKeys(pgi, player, key, description, kMouseButtons, RETRO_DEVICE_MOUSE);
  }
  if (gun && type == DEVICE_TOUCHSCREEN) MapPointerPress(pgi, player, key, description);

  for (const GameRow& row : kGameRows) {
    if (!DriverIs(row.driver) || !Is(description, row.input)) continue;
    if (row.axis)
      MapAxisInput(pgi, player, row.id, 0, description, GIT_STICK_AXIS);
    else
      MapSwitchInput(pgi, player, row.id, description, RETRO_DEVICE_JOYPAD, GIT_SWITCH);
  }

  const bool modern = type == DEVICE_MODERN;
  // The macros take the shoulder buttons that MapFireButton leaves free in this layout. On a
  // modern pad fire 3 and 6 use R and R2, so L and L2 remain; on other types they use L and R, so
  // L2 and R2 remain.
  if (bStreetFighterLayout) {
    if (Begins(description, "Buttons 3x Punch"))
      MapSwitchInput(pgi, player, modern ? RETRO_DEVICE_ID_JOYPAD_L : RETRO_DEVICE_ID_JOYPAD_L2, description, RETRO_DEVICE_JOYPAD,
                     GIT_MACRO);
    if (Begins(description, "Buttons 3x Kick"))
      MapSwitchInput(pgi, player, modern ? RETRO_DEVICE_ID_JOYPAD_L2 : RETRO_DEVICE_ID_JOYPAD_R2, description, RETRO_DEVICE_JOYPAD,
                     GIT_MACRO);
  }
  if (IsNeoGeoFamily()) {
    // Must come before "Buttons AB", which is a prefix of "Buttons ABC" too and would put this
    // macro on the two-button control.
    if (Begins(description, "Buttons ABC"))
      MapSwitchInput(pgi, player, modern ? RETRO_DEVICE_ID_JOYPAD_L2 : RETRO_DEVICE_ID_JOYPAD_R2, description, RETRO_DEVICE_JOYPAD,
                     GIT_MACRO);
    if (Begins(description, "Buttons BCD"))
      MapSwitchInput(pgi, player, modern ? RETRO_DEVICE_ID_JOYPAD_L : RETRO_DEVICE_ID_JOYPAD_L2, description, RETRO_DEVICE_JOYPAD,
                     GIT_MACRO);
    // A button that fire 1 to 4 leave free in the general table: a 6-button panel has them on Y,
    // X, L and B, so A is open, and the classic column leaves R.
    if (Begins(description, "Buttons AB"))
      MapSwitchInput(pgi, player,
                     type == DEVICE_6BUTTON ? RETRO_DEVICE_ID_JOYPAD_A : modern ? RETRO_DEVICE_ID_JOYPAD_R2 : RETRO_DEVICE_ID_JOYPAD_R,
                     description, RETRO_DEVICE_JOYPAD, GIT_MACRO);
    if (Begins(description, "Buttons CD"))
      MapSwitchInput(pgi, player, (type == DEVICE_6BUTTON || modern) ? RETRO_DEVICE_ID_JOYPAD_R : RETRO_DEVICE_ID_JOYPAD_L,
                     description, RETRO_DEVICE_JOYPAD, GIT_MACRO);
  }

  // An entry fits by its key or by one of six spellings of the description. Axis 1 is vertical and
  // 0 horizontal. Both halves carry the same text because they end in one descriptor.
  static const struct {
    const char* descriptions[6];
    const char* key;
    int axis, half;
    const char* text;
  } kSecondStick[] = {
      {{"Up 2", "Up (right)", "Right Up", "Right Stick Up", "Rght Stick Up", "Fire Up"}, "up 2", 1, 0, "Up/Down (Right Stick)"},
      {{"Down 2", "Down (right)", "Right Down", "Right Stick Down", "Rght Stick Down", "Fire Down"}, "down 2", 1, 1,
       "Up/Down (Right Stick)"},
      {{"Left 2", "Left (right)", "Right Left", "Right Stick Left", "Rght Stick Left", "Fire Left"}, "left 2", 0, 0,
       "Left/Right (Right Stick)"},
      {{"Right 2", "Right (right)", "Right Right", "Right Stick Right", "Rght Stick Right", "Fire Right"}, "right 2", 0, 1,
       "Left/Right (Right Stick)"},
  };
  for (const auto& s : kSecondStick) {
    bool match = Is(key, s.key);
    for (const char* d : s.descriptions) match = match || Is(description, d);
    if (match) MapSwitchToStick(pgi, player, s.axis, s.half, s.text);
  }

  if (Is(key, "rotate left")) MapSwitchInput(pgi, player, RETRO_DEVICE_ID_JOYPAD_L, description, RETRO_DEVICE_JOYPAD, GIT_SWITCH);
  if (Is(key, "rotate right")) MapSwitchInput(pgi, player, RETRO_DEVICE_ID_JOYPAD_R, description, RETRO_DEVICE_JOYPAD, GIT_SWITCH);
  // Without this rule select and coin would both land on the host's select button in MapGeneric.
  if (IsNeoGeoFamily() && Begins(key, "select"))
    MapSwitchInput(pgi, player, RETRO_DEVICE_ID_JOYPAD_L3, description, RETRO_DEVICE_JOYPAD, GIT_SWITCH);
}
