// The core option list: the static options that apply to the running driver and the generated
// DIP, cheat, IPS and romdata options, handed to the host through the richest option interface it
// admits (categories, plain definitions or the legacy variable texts).
#include <cstdio>
#include <cstring>
#include <list>
#include <string>
#include <vector>

#include "libretro/retro_core.h"
#include "platform/file/host_files.h"

// Builds the option list and hands it to the host. set_multi_language_strings points this table at
// one language column, and T reads the texts from it, so it has to run before set_environment.
// evaluate_neogeo_bios_mode belongs between the creation of the DIP options and set_environment,
// because its two flags decide whether the Neo Geo mode option is listed and which help text the
// BIOS switch gets. set_environment then joins the static and generated definitions, sends them in
// the form the host's version admits, and finally settles which file system is used.
const char* pSelLangStr[OPTION_TEXT_ROWS];
bool neogeo_use_specific_default_bios = false;
bool allow_neogeo_mode = true;

namespace {

using Definition = retro_core_option_v2_definition;
using Value = retro_core_option_value;

// Values of an option: at most 127 and the NULL end the host's record holds.
constexpr size_t kMaxValues = RETRO_NUM_CORE_OPTION_VALUES_MAX - 1;

const char* T(int row) { return pSelLangStr[row]; }

// Sized exactly: eight table rows, the romdata entry and the null end. A further category needs a
// larger array.
retro_core_option_v2_category OptionCategories[10];
bool bCategoriesFilled = false;

// Definition arrays handed over as categories and definitions: the host may keep pointing into
// them, so they live as long as the library.
std::list<std::vector<Definition>> sHandedOver;

bool IsCart() { return bIsNeogeoCartGame; }

// The 116 texts are 25 to 100 in steps of 1 (76), 105 to 200 in steps of 5 (20) and 210 to 400 in
// steps of 10 (20); the extra value is the null end. The values point into the text array of the
// same object, so a copy would still point at the original. Changing a range means changing both
// array sizes.
struct PercentValues {
  char text[116][8];
  Value values[117];
  PercentValues() {
    int n = 0;
    auto add = [&](int percent) {
      std::snprintf(text[n], sizeof(text[n]), "%d%%", percent);
      values[n] = {text[n], nullptr};
      n++;
    };
    for (int p = 25; p <= 100; p++) add(p);
    for (int p = 105; p <= 200; p += 5) add(p);
    for (int p = 210; p <= 400; p += 10) add(p);
    values[n] = {nullptr, nullptr};
  }
};
const PercentValues kPercent;

// Two banks of eight, numbered from 1: index 0 gives zyvo-debug-dip-1-1, index 8 gives
// zyvo-debug-dip-2-1 and index 15 gives zyvo-debug-dip-2-8. They are kept in static storage
// because a definition stores just the pointer to its key.
struct DebugDipKeys {
  char key[16][24];
  DebugDipKeys() {
    for (int i = 0; i < 16; i++) std::snprintf(key[i], sizeof(key[i]), "zyvo-debug-dip-%d-%d", i / 8 + 1, i % 8 + 1);
  }
};
const DebugDipKeys kDebugDip;

// Copies pointers, not texts, so whatever is passed in must outlive the definition: literals,
// language table rows or static arrays. Fields not set here stay null from the zeroed start.
Definition Def(const char* key, int descRow, int infoRow, const char* category, std::initializer_list<Value> values,
               const char* defaultValue) {
  Definition d = {};
  d.key = key;
  d.desc = T(descRow);
  d.info = T(infoRow);
  d.category_key = category;
  size_t n = 0;
  for (const Value& v : values)
    if (n < kMaxValues) d.values[n++] = v;
  // The loop above stops storing at 127 values, so this index is at most 127 and the null end
  // still fits the array.
  d.values[n] = {nullptr, nullptr};
  d.default_value = defaultValue;
  return d;
}

// Def is given an empty value list, then the shared percent values are copied over it; entry 117
// is their null end, so no terminator has to be added. The default must be spelled exactly like
// one of the generated texts.
Definition DefPercent(const char* key, int descRow, int infoRow, const char* category) {
  Definition d = Def(key, descRow, infoRow, category, {}, "100%");
  for (size_t i = 0; i < 117; i++) d.values[i] = kPercent.values[i];
  return d;
}

// The second member is the display label; null lets the host show the value itself.
const Value kOnOff[] = {{"disabled", nullptr}, {"enabled", nullptr}};

// The static options that apply to the running driver, in list order, in the current language.
std::vector<Definition> StaticOptions() {
  std::vector<Definition> list;
  const Value off = kOnOff[0], on = kOnOff[1];
  list.push_back(Def("zyvo-allow-patched-romsets", 36, 37, nullptr, {off, on}, "enabled"));
  list.push_back(DefPercent("zyvo-cpu-speed-adjust", 23, 24, nullptr));
  // Most values here are translated texts, not just labels, so the string the host returns depends
  // on the language. The default is therefore taken from the same row as the value it selects; a
  // fixed English text would match nothing in another language.
  if (pgi_diag)
    list.push_back(Def("zyvo-diagnostic-input", 25, 26, nullptr,
                       {{T(27), nullptr}, {T(28), nullptr}, {"Start + A + B", nullptr}, {T(29), nullptr},
                        {"Start + L + R", nullptr}, {T(30), nullptr}, {T(31), nullptr}, {"Select + A + B", nullptr},
                        {T(32), nullptr}, {"Select + L + R", nullptr}, {T(33), nullptr}},
                       T(28)));
  if (CindDrvGetFlags() & CDF_HISCORE_SUPPORTED) list.push_back(Def("zyvo-hiscores", 34, 35, nullptr, {off, on}, "enabled"));
  if (nGameType != 13)
    list.push_back(Def("zyvo-samplerate", 38, 39, "audio", {{"44100", nullptr}, {"48000", nullptr}}, "48000"));
  list.push_back(Def("zyvo-sample-interpolation", 40, 41, "audio", {{"disabled", nullptr}, {T(42), nullptr}, {T(43), nullptr}},
                     T(43)));
  list.push_back(Def("zyvo-fm-interpolation", 44, 45, "audio", {{"disabled", nullptr}, {T(43), nullptr}}, T(43)));
  list.push_back(Def("zyvo-lowpass-filter", 46, 47, "audio", {off, on}, "disabled"));
  list.push_back(DefPercent("zyvo-analog-speed", 48, 49, "input"));
  // Here the values are fixed digits and the translated text is just the label, so a stored choice
  // survives a change of language. The default "3" agrees with the initial contents of nSocd.
  list.push_back(Def("zyvo-socd", 141, 142, "input",
                     {{"0", "disabled"}, {"1", T(143)}, {"2", T(144)}, {"3", T(145)}, {"4", T(146)}, {"5", T(147)}, {"6", T(148)}},
                     "3"));
  list.push_back(Def("zyvo-lightgun-crosshair-emulation", 50, 51, "input", {{T(52), nullptr}, {T(53), nullptr}, {T(54), nullptr}},
                     T(52)));
  list.push_back(Def("zyvo-force-60hz", 6, 7, "video", {off, on}, "disabled"));
  list.push_back(Def("zyvo-resolution", 149, 150, "video",
                     {{"640x480", nullptr}, {"800x600", nullptr}, {"1024x768", nullptr}, {"1080x810", nullptr},
                      {"1280x960", nullptr}, {"1440x1080", nullptr}, {"1600x1200", nullptr}, {"1920x1440", nullptr},
                      {"2160x1620", nullptr}, {"2880x2160", nullptr}},
                     "640x480"));
  list.push_back(Def("zyvo-allow-depth-32", 0, 1, "video", {off, on}, "enabled"));
  list.push_back(Def("zyvo-vertical-mode", 2, 3, "video",
                     {{"disabled", nullptr}, {"enabled", nullptr}, {T(4), nullptr}, {"TATE", nullptr}, {T(5), nullptr}},
                     "disabled"));
  // These two options work from the audio buffer status, so the flag has to be settled before the
  // list is built. The fixed frameskip option below does not depend on it.
  if (bLibretroSupportsAudioBuffStatus) {
    list.push_back(Def("zyvo-frameskip-type", 16, 17, "frameskip",
                       {{"disabled", nullptr}, {T(18), nullptr}, {T(19), nullptr}, {T(20), nullptr}}, "disabled"));
    Definition threshold = Def("zyvo-frameskip-manual-threshold", 21, 22, "frameskip", {}, "33");
    static const char* const kThresholds[] = {"15", "18", "21", "24", "27", "30", "33", "36",
                                              "39", "42", "45", "48", "51", "54", "57", "60"};
    // Sixteen thresholds, 15 to 60 in steps of 3. Def zeroed the array, so entry 16 is already the
    // null end.
    for (size_t i = 0; i < 16; i++) threshold.values[i] = {kThresholds[i], nullptr};
    list.push_back(threshold);
  }
  list.push_back(Def("zyvo-fixed-frameskip", 8, 9, "frameskip",
                     {{"0", T(10)}, {"1", T(11)}, {"2", T(12)}, {"3", T(13)}, {"4", T(14)}, {"5", T(15)}}, "0"));
  // allow_neogeo_mode is cleared by evaluate_neogeo_bios_mode, which must have run by now for the
  // option to disappear.
  if (IsCart() && allow_neogeo_mode)
    list.push_back(Def("zyvo-neogeo-mode", 57, 58, "neogeo",
                       {{"DIPSWITCH", T(60)}, {"MVS_EUR", "MVS Europe/Asia (English)"}, {"MVS_USA", "MVS USA (English - Censored)"},
                        {"MVS_JAP", "MVS Japan (Japanese)"}, {"AES_EUR", "AES Europe/Asia (English)"},
                        {"AES_JAP", "AES Japan (Japanese)"}, {"UNIBIOS", "UNIBIOS"}},
                       "DIPSWITCH"));
  if (IsCart())
    list.push_back(Def("zyvo-memcard-mode", 61, 62, "neogeo", {{"disabled", nullptr}, {T(63), nullptr}, {T(64), nullptr}},
                       "disabled"));
  // Indexes 0 to 7 need the first debug bank and 8 to 15 the second; a null pointer means that
  // bank is absent. Each switch uses two consecutive text rows: index 0 takes 65 and 66, index 15
  // takes 95 and 96.
  for (int i = 0; i < 16; i++) {
    const bool present = i < 8 ? pgi_debug_dip_1 != nullptr : pgi_debug_dip_2 != nullptr;
    if (IsCart() && present) list.push_back(Def(kDebugDip.key[i], 65 + 2 * i, 66 + 2 * i, "neogeo", {off, on}, "disabled"));
  }
  return list;
}

// Runs once, guarded by bCategoriesFilled, so the category texts keep the language that was
// selected at the first set_environment.
void FillCategories() {
  static const struct {
    const char* key;
    int descRow, infoRow;
  } kRows[] = {{"video", 153, 154},     {"audio", 117, 118}, {"input", 155, 156},
               {"neogeo", 113, 114},    {"frameskip", 115, 116}, {"dipswitch", 119, 120},
               {"cheat", 121, 122},     {"ips", 124, 123}};
  size_t n = 0;
  for (const auto& r : kRows) OptionCategories[n++] = {r.key, T(r.descRow), T(r.infoRow)};
  OptionCategories[n++] = {"romdata", "RomData", T(127)};
  OptionCategories[n] = {nullptr, nullptr, nullptr};
  bCategoriesFilled = true;
}

// Stores pointers to the names inside the caller's list. Both the loop and the name functions take
// elements by reference; a copy would be destroyed and leave its pointer dangling. Values beyond
// the 127th are dropped.
template <typename List, typename NameOf>
void FillValues(Definition& d, const List& values, NameOf name) {
  size_t n = 0;
  for (const auto& v : values) {
    if (n >= kMaxValues) break;
    d.values[n++] = {name(v), nullptr};
  }
  d.values[n] = {nullptr, nullptr};
}

// Every key, text and value taken from the option vectors is a bare pointer into their strings, so
// those vectors must not change between this call and the hand-over to the host.
void AppendGenerated(std::vector<Definition>& list) {
  for (const dipswitch_core_option& o : dipswitch_core_options) {
    Definition d = {};
    d.key = o.key.c_str();
    d.desc = o.desc.c_str();
    d.desc_categorized = o.descCategorized.c_str();
    d.info = (IsCart() && neogeo_use_specific_default_bios && o.desc == "[Dipswitch] BIOS") ? T(110) : T(111);
    d.category_key = "dipswitch";
    FillValues(d, o.values, [](const dipswitch_core_option_value& v) { return v.name.c_str(); });
    // An option without a default is still listed. Its default stays null, which LegacyOptionText
    // treats as choosing the first value.
    if (o.hasDefault) {
      d.default_value = o.defaultText.c_str();
    } else {
      HandleMessage(RETRO_LOG_ERROR, "Default value for '%s' not found, it's a bug, please report it\n", o.desc.c_str());
    }
    list.push_back(d);
  }
  for (const cheat_core_option& o : cheat_core_options) {
    Definition d = {};
    d.key = o.key.c_str();
    d.desc = o.desc.c_str();
    d.desc_categorized = o.descCategorized.c_str();
    d.info = T(112);
    d.category_key = "cheat";
    FillValues(d, o.values, [](const cheat_core_option_value& v) { return v.name.c_str(); });
    d.default_value = o.defaultValue.c_str();
    list.push_back(d);
  }
  for (const ips_core_option& o : ips_core_options) {
    Definition d = {};
    d.key = o.option_name.c_str();
    d.desc = o.friendly_name.c_str();
    d.info = o.info.c_str();
    d.category_key = "ips";
    d.values[0] = kOnOff[0];
    d.values[1] = kOnOff[1];
    d.default_value = "disabled";
    list.push_back(d);
  }
  for (const romdata_core_option& o : romdata_core_options) {
    Definition d = {};
    d.key = o.option_name.c_str();
    d.desc = o.friendly_name.c_str();
    d.info = T(126);
    d.category_key = "romdata";
    d.values[0] = kOnOff[0];
    d.values[1] = kOnOff[1];
    d.default_value = "disabled";
    list.push_back(d);
  }
}

// The older record has no category fields, so these are left behind and the rest is copied across.
// The value arrays have the same element type and size, which is what permits the memcpy. The
// additional zeroed record marks the end.
void SendVersion1(const std::vector<Definition>& list) {
  std::vector<retro_core_option_definition> v1(list.size() + 1);
  for (size_t i = 0; i < list.size(); i++) {
    retro_core_option_definition& d = v1[i];
    d.key = list[i].key;
    d.desc = list[i].desc;
    d.info = list[i].info;
    std::memcpy(d.values, list[i].values, sizeof(d.values));
    d.default_value = list[i].default_value;
  }
  v1.back() = {};
  Env(RETRO_ENVIRONMENT_SET_CORE_OPTIONS, v1.data());
}

// The text vector gets its full size before any pointer is taken; growing it in the loop could
// move the strings and invalidate the pointers already in vars. An option with no usable text is
// sent with a null value.
void SendLegacy(const std::vector<Definition>& list) {
  std::vector<std::string> texts(list.size());
  std::vector<retro_variable> vars(list.size() + 1);
  for (size_t i = 0; i < list.size(); i++) {
    texts[i] = LegacyOptionText(list[i]);
    vars[i] = {list[i].key, texts[i].empty() ? nullptr : texts[i].c_str()};
  }
  vars.back() = {nullptr, nullptr};
  Env(RETRO_ENVIRONMENT_SET_VARIABLES, vars.data());
}

}  // namespace

