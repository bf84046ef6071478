// The loader's test fixture: a fake host with its own system, save and content folders, and driver
// rows of the test's choosing whose ROMs lie in archives the test writes.
#pragma once

#include "archive_fixture.h"
#include "fake_driver.h"

namespace host {

using archive_test::Bytes;
using archive_test::Crc;
using archive_test::MakeZip;
using archive_test::Stored;

inline void WriteZip(const fs::path& p, const std::vector<archive_test::ZipMember>& members) {
  archive_test::WriteFile(p, MakeZip(members));
}

inline CindRomDesc Rom(const char* name, const Bytes& data, uint32_t type = 0x01000000 | CRF_PRG) {
  return {const_cast<char*>(name), uint32_t(data.size()), Crc(data), type};
}

class LoaderTest : public CoreTest {
 protected:
  TempDir root;
  fs::path system = root / "system", save = root / "save", roms = root / "roms";
  std::unique_ptr<FakeTable> table;
  void Rows(std::vector<CindDriver> rows) {
    table.reset();
    table = std::make_unique<FakeTable>(std::move(rows));
  }
  void Start() {
    h.systemDir = system.string();
    h.saveDir = save.string();
    Init();
  }
  bool LoadGame(const fs::path& path) {
    retro_game_info info = {};
    const std::string p = path.string();
    info.path = p.c_str();
    return retro_load_game(&info);
  }
  std::vector<std::string> Lines(int level, const std::string& part) {
    std::vector<std::string> out;
    for (const auto& l : h.logs)
      if (l.first == level && l.second.find(part) != std::string::npos) out.push_back(l.second);
    return out;
  }
  void TearDown() override {
    CoreTest::TearDown();
    table.reset();
  }
};

}  // namespace host
