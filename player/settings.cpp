#include "player/settings.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <utility>
#include <vector>

#include "platform/file/file_stream.h"
#include "platform/ini/ini.h"
#include "platform/xinput/xinput.h"
#include "player/input.h"
#include "player/xinput_pads.h"

Settings settings;
std::string settingsPath;
bool settingsDirty = false;
uint64_t lastSettingsSave = 0;
PlatformXInput* xinputModule = nullptr;

namespace {

const char kSection[] = "Dunmere";
constexpr size_t kMaxValueUnits = 2047;  // UTF-16 units the profile read keeps

// A settings file that could not be read whole, and why: in this run it is never saved over, even
// once it can be read, since the defaults in its place would lose what it holds.
struct Unread {
  std::string path, cause;
} unread;

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// A decimal int as sscanf's "%d" reads it (blanks, a sign, digits); false without digits or on
// overflow.
bool ScanInt(const char*& p, const char* end, int& out) {
  while (p < end && IsSpace(*p)) ++p;
  bool negative = false;
  if (p < end && (*p == '-' || *p == '+')) negative = *p++ == '-';
  const char* digits = p;
  int64_t value = 0;
  for (; p < end && *p >= '0' && *p <= '9'; ++p) {
    value = value * 10 + (*p - '0');
    if (value > static_cast<int64_t>(INT32_MAX) + 1) return false;
  }
  if (p == digits) return false;
  value = negative ? -value : value;
  if (value > INT32_MAX) return false;
  out = static_cast<int>(value);
  return true;
}

// The first units of a UTF-8 text that fit limit UTF-16 units, cut between code points.
std::string CutToUtf16Units(const std::string& text, size_t limit) {
  size_t units = 0;
  size_t i = 0;
  while (i < text.size()) {
    const unsigned char lead = static_cast<unsigned char>(text[i]);
    const size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    const size_t needed = length == 4 ? 2 : 1;
    if (units + needed > limit) break;
    units += needed;
    i = std::min(text.size(), i + length);
  }
  return text.substr(0, i);
}

std::string PlayerKey(int player, const char* name) { return "P" + std::to_string(player + 1) + name; }
std::string PlayerKey(int player, const char* name, int action) {
  return PlayerKey(player, name) + std::to_string(action);
}

// "kind,index,value" as "%d,%d,%d" scans it, with kind 0-4 and index 0-65535.
bool ParseBinding(const std::string& text, PadBinding& out) {
  const char* p = text.data();
  const char* end = p + text.size();
  int v[3];
  for (int i = 0; i < 3; ++i) {
    if (i > 0 && (p >= end || *p++ != ',')) return false;
    if (!ScanInt(p, end, v[i])) return false;
  }
  if (static_cast<unsigned>(v[0]) > 4 || static_cast<unsigned>(v[1]) > 65535) return false;
  out = PadBinding{v[0], v[1], v[2]};
  return true;
}

}  // namespace

int ParseIniInt(const std::string& text, int fallback) {
  const char* p = text.data();
  int value;
  return ScanInt(p, text.data() + text.size(), value) ? value : fallback;
}

float ParseIniFloat(const std::string& text, float fallback) {
  const char* p = text.data();
  const char* end = p + text.size();
  while (p < end && IsSpace(*p)) ++p;
  bool negative = false;
  if (p < end && (*p == '+' || *p == '-')) negative = *p++ == '-';
  if (p < end && (*p == '+' || *p == '-')) return fallback;
  float value = 0;
  std::from_chars_result r;
  if (end - p > 2 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
    r = std::from_chars(p + 2, end, value, std::chars_format::hex);
  } else {
    r = std::from_chars(p, end, value, std::chars_format::general);
  }
  // Settings hold ordinary numbers: "nan" and "inf" read as no number at all.
  if (r.ec != std::errc() || !std::isfinite(value)) return fallback;
  return negative ? -value : value;
}

std::string FormatIniFloat(float value) {
  char buffer[64];
  auto r = std::to_chars(buffer, buffer + sizeof(buffer), value, std::chars_format::fixed, 6);
  return std::string(buffer, r.ptr);
}

std::string IniReadString(const std::string& key, const std::string& fallback) {
  std::string cause;
  std::string value = PlatformIniReadString(settingsPath, kSection, key, fallback, &cause);
  if (!cause.empty() && unread.path != settingsPath) unread = {settingsPath, cause};
  return CutToUtf16Units(value, kMaxValueUnits);
}

int IniReadInt(const std::string& key, int fallback) {
  return ParseIniInt(IniReadString(key, std::to_string(fallback)), fallback);
}

float IniReadFloat(const std::string& key, float fallback) {
  return ParseIniFloat(IniReadString(key, FormatIniFloat(fallback)), fallback);
}

void IniWriteString(const std::string& key, const std::string& value) {
  PlatformIniWriteString(settingsPath, kSection, key, value);
}

void ResetBindings() {
  for (int p = 0; p < 2; ++p) {
    PlayerInputConfig& c = playerInput[p];
    c.mode = Automatic;
    c.keyboard = true;
    c.device.clear();
    c.xinput = p;
    for (int i = 0; i < kActionCount; ++i) {
      c.keys[i] = kDefaultKeys[p][i];
      c.binds[i] = kDefaultPadBindings[i];
    }
  }
}

