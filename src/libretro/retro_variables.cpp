// Option values into the emulation: check_variables reads every offered option back from the host
// and turns its value into a setting; the Neo-Geo mode picks a BIOS for cartridge games.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cind/drv/neogeo/neogeo.h"
#include "libretro/retro_core.h"

// Set by check_variables: 0 for off or an unknown value, 1 for "enabled", 3 for "TATE", 2 and 4
// for the two translated choices.
int nVerticalMode = 0;
bool bAllowDepth32 = false;
int nNewWidth = 640, nNewHeight = 480;
int g_opt_neo_geo_mode = 0;
int nMemcardMode = 0;
bool bPatchedRomsetsEnabled = true;
bool bLowPassFilterEnabled = false;
// A factor in 256ths, where 256 is 100%; PercentTo256 makes it from the option's percentage.
int nAnalogSpeed = 256;
int nLightgunCrosshairEmulation = 0;
int nInterpolation = 1;
int32_t g_audio_samplerate = 48000;

// Row order is priority: set_neo_system_bios takes the first available row whose mode column fits.
// With both sp-s3.sp1 and sp-s2.sp1 found, mode 9 gives 0x00, the row nearer the top. The last
// column starts at 0 and is raised by set_neogeo_bios_availability. Loops stop at the null
// filename, so that row must stay last.
RomBiosInfo neogeo_bioses[] = {
    {"sp-s3.sp1", 0x91b64be3, 0x00, "MVS Asia/Europe ver. 6 (1 slot)", 9, 0},
    {"sp-s2.sp1", 0x9036d879, 0x01, "MVS Asia/Europe ver. 5 (1 slot)", 9, 0},
    {"sp-s.sp1", 0xc7f2fa45, 0x02, "MVS Asia/Europe ver. 3 (4 slot)", 9, 0},
    {"sp-45.sp1", 0x03cc9f6a, 0x0b, "NEO-MVH MV1C (Asia)", 9, 0},
    {"sp-u2.sp1", 0xe72943de, 0x03, "MVS USA ver. 5 (2 slot)", 17, 0},
    {"sp1-u2", 0x62f021f4, 0x04, "MVS USA ver. 5 (4 slot)", 17, 0},
    {"sp-e.sp1", 0x2723a5b5, 0x05, "MVS USA ver. 5 (6 slot)", 17, 0},
    {"sp1-u4.bin", 0x1179a30f, 0x06, "MVS USA (U4)", 17, 0},
    {"sp1-u3.bin", 0x2025b7a2, 0x07, "MVS USA (U3)", 17, 0},
    {"vs-bios.rom", 0xf0e8f27d, 0x08, "MVS Japan ver. 6 (? slot)", 33, 0},
    {"sp-j2.sp1", 0xacede59c, 0x09, "MVS Japan ver. 5 (? slot)", 33, 0},
    {"sp1.jipan.1024", 0x9fb0abe4, 0x0a, "MVS Japan ver. 3 (4 slot)", 33, 0},
    {"sp-j3.sp1", 0x486cb450, 0x0c, "NEO-MVH MV1C (Japan)", 33, 0},
    {"japan-j3.bin", 0xdff6d41f, 0x0d, "MVS Japan (J3)", 33, 0},
    {"sp1-j3.bin", 0xfbc6d469, 0x0e, "MVS Japan (J3, alt)", 33, 0},
    {"neo-epo.bin", 0xd27a71f1, 0x10, "AES Asia", 10, 0},
    {"neo-po.bin", 0x16d0c132, 0x0f, "AES Japan", 34, 0},
    {"uni-bios_4_0.rom", 0xa7aab458, 0x13, "Universe BIOS ver. 4.0", 4, 0},
    {"uni-bios_3_3.rom", 0x24858466, 0x14, "Universe BIOS ver. 3.3", 4, 0},
    {"uni-bios_3_2.rom", 0xa4e8b9b3, 0x15, "Universe BIOS ver. 3.2", 4, 0},
    {"uni-bios_3_1.rom", 0x0c58093f, 0x16, "Universe BIOS ver. 3.1", 4, 0},
    {"uni-bios_3_0.rom", 0xa97c89a9, 0x17, "Universe BIOS ver. 3.0", 4, 0},
    {"uni-bios_2_3.rom", 0x27664eb5, 0x18, "Universe BIOS ver. 2.3", 4, 0},
    {"uni-bios_2_3o.rom", 0x601720ae, 0x19, "Universe BIOS ver. 2.3 (alt)", 4, 0},
    {"uni-bios_2_2.rom", 0x2d50996a, 0x1a, "Universe BIOS ver. 2.2", 4, 0},
    {"uni-bios_2_1.rom", 0x8dabf76b, 0x1b, "Universe BIOS ver. 2.1", 4, 0},
    {"uni-bios_2_0.rom", 0x0c12c2ad, 0x1c, "Universe BIOS ver. 2.0", 4, 0},
    {"uni-bios_1_3.rom", 0xb24b44a0, 0x1d, "Universe BIOS ver. 1.3", 4, 0},
    {"uni-bios_1_2.rom", 0x4fa698e9, 0x1e, "Universe BIOS ver. 1.2", 4, 0},
    {"uni-bios_1_2o.rom", 0xe19d3ce9, 0x1f, "Universe BIOS ver. 1.2 (alt)", 4, 0},
    {"uni-bios_1_1.rom", 0x5dda0d84, 0x20, "Universe BIOS ver. 1.1", 4, 0},
    {"uni-bios_1_0.rom", 0x0ce453a0, 0x21, "Universe BIOS ver. 1.0", 4, 0},
    {nullptr, 0, 0, nullptr, 0, 0},
};

