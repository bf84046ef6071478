#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "fake_vfs.h"
#include "file_guards.h"
#include "platform/dir/dir.h"
#include "platform/file/file_stream.h"
#include "platform/file/file_stream_seams.h"
#include "platform/file/host_files.h"

namespace {

namespace fs = std::filesystem;

// Every test runs on the OS, on a host's file system with streams only (version 2), and on one
// with folders and path queries too (version 3); the host's side must be the one that works.
class FileStream : public ::testing::TestWithParam<unsigned> {
 protected:
  fs::path dir;
  void SetUp() override {
    std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    for (char& c : name)
      if (c == '/') c = '-';
    dir = fs::temp_directory_path() / ("qarn-fs-" + std::to_string(::getpid()) + "-" + name);
    fs::remove_all(dir);
    fs::create_directories(dir);
    fakevfs::Clear();
    PlatformUseHostFiles(GetParam() ? &fakevfs::kInterface : nullptr, GetParam());
  }
  void TearDown() override {
    rfseams(nullptr);
    PlatformUseHostFiles(nullptr, 0);
    const int folderCalls = fakevfs::Count("stat") + fakevfs::Count("mkdir") + fakevfs::Count("opendir");
    if (GetParam() == 0) {
      EXPECT_EQ(fakevfs::Total(), 0);
    } else {
      EXPECT_GT(fakevfs::Count("open"), 0);
    }
    if (GetParam() == 2) {
      EXPECT_EQ(folderCalls, 0);
    }
    fs::remove_all(dir);
  }
  std::string Path(const char* name) { return (dir / name).string(); }
  std::string Contents(const std::string& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
};

TEST_P(FileStream, ReadWriteSeekAndLines) {
  std::string p = Path("a.txt");
  RFILE* f = rfopen(p.c_str(), "wt");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(rfprintf(f, "line %d\r\nlast", 1), 12);
  EXPECT_EQ(rfclose(f), 0);

  f = rfopen(p.c_str(), "rt");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(rfsize(f), 12);
  char line[64];
  ASSERT_NE(rfgets(line, sizeof(line), f), nullptr);
  EXPECT_STREQ(line, "line 1\r\n");  // text mode keeps the CR
  EXPECT_EQ(rfgetc(f), 'l');
  EXPECT_EQ(rfseek(f, -2, RFILE_SEEK_END), 0);
  EXPECT_EQ(rftell(f), 10);
  char two[3] = {};
  EXPECT_EQ(rfread(two, 1, 5, f), 2);
  EXPECT_STREQ(two, "st");
  EXPECT_EQ(rfgetc(f), -1);
  EXPECT_TRUE(rfeof(f));
  EXPECT_EQ(rfseek(f, 0, 7), -1);
  rfclose(f);

  EXPECT_EQ(rfopen(Path("missing").c_str(), "rb"), nullptr);
  EXPECT_EQ(rfopen(dir.c_str(), "rb"), nullptr);  // a folder is no file
  EXPECT_EQ(rfopen("", "rb"), nullptr);
  EXPECT_EQ(rfclose(nullptr), -1);
  EXPECT_TRUE(rfexists(p.c_str()));
  EXPECT_FALSE(rfexists(dir.c_str()));
}

TEST_P(FileStream, OffsetsBeyondFourGigabytes) {
  std::string p = Path("sparse.bin");
  RFILE* f = rfopen(p.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  const int64_t far = (int64_t(5) << 30) + 3;
  ASSERT_EQ(rfseek(f, far, RFILE_SEEK_SET), 0);
  ASSERT_EQ(rfwrite("x", 1, 1, f), 1);
  EXPECT_EQ(rftell(f), far + 1);
  EXPECT_EQ(rfsize(f), far + 1);
  rfclose(f);
  f = rfopen(p.c_str(), "rb");
  ASSERT_EQ(rfseek(f, far, RFILE_SEEK_SET), 0);
  EXPECT_EQ(rfgetc(f), 'x');
  rfclose(f);
}

TEST_P(FileStream, ReplaceCommitsOrLeavesTheTargetAlone) {
  std::string p = Path("state.bin");
  {
    std::ofstream out(p, std::ios::binary);
    out << "old contents";
  }
  RFILE* f = rfopen_replace(p.c_str());
  ASSERT_NE(f, nullptr);
  rfwrite("new", 1, 3, f);
  EXPECT_EQ(Contents(p), "old contents");  // nothing changes before the commit
  EXPECT_EQ(rfclose(f), 0);                // discarded
  EXPECT_EQ(Contents(p), "old contents");

  f = rfopen_replace(p.c_str());
  rfwrite("new", 1, 3, f);
  EXPECT_EQ(rfcommit(f), 0);
  EXPECT_EQ(Contents(p), "new");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);

  // A target that can no longer be replaced when the commit comes: the commit fails and leaves
  // nothing behind.
  f = rfopen_replace((dir / "sub").c_str());
  ASSERT_NE(f, nullptr);
  rfwrite("x", 1, 1, f);
  fs::create_directories(dir / "sub" / "child");
  EXPECT_EQ(rfcommit(f), -1);
  EXPECT_TRUE(fs::is_directory(dir / "sub" / "child"));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 2);
  EXPECT_EQ(rfopen_replace(Path("no/such/folder/x").c_str()), nullptr);
}

// A replace keeps what the user arranged: a link stays a link and its target gets the contents, a
// file nobody may write is not replaced (root included), a replaced file keeps its permissions, a
// link, a folder or a file of two names where a temporary file would go is not touched, and a
// folder in the file's place is refused before anything is written. Nothing is left beside the
// files either way.
TEST_P(FileStream, ReplaceKeepsWhatTheUserArranged) {
  const fs::path save = dir / "save.bin", real = dir / "elsewhere" / "real.bin";
  auto file = [](const fs::path& p, fs::perms mode) {
    std::ofstream(p) << "old";
    fs::permissions(p, mode);
  };
  auto linksTo = [&](const fs::path& to) {
    return [=] {
      ASSERT_TRUE(fs::is_symlink(save));
      EXPECT_EQ(fs::read_symlink(save), to);
    };
  };
  struct Case {
    const char* what;
    std::function<void()> arrange;  // around "save.bin"
    bool saved;                     // the new contents reached the file that the name leads to
    fs::path file;                  // that file, which held "old" (a folder: refused at the open)
    fs::perms mode;                 // its permissions afterwards
    std::vector<std::string> entries;  // below the test's folder afterwards
    std::function<void()> check;
  } cases[] = {
      {"link to a file elsewhere",
       [&] {
         file(real, fs::perms(0644));
         fs::create_symlink("elsewhere/real.bin", save);
       },
       true, real, fs::perms(0644), {"elsewhere", "elsewhere/real.bin", "save.bin"}, linksTo("elsewhere/real.bin")},
      {"link to a link, by absolute paths",
       [&] {
         file(real, fs::perms(0640));
         fs::create_symlink(real, dir / "elsewhere" / "hop");
         fs::create_symlink(dir / "elsewhere" / "hop", save);
       },
       true, real, fs::perms(0640), {"elsewhere", "elsewhere/hop", "elsewhere/real.bin", "save.bin"},
       linksTo(dir / "elsewhere" / "hop")},
      {"link to a file not made yet",
       [&] { fs::create_symlink("elsewhere/real.bin", save); },
       true, real, fs::perms(0644), {"elsewhere", "elsewhere/real.bin", "save.bin"}, linksTo("elsewhere/real.bin")},
      {"read-only file", [&] { file(save, fs::perms(0444)); }, false, save, fs::perms(0444), {"elsewhere", "save.bin"}, nullptr},
      {"read-only file behind a link",
       [&] {
         file(real, fs::perms(0400));
         fs::create_symlink("elsewhere/real.bin", save);
       },
       false, real, fs::perms(0400), {"elsewhere", "elsewhere/real.bin", "save.bin"}, linksTo("elsewhere/real.bin")},
      {"file of its owner alone", [&] { file(save, fs::perms(0600)); }, true, save, fs::perms(0600), {"elsewhere", "save.bin"}, nullptr},
      {"file anyone may write", [&] { file(save, fs::perms(0666)); }, true, save, fs::perms(0666), {"elsewhere", "save.bin"}, nullptr},
      {"the temporary file's names taken by what is not a save's",
       [&] {
         file(save, fs::perms(0644));
         std::ofstream(dir / "elsewhere" / "kept") << "someone's";
         fs::create_hard_link(dir / "elsewhere" / "kept", dir / "save.bin.part");  // a file of two names
         fs::create_symlink("elsewhere/none", dir / "save.bin.part-2");
         fs::create_directories(dir / "save.bin.part-3");
       },
       true, save, fs::perms(0644),
       {"elsewhere", "elsewhere/kept", "save.bin", "save.bin.part", "save.bin.part-2", "save.bin.part-3"},
       [&] {
         EXPECT_EQ(Contents(Path("save.bin.part")), "someone's");
         EXPECT_FALSE(fs::exists(dir / "elsewhere" / "none"));
       }},
      {"folder in the file's place", [&] { fs::create_directories(save / "child"); }, false, save, fs::perms::none,
       {"elsewhere", "save.bin", "save.bin/child"}, nullptr},
  };
  const mode_t mask = umask(022);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const auto& entry : fs::directory_iterator(dir)) fs::remove_all(entry.path());
    fs::create_directories(dir / "elsewhere");
    c.arrange();
    RFILE* f = rfopen_replace(save.c_str());
    if (fs::is_directory(c.file)) {
      EXPECT_EQ(f, nullptr);
      if (f) rfclose(f);
    } else if (f) {
      EXPECT_EQ(rfwrite("new", 1, 3, f), 3);
      EXPECT_EQ(rfcommit(f), c.saved ? 0 : -1);
      EXPECT_EQ(Contents(c.file.string()), c.saved ? "new" : "old");
      EXPECT_EQ(fs::status(c.file).permissions(), c.mode);
    } else {
      EXPECT_FALSE(c.saved);
      EXPECT_EQ(Contents(c.file.string()), "old");
      EXPECT_EQ(fs::status(c.file).permissions(), c.mode);
    }
    std::vector<std::string> entries;
    for (const auto& entry : fs::recursive_directory_iterator(dir)) entries.push_back(entry.path().lexically_relative(dir).string());
    std::sort(entries.begin(), entries.end());
    EXPECT_EQ(entries, c.entries);
    if (c.check) c.check();
  }
  umask(mask);
}

