// State files and the compatibility fingerprint.
#include "player/state_file.h"

#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <algorithm>
#include <csignal>
#include <cstring>

#include "fake_vfs.h"
#include "file_guards.h"
#include "platform/file/host_files.h"
#include "player_fixture.h"

namespace {

namespace fs = std::filesystem;
using StateFile = PlayerTest;

const char kIncompatible[] = "Estado manual incompatível; iniciando normalmente.";
const char kDamaged[] = "Estado manual danificado; iniciando normalmente.";
const char kSaveFailed[] = "Não foi possível salvar o estado manual.";

// The line of a failed load or save: the program's own words, then the file and the cause.
std::string Said(const char* text, const std::filesystem::path& file, const std::string& cause) {
  return std::string(text) + " (" + file.string() + ": " + cause + ")";
}

std::string ErrorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "";
}

TEST(Fnv1a64, KnownValues) {
  struct Case {
    const char* text;
    uint64_t hash;
  } cases[] = {{"", 0xcbf29ce484222325ull}, {"a", 0xaf63dc4c8601ec8cull}, {"foobar", 0x85944171f73967e8ull}};
  for (const Case& c : cases) EXPECT_EQ(Fnv1a64(c.text, std::strlen(c.text)), c.hash) << c.text;
  EXPECT_EQ(Fnv1a64(Fnv1a64("foo", 3), "bar", 3), 0x85944171f73967e8ull);  // continued
}

TEST_F(StateFile, WrittenFileHasTheHeaderAndReadsBack) {
  const StateBuffer state = {1, 0, 0, 0, 9, 8, 7};
  StateFileWrite(0x1122334455667788ull, state);
  const std::string bytes = Contents(dir / kManualStateFile);
  ASSERT_EQ(bytes.size(), 32u + state.size());
  EXPECT_EQ(bytes.substr(0, 8), "QARNST02");
  EXPECT_EQ(static_cast<uint8_t>(bytes[8]), 0x88);   // fingerprint, little-endian
  EXPECT_EQ(static_cast<uint8_t>(bytes[16]), 7);     // length
  const uint64_t digest = Fnv1a64(state.data(), state.size());
  EXPECT_EQ(static_cast<uint8_t>(bytes[24]), digest & 0xFF);
  EXPECT_FALSE(fs::exists(dir / "estado-manual.qarnstate.tmp"));
  EXPECT_EQ(StateFileChoose(), kManualStateFile);
  EXPECT_EQ(StateFileRead(0x1122334455667788ull, state.size(), kManualStateFile), state);
}

TEST_F(StateFile, AbsentFilesReadEmptyAndTheProtectedOneIsChosen) {
  EXPECT_EQ(StateFileChoose(), kProtectedStateFile);
  EXPECT_TRUE(StateFileRead(1, 8, kProtectedStateFile).empty());
  runtimeFolder = (dir / "missing" / "folder").string();
  EXPECT_EQ(StateFileChoose(), kProtectedStateFile);
}

