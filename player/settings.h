// settings.ini in the runtime folder, section "Dunmere": read once at start-up into the settings
// and the players' input settings, written back whole on demand.
#pragma once

#include <cstdint>
#include <string>

struct SDL_Window;
struct PlatformXInput;

// The settings the program holds (key names of the file).
struct Settings {
  bool Widescreen = false;
  bool DirectBoot = true;
  bool BorderlessWindow = true;
  int Filter = 2;
  float Smoothing = 0.8f;
  float Brightness = 1.0f;
  float Volume = 0.85f;
};

extern Settings settings;
extern std::string settingsPath;
extern bool settingsDirty;
extern uint64_t lastSettingsSave;
extern PlatformXInput* xinputModule;

void SettingsLoad(SDL_Window* window, const std::string& path, bool ignore_focus);
void SettingsSave();
void ResetBindings();

int IniReadInt(const std::string& key, int fallback);
float IniReadFloat(const std::string& key, float fallback);
std::string IniReadString(const std::string& key, const std::string& fallback);
void IniWriteString(const std::string& key, const std::string& value);

// The parsers behind the readers: numbers as std::stoi and std::stof read them, in the C locale,
// with the fallback for no number, a number out of range, or (floats) one that is not finite.
int ParseIniInt(const std::string& text, int fallback);
float ParseIniFloat(const std::string& text, float fallback);
// "%f" in the C locale.
std::string FormatIniFloat(float value);
