// Loads mutated state images into the running demo game and runs a few wide frames with sound:
// images come from files and from the other player, so no image may make the machine read or write
// outside its memory.
//
// The input is a list of 6-byte patches: an area (16 bits), a byte in it (24 bits) and the value to
// put there. The areas are every area of up to 64 KB (registers, variables, chip states), the game's
// work RAM (its object table and strip descriptors feed the widescreen) and the widescreen records;
// the large memories hold data only.
#include <cstring>
#include <string>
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
  std::vector<uint8_t> base, image;
  std::vector<Range> ranges;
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

// The boot runs many frames: it is done before the first input, whose time limit it would use up.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  static Rig rig;
  g_rig = &rig;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Rig& rig = *g_rig;
  rig.image = rig.base;
  for (size_t i = 0; i + 6 <= size; i += 6) {
    const Range& r = rig.ranges[(size_t(data[i]) | size_t(data[i + 1]) << 8) % rig.ranges.size()];
    const size_t n = (size_t(data[i + 2]) | size_t(data[i + 3]) << 8 | size_t(data[i + 4]) << 16) % r.length;
    rig.image[r.at + n] = data[i + 5];
  }
  if (!rig.session.LoadState(rig.image)) std::abort();
  for (int f = 0; f < 3; f++) rig.session.Frame(426, rig.pixels.data(), rig.sound.data());
  return 0;
}