TEST_F(StateFile, RefusalsByHeaderSizeAndDigest) {
  const StateBuffer state(40, 0x33);
  StateFileWrite(42, state);
  const std::string good = Contents(dir / kManualStateFile);
  auto edited = [&](const std::function<void(std::string&)>& edit) {
    std::string bytes = good;
    edit(bytes);
    Put(dir / kManualStateFile, bytes);
  };
  struct Case {
    const char* what;
    std::function<void(std::string&)> edit;
    uint64_t fingerprint, expected;
    const char* error;
    const char* cause;
  } cases[] = {
      {"short header", [](std::string& b) { b.resize(20); }, 42, 40, kIncompatible, "it is shorter than a state file's header"},
      {"magic", [](std::string& b) { b[7] = '1'; }, 42, 40, kIncompatible, "it is no state file"},
      {"other fingerprint", [](std::string&) {}, 43, 40, kIncompatible, "it was saved with another disc, core library or BIOS"},
      {"other size", [](std::string&) {}, 42, 41, kIncompatible, "its state is not of the running core's size"},
      {"a byte appended", [](std::string& b) { b += 'x'; }, 42, 40, kIncompatible, "its size is not the one its header gives"},
      {"a byte missing", [](std::string& b) { b.pop_back(); }, 42, 40, kIncompatible, "its size is not the one its header gives"},
      {"a flipped payload byte", [](std::string& b) { b[50] ^= 1; }, 42, 40, kDamaged, "its state does not match its digest"},
      {"a flipped digest", [](std::string& b) { b[24] ^= 1; }, 42, 40, kDamaged, "its state does not match its digest"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    edited(c.edit);
    EXPECT_EQ(ErrorOf([&] { StateFileRead(c.fingerprint, c.expected, kManualStateFile); }),
              Said(c.error, dir / kManualStateFile, c.cause));
  }
}

TEST_F(StateFile, PayloadsOverTheCapAreRefusedBeforeTheyAreRead) {
  std::string header = "QARNST02";
  auto u64 = [](uint64_t v) {
    std::string s(8, '\0');
    for (int i = 0; i < 8; ++i) s[i] = static_cast<char>(v >> (8 * i));
    return s;
  };
  const uint64_t big = kStateFileMaxPayload + 4;
  Put(dir / kManualStateFile, header + u64(7) + u64(big) + u64(0));
  EXPECT_EQ(ErrorOf([&] { StateFileRead(7, big, kManualStateFile); }),
            Said(kIncompatible, dir / kManualStateFile, "its state is over 32 MiB"));
}

// A file its user made read-only is not replaced (root included), and a folder in the file's place
// stays: the save fails with its message and the state or the folder is as it was.
TEST_F(StateFile, FailedWriteKeepsTheOldState) {
  const fs::path file = dir / kManualStateFile;
  StateFileWrite(1, StateBuffer(8, 1));
  fs::permissions(file, fs::perms(0444));
  EXPECT_EQ(ErrorOf([&] { StateFileWrite(1, StateBuffer(8, 2)); }), Said(kSaveFailed, file, "the file is read-only"));
  EXPECT_EQ(StateFileRead(1, 8, kManualStateFile), StateBuffer(8, 1));
  EXPECT_EQ(fs::status(file).permissions(), fs::perms(0444));

  fs::remove(file);
  fs::create_directories(file / "inside");
  EXPECT_EQ(ErrorOf([&] { StateFileWrite(1, StateBuffer(8, 2)); }),
            Said(kSaveFailed, file, "a folder of that name stands in its place"));
  EXPECT_TRUE(fs::is_directory(file / "inside"));
  for (const auto& entry : fs::directory_iterator(dir))  // no temporary file left beside it
    EXPECT_EQ(entry.path().filename().string().rfind(std::string(kManualStateFile) + ".", 0), std::string::npos);
}

// The manual state keeps what its user arranged: a link stays and its target gets the state, a
// file with the name a temporary file once took is not touched, and the file keeps its permissions.
TEST_F(StateFile, SavesKeepWhatTheUserArranged) {
  const fs::path file = dir / kManualStateFile, real = dir / "elsewhere" / "state";
  fs::create_directories(real.parent_path());
  Put(real, "old");
  fs::permissions(real, fs::perms(0600));
  fs::create_symlink(real, file);
  Put(dir / "estado-manual.qarnstate.tmp", "someone's");
  StateFileWrite(7, StateBuffer(8, 3));
  EXPECT_EQ(StateFileRead(7, 8, kManualStateFile), StateBuffer(8, 3));
  EXPECT_TRUE(fs::is_symlink(file));
  EXPECT_EQ(fs::read_symlink(file), real);
  EXPECT_EQ(fs::status(real).permissions(), fs::perms(0600));
  EXPECT_EQ(Contents(dir / "estado-manual.qarnstate.tmp"), "someone's");
  EXPECT_EQ(std::distance(fs::directory_iterator(real.parent_path()), fs::directory_iterator()), 1);
}

// What manual-state saves killed before their rename left beside the file is taken away by the next
// save; a pipe in the file's place is never opened: the state reads as incompatible, and stays.
TEST_F(StateFile, InterruptedSavesLeaveNothingAndAPipeIsNotRead) {
  const std::string manual = (dir / kManualStateFile).string();
  for (const char* part : {".part", ".part-2", ".part-9"}) Put(manual + part, std::string(4096, 'x'));
  StateFileWrite(7, StateBuffer(8, 3));
  EXPECT_EQ(StateFileRead(7, 8, kManualStateFile), StateBuffer(8, 3));
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{kManualStateFile, "system"}));

  fs::remove(manual);
  ASSERT_EQ(mkfifo(manual.c_str(), 0644), 0);
  PipeWatch watch(manual);
  EXPECT_EQ(ErrorOf([&] { StateFileRead(7, 8, kManualStateFile); }), Said(kIncompatible, manual, "a named pipe (FIFO)"));
  EXPECT_EQ(ErrorOf([&] { StateFileWrite(7, StateBuffer(8, 4)); }), Said(kSaveFailed, manual, "what stands in its place is no file"));
  EXPECT_FALSE(watch.Opened());
  EXPECT_TRUE(fs::is_fifo(manual));
}

