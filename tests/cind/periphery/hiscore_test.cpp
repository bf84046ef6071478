#include "cind/hiscore.h"

#include <sys/stat.h>

#include <functional>
#include <iterator>
#include <memory>

#include "fake_vfs.h"
#include "file_guards.h"
#include "periphery_fixture.h"
#include "platform/file/host_files.h"

namespace {

using namespace periphery;

// A machine with one registered CPU (entry 0) whose frames run a per-test script.
struct Game {
  static inline std::function<void(int)> script;
  static inline int frame = 0;
  static int Init() {
    CpuCheatRegister(0, &g_fakeConfig);
    return 0;
  }
  static int Frame() {
    if (script) script(frame);
    frame++;
    return 0;
  }
};

CindDriver GameRow(const char* name, const char* parent, int flags) {
  CindDriver d = Row(name, parent, nullptr, CDF_WORKING | flags, 0x05010000);
  d.Init = Game::Init;
  d.Frame = Game::Frame;
  return d;
}

struct Range {
  uint32_t cpu, address, length, start, end;
  bool operator==(const Range&) const = default;
};

void PrintTo(const Range& r, std::ostream* os) {
  *os << std::hex << "{" << r.cpu << "," << r.address << "," << r.length << "," << r.start << "," << r.end << "}";
}

class Hiscores : public ::testing::Test {
 protected:
  TempDir dir;
  DriverTable drivers{{GameRow("game", nullptr, CDF_HISCORE_SUPPORTED),
                       GameRow("kid", "game", CDF_HISCORE_SUPPORTED | CDF_CLONE),
                       GameRow("vsgradius", nullptr, CDF_HISCORE_SUPPORTED),
                       GameRow("mhavoc", nullptr, CDF_HISCORE_SUPPORTED), GameRow("nohi", nullptr, 0)}};
  bool running = false;

