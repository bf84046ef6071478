// Loads mutated state images into the running demo game: images come from files and from the other
// player, so no image may make the machine read or write outside its memory, overflow (UBSan stops
// the run), make a frame run without end (libFuzzer's per-input time limit), or change which areas
// the machine reports.
//
// An input names a base image (each frame of the BIOS loading the disc at normal speed, with the
// drive reading and uploads open, and the game running), a second base, the loading speed, and up to
// kMaxPatches patches: an area of the scan, a field in it (1, 2 or 4 bytes) and its value. The
// image loads and two frames play, the second drawn; then the second base loads. An image the
// machine refuses leaves it as it was; one it takes leaves it writing images of the same size; and
// the second base, which must load, saves back exactly as it loaded (a layout that drifted, or
// state the image left behind, shows there). The mutator gives one to six fields boundary values.
#include <algorithm>
#include <climits>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "cind/cind.h"
#include "cind/cind_state.h"
#include "cind/drv/neogeo/neo_cd.h"
#include "cind/drv/neogeo/neogeo.h"
#include "neocd_session.h"

extern "C" size_t LLVMFuzzerMutate(uint8_t* data, size_t size, size_t maxSize);

namespace {

int Quiet(int, const char*, ...) { return 0; }

struct Area {
  std::string name;
  size_t at, length;  // in the state image
};

// Input: base, second base, flags (bit 0: Super Speed loading), then patches.
constexpr size_t kHeader = 3, kPatch = 10, kMaxPatches = 6;
struct Patch {
  uint16_t area;
  uint32_t offset;  // 24 bits
  uint8_t width;    // 1, 2 or 4
  uint32_t value;
};

Patch ReadPatch(const uint8_t* p) {
  Patch x;
  x.area = uint16_t(p[0] | p[1] << 8);
  x.offset = uint32_t(p[2] | p[3] << 8 | p[4] << 16);
  x.width = uint8_t(1u << (p[5] % 3));
  std::memcpy(&x.value, p + 6, 4);
  return x;
}

void WritePatch(uint8_t* p, const Patch& x) {
  p[0] = uint8_t(x.area);
  p[1] = uint8_t(x.area >> 8);
  p[2] = uint8_t(x.offset);
  p[3] = uint8_t(x.offset >> 8);
  p[4] = uint8_t(x.offset >> 16);
  p[5] = x.width == 4 ? 2 : x.width == 2 ? 1 : 0;
  std::memcpy(p + 6, &x.value, 4);
}

struct Rig {
  neocd::Session session;
  std::vector<std::vector<uint8_t>> bases;
  std::vector<Area> areas;
  size_t current = 0;  // the base the machine holds between inputs
  std::vector<uint8_t> saved;
  std::vector<uint8_t> pixels = std::vector<uint8_t>(size_t(neocd::kMaxWidth) * neocd::kHeight * 4);
  std::vector<int16_t> sound;

  static inline size_t position = 4;
  static inline std::vector<Area>* found = nullptr;
  static int Layout(CindStateArea* a) {
    found->push_back({a->name ? a->name : "", position, a->length});
    position += a->length;
    return 0;
  }

  void Frame(int f) {
    session.SetInputs(f > 20 ? 8 : 0, f > 30 ? 4 : 0);
    session.Frame(426, f % 4 == 0 ? pixels.data() : nullptr, sound.data());
  }

  Rig() {
    cprintf = Quiet;
    std::string error;
    if (session.Start(QARN_DEMO_DIR "/system", QARN_DEMO_DIR "/dnmrdemo.chd", error) != neocd::StartError::None) {
      std::fprintf(stderr, "fuzz_neo_state: %s\n", error.c_str());
      std::abort();
    }
    sound.assign(size_t(session.SoundFrames()) * 2, 0);
    // At normal speed the BIOS loads the disc over several frames: every one of them is a base
    // (drive reading, sector DMA, a fix upload open), and so is the game running.
    NeoCDBios |= 0x40;
    int f = 0;
    for (; f < 60 && bases.size() < 12; f++) {
      Frame(f);
      if (session.ProgramCounter() >= 0xC00000) bases.push_back(session.SaveState());
    }
    NeoCDBios &= ~0x40;
    for (int end = f + 90; f < end; f++) Frame(f);
    bases.push_back(session.SaveState());
    std::fprintf(stderr, "fuzz_neo_state: %zu base images\n", bases.size());

    areas.push_back({"nCurrentFrame", 0, 4});
    found = &areas;
    CindAcb = Layout;
    CindAreaScan(ACB_READ | ACB_FULLSCAN | ACB_NET_OPT, nullptr);
    current = bases.size() - 1;
    if (!session.LoadState(bases[current])) std::abort();
  }

