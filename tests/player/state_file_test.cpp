// State files and the compatibility fingerprint.
#include "player/state_file.h"

#include <sys/stat.h>

#include <algorithm>

#include "file_guards.h"
#include "player_fixture.h"

namespace {

namespace fs = std::filesystem;
using StateFile = PlayerTest;

const char kIncompatible[] = "Estado manual incompatível; iniciando normalmente.";
const char kDamaged[] = "Estado manual danificado; iniciando normalmente.";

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
  } cases[] = {
      {"short header", [](std::string& b) { b.resize(20); }, 42, 40, kIncompatible},
      {"magic", [](std::string& b) { b[7] = '1'; }, 42, 40, kIncompatible},
      {"other fingerprint", [](std::string&) {}, 43, 40, kIncompatible},
      {"other size", [](std::string&) {}, 42, 41, kIncompatible},
      {"a byte appended", [](std::string& b) { b += 'x'; }, 42, 40, kIncompatible},
      {"a byte missing", [](std::string& b) { b.pop_back(); }, 42, 40, kIncompatible},
      {"a flipped payload byte", [](std::string& b) { b[50] ^= 1; }, 42, 40, kDamaged},
      {"a flipped digest", [](std::string& b) { b[24] ^= 1; }, 42, 40, kDamaged},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    edited(c.edit);
    EXPECT_EQ(ErrorOf([&] { StateFileRead(c.fingerprint, c.expected, kManualStateFile); }), c.error);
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
  EXPECT_EQ(ErrorOf([&] { StateFileRead(7, big, kManualStateFile); }), kIncompatible);
}

// A file its user made read-only is not replaced (root included), and a folder in the file's place
// stays: the save fails with its message and the state or the folder is as it was.
TEST_F(StateFile, FailedWriteKeepsTheOldState) {
  const fs::path file = dir / kManualStateFile;
  StateFileWrite(1, StateBuffer(8, 1));
  fs::permissions(file, fs::perms(0444));
  EXPECT_EQ(ErrorOf([&] { StateFileWrite(1, StateBuffer(8, 2)); }), "Não foi possível salvar o estado manual.");
  EXPECT_EQ(StateFileRead(1, 8, kManualStateFile), StateBuffer(8, 1));
  EXPECT_EQ(fs::status(file).permissions(), fs::perms(0444));

  fs::remove(file);
  fs::create_directories(file / "inside");
  EXPECT_EQ(ErrorOf([&] { StateFileWrite(1, StateBuffer(8, 2)); }), "Não foi possível salvar o estado manual.");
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
  EXPECT_EQ(ErrorOf([&] { StateFileRead(7, 8, kManualStateFile); }), kIncompatible);
  EXPECT_EQ(ErrorOf([&] { StateFileWrite(7, StateBuffer(8, 4)); }), "Não foi possível salvar o estado manual.");
  EXPECT_FALSE(watch.Opened());
  EXPECT_TRUE(fs::is_fifo(manual));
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
