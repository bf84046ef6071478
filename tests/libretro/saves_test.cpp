// What the user stores stays stored: the NVRAM and memory card files across option changes, files
// the core cannot read, folders it cannot write and hosts that take a write in pieces.
#include <fcntl.h>
#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "fake_vfs.h"
#include "loader_fixture.h"

namespace host {
namespace {

const Bytes kRom = {1, 2, 3, 4};

std::vector<uint8_t> Pattern(size_t n, unsigned seed) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; i++) v[i] = uint8_t(i * seed + i / 251);
  return v;
}

std::string AsText(const std::vector<uint8_t>& v) { return std::string(v.begin(), v.end()); }

std::string CardHeader(int32_t size, int32_t writer, int32_t minimum = 0) {
  std::string h = "ZY1 ZC1 ";
  for (int32_t v : {size, writer, minimum, 0, 0, 0})
    for (int i = 0; i < 4; i++) h += char(uint32_t(v) >> (8 * i));
  return h;
}

size_t FilesIn(const fs::path& folder) {
  return size_t(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

// A folder nobody may write into, root included: its write bits go, and while it lives the process
// runs without the two capabilities that let root pass permission checks.
class ReadOnlyFolder {
 public:
  explicit ReadOnlyFolder(fs::path path) : path_(std::move(path)) {
    fs::permissions(path_, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
    if (syscall(SYS_capget, &head_, saved_) == 0) {
      __user_cap_data_struct lowered[2] = {saved_[0], saved_[1]};
      lowered[0].effective &= ~(1u << CAP_DAC_OVERRIDE | 1u << CAP_DAC_READ_SEARCH);
      lowered_ = syscall(SYS_capset, &head_, lowered) == 0;
    }
    const std::string probe = (path_ / "probe").string();
    const int fd = open(probe.c_str(), O_CREAT | O_EXCL | O_WRONLY, 0644);
    readOnly_ = fd < 0;
    if (fd >= 0) {
      close(fd);
      unlink(probe.c_str());
    }
  }
  ~ReadOnlyFolder() {
    if (lowered_) syscall(SYS_capset, &head_, saved_);
    fs::permissions(path_, fs::perms::owner_write, fs::perm_options::add);
  }
  bool ReadOnly() const { return readOnly_; }

 private:
  fs::path path_;
  __user_cap_header_struct head_ = {_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct saved_[2] = {};
  bool lowered_ = false, readOnly_ = false;
};

class SavesTest : public LoaderTest {
 protected:
  fs::path folder = save / "zyvo";
  fs::path nvram = folder / "game.fs", card = folder / "shared.memcard";

  // A cartridge game whose machine reports an NVRAM area and a card area of these bytes.
  void Cartridge(const std::vector<uint8_t>& nv, const std::vector<uint8_t>& cardBytes) {
    Rows({MakeRow("game", HARDWARE_SNK_NEOGEO, CDF_WORKING, 320, 224)});
    FakeMachine::roms = {Rom("a.bin", kRom)};
    FakeMachine::areas = {{"NVRAM", nv, ACB_NVRAM}, {"Memory card", cardBytes, ACB_MEMCARD}};
    WriteZip(roms / "game.zip", {Stored("a.bin", kRom)});
    h.variables["zyvo-memcard-mode"] = "shared";
  }
  std::vector<uint8_t>& Nvram() { return FakeMachine::areas[0].data; }
  std::vector<uint8_t>& Card() { return FakeMachine::areas[1].data; }
  void Load() {
    ASSERT_TRUE(LoadGame(roms / "game.zip"));
    ASSERT_FALSE(bErrorScreen) << gui_get_message();
  }
  bool Shown(const std::string& text) const {
    for (const std::string& m : h.messages)
      if (m.find(text) != std::string::npos) return true;
    return false;
  }
  void TearDown() override {
    LoaderTest::TearDown();
    nMemcardMode = 0;
    nMemcardMinVersion = 0;
  }
};

// A card saved in one session survives a session that started without a card and turned it on
// while playing, and the session after reads it whole.
TEST_F(SavesTest, CardSurvivesAModeSwitchMidSession) {
  Cartridge({1, 2, 3}, std::vector<uint8_t>(8, 0x42));
  Start();
  Load();
  retro_unload_game();
  const std::string written = ReadText(card);
  ASSERT_EQ(written.size(), 32u + 8u);

  h.variables["zyvo-memcard-mode"] = "disabled";
  Card().assign(16, 0);  // the machine's blank card, of another size
  Load();
  h.variables["zyvo-memcard-mode"] = "shared";
  h.answers[RETRO_ENVIRONMENT_GET_VARIABLE_UPDATE] = [](void* data) {
    *static_cast<bool*>(data) = true;
    return true;
  };
  retro_run();
  h.answers.clear();
  ASSERT_EQ(nMemcardMode, 1);
  retro_unload_game();
  EXPECT_EQ(ReadText(card), written);

  Card().assign(8, 0);
  Load();
  EXPECT_EQ(Card(), std::vector<uint8_t>(8, 0x42));
  retro_unload_game();
  EXPECT_EQ(ReadText(card), written);
}

// A file the core does not read as its own whole is set aside under a name no earlier copy has,
// the log and the screen say so, and the game runs with what the machine starts with; the next save
// writes a file of the right form in its place.
TEST_F(SavesTest, FilesTheCoreCannotReadAreSetAside) {
  const size_t kNvram = 16384, kCard = 16;
  const std::vector<uint8_t> freshNvram = Pattern(kNvram, 3), freshCard = Pattern(kCard, 5);
  struct Case {
    const char* what;
    const char* file;
    std::string contents;
    size_t saved;  // length of the file written in its place at unload
  } cases[] = {
      {"NVRAM file of 100 bytes", "game.fs", AsText(Pattern(100, 7)), kNvram},
      {"NVRAM file of 1 MiB", "game.fs", AsText(Pattern(1 << 20, 11)), kNvram},
      {"card header larger than the card", "shared.memcard", CardHeader(32 + 18, 0x100003) + std::string(18, 'q'), 32 + kCard},
      {"card longer than its header", "shared.memcard", CardHeader(32 + 16, 0x100003) + std::string(21, 'q'), 32 + kCard},
      {"card of an older writer", "shared.memcard", CardHeader(32 + 16, 0x029712) + std::string(16, 'q'), 32 + kCard},
      {"raw card longer than half the card", "shared.memcard", std::string(9, 'r'), 32 + kCard},
  };
  Cartridge(freshNvram, freshCard);
  FakeMachine::minVersion = 0x029713;
  Start();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(save);
    const fs::path path = folder / c.file;
    const std::string aside = path.string() + ".unread", second = path.string() + ".unread-2";
    for (const std::string& contents : {c.contents, c.contents + "x"}) {
      WriteText(path, contents);
      Nvram() = freshNvram;
      Card() = freshCard;
      h.logs.clear();
      h.messages.clear();
      Load();
      EXPECT_EQ(h.LevelCount(RETRO_LOG_ERROR), 0);
      EXPECT_EQ(Nvram(), freshNvram);
      EXPECT_EQ(Card(), freshCard);
      const std::string& kept = contents == c.contents ? aside : second;
      const std::string line = "[Zyvo] " + path.string() + " is not a save file this core can read: it was kept as " + kept;
      EXPECT_TRUE(h.Logged(RETRO_LOG_WARN, line));
      EXPECT_TRUE(Shown(line));
      retro_unload_game();
      EXPECT_EQ(ReadText(kept), contents);
      EXPECT_EQ(ReadText(path).size(), c.saved);
    }
    EXPECT_EQ(ReadText(aside), c.contents);  // the second copy took a name of its own
  }
}

// A save that cannot be written names the file in an error line and on screen, and leaves the file
// of the earlier session as it was.
TEST_F(SavesTest, FailedSavesSayWhichFileAndKeepIt) {
  Cartridge(Pattern(64, 3), std::vector<uint8_t>(8, 0x42));
  h.messageVersion = 1;
  Start();
  Load();
  retro_unload_game();
  const std::string nvramBefore = ReadText(nvram), cardBefore = ReadText(card);
  ASSERT_EQ(nvramBefore.size(), 64u);
  ASSERT_EQ(cardBefore.size(), 40u);

  ReadOnlyFolder readOnly(folder);
  if (!readOnly.ReadOnly()) GTEST_SKIP() << "no read-only folder can be made here";
  Load();
  Nvram() = Pattern(64, 9);
  Card().assign(8, 0x17);
  h.logs.clear();
  h.messages.clear();
  retro_unload_game();
  for (const fs::path& p : {nvram, card}) {
    const std::string line = "[Zyvo] Could not save " + p.string();
    EXPECT_TRUE(h.Logged(RETRO_LOG_ERROR, line)) << p;
    EXPECT_TRUE(Shown("ext:" + line)) << p;
  }
  EXPECT_EQ(ReadText(nvram), nvramBefore);
  EXPECT_EQ(ReadText(card), cardBefore);
  EXPECT_EQ(FilesIn(folder), 2u);
}

// A host may take fewer bytes a write than asked: a 16 KiB NVRAM and a 16 KiB card still arrive
// whole through one that takes 1,000 bytes a call, and nothing is left beside them.
TEST_F(SavesTest, HostsThatWriteInPieces) {
  for (unsigned version : {2u, 3u}) {
    SCOPED_TRACE(version);
    fs::remove_all(save);
    Cartridge(Pattern(16384, 3), Pattern(16384, 5));
    h.vfs = &fakevfs::kInterface;
    h.vfsVersion = version;
    fakevfs::Clear();
    fakevfs::writeLimit = 1000;
    Start();
    Load();
    h.logs.clear();
    retro_unload_game();
    EXPECT_EQ(h.LevelCount(RETRO_LOG_ERROR), 0);
    EXPECT_EQ(ReadText(nvram), AsText(Nvram()));
    EXPECT_EQ(ReadText(card), CardHeader(32 + 16384, nCindVer) + AsText(Card()));
    EXPECT_EQ(FilesIn(folder), 2u);
    EXPECT_GE(fakevfs::Count("write"), 2 * 17);
    retro_deinit();
  }
  fakevfs::Clear();
}

}  // namespace
}  // namespace host