void SettingsLoad(SDL_Window* window, const std::string& path, bool ignore_focus) {
  inputWindow = window;
  settingsPath = path;
  ignoreFocus = ignore_focus;
  unread = {};
  ResetBindings();
  settings.Widescreen = IniReadInt("Widescreen", 0) != 0;
  settings.DirectBoot = IniReadInt("DirectBoot", 1) != 0;
  settings.BorderlessWindow = IniReadInt("BorderlessWindow", 1) != 0;
  settings.Filter = std::clamp(IniReadInt("Filter", 2), 0, 3);
  settings.Smoothing = std::clamp(IniReadFloat("Smoothing", 0.8f), 0.0f, 1.0f);
  settings.Brightness = std::clamp(IniReadFloat("Brightness", 1.0f), 0.6f, 1.4f);
  settings.Volume = std::clamp(IniReadFloat("Volume", 0.85f), 0.0f, 1.0f);
  for (int p = 0; p < 2; ++p) {
    PlayerInputConfig& c = playerInput[p];
    c.mode = std::clamp(IniReadInt(PlayerKey(p, "Mode"), 0), 0, 4);
    c.xinput = std::clamp(IniReadInt(PlayerKey(p, "XInput"), p), 0, 3);
    c.device = IniReadString(PlayerKey(p, "Device"), "");
    c.keyboard = IniReadInt(PlayerKey(p, "Keyboard"), 1) != 0;
    for (int i = 0; i < kActionCount; ++i) {
      c.keys[i] = std::clamp(IniReadInt(PlayerKey(p, "Key", i), c.keys[i]), 0, 511);
      const std::string bind = IniReadString(PlayerKey(p, "Bind", i), "");
      if (!bind.empty()) ParseBinding(bind, c.binds[i]);
    }
  }
  // A file that failed to read at any key gives no value at all: what it holds is named and kept.
  if (!unread.path.empty()) {
    settings = Settings{};
    ResetBindings();
    std::printf("SETTINGS: could not read %s (%s): the defaults hold, and it is not saved over\n", path.c_str(),
                unread.cause.c_str());
  }
  // Where XInput is a stand-in, its pads are the Xbox-family controllers that SDL reads here.
  PlatformXInputSetPadSource(XInputPadsGetState);
  xinputModule = PlatformXInputLoad("xinput1_4.dll");
  if (!xinputModule) xinputModule = PlatformXInputLoad("xinput9_1_0.dll");
  xinputGetState = xinputModule ? PlatformXInputGetStateFunction(xinputModule) : nullptr;
  InputScanDevices();
}

void SettingsSave() {
  if (settingsPath.empty()) return;
  std::vector<std::pair<std::string, std::string>> entries = {
      {"DirectBoot", settings.DirectBoot ? "1" : "0"},
      {"BorderlessWindow", settings.BorderlessWindow ? "1" : "0"},
      {"Widescreen", settings.Widescreen ? "1" : "0"},
      {"Filter", std::to_string(settings.Filter)},
      {"Smoothing", FormatIniFloat(settings.Smoothing)},
      {"Brightness", FormatIniFloat(settings.Brightness)},
      {"Volume", FormatIniFloat(settings.Volume)},
  };
  for (int p = 0; p < 2; ++p) {
    const PlayerInputConfig& c = playerInput[p];
    entries.emplace_back(PlayerKey(p, "Mode"), std::to_string(c.mode));
    entries.emplace_back(PlayerKey(p, "Device"), c.device);
    entries.emplace_back(PlayerKey(p, "XInput"), std::to_string(c.xinput));
    entries.emplace_back(PlayerKey(p, "Keyboard"), c.keyboard ? "1" : "0");
    for (int i = 0; i < kActionCount; ++i) {
      const PadBinding& b = c.binds[i];
      entries.emplace_back(PlayerKey(p, "Key", i), std::to_string(c.keys[i]));
      entries.emplace_back(PlayerKey(p, "Bind", i),
                           std::to_string(b.kind) + "," + std::to_string(b.index) + "," + std::to_string(b.value));
    }
  }
  // One rewrite of the file for all keys, in the order above. A failure is named; the settings stay
  // in memory.
  const char* path = settingsPath.c_str();
  std::string why;
  const int what = rfwhat(path);
  if (rfwhat_name(what)) {
    why = rfwhat_name(what);
  } else if (unread.path == settingsPath && what != RFILE_AT_NONE) {
    why = "it could not be read at the start: " + unread.cause;
  } else if (PlatformIniWriteStrings(settingsPath, kSection, entries, &why)) {
    unread = {};  // what stands there now is this run's own
    if (rfreplace_error() == RFILE_MODE_NOT_KEPT) {
      std::printf("SETTINGS: saved %s, but %s\n", path, rfcause(RFILE_MODE_NOT_KEPT, path));
    }
  }
  if (!why.empty()) std::printf("SETTINGS: could not save %s (%s): the settings stay in memory\n", path, why.c_str());
  settingsDirty = false;
  lastSettingsSave = SDL_GetTicks();
}