// The legacy interface has no field for a default and takes the first value as such, so the
// default is moved to the front. With description "Filter", values disabled and enabled and
// default enabled, the result is "Filter; enabled|disabled". An unmatched or missing default
// leaves the first value in front; no description or no values gives an empty string.
std::string LegacyOptionText(const Definition& def) {
  if (!def.desc || !def.values[0].value) return std::string();
  size_t count = 0;
  while (count < RETRO_NUM_CORE_OPTION_VALUES_MAX && def.values[count].value) count++;
  size_t chosen = 0;
  if (def.default_value)
    for (size_t i = 0; i < count; i++)
      if (std::strcmp(def.values[i].value, def.default_value) == 0) chosen = i;
  std::string text = std::string(def.desc) + "; " + def.values[chosen].value;
  for (size_t i = 0; i < count; i++)
    if (i != chosen) text += std::string("|") + def.values[i].value;
  return text;
}

void set_environment() {
  std::vector<Definition> list = StaticOptions();
  AppendGenerated(list);
  // This empty record ends the version 2 array. The other two senders add their own end, which is
  // why definitions is copied without it.
  list.push_back(Definition{});
  if (!bCategoriesFilled) FillCategories();

  unsigned version = 0;
  // A host that does not answer the query is treated as version 0 and receives the legacy texts.
  if (!Env(RETRO_ENVIRONMENT_GET_CORE_OPTIONS_VERSION, &version)) version = 0;
  const std::vector<Definition> definitions(list.begin(), list.end() - 1);
  if (version >= 2) {
    // The move empties list, so the copy in definitions is made beforehand and the array address
    // is read from the stored vector afterwards. A std::list does not relocate its elements as it
    // grows, so arrays handed over earlier keep their addresses.
    sHandedOver.push_back(std::move(list));
    retro_core_options_v2 options = {OptionCategories, sHandedOver.back().data()};
    Env(RETRO_ENVIRONMENT_SET_CORE_OPTIONS_V2, &options);
  } else if (version == 1) {
    SendVersion1(definitions);
  } else {
    SendLegacy(definitions);
  }

  // The host's file system, when it lends one, carries the core's files from here on; the host
  // writes the version it gives over the one asked for.
  retro_vfs_interface_info vfs = {2, nullptr};
  if (Env(RETRO_ENVIRONMENT_GET_VFS_INTERFACE, &vfs) && vfs.iface && vfs.required_interface_version >= 2) {
    PlatformUseHostFiles(vfs.iface, vfs.required_interface_version);
  } else {
    PlatformUseHostFiles(nullptr, 0);
  }
}