  void SetUp() override {
    std::snprintf(szAppHiscorePath, sizeof(szAppHiscorePath), "%s", dir.Folder().c_str());
    std::snprintf(szAppEEPROMPath, sizeof(szAppEEPROMPath), "%s", dir.Folder().c_str());
    EnableHiscores = 1;
    FakeCpu::Clear();
    Game::script = nullptr;
    Game::frame = 0;
  }
  void TearDown() override {
    Stop();
    EnableHiscores = 0;
  }
  void Start(const char* name) {
    drivers.Select(name);
    Game::frame = 0;
    ASSERT_EQ(CindDrvInit(), 0);
    running = true;
  }
  void Frames(int n) {
    for (int i = 0; i < n; i++) {
      nCurrentFrame++;
      CindDrvFrame();
    }
  }
  void Stop() {
    if (running) CindDrvExit();
    running = false;
  }
  static std::vector<HiscoreMemRange> Records() {
    AreaCapture capture;
    HiscoreScan(ACB_READ | ACB_RUNAHEAD, nullptr);
    std::vector<HiscoreMemRange> out;
    for (const auto& a : AreaCapture::areas) out.push_back(*static_cast<HiscoreMemRange*>(a.data));
    return out;
  }
  static std::vector<Range> Ranges() {
    std::vector<Range> out;
    for (const HiscoreMemRange& r : Records()) out.push_back({r.Cpu, r.Address, r.Length, r.StartValue, r.EndValue});
    return out;
  }
  static void SetBytes(uint32_t address, std::vector<uint8_t> bytes) {
    for (size_t i = 0; i < bytes.size(); i++) FakeCpu::mem[0][address + i] = bytes[i];
  }
  static std::string Bytes(uint32_t address, size_t n) {
    return std::string(reinterpret_cast<const char*>(&FakeCpu::mem[0][address]), n);
  }
};

TEST_F(Hiscores, DatabaseLineForms) {
  std::string seventy = "game:\n";
  for (int i = 0; i < 70; i++) seventy += "0:" + std::to_string(1000 + i) + ":1:0:1\n";
  struct {
    std::string text;
    std::vector<Range> want;
  } cases[] = {
      {"game:\n0:e000:1a0:00:01\n", {{0, 0xe000, 0x1a0, 0, 1}}},
      {"game:\n@:maincpu,program,e000,1a0,00,01\n", {{0, 0xe000, 0x1a0, 0, 1}}},
      {"game:\n@:audiocpu,program,e000,10,00,01\n@:maincpu_suby,program,f000,10,00,01\n",
       {{1, 0xe000, 0x10, 0, 1}, {2, 0xf000, 0x10, 0, 1}}},
      {"; comment\ngame:\nother:\n\n0:e000:10:00:01\n0:f000:10:00:01\n\n0:a000:10:0:1\n",
       {{0, 0xe000, 0x10, 0, 1}, {0, 0xf000, 0x10, 0, 1}}},
      {"game:\n0:e000:10:0:1\n@delay=100\n0:f000:10:0:1\nnext:\n0:a000:10:0:1\n",
       {{0, 0xe000, 0x10, 0, 1}, {0, 0xf000, 0x10, 0, 1}}},
      {"gamex:\n0:e000:10:0:1\n", {}},
      {"game:\n0:e000:1a0", {{0, 0xe000, 0x1a0, 0, 0}}},  // last line without a line feed
      {"game:\n@:maincpu,program,0000e000,000001a0,00000000,00000001\n0:f000:10:0:1\n",
       {{0, 0xe000, 0x1a0, 0, 0}}},  // cut at 47 characters: the rest is another line
      {"game:\n@:maincpu,program\n@:maincpu,program,x\n0:e000:10:0:1\n", {{0, 0xe000, 0x10, 0, 1}}},
      // Refused: CPU beyond the registry, empty, huge, wrapping past 4 GiB.
      {"game:\n9:e000:10:0:1\n0:e000:0:0:1\n0:e000:ffffffff:0:1\n0:ffffff00:1000:0:1\n0:e000:2000000:0:1\n"
       "0:e000:10:0:1\n",
       {{0, 0xe000, 0x10, 0, 1}}},
  };
  for (const auto& c : cases) {
    dir.Write("hiscore.dat", c.text);
    Start("game");
    EXPECT_EQ(Ranges(), c.want) << c.text;
    Stop();
  }
  dir.Write("hiscore.dat", seventy);
  Start("game");
  EXPECT_EQ(Ranges().size(), size_t(HISCORE_MAX_RANGES));
}

TEST_F(Hiscores, NamesAliasesAndSwitches) {
  dir.Write("hiscore.dat",
            "game:\n0:100:4:aa:bb\nvsgradius:\n0:300:4:0:1\nvsgradus:\n0:200:4:0:1\nnohi:\n0:100:4:0:1\n"
            "mhavoc:\n@:maincpu,program,95,10,0,1\n@:maincpu,program,96,10,0,1\n");
  struct {
    const char* driver;
    int enable;
    std::vector<Range> want;
  } cases[] = {
      {"kid", 1, {{0, 0x100, 4, 0xaa, 0xbb}}},     // a clone without a section: the parent's
      {"vsgradius", 1, {{0, 0x200, 4, 0, 1}}},     // searched only under its alias
      {"nohi", 1, {}},                             // no hiscore flag
      {"game", 0, {}},                             // switched off
  };
  for (const auto& c : cases) {
    EnableHiscores = c.enable;
    Start(c.driver);
    EXPECT_EQ(Ranges(), c.want) << c.driver;
    Stop();
  }
  EnableHiscores = 1;
  LogCapture log;
  Start("mhavoc");
  std::vector<HiscoreMemRange> r = Records();
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[0].NoConfirm, 1u);
  EXPECT_EQ(r[1].NoConfirm, 0u);
  EXPECT_TRUE(LogCapture::Has("0:-- mhavoc noConfirm hack for address range 95\n"));
}

TEST_F(Hiscores, FirstRunSavesOnlyACompleteTable) {
  dir.Write("hiscore.dat", "game:\n0:100:4:aa:bb\n");
  dir.Write("game.hi", "OLD!");
  Start("game");
  Frames(5);  // the game never sets its table up
  Stop();
  EXPECT_EQ(dir.Read("game.hi"), "OLD!");
  fs::remove(dir.path / "game.hi");

  Game::script = [](int frame) {
    if (frame == 2) SetBytes(0x100, {0xaa, 0x01, 0x02, 0xbb});
  };
  Start("game");
  Frames(5);
  EXPECT_EQ(FakeCpu::writes, 0);
  Stop();
  EXPECT_EQ(dir.Read("game.hi"), "\xaa\x01\x02\xbb");
  for (const auto& entry : fs::directory_iterator(dir.path))  // nothing left beside it
    EXPECT_TRUE(entry.path().filename() == "game.hi" || entry.path().filename() == "hiscore.dat");
}

