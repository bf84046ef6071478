// Save states on the demo disc: the layout of the state image, save → load → save, and determinism:
// a state saved at frame F and loaded after other frames were run plays on exactly as the run that
// never loaded, frame by frame, in program RAM, sound, state image and picture, also when it was
// saved during a sector upload or while CD audio played, and whatever width, drawing and sound the
// host gave the frames.
//
// After an intended change of the layout: QARN_REBASELINE=1 ./neo_state_demo_tests
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "cind/cind.h"
#include "cind/cind_state.h"
#include "cind/drv/neogeo/neogeo.h"
#include "neocd_session.h"

namespace {

const std::string kDemo = QARN_DEMO_DIR;
const std::string kLayout = std::string(QARN_SOURCE_DIR) + "/tests/fixtures/state/neocdz-areas.txt";
constexpr int kRollbackSave = ACB_READ | ACB_FULLSCAN | ACB_NET_OPT;

// Input words: bit 0 up, 1 down, 2 left, 3 right, 4 button A.
constexpr uint16_t UP = 1, DOWN = 2, LEFT = 4, RIGHT = 8, A = 16;

// What the players do: player 1 walks right so that the view follows him and objects leave the
// console's picture, player 2 walks left out of it; both play the sample now and then.
uint16_t ReferenceInput(int frame, int player) {
  uint16_t w = 0;
  if (player == 0 && frame >= 25 && frame < 110) w |= RIGHT;
  if (player == 1 && frame >= 40 && frame < 120) w |= LEFT | (frame < 60 ? UP : 0);
  if (frame % 37 == 0) w |= A;
  return w;
}

// What the players do instead in the frames that a load takes back.
uint16_t OtherInput(int frame, int player) {
  return uint16_t((player ? RIGHT | DOWN : LEFT | UP) | (frame % 3 ? 0 : A));
}

// ---- State digests ---------------------------------------------------------------------------------

struct Area {
  std::string name;
  uint32_t length;
};

// Words of the area folded in four lanes: cheap enough for every frame of the test.
uint64_t Digest(const void* data, size_t length) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  uint64_t lane[4] = {0x9E3779B97F4A7C15ull, 0xC2B2AE3D27D4EB4Full, 0x165667B19E3779F9ull, 0x27D4EB2F165667C5ull};
  size_t i = 0;
  for (; i + 32 <= length; i += 32) {
    for (int k = 0; k < 4; k++) {
      uint64_t w;
      std::memcpy(&w, p + i + 8 * k, 8);
      lane[k] = (lane[k] ^ w) * 0x100000001B3ull;
      lane[k] ^= lane[k] >> 29;
    }
  }
  uint64_t h = lane[0] ^ (lane[1] << 1) ^ (lane[2] << 2) ^ (lane[3] << 3) ^ length;
  for (; i < length; i++) h = (h ^ p[i]) * 0x100000001B3ull;
  return h;
}

struct Scan {
  static inline std::vector<Area>* areas = nullptr;
  static inline std::vector<uint64_t>* digests = nullptr;
  static int Acb(CindStateArea* a) {
    if (areas) areas->push_back({a->name ? a->name : "", a->length});
    if (digests) digests->push_back(Digest(a->data, a->length));
    return 0;
  }
};

std::vector<Area> Layout() {
  std::vector<Area> out;
  Scan::areas = &out;
  CindAcb = Scan::Acb;
  CindAreaScan(kRollbackSave, nullptr);
  Scan::areas = nullptr;
  return out;
}

// One digest per area of the state image, in scan order; the frame counter first.
std::vector<uint64_t> StateDigests() {
  std::vector<uint64_t> out{uint64_t(uint32_t(nCurrentFrame))};
  Scan::digests = &out;
  CindAcb = Scan::Acb;
  CindAreaScan(kRollbackSave, nullptr);
  Scan::digests = nullptr;
  return out;
}

