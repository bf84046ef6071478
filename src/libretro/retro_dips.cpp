// DIP switches and cheats as core options: one option per DIP switch group of the running driver
// and one per cheat with choices; chosen values go into the driver's DIP bytes and the cheat engine.
#include <cstring>
#include <string>

#include "cind/cheat_files.h"
#include "libretro/retro_core.h"

// Walks the driver's DIP list and the cheat list, turns them into core options, and later carries
// the host's chosen texts back. InpDIPSWResetDIPs finds where the DIP bytes start and loads their
// defaults, which BuildDipOptions then needs to recognise the default value of a group. The
// options hold pointers into the input records, so they must be rebuilt whenever that array is
// allocated again. Cheats are addressed by their position in pCheatInfo instead.
std::vector<dipswitch_core_option> dipswitch_core_options;
std::vector<cheat_core_option> cheat_core_options;
int nDIPOffset = 0;

namespace {

bool IsGroupHead(const CindDIPDesc& d) { return d.flags == 0xFE || d.flags == 0xFD; }

// The record of a DIP byte, nullptr when the entry names no input of the driver.
struct GameInp* DipRecord(int32_t input) {
  // The sum is made in 64 bits so that it can't wrap back into range. Macro records start at
  // nGameInpCount and are refused as well.
  const int64_t index = int64_t(nDIPOffset) + input;
  if (!GameInp || index < 0 || index >= int64_t(nGameInpCount)) return nullptr;
  return &GameInp[index];
}

// "Coin A: 1" becomes "Coin_A__1". Different names can end up equal this way, which is why
// BuildDipOptions compares finished keys and not names.
std::string KeyName(std::string name) {
  for (char& c : name)
    if (c == ' ' || c == '=' || c == ':' || c == '#') c = '_';
  return name;
}

// A text of a fixed-size record field, cut at its first CR or LF.
std::string Line(const char* text, size_t size) {
  // strnlen stops at the field's size, so a text that fills its field without a terminator is
  // still read within bounds.
  std::string s(text, strnlen(text, size));
  size_t cut = s.find_first_of("\r\n");
  return cut == std::string::npos ? s : s.substr(0, cut);
}

// The first value's condition stands for the whole option, and an option without one always holds.
// With mask 0x03 and value 0x01, a byte of 0x05 gives 0x01 and holds; bit 0x80 in the value's
// flags turns the answer round.
bool ConditionHolds(const dipswitch_core_option& o) {
  if (o.values.empty() || !o.values[0].cond.condInput) return true;
  const dipswitch_core_option_value& first = o.values[0];
  const bool holds = (first.cond.condInput->Input.nConst & first.cond.condMask) == first.cond.condValue;
  return (first.entry.flags & 0x80) ? !holds : holds;
}

// Reads the values of the group whose head is entry `head`; false when the option is dropped.
bool ReadDipValues(dipswitch_core_option& o, uint32_t head, int count, const char* driver) {
  int found = 0;
  bool drop = false;
  CindDIPDesc d;
  for (uint32_t j = head + 1; found < count; j++) {
    if (CindDrvGetDIPInfo(&d, j) != 0) {
      HandleMessage(RETRO_LOG_WARN, "Error in %sDIPList for DIPSWITCH '%s': End of the struct was reached too early\n", driver,
                    o.desc.c_str());
      break;
    }
    if (IsGroupHead(d)) {
      HandleMessage(RETRO_LOG_WARN, "Error in %sDIPList for DIPSWITCH '%s': Start of next DIPSWITCH is too early\n", driver,
                    o.desc.c_str());
      break;
    }
    struct GameInp* record = DipRecord(d.input);
    if (!record || !record->Input.pVal) {
      // A missing DIP byte drops the whole option, while the list errors above only end the loop
      // and keep the values found so far.
      drop = true;
      break;
    }
    if (d.flags == 0x00) {
      // A condition belongs to the value before it; one right after the head has none.
      if (!o.values.empty()) o.values.back().cond = {record, d.mask, d.setting};
      continue;
    }
    // These entries carry the offset and the defaults, not a choice, so they don't count towards
    // the group's values.
    if (d.flags == 0xF0 || d.flags == 0xFF) continue;
    dipswitch_core_option_value value;
    value.target = record;
    value.entry = d;
    value.name = d.text ? d.text : "";
    value.cond = {nullptr, 0, 0};
    // The byte already holds the driver's defaults or the current setting here. If several values
    // match, the last one becomes the default.
    if ((d.mask & record->Input.nConst) == d.setting) {
      o.hasDefault = true;
      o.defaultEntry = d;
      o.defaultText = value.name;
    }
    o.values.push_back(value);
    found++;
  }
  if (found < count)
    HandleMessage(RETRO_LOG_WARN, "Error in %sDIPList for DIPSWITCH '%s': '%d' values were intended and only '%d' were found\n",
                  driver, o.desc.c_str(), count, found);
  return !drop;
}

}  // namespace

void InpDIPSWResetDIPs() {
  // The offset of an earlier driver must not survive. It is searched in a pass of its own because
  // DipRecord uses it for each default below.
  nDIPOffset = 0;
  CindDIPDesc d;
  for (uint32_t i = 0; CindDrvGetDIPInfo(&d, i) == 0; i++) {
    if (d.flags == 0xF0) {
      nDIPOffset = d.input;
      HandleMessage(RETRO_LOG_INFO, "DIP switches offset: %d.\n", nDIPOffset);
      break;
    }
  }
  for (uint32_t i = 0; CindDrvGetDIPInfo(&d, i) == 0; i++) {
    if (d.flags != 0xFF) continue;
    if (struct GameInp* record = DipRecord(d.input)) {
      uint8_t& c = record->Input.nConst;
      // Replaces only the masked bits: with c 0xA5, setting 0x0C and mask 0x0F, the difference
      // 0xA9 is cut to 0x09 and c becomes 0xAC.
      c = uint8_t(c ^ ((c ^ d.setting) & d.mask));
    }
  }
}

