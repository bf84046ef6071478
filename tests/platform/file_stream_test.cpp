#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "platform/file/file_stream.h"

namespace {

namespace fs = std::filesystem;

class FileStream : public ::testing::Test {
 protected:
  fs::path dir;
  void SetUp() override {
    dir = fs::temp_directory_path() / ("qarn-fs-" + std::to_string(::getpid()) + "-" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }
  std::string Path(const char* name) { return (dir / name).string(); }
  std::string Contents(const std::string& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
};

TEST_F(FileStream, ReadWriteSeekAndLines) {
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

TEST_F(FileStream, OffsetsBeyondFourGigabytes) {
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

TEST_F(FileStream, ReplaceCommitsOrLeavesTheTargetAlone) {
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

  // A target that cannot be replaced: the commit fails and leaves nothing behind.
  fs::create_directories(dir / "sub" / "child");
  f = rfopen_replace((dir / "sub").c_str());
  ASSERT_NE(f, nullptr);
  rfwrite("x", 1, 1, f);
  EXPECT_EQ(rfcommit(f), -1);
  EXPECT_TRUE(fs::is_directory(dir / "sub"));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 2);
  EXPECT_EQ(rfopen_replace(Path("no/such/folder/x").c_str()), nullptr);
}

}  // namespace