// The names of the areas whose digests differ (index 0 is the frame counter).
std::string Differences(const std::vector<uint64_t>& want, const std::vector<uint64_t>& got,
                        const std::vector<Area>& layout) {
  if (want.size() != got.size()) return "a different number of areas";
  std::string out;
  for (size_t i = 0; i < want.size(); i++) {
    if (want[i] != got[i]) out += (i == 0 ? std::string("frame counter") : layout[i - 1].name) + "; ";
  }
  return out;
}

// The same digests of a saved image.
std::vector<uint64_t> ImageDigests(const std::vector<uint8_t>& image, const std::vector<Area>& layout) {
  uint32_t frame;
  std::memcpy(&frame, image.data(), 4);
  std::vector<uint64_t> out{frame};
  size_t at = 4;
  for (const Area& a : layout) {
    if (at + a.length > image.size()) break;
    out.push_back(Digest(image.data() + at, a.length));
    at += a.length;
  }
  return out;
}

// ---- Runs -----------------------------------------------------------------------------------------

struct Frame {
  std::vector<uint64_t> state;
  std::vector<int16_t> sound;
  uint64_t picture = 0;
};

// A machine on the demo disc; `superSpeed` leaves the BIOS's loading fast, else the drive reads
// at the console's pace and the uploads span several frames.
struct Machine {
  neocd::Session session;
  std::vector<uint8_t> pixels = std::vector<uint8_t>(size_t(neocd::kMaxWidth) * neocd::kHeight * 4);
  std::vector<int16_t> sound;
  int frame = 0;

  explicit Machine(bool superSpeed) {
    std::string error;
    NeoCDBios = 0;
    const bool started = session.Start(kDemo + "/system", kDemo + "/dnmrdemo.chd", error) == neocd::StartError::None;
    EXPECT_TRUE(started) << error;
    if (!superSpeed) NeoCDBios |= 0x40;
    sound.assign(size_t(session.SoundFrames()) * 2, 0);
  }
  ~Machine() {
    session.Stop();
    NeoCDBios = 0;
  }

  // One frame with the inputs of `input`; a wide frame drawn with sound, or the host's other
  // choices: a narrow frame not drawn and no sound buffer.
  Frame Run(uint16_t (*input)(int, int), bool drawWide) {
    session.SetInputs(input(frame, 0), input(frame, 1));
    std::fill(sound.begin(), sound.end(), 0);
    session.Frame(drawWide ? 426 : 320, drawWide ? pixels.data() : nullptr, drawWide ? sound.data() : nullptr);
    frame++;
    Frame f;
    if (drawWide) {
      f.sound = sound;
      f.picture = Digest(pixels.data(), size_t(426) * neocd::kHeight * 4);
    }
    return f;
  }
};

// (save frame, load frame): the state saved after frame `save` is loaded after frame `load` of a
// machine that ran other inputs from `save` on, or, with `otherHistory`, from its boot.
struct Pair {
  int save, load;
  bool superSpeed, otherHistory;
  const char* what;
};

const Pair kPairs[] = {
    {1, 3, false, false, "the program file half loaded by sector DMA"},
    {3, 4, false, false, "the program's last sector pending"},
    {4, 6, false, false, "the fix file's upload open, its slot selected"},
    {6, 9, false, false, "the game started, the drive paused"},
    {20, 31, false, false, "CD audio playing"},
    {45, 52, false, true, "players walking, CD audio, loaded into a machine of another history"},
    {124, 140, false, false, "CD audio reaching the end of its track"},
    {2, 12, true, false, "Super Speed loading, then CD audio"},
    {60, 69, true, false, "players walking after Super Speed loading"},
};
constexpr int kCompared = 8;  // frames compared after each load

// The reference: the inputs of ReferenceInput, frames drawn wide with sound; the frames that the
// pairs compare, and the state images they load.
struct Reference {
  std::map<int, Frame> frames;
  std::map<int, std::vector<uint8_t>> images;
};