// Folders whose paths did not fit are left empty: nothing is read from or written to the working
// folder instead.
TEST_F(Hiscores, NoFolderNoFiles) {
  dir.Write("hiscore.dat", "game:\n0:100:4:aa:bb\n");
  InFolder here(dir.path);
  szAppHiscorePath[0] = '\0';
  Start("game");
  EXPECT_TRUE(Ranges().empty());
  Stop();

  std::snprintf(szAppHiscorePath, sizeof(szAppHiscorePath), "%s", dir.Folder().c_str());
  szAppEEPROMPath[0] = '\0';
  Game::script = [](int frame) {
    if (frame == 2) SetBytes(0x100, {0xaa, 0x01, 0x02, 0xbb});
  };
  Start("game");
  EXPECT_EQ(Ranges().size(), 1u);
  Frames(5);
  Stop();
  EXPECT_FALSE(dir.Exists("game.hi"));
}

TEST_F(Hiscores, SavedBytesGoInOnceAllRangesAreReadyAndAreConfirmed) {
  dir.Write("hiscore.dat", "game:\n0:100:4:aa:bb\n0:200:2:cc:dd\n");
  dir.Write("game.hi", std::string("\xaa\x11\x22\xbb\xcc\xdd", 6));
  Game::script = [](int frame) {
    if (frame == 1) SetBytes(0x100, {0xaa, 0, 0, 0xbb});
    if (frame == 3) SetBytes(0x200, {0xcc, 0xdd});
    if (frame == 5) FakeCpu::mem[0][0x101] = 0;  // the game overwrites a written byte
  };
  Start("game");
  Frames(4);  // frames 0-3: the second range is set up only in frame 3
  EXPECT_EQ(FakeCpu::writes, 0);
  EXPECT_EQ(Bytes(0x100, 4), std::string("\xaa\0\0\xbb", 4));
  Frames(1);  // both ready at the start of frame 4: written once
  EXPECT_EQ(FakeCpu::writes, 6);
  EXPECT_EQ(Bytes(0x100, 4), "\xaa\x11\x22\xbb");
  EXPECT_EQ(Records()[0].State, 1u);
  Frames(1);  // confirmed at the start of frame 5; then the game overwrites one byte
  EXPECT_EQ(Records()[0].State, 2u);
  EXPECT_EQ(Records()[1].State, 2u);
  FakeCpu::mem[0][0x101] = 0x11;
  Stop();
  EXPECT_EQ(dir.Read("game.hi"), std::string("\xaa\x11\x22\xbb\xcc\xdd", 6));
}

TEST_F(Hiscores, AnOverwrittenRangeIsWrittenAgainWhenReady) {
  dir.Write("hiscore.dat", "game:\n0:100:4:aa:bb\n");
  dir.Write("game.hi", "\xaa\x11\x22\xbb");
  Game::script = [](int frame) {
    if (frame == 0) SetBytes(0x100, {0xaa, 0, 0, 0xbb});
    if (frame == 1) SetBytes(0x100, {0xaa, 0, 0, 0xbb});  // right after the write
  };
  Start("game");
  Frames(2);
  EXPECT_EQ(FakeCpu::writes, 4);  // written at the start of frame 1, then overwritten by the game
  Frames(1);
  EXPECT_EQ(FakeCpu::writes, 8);  // the check fails, the range is ready again: written again
  EXPECT_EQ(Bytes(0x100, 4), "\xaa\x11\x22\xbb");
  Frames(1);
  EXPECT_EQ(Records()[0].State, 2u);
}

