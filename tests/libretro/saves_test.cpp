// What the user stores stays stored: the NVRAM and memory card files across option changes, files
// the core cannot read, folders it cannot write, what the user arranged around the files and hosts
// that take a write in pieces.
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <memory>

#include "fake_vfs.h"
#include "file_guards.h"
#include "loader_fixture.h"
#include "platform/file/file_stream_seams.h"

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

// A folder nobody may write into, root included: its write bits go, and while it lives root is held
// to the permissions.
class ReadOnlyFolder {
 public:
  explicit ReadOnlyFolder(fs::path path) : path_(std::move(path)) {
    fs::permissions(path_, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
    hold_ = std::make_unique<PermissionsHold>();
    const std::string probe = (path_ / "probe").string();
    const int fd = open(probe.c_str(), O_CREAT | O_EXCL | O_WRONLY, 0644);
    readOnly_ = fd < 0;
    if (fd >= 0) {
      close(fd);
      unlink(probe.c_str());
    }
  }
  ~ReadOnlyFolder() {
    hold_.reset();
    fs::permissions(path_, fs::perms::owner_write, fs::perm_options::add);
  }
  bool ReadOnly() const { return readOnly_; }

 private:
  fs::path path_;
  std::unique_ptr<PermissionsHold> hold_;
  bool readOnly_ = false;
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

// The headered NVRAM form is converted to the plain one at the exit: only a file that holds the
// NVRAM and nothing more is read so; one holding more is set aside whole.
TEST_F(SavesTest, AHeaderedNvramIsConvertedOnlyWhenItHoldsNothingMore) {
  const std::vector<uint8_t> saved = Pattern(64, 3), fresh = Pattern(64, 5);
  Cartridge(saved, std::vector<uint8_t>(8, 0x42));
  Start();
  Load();
  std::string made = (save / "made.fs").string();
  ASSERT_EQ(CindStateSave(made.data(), 0), 0);
  const std::string headered = ReadText(made);
  retro_unload_game();
  struct Case {
    const char* what;
    std::string contents;
    bool converted;
  } cases[] = {
      {"the NVRAM alone", headered, true},
      {"the NVRAM and bytes after it", headered + "more", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(folder);
    WriteText(nvram, c.contents);
    Nvram() = fresh;
    h.logs.clear();
    Load();
    EXPECT_EQ(h.Logged(RETRO_LOG_INFO, "[Zyvo] Headered & compressed EEPROM successfully loaded from " + nvram.string()), c.converted);
    EXPECT_EQ(Nvram(), c.converted ? saved : fresh);
    retro_unload_game();
    EXPECT_EQ(ReadText(nvram), AsText(c.converted ? saved : fresh));
    if (!c.converted) {
      EXPECT_EQ(ReadText(nvram.string() + ".unread"), c.contents);
    }
  }
}

// A save that fails where no file was says so, and does not claim a file it kept.
TEST_F(SavesTest, AFailedSaveWithNoFileThereKeepsNone) {
  Cartridge(Pattern(64, 3), std::vector<uint8_t>(8, 0x42));
  h.messageVersion = 1;
  Start();
  fs::create_directories(folder);
  ReadOnlyFolder readOnly(folder);
  if (!readOnly.ReadOnly()) GTEST_SKIP() << "no read-only folder can be made here";
  Load();
  retro_unload_game();
  EXPECT_EQ(h.LevelCount(RETRO_LOG_ERROR), 2);
  for (const fs::path& p : {nvram, card}) {
    const std::string line = "[Zyvo] Could not save " + p.string() + " (the folder is read-only)\n";
    EXPECT_TRUE(h.Logged(RETRO_LOG_ERROR, line)) << p;
    EXPECT_TRUE(Shown("ext:" + line)) << p;
  }
  EXPECT_FALSE(h.Logged(RETRO_LOG_ERROR, "as it was"));
  EXPECT_EQ(FilesIn(folder), 0u);
}

// A file system that refuses a change of mode: both saves go through, and each says that its file
// could not keep its permissions, in the log and on screen.
TEST_F(SavesTest, SavesThatCannotKeepThePermissionsSaySo) {
  Cartridge(Pattern(64, 3), std::vector<uint8_t>(8, 0x42));
  h.messageVersion = 1;
  Start();
  Load();
  retro_unload_game();
  for (const fs::path& p : {nvram, card}) fs::permissions(p, fs::perms(0644));
  const int refused = WithSystemCallFailing(SYS_fchmod, EPERM, [&] {
    Load();
    Nvram() = Pattern(64, 9);
    h.logs.clear();
    h.messages.clear();
    retro_unload_game();
    int wrong = 0;
    for (const fs::path& p : {nvram, card}) {
      const std::string line = "[Zyvo] Saved " + p.string() + ", but it could not keep its permissions: only its owner may read and write it now\n";
      if (!h.Logged(RETRO_LOG_WARN, line) || !Shown(line)) {
        std::fprintf(stderr, "no line: %s", line.c_str());
        wrong++;
      }
    }
    return wrong;
  });
  if (refused < 0) GTEST_SKIP() << "no system call can be made to fail here";
  EXPECT_EQ(refused, 0);
  EXPECT_EQ(ReadText(nvram), AsText(Pattern(64, 9)));
  for (const fs::path& p : {nvram, card}) EXPECT_EQ(fs::status(p).permissions(), fs::perms(0600)) << p;
}

// What stands in a folder, as the user sees it: each entry's kind, a link's target, a file's
// permissions and bytes.
std::map<std::string, std::string> Listing(const fs::path& folder) {
  std::map<std::string, std::string> out;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const fs::file_status st = fs::symlink_status(entry.path());
    std::string& what = out[entry.path().filename().string()];
    if (fs::is_symlink(st)) {
      what = "link to " + fs::read_symlink(entry.path()).string();
    } else if (fs::is_regular_file(st)) {
      what = "file " + std::to_string(int(st.permissions())) + " " + ReadText(entry.path());
    } else {
      what = "kind " + std::to_string(int(st.type()));
    }
  }
  return out;
}

// What stands at a save's place and is no file this session may read is never opened: the load
// names it in a warning, the game starts with what the machine gives, and after the exit it is
// there as it was (the save over it fails and says so). A pipe would hold the load for good. A
// card the core cannot read that its user made read-only keeps its name too.
TEST_F(SavesTest, WhatIsNoReadableFileIsNeverOpenedAndStays) {
  const std::vector<uint8_t> freshNvram = Pattern(64, 3), freshCard(8, 0x42);
  auto pipe = [](const fs::path& p) { ASSERT_EQ(mkfifo(p.c_str(), 0644), 0); };
  auto device = [](const fs::path& p) { fs::create_symlink("/dev/zero", p); };
  auto socketAt = [](const fs::path& p) {
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_TRUE(BindSocketAt(fd, p.string()));
    close(fd);  // the socket's entry stays
  };
  auto loop = [](const fs::path& p) {
    fs::create_symlink(p.filename().string() + ".b", p);
    fs::create_symlink(p.filename(), p.string() + ".b");
  };
  auto chain = [](const fs::path& p) {  // 41 links in a row to a save of the right length
    WriteText(p.string() + ".41", std::string(64, 'c'));
    fs::create_symlink(p.filename().string() + ".1", p);
    for (int n = 1; n <= 40; n++) fs::create_symlink(p.filename().string() + "." + std::to_string(n + 1), p.string() + "." + std::to_string(n));
  };
  auto closed = [](fs::perms mode) {
    return [=](const fs::path& p) {
      WriteText(p, std::string(64, 's'));
      fs::permissions(p, mode);
    };
  };
  auto readOnlyForeign = [](const fs::path& p) {
    WriteText(p, "not a save of this core");
    fs::permissions(p, fs::perms(0444));
  };
  const char* const kNoFile = "[Zyvo] %s is %s, not a save file: the game starts without it\n";
  const char* const kUnreadable = "[Zyvo] %s may not be read by this process: the game starts without it and leaves it as it is\n";
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> arrange;
    const char* atLoad;
    const char* name;  // what the line calls it
    bool closedToRoot;  // root must be held to the permissions
  } cases[] = {
      {"named pipes", pipe, kNoFile, "a named pipe (FIFO)", false},
      {"links to a device", device, kNoFile, "a device", false},
      {"sockets", socketAt, kNoFile, "a socket", false},
      {"links that go round", loop, kNoFile, "a link that leads round in a loop", false},
      {"chains of 41 links", chain, kNoFile, "a chain of more than 40 links", false},
      {"files of mode 0000", closed(fs::perms::none), kUnreadable, nullptr, true},
      {"files of mode 0200", closed(fs::perms::owner_write), kUnreadable, nullptr, true},
      {"read-only files the core cannot read",  readOnlyForeign,
       "[Zyvo] %s is not a save file this core can read and is read-only: the game starts without it and leaves it as it is\n", nullptr, false},
  };
  Cartridge(freshNvram, freshCard);
  h.messageVersion = 1;
  Start();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(save);
    fs::create_directories(folder);
    for (const fs::path& p : {nvram, card}) c.arrange(p);
    const auto before = Listing(folder);
    std::vector<std::unique_ptr<PipeWatch>> watches;
    if (fs::is_fifo(fs::symlink_status(nvram))) {
      for (const fs::path& p : {nvram, card}) watches.push_back(std::make_unique<PipeWatch>(p.string()));
    }
    Nvram() = Pattern(64, 9);
    Card().assign(8, 0x17);
    const std::vector<uint8_t> startNvram = Nvram(), startCard = Card();
    h.logs.clear();
    h.messages.clear();
    {
      PermissionsHold hold;
      if (c.closedToRoot && !hold.Active()) {
        ADD_FAILURE() << "root could not be held to the permissions";
        continue;
      }
      Load();
      EXPECT_EQ(h.LevelCount(RETRO_LOG_ERROR), 0);
      for (const fs::path& p : {nvram, card}) {
        char line[1024];
        std::snprintf(line, sizeof(line), c.atLoad, p.c_str(), c.name);
        EXPECT_TRUE(h.Logged(RETRO_LOG_WARN, line)) << line;
        EXPECT_TRUE(Shown(line)) << line;
      }
      EXPECT_EQ(Nvram(), startNvram);
      EXPECT_EQ(Card(), startCard);
      retro_unload_game();
      EXPECT_EQ(h.LevelCount(RETRO_LOG_ERROR), 2);  // neither save went over what is there
    }
    for (const auto& watch : watches) EXPECT_FALSE(watch->Opened());
    EXPECT_EQ(Listing(folder), before);
  }
}