const Reference& ReferenceRun(bool superSpeed) {
  static std::map<bool, Reference> made;
  if (made.count(superSpeed)) return made[superSpeed];
  Reference& r = made[superSpeed];
  int last = 0;
  for (const Pair& p : kPairs) {
    if (p.superSpeed == superSpeed) last = std::max(last, p.save + kCompared);
  }
  Machine m(superSpeed);
  while (m.frame < last) {
    Frame f = m.Run(ReferenceInput, true);
    for (const Pair& p : kPairs) {
      if (p.superSpeed != superSpeed) continue;
      if (m.frame == p.save) r.images[m.frame] = m.session.SaveState();
      if (m.frame > p.save && m.frame <= p.save + kCompared) {
        f.state = StateDigests();
        r.frames[m.frame] = f;
      }
    }
  }
  return r;
}

// ---- Tests ----------------------------------------------------------------------------------------

// The layout of the state image: every area's name and length, in order. A change is a new image
// format: older images no longer load.
TEST(StateImage, LayoutMatchesTheGoldenTable) {
  Machine m(true);
  const std::vector<Area> layout = Layout();
  std::ostringstream text;
  for (const Area& a : layout) text << a.name << ' ' << a.length << '\n';
  if (std::getenv("QARN_REBASELINE")) {
    std::ofstream(kLayout) << text.str();
    GTEST_SKIP() << "wrote " << kLayout;
  }
  std::ifstream f(kLayout);
  ASSERT_TRUE(f) << kLayout;
  std::vector<std::string> want, got;
  for (std::string line; std::getline(f, line);) want.push_back(line);
  std::istringstream lines(text.str());
  for (std::string line; std::getline(lines, line);) got.push_back(line);
  for (size_t i = 0; i < std::max(want.size(), got.size()); i++) {
    ASSERT_EQ(i < got.size() ? got[i] : "(none)", i < want.size() ? want[i] : "(none)") << "area " << i;
  }
}

TEST(StateImage, SaveLoadSaveGivesTheSameBytes) {
  Machine m(true);
  for (int f = 0; f < 40; f++) m.Run(ReferenceInput, f % 2 == 0);
  const std::vector<uint8_t> saved = m.session.SaveState();
  for (int f = 0; f < 10; f++) m.Run(OtherInput, true);
  ASSERT_TRUE(m.session.LoadState(saved));
  EXPECT_TRUE(m.session.SaveState() == saved);

  std::vector<uint8_t> shorter(saved.begin(), saved.end() - 1);
  EXPECT_FALSE(m.session.LoadState(shorter));
}

// neocd-run's line as fields (pc, ram, picture, state, ...), with the players' inputs the same in
// every run: their words change at the machine's frames 30 and 60.
std::map<std::string, std::string> RunnerLine(const std::string& args) {
  const std::string command = std::string(QARN_NEOCD_RUN) + " --system " + kDemo + "/system --input 30:8:4 " +
                              "--input 60:0:0 " + args + " " + kDemo + "/dnmrdemo.chd 2>/dev/null";
  std::string out;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char line[512];
    while (fgets(line, sizeof line, pipe)) out += line;
    EXPECT_EQ(pclose(pipe), 0) << command;
  }
  std::map<std::string, std::string> fields;
  std::istringstream words(out);
  for (std::string w; words >> w;) fields[w.substr(0, w.find('='))] = w.substr(w.find('=') + 1);
  return fields;
}

// A folder of this process's own for the runner's files: the other build's tests, and other
// checkouts', run beside it.
struct RunnerFolder {
  std::string path = ::testing::TempDir() + "qarn-runner-state-" + std::to_string(getpid()) + "/";
  RunnerFolder() { std::filesystem::create_directories(path); }
  ~RunnerFolder() { std::filesystem::remove_all(path); }
};

std::string FileBytes(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(f)), {});
}

