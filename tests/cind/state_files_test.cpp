/*
 * Saves a fake machine's memory to images and files and loads it back. The fixture sets up four
 * areas, and most loads follow an overwrite with 0xEE, so a value that returns must have come from
 * the saved bytes. A state file is the tag "ZY1 " and a chunk with a header, an image of blocks
 * and padding; tests patch those bytes by offset to bring about each result code. NVRAM files are
 * the bare area bytes without a header. Further tests make saves fail part-way and place chunks
 * inside a larger file.
 */
#include <signal.h>
#include <sys/resource.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

#include "framework_fixture.h"
#include "platform/file/file_stream.h"

namespace {

namespace fs = std::filesystem;
using test::FakeArea;
using test::FakeMachine;
using test::FrameworkTest;

// A file that cannot be opened gives an empty vector, the same as an empty file.
std::vector<uint8_t> ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

void WriteFile(const fs::path& p, const std::vector<uint8_t>& bytes) {
  std::ofstream out(p, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Little-endian, whatever the host. The caller must make sure that four bytes exist at `at`. The
// casts keep the shift by 24 out of signed int, where a high top byte would overflow.
uint32_t Get32(const std::vector<uint8_t>& b, size_t at) {
  return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}
void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; i++) b[at + size_t(i)] = uint8_t(v >> (8 * i));
}

class StateFiles : public FrameworkTest {
 protected:
  fs::path dir;
  void SetUp() override {
    FrameworkTest::SetUp();
    // The process id and test name keep test processes that run at the same time out of each
    // other's directory.
    dir = fs::temp_directory_path() / ("qarn-state-" + std::to_string(::getpid()) + "-" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
    ASSERT_EQ(CindDrvInit(), 0);
    FakeMachine::areas = {
        {"nv1", {1, 2, 3, 4}, ACB_NVRAM},
        {"nv2", {5, 6, 7, 8, 9, 10}, ACB_NVRAM},
        {"ram", std::vector<uint8_t>(32, 0xAA), ACB_MEMORY_RAM},
        {"vars", {0x11, 0x22}, ACB_DRIVER_DATA},
    };
  }
  void TearDown() override {
    fs::remove_all(dir);
    FrameworkTest::TearDown();
  }
  std::string Path(const char* name) { return (dir / name).string(); }
  // 0xEE occurs in none of the areas set up above, so finding it later means that the area was not
  // restored.
  void Scramble() {
    for (FakeArea& a : FakeMachine::areas) std::fill(a.data.begin(), a.data.end(), 0xEE);
  }
  // A "ZY1 " file of the current machine, as bytes.
  std::vector<uint8_t> StateFileBytes(int all) {
    std::string p = Path("made.fs");
    EXPECT_EQ(CindStateSave(p.data(), all), 0);
    return ReadFile(p);
  }
  // `other` is asked when the chunk names a driver that is not the selected one. Left null, such a
  // chunk is refused with code 1.
  int LoadBytes(const std::vector<uint8_t>& bytes, int all, int (*other)() = nullptr) {
    std::string p = Path("load.fs");
    WriteFile(p, bytes);
    return CindStateLoad(p.data(), all, other);
  }
};

TEST_F(StateFiles, ImageLayout) {
  uint8_t* image = nullptr;
  int length = 0;
  CindStateCompress(&image, &length, 0);
  ASSERT_NE(image, nullptr);
  ASSERT_EQ(length, 42);  // 8 + (12 + 4) + (12 + 6)
  std::vector<uint8_t> b(image, image + length);
  // The image is handed over to the caller, who releases it with free.
  std::free(image);
  // The image opens with its own marker in an 8-byte header. A block follows with a marker, its
  // data length and the hash of its name, 12 bytes in all, so the first data byte is at 8 + 12 =
  // 20.
  EXPECT_EQ(Get32(b, 0), 0xA55A0000u);
  EXPECT_EQ(Get32(b, 8), 0xA55A0001u);
  EXPECT_EQ(Get32(b, 12), 4u);
  EXPECT_EQ(Get32(b, 16), CindStateNameHash("nv1"));
  EXPECT_EQ(b[20], 1);

  Scramble();
  EXPECT_EQ(CindStateDecompress(b.data(), length, 0), 0);
  EXPECT_EQ(FakeMachine::areas[1].data, (std::vector<uint8_t>{5, 6, 7, 8, 9, 10}));
  EXPECT_EQ(FakeMachine::areas[2].data[0], 0xEE);  // not NVRAM
  // Clears the 0x5A byte of the image's marker, which is enough to have it refused.
  b[2] = 0;
  EXPECT_EQ(CindStateDecompress(b.data(), length, 0), 1);
}

TEST_F(StateFiles, ChunkOfAFortyTwoByteImage) {
  std::vector<uint8_t> file = StateFileBytes(0);
  // The chunk has a 72-byte header and the 42-byte image, 114 bytes, padded with two zeros to 116.
  // Its size field leaves out the tag and itself: 116 - 8 = 108.
  ASSERT_EQ(file.size(), 4u + 116u);
  EXPECT_EQ(std::memcmp(file.data(), "ZY1 ZS1 ", 8), 0);
  EXPECT_EQ(Get32(file, 8), 108u);        // size field
  EXPECT_EQ(Get32(file, 12), 0x100003u);  // writer version
  EXPECT_EQ(Get32(file, 24), 42u);        // image length
  EXPECT_STREQ(reinterpret_cast<const char*>(&file[28]), "neocdz");
  EXPECT_EQ(file[4 + 72 + 42], 0);
  EXPECT_EQ(file[4 + 72 + 43], 0);
}

TEST_F(StateFiles, FullStateRoundTripRestoresFrameAndAreas) {
  nCurrentFrame = 1234;
  std::vector<uint8_t> file = StateFileBytes(1);
  Scramble();
  // The frame counter travels in the chunk, so it is cleared here to show that the load brings it
  // back.
  nCurrentFrame = 0;
  EXPECT_EQ(LoadBytes(file, 1), 0);
  EXPECT_EQ(nCurrentFrame, 1234);
  EXPECT_EQ(FakeMachine::areas[0].data, (std::vector<uint8_t>{1, 2, 3, 4}));
  EXPECT_EQ(FakeMachine::areas[2].data, std::vector<uint8_t>(32, 0xAA));
  EXPECT_EQ(FakeMachine::areas[3].data, (std::vector<uint8_t>{0x11, 0x22}));
}

int AcceptOtherDriver() { return 0; }

TEST_F(StateFiles, LoadResultCodes) {
  std::vector<uint8_t> good = StateFileBytes(1);
  auto patched = [&](size_t at, uint32_t v) {
    std::vector<uint8_t> b = good;
    Put32(b, at, v);
    return b;
  };
  auto named = [&](const char* name) {
    std::vector<uint8_t> b = good;
    std::string field(name);
    // Fills the 32-byte name field with zeros so that nothing of the old name is left behind a
    // shorter one.
    field.resize(32, '\0');
    std::copy(field.begin(), field.end(), b.begin() + 28);
    return b;
  };
  // Raised only after the good file was made. The writer version 0x040000 is below it and gives
  // code 4, while a required version of 0x200000 is above this framework's own 0x100003 and gives
  // 5.
  FakeMachine::minVersion = 0x050000;
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    int code;
  };
  const Case cases[] = {
      {"loaded", good, 0},
      {"not a state file", {'Z', 'Y', '2', ' '}, 1},
      {"size 64", patched(8, 64), 1},
      {"no chunk magic", patched(4, 0x31315A58), 2},
      {"unknown driver", named("nosuch"), 3},
      {"writer too old", patched(12, 0x040000), 4},
      {"needs a newer framework", patched(20, 0x200000), 5},
      {"other driver refused", named("neogeo"), 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(LoadBytes(c.bytes, 1), c.code);
    // None of these loads may change the selected driver, the refused ones included.
    EXPECT_EQ(nCindDrvActive, 2u);
  }
  // With the caller's consent the chunk's driver becomes the selection.
  EXPECT_EQ(LoadBytes(named("kid"), 1, AcceptOtherDriver), 0);
  EXPECT_EQ(nCindDrvActive, 4u);
}

TEST_F(StateFiles, HostileChunksAreRefusedWithoutReadingOutOfBounds) {
  std::vector<uint8_t> good = StateFileBytes(1);
  // Every truncation.
  for (size_t n = 0; n < good.size(); n++) {
    std::vector<uint8_t> cut(good.begin(), good.begin() + long(n));
    EXPECT_NE(LoadBytes(cut, 1), 0) << n;
  }
  // Image lengths that lie.
  for (uint32_t length : {0u, 7u, 0x7FFFFFFFu, 0xFFFFFFFFu, uint32_t(good.size())}) {
    std::vector<uint8_t> b = good;
    // Offset 24 holds the image length. The last value in the list, the size of the whole file, is
    // also too long, as the header takes up the first 76 bytes.
    Put32(b, 24, length);
    EXPECT_EQ(LoadBytes(b, 1), 1) << length;
  }
  // Block lengths that lie, inside an otherwise good chunk.
  for (uint32_t length : {0xFFFFFFF0u, 0x7FFFFFFFu, 1000u}) {
    std::vector<uint8_t> b = good;
    // Skips the file tag, the chunk header, the image header and the block marker to reach the
    // first block's length.
    Put32(b, 4 + 72 + 8 + 4, length);
    Scramble();
    // The chunk itself is sound, so the load still reports success.
    EXPECT_EQ(LoadBytes(b, 1), 0);
  }
  // Garbage after the magic.
  std::mt19937 rng(7);
  for (int round = 0; round < 200; round++) {
    std::vector<uint8_t> b = good;
    for (size_t i = 8; i < b.size(); i++) {
      if (rng() % 8 == 0) b[i] = uint8_t(rng());
    }
    LoadBytes(b, int(rng() & 1));
  }
}

TEST_F(StateFiles, ForeignBlocksAreSkippedUpToFifty) {
  auto imageWith = [](int foreign) {
    std::vector<uint8_t> b(8, 0);
    Put32(b, 0, 0xA55A0000);
    auto block = [&](const char* name, std::vector<uint8_t> data) {
      size_t at = b.size();
      b.resize(at + 12 + data.size());
      Put32(b, at, 0xA55A0001);
      Put32(b, at + 4, uint32_t(data.size()));
      Put32(b, at + 8, CindStateNameHash(name));
      std::copy(data.begin(), data.end(), b.begin() + long(at + 12));
    };
    for (int i = 0; i < foreign; i++) block("other", {9});
    block("nv1", {4, 3, 2, 1});
    return b;
  };
  // With 49 foreign blocks "nv1" is the fiftieth and is still found; with 50 it is the fifty-first
  // and is passed over, though the call returns 0 all the same.
  for (auto [foreign, restored] : {std::pair{1, true}, {49, true}, {50, false}}) {
    Scramble();
    std::vector<uint8_t> image = imageWith(foreign);
    EXPECT_EQ(CindStateDecompress(image.data(), int(image.size()), 0), 0);
    EXPECT_EQ(FakeMachine::areas[0].data[0], restored ? 4 : 0xEE) << foreign;
  }
}

TEST_F(StateFiles, NvramFiles) {
  std::string p = Path("game.fs");
  ASSERT_EQ(CindNvramSave(p.data()), 0);
  std::vector<uint8_t> file = ReadFile(p);
  // The two NVRAM areas follow each other directly, 4 + 6 bytes; the RAM and driver data are left
  // out.
  EXPECT_EQ(file, (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));

  Scramble();
  EXPECT_EQ(CindNvramLoad(p.data()), 0);
  EXPECT_EQ(FakeMachine::areas[1].data, (std::vector<uint8_t>{5, 6, 7, 8, 9, 10}));

  // A longer file restores from its first bytes.
  std::vector<uint8_t> longer = file;
  longer.resize(100, 0x77);
  WriteFile(p, longer);
  Scramble();
  EXPECT_EQ(CindNvramLoad(p.data()), 0);
  EXPECT_EQ(FakeMachine::areas[1].data.back(), 10);

  // Refused, with the machine untouched: a state file, a short file, a missing file.
  std::vector<std::vector<uint8_t>> refused = {StateFileBytes(0), {1, 2, 3}, {}};
  for (const auto& bytes : refused) {
    WriteFile(p, bytes);
    Scramble();
    EXPECT_EQ(CindNvramLoad(p.data()), 1);
    EXPECT_EQ(FakeMachine::areas[0].data[0], 0xEE);
  }
  std::string missing = Path("missing.fs");
  EXPECT_EQ(CindNvramLoad(missing.data()), 1);

  // No NVRAM areas: nothing saved, no file made.
  FakeMachine::areas = {{"ram", {1}, ACB_MEMORY_RAM}};
  EXPECT_EQ(CindNvramSave(missing.data()), 1);
  EXPECT_FALSE(fs::exists(missing));
}

// Runs fn with writes limited to `limit` bytes per file, so that a save fails part-way.
template <typename Fn>
int WithFileSizeLimit(rlim_t limit, Fn fn) {
  rlimit saved;
  getrlimit(RLIMIT_FSIZE, &saved);
  // Going over the limit raises SIGXFSZ, which ends the process by default. Ignoring it turns the
  // event into a failed write. Only the soft limit is lowered, because raising a hard limit again
  // needs privileges.
  auto handler = signal(SIGXFSZ, SIG_IGN);
  rlimit small = saved;
  small.rlim_cur = limit;
  setrlimit(RLIMIT_FSIZE, &small);
  int result = fn();
  setrlimit(RLIMIT_FSIZE, &saved);
  signal(SIGXFSZ, handler);
  return result;
}

TEST_F(StateFiles, FailedSavesKeepThePreviousFile) {
  std::string state = Path("state.fs");
  std::string nvram = Path("nvram.fs");
  ASSERT_EQ(CindStateSave(state.data(), 1), 0);
  ASSERT_EQ(CindNvramSave(nvram.data()), 0);
  const std::vector<uint8_t> oldState = ReadFile(state);
  const std::vector<uint8_t> oldNvram = ReadFile(nvram);

  // Two areas of 64 KiB take both saves well past the 16 KiB limit.
  FakeMachine::areas[0].data.assign(64 * 1024, 0x42);
  FakeMachine::areas[2].data.assign(64 * 1024, 0x43);
  EXPECT_EQ(WithFileSizeLimit(16 * 1024, [&] { return CindStateSave(state.data(), 1); }), 1);
  EXPECT_EQ(WithFileSizeLimit(16 * 1024, [&] { return CindNvramSave(nvram.data()); }), 1);
  EXPECT_EQ(ReadFile(state), oldState);
  EXPECT_EQ(ReadFile(nvram), oldNvram);
  // Nothing is left beside them.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 2);
}

TEST_F(StateFiles, EmbeddedChunksAtOffsets) {
  std::string p = Path("embed.bin");
  RFILE* f = rfopen(p.data(), "w+b");
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(rfwrite("0123456789", 1, 10, f), 10);
  // With offset -2 the chunk starts at byte 10, right behind the text. The return value is the
  // size field, 8 bytes less than what was written.
  int size = CindStateSaveEmbed(f, -2, 0);
  EXPECT_EQ(size, 108);
  EXPECT_EQ(rftell(f), 10 + 8 + 108);
  Scramble();
  EXPECT_EQ(CindStateLoadEmbed(f, 10, 0, nullptr), 0);
  EXPECT_EQ(rftell(f), 10 + 8 + 108);
  EXPECT_EQ(FakeMachine::areas[0].data[0], 1);
  // The text at offset 0 is not a chunk, which gives -2.
  EXPECT_EQ(CindStateLoadEmbed(f, 0, 0, nullptr), -2);
  rfclose(f);
  EXPECT_EQ(CindStateSaveEmbed(nullptr, 0, 0), -1);
}

}  // namespace