// A save killed before its commit leaves its new file behind; the next save of the same file takes
// it away, so however many saves died before, at most the last one's file is there, and a save
// that goes through leaves none. So too where root saves another user's file and dies once its new
// file got that user for owner. A save still going on holds its file: another save of the same file
// passes it by, and both go through.
TEST_P(FileStream, InterruptedReplacesLeaveNothingForGood) {
  const std::string p = Path("card.bin");
  auto temporaries = [&] {
    int n = 0;
    for (const auto& entry : fs::directory_iterator(dir)) n += entry.path().filename() != "card.bin";
    return n;
  };
  static const RfileSeams diesBeforeTheRename = {0, false, [](int step, const char*) {
                                                    if (step == RFILE_STEP_CHECKED) _exit(0);
                                                  }};
  const struct {
    const char* what;
    uid_t owner;  // of the file saved
    bool commits;  // the save dies in its commit, just before the rename; else before the commit
  } cases[] = {
      {"this user's file, killed after its writes", geteuid(), false},
      {"another user's file saved by root, killed once its new file got that user", 1000, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.owner != geteuid() && geteuid() != 0) continue;  // only root gives a file away
    for (const auto& entry : fs::directory_iterator(dir)) fs::remove_all(entry.path());
    std::ofstream(p) << "old";
    ASSERT_EQ(chown(p.c_str(), c.owner, c.owner), 0);
    for (int i = 0; i < 2 * 99; i++) {  // twice the names a save may take
      const pid_t child = fork();
      if (child == 0) {
        rfseams(&diesBeforeTheRename);
        RFILE* f = rfopen_replace(p.c_str());
        if (!f || rfwrite("cut", 1, 3, f) != 3 || rfflush(f) != 0) _exit(1);
        if (c.commits) rfcommit(f);
        _exit(c.commits ? 1 : 0);  // and dies before its commit
      }
      int status = 0;
      ASSERT_EQ(waitpid(child, &status, 0), child);
      ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "save " << i << " could not begin";
      ASSERT_LE(temporaries(), 1) << "after save " << i;
      if (i == 0) {
        struct stat left = {};
        ASSERT_EQ(lstat((p + ".part").c_str(), &left), 0);
        EXPECT_EQ(left.st_uid, c.commits ? c.owner : geteuid()) << "the leftover's owner";
      }
    }
    RFILE* held = rfopen_replace(p.c_str());
    RFILE* next = rfopen_replace(p.c_str());
    ASSERT_NE(held, nullptr);
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(temporaries(), 2);
    rfwrite("next", 1, 4, next);
    rfwrite("held", 1, 4, held);
    EXPECT_EQ(rfcommit(next), 0);
    EXPECT_EQ(rfcommit(held), 0);
    EXPECT_EQ(Contents(p), "held");
    EXPECT_EQ(temporaries(), 0);
    struct stat saved = {};
    ASSERT_EQ(stat(p.c_str(), &saved), 0);
    EXPECT_EQ(saved.st_uid, c.owner);
  }
}

