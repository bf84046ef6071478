// A libretro host for the core interface's tests: records the environment calls, picture, sound and
// log lines it receives, and answers from scripted settings.
#pragma once

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "libretro/retro_core.h"

namespace host {

namespace fs = std::filesystem;

struct Descriptor {
  unsigned port, device, index, id;
  std::string text;
  bool operator==(const Descriptor& o) const {
    return port == o.port && device == o.device && index == o.index && id == o.id && text == o.text;
  }
};

// Only the pointer is kept, not the pixels. It shows what the buffer holds when the test reads it,
// not when the frame was sent, and null means the core asked for the last picture again.
struct Frame {
  const void* data;
  unsigned width, height;
  size_t pitch;
};

struct Host {
  // Scripted answers.
  std::map<unsigned, std::function<bool(void*)>> answers;  // take precedence over everything below
  // A refused command is still recorded in calls, so a test can check that it was asked.
  std::set<unsigned> refused;                              // commands answered false
  // Current option values. One set by the test before the core announces its options wins over the
  // default.
  std::map<std::string, std::string> variables;
  std::string systemDir, saveDir;
  unsigned language = RETRO_LANGUAGE_ENGLISH;
  unsigned optionsVersion = 0;
  int messageVersion = -1;  // -1 refuses the query
  // The libretro numbers: 0 is 0RGB1555, 1 is XRGB8888 and 2 is RGB565.
  std::set<int> pixelFormats = {0, 1, 2};
  const retro_vfs_interface* vfs = nullptr;  // the file system lent, of version vfsVersion
  unsigned vfsVersion = 0;
  // Left empty, every button and axis reads 0.
  std::function<int16_t(unsigned, unsigned, unsigned, unsigned)> input;

  // Recorded.
  std::vector<unsigned> calls;
  std::vector<std::pair<int, std::string>> logs;
  std::vector<std::string> messages;
  std::vector<std::pair<std::string, std::string>> legacy;  // SET_VARIABLES key and text
  std::vector<std::string> v1Keys, v2Keys, v2Categories;
  std::vector<std::pair<std::string, std::string>> sets;  // SET_VARIABLE
  std::vector<std::pair<std::string, bool>> displays;
  std::vector<Descriptor> descriptors;
  int descriptorSends = 0;
  // The descriptors are copied, but their pointers still lead into the core's own memory.
  std::vector<retro_memory_descriptor> maps;
  std::vector<std::vector<unsigned>> controllerTypes;  // per port
  std::vector<Frame> frames;
  std::vector<std::vector<int16_t>> audio;
  int pixelFormat = -1;

  bool Called(unsigned cmd) const { return std::find(calls.begin(), calls.end(), cmd) != calls.end(); }
  int Count(unsigned cmd) const { return int(std::count(calls.begin(), calls.end(), cmd)); }
  // The level must match exactly, while the text may be any part of the logged line.
  bool Logged(int level, const std::string& text) const {
    for (const auto& l : logs)
      if (l.first == level && l.second.find(text) != std::string::npos) return true;
    return false;
  }
  int LevelCount(int level) const {
    int n = 0;
    for (const auto& l : logs) n += l.first == level;
    return n;
  }
};

// Libretro callbacks carry no user pointer, so they find the current host here. It is set in SetUp
// and cleared in TearDown; between tests it is null and the callbacks record nothing.
inline Host* g = nullptr;

inline void Log(retro_log_level level, const char* format, ...) {
  // A line longer than 4095 characters is cut by vsnprintf rather than overrunning the buffer.
  char text[4096];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof(text), format, args);
  va_end(args);
  if (g) g->logs.push_back({int(level), text});
}

// Every option starts at its default, as the game program answers them.
inline void TakeLegacy(const retro_variable* vars) {
  // The list ends at the entry with a null key.
  for (; vars->key; vars++) {
    const std::string text = vars->value ? vars->value : "";
    g->legacy.push_back({vars->key, text});
    // A legacy text is a title, "; " and the choices split by '|', the first being the default.
    // From "Speed; Slow|Fast" the part after the separator is "Slow|Fast", cut at '|' to "Slow".
    // With a single choice there is no '|' and the whole rest is taken. A text without "; " is
    // recorded but gives no value.
    const size_t semi = text.find("; ");
    if (semi == std::string::npos) continue;
    std::string value = text.substr(semi + 2);
    value = value.substr(0, value.find('|'));
    if (!g->variables.count(vars->key)) g->variables[vars->key] = value;
  }
}