namespace {

// Joypad ids of the diagnostic combos, ended by 0xFF.
uint8_t kHoldStart[] = {RETRO_DEVICE_ID_JOYPAD_START, 0xFF};
uint8_t kStartAB[] = {RETRO_DEVICE_ID_JOYPAD_START, RETRO_DEVICE_ID_JOYPAD_A, RETRO_DEVICE_ID_JOYPAD_B, 0xFF};
uint8_t kStartLR[] = {RETRO_DEVICE_ID_JOYPAD_START, RETRO_DEVICE_ID_JOYPAD_L, RETRO_DEVICE_ID_JOYPAD_R, 0xFF};
uint8_t kHoldSelect[] = {RETRO_DEVICE_ID_JOYPAD_SELECT, 0xFF};
uint8_t kSelectAB[] = {RETRO_DEVICE_ID_JOYPAD_SELECT, RETRO_DEVICE_ID_JOYPAD_A, RETRO_DEVICE_ID_JOYPAD_B, 0xFF};
uint8_t kSelectLR[] = {RETRO_DEVICE_ID_JOYPAD_SELECT, RETRO_DEVICE_ID_JOYPAD_L, RETRO_DEVICE_ID_JOYPAD_R, 0xFF};

// Text of a translated option value. A row without text reads as an empty string, so the result is
// never null.
const char* T(int row) { return pSelLangStr[row] ? pSelLangStr[row] : ""; }
// A null text matches nothing; value itself must not be null, which callers ensure by testing
// GetVariable's result first.
bool Is(const char* value, const char* text) { return text && std::strcmp(value, text) == 0; }

// Decimal digits from the start; no digits read 0.
int LeadingInt(const char* value) {
  int n = 0;
  // The bound on n is tested before each multiplication, so the largest result is 999999999, which
  // still fits an int. "150%" stops at the sign and gives 150.
  for (const char* p = value; *p >= '0' && *p <= '9' && n < 100000000; p++) n = n * 10 + (*p - '0');
  return n;
}

// Finds the option value in the table and points diag_input at that row's combo, which lives as
// long as the program. The table stores row numbers instead of texts, so T looks the translation
// up at each call. The same combo can appear twice, once with delay 0 and once with 60, and the
// value decides which.
void SetDiagnosticInput(const char* v) {
  static const struct {
    int row;  // translated value, or -1 for the literal
    const char* literal;
    uint8_t* combo;
    unsigned delay;
  } kCombos[] = {
      {28, nullptr, kHoldStart, 60},       {-1, "Start + A + B", kStartAB, 0},   {29, nullptr, kStartAB, 60},
      {-1, "Start + L + R", kStartLR, 0},  {30, nullptr, kStartLR, 60},        {31, nullptr, kHoldSelect, 60},
      {-1, "Select + A + B", kSelectAB, 0}, {32, nullptr, kSelectAB, 60},      {-1, "Select + L + R", kSelectLR, 0},
      {33, nullptr, kSelectLR, 60},
  };
  for (const auto& c : kCombos) {
    if (Is(v, c.row >= 0 ? T(c.row) : c.literal)) {
      diag_input = c.combo;
      SetDiagInpHoldFrameDelay(c.delay);
      return;
    }
  }
  // A value that matches no row, such as a disabled one, turns the combo off.
  diag_input = nullptr;
  SetDiagInpHoldFrameDelay(0);
}

// Builds one DIP byte from eight on/off options, option number n driving bit n-1:
// "zyvo-debug-dip-2-1" is bit 0 of the second bank. An option the host does not offer leaves its
// bit as it was.
void SetDebugDips(struct GameInp* record, int dip) {
  if (!record) return;
  for (int bit = 0; bit < 8; bit++) {
    char key[32];
    std::snprintf(key, sizeof(key), "zyvo-debug-dip-%d-%d", dip, bit + 1);
    const char* v = GetVariable(key);
    if (!v) continue;
    if (Is(v, "enabled"))
      record->Input.nConst = uint8_t(record->Input.nConst | (1 << bit));
    else
      record->Input.nConst = uint8_t(record->Input.nConst & ~(1 << bit));
    // The seven lower bits are already in nConst here, so the byte is passed on once, not in
    // half-changed steps.
    if (bit == 7) {
      record->Input.nVal = record->Input.nConst;
      if (record->Input.pVal) *record->Input.pVal = record->Input.nConst;
    }
  }
}

}  // namespace