namespace grows {
// Bytes another writer adds to a save's new file at one of the save's steps.
int at = 0;
void Append(int step, const char* temp) {
  if (step != at) return;
  const int fd = open(temp, O_WRONLY | O_APPEND | O_CLOEXEC);
  if (fd >= 0 && write(fd, "extra", 5) == 5) close(fd);
}
}  // namespace grows

// The new file is renamed only while it holds exactly what the save wrote: bytes another writer
// added to it, before its check or after it, fail the save with that cause, and the old file stays.
TEST_P(FileStream, ATemporaryThatGrewIsNotCommitted) {
  const std::string p = Path("card.bin");
  for (const int step : {RFILE_STEP_CLOSED, RFILE_STEP_CHECKED}) {
    SCOPED_TRACE(step);
    for (const auto& entry : fs::directory_iterator(dir)) fs::remove_all(entry.path());
    std::ofstream(p) << "old";
    grows::at = step;
    RfileSeams seams;
    seams.step = grows::Append;
    rfseams(&seams);
    RFILE* f = rfopen_replace(p.c_str());
    ASSERT_NE(f, nullptr);
    const std::string data(16384, 'n');
    ASSERT_EQ(rfwrite(data.data(), 1, data.size(), f), int64_t(data.size()));
    EXPECT_EQ(rfcommit(f), -1);
    rfseams(nullptr);
    EXPECT_STREQ(rfcause(rfreplace_error(), p.c_str()), "something else wrote into its temporary file");
    EXPECT_TRUE(Contents(p) == "old") << Contents(p).size() << " bytes";
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
  }
}