void ExpectSameMachine(std::map<std::string, std::string> want, std::map<std::string, std::string> got) {
  for (const char* field : {"pc", "ram", "picture", "state"}) {
    ASSERT_TRUE(want.count(field)) << field;
    EXPECT_EQ(want[field], got[field]) << field;
  }
}

// neocd-run: saved after frame F and loaded after frame G of N, the machine ends where a plain run
// of F + N - G frames ends, and --state writes the image whose digest the line gives.
TEST(StateImage, RunnerLoadsBackToWhereAPlainRunEnds) {
  const RunnerFolder folder;
  const std::string& dir = folder.path;
  auto plain = RunnerLine("--frames 70 --state " + dir + "plain.state");
  auto looped = RunnerLine("--frames 100 --save-at 40 --load-at 70 --state " + dir + "looped.state");
  ExpectSameMachine(plain, looped);
  EXPECT_NE(plain["audio"], looped["audio"]);  // every sample produced, the frames taken back too
  const std::string first = FileBytes(dir + "plain.state");
  EXPECT_GT(first.size(), 0x800000u);
  EXPECT_TRUE(first == FileBytes(dir + "looped.state"));
}

// --load-state: a run from the image --state wrote after 40 frames ends where a plain run of
// 40 + N frames ends, the players' inputs following the image's frame count.
TEST(StateImage, RunnerStartsFromAWrittenImage) {
  const RunnerFolder folder;
  const std::string& dir = folder.path;
  RunnerLine("--frames 40 --state " + dir + "forty.state");
  auto plain = RunnerLine("--frames 70 --state " + dir + "plain70.state");
  auto loaded = RunnerLine("--load-state " + dir + "forty.state --frames 30 --state " + dir + "loaded.state");
  ExpectSameMachine(plain, loaded);
  EXPECT_TRUE(FileBytes(dir + "plain70.state") == FileBytes(dir + "loaded.state"));
}

class Determinism : public ::testing::TestWithParam<Pair> {};

TEST_P(Determinism, LoadedMachinePlaysOnAsTheOneThatNeverLoaded) {
  const Pair p = GetParam();
  const Reference& ref = ReferenceRun(p.superSpeed);
  ASSERT_TRUE(ref.images.count(p.save));
  const std::vector<uint8_t>& image = ref.images.at(p.save);

  Machine m(p.superSpeed);
  const std::vector<Area> layout = Layout();
  if (!p.otherHistory) {
    // Emulated state never depends on the width, on drawing or on the host's sound.
    while (m.frame < p.save) m.Run(ReferenceInput, false);
    ASSERT_EQ(Differences(ImageDigests(image, layout), StateDigests(), layout), "")
        << "the state at frame " << p.save << " depends on the host's width, drawing or sound";
  }
  while (m.frame < p.load) m.Run(OtherInput, true);

  ASSERT_TRUE(m.session.LoadState(image));
  m.frame = p.save;
  ASSERT_EQ(Differences(ImageDigests(image, layout), StateDigests(), layout), "") << "save after load differs";
  for (int k = 1; k <= kCompared; k++) {
    const Frame got = m.Run(ReferenceInput, true);
    const Frame& want = ref.frames.at(m.frame);
    EXPECT_EQ(Differences(want.state, StateDigests(), layout), "") << "state areas differ at frame " << m.frame;
    EXPECT_TRUE(want.sound == got.sound) << "sound differs at frame " << m.frame;
    // The demo writes every sprite position each frame: the picture is the same from the first
    // frame after the load.
    EXPECT_EQ(want.picture, got.picture) << "picture differs at frame " << m.frame;
  }
}

INSTANTIATE_TEST_SUITE_P(DemoDisc, Determinism, ::testing::ValuesIn(kPairs), [](const auto& info) {
  const Pair& p = info.param;
  return "save" + std::to_string(p.save) + "_load" + std::to_string(p.load) + (p.superSpeed ? "_superspeed" : "") +
         (p.otherHistory ? "_othermachine" : "");
});

}  // namespace