// Each call is recorded first, then settled by the first match: a scripted answer, the refused
// set, and last the built-in behaviour in the switch. An answer that returns false is final and
// does not fall through to the switch.
inline bool Environment(unsigned cmd, void* data) {
  if (!g) return false;
  g->calls.push_back(cmd);
  if (auto it = g->answers.find(cmd); it != g->answers.end()) return it->second(data);
  if (g->refused.count(cmd)) return false;
  switch (cmd) {
    case RETRO_ENVIRONMENT_GET_LOG_INTERFACE:
      static_cast<retro_log_callback*>(data)->log = Log;
      return true;
    case RETRO_ENVIRONMENT_GET_SYSTEM_DIRECTORY:
      // An empty folder setting stands for a host that has none. The same holds for the save
      // folder below.
      if (g->systemDir.empty()) return false;
      *static_cast<const char**>(data) = g->systemDir.c_str();
      return true;
    case RETRO_ENVIRONMENT_GET_SAVE_DIRECTORY:
      if (g->saveDir.empty()) return false;
      *static_cast<const char**>(data) = g->saveDir.c_str();
      return true;
    case RETRO_ENVIRONMENT_GET_VFS_INTERFACE: {
      auto* info = static_cast<retro_vfs_interface_info*>(data);
      // The core passes the lowest version it can use and gets back the version lent. With
      // vfsVersion 3, a request for 2 succeeds and reads back 3, while a request for 4 is refused
      // and the struct is left as it was.
      if (!g->vfs || info->required_interface_version > g->vfsVersion) return false;
      info->required_interface_version = g->vfsVersion;
      info->iface = const_cast<retro_vfs_interface*>(g->vfs);
      return true;
    }
    case RETRO_ENVIRONMENT_GET_LANGUAGE:
      *static_cast<unsigned*>(data) = g->language;
      return true;
    case RETRO_ENVIRONMENT_GET_CORE_OPTIONS_VERSION:
      *static_cast<unsigned*>(data) = g->optionsVersion;
      return true;
    case RETRO_ENVIRONMENT_GET_MESSAGE_INTERFACE_VERSION:
      if (g->messageVersion < 0) return false;
      *static_cast<unsigned*>(data) = unsigned(g->messageVersion);
      return true;
    case RETRO_ENVIRONMENT_SET_VARIABLES:
      TakeLegacy(static_cast<const retro_variable*>(data));
      return true;
    case RETRO_ENVIRONMENT_SET_CORE_OPTIONS: {
      for (auto* d = static_cast<const retro_core_option_definition*>(data); d->key; d++) {
        g->v1Keys.push_back(d->key);
        // A value already present is kept, so options sent a second time do not undo a test's
        // setting.
        if (d->default_value && !g->variables.count(d->key)) g->variables[d->key] = d->default_value;
      }
      return true;
    }
    case RETRO_ENVIRONMENT_SET_CORE_OPTIONS_V2: {
      auto* o = static_cast<const retro_core_options_v2*>(data);
      // The category list may be null, hence the test of c before its key. Each is stored as
      // "key=description/info" so that a test can compare one string.
      for (auto* c = o->categories; c && c->key; c++) g->v2Categories.push_back(std::string(c->key) + "=" + c->desc + "/" + c->info);
      for (auto* d = o->definitions; d->key; d++) {
        // Stored as "key:category", with nothing after the colon for an option outside any
        // category.
        g->v2Keys.push_back(std::string(d->key) + ":" + (d->category_key ? d->category_key : ""));
        if (d->default_value && !g->variables.count(d->key)) g->variables[d->key] = d->default_value;
      }
      return true;
    }
    case RETRO_ENVIRONMENT_GET_VARIABLE: {
      auto* var = static_cast<retro_variable*>(data);
      auto it = g->variables.find(var->key);
      if (it == g->variables.end()) return false;
      // The core gets a pointer into the map's own string. Adding other variables does not move
      // it, but assigning this one may.
      var->value = it->second.c_str();
      return true;
    }
    case RETRO_ENVIRONMENT_SET_VARIABLE: {
      auto* var = static_cast<const retro_variable*>(data);
      // A null value is recorded as empty text but leaves the stored variable alone.
      g->sets.push_back({var->key, var->value ? var->value : ""});
      if (var->value) g->variables[var->key] = var->value;
      return true;
    }
    case RETRO_ENVIRONMENT_SET_CORE_OPTIONS_DISPLAY: {
      auto* d = static_cast<const retro_core_option_display*>(data);
      // Every change is appended, so the last entry for a key tells its present visibility.
      g->displays.push_back({d->key, d->visible});
      return true;
    }
    case RETRO_ENVIRONMENT_SET_INPUT_DESCRIPTORS:
      // A new send replaces the whole list, as it does in a real host; the counter keeps track of
      // how often that happened.
      g->descriptors.clear();
      g->descriptorSends++;
      for (auto* d = static_cast<const retro_input_descriptor*>(data); d->description; d++)
        g->descriptors.push_back({d->port, d->device, d->index, d->id, d->description});
      return true;
    case RETRO_ENVIRONMENT_SET_MEMORY_MAPS: {
      auto* m = static_cast<const retro_memory_map*>(data);
      g->maps.assign(m->descriptors, m->descriptors + m->num_descriptors);
      return true;
    }
    case RETRO_ENVIRONMENT_SET_CONTROLLER_INFO:
      g->controllerTypes.clear();
      // The array ends at a null types pointer, and the position in controllerTypes is the port
      // number.
      for (auto* c = static_cast<const retro_controller_info*>(data); c->types; c++) {
        std::vector<unsigned> ids;
        for (unsigned i = 0; i < c->num_types; i++) ids.push_back(c->types[i].id);
        g->controllerTypes.push_back(ids);
      }
      return true;
    case RETRO_ENVIRONMENT_SET_PIXEL_FORMAT: {
      const int format = *static_cast<const int*>(data);
      // A refused format leaves pixelFormat at the last accepted one, or at -1 if there was none.
      if (!g->pixelFormats.count(format)) return false;
      g->pixelFormat = format;
      return true;
    }
    case RETRO_ENVIRONMENT_SET_MESSAGE:
      // The prefix records which of the two message calls the core chose.
      g->messages.push_back(std::string("msg:") + static_cast<const retro_message*>(data)->msg);
      return true;
    case RETRO_ENVIRONMENT_SET_MESSAGE_EXT:
      g->messages.push_back(std::string("ext:") + static_cast<const retro_message_ext*>(data)->msg);
      return true;
    default: return false;
  }
}