// A file system that refuses a change of mode: the save goes through, and says that the file could
// not keep its permissions.
TEST_P(FileStream, AReplacedFileThatCannotKeepItsPermissionsSaysSo) {
  const std::string p = Path("card.bin");
  std::ofstream(p) << "old";
  fs::permissions(p, fs::perms(0644));
  const int refused = WithSystemCallFailing(SYS_fchmod, EPERM, [&] {
    RFILE* f = rfopen_replace(p.c_str());
    if (!f || rfwrite("new", 1, 3, f) != 3 || rfcommit(f) != 0) return 1;
    const char* cause = rfcause(rfreplace_error(), p.c_str());
    if (std::strcmp(cause, "it could not keep its permissions: only its owner may read and write it now") == 0) return 0;
    std::fprintf(stderr, "after the commit: %s\n", cause);
    return 2;
  });
  if (refused < 0) GTEST_SKIP() << "no system call can be made to fail here";
  EXPECT_EQ(refused, 0);
  RFILE* f = rfopen(p.c_str(), "rb");  // read back on the side that saved it
  ASSERT_NE(f, nullptr);
  char back[8] = {};
  EXPECT_EQ(rfread(back, 1, sizeof(back), f), 3);
  rfclose(f);
  EXPECT_STREQ(back, "new");
  EXPECT_EQ(fs::status(p).permissions(), fs::perms(0600));
}

// What the steps of two interleaved saves need to reach each other: the first save's temporary file
// and the step at which the second joins in, or dies.
namespace interleave {
std::string first;  // the first save's temporary file
int joinAt = 0;     // the first save's step at which the second runs
void (*join)() = nullptr;
int dieAt = 0;  // the second save's step at which it dies
void FirstStep(int step, const char* temp) {
  if (step == RFILE_STEP_CLAIMED) first = temp;
  if (step == joinAt) join();
}
void SecondStep(int step, const char*) {
  if (step == dieAt) _exit(0);
}
}  // namespace interleave

// Two saves of one file whose steps interleave anywhere between claim, writes and rename: while the
// first waits at each of its steps, the second runs whole or dies at one of its own. The first's
// temporary file is never written, cut or removed by the second, the file ends whole with the
// first's bytes, and nothing is left but what a dead save left. Where the file system gives locks,
// the next save takes that away; where it gives none, it stays. With files made without a name
// first, and without.
TEST_P(FileStream, InterleavedSavesNeverMixTheirFiles) {
  const std::string p = Path("card.bin");
  std::string mine(20000, '\0'), theirs(13000, 't');
  for (size_t i = 0; i < mine.size(); i++) mine[i] = char(i * 7 + i / 253);
  enum { kOpened = 10, kWritten = 11 };  // the first's steps between its calls
  enum { kWhole = 0, kDiesWritten = 12 };  // the second's end, or one of RFILE_STEP_*
  const int points[] = {RFILE_STEP_CLAIMED, kOpened, kWritten, RFILE_STEP_CLOSED, RFILE_STEP_CHECKED};
  const int ends[] = {kWhole, RFILE_STEP_CLAIMED, kDiesWritten, RFILE_STEP_CLOSED, RFILE_STEP_CHECKED};
  auto temporaries = [&] {
    int n = 0;
    for (const auto& entry : fs::directory_iterator(dir)) n += entry.path().filename() != "card.bin";
    return n;
  };
  static std::function<void()> second;
  for (const int lockError : {0, ENOLCK})
    for (const bool unnamed : {true, false})
      for (const int point : points)
        for (const int end : ends) [&] {  // a row that fails ends there, and the next one runs
          SCOPED_TRACE("locks " + std::to_string(lockError) + (unnamed ? ", unnamed" : "") + ", at " +
                       std::to_string(point) + ", second's end " + std::to_string(end));
          for (const auto& entry : fs::directory_iterator(dir)) fs::remove_all(entry.path());
          std::ofstream(p) << "old";
          RfileSeams seams;
          seams.lock_error = lockError;
          seams.no_unnamed_files = !unnamed;
          seams.step = interleave::FirstStep;
          rfseams(&seams);
          interleave::first.clear();
          interleave::joinAt = point;
          bool joined = false;
          second = [&] {
            joined = true;
            struct stat before = {}, after = {};
            ASSERT_EQ(lstat(interleave::first.c_str(), &before), 0);
            const pid_t child = fork();
            if (child == 0) {
              RfileSeams dies = seams;
              dies.step = interleave::SecondStep;
              interleave::dieAt = end;
              rfseams(&dies);
              RFILE* f = rfopen_replace(p.c_str());
              if (!f || rfwrite(theirs.data(), 1, theirs.size(), f) != int64_t(theirs.size()) || rfflush(f) != 0) _exit(1);
              if (end == kDiesWritten) _exit(0);
              _exit(rfcommit(f) == 0 && end == kWhole ? 0 : 2);
            }
            int status = 0;
            ASSERT_EQ(waitpid(child, &status, 0), child);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the second save ended with " << status;
            ASSERT_EQ(lstat(interleave::first.c_str(), &after), 0) << "the first's temporary file is gone";
            EXPECT_EQ(after.st_ino, before.st_ino);
            EXPECT_EQ(after.st_size, before.st_size);
          };
          interleave::join = [] { second(); };
          RFILE* f = rfopen_replace(p.c_str());
          ASSERT_NE(f, nullptr);
          if (point == kOpened) second();
          ASSERT_EQ(rfwrite(mine.data(), 1, mine.size() / 2, f), int64_t(mine.size() / 2));
          ASSERT_EQ(rfflush(f), 0);
          if (point == kWritten) second();
          ASSERT_EQ(rfwrite(mine.data() + mine.size() / 2, 1, mine.size() - mine.size() / 2, f), int64_t(mine.size() - mine.size() / 2));
          EXPECT_EQ(rfcommit(f), 0) << rfcause(rfreplace_error(), p.c_str());
          EXPECT_TRUE(joined);
          EXPECT_TRUE(Contents(p) == mine) << "the file holds " << Contents(p).size() << " bytes, not the first's";
          // The first sweeps the names after its own once it has claimed that, and so takes away
          // what a second that died at that moment left, where locks tell that it is dead.
          const bool swept = point == RFILE_STEP_CLAIMED && !lockError;
          EXPECT_EQ(temporaries(), end == kWhole || swept ? 0 : 1);
          rfseams(lockError ? &seams : nullptr);
          interleave::joinAt = 0;
          RFILE* next = rfopen_replace(p.c_str());
          ASSERT_NE(next, nullptr);
          rfwrite("next", 1, 4, next);
          EXPECT_EQ(rfcommit(next), 0);
          EXPECT_EQ(temporaries(), end == kWhole || !lockError ? 0 : 1);
        }();
  rfseams(nullptr);
}