// The line a save file's path fills in.
std::string Line(const char* form, const fs::path& path) {
  char text[1024];
  std::snprintf(text, sizeof(text), form, path.c_str());
  return text;
}

// What the user arranged around the save files stays, on the OS's files and on a host's: a link
// keeps pointing at a file that gets the save, a read-only file is not replaced and the save says
// so, a link at a temporary file's name is not touched while what interrupted saves left is taken
// away, and a folder in a file's place is named at the load (the game starts without it) and at the
// exit.
TEST_F(SavesTest, SavesKeepWhatTheUserArranged) {
  const fs::path elsewhere = save / "elsewhere";
  auto toElsewhere = [&](const fs::path& p) {
    fs::create_directories(elsewhere);
    fs::rename(p, elsewhere / p.filename());
    fs::create_symlink(fs::path("..") / "elsewhere" / p.filename(), p);
  };
  auto linkKept = [&](const fs::path& p) {
    ASSERT_TRUE(fs::is_symlink(p));
    EXPECT_EQ(fs::read_symlink(p), fs::path("..") / "elsewhere" / p.filename());
    EXPECT_EQ(FilesIn(elsewhere), 2u);
  };
  const std::string unreadable = "not a save of this core";
  auto toElsewhereUnreadable = [&](const fs::path& p) {
    toElsewhere(p);
    WriteText(elsewhere / p.filename(), unreadable);
  };
  auto setAsideBehindLink = [&](const fs::path& p) {
    const fs::path aside = fs::canonical(elsewhere) / (p.filename().string() + ".unread");
    EXPECT_TRUE(h.Logged(RETRO_LOG_WARN, "[Zyvo] " + p.string() + " is not a save file this core can read: it was kept as " + aside.string()));
    EXPECT_EQ(ReadText(aside), unreadable);
    ASSERT_TRUE(fs::is_symlink(p));
    EXPECT_EQ(fs::read_symlink(p), fs::path("..") / "elsewhere" / p.filename());
  };
  auto readOnly = [](const fs::path& p) { fs::permissions(p, fs::perms(0444)); };
  auto stillReadOnly = [](const fs::path& p) { EXPECT_EQ(fs::status(p).permissions(), fs::perms(0444)); };
  auto linkAtTempName = [](const fs::path& p) { fs::create_symlink("someone's", p.string() + ".part"); };
  auto linkKeptAtTempName = [](const fs::path& p) { EXPECT_EQ(fs::read_symlink(p.string() + ".part"), "someone's"); };
  // What saves killed before their commit left: the next save takes it away.
  auto interruptedSaves = [](const fs::path& p) {
    for (const char* part : {".part", ".part-2", ".part-7"}) WriteText(p.string() + part, "cut short");
  };
  auto leftoversGone = [](const fs::path& p) {
    for (const char* part : {".part", ".part-2", ".part-7"}) EXPECT_FALSE(fs::exists(p.string() + part));
  };
  // A file system that gives no locks (an NFS mount without its lock service), where saves killed an
  // hour ago left their files: saves go on, and take those away.
  auto noLocksAndOldLeftovers = [&](const fs::path& p) {
    static const RfileSeams noLocks = {ENOLCK, false, nullptr};
    rfseams(&noLocks);
    interruptedSaves(p);
    const timespec anHourAgo[2] = {{time(nullptr) - 3600, 0}, {time(nullptr) - 3600, 0}};
    for (const char* part : {".part", ".part-2", ".part-7"}) utimensat(AT_FDCWD, (p.string() + part).c_str(), anHourAgo, 0);
  };
  auto toFolder = [](const fs::path& p) {
    fs::remove(p);
    fs::create_directories(p / "child");
  };
  auto folderKept = [](const fs::path& p) { EXPECT_TRUE(fs::is_directory(p / "child")); };
  const char* const kFolderAtLoad = "[Zyvo] %s is a folder, not a save file: the game starts without it\n";
  const char* const kFolderAtExit = "[Zyvo] Could not save %s (a folder of that name stands in its place)\n";
  const char* const kReadOnlyAtExit = "[Zyvo] Could not save %s (the file is read-only): the file on disk is as it was\n";
  struct Case {
    const char* what;
    unsigned vfs;  // the version of the host's file system lent; 0 for none
    std::function<void(const fs::path&)> arrange;  // on each file, after a first session wrote it
    bool saved;                                    // the second session's bytes reach the file
    const char* atLoad;                            // a warning at the load, of the file's path
    const char* atExit;                            // an error at the exit
    std::function<void(const fs::path&)> check;
    size_t files;  // in the save folder afterwards
  } cases[] = {
      {"links to files elsewhere", 0, toElsewhere, true, nullptr, nullptr, linkKept, 2},
      {"links to files elsewhere, host's files", 3, toElsewhere, true, nullptr, nullptr, linkKept, 2},
      {"links to files the core cannot read", 0, toElsewhereUnreadable, true, nullptr, nullptr, setAsideBehindLink, 2},
      {"links to files the core cannot read, host's files", 3, toElsewhereUnreadable, true, nullptr, nullptr, setAsideBehindLink, 2},
      {"read-only files", 0, readOnly, false, nullptr, kReadOnlyAtExit, stillReadOnly, 2},
      {"read-only files, host's files", 3, readOnly, false, nullptr, kReadOnlyAtExit, stillReadOnly, 2},
      {"temporary files' names taken by links, host's streams", 2, linkAtTempName, true, nullptr, nullptr, linkKeptAtTempName, 4},
      {"temporary files' names taken by links, host's files", 3, linkAtTempName, true, nullptr, nullptr, linkKeptAtTempName, 4},
      {"temporary files of interrupted saves", 0, interruptedSaves, true, nullptr, nullptr, leftoversGone, 2},
      {"temporary files of interrupted saves, host's streams", 2, interruptedSaves, true, nullptr, nullptr, leftoversGone, 2},
      {"temporary files of interrupted saves, host's files", 3, interruptedSaves, true, nullptr, nullptr, leftoversGone, 2},
      {"no locks", 0, noLocksAndOldLeftovers, true, nullptr, nullptr, leftoversGone, 2},
      {"no locks, host's streams", 2, noLocksAndOldLeftovers, true, nullptr, nullptr, leftoversGone, 2},
      {"no locks, host's files", 3, noLocksAndOldLeftovers, true, nullptr, nullptr, leftoversGone, 2},
      {"folders in the files' places", 0, toFolder, false, kFolderAtLoad, kFolderAtExit, folderKept, 2},
      {"folders in the files' places, host's streams", 2, toFolder, false, kFolderAtLoad, kFolderAtExit, folderKept, 2},
      {"folders in the files' places, host's files", 3, toFolder, false, kFolderAtLoad, kFolderAtExit, folderKept, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(save);
    Cartridge(Pattern(64, 3), std::vector<uint8_t>(8, 0x42));
    h.vfs = c.vfs ? &fakevfs::kInterface : nullptr;
    h.vfsVersion = c.vfs;
    h.messageVersion = 1;
    Start();
    Load();
    retro_unload_game();
    const std::string before[] = {ReadText(nvram), ReadText(card)};
    for (const fs::path& p : {nvram, card}) c.arrange(p);

    h.logs.clear();
    h.messages.clear();
    Load();
    EXPECT_EQ(h.LevelCount(RETRO_LOG_ERROR), 0);
    for (const fs::path& p : {nvram, card}) {
      if (!c.atLoad) continue;
      EXPECT_TRUE(h.Logged(RETRO_LOG_WARN, Line(c.atLoad, p))) << p;
      EXPECT_TRUE(Shown(Line(c.atLoad, p))) << p;
    }
    Nvram() = Pattern(64, 9);
    Card().assign(8, 0x17);
    const std::string after[] = {AsText(Nvram()), CardHeader(32 + 8, nCindVer) + AsText(Card())};
    retro_unload_game();
    EXPECT_EQ(h.LevelCount(RETRO_LOG_ERROR), c.atExit ? 2 : 0);
    int i = 0;
    for (const fs::path& p : {nvram, card}) {
      if (c.atExit) {
        EXPECT_TRUE(h.Logged(RETRO_LOG_ERROR, Line(c.atExit, p))) << p;
        EXPECT_TRUE(Shown("ext:" + Line(c.atExit, p))) << p;
      }
      if (!fs::is_directory(p)) {
        EXPECT_EQ(ReadText(p), c.saved ? after[i] : before[i]) << p;
      }
      c.check(p);
      i++;
    }
    EXPECT_EQ(FilesIn(folder), c.files);
    rfseams(nullptr);
    retro_deinit();
  }
  h.vfs = nullptr;
  fakevfs::Clear();
}

// A save file whose reads fail (a bad sector under it, at the first read or a later one) is no file
// read: the load names it with the cause, the game starts without it, and no save of the session
// goes over it, even once it can be read. It is not set aside either: it stays as it is.
TEST_F(SavesTest, FilesWhoseReadsFailAreKept) {
  struct Case {
    const char* what;
    const char* suffix;
    int readFrom;
  } cases[] = {
      {"NVRAM, every read fails", ".fs", 1},
      {"NVRAM, the second read fails", ".fs", 2},
      {"card, every read fails", ".memcard", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(save);
    Cartridge(Pattern(64, 3), std::vector<uint8_t>(8, 0x42));
    h.vfs = &fakevfs::kInterface;
    h.vfsVersion = 3;
    h.messageVersion = 1;
    fakevfs::Clear();
    Start();
    Load();
    retro_unload_game();
    const fs::path failing = std::string(c.suffix) == ".fs" ? nvram : card, other = failing == nvram ? card : nvram;
    const std::string before = ReadText(failing);
    fakevfs::readError = EIO;
    fakevfs::readSuffix = c.suffix;
    fakevfs::readFrom = c.readFrom;
    Nvram() = Pattern(64, 9);
    Card().assign(8, 0x17);
    const std::vector<uint8_t> startNvram = Nvram(), startCard = Card();
    h.logs.clear();
    h.messages.clear();
    Load();
    fakevfs::readError = 0;  // readable again before the exit
    const std::string atLoad = "[Zyvo] " + failing.string() + " could not be read (the disk could not be read): "
                               "the game starts without it and leaves it as it is\n";
    EXPECT_TRUE(h.Logged(RETRO_LOG_WARN, atLoad)) << atLoad;
    EXPECT_TRUE(Shown(atLoad));
    EXPECT_EQ(failing == nvram ? Nvram() : Card(), failing == nvram ? startNvram : startCard);
    retro_unload_game();
    EXPECT_EQ(h.LevelCount(RETRO_LOG_ERROR), 1);
    EXPECT_TRUE(h.Logged(RETRO_LOG_ERROR, "[Zyvo] " + failing.string() + " was not saved: the file there is not one this session read\n"));
    EXPECT_TRUE(ReadText(failing) == before);
    EXPECT_NE(ReadText(other), "");
    EXPECT_EQ(FilesIn(folder), 2u);
    retro_deinit();
  }
  h.vfs = nullptr;
  fakevfs::Clear();
}

// A host may take fewer bytes a write than asked: a 16 KiB NVRAM and a 16 KiB card still arrive
// whole through one that takes 1,000 bytes a call. A host whose buffered file loses 4 KiB in the
// middle and reports them written (a disk full for a moment) leaves both files as the session before
// wrote them, and the log says why. Nothing is left beside them either way.
TEST_F(SavesTest, HostsThatWriteInPiecesOrLoseAChunk) {
  struct Case {
    const char* what;
    unsigned version;
    uint64_t writeLimit;
    int dropWrite;
  } cases[] = {
      {"in pieces, host's streams", 2, 1000, 0},
      {"in pieces, host's files", 3, 1000, 0},
      {"4 KiB lost, host's streams", 2, 4096, 2},
      {"4 KiB lost, host's files", 3, 4096, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(save);
    Cartridge(Pattern(16384, 3), Pattern(16384, 5));
    h.vfs = &fakevfs::kInterface;
    h.vfsVersion = c.version;
    fakevfs::Clear();
    Start();
    Load();
    retro_unload_game();
    const std::string before[] = {ReadText(nvram), ReadText(card)};
    fakevfs::writeLimit = c.writeLimit;
    fakevfs::dropSuffix = ".part";
    fakevfs::dropWrite = c.dropWrite;
    Load();
    Nvram() = Pattern(16384, 9);
    Card() = Pattern(16384, 11);
    h.logs.clear();
    retro_unload_game();
    if (c.dropWrite) {
      EXPECT_EQ(h.LevelCount(RETRO_LOG_ERROR), 2);
      int i = 0;
      for (const fs::path& p : {nvram, card}) {
        EXPECT_TRUE(h.Logged(RETRO_LOG_ERROR, Line("[Zyvo] Could not save %s (part of what was written did not reach the file): "
                                                   "the file on disk is as it was\n", p)))
            << p;
        EXPECT_TRUE(ReadText(p) == before[i++]) << p;
      }
    } else {
      EXPECT_EQ(h.LevelCount(RETRO_LOG_ERROR), 0);
      EXPECT_TRUE(ReadText(nvram) == AsText(Nvram()));
      EXPECT_TRUE(ReadText(card) == CardHeader(32 + 16384, nCindVer) + AsText(Card()));
      EXPECT_GE(fakevfs::Count("write"), 2 * 17);
    }
    EXPECT_EQ(FilesIn(folder), 2u);
    retro_deinit();
  }
  fakevfs::Clear();
}

}  // namespace
}  // namespace host