// Null stands for no callback, an unknown key or no value alike. Callers take it as "keep the
// present setting". The text belongs to the host, so it is compared or parsed at once and not
// kept.
const char* GetVariable(const char* key) {
  retro_variable var = {key, nullptr};
  if (!environ_cb || !environ_cb(RETRO_ENVIRONMENT_GET_VARIABLE, &var) || !var.value) return nullptr;
  return var.value;
}

bool SetVariable(const char* key, const char* value) {
  retro_variable var = {key, value};
  return Env(RETRO_ENVIRONMENT_SET_VARIABLE, &var);
}

// Rounds to the nearest 256th: 100 gives 256, 25 gives 64, 33 gives 84. Zero, or text without
// leading digits, counts as 100, so a bad value never yields a factor of 0.
int PercentTo256(const char* value) {
  int n = LeadingInt(value);
  if (n == 0) n = 100;
  return int(n * 256.0 / 100 + 0.5);
}

// Many values are compared with translated texts, so pSelLangStr must already hold the language
// the options were offered in. The game-dependent parts also rely on bIsNeogeoCartGame, the pgi_
// records and nGameType being set beforehand.
void check_variables() {
  const char* v;
  if ((v = GetVariable("zyvo-cpu-speed-adjust"))) nCindCPUSpeedAdjust = PercentTo256(v);
  if ((v = GetVariable("zyvo-allow-depth-32"))) bAllowDepth32 = Is(v, "enabled");
  if ((v = GetVariable("zyvo-vertical-mode"))) {
    nVerticalMode = Is(v, "enabled") ? 1 : Is(v, T(4)) ? 2 : Is(v, "TATE") ? 3 : Is(v, T(5)) ? 4 : 0;
  }
  if ((v = GetVariable("zyvo-force-60hz"))) {
    bForce60Hz = Is(v, "enabled");
    float rate = 0;
    // Only a host rate strictly between 59 and 61 is taken: 59.94 replaces dForcedFrameRate, while
    // 144 leaves it alone.
    if (bForce60Hz && Env(RETRO_ENVIRONMENT_GET_TARGET_REFRESH_RATE, &rate) && rate > 59 && rate < 61)
      dForcedFrameRate = rate;
  }
  if ((v = GetVariable("zyvo-resolution"))) {
    int w, h;
    // Parsed into locals first, so a malformed value changes neither dimension.
    if (std::sscanf(v, "%dx%d", &w, &h) == 2) {
      nNewWidth = w;
      nNewHeight = h;
    }
  }
  if (bLibretroSupportsAudioBuffStatus) {
    if ((v = GetVariable("zyvo-frameskip-type"))) {
      if (Is(v, "disabled")) nFrameskipType = 0;
      else if (Is(v, T(18))) nFrameskipType = 1;
      else if (Is(v, T(19))) nFrameskipType = 2;
      else if (Is(v, T(20))) nFrameskipType = 3;
    }
    if ((v = GetVariable("zyvo-frameskip-manual-threshold"))) nFrameskipThreshold = unsigned(LeadingInt(v));
  }
  // Exactly one digit from 0 to 5 is accepted and stored one higher: "0" becomes 1, "5" becomes 6.
  if ((v = GetVariable("zyvo-fixed-frameskip")) && v[0] >= '0' && v[0] <= '5' && v[1] == '\0') nFrameskip = unsigned(v[0] - '0' + 1);
  if (pgi_diag && (v = GetVariable("zyvo-diagnostic-input"))) SetDiagnosticInput(v);

  if (bIsNeogeoCartGame) {
    if (allow_neogeo_mode && (v = GetVariable("zyvo-neogeo-mode"))) {
      // These numbers are the mode column of neogeo_bioses and must stay in step with it; 0 leaves
      // the choice to the DIP switch in set_neo_system_bios.
      g_opt_neo_geo_mode = Is(v, "MVS_EUR") ? 9 : Is(v, "MVS_USA") ? 17 : Is(v, "MVS_JAP") ? 33 : Is(v, "AES_EUR") ? 10
                         : Is(v, "AES_JAP") ? 34 : Is(v, "UNIBIOS") ? 4 : 0;
    }
    // LoadMemoryCardFile reads this: 0 means no card file, 1 one file shared by the games, 2 a
    // file named after the driver.
    if ((v = GetVariable("zyvo-memcard-mode"))) {
      if (Is(v, "disabled")) nMemcardMode = 0;
      else if (Is(v, T(63))) nMemcardMode = 1;
      else if (Is(v, T(64))) nMemcardMode = 2;
    }
    SetDebugDips(pgi_debug_dip_1, 1);
    SetDebugDips(pgi_debug_dip_2, 2);
  }

  if (DriverSelected() && (CindDrvGetFlags() & CDF_HISCORE_SUPPORTED)) {
    if ((v = GetVariable("zyvo-hiscores"))) EnableHiscores = Is(v, "enabled") ? 1 : 0;
  } else {
    // Forced off without a driver or for one lacking hiscore support, so a previous game's setting
    // cannot linger.
    EnableHiscores = 0;
  }
  if ((v = GetVariable("zyvo-allow-patched-romsets"))) bPatchedRomsetsEnabled = Is(v, "enabled");
  // These game types run at 44100 whatever the samplerate option says, so it is not even read.
  if (nGameType == 13 || nGameType == 18) {
    g_audio_samplerate = 44100;
    HandleMessage(RETRO_LOG_INFO, "CD hardware detected: samplerate will be 44100.\n");
  } else if ((v = GetVariable("zyvo-samplerate"))) {
    g_audio_samplerate = Is(v, "44100") ? 44100 : 48000;
  }
  // An unrecognised value gives 3; the initial 1 survives only if the host has no value at all.
  if ((v = GetVariable("zyvo-sample-interpolation")))
    nInterpolation = Is(v, T(43)) ? 3 : Is(v, T(42)) ? 1 : Is(v, "disabled") ? 0 : 3;
  if ((v = GetVariable("zyvo-fm-interpolation"))) nFMInterpolation = Is(v, T(43)) ? 3 : Is(v, "disabled") ? 0 : 3;
  if ((v = GetVariable("zyvo-lowpass-filter"))) bLowPassFilterEnabled = Is(v, "enabled");
  if ((v = GetVariable("zyvo-analog-speed"))) nAnalogSpeed = PercentTo256(v);
  if ((v = GetVariable("zyvo-socd"))) {
    const int mode = LeadingInt(v);
    for (int& m : nSocd) m = mode;
  }
  if ((v = GetVariable("zyvo-lightgun-crosshair-emulation"))) {
    if (Is(v, T(52))) nLightgunCrosshairEmulation = 0;
    else if (Is(v, T(53))) nLightgunCrosshairEmulation = 1;
    else if (Is(v, T(54))) nLightgunCrosshairEmulation = 2;
  }
  RefreshLightgunCrosshair();
}