// Where the file system gives no locks (an NFS mount without its lock service), saves go on: each
// takes a name of its own and leaves none behind. What a killed save left may be a live save's for
// all a save can tell, so it stays, one file per save killed, until nothing has written it for an
// hour; then the next save takes it away.
TEST_P(FileStream, SavesGoOnWhereTheFileSystemHasNoLocks) {
  const std::string p = Path("card.bin");
  auto temporaries = [&] {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir))
      if (entry.path().filename() != "card.bin") names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  };
  for (const int lockError : {ENOLCK, EOPNOTSUPP}) {
    SCOPED_TRACE(lockError);
    for (const auto& entry : fs::directory_iterator(dir)) fs::remove_all(entry.path());
    RfileSeams seams;
    seams.lock_error = lockError;
    rfseams(&seams);
    for (int i = 0; i < 3; i++) {
      RFILE* f = rfopen_replace(p.c_str());
      ASSERT_NE(f, nullptr) << rfcause(rfreplace_error(), p.c_str());
      rfwrite("saved", 1, 5, f);
      EXPECT_EQ(rfcommit(f), 0);
      EXPECT_EQ(temporaries(), std::vector<std::string>{});
    }
    for (int i = 0; i < 3; i++) {
      const pid_t child = fork();
      if (child == 0) {
        RFILE* f = rfopen_replace(p.c_str());
        _exit(f && rfwrite("cut", 1, 3, f) == 3 && rfflush(f) == 0 ? 0 : 1);
      }
      int status = 0;
      ASSERT_EQ(waitpid(child, &status, 0), child);
      ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    EXPECT_EQ(temporaries(), (std::vector<std::string>{"card.bin.part", "card.bin.part-2", "card.bin.part-3"}));
    // Written an hour ago and a little less than that.
    const timespec now = {time(nullptr), 0};
    const timespec anHourAgo[2] = {{now.tv_sec - 3600, 0}, {now.tv_sec - 3600, 0}};
    const timespec lessThanAnHourAgo[2] = {{now.tv_sec - 3500, 0}, {now.tv_sec - 3500, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, Path("card.bin.part").c_str(), anHourAgo, 0), 0);
    ASSERT_EQ(utimensat(AT_FDCWD, Path("card.bin.part-3").c_str(), anHourAgo, 0), 0);
    ASSERT_EQ(utimensat(AT_FDCWD, Path("card.bin.part-2").c_str(), lessThanAnHourAgo, 0), 0);
    RFILE* f = rfopen_replace(p.c_str());
    ASSERT_NE(f, nullptr);
    rfwrite("last", 1, 4, f);
    EXPECT_EQ(rfcommit(f), 0);
    EXPECT_EQ(Contents(p), "last");
    EXPECT_EQ(temporaries(), std::vector<std::string>{"card.bin.part-2"});
  }
  rfseams(nullptr);
}

