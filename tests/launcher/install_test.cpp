// Install and start, in a temporary program folder, with a fake window and a stand-in game program.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "launcher/launcher_install.h"

namespace {

namespace fs = std::filesystem;

// Runs the launcher's install-and-start path against real files in a temporary program folder.
// FakeUi supplies the path boxes and records warnings, status, views and process ids, while a
// small test program takes the game's place and reports its arguments, working folder and
// descriptors. The Install fixture points the global g_launcher at both before each test. Tests
// fill the boxes, call LauncherInstallAndPlay, then compare the folders, the recorded UI calls
// and, through WaitForStart, the report. The texts below are written out in full so that the exact
// wording is compared.
const char kMsgSelect[] = "Selecione os tres arquivos: CHD, neocdz.zip e neogeo.zip.";
const char kMsgNames[] = "Verifique os nomes: jogo .chd, neocdz.zip e neogeo.zip.";
const char kMsgNoProgram[] = "Executavel original nao encontrado em Support.";
// Ends in a space because the name of the offending file is appended.
const char kMsgOtherChd[] = "Ja existe outro arquivo .chd na pasta Support, e o jogo aceita apenas um. Remova ou renomeie: ";
const char kMsgCopy[] = "Nao foi possivel copiar os arquivos. Verifique espaco livre e permissoes.";
const char kMsgMissingToStart[] = "qarnplay nao foi encontrado na pasta Support.";
const char kMsgStartFailed[] = "Falha ao iniciar o jogo. Codigo Windows: ";
const char kStatusCopying[] = "Copiando os arquivos. Aguarde...";
const char kStatusStarted[] = "Jogo iniciado. Steam precisa estar aberta para jogar online.";

class FakeUi final : public LauncherUi {
 public:
  std::map<LauncherBox, std::string> boxes;
  // Empty means the user cancelled the dialog.
  std::optional<std::string> chooser_answer;
  const LauncherFilter* chooser_filter = nullptr;
  std::vector<std::string> warnings;
  // Starts with a text the tests look for later, to see that a refused action left the status
  // alone.
  std::string status = "Aguardando arquivos";
  bool main_enabled = true;
  std::vector<bool> views;  // ready flag of every view shown
  // Process ids still to be waited for: WaitForStart clears them, TearDown waits for the rest.
  std::vector<long> started;

  std::string PathText(LauncherBox box) override { return boxes[box]; }
  void SetPathText(LauncherBox box, const std::string& text) override { boxes[box] = text; }
  std::optional<std::string> ChooseFile(const LauncherFilter& filter) override {
    chooser_filter = &filter;
    return chooser_answer;
  }
  void ShowWarning(const std::string& text) override { warnings.push_back(text); }
  void SetStatus(const std::string& text) override { status = text; }
  void SetMainEnabled(bool enabled) override { main_enabled = enabled; }
  void ShowView(const LauncherView& view) override { views.push_back(view.ready); }
  void GameStarted(long pid) override { started.push_back(pid); }
};

// The file's content; a long one (a partial copy of a big file) only by its size.
std::string ReadFile(const fs::path& p) {
  // A missing file gives an empty string, not an error.
  std::ifstream in(p, std::ios::binary);
  std::string content{std::istreambuf_iterator<char>(in), {}};
  return content.size() <= 256 ? content : std::to_string(content.size()) + " bytes";
}

void WriteFile(const fs::path& p, const std::string& content) {
  fs::create_directories(p.parent_path());
  // The temporary stream closes at the end of the statement, so the content is written out before
  // the caller goes on.
  std::ofstream(p, std::ios::binary) << content;
}

// What the stand-in game program saw of its start.
struct StartReport {
  std::vector<std::string> argv;
  std::string cwd;
  std::vector<std::string> fds;  // "N target", sorted
};

// Each test gets its own folder, named by process id and test name, so parallel runs do not
// disturb each other.
class Install : public ::testing::Test {
 protected:
  fs::path dir, program, support, bios, user, report;
  FakeUi ui;