// Pointers the host still holds into version 2 arrays become invalid here, so this belongs after
// its last use of them.
void FreeOptionLists() { sHandedOver.clear(); }

void set_multi_language_strings() {
  unsigned language = RETRO_LANGUAGE_ENGLISH;
  if (!Env(RETRO_ENVIRONMENT_GET_LANGUAGE, &language)) language = RETRO_LANGUAGE_ENGLISH;
  // Any language other than the two Chinese ones, and a failed query, falls back to column 0.
  const int column = language == RETRO_LANGUAGE_CHINESE_SIMPLIFIED ? 1 : language == RETRO_LANGUAGE_CHINESE_TRADITIONAL ? 2 : 0;
  for (int i = 0; i < OPTION_TEXT_ROWS; i++) pSelLangStr[i] = OptionTextTable[i][column];
}

// Acts only on cartridge games and ignores its argument. The mode option is withdrawn and the mode
// set to 0 when there is no BIOS switch, or when one has values and a default with a nonzero
// setting. If the BIOS switch exists but its default setting is 0, the flags stay as they were,
// unless an earlier call already turned the specific default on.
void evaluate_neogeo_bios_mode(const char*) {
  if (!IsCart()) return;
  bool found = false, usable = false;
  for (const dipswitch_core_option& o : dipswitch_core_options) {
    if (o.desc != "[Dipswitch] BIOS") continue;
    found = true;
    if (!o.values.empty() && o.hasDefault && o.defaultEntry.setting != 0) usable = true;
  }
  if (dipswitch_core_options.empty() || usable || !found) {
    neogeo_use_specific_default_bios = true;
    allow_neogeo_mode = false;
    g_opt_neo_geo_mode = 0;
  } else if (neogeo_use_specific_default_bios) {
    // Reached when the specific default was chosen earlier and the current BIOS switch is not
    // usable: the earlier decision stands and the mode option remains hidden.
    allow_neogeo_mode = false;
    g_opt_neo_geo_mode = 0;
  }
}

// Works in place and keeps the buffer's length; the returned pointer is the argument, which may be
// null.
char* str_char_replace(char* text, char from, char to) {
  if (!text) return text;
  for (char* p = text; *p; p++)
    if (*p == from) *p = to;
  return text;
}