// A replace that fails leaves its cause, and the cause in words names what stood in the way.
TEST_P(FileStream, FailedReplacesTellTheirCause) {
  const fs::path save = dir / "save.bin";
  struct Case {
    const char* what;
    std::function<void()> arrange;
    int error;
    const char* cause;
  } cases[] = {
      {"every temporary name taken by what is not a save's",
       [&] {
         fs::create_symlink("none", dir / "save.bin.part");
         for (int n = 2; n <= 99; n++) fs::create_symlink("none", dir / ("save.bin.part-" + std::to_string(n)));
       },
       EEXIST, "no free temporary name"},
      {"a link into a folder that does not exist", [&] { fs::create_symlink("missing/save.bin", save); }, ENOENT, "no such folder"},
      {"a read-only file",
       [&] {
         std::ofstream(save) << "old";
         fs::permissions(save, fs::perms(0444));
       },
       EACCES, "the file is read-only"},
      {"a folder in the file's place", [&] { fs::create_directories(save); }, EISDIR, "a folder of that name stands in its place"},
      {"a pipe in the file's place", [&] { ASSERT_EQ(mkfifo(save.c_str(), 0644), 0); }, ENXIO, "what stands in its place is no file"},
      {"a file system that refuses a lock as an invalid operation",
       [&] {
         static const RfileSeams invalidLocks = {EINVAL, false, nullptr};
         rfseams(&invalidLocks);
       },
       EINVAL, "the file system refused the operation"},
      {"links that go round",
       [&] {
         fs::create_symlink("loop", save);
         fs::create_symlink("save.bin", dir / "loop");
       },
       ELOOP, "its links go round"},
      {"a chain of 41 links",
       [&] {
         std::ofstream(dir / "real") << "old";
         fs::create_symlink("real", dir / "link-41");
         for (int n = 40; n >= 1; n--) fs::create_symlink("link-" + std::to_string(n + 1), dir / ("link-" + std::to_string(n)));
         fs::create_symlink("link-1", save);
       },
       ELOOP, "a chain of more than 40 links"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const auto& entry : fs::directory_iterator(dir)) fs::remove_all(entry.path());
    c.arrange();
    RFILE* f = rfopen_replace(save.c_str());
    rfseams(nullptr);
    EXPECT_EQ(f, nullptr);
    rfclose(f);
    EXPECT_EQ(rfreplace_error(), c.error);
    EXPECT_STREQ(rfcause(rfreplace_error(), save.c_str()), c.cause);
  }

  const fs::path locked = dir / "locked";
  fs::create_directories(locked);
  fs::permissions(locked, fs::perms(0555));
  {
    PermissionsHold hold;
    if (hold.Active()) {
      const std::string inLocked = (locked / "save.bin").string();
      EXPECT_EQ(rfopen_replace(inLocked.c_str()), nullptr);
      EXPECT_EQ(rfreplace_error(), EACCES);
      EXPECT_STREQ(rfcause(rfreplace_error(), inLocked.c_str()), "the folder is read-only");
    }
  }
  fs::permissions(locked, fs::perms(0755));

  if (GetParam()) {  // a full disk, as a host tells it
    fakevfs::writeError = ENOSPC;
    RFILE* f = rfopen_replace(Path("full.bin").c_str());
    ASSERT_NE(f, nullptr);
    rfwrite("new", 1, 3, f);
    EXPECT_EQ(rfcommit(f), -1);
    EXPECT_EQ(rfreplace_error(), ENOSPC);
    EXPECT_STREQ(rfcause(rfreplace_error(), Path("full.bin").c_str()), "the disk is full");
    EXPECT_FALSE(fs::exists(Path("full.bin")));
    EXPECT_FALSE(fs::exists(Path("full.bin.part")));

    // A host that loses a chunk in the middle and reports it written: what the file got is read
    // back, and the old file stays.
    fakevfs::writeError = 0;
    fakevfs::dropSuffix = ".part";
    fakevfs::dropWrite = 2;
    std::ofstream(Path("card.bin")) << "old";
    f = rfopen_replace(Path("card.bin").c_str());
    ASSERT_NE(f, nullptr);
    const std::string data(40000, 'n');
    EXPECT_EQ(rfwrite(data.data(), 1, data.size(), f), int64_t(data.size()));
    EXPECT_EQ(rfcommit(f), -1);
    EXPECT_EQ(rfreplace_error(), RFILE_LOST_WRITE);
    EXPECT_STREQ(rfcause(rfreplace_error(), Path("card.bin").c_str()), "part of what was written did not reach the file");
    EXPECT_EQ(Contents(Path("card.bin")), "old");
    EXPECT_FALSE(fs::exists(Path("card.bin.part")));

    // A host that refuses the new file by rules of its own, in a folder this process may write, and
    // one whose rename meets another disk: the causes say so, and the old file stays.
    fakevfs::dropWrite = 0;
    fakevfs::openError = EACCES;
    fakevfs::openSuffix = ".part";
    EXPECT_EQ(rfopen_replace(Path("card.bin").c_str()), nullptr);
    EXPECT_EQ(rfreplace_error(), EACCES);
    EXPECT_STREQ(rfcause(rfreplace_error(), Path("card.bin").c_str()), "access to its temporary file was denied");
    fakevfs::openError = 0;
    fakevfs::renameError = EXDEV;
    f = rfopen_replace(Path("card.bin").c_str());
    ASSERT_NE(f, nullptr);
    rfwrite("new", 1, 3, f);
    EXPECT_EQ(rfcommit(f), -1);
    EXPECT_EQ(rfreplace_error(), EXDEV);
    EXPECT_STREQ(rfcause(rfreplace_error(), Path("card.bin").c_str()), "its temporary file is on another disk than the file");
    EXPECT_EQ(Contents(Path("card.bin")), "old");
    EXPECT_FALSE(fs::exists(Path("card.bin.part")));
  }

  // A disk mounted read-only: neither a file there nor a new one is written, and the cause says so.
  for (const auto& entry : fs::directory_iterator(dir)) fs::remove_all(entry.path());
  std::ofstream(save) << "old";
  const int onReadOnlyDisk = OnReadOnlyDisk(dir.string(), [&] {
    int wrong = 0;
    for (const fs::path& p : {save, dir / "new.bin"}) {
      RFILE* f = rfopen_replace(p.c_str());
      rfclose(f);
      const char* cause = rfcause(rfreplace_error(), p.c_str());
      if (f || std::strcmp(cause, "the disk is read-only") != 0) {
        std::fprintf(stderr, "%s on a read-only disk: %s\n", p.c_str(), cause);
        wrong++;
      }
    }
    return wrong;
  });
  if (onReadOnlyDisk < 0) {
    std::printf("no read-only disk can be made here: that case is not tried\n");
  } else {
    EXPECT_EQ(onReadOnlyDisk, 0);
  }
}