void BuildDipOptions() {
  const char* driver = CindDrvGetTextA(DRV_NAME);
  if (!driver) return;
  dipswitch_core_options.clear();
  CindDIPDesc d;
  for (uint32_t i = 0; CindDrvGetDIPInfo(&d, i) == 0; i++) {
    // In a group head the setting field is the number of values that follow; fewer than two leave
    // nothing to choose.
    if (!IsGroupHead(d) || d.setting < 2) continue;
    dipswitch_core_option o;
    std::string name = d.text ? d.text : "";
    if (name.empty()) {
      name = "DIPSWITCH " + std::to_string(dipswitch_core_options.size() + 1);
      HandleMessage(RETRO_LOG_WARN, "Error in %sDIPList : The DIPSWITCH '%d' has no name. '%s' name has been generated\n", driver,
                    int(dipswitch_core_options.size() + 1), name.c_str());
    }
    o.desc = "[Dipswitch] " + name;
    o.descCategorized = name;
    const std::string base = std::string("zyvo-dipswitch-") + driver + "-" + KeyName(name);
    o.key = base;
    // Three groups called "Lives" get the plain key, then "_2", then "_3", because each clash with
    // an earlier key moves on to the next suffix.
    int suffix = 2;
    for (const dipswitch_core_option& earlier : dipswitch_core_options)
      if (earlier.key == o.key) o.key = base + "_" + std::to_string(suffix++);
    if (ReadDipValues(o, i, d.setting, driver)) dipswitch_core_options.push_back(std::move(o));
  }
}

void BuildCheatOptions() {
  cheat_core_options.clear();
  const char* driver = CindDrvGetTextA(DRV_NAME);
  std::string heading;
  int number = 0;
  for (CheatInfo* c = pCheatInfo; c; c = c->pNext, number++) {
    int options = 0;
    while (options < CHEAT_MAX_OPTIONS && c->pOption[options] && c->pOption[options]->szOptionName[0]) options++;
    if (options == 0) {
      // A cheat without choices serves as a heading and is put before the names that follow, until
      // the next heading. Blank ones or ones starting with a space leave the current heading in
      // place.
      if (c->szCheatName[0] != '\0' && c->szCheatName[0] != ' ') heading = Line(c->szCheatName, sizeof(c->szCheatName));
      continue;
    }
    if (options > 127) continue;
    const std::string name = Line(c->szCheatName, sizeof(c->szCheatName));
    const std::string comment = Line(c->szCheatFilename, sizeof(c->szCheatFilename));
    cheat_core_option o;
    // The number counts headings and skipped cheats too, since CheatEnable is given the position
    // in the full list.
    o.number = number;
    o.desc = "[Cheat][" + comment + "] " + heading + name;
    o.descCategorized = "[" + comment + "] " + heading + name;
    o.key = "zyvo-cheat-" + std::to_string(number) + "-" + (driver ? driver : "") + "-" + KeyName(name);
    for (int k = 0; k < options; k++) {
      // The leading index keeps two choices with the same text apart when ApplyCheatOptions
      // compares names.
      cheat_core_option_value v = {k, std::to_string(k) + " - " +
                                          Line(c->pOption[k]->szOptionName, sizeof(c->pOption[k]->szOptionName))};
      if (k == c->nDefault) o.defaultValue = v.name;
      o.values.push_back(v);
    }
    cheat_core_options.push_back(std::move(o));
  }
}

bool ApplyDipOptions() {
  // Hosts call this from their menus at any time; without input records there is nothing to set.
  if (!GameInp) return false;
  bool changed = false;
  for (dipswitch_core_option& o : dipswitch_core_options) {
    // Checked afresh for each option, so one applied earlier in this loop can switch a later one
    // on or off. Skipping an inactive option keeps it from writing over bits it may share with the
    // active one.
    if (!ConditionHolds(o)) continue;
    const char* value = GetVariable(o.key.c_str());
    if (!value) continue;
    for (dipswitch_core_option_value& v : o.values) {
      if (v.name != value) continue;
      struct GameInp* t = v.target;
      const uint8_t old = t->Input.nConst;
      // nConst has to change, not just the driver's byte, because ReadRecord copies nConst into
      // that byte on each input pass.
      t->Input.nConst = uint8_t(old ^ ((old ^ v.entry.setting) & v.entry.mask));
      t->Input.nVal = t->Input.nConst;
      if (t->Input.pVal) *t->Input.pVal = t->Input.nConst;
      changed |= t->Input.nConst != old;
    }
  }
  if (!changed) return false;
  ShowDipOptions();
  return true;
}

void ShowDipOptions() {
  if (!GameInp) return;
  for (const dipswitch_core_option& o : dipswitch_core_options) {
    retro_core_option_display display = {o.key.c_str(), ConditionHolds(o)};
    if (environ_cb) environ_cb(RETRO_ENVIRONMENT_SET_CORE_OPTIONS_DISPLAY, &display);
  }
}

void ApplyCheatOptions() {
  ConfigCheatLoad();
  bCheatsAllowed = true;
  for (const cheat_core_option& o : cheat_core_options) {
    // The stored numbers are used unchanged, so the cheat list must still be in the order
    // BuildCheatOptions saw.
    const char* value = GetVariable(o.key.c_str());
    if (!value) continue;
    for (const cheat_core_option_value& v : o.values)
      if (v.name == value) CheatEnable(o.number, v.optionIndex);
  }
}