TEST_F(Hiscores, ResetWritesComplementsIntoLoadedRanges) {
  dir.Write("hiscore.dat", "game:\n0:100:4:aa:bb\n0:200:1:cc:dd\n");
  dir.Write("game.hi", "\x01\x02\x03\x04\x05");
  struct {
    int flags;
    std::string at100, at200;
    uint32_t noConfirm;
  } cases[] = {
      {0, std::string("\x55\0\0\x44", 4), std::string("\x33\0", 2), 0},  // length 1: start only
      {HISCORE_RESET_KEEP_MEMORY, std::string(4, '\0'), std::string(2, '\0'), 0},
      {HISCORE_RESET_NOCONFIRM, std::string("\x55\0\0\x44", 4), std::string("\x33\0", 2), 1},
  };
  for (const auto& c : cases) {
    Start("game");
    FakeCpu::Clear();
    HiscoreReset(c.flags);
    EXPECT_EQ(Bytes(0x100, 4), c.at100) << c.flags;
    EXPECT_EQ(Bytes(0x200, 2), c.at200) << c.flags;
    EXPECT_EQ(Records()[1].NoConfirm, c.noConfirm);
    EXPECT_EQ(Records()[0].State, 0u);
    Stop();
  }
}

TEST_F(Hiscores, HiFileLengthsAndRefusedRanges) {
  // A file longer than the table: the extra bytes are ignored; shorter: uncovered ranges stay unloaded.
  struct {
    const char* dat;
    std::string hi;
    std::vector<uint32_t> loaded;
  } cases[] = {
      {"game:\n0:100:2:0:1\n", "abcdef", {1}},
      {"game:\n0:100:2:0:1\n0:200:4:0:1\n", "abc", {1, 0}},
  };
  for (const auto& c : cases) {
    dir.Write("hiscore.dat", c.dat);
    dir.Write("game.hi", c.hi);
    Start("game");
    std::vector<uint32_t> loaded;
    for (const HiscoreMemRange& r : Records()) loaded.push_back(r.Loaded);
    EXPECT_EQ(loaded, c.loaded) << c.dat;
    EXPECT_EQ(std::string(reinterpret_cast<char*>(Records()[0].Data), 2), "ab");
    Stop();
  }

  // A range on a CPU that never registered, or past its address space: memory and file left alone.
  for (const char* dat : {"game:\n1:100:4:aa:bb\n", "game:\n0:fff0:20:aa:bb\n"}) {
    dir.Write("hiscore.dat", dat);
    dir.Write("game.hi", std::string(0x20, 'x'));
    FakeCpu::Clear();
    Start("game");
    SetBytes(0xfff0, std::vector<uint8_t>(16, 0));
    Frames(3);
    HiscoreReset(0);
    Stop();
    EXPECT_EQ(FakeCpu::writes, 0) << dat;
    EXPECT_EQ(dir.Read("game.hi"), std::string(0x20, 'x')) << dat;
  }
}

// What the .hi file holds past the table (its extra bytes are ignored at the load) is still there
// after the save, a link to the file stays and its target gets the save, and a read-only file is
// not replaced, which the log and the screen are told.
TEST_F(Hiscores, TheSaveKeepsWhatTheFileHeld) {
  const std::string saved("\xaa\x11\x22\xbb", 4), changed("\xaa\x77\x22\xbb", 4), tail = "bytes of an older table";
  struct Case {
    const char* what;
    std::function<void()> arrange;
    const char* file;  // where the save lands, or stays out of
    std::string after;
    fs::perms mode;
    const char* failure = nullptr;  // the line of a save that did not go through
  } cases[] = {
      {"longer than the table", [&] { dir.Write("game.hi", saved + tail); }, "game.hi", changed + tail, fs::perms(0644)},
      {"behind a link",
       [&] {
         fs::create_directories(dir.path / "elsewhere");
         dir.Write("elsewhere/game.hi", saved);
         fs::create_symlink("elsewhere/game.hi", dir.path / "game.hi");
       },
       "elsewhere/game.hi", changed, fs::perms(0644)},
      {"read-only",
       [&] {
         dir.Write("game.hi", saved);
         fs::permissions(dir.path / "game.hi", fs::perms(0444));
       },
       "game.hi", saved, fs::perms(0444), " (the file is read-only): the file on disk is as it was\n"},
  };
  dir.Write("hiscore.dat", "game:\n0:100:4:aa:bb\n");
  Game::script = [](int frame) {
    if (frame == 0) SetBytes(0x100, {0xaa, 0, 0, 0xbb});
  };
  const mode_t mask = umask(022);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(dir.path / "elsewhere");
    fs::remove(dir.path / "game.hi");
    c.arrange();
    FakeCpu::Clear();
    Start("game");
    Frames(3);  // set up, written, confirmed
    ASSERT_EQ(Bytes(0x100, 4), saved);
    FakeCpu::mem[0][0x101] = 0x77;
    LogCapture log;
    Stop();
    EXPECT_EQ(LogCapture::Has("3:Could not save the high scores to " + (dir.path / "game.hi").string() + (c.failure ? c.failure : "")),
              c.failure != nullptr);
    EXPECT_EQ(dir.Read(c.file), c.after);
    EXPECT_EQ(fs::status(dir.path / c.file).permissions(), c.mode);
    const bool linked = std::string(c.file) != "game.hi";
    EXPECT_EQ(fs::is_symlink(dir.path / "game.hi"), linked);
    // Nothing is left beside the files: hiscore.dat and game.hi, and the folder a link leads into.
    EXPECT_EQ(std::distance(fs::recursive_directory_iterator(dir.path), fs::recursive_directory_iterator()), linked ? 4 : 2);
  }
  umask(mask);
}