// A read opens a plain file only, and never waits on what stands in a file's place: a pipe is not
// opened at all. What is there is named: a device, a socket, links that go round or lead on too
// far, a folder, a file this process may not read.
TEST_P(FileStream, ReadsOpenOnlyPlainFiles) {
  std::ofstream(Path("file")) << "data";
  ASSERT_EQ(mkfifo(Path("pipe").c_str(), 0644), 0);
  fs::create_symlink("/dev/null", dir / "device");
  const int server = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_TRUE(BindSocketAt(server, Path("socket")));
  fs::create_symlink("loop-b", dir / "loop-a");
  fs::create_symlink("loop-a", dir / "loop-b");
  fs::create_symlink("file", dir / "link-40");  // link-0 leads through 41 links, link-1 through 40
  for (int n = 39; n >= 0; n--) fs::create_symlink("link-" + std::to_string(n + 1), dir / ("link-" + std::to_string(n)));
  fs::create_directories(dir / "folder");
  std::ofstream(Path("closed")) << "data";
  fs::permissions(dir / "closed", fs::perms::none);
  const std::pair<const char*, int> kinds[] = {
      {"file", RFILE_AT_FILE},          {"none", RFILE_AT_NONE},          {"pipe", RFILE_AT_PIPE},
      {"device", RFILE_AT_DEVICE},      {"socket", RFILE_AT_SOCKET},      {"loop-a", RFILE_AT_LINK_LOOP},
      {"link-0", RFILE_AT_LINK_CHAIN},  {"link-1", RFILE_AT_FILE},        {"folder", RFILE_AT_FOLDER},
      {"closed", RFILE_AT_UNREADABLE},
  };
  PipeWatch watch(Path("pipe"));
  PermissionsHold hold;
  for (const auto& [name, what] : kinds) {
    if (what == RFILE_AT_UNREADABLE && !hold.Active()) continue;
    EXPECT_EQ(rfwhat(Path(name).c_str()), what) << name;
    for (const char* mode : {"rb", "r+b"}) {
      if (what == RFILE_AT_NONE && mode[1] == '+') continue;  // a host may make a missing file to update
      RFILE* f = rfopen(Path(name).c_str(), mode);
      EXPECT_EQ(f != nullptr, what == RFILE_AT_FILE) << name << " " << mode;
      if (f) rfclose(f);
    }
  }
  EXPECT_FALSE(watch.Opened());
  close(server);
}

// What a save meets at a path, links followed, and a replace of the name itself: a link there is
// replaced, not written through, while a read-only file is still refused.
TEST_P(FileStream, TargetsAndEntries) {
  std::ofstream(Path("file")) << "old";
  std::ofstream(Path("locked")) << "old";
  fs::permissions(dir / "locked", fs::perms(0444));
  fs::create_directories(dir / "folder");
  ASSERT_EQ(mkfifo(Path("pipe").c_str(), 0644), 0);
  fs::create_symlink("file", dir / "to-file");
  fs::create_symlink("locked", dir / "to-locked");
  fs::create_symlink("none", dir / "to-none");
  fs::create_symlink("folder", dir / "to-folder");
  fs::create_symlink("loop-b", dir / "loop-a");
  fs::create_symlink("loop-a", dir / "loop-b");
  const std::pair<const char*, int> kinds[] = {
      {"none", RFILE_TARGET_NONE},          {"file", RFILE_TARGET_FILE},          {"locked", RFILE_TARGET_READ_ONLY},
      {"folder", RFILE_TARGET_FOLDER},      {"pipe", RFILE_TARGET_OTHER},         {"to-file", RFILE_TARGET_FILE},
      {"to-locked", RFILE_TARGET_READ_ONLY}, {"to-none", RFILE_TARGET_NONE},     {"to-folder", RFILE_TARGET_FOLDER},
      {"loop-a", RFILE_TARGET_OTHER},
  };
  for (const auto& [name, kind] : kinds) {
    EXPECT_EQ(rftarget(Path(name).c_str()), kind) << name;
    RFILE* f = rfopen_replace(Path(name).c_str());
    EXPECT_EQ(f != nullptr, kind == RFILE_TARGET_NONE || kind == RFILE_TARGET_FILE) << name;
    rfclose(f);
  }
  EXPECT_EQ(rfopen_replace_entry(Path("locked").c_str()), nullptr);
  RFILE* f = rfopen_replace_entry(Path("to-file").c_str());
  ASSERT_NE(f, nullptr);
  rfwrite("new", 1, 3, f);
  EXPECT_EQ(rfcommit(f), 0);
  EXPECT_FALSE(fs::is_symlink(dir / "to-file"));
  EXPECT_EQ(Contents(Path("to-file")), "new");
  EXPECT_EQ(Contents(Path("file")), "old");
}