// Marks the first row matching by checksum or, with byName, by filename, which admits a file whose
// checksum differs. Must run before set_neo_system_bios, which skips unmarked rows.
void set_neogeo_bios_availability(const char* name, uint32_t crc, bool byName) {
  for (RomBiosInfo* b = neogeo_bioses; b->filename; b++) {
    if (b->crc == crc || (byName && name && std::strcmp(b->filename, name) == 0)) {
      b->available = 1;
      return;
    }
  }
}

void set_neo_system_bios() {
  if (g_opt_neo_geo_mode == 0) {
    log_cb(RETRO_LOG_INFO, "DIPSWITCH Neo Geo Mode selected => NeoSystem: 0x%02x.\n", NeoSystem);
    return;
  }
  for (const RomBiosInfo* b = neogeo_bioses; b->filename; b++) {
    if (b->mode == g_opt_neo_geo_mode && b->available) {
      // The mask drops the former BIOS number before the new one goes in, keeping the top three
      // bits: 0x8b with row value 0x13 becomes 0x93.
      NeoSystem = uint8_t((NeoSystem & 0xE0) | b->NeoSystem);
      log_cb(RETRO_LOG_INFO, "Found this bios for requested mode => NeoSystem: 0x%02x (%s [0x%08x] (%s)).\n", NeoSystem,
             b->filename, b->crc, b->friendlyName);
      return;
    }
  }
  NeoSystem = uint8_t(NeoSystem & 0xE0);
  log_cb(RETRO_LOG_INFO, "No bios found for requested mode, falling back to DIPSWITCH => NeoSystem: 0x%02x.\n", NeoSystem);
}
