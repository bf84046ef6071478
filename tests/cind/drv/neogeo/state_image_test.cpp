// State images come from files and from the other player. A value that would choose other areas
// than the machine reports is refused with nothing changed; after any image the machine takes, it
// writes images of the size it wrote before (CD and cartridge rows); restored values meet in
// arithmetic without overflowing and step the accesses they drive inside their own memories; and
// the DMAs of an image's program hold the 68000, not the host.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "cind/cind.h"
#include "cind/cind_state.h"
#include "cind/drv/neogeo/neo_cd.h"
#include "cind/drv/neogeo/neogeo.h"
#include "cind/drv/neogeo/neo_sprite.h"
#include "cind/drv/neogeo/neo_text.h"
#include "cdimage/cd_drive.h"
#include "cdimage/chd.h"
#include "cind/snd/ay8910.h"
#include "cind/snd/ym2610.h"
#include "cpu/m68000/m68k.h"
#include "cpu/m68000/sek.h"
#include "neocd_session.h"

#include "work_loops.h"

namespace {

constexpr int kRollbackSave = ACB_READ | ACB_FULLSCAN | ACB_NET_OPT;

std::vector<std::string> g_log;
uint64_t g_unkept = 0;  // lines handed over below the lowest level the host keeps
int Capture(int level, const char* format, ...) {
  g_unkept += level < nCindLogLowestLevel;
  char line[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  g_log.push_back(line);
  return 0;
}
int RefusalLines() {
  int n = 0;
  for (const std::string& line : g_log) n += line.rfind("State image refused: ", 0) == 0;
  return n;
}

std::vector<uint8_t> Le(uint32_t v, size_t width = 4) {
  std::vector<uint8_t> b(width);
  for (size_t i = 0; i < width; i++) b[i] = uint8_t(v >> (8 * i));
  return b;
}

// Where each area lies in the machine's state image (the first area of a name), the frame counter
// as "frame counter".
struct Place {
  size_t at, length;
};
struct Layout {
  static inline std::map<std::string, Place>* places = nullptr;
  static inline size_t position = 0;
  static int Acb(CindStateArea* a) {
    places->emplace(a->name ? a->name : "", Place{position, a->length});
    position += a->length;
    return 0;
  }
};
std::map<std::string, Place> Places() {
  std::map<std::string, Place> out{{"frame counter", {0, 4}}};
  Layout::places = &out;
  Layout::position = 4;
  CindAcb = Layout::Acb;
  CindAreaScan(kRollbackSave, nullptr);
  return out;
}

// A value put into an image: bytes at an offset of a named area.
struct Field {
  std::string area;
  uint32_t offset;
  std::vector<uint8_t> bytes;
};
std::vector<uint8_t> Patched(std::vector<uint8_t> image, const std::vector<Field>& fields) {
  const std::map<std::string, Place> places = Places();
  for (const Field& f : fields) {
    const auto it = places.find(f.area);
    EXPECT_NE(it, places.end()) << f.area;
    if (it == places.end() || f.offset + f.bytes.size() > it->second.length) {
      ADD_FAILURE() << f.area << " has no byte " << f.offset + f.bytes.size() - 1;
      continue;
    }
    std::memcpy(image.data() + it->second.at + f.offset, f.bytes.data(), f.bytes.size());
  }
  return image;
}

// The cartridge system's kinds: AES by the BIOS number -1, or by the System switch's AES setting
// with the MVS BIOS of our ROMs (the image keeps only its length then).
struct Kind {
  const char* name;
  int bios;
  uint8_t system;
};
constexpr Kind kMVS{"MVS", 0, 0x00}, kAES{"AES by its BIOS", -1, 0x00}, kAESSwitch{"AES by its switch", 0, 0x20};
void Become(const Kind& k) {
  nBIOS = k.bios;
  NeoSystem = k.system;
  NeoRefreshSystemKind();
}

class StateImages : public ::testing::Test {
 protected:
  neocd::Session session;
  std::vector<uint8_t> pixels = std::vector<uint8_t>(size_t(neocd::kMaxWidth) * neocd::kHeight * 4);
  std::vector<int16_t> sound;
  int width = 0;

  void SetUp() override {
    g_log.clear();
    cprintf = Capture;
  }
  void TearDown() override { session.Stop(); }

  void Started(neocd::StartError e, const std::string& error) {
    ASSERT_EQ(e, neocd::StartError::None) << error;
    sound.assign(size_t(session.SoundFrames()) * 2, 0);
    width = session.PictureWidth();
  }
  // The demo disc's game, its players walking in.
  void StartDisc() {
    std::string error;
    Started(session.Start(QARN_DEMO_DIR "/system", QARN_DEMO_DIR "/dnmrdemo.chd", error), error);
    for (int f = 0; f < 60; f++) {
      session.SetInputs(f > 20 ? 8 : 0, f > 30 ? 4 : 0);
      Frames(1);
    }
  }
  // Our cartridge on the row "nam1975".
  void StartCartridge() {
    if (std::string(QARN_DEMO_ROMS).empty()) GTEST_SKIP() << "no cartridge ROMs of ours";
    std::string error;
    Started(session.StartCartridge(QARN_DEMO_ROMS, "nam1975", error), error);
    Frames(30);
  }
  // Our cartridge on "nam1975" with a program of 3 MB (two banks after the fixed megabyte).
  bool StartBankedCartridge() {
    if (std::string(QARN_DEMO_ROMS).empty()) return false;
    banked.emplace();
    std::string error;
    Started(session.StartCartridge(QARN_DEMO_ROMS, "nam1975", error), error);
    Frames(30);
    return true;
  }
  void Frames(int n) {
    for (int i = 0; i < n; i++) session.Frame(width, pixels.data(), sound.data());
  }
  // Runs each row on its machine (the disc's rows, then the banked cartridge's), each from the
  // state the machine's start leaves; the cartridge's rows are skipped without our cartridge ROMs.
  enum Machine { kDisc, kCartridge };
  template <class Rows, class Run>
  void OnEachMachine(const Rows& rows, Run run) {
    for (Machine machine : {kDisc, kCartridge}) {
      if (machine == kDisc) {
        StartDisc();
      } else {
        session.Stop();
        if (!StartBankedCartridge()) GTEST_SKIP() << "no cartridge ROMs of ours";
      }
      const std::vector<uint8_t> base = session.SaveState();
      for (const auto& row : rows)
        if (row.machine == machine) run(row, base);
      ASSERT_TRUE(session.LoadState(base));
      Frames(1);
    }
  }

  std::optional<BankedCartridge> banked;  // stopped with the session in TearDown, then removed
};

// ---- Values that choose the layout -----------------------------------------------------------------

TEST_F(StateImages, AValueThatWouldChooseOtherAreasIsRefusedWithNothingChanged) {
  StartDisc();
  const struct {
    const char* what;
    int32_t type;
  } cpus[] = {{"no CPU", 0}, {"a 68010", 0x68010}, {"-1", -1}, {"INT_MAX", INT_MAX}};
  for (const auto& c : cpus) {
    const std::vector<uint8_t> before = session.SaveState();
    g_log.clear();
    EXPECT_FALSE(session.LoadState(Patched(before, {{"nSekCPUType[i]", 0, Le(uint32_t(c.type))}}))) << c.what;
    EXPECT_TRUE(session.SaveState() == before) << c.what;
    EXPECT_EQ(RefusalLines(), 1) << c.what;
    Frames(1);
  }
}

TEST_F(StateImages, ACartridgeImageOfTheOtherKindIsRefusedWithNothingChanged) {
  StartCartridge();
  const struct {
    const char* what;
    Kind machine, image;
    std::vector<Field> fields;
    bool cut;   // to the machine's length
    int lines;  // saying which value does not fit; an image of another length is another layout's
  } cases[] = {
      {"BIOS -1, the AES kind", kMVS, kMVS, {{"nBIOS", 0, Le(uint32_t(-1))}}, false, 1},
      {"BIOS 1000, none of the list", kMVS, kMVS, {{"nBIOS", 0, Le(1000)}}, false, 1},
      {"BIOS INT_MIN", kMVS, kMVS, {{"nBIOS", 0, Le(uint32_t(INT_MIN))}}, false, 1},
      {"an MVS image cut to the AES length", kAES, kMVS, {}, true, 1},
      {"an MVS image", kAES, kMVS, {}, false, 0},
      {"an AES image", kMVS, kAES, {}, false, 0},
      {"an MVS image, AES by the switch", kAESSwitch, kMVS, {}, false, 0},
      {"an image of AES by the switch", kMVS, kAESSwitch, {}, false, 0},
      {"an image of AES by the switch: BIOS 0, the MVS kind here", kAES, kAESSwitch, {}, false, 1},
  };
  for (const auto& c : cases) {
    const std::string what = std::string(c.machine.name) + " machine, " + c.what;
    Become(c.image);
    std::vector<uint8_t> image = Patched(session.SaveState(), c.fields);
    Become(c.machine);
    if (c.cut) image.resize(session.StateSize());
    const std::vector<uint8_t> before = session.SaveState();
    g_log.clear();
    EXPECT_FALSE(session.LoadState(image)) << what;
    EXPECT_TRUE(session.SaveState() == before) << what;
    EXPECT_EQ(RefusalLines(), c.lines) << what;
  }
  Become(kMVS);
  Frames(1);
}

// Whatever value an image holds in any field of the cartridge rows' small areas and CPU contexts,
// an image the machine takes leaves it writing images of its length, and one it refuses (a value
// that chooses the layout) leaves it as it was. (The demo disc's sweep shows the same of the CD
// system, frames included.)
TEST_F(StateImages, AfterAnImageItTakesACartridgeWritesImagesOfTheSameLength) {
  StartCartridge();
  for (const Kind& kind : {kMVS, kAES}) {
    Become(kind);
    std::vector<std::pair<std::string, Place>> fields;
    for (const auto& [name, place] : Places()) {
      if (place.length > 256 && name.rfind("MC68000 #", 0) != 0 && name.rfind("Z80 #", 0) != 0) continue;
      for (uint32_t o = 0; o + 4 <= place.length; o += 4) fields.push_back({name, {place.at + o, 4}});
    }
    ASSERT_GT(fields.size(), 300u);
    std::vector<uint8_t> image = session.SaveState();
    const std::vector<uint8_t> base = image;
    for (const auto& [name, place] : fields) {
      const bool chooses = name == "nBIOS" || name == "nSekCPUType[i]";
      for (int32_t value : {INT_MIN, INT_MAX}) {
        std::memcpy(image.data() + place.at, &value, 4);
        const std::vector<uint8_t> before = chooses ? session.SaveState() : std::vector<uint8_t>();
        const bool loaded = session.LoadState(image);
        std::memcpy(image.data() + place.at, base.data() + place.at, 4);
        EXPECT_EQ(loaded, !chooses) << kind.name << ": " << name << " = " << value;
        if (loaded) {
          ASSERT_EQ(session.StateSize(), base.size()) << kind.name << ": " << name << " = " << value;
        } else {
          EXPECT_TRUE(session.SaveState() == before) << kind.name << ": " << name << " = " << value;
        }
      }
    }
  }
  Become(kMVS);
}

// ---- neocd-run --------------------------------------------------------------------------------------

std::string FileText(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// neocd-run on a state image, told to write every output, in a folder of this process's own (the
// other build's tests run beside it).
struct Runner {
  const std::string dir = ::testing::TempDir() + "qarn-runner-refusal-" + std::to_string(getpid()) + "/";
  Runner() { std::filesystem::create_directories(dir); }
  ~Runner() { std::filesystem::remove_all(dir); }

  // The exit status; a state file that was there before holds "untouched" until neocd-run writes it.
  int Run(const std::string& machine, const std::vector<uint8_t>& image) {
    std::ofstream(dir + "in.state", std::ios::binary).write(reinterpret_cast<const char*>(image.data()),
                                                             std::streamsize(image.size()));
    std::ofstream(dir + "out.state") << "untouched";
    for (const char* name : {"out.ppm", "out.wav"}) std::filesystem::remove(dir + name);
    const std::string command = std::string(QARN_NEOCD_RUN) + " " + machine + " --frames 3 " +
                                "--load-state " + dir + "in.state --state " + dir + "out.state --ppm " + dir +
                                "out.ppm --wav " + dir + "out.wav >" + dir + "out.txt 2>" + dir + "err.txt";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  std::string Text(const char* name) const { return FileText(dir + name); }
  bool Exists(const char* name) const { return std::filesystem::exists(dir + name); }
};

struct RunnerCase {
  std::string what;
  std::vector<uint8_t> image;
  int exit;          // 0 taken, 6 refused
  std::string says;  // on stderr
};

// A refused image ends the run before its first frame: no line, no output written, nothing taken
// from the image (its frame count for --input included). The image as saved runs, so each refusal
// is its patch's.
void ExpectRunner(const std::string& machine, const std::vector<RunnerCase>& cases) {
  Runner runner;
  for (const RunnerCase& c : cases) {
    EXPECT_EQ(runner.Run(machine, c.image), c.exit) << c.what << ": " << runner.Text("err.txt");
    EXPECT_NE(runner.Text("err.txt").find(c.says), std::string::npos) << c.what << ": " << runner.Text("err.txt");
    if (c.exit == 0) {
      EXPECT_EQ(runner.Text("out.txt").rfind("frames=3 pc=", 0), 0u) << c.what;
      EXPECT_EQ(runner.Text("out.state").size(), c.image.size()) << c.what;
    } else {
      EXPECT_EQ(runner.Text("out.txt"), "") << c.what;
      EXPECT_TRUE(runner.Text("out.state") == "untouched") << c.what;
      EXPECT_FALSE(runner.Exists("out.ppm") || runner.Exists("out.wav")) << c.what;
    }
  }
}

// Each kind of image neocd-run's machine refuses exits 6 (its usage says so), on the CD system and
// on a cartridge row.
TEST_F(StateImages, NeocdRunExits6ForEveryRefusedImageAndRunsNothingOfIt) {
  const std::string kSays = "State image refused: its ", kLength = "bytes, a state image of this machine";
  auto patched = [](const std::vector<uint8_t>& base, const Field& f) { return Patched(base, {f}); };
  auto resized = [](std::vector<uint8_t> image, long by) {
    image.resize(size_t(long(image.size()) + by));
    return image;
  };

  StartDisc();
  std::vector<uint8_t> base = session.SaveState();
  ExpectRunner("--system " QARN_DEMO_DIR "/system " QARN_DEMO_DIR "/dnmrdemo.chd",
               {{"the image as saved", base, 0, ""},
                {"a byte short", resized(base, -1), 6, kLength},
                {"a byte long", resized(base, 1), 6, kLength},
                {"CPU type 0", patched(base, {"nSekCPUType[i]", 0, Le(0)}), 6, kSays + "nSekCPUType[i] is 0,"},
                {"CPU type 0x68010", patched(base, {"nSekCPUType[i]", 0, Le(0x68010)}), 6,
                 kSays + "nSekCPUType[i] is 426000,"}});
  session.Stop();

  StartCartridge();
  if (IsSkipped()) return;
  base = session.SaveState();
  Become(kAES);
  const std::vector<uint8_t> aes = session.SaveState();
  Become(kMVS);
  ExpectRunner("--row nam1975 --rompath " QARN_DEMO_ROMS,
               {{"the image as saved", base, 0, ""},
                {"a byte short", resized(base, -1), 6, kLength},
                {"an AES image", aes, 6, kLength},
                {"BIOS -1, the AES kind", patched(base, {"nBIOS", 0, Le(uint32_t(-1))}), 6, kSays + "nBIOS is -1,"},
                {"BIOS 1000, none of the list", patched(base, {"nBIOS", 0, Le(1000)}), 6, kSays + "nBIOS is 1000,"},
                {"CPU type 0", patched(base, {"nSekCPUType[i]", 0, Le(0)}), 6, kSays + "nSekCPUType[i] is 0,"}});
}

// ---- Arithmetic on restored values -----------------------------------------------------------------

// Values the machine never makes together; under the sanitizers any overflow stops the test.
TEST_F(StateImages, RestoredValuesMeetInArithmeticWithoutOverflow) {
  StartDisc();
  const std::vector<uint8_t> kAll = Le(0xFFFFFFFFu);
  std::vector<Field> phase = {{"YM2610.CH1:phasestep 0", 0, Le(INT32_MAX)}, {"YM2610.CH1:kcode 0", 0, {31}}};
  std::vector<Field> slot3 = {{"YM2610:mode 0", 0, Le(0x40)}, {"YM2610:slot3kc 0", 0, {31, 31, 31}}};
  for (uint32_t i = 0; i < 3; i++) slot3.push_back({"YM2610:slot3fc 0", 4 * i, Le(INT32_MAX)});
  for (int s = 1; s <= 4; s++) {
    // Detune 3 (the largest step up) and multiple 15 on every operator, whose steps are due anew.
    phase.push_back({"YM2610.CH1.SLOT" + std::to_string(s) + ":Incr 0", 0, kAll});
    phase.push_back({"YM2610:regs 0", uint32_t(0x31 + 4 * (s - 1)), {0x3F}});
    slot3.push_back({"YM2610.CH2.SLOT" + std::to_string(s) + ":Incr 0", 0, kAll});
    slot3.push_back({"YM2610:regs 0", uint32_t(0x32 + 4 * (s - 1)), {0x3F}});
  }
  auto none = [] { return true; };
  const struct {
    const char* what;
    std::vector<Field> fields;
    std::function<bool()> loaded, played;  // after the load, after two frames
  } cases[] = {
      {"the frame counter at INT_MAX", {{"frame counter", 0, Le(INT32_MAX)}}, none,
       [] { return nCurrentFrame == INT_MIN + 1; }},
      {"an FM phase step at INT_MAX with detune", phase, none, none},
      {"the same in 3-slot mode", slot3, none, none},
      // Noise on in all three channels, tones off, channel A loud.
      {"the SSG noise register at INT_MAX",
       {{"AY8910 #0", 92, Le(INT32_MAX)}, {"AY8910 #0", 4 + 6, {1, 0x07, 0x0F}}},
       [] { return AY8910Chips[0].noiseShift > 0 && AY8910Chips[0].noiseShift <= 0x1FFFF; }, none},
  };
  const std::vector<uint8_t> base = session.SaveState();
  for (const auto& c : cases) {
    ASSERT_TRUE(session.LoadState(Patched(base, c.fields))) << c.what;
    EXPECT_TRUE(c.loaded()) << c.what;
    Frames(2);
    EXPECT_TRUE(c.played()) << c.what;
  }
}

// ---- Address steps ---------------------------------------------------------------------------------

// A modulo of any value steps the video RAM pointer on words: the second of two writes at the last
// word of the upper bank lands inside Graphics RAM, not on the memory card's first byte.
TEST_F(StateImages, RestoredAddressStepsKeepTheirAccessesInside) {
  StartDisc();
  const std::vector<uint8_t> base = session.SaveState();
  for (int32_t modulo : {1, -1, 3, INT32_MAX, INT32_MIN, 0x7FFF0001}) {
    ASSERT_TRUE(session.LoadState(Patched(base, {{"nNeoGraphicsModulo", 0, Le(uint32_t(modulo))},
                                                  {"NeoGraphicsRAMBank", 0, Le(0x10000)},
                                                  {"NeoGraphicsRAMPointer", 0, Le(0xFFFE, 2)}})));
    const uint8_t card = NeoMemoryCard[0];
    NeoVideoRegisterWriteWord(0x3C0002, 0xA5A5);
    NeoVideoRegisterWriteWord(0x3C0002, 0x5A5A);
    EXPECT_EQ(NeoMemoryCard[0], card) << modulo;
    EXPECT_EQ(nNeoGraphicsModulo % 2, 0) << modulo;
    EXPECT_EQ(NeoGraphicsRAMPointer % 2, 0) << modulo;
  }
}

// ---- DMA -------------------------------------------------------------------------------------------

std::vector<uint8_t> Program(const char* path) {
  std::ifstream f(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// The program of dma_loop.s: fills of `count` words at `address`.
void RunDmaProgram(const std::vector<uint8_t>& code, uint32_t count, uint32_t address, uint16_t value) {
  PutProgram(code, 0, {{M68K_REG_D0, count}, {M68K_REG_D1, address}, {M68K_REG_D2, value}, {M68K_REG_D3, 0xFFDD}});
}

uint32_t DmasDone() {
  SekOpen(0);
  const uint32_t d7 = m68k_get_reg(nullptr, M68K_REG_D7);
  SekClose();
  return d7;
}

// DMAs move units of the bus's time: a frame carries some, and past them the 68000 waits for the
// next frame. Fills above 0x200000 land on nothing; the largest count wraps over the whole address
// space, the program, the DMA's own registers (the fill value 0x5287 puts its count back up) and
// memory turned into `addq.l #1,d7` included.
TEST_F(StateImages, AProgramsDMAsHoldThe68000NotTheHost) {
  StartDisc();
  const std::vector<uint8_t> code = Program(QARN_DMA_PROGRAM);
  ASSERT_FALSE(code.empty());
  const struct {
    const char* what;
    uint32_t count, address;
    uint16_t value;
    int frames;
    uint32_t most;  // DMAs returned to the program
  } cases[] = {
      {"DMAs of 64K words for ever", 0x10000, 0x200000, 0, 1, 0x100000 / 0x10000},
      {"DMAs of 1.5M words for ever", 0x180000, 0x200000, 0, 3, 3},
      {"one DMA of 0x7FFFFFFF words", 0x7FFFFFFF, 0x200000, 0x5287, 1, 0},
  };
  const std::vector<uint8_t> base = session.SaveState();
  for (const auto& c : cases) {
    ASSERT_TRUE(session.LoadState(base));
    RunDmaProgram(code, c.count, c.address, c.value);
    Frames(c.frames);
    EXPECT_LE(DmasDone(), c.most) << c.what;
    Frames(1);  // and the machine plays on
  }
  // Addresses step on past the largest int as the bus counts them.
  ASSERT_TRUE(session.LoadState(base));
  SekOpen(0);
  for (const auto& [reg, value] : {std::pair{0x64, 0x7FFF}, {0x66, 0xFFFE}, {0x70, 0}, {0x72, 4}, {0x7E, 0xFFDD}}) {
    NeoCDWriteWord(0xFF0000 | uint32_t(reg), uint16_t(value));
  }
  NeoCDWriteByte(0xFF0061, 0x40);
  SekClose();
  EXPECT_EQ(uint32_t(NeoCDDMAAddress1), 0x80000006u);
  Frames(1);
}

// ---- Work a frame does -----------------------------------------------------------------------------

// Whatever a program does with the registers, a frame does about a frame's work: a register write
// redoes nothing over a whole buffer (only what was written since), a DMA moves what the bus moves in
// a host frame however many machine frames "Super Speed" runs, the drive decompresses no disc block
// again for positions it played just before, a line the program can repeat goes to the log once,
// and the cartridge's bank and slot selects remap the 68000's pages a few times a frame, not at every
// write. The picture's work is a host frame's too: the sprites are drawn for the one picture the
// host sees and walked for it (at most once for each frame it never sees, for the strip state the
// walks leave, whatever comes between the bands: a palette bank switch, an upload's end, a
// widescreen capture, or no chain head to set the strip from), bands that writes asked for with
// nothing changed between them are walked as one, and a tile an upload's end asks for is decoded
// once for the picture, however many uploads end before it. Each row runs one loop of
// work_loops.s, on the demo disc or on our cartridge with a 3 MB program, and counts the work of its
// busiest frame after the first.
TEST_F(StateImages, AFrameDoesAFramesWorkWhateverTheProgram) {
  const std::vector<uint8_t> code = Program(QARN_WORK_PROGRAM);
  ASSERT_FALSE(code.empty());
  auto fixTiles = [] { return NeoWork.fixTilesDecoded; };
  auto spriteBytes = [] { return NeoWork.spriteBytesExamined; };
  auto dmaUnits = [] { return NeoWork.dmaUnits; };
  auto strips = [] { return NeoWork.spriteStrips; };
  auto drawn = [] { return NeoWork.spriteStripsDrawn; };
  auto soundResets = [] { return nYM2610ChipResets; };
  auto hunks = [] { return nChdHunksRead; };
  auto logLines = [] { return uint64_t(g_log.size()); };
  auto pagesMapped = [] { return nSekPagesMapped; };
  const uint64_t kBusUnits = kNeoCDFrameBusAccesses;  // a unit makes at least one access
  const uint64_t kTwoWholeMaps = 2 * SEK_PAGE_COUNT;
  constexpr uint64_t kWalk = 381;  // the sprite list
  // A picture walked line by line: the most a frame at the normal speed walks, and all a host frame
  // draws.
  constexpr uint64_t kPicture = 240 * kWalk;
  // ... and a walk for each machine frame "Super Speed" runs (within 3 busiest frames at the
  // normal speed, and so within 4).
  constexpr uint64_t kPictureByLines = (240 + NEO_SUPER_SPEED_FRAMES) * kWalk;
  const struct {
    Machine machine;
    const char* what;
    uint32_t entry;
    std::function<uint64_t()> work;
    uint64_t most;   // in the busiest frame
    int width = 0;   // of the picture; 0 the machine's own
  } cases[] = {
      {kDisc, "the fix upload's end, again and again: tiles decoded", 0x000, fixTiles, 4096},
      {kDisc, "a fix upload of one byte, again and again: tiles decoded", 0x100, fixTiles, 4096},
      {kDisc, "a sprite upload of a word a bank, again and again: bytes compared or decoded", 0x200, spriteBytes,
       0x400000},
      {kDisc, "the YM2610 reset, again and again: resets", 0x300, soundResets, 2},
      {kDisc, "a lane DMA of 3M units, again and again: units", 0x400, dmaUnits, kBusUnits},
      {kDisc, "the drive playing two positions in turn: blocks decompressed", 0x500, hunks, 2},
      {kDisc, "the drive playing two positions in turn: log lines", 0x500, logLines, 4},
      {kDisc, "a data read at Super Speed, then lane DMAs: units", 0x600, dmaUnits, kBusUnits},
      {kDisc, "a DMA of no known kind, again and again: log lines", 0x700, logLines, 4},
      {kDisc, "a sector DMA, again and again: units", 0x800, dmaUnits, kBusUnits / 2 + 0x400},
      {kDisc, "a drive command of no known kind, again and again: log lines", 0x900, logLines, 4},
      {kDisc, "the drive reading two positions in turn: log lines", 0xA00, logLines, 4},
      {kDisc, "Super Speed held, sprite uploads of a word a bank at 0x1000 apart: bytes compared or decoded", 0x2000,
       spriteBytes, 0x400000},
      {kDisc, "per-line drawing, writes that leave the sprites as they are: strips walked", 0x1900, strips, 4 * kWalk},
      {kDisc, "the same at Super Speed: strips walked", 0x1A00, strips, kPictureByLines},
      {kDisc, "per-line drawing at Super Speed, each write moving a sprite: strips walked", 0x1B00, strips,
       kPictureByLines},
      {kDisc, "sprite uploads that each change a word in 200 tiles: bytes compared or decoded", 0x1C00, spriteBytes,
       200 * 128},
      {kDisc, "the same at Super Speed: bytes compared or decoded", 0x1D00, spriteBytes, 200 * 128},
      {kDisc, "fix uploads that each change a byte in 200 tiles: tiles decoded", 0x1E00, fixTiles, 200},
      {kDisc, "the same at Super Speed: tiles decoded", 0x1F00, fixTiles, 200},
      {kDisc, "per-line drawing at Super Speed, the palette bank switched between bands: strips drawn", 0x2200, drawn,
       kPicture},
      {kDisc, "the same: strips walked", 0x2200, strips, kPictureByLines},
      {kDisc, "per-line drawing at Super Speed, a sprite and a fix upload begun and ended between bands: strips drawn",
       0x2500, drawn, kPicture},
      {kDisc, "the same: strips walked", 0x2500, strips, kPictureByLines},
      {kDisc, "raster bands at Super Speed, 320 wide, the widescreen game's position writes between them: strips drawn",
       0x2800, drawn, kPicture, 320},
      {kDisc, "the same: strips walked", 0x2800, strips, kPictureByLines, 320},
      {kDisc, "per-line drawing at Super Speed, no chain head (every sprite sticky): strips walked", 0x2600, strips,
       kPictureByLines},
      {kDisc, "the same with every chain head of height 0: strips walked", 0x2700, strips, kPictureByLines},
      {kCartridge, "the program's two banks in turn: 68000 pages mapped", 0xD00, pagesMapped, kTwoWholeMaps},
      {kCartridge, "the slot select, again and again: 68000 pages mapped", 0xE00, pagesMapped, kTwoWholeMaps},
  };
  OnEachMachine(cases, [&](const auto& c, const std::vector<uint8_t>& base) {
    ASSERT_TRUE(session.LoadState(base)) << c.what;
    PutProgram(code, c.entry, {{M68K_REG_D0, 0}, {M68K_REG_D2, 0x1234}, {M68K_REG_A3, 0}});
    const int machineWidth = width;
    if (c.width) width = c.width;
    // The first frame does what is news (a load's own lines, the first decode, the first block).
    Frames(1);
    uint64_t most = 0;
    for (int f = 0; f < 3; f++) {
      const uint64_t before = c.work();
      Frames(1);
      most = std::max(most, c.work() - before);
    }
    width = machineWidth;
    EXPECT_LE(most, c.most) << c.what;
    EXPECT_EQ(session.ProgramCounter() & ~0xFFFu, (0x1F0000u + c.entry) & ~0xFFFu) << c.what << ": the loop no longer runs";
  });
}

// "Super Speed" hands on the picture of the last machine frame it runs, as a host frame at the
// normal speed that ends on that machine frame draws it, and draws no other: the frames before cost
// a walk of the sprites each at most, for the strip state the next walk's first sprite takes. Each
// loop ends "Super Speed" after a number of writes or rounds, after a few frames or never, and
// between its bands: stands sprite 0 right of what the walk before left and moves the last sprite
// and a colour at every write; switches the palette bank; begins and ends a sprite and a fix upload
// that change a tile the sprites show; writes the widescreen game's positions (raster bands); or
// gives the walks no chain head to set the strip from. (The first machine frame draws: "Super
// Speed" begins in it.)
TEST_F(StateImages, SuperSpeedHandsOnItsLastFramesPictureAndDrawsNoOther) {
  const std::vector<uint8_t> code = Program(QARN_WORK_PROGRAM);
  ASSERT_FALSE(code.empty());
  StartDisc();
  const std::vector<uint8_t> base = session.SaveState();
  const uint8_t speed = NeoCDBios;
  const struct {
    const char* what;
    uint32_t entry;
  } loops[] = {
      {"sprite 0 right of the strip before, the last sprite and a colour changed", 0x2100},
      {"the palette bank switched between bands", 0x2200},
      {"a sprite and a fix upload begun and ended between bands", 0x2500},
      {"the widescreen game's position writes between raster bands", 0x2800},
      {"every sprite sticky", 0x2600},
      {"every chain head of height 0", 0x2700},
  };
  for (const auto& loop : loops) {
    for (int w : {320, 426}) {
      for (uint32_t writes : {2000u, 9000u, 0xFFFFFFFFu}) {
        const std::string what = std::string(loop.what) + ", " + std::to_string(w) + " wide, " + std::to_string(writes);
        width = w;
        // d2 counts the first loop's writes (and seeds the uploads' words), a3 the others' rounds.
        const std::vector<std::pair<int, uint32_t>> regs = {
            {M68K_REG_D0, 0}, {M68K_REG_D2, writes}, {M68K_REG_A3, writes == 0xFFFFFFFFu ? 0 : writes}};
        ASSERT_TRUE(session.LoadState(base));
        PutProgram(code, loop.entry, regs);
        NeoCDBios = speed & ~0x40;
        const int32_t counter = nNeoSpriteFrame;
        const uint64_t strips = NeoWork.spriteStrips, drawn = NeoWork.spriteStripsDrawn;
        Frames(1);
        const int frames = nNeoSpriteFrame - counter;
        EXPECT_GT(frames, 1) << what;
        // The widescreen game's capture has a wider frame draw as it goes.
        if (w == 320 || loop.entry != 0x2800) {
          EXPECT_LE(NeoWork.spriteStrips - strips, uint64_t(2 * 240 + frames) * 381) << what;
          EXPECT_LE(NeoWork.spriteStripsDrawn - drawn, 2 * 240 * 381u) << what;
        }
        const std::vector<uint8_t> fast = pixels;

        ASSERT_TRUE(session.LoadState(base));
        PutProgram(code, loop.entry, regs);
        NeoCDBios = speed | 0x40;
        Frames(frames);
        EXPECT_TRUE(pixels == fast) << what;
      }
    }
  }
  NeoCDBios = speed;
  width = session.PictureWidth();
}

// A program chooses its keys (play positions, drive commands, DMA kinds, starts and counts, I/O
// addresses) and may hold "Super Speed" on: a frame still reads a few sectors, decompresses a few
// blocks and writes a few lines, at twice as many keys as the log's budget has lines a window, and
// a host that keeps only errors is handed no line below them. Each row runs one loop of
// work_loops.s and counts its busiest frame after the first.
TEST_F(StateImages, AFrameReadsAndLogsAFewWhateverKeysTheProgramChooses) {
  const std::vector<uint8_t> code = Program(QARN_WORK_PROGRAM);
  ASSERT_FALSE(code.empty());
  static_assert(16 >= 2 * kCindLogWindowLines, "the rows choose twice the keys the budget writes");
  // A machine frame's own reads: its CD ticks' data sectors (about 4) and a refill of the audio
  // mix; "Super Speed" runs up to NEO_SUPER_SPEED_FRAMES of them.
  constexpr uint64_t kFrame = 4 + CDEMU_AUDIO_SECTORS;
  constexpr uint64_t kSuperSpeed = NEO_SUPER_SPEED_FRAMES * kFrame;
  // The plays the allowance carries, the one that spends it, and the frame's own reads.
  constexpr uint64_t kPlays = kNeoCDFramePlaySectors + CDEMU_AUDIO_SECTORS + kFrame;
  constexpr uint64_t kLines = kCindLogWindowLines + 1;  // and the summary
  const struct {
    Machine machine;
    const char* what;
    uint32_t entry;
    uint64_t sectors;  // read at most in the busiest frame, and blocks decompressed as many
  } cases[] = {
      {kDisc, "plays at two positions in turn", 0x500, kPlays},
      {kDisc, "plays at 4 positions in turn", 0xF00, kPlays},
      {kDisc, "plays at 16 positions in turn", 0x1000, kPlays},
      {kDisc, "a data read, plays at 3 places, pause, resume, stop, information in turn", 0x1100, kPlays},
      {kDisc, "drive commands 8-15 in turn", 0x1200, kFrame},
      {kDisc, "DMAs of 16 unknown kinds in turn", 0x1300, kFrame},
      {kDisc, "a sector DMA past the sector, a new start each time", 0x1400, kFrame},
      {kDisc, "a sector DMA past the sector, a new count each time", 0x1500, kFrame},
      {kDisc, "unassigned I/O reads", 0x1600, kFrame},
      {kDisc, "Super Speed held, DMAs of 16 unknown kinds", 0x1700, kSuperSpeed},
      {kDisc, "Super Speed held, unassigned I/O reads", 0x1800, kSuperSpeed},
      {kCartridge, "unassigned I/O reads", 0x1600, 0},
  };
  OnEachMachine(cases, [&](const auto& c, const std::vector<uint8_t>& base) {
    for (int lowest : {0, 3}) {
      ASSERT_TRUE(session.LoadState(base)) << c.what;
      nCindLogLowestLevel = lowest;
      PutProgram(code, c.entry, {{M68K_REG_D0, 0}, {M68K_REG_D2, 0x1234}, {M68K_REG_D3, 0}});
      Frames(1);
      uint64_t sectors = 0, blocks = 0, lines = 0;
      g_unkept = 0;
      for (int f = 0; f < 3; f++) {
        const uint64_t s0 = nCDEmuSectorsRead, b0 = nChdHunksRead, l0 = g_log.size();
        Frames(1);
        sectors = std::max(sectors, nCDEmuSectorsRead - s0);
        blocks = std::max(blocks, nChdHunksRead - b0);
        lines = std::max(lines, g_log.size() - l0);
      }
      EXPECT_EQ(g_unkept, 0u) << c.what;
      nCindLogLowestLevel = 0;
      EXPECT_LE(sectors, c.sectors) << c.what;
      EXPECT_LE(blocks, c.sectors) << c.what;
      EXPECT_LE(lines, kLines) << c.what;
      EXPECT_EQ(session.ProgramCounter() & ~0x1FFFu, 0x1F0000u) << c.what << ": the loop no longer runs";
    }
  });
}

// Decodes narrowed to what was written give the tiles, tile modes and flags that decoding
// everything gives, at every upload's end; a restored image decodes everything.
TEST_F(StateImages, NarrowedDecodesGiveWhatWholeDecodesGive) {
  StartDisc();
  const std::vector<uint8_t> base = session.SaveState();
  ASSERT_TRUE(session.LoadState(base));
  uint32_t seed = 12345;
  auto next = [&] { return seed = seed * 1103515245u + 12345u; };
  auto whole = [] {
    std::vector<uint8_t> out(NeoTextROM[0], NeoTextROM[0] + 0x20000);
    out.insert(out.end(), NeoTextTileMode[0], NeoTextTileMode[0] + 4096);
    out.insert(out.end(), NeoSpriteROM[0], NeoSpriteROM[0] + 0x400000);
    out.insert(out.end(), NeoSpriteTileFlags[0], NeoSpriteTileFlags[0] + 0x8000);
    return out;
  };
  SekOpen(0);
  for (int round = 0; round < 20; round++) {
    NeoCDWriteByte(0xFF0121, 0);
    NeoCDWriteByte(0xFF0129, 0);
    for (int i = 0; i < 50; i++) {
      const uint32_t r = next();
      const uint32_t at = 0xE00000 | (next() & 0xFFFFE);
      const uint8_t value = (r >> 8) & 1 ? uint8_t(r >> 16) : 0;  // blank tiles too
      if (r & 1) {
        NeoCDWriteByte(0xFF0105, 5);
        NeoCDTransferWriteByte(at, value);
      } else {
        NeoCDWriteByte(0xFF0105, 0);
        NeoCDWriteByte(0xFF01A1, uint8_t(r >> 24));
        NeoCDTransferWriteWord(at, uint16_t(value * 0x101));
      }
    }
    NeoCDWriteByte(0xFF0141, 0);
    NeoCDWriteByte(0xFF0149, 0);
    NeoCDDecodeUploads();  // as the picture after the ends
    NeoCDDecodeUploadedFix();
    const std::vector<uint8_t> narrowed = whole();
    NeoCDDecodeFixRAM();
    for (int b = 0; b < 4; b++) NeoCDDecodeSpriteBank(b);
    ASSERT_TRUE(whole() == narrowed) << "round " << round;
  }
  SekClose();
  Frames(1);
}

}  // namespace