// What a host may do within the interface: take fewer bytes a write than asked, or open a folder as
// a stream that reads nothing. A 16 KiB save still arrives whole, and a folder is still no file.
TEST_P(FileStream, HostsThatKeepToTheLetter) {
  fakevfs::writeLimit = 1000;
  fakevfs::opensFolders = true;
  std::string data(16384, '\0');
  for (size_t i = 0; i < data.size(); i++) data[i] = char(i * 7 + i / 256);
  const std::string p = Path("card.fs");
  RFILE* f = rfopen_replace(p.c_str());
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(rfwrite(data.data(), 1, data.size(), f), int64_t(data.size()));
  EXPECT_EQ(rfcommit(f), 0);
  EXPECT_EQ(Contents(p), data);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);  // no temporary left
  if (GetParam()) {
    EXPECT_GE(fakevfs::Count("write"), 17);
  }

  fs::create_directories(dir / "folder");
  EXPECT_EQ(rfopen((dir / "folder").c_str(), "rb"), nullptr);
  EXPECT_EQ(rfopen((dir / "folder").c_str(), "r+b"), nullptr);
}

TEST_P(FileStream, NamesAreNeverTakenOver) {
  const std::string a = Path("a"), b = Path("b"), c = Path("c");
  {
    std::ofstream(a) << "first";
    std::ofstream(b) << "second";
  }
  EXPECT_EQ(rfrename_unused(a.c_str(), b.c_str()), 1);
  EXPECT_EQ(Contents(b), "second");
  fs::create_directories(dir / "d");
  EXPECT_EQ(rfrename_unused(a.c_str(), (dir / "d").c_str()), 1);
  EXPECT_EQ(rfrename_unused(a.c_str(), c.c_str()), 0);
  RFILE* f = rfopen(c.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(rfsize(f), 5);
  rfclose(f);
  EXPECT_FALSE(fs::exists(a));
  EXPECT_EQ(rfrename_unused(a.c_str(), Path("e").c_str()), -1);  // nothing to rename
}

TEST_P(FileStream, Folders) {
  const std::string deep = (dir / "a" / "b" / "c").string();
  EXPECT_TRUE(PlatformMakeDirectory(deep.c_str()));
  EXPECT_TRUE(PlatformMakeDirectory(deep.c_str()));  // already there
  EXPECT_TRUE(PlatformIsDirectory(deep.c_str()));
  RFILE* f = rfopen(Path("file").c_str(), "wb");
  ASSERT_NE(f, nullptr);
  rfclose(f);
  EXPECT_FALSE(PlatformIsDirectory(Path("file").c_str()));
  EXPECT_FALSE(PlatformMakeDirectory((dir / "file" / "x").c_str()));
  fs::create_directories(dir / ".hidden");
  for (bool hidden : {false, true}) {
    PlatformDir* d = PlatformDirOpen(dir.c_str(), hidden);
    ASSERT_NE(d, nullptr);
    std::set<std::string> seen;
    while (PlatformDirNext(d)) seen.insert(std::string(PlatformDirEntryName(d)) + (PlatformDirEntryIsDir(d) ? "/" : ""));
    PlatformDirClose(d);
    std::set<std::string> want = {"a/", "file"};
    if (hidden) want.insert(".hidden/");
    EXPECT_EQ(seen, want) << hidden;
  }
  EXPECT_EQ(PlatformDirOpen(Path("none").c_str(), false), nullptr);
  if (GetParam() == 3) {
    EXPECT_GT(fakevfs::Count("mkdir"), 0);
    EXPECT_EQ(fakevfs::Count("opendir"), 3);
  }
}

INSTANTIATE_TEST_SUITE_P(Sides, FileStream, ::testing::Values(0u, 2u, 3u),
                         [](const ::testing::TestParamInfo<unsigned>& info) {
                           return info.param ? "HostVersion" + std::to_string(info.param) : std::string("Os");
                         });

}  // namespace