// A file longer than the table whose bytes past it cannot be read at the exit (it was made one this
// process may not read, or its reads fail there) is not saved over: the save would cut it.
TEST_F(Hiscores, ATailThatCannotBeReadAtTheExitIsKept) {
  const std::string saved("\xaa\x11\x22\xbb", 4), tail = "bytes of an older table";
  const std::string hi = (dir.path / "game.hi").string();
  const struct {
    const char* what;
    bool readsFail;  // else the file is made one this process may not read
    const char* cause;
  } cases[] = {
      {"made unreadable", false, "this process may not read it"},
      {"reads that fail", true, "the disk could not be read"},
  };
  dir.Write("hiscore.dat", "game:\n0:100:4:aa:bb\n");
  Game::script = [](int frame) {
    if (frame == 0) SetBytes(0x100, {0xaa, 0, 0, 0xbb});
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    dir.Write("game.hi", saved + tail);
    fs::permissions(hi, fs::perms(0644));
    PermissionsHold hold;
    ASSERT_TRUE(hold.Active());
    FakeCpu::Clear();
    Start("game");
    Frames(3);  // set up, written, confirmed
    ASSERT_EQ(Bytes(0x100, 4), saved);
    FakeCpu::mem[0][0x101] = 0x77;
    LogCapture log;
    fakevfs::Clear();
    if (c.readsFail) {
      fakevfs::readError = EIO;
      fakevfs::readSuffix = ".hi";
      PlatformUseHostFiles(&fakevfs::kInterface, 2);
    } else {
      fs::permissions(hi, fs::perms::owner_write);
    }
    Stop();
    PlatformUseHostFiles(nullptr, 0);
    fakevfs::Clear();
    EXPECT_TRUE(LogCapture::Has("3:Could not save the high scores to " + hi + " (" + c.cause + "): the file on disk is as it was\n"));
    fs::permissions(hi, fs::perms(0644));
    EXPECT_EQ(dir.Read("game.hi"), saved + tail);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path), fs::directory_iterator()), 2);
  }
}

TEST_F(Hiscores, AFailedWriteKeepsWhatWasThere) {
  dir.Write("hiscore.dat", "game:\n0:100:4:aa:bb\n");
  fs::create_directories(dir.path / "game.hi" / "inside");  // cannot be replaced by a file
  Game::script = [](int frame) {
    if (frame == 0) SetBytes(0x100, {0xaa, 1, 2, 0xbb});
  };
  Start("game");
  Frames(2);
  LogCapture log;
  Stop();
  EXPECT_TRUE(LogCapture::Has("3:Could not save the high scores to " + (dir.path / "game.hi").string() +
                              " (a folder of that name stands in its place)\n"));
  EXPECT_TRUE(fs::is_directory(dir.path / "game.hi" / "inside"));
  int entries = 0;
  for (auto it = fs::directory_iterator(dir.path); it != fs::directory_iterator(); ++it) entries++;
  EXPECT_EQ(entries, 2);  // hiscore.dat and the directory: no temporary file left behind
}

