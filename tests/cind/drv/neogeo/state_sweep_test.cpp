// State images come from files and from the other player: whatever an image holds, a frame of the
// loaded machine must end, and end within the cycles of a Super Speed frame. Every 4-byte field of
// every small state area (the registers, counters and variables) and of the CPU contexts is set in
// turn to INT_MIN, -1, INT_MAX and 0x7FFF0000 in the demo disc's state; the machine loads each image
// over the one running game and plays three frames, whose cycles the CPU interfaces count. Under the
// sanitizers, which make it minutes long, it sweeps the game's state with the two extremes only.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "cind/cind.h"
#include "cind/cind_state.h"
#include "cind/drv/neogeo/neogeo.h"
#include "cpu/m68000/sek.h"
#include "cpu/z80_intf.h"
#include "neocd_session.h"

namespace {

constexpr int kRollbackSave = ACB_READ | ACB_FULLSCAN | ACB_NET_OPT;
constexpr uint32_t kSmallArea = 256;
constexpr int kFramesPerImage = 3;
// What a machine frame may run beyond its length: the carry from the frame before and the last
// instruction's overshoot.
constexpr int64_t kFrameSlack = 2048;

// A frame that never ends shows as the image that made it, not as the test's time-out.
constexpr unsigned kImageSeconds = 30;
char g_current[160];

void Hung(int) {
  static const char kHung[] = "this image's frames did not end: ";
  [[maybe_unused]] ssize_t n = write(2, kHung, sizeof kHung - 1);
  n = write(2, g_current, strnlen(g_current, sizeof g_current));
  _exit(1);
}

int Quiet(int, const char*, ...) { return 0; }

struct Field {
  std::string area;
  uint32_t offset;  // in the area
  size_t at;        // in the state image
  uint32_t width;   // 4, or what is left of a shorter area
};

struct Layout {
  static inline size_t position = 4;
  static inline std::vector<Field>* fields = nullptr;
  static int Acb(CindStateArea* a) {
    const std::string name = a->name ? a->name : "";
    const bool cpu = name.rfind("MC68000 #", 0) == 0 || name.rfind("Z80 #", 0) == 0;
    if (a->length <= kSmallArea || cpu) {
      for (uint32_t o = 0; o < a->length; o += 4) fields->push_back({name, o, position + o, std::min(4u, a->length - o)});
    }
    position += a->length;
    return 0;
  }
};

std::vector<Field> SmallFields() {
  std::vector<Field> out;
  Layout::position = 4;
  Layout::fields = &out;
  CindAcb = Layout::Acb;
  CindAreaScan(kRollbackSave, nullptr);
  return out;
}

struct Counts {
  uint64_t m68k, z80;
};

Counts CyclesRun() { return {nSekCyclesRun, nZetCyclesRun}; }

struct Machine {
  neocd::Session session;
  std::vector<uint8_t> pixels = std::vector<uint8_t>(size_t(neocd::kMaxWidth) * neocd::kHeight * 4);
  std::vector<int16_t> sound;
  int frame = 0;

  Machine() {
    cprintf = Quiet;
    std::string error;
    NeoCDBios = 0;
    const bool started =
        session.Start(QARN_DEMO_DIR "/system", QARN_DEMO_DIR "/dnmrdemo.chd", error) == neocd::StartError::None;
    EXPECT_TRUE(started) << error;
    sound.assign(size_t(session.SoundFrames()) * 2, 0);
  }
  ~Machine() { session.Stop(); }

  // Players walking in from frame 20, as in the game's first scene.
  void RunTo(int last) {
    for (; frame < last; frame++) {
      session.SetInputs(frame > 20 ? 8 : 0, frame > 30 ? 4 : 0);
      session.Frame(426, pixels.data(), sound.data());
    }
  }
  void Frame() { session.Frame(426, pixels.data(), sound.data()); }
};

// Loads `image` with each field set to each value and plays three frames; one line per image whose
// frame ran more than a Super Speed frame, or whose 68000 stood still.
std::string Sweep(Machine& m, std::vector<uint8_t> image, int* images) {
  const int64_t frame68k = nNeoCyclesPerFrame[0], frameZ80 = nNeoCyclesPerFrame[1];
  const uint64_t most68k = NEO_SUPER_SPEED_FRAMES * (frame68k + kFrameSlack);
  const uint64_t mostZ80 = NEO_SUPER_SPEED_FRAMES * (frameZ80 + kFrameSlack);
  const uint64_t least68k = frame68k - kFrameSlack;
#ifdef QARN_SWEEP_EXTREMES_ONLY
  const int32_t values[] = {INT_MIN, INT_MAX};
#else
  const int32_t values[] = {INT_MIN, -1, INT_MAX, 0x7FFF0000};
#endif
  std::string failures;
  for (const Field& field : SmallFields()) {
    uint8_t original[4];
    std::memcpy(original, image.data() + field.at, field.width);
    for (int32_t value : values) {
      // Patched in place, and put back after the load: the image is 9 MB.
      std::memcpy(image.data() + field.at, &value, field.width);
      std::snprintf(g_current, sizeof g_current, "%s+%u = %d\n", field.area.c_str(), field.offset, value);
      alarm(kImageSeconds);
      const bool loaded = m.session.LoadState(image);
      std::memcpy(image.data() + field.at, original, field.width);
      // A CPU type chooses whether its context follows: another one is refused, nothing loaded.
      if (field.area == "nSekCPUType[i]") {
        if (loaded) return "a CPU type other than the machine's loaded";
        continue;
      }
      if (!loaded) return "an image of the machine's size refused";
      // An image the machine takes leaves it writing images of the length it wrote before.
      if (m.session.StateSize() != image.size()) return field.area + " changed the image's length";
      ++*images;
      for (int f = 0; f < kFramesPerImage; f++) {
        const Counts before = CyclesRun();
        m.Frame();
        const Counts after = CyclesRun();
        const uint64_t ran68k = after.m68k - before.m68k, ranZ80 = after.z80 - before.z80;
        if (ran68k > most68k || ranZ80 > mostZ80 || ran68k < least68k) {
          char line[160];
          std::snprintf(line, sizeof line, "%s+%u = %d: frame %d ran %llu 68000 and %llu Z80 cycles\n",
                        field.area.c_str(), field.offset, value, f + 1, (unsigned long long)ran68k,
                        (unsigned long long)ranZ80);
          failures += line;
          break;
        }
      }
    }
  }
  alarm(0);
  return failures;
}

// Into the game's first scene, and while the BIOS loads it from the disc at Super Speed.
TEST(StateSweep, EveryFrameOfAnyLoadedValueEndsWithinASuperSpeedFrame) {
  signal(SIGALRM, Hung);
  Machine m;
  std::vector<std::vector<uint8_t>> bases;
  m.RunTo(2);
#ifndef QARN_SWEEP_EXTREMES_ONLY
  bases.push_back(m.session.SaveState());
#endif
  m.RunTo(60);
  bases.push_back(m.session.SaveState());
  m.Frame();
  const std::vector<uint8_t> next = m.session.SaveState();
  ASSERT_GT(SmallFields().size(), 900u);

  for (const std::vector<uint8_t>& base : bases) {
    int images = 0;
    EXPECT_EQ(Sweep(m, base, &images), "") << "of " << images << " images";
  }
  // Nothing of those images stays behind: loaded again, the game's state plays on as it did.
  ASSERT_TRUE(m.session.LoadState(bases.back()));
  m.Frame();
  EXPECT_TRUE(m.session.SaveState() == next);
}

}  // namespace