// Whatever stands at the manual state and is no file this process may read is named at the load,
// with the file, and stays as it was; a file it may not read is not saved over either. Every failed
// save names the file and its true cause, beside the program's own words.
TEST_F(StateFile, LoadsAndSavesNameTheFileAndTheCause) {
  const fs::path file = dir / kManualStateFile;
  const std::string kept = "the user's own bytes";
  const int server = socket(AF_UNIX, SOCK_STREAM, 0);
  auto chain = [&](int links) {
    Put(dir / "real", kept);
    fs::create_symlink("real", dir / ("link-" + std::to_string(links)));
    for (int n = links - 1; n >= 1; n--) fs::create_symlink("link-" + std::to_string(n + 1), dir / ("link-" + std::to_string(n)));
    fs::create_symlink("link-1", file);
  };
  struct Load {
    const char* what;
    std::function<void()> arrange;
    bool unreadable;  // a file of the user's that this process may not read
  } loads[] = {
      {"a named pipe (FIFO)", [&] { ASSERT_EQ(mkfifo(file.c_str(), 0644), 0); }, false},
      {"a socket", [&] { ASSERT_TRUE(BindSocketAt(server, file.string())); }, false},
      {"a device", [&] { fs::create_symlink("/dev/null", file); }, false},
      {"a folder", [&] { fs::create_directories(file / "inside"); }, false},
      {"a link that leads round in a loop",
       [&] {
         fs::create_symlink("loop", file);
         fs::create_symlink(kManualStateFile, dir / "loop");
       },
       false},
      {"a chain of more than 40 links", [&] { chain(41); }, false},
      {"a file this process may not read", [&] { Put(file, kept), fs::permissions(file, fs::perms::none); }, true},
      {"a file this process may not read",
       [&] { Put(file, kept), fs::permissions(file, fs::perms::owner_write); }, true},
  };
  for (const Load& c : loads) {
    SCOPED_TRACE(c.what);
    for (const auto& entry : fs::directory_iterator(dir)) fs::remove_all(entry.path());
    c.arrange();
    const auto kind = fs::symlink_status(file).type();
    {
      PermissionsHold hold;
      if (c.unreadable && !hold.Active()) continue;
      EXPECT_EQ(ErrorOf([] { EXPECT_EQ(StateFileChoose(), kManualStateFile); }), "");
      EXPECT_EQ(ErrorOf([&] { StateFileRead(7, 8, kManualStateFile); }), Said(kIncompatible, file, c.what));
      if (c.unreadable) {
        EXPECT_EQ(ErrorOf([&] { StateFileWrite(7, StateBuffer(8, 4)); }), Said(kSaveFailed, file, c.what));
      }
    }
    EXPECT_EQ(fs::symlink_status(file).type(), kind);
    if (c.unreadable) {
      EXPECT_EQ(Contents(file), kept);
    }
  }
  close(server);

  struct Save {
    const char* cause;
    std::function<void()> arrange;
    std::function<void()> undo;
  } saves[] = {
      {"the folder is read-only", [&] { fs::permissions(dir, fs::perms(0555)); }, [&] { fs::permissions(dir, fs::perms(0755)); }},
      {"the file would be too large",
       [&] {
         std::signal(SIGXFSZ, SIG_IGN);
         rlimit small = {1024, RLIM_INFINITY};
         getrlimit(RLIMIT_FSIZE, &small);
         small.rlim_cur = 1024;
         setrlimit(RLIMIT_FSIZE, &small);
       },
       [&] {
         rlimit limit = {};
         getrlimit(RLIMIT_FSIZE, &limit);
         limit.rlim_cur = limit.rlim_max;
         setrlimit(RLIMIT_FSIZE, &limit);
         std::signal(SIGXFSZ, SIG_DFL);
       }},
      {"its links go round",
       [&] {
         fs::remove(file);
         fs::create_symlink("loop", file);
         fs::create_symlink(kManualStateFile, dir / "loop");
       },
       nullptr},
      {"a chain of more than 40 links", [&] { fs::remove(file), chain(41); }, nullptr},
  };
  for (const Save& c : saves) {
    SCOPED_TRACE(c.cause);
    for (const auto& entry : fs::directory_iterator(dir)) fs::remove_all(entry.path());
    ASSERT_EQ(ErrorOf([] { StateFileWrite(7, StateBuffer(8, 1)); }), "");
    const std::string before = Contents(file);
    c.arrange();
    {
      PermissionsHold hold;
      if (hold.Active()) {
        EXPECT_EQ(ErrorOf([&] { StateFileWrite(7, StateBuffer(4096, 2)); }), Said(kSaveFailed, file, c.cause));
      }
    }
    if (c.undo) c.undo();
    if (fs::is_regular_file(fs::symlink_status(file))) {
      EXPECT_EQ(Contents(file), before);
    }
  }

  for (const auto& entry : fs::directory_iterator(dir)) fs::remove_all(entry.path());
  ASSERT_EQ(ErrorOf([] { StateFileWrite(7, StateBuffer(8, 1)); }), "");
  const int onReadOnlyDisk = OnReadOnlyDisk(dir.string(), [&] {
    const std::string error = ErrorOf([&] { StateFileWrite(7, StateBuffer(8, 2)); });
    if (error == Said(kSaveFailed, file, "the disk is read-only")) return 0;
    std::fprintf(stderr, "on a read-only disk: %s\n", error.c_str());
    return 1;
  });
  if (onReadOnlyDisk < 0) {
    std::printf("no read-only disk can be made here: that case is not tried\n");
  } else {
    EXPECT_EQ(onReadOnlyDisk, 0);
  }
}

