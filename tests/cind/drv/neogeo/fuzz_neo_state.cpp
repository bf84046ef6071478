// Loads mutated state images into the running demo game and runs two frames with sound, the second
// drawn wide: images come from files and from the other player, so no image may make the machine
// read or write outside its memory, nor make a frame run without end (libFuzzer's per-input time
// limit).
//
// The input is a list of 6-byte patches: an area (16 bits), a byte in it (24 bits) and the value to
// put there. The areas are every area of up to 64 KB (registers, variables, chip states), the game's
// work RAM (its object table and strip descriptors feed the widescreen) and the widescreen records;
// the large memories hold data only. One machine boots once and every image loads over it.
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "cind/cind.h"
#include "cind/cind_state.h"
#include "cind/drv/neogeo/neogeo.h"
#include "neocd_session.h"

namespace {

int Quiet(int, const char*, ...) { return 0; }

struct Range {
  size_t at, length;
};

struct Rig {
  neocd::Session session;
  std::vector<uint8_t> base;
  std::vector<Range> ranges;
  std::vector<std::pair<size_t, uint8_t>> undo;  // the bytes of `base` an input changed
  std::vector<uint8_t> pixels = std::vector<uint8_t>(size_t(neocd::kMaxWidth) * neocd::kHeight * 4);
  std::vector<int16_t> sound;

  static inline size_t position = 4;
  static inline std::vector<Range>* found = nullptr;
  static int Layout(CindStateArea* a) {
    const std::string name = a->name ? a->name : "";
    if (a->length <= 0x10000 || name == "QarnWideLayers") {
      found->push_back({position, a->length});
    } else if (name == "68K program RAM") {
      found->push_back({position + 0x100000, 0x10000});
    }
    position += a->length;
    return 0;
  }

  Rig() {
    cprintf = Quiet;
    std::string error;
    if (session.Start(QARN_DEMO_DIR "/system", QARN_DEMO_DIR "/dnmrdemo.chd", error) != neocd::StartError::None) {
      std::fprintf(stderr, "fuzz_neo_state: %s\n", error.c_str());
      std::abort();
    }
    sound.assign(size_t(session.SoundFrames()) * 2, 0);
    for (int f = 0; f < 60; f++) {
      session.SetInputs(f > 20 ? 8 : 0, f > 30 ? 4 : 0);
      session.Frame(426, pixels.data(), sound.data());
    }
    base = session.SaveState();
    found = &ranges;
    CindAcb = Layout;
    CindAreaScan(ACB_READ | ACB_FULLSCAN | ACB_NET_OPT, nullptr);
  }
};

Rig* g_rig = nullptr;

}  // namespace

// The machine boots before the first input, outside its time limit.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  g_rig = new Rig;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Rig& rig = *g_rig;
  // Patched in place and put back after the load: copying the 9 MB image would cost more than
  // the frames.
  for (size_t i = 0; i + 6 <= size; i += 6) {
    const Range& r = rig.ranges[(size_t(data[i]) | size_t(data[i + 1]) << 8) % rig.ranges.size()];
    const size_t n = (size_t(data[i + 2]) | size_t(data[i + 3]) << 8 | size_t(data[i + 4]) << 16) % r.length;
    rig.undo.emplace_back(r.at + n, rig.base[r.at + n]);
    rig.base[r.at + n] = data[i + 5];
  }
  const bool loaded = rig.session.LoadState(rig.base);
  for (auto it = rig.undo.rbegin(); it != rig.undo.rend(); ++it) rig.base[it->first] = it->second;
  rig.undo.clear();
  if (!loaded) std::abort();
  // The first frame plays undrawn (the machine plays the same, and drawing is most of a frame's
  // time), the second draws what the loaded image and that frame left.
  rig.session.Frame(426, nullptr, rig.sound.data());
  rig.session.Frame(426, rig.pixels.data(), rig.sound.data());
  return 0;
}