// A .hi file this process may not read, or whose reads fail (a bad sector under it), is named at the
// load, and the exit does not save over it, even once it can be read; a pipe in its place is never
// opened and stays.
TEST_F(Hiscores, WhatIsNoReadableFileIsLeftAsItIs) {
  dir.Write("hiscore.dat", "game:\n0:100:4:aa:bb\n");
  const std::string hi = (dir.path / "game.hi").string();
  struct Case {
    const char* what;
    std::function<void()> arrange;
    const char* atLoad;
    const char* atExit;
    bool readsFail = false;  // until the load is over
  } cases[] = {
      {"a file whose reads fail", [&] { dir.Write("game.hi", "earlier scores"); },
       " could not be read (the disk could not be read): the game starts without it and leaves it as it is\n",
       ": the file there could not be read at the start\n", true},
      {"a file of mode 0200",
       [&] {
         dir.Write("game.hi", "earlier scores");
         fs::permissions(hi, fs::perms::owner_write);
       },
       " is a file this process may not read, not a high-score file: the game starts without it\n",
       ": the file there may not be read by this process\n"},
      {"a named pipe", [&] { ASSERT_EQ(mkfifo(hi.c_str(), 0644), 0); },
       " is a named pipe (FIFO), not a high-score file: the game starts without it\n", nullptr},
  };
  Game::script = [](int frame) {
    if (frame == 0) SetBytes(0x100, {0xaa, 1, 2, 0xbb});
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(hi);
    c.arrange();
    const fs::file_status before = fs::symlink_status(hi);
    std::unique_ptr<PipeWatch> watch;
    if (fs::is_fifo(before)) watch = std::make_unique<PipeWatch>(hi);
    {
      PermissionsHold hold;
      ASSERT_TRUE(hold.Active());
      LogCapture log;
      FakeCpu::Clear();
      fakevfs::Clear();
      fakevfs::readError = c.readsFail ? EIO : 0;
      fakevfs::readSuffix = ".hi";
      PlatformUseHostFiles(&fakevfs::kInterface, 2);
      Start("game");
      PlatformUseHostFiles(nullptr, 0);
      fakevfs::Clear();
      Frames(2);  // a complete table: the exit would write it
      Stop();
      EXPECT_TRUE(LogCapture::Has("2:" + hi + c.atLoad));
      if (c.atExit) {
        EXPECT_TRUE(LogCapture::Has("3:The high scores were not saved to " + hi + c.atExit));
      }
    }
    if (watch) {
      EXPECT_FALSE(watch->Opened());
    }
    EXPECT_EQ(fs::symlink_status(hi).type(), before.type());
    EXPECT_EQ(fs::symlink_status(hi).permissions(), before.permissions());
    if (fs::is_regular_file(before)) {
      fs::permissions(hi, fs::perms(0600));
      EXPECT_EQ(dir.Read("game.hi"), "earlier scores");
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path), fs::directory_iterator()), 2);
  }
}

TEST_F(Hiscores, ScanReportsRecordsAndKeepsBuffersOnLoad) {
  dir.Write("hiscore.dat", "game:\n0:100:4:aa:bb\n0:200:4:aa:bb\n");
  Start("game");
  int min = 0x7FFFFFFF;
  {
    AreaCapture capture;
    HiscoreScan(ACB_READ | ACB_RUNAHEAD, &min);
    ASSERT_EQ(AreaCapture::areas.size(), 2u);
    EXPECT_EQ(AreaCapture::areas[1].name, "HiscoreMemRange[i]");
    EXPECT_EQ(AreaCapture::areas[1].length, sizeof(HiscoreMemRange));
  }
  EXPECT_EQ(min, 0x029743);  // replaced, not raised

  const std::vector<HiscoreMemRange> before = Records();
  CindAcbFn saved = CindAcb;
  CindAcb = [](CindStateArea* a) {
    std::memset(a->data, 0xEE, a->length);  // a load from an image of another run
    return 0;
  };
  HiscoreScan(ACB_WRITE | ACB_RUNAHEAD, nullptr);
  CindAcb = saved;
  const std::vector<HiscoreMemRange> after = Records();
  EXPECT_EQ(after[0].Data, before[0].Data);
  EXPECT_EQ(after[0].Length, 4u);
  Stop();  // frees the buffers it still owns

  // Switched off during a run: the table is emptied all the same.
  Start("game");
  EnableHiscores = 0;
  Stop();
  EXPECT_EQ(Debug_HiscoreInitted, 0);
  EXPECT_TRUE(Records().empty());
}

}  // namespace