  // Where a patch lands in an image, its width cut to its area.
  size_t At(const Patch& p, uint8_t* width) const {
    const Area& a = areas[p.area % areas.size()];
    *width = uint8_t(std::min<size_t>(p.width, a.length));
    return a.at + std::min<size_t>(p.offset % a.length, a.length - *width);
  }
};

Rig* g_rig = nullptr;

uint32_t Read(const uint8_t* p, uint8_t width) {
  uint32_t v = 0;
  std::memcpy(&v, p, width);
  return v;
}

// A value a field would take at a boundary, or one that switches a mode: what another base holds.
uint32_t Boundary(std::mt19937& random, const Rig& rig, size_t at, uint8_t width) {
  const uint32_t held = Read(rig.bases[random() % rig.bases.size()].data() + at, width);
  const uint32_t top = width == 4 ? 0x80000000u : 1u << (8 * width - 1);
  const uint32_t choices[] = {0,        1,        0xFFFFFFFFu, top,        top - 1,   0x7F,     0x80,
                              0xFF,     0x7FFF,   0x8000,      0xFFFF,     0x10000,   0x10,     0x3F,
                              held + 1, held - 1, held | 1,    held ^ 1,   held ^ top, held << 1, held,
                              uint32_t(random())};
  return choices[random() % (sizeof choices / sizeof choices[0])];
}

// The fields of one chip, channel or CPU lie side by side in the scan: a field often joins a
// neighbour of another, so that values that only go wrong together meet.
uint16_t AreaNear(std::mt19937& random, const Rig& rig, const Patch* other) {
  const int count = int(rig.areas.size());
  if (!other || random() % 2) return uint16_t(random() % count);
  return uint16_t(std::clamp(int(other->area % count) + int(random() % 97) - 48, 0, count - 1));
}

}  // namespace

// The machine boots, and the base images are taken, before the first input's time limit starts.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  g_rig = new Rig;
  return 0;
}

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t maxSize, unsigned seed) {
  std::mt19937 random(seed);
  if (maxSize < kHeader + kPatch * kMaxPatches) return LLVMFuzzerMutate(data, size, maxSize);
  // Now and then libFuzzer's own byte mutations, which also reach the header.
  if (random() % 8 == 0 && size > 0) return LLVMFuzzerMutate(data, size, maxSize);
  const Rig& rig = *g_rig;
  if (size < kHeader) {
    std::memset(data, 0, kHeader);
    size = kHeader;
  }
  size_t patches = std::min((size - kHeader) / kPatch, kMaxPatches);
  const int action = int(random() % 4);
  if (action == 0 || patches == 0) {
    patches = 1 + random() % kMaxPatches;  // fresh fields
    Patch first;
    for (size_t i = 0; i < patches; i++) {
      Patch p;
      p.area = AreaNear(random, rig, i ? &first : nullptr);
      const Area& a = rig.areas[p.area];
      const uint32_t pick = random() % 8;
      p.width = a.length < 4 ? uint8_t(a.length == 2 ? 2 : 1) : pick < 6 ? 4 : pick == 6 ? 2 : 1;
      p.offset = uint32_t(random() % a.length) & ~uint32_t(p.width - 1);
      uint8_t width;
      const size_t at = rig.At(p, &width);
      p.value = Boundary(random, rig, at, width);
      WritePatch(data + kHeader + i * kPatch, p);
      if (i == 0) first = p;
    }
  } else if (action == 1) {
    // Another boundary value for one field.
    uint8_t* q = data + kHeader + (random() % patches) * kPatch;
    Patch p = ReadPatch(q);
    uint8_t width;
    p.value = Boundary(random, rig, rig.At(p, &width), width);
    WritePatch(q, p);
  } else if (action == 2 && patches < kMaxPatches) {
    // One more field: in another's area, near it, or anywhere.
    Patch p = ReadPatch(data + kHeader + (random() % patches) * kPatch);
    if (random() % 3) p.area = AreaNear(random, rig, &p);
    p.offset = uint32_t(random()) & 0xFFFFFF;
    uint8_t width;
    p.value = Boundary(random, rig, rig.At(p, &width), width);
    WritePatch(data + kHeader + patches * kPatch, p);
    patches++;
  } else {
    data[random() % kHeader] = uint8_t(random());
  }
  return kHeader + patches * kPatch;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < kHeader) return 0;
  Rig& rig = *g_rig;
  const size_t first = data[0] % rig.bases.size(), second = data[1] % rig.bases.size();
  std::vector<uint8_t>& image = rig.bases[first];
  const size_t size0 = image.size();
  // Patched in place and put back after the load: copying the 9 MB image would cost more than
  // the frames.
  struct Undo {
    size_t at;
    uint8_t width;
    uint32_t bytes;
  };
  std::vector<Undo> undo;
  for (size_t i = kHeader; i + kPatch <= size && undo.size() < kMaxPatches; i += kPatch) {
    const Patch p = ReadPatch(data + i);
    uint8_t width;
    const size_t at = rig.At(p, &width);
    undo.push_back({at, width, Read(image.data() + at, width)});
    std::memcpy(image.data() + at, &p.value, width);
  }
  const bool loaded = rig.session.LoadState(image);
  for (auto it = undo.rbegin(); it != undo.rend(); ++it) std::memcpy(image.data() + it->at, &it->bytes, it->width);
  if (loaded) {
    if (rig.session.StateSize() != size0) std::abort();  // the layout drifted
    if (data[2] & 1) NeoCDBios &= ~0x40;
    else NeoCDBios |= 0x40;
    rig.Frame(1);
    rig.Frame(4);  // drawn
  } else {
    // Refused: the machine holds the base it held.
    rig.session.SaveState(rig.saved);
    if (rig.saved != rig.bases[rig.current]) std::abort();
  }
  // The second base loads, and the machine then holds exactly that image.
  if (!rig.session.LoadState(rig.bases[second])) std::abort();
  rig.session.SaveState(rig.saved);
  if (rig.saved != rig.bases[second]) std::abort();
  rig.current = second;
  return 0;
}