// A manual state the start could not read whole (its reads fail at once or partway, as over a bad
// sector; a file this process may not read) is refused with the cause, and no save of this run goes
// over it, even once it can be read.
TEST_F(StateFile, WhatCouldNotBeReadAtTheStartIsNeverSavedOver) {
  const fs::path file = dir / kManualStateFile;
  struct Case {
    const char* what;
    int readFrom;     // the first read that fails; 0: none
    bool unreadable;  // a file this process may not read until the save
    const char* error;
    const char* cause;
  } cases[] = {
      {"every read fails", 1, false, kIncompatible, "the disk could not be read"},
      {"the read of its state fails", 2, false, kDamaged, "the disk could not be read"},
      {"a file this process may not read, made readable before the save", 0, true, kIncompatible,
       "a file this process may not read"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(file);
    StateFileWrite(7, StateBuffer(16384, 5));
    const std::string kept = Contents(file);
    {
      PermissionsHold hold;
      if (c.unreadable && !hold.Active()) continue;
      if (c.unreadable) fs::permissions(file, fs::perms::none);
      fakevfs::Clear();
      fakevfs::readError = c.readFrom ? EIO : 0;
      fakevfs::readSuffix = kManualStateFile;
      fakevfs::readFrom = c.readFrom;
      PlatformUseHostFiles(&fakevfs::kInterface, 2);
      EXPECT_EQ(ErrorOf([&] { StateFileRead(7, 16384, kManualStateFile); }), Said(c.error, file, c.cause));
      PlatformUseHostFiles(nullptr, 0);
      fakevfs::Clear();
    }
    fs::permissions(file, fs::perms(0644));  // readable again
    EXPECT_EQ(ErrorOf([&] { StateFileWrite(7, StateBuffer(16384, 6)); }),
              Said(kSaveFailed, file, std::string("it could not be read at the start: ") + c.cause));
    EXPECT_TRUE(Contents(file) == kept);
  }
}

TEST_F(StateFile, FingerprintCoversLimitsAndMissingOrUnreadableFiles) {
  Put(dir / "disc.chd", std::string(200, 'c'));
  Put(dir / "short.chd", "tiny");
  uint64_t whole = kFnvOffsetBasis;
  FingerprintAddFile(whole, (dir / "disc.chd").string(), kWholeFile);
  uint64_t head = kFnvOffsetBasis;
  FingerprintAddFile(head, (dir / "disc.chd").string(), 124);
  EXPECT_EQ(head, Fnv1a64(std::string(124, 'c').data(), 124));
  EXPECT_NE(head, whole);
  uint64_t tiny = kFnvOffsetBasis;
  FingerprintAddFile(tiny, (dir / "short.chd").string(), 124);  // shorter than the limit: no error
  EXPECT_EQ(tiny, Fnv1a64("tiny", 4));
  uint64_t h = kFnvOffsetBasis;
  EXPECT_EQ(ErrorOf([&] { FingerprintAddFile(h, (dir / "none").string(), kWholeFile); }),
            "Arquivo de compatibilidade ausente");
  // A file that opens but fails to read must not leave a fingerprint of part of it.
  EXPECT_EQ(ErrorOf([&] { FingerprintAddFile(h, "/proc/self/mem", kWholeFile); }),
            "Erro ao ler arquivo de compatibilidade");
}

}  // namespace