  void SetUp() override {
    dir = fs::temp_directory_path() / ("qarn-launch-" + std::to_string(getpid()) + "-" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    program = dir / "program";
    support = program / "Support";
    bios = support / "qarn-runtime" / "system" / "zyvo";
    user = dir / "user";
    report = dir / "start-report.txt";
    fs::create_directories(support);
    fs::create_directories(user);
    fs::copy_file(QARN_STAND_IN, support / "qarnplay");
    // The report path goes through the environment, which the started program inherits, and so
    // leaves its argument list as the launcher made it.
    setenv("QARN_SELF_REPORT", report.c_str(), 1);
    LauncherSetPaths(program.string());
    // g_launcher outlives the fixture: a ready flag left by the previous test would make the
    // button start the game without installing.
    g_launcher.ready = false;
    g_launcher.busy = false;
    g_launcher.ui = &ui;
  }

  void TearDown() override {
    // Waits for programs the test did not wait for, so none still runs when the folder is removed.
    for (long pid : ui.started) waitpid(static_cast<pid_t>(pid), nullptr, 0);
    // ui is a member and dies with the fixture, so the global pointer must not keep it.
    g_launcher.ui = nullptr;
    fs::remove_all(dir);
  }

  // The user's three files, chosen in the path boxes.
  void ChooseUserFiles(const std::string& chd = "jogo.chd", const std::string& cd = "neocdz.zip",
                       const std::string& cart = "neogeo.zip") {
    // A name ending in '/' is a folder.
    for (auto [box, name] : {std::pair{LauncherBox::Chd, chd}, {LauncherBox::CdBios, cd}, {LauncherBox::CartBios, cart}}) {
      if (name.empty()) {
        ui.boxes[box] = "";
      } else if (name.back() == '/') {
        fs::create_directories(user / name);
        // The slash is dropped so the box holds a path that looks like a good file name, such as
        // dir.chd, and only the kind of entry can refuse it.
        ui.boxes[box] = (user / name.substr(0, name.size() - 1)).string();
      } else {
        // The content names its source, so a test can see which file reached which target.
        WriteFile(user / name, "user " + name);
        ui.boxes[box] = (user / name).string();
      }
    }
  }

  // Waits for the one started game program to end and reads its report.
  StartReport WaitForStart() {
    StartReport r;
    EXPECT_EQ(ui.started.size(), 1u);
    // A plain return, since gtest's ASSERT macros need a function returning void.
    if (ui.started.size() != 1) return r;
    int status = 0;
    // The report is read only after the program has ended, when it is complete.
    EXPECT_EQ(waitpid(static_cast<pid_t>(ui.started[0]), &status, 0), ui.started[0]);
    ui.started.clear();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    std::istringstream in(ReadFile(report));
    for (std::string line; std::getline(in, line);) {
      // rfind with position 0 tests for a prefix; "fd 0 /dev/null" becomes "0 /dev/null".
      if (line.rfind("argv ", 0) == 0) r.argv.push_back(line.substr(5));
      if (line.rfind("cwd ", 0) == 0) r.cwd = line.substr(4);
      if (line.rfind("fd ", 0) == 0) r.fds.push_back(line.substr(3));
    }
    std::sort(r.fds.begin(), r.fds.end());
    return r;
  }

  fs::path ChdTarget() const { return support / "Dunmere Grimhold Special.chd"; }

  // Names of the files below a folder, to see that no temporary file stayed behind.
  static std::set<std::string> FilesBelow(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& e : fs::recursive_directory_iterator(folder)) {
      if (!e.is_directory()) names.insert(fs::relative(e.path(), folder).string());
    }
    return names;
  }
};

TEST_F(Install, CopiesIntoTheLayoutAndStartsTheGameInSupport) {
  ChooseUserFiles();
  // A descriptor the launcher holds open without close-on-exec must not reach the game.
  int held = open("/dev/zero", O_RDONLY);
  ASSERT_GE(held, 0);
  LauncherInstallAndPlay();
  close(held);

  // The streamed warnings[0] is evaluated only when the check fails, when there is at least one.
  EXPECT_TRUE(ui.warnings.empty()) << ui.warnings[0];
  EXPECT_EQ(ReadFile(ChdTarget()), "user jogo.chd");
  EXPECT_EQ(ReadFile(bios / "neocdz.zip"), "user neocdz.zip");
  EXPECT_EQ(ReadFile(bios / "neogeo.zip"), "user neogeo.zip");
  EXPECT_EQ(FilesBelow(support),
            (std::set<std::string>{"Dunmere Grimhold Special.chd", "qarnplay", "qarn-runtime/system/zyvo/neocdz.zip",
                                   "qarn-runtime/system/zyvo/neogeo.zip"}));
  EXPECT_EQ(ui.views, std::vector<bool>{true});
  EXPECT_TRUE(g_launcher.ready);
  EXPECT_FALSE(g_launcher.busy);
  EXPECT_TRUE(ui.main_enabled);
  EXPECT_EQ(ui.status, kStatusStarted);

  StartReport r = WaitForStart();
  EXPECT_EQ(r.argv, std::vector<std::string>{(support / "qarnplay").string()});
  EXPECT_EQ(r.cwd, support.string());
  // Exactly three entries: the held descriptor would appear as a fourth.
  EXPECT_EQ(r.fds, (std::vector<std::string>{"0 /dev/null", "1 /dev/null", "2 /dev/null"}));

  // Ready view: the main button only starts the game again, without looking at the files.
  fs::remove(ChdTarget());
  LauncherInstallAndPlay();
  EXPECT_TRUE(ui.warnings.empty());
  EXPECT_EQ(WaitForStart().cwd, support.string());
}

// The checks run before anything is written: presence first, then names, the game program, and a
// second ".chd" in Support.
TEST_F(Install, ChecksRefuseBeforeWriting) {
  struct Case {
    const char* what;
    std::string chd, cd, cart;
    const char* support_file;  // made in Support first
    bool remove_game;
    std::string message;
  };
  // Order matters: the second row has both an empty box and the bad name bios.zip, and must get
  // the message for the empty box. The name .chd is all stem with no extension, so it fails the
  // name check. velho.CHD shows that the search in Support ignores case.
  const Case cases[] = {
      {"all empty", "", "", "", nullptr, false, kMsgSelect},
      {"missing comes before a bad name", "", "bios.zip", "neogeo.zip", nullptr, false, kMsgSelect},
      {"a folder is no file", "dir.chd/", "neocdz.zip", "neogeo.zip", nullptr, false, kMsgSelect},
      {"no extension", ".chd", "neocdz.zip", "neogeo.zip", nullptr, false, kMsgNames},
      {"extension after .chd", "jogo.chd.bak", "neocdz.zip", "neogeo.zip", nullptr, false, kMsgNames},
      {"copy suffix on a BIOS", "jogo.chd", "neocdz (1).zip", "neogeo.zip", nullptr, false, kMsgNames},
      {"BIOS archives swapped", "jogo.chd", "neogeo.zip", "neocdz.zip", nullptr, false, kMsgNames},
      {"no game program", "jogo.chd", "neocdz.zip", "neogeo.zip", nullptr, true, kMsgNoProgram},
      {"another CHD in Support", "jogo.chd", "neocdz.zip", "neogeo.zip", "velho.CHD", false,
       std::string(kMsgOtherChd) + "velho.CHD"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(user);
    // Rebuilt for each row: the row without the game program would otherwise spoil the one after
    // it.
    fs::remove_all(support);
    fs::create_directories(support);
    fs::copy_file(QARN_STAND_IN, support / "qarnplay");
    if (c.remove_game) fs::remove(support / "qarnplay");
    if (c.support_file) WriteFile(support / c.support_file, "old");
    ChooseUserFiles(c.chd, c.cd, c.cart);
    // Taken after the row's own changes, so any difference comes from the launcher.
    std::set<std::string> before = FilesBelow(support);
    ui.warnings.clear();

    LauncherInstallAndPlay();
    EXPECT_EQ(ui.warnings, std::vector<std::string>{c.message});
    EXPECT_EQ(FilesBelow(support), before);
    // FilesBelow skips folders, so an empty runtime folder has to be looked for here.
    EXPECT_FALSE(fs::exists(support / "qarn-runtime"));
    EXPECT_EQ(ui.status, "Aguardando arquivos");
    EXPECT_TRUE(ui.views.empty());
    EXPECT_TRUE(ui.started.empty());
  }
}

TEST_F(Install, NamesAreComparedWithoutCase) {
  ChooseUserFiles("JOGO.CHD", "NEOCDZ.ZIP", "NeoGeo.zip");
  LauncherInstallAndPlay();
  EXPECT_TRUE(ui.warnings.empty());
  EXPECT_EQ(ReadFile(ChdTarget()), "user JOGO.CHD");
  EXPECT_EQ(ReadFile(bios / "neogeo.zip"), "user NeoGeo.zip");
  WaitForStart();
}

// A CHD chosen from Support under another name would be the second ".chd" there: refused, and the
// user's file stays.
TEST_F(Install, ChdInSupportUnderAnotherNameIsRefused) {
  ChooseUserFiles();
  WriteFile(support / "meu jogo.chd", "user chd in support");
  // The two BIOS boxes stay valid, so only the CHD can cause the refusal.
  ui.boxes[LauncherBox::Chd] = (support / "meu jogo.chd").string();
  LauncherInstallAndPlay();
  EXPECT_EQ(ui.warnings, std::vector<std::string>{std::string(kMsgOtherChd) + "meu jogo.chd"});
  EXPECT_EQ(ReadFile(support / "meu jogo.chd"), "user chd in support");
  EXPECT_FALSE(fs::exists(ChdTarget()));
  EXPECT_TRUE(ui.started.empty());
}

// Choosing the installed files themselves copies nothing (same device and inode), and the game
// starts; a copy would have put a new inode at the target.
TEST_F(Install, TheInstalledFilesThemselvesAreNotCopied) {
  ChooseUserFiles();
  LauncherInstallAndPlay();
  WaitForStart();
  struct stat before;
  ASSERT_EQ(stat(ChdTarget().c_str(), &before), 0);

  g_launcher.ready = false;  // the change button's setup view
  // One of them through a symlink elsewhere: still the same file.
  fs::create_symlink(bios / "neogeo.zip", dir / "neogeo.zip");
  ui.boxes = {{LauncherBox::Chd, ChdTarget().string()},
              {LauncherBox::CdBios, (bios / "neocdz.zip").string()},
              {LauncherBox::CartBios, (dir / "neogeo.zip").string()}};
  LauncherInstallAndPlay();
  EXPECT_TRUE(ui.warnings.empty());
  struct stat after;
  ASSERT_EQ(stat(ChdTarget().c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_TRUE(fs::is_symlink(dir / "neogeo.zip"));
  EXPECT_EQ(ReadFile(bios / "neogeo.zip"), "user neogeo.zip");
  WaitForStart();
}

// A symlink at a target is replaced by the copy, never written through.
TEST_F(Install, SymlinkAtTheTargetIsReplacedNotFollowed) {
  ChooseUserFiles();
  WriteFile(dir / "elsewhere.chd", "elsewhere");
  fs::create_symlink(dir / "elsewhere.chd", ChdTarget());
  LauncherInstallAndPlay();
  EXPECT_TRUE(ui.warnings.empty());
  EXPECT_FALSE(fs::is_symlink(ChdTarget()));
  EXPECT_EQ(ReadFile(ChdTarget()), "user jogo.chd");
  EXPECT_EQ(ReadFile(dir / "elsewhere.chd"), "elsewhere");
  WaitForStart();
}

// A copy that fails part-way (the file-size limit stands in for a full disk) leaves every target
// the old file or the new one, no temporary file, no game started; earlier copies stay.
TEST_F(Install, FailedCopyLeavesOldOrNewFiles) {
  struct Case {
    const char* what;
    const char* big;  // the file too big to copy
    // Whether each target should hold the new file afterwards. Copies go CHD, neocdz, neogeo, so a
    // failure at the last one leaves the first two new.
    bool chd_new, cd_new, cart_new;
  };
  const Case cases[] = {
      {"first file", "jogo.chd", false, false, false},
      {"last file", "neogeo.zip", true, true, false},
  };
  constexpr rlim_t kLimit = 64 * 1024;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // bios is qarn-runtime/system/zyvo, so two parents up is qarn-runtime itself.
    fs::remove_all(bios.parent_path().parent_path());
    WriteFile(ChdTarget(), "old chd");
    WriteFile(bios / "neocdz.zip", "old neocdz");
    WriteFile(bios / "neogeo.zip", "old neogeo");
    ChooseUserFiles();
    // Overwrites one of the three with 4 * 64 KiB = 256 KiB, well over the 64 KiB limit; the other
    // two stay a few bytes long.
    WriteFile(user / c.big, std::string(4 * kLimit, 'x'));
    std::set<std::string> before = FilesBelow(support);

    // The lowered limit applies to a whole process and cannot be raised again without privilege,
    // so the launcher runs in a child. Its changes to ui stay in the child's memory and come back
    // as text through the pipe, which also leaves the parent's ui untouched for the next row.
    int pipe_fds[2];
    ASSERT_EQ(pipe(pipe_fds), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(pipe_fds[0]);
      // By default SIGXFSZ ends the process; ignored, the write fails with EFBIG and the launcher
      // sees an ordinary copy error.
      signal(SIGXFSZ, SIG_IGN);
      rlimit limit = {kLimit, kLimit};
      setrlimit(RLIMIT_FSIZE, &limit);
      LauncherInstallAndPlay();
      std::string out = ui.status + "\n" + (ui.main_enabled ? "enabled" : "disabled") + "\n" +
                        std::to_string(ui.started.size()) + "\n";
      for (const std::string& w : ui.warnings) out += w + "\n";
      ssize_t written = write(pipe_fds[1], out.data(), out.size());
      // _exit skips the test's TearDown and the exit handlers; TearDown would remove the folder
      // the parent still checks.
      _exit(written == static_cast<ssize_t>(out.size()) ? 0 : 1);
    }
    // The read loop sees the end only once every write end is closed, the parent's copy included.
    close(pipe_fds[1]);
    std::string out;
    char buffer[512];
    for (ssize_t n; (n = read(pipe_fds[0], buffer, sizeof buffer)) > 0;) out.append(buffer, static_cast<size_t>(n));
    close(pipe_fds[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    EXPECT_EQ(out, std::string(kStatusCopying) + "\nenabled\n0\n" + kMsgCopy + "\n");
    EXPECT_EQ(ReadFile(ChdTarget()), c.chd_new ? "user jogo.chd" : "old chd");
    EXPECT_EQ(ReadFile(bios / "neocdz.zip"), c.cd_new ? "user neocdz.zip" : "old neocdz");
    EXPECT_EQ(ReadFile(bios / "neogeo.zip"), c.cart_new ? "user neogeo.zip" : "old neogeo");
    EXPECT_EQ(FilesBelow(support), before);
  }
}

TEST_F(Install, StartFailures) {
  // In the ready state the button goes straight to the start, so the missing program gets the
  // start message, not the install one.
  g_launcher.ready = true;
  fs::remove(support / "qarnplay");
  LauncherInstallAndPlay();
  EXPECT_EQ(ui.warnings, std::vector<std::string>{kMsgMissingToStart});

  // Not executable: the exec fails in the child and its error code reaches the message.
  ui.warnings.clear();
  WriteFile(support / "qarnplay", "#!/bin/sh\n");
  // Readable and writable but with no execute bit, so exec fails with EACCES.
  fs::permissions(support / "qarnplay", fs::perms::owner_read | fs::perms::owner_write);
  LauncherStartGame();
  EXPECT_EQ(ui.warnings, std::vector<std::string>{kMsgStartFailed + std::to_string(EACCES)});
  EXPECT_TRUE(ui.started.empty());
  EXPECT_EQ(ui.status, "Aguardando arquivos");
}

TEST_F(Install, BrowseFileFillsTheBoxOnlyWhenConfirmed) {
  ui.boxes[LauncherBox::CdBios] = "before";
  LauncherBrowseFile(LauncherBox::CdBios, kLauncherZipFilter);
  EXPECT_EQ(ui.boxes[LauncherBox::CdBios], "before");
  ui.chooser_answer = "/media/bios/neocdz.zip";
  LauncherBrowseFile(LauncherBox::CdBios, kLauncherZipFilter);
  EXPECT_EQ(ui.boxes[LauncherBox::CdBios], "/media/bios/neocdz.zip");
  EXPECT_EQ(ui.chooser_filter, &kLauncherZipFilter);
}

TEST(LauncherPaths, NamesAndJoins) {
  struct Case {
    std::string path, name, extension;
  };
  // The extension starts at the last dot of the name, unless that is the first character: .chd has
  // none, ..chd has .chd. Dots in folder names do not count, and the names . and .. have none.
  const Case cases[] = {
      {"/a/b/jogo.chd", "jogo.chd", ".chd"},  {"/a/b/.chd", ".chd", ""},       {"/a/b.d/jogo", "jogo", ""},
      {"/a/b/..", "..", ""},                  {"/a/b/.", ".", ""},             {"/a/jogo.chd.bak", "jogo.chd.bak", ".bak"},
      {"jogo.CHD", "jogo.CHD", ".CHD"},       {"/a/..chd", "..chd", ".chd"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LauncherFileName(c.path), c.name) << c.path;
    EXPECT_EQ(LauncherExtension(c.path), c.extension) << c.path;
  }
  EXPECT_EQ(LauncherLowerCase("NeoGeo (1).ZIP"), "neogeo (1).zip");
  // The literal is split because a hex escape would otherwise take the A as another digit.
  EXPECT_EQ(LauncherLowerCase("\xFF\xC3" "A"), "\xFF\xC3" "a");  // bytes that are no UTF-8 stay
  // The root already ends in a slash, and the join must not double it.
  LauncherSetPaths("/");
  EXPECT_EQ(g_launcher.game_path, "/Support/qarnplay");
  LauncherSetPaths("/opt/dunmere");
  EXPECT_EQ(g_launcher.bios_folder, "/opt/dunmere/Support/qarn-runtime/system/zyvo");
  EXPECT_EQ(g_launcher.chd_target, "/opt/dunmere/Support/Dunmere Grimhold Special.chd");
}

}  // namespace