inline void Video(const void* data, unsigned width, unsigned height, size_t pitch) {
  if (g) g->frames.push_back({data, width, height, pitch});
}

inline size_t AudioBatch(const int16_t* data, size_t frames) {
  // Sound is interleaved stereo, so 800 frames make 1600 values. They are copied because the core
  // may reuse its buffer.
  if (g) g->audio.emplace_back(data, data + 2 * frames);
  // Reports that all frames were taken, so the core has nothing to send again.
  return frames;
}

inline int16_t InputState(unsigned port, unsigned device, unsigned index, unsigned id) {
  return (g && g->input) ? g->input(port, device, index, id) : 0;
}

inline void Poll() {}

// A folder under the system's temporary folder, removed with everything in it.
struct TempDir {
  fs::path path;
  TempDir() {
    std::string tmpl = (fs::temp_directory_path() / "qarn-libretro-XXXXXX").string();
    // mkdtemp writes the final name over the X's, so it needs the string's writable buffer.
    path = mkdtemp(tmpl.data());
  }
  ~TempDir() {
    // With an error code remove_all reports failure instead of throwing, which would end the
    // program from a destructor.
    std::error_code ec;
    fs::remove_all(path, ec);
  }
  fs::path operator/(const std::string& name) const { return path / name; }
};

inline void WriteText(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  FILE* f = std::fopen(p.c_str(), "wb");
  std::fwrite(text.data(), 1, text.size(), f);
  std::fclose(f);
}

// A file that cannot be opened gives an empty string, the same as an empty file.
inline std::string ReadText(const fs::path& p) {
  std::string s;
  if (FILE* f = std::fopen(p.c_str(), "rb")) {
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof(buf), f)) > 0) s.append(buf, n);
    std::fclose(f);
  }
  return s;
}

// The core started on a fake host, stopped again afterwards; the module state it keeps between
// loads is put back to what a fresh library has.
class CoreTest : public ::testing::Test {
 protected:
  Host h;
  void SetUp() override {
    // Set before the retro_set calls below, because the core may call the environment while it is
    // being handed over.
    g = &h;
    nFrameBufferWidth = 640;
    nFrameBufferHeight = 480;
    nFrameBufferMaxSize = 0;
    nCindBpp = 0;
    nCindPitch = 0;
    nGameType = 0;
    bIsNeogeoCartGame = false;
    bErrorScreen = false;
    bNeoCDIdentified = false;
    allow_neogeo_mode = true;
    neogeo_use_specific_default_bios = false;
    std::fill(std::begin(nDeviceType), std::end(nDeviceType), 0);
    bDescriptorsSent = bDescriptorsEverSent = false;
    nPortCount = 0;
    nFrameskipType = 0;
    nFrameskip = 1;
    nVerticalMode = 0;
    retro_set_environment(Environment);
    retro_set_video_refresh(Video);
    retro_set_audio_sample_batch(AudioBatch);
    retro_set_input_state(InputState);
    retro_set_input_poll(Poll);
  }
  // Kept out of SetUp so that a test can script the host's answers before the core asks its
  // questions.
  void Init() { retro_init(); }
  void TearDown() override {
    // Unloading and stopping run while g still points at the host, so their calls are recorded
    // too. The table and selection are cleared only after the core has finished with them.
    retro_unload_game();
    retro_deinit();
    CindDrvUseTable(nullptr, 0);
    nCindDrvActive = ~0u;
    g = nullptr;
  }
};

}  // namespace host
