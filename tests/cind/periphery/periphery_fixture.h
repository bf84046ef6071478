// Shared pieces of the periphery tests: a temporary folder, a log capture, fake CPUs reached
// through the CPU registry, and driver rows with ROM lists of their own.
#pragma once

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cind/cind.h"
#include "cind/host_settings.h"
#include "../cind_test_support.h"

namespace periphery {

namespace fs = std::filesystem;

struct TempDir {
  fs::path path;
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "qarn-periphery-XXXXXX").string();
    char* made = mkdtemp(pattern.data());
    if (made) path = made;
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
  std::string Folder() const { return path.string() + "/"; }
  void Write(const std::string& name, const std::string& text) const {
    std::ofstream(path / name, std::ios::binary) << text;
  }
  std::string Read(const std::string& name) const {
    std::ifstream in(path / name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  bool Exists(const std::string& name) const { return fs::exists(path / name); }
};

// The working folder moved into a folder while it lives.
struct InFolder {
  fs::path saved = fs::current_path();
  explicit InFolder(const fs::path& folder) { fs::current_path(folder); }
  ~InFolder() { fs::current_path(saved); }
};

using cindtest::FakeCpu;
using cindtest::LogCapture;
using cindtest::MakeFakeConfig;

inline cpu_core_config g_fakeConfig = MakeFakeConfig(0x10000);

// ROM lists for rows: list k serves the row whose GetRomInfo is RomInfo<k>.
struct RomEntry {
  const char* name;
  uint32_t length, crc, type;
};
inline std::vector<RomEntry> g_roms[12];

template <int K>
int RomInfo(CindRomDesc* desc, uint32_t i) {
  if (i >= g_roms[K].size()) return 1;
  if (desc) {
    const RomEntry& e = g_roms[K][i];
    desc->name = const_cast<char*>(e.name);
    desc->length = e.length;
    desc->crc = e.crc;
    desc->type = e.type;
  }
  return 0;
}

template <int K>
int RomName(char** name, uint32_t i, int alias) {
  if (i >= g_roms[K].size() || alias) return 1;
  *name = const_cast<char*>(g_roms[K][i].name);
  return 0;
}

inline int NoInput(CindInputDesc*, uint32_t) { return 1; }
inline int Zero() { return 0; }
inline int ZeroScan(int, int*) { return 0; }

template <int K = 0>
CindDriver Row(const char* name, const char* parent, const char* board, int flags, uint32_t hw) {
  CindDriver d = {};
  d.shortName = const_cast<char*>(name);
  d.parentName = const_cast<char*>(parent);
  d.boardName = const_cast<char*>(board);
  d.fullName = const_cast<char*>("Title\0");
  d.date = const_cast<char*>("1994");
  d.manufacturer = const_cast<char*>("Maker");
  d.flags = flags;
  d.maxPlayers = 2;
  d.hardwareCode = hw;
  d.GetRomInfo = RomInfo<K>;
  d.GetRomName = RomName<K>;
  d.GetInputInfo = NoInput;
  d.Init = Zero;
  d.Exit = Zero;
  d.Frame = Zero;
  d.AreaScan = ZeroScan;
  d.paletteEntries = 4096;
  d.width = 320;
  d.height = 224;
  d.aspectX = 4;
  d.aspectY = 3;
  return d;
}

// Installs rows as the driver table for the life of the object.
struct DriverTable {
  std::vector<CindDriver> rows;
  std::vector<CindDriver*> table;
  explicit DriverTable(std::vector<CindDriver> r) : rows(std::move(r)) {
    for (CindDriver& d : rows) table.push_back(&d);
    static CindDriver* const none[1] = {nullptr};  // an empty table of our own, not the real one
    CindDrvUseTable(table.empty() ? none : table.data(), uint32_t(table.size()));
    CindLibInit();
  }
  ~DriverTable() {
    CindLibExit();
    nCindDrvActive = ~0u;
    CindDrvUseTable(nullptr, 0);
  }
  void Select(const char* name) { nCindDrvActive = uint32_t(CindDrvGetIndex(name)); }
};

// State areas that a scan reported.
struct AreaCapture {
  struct Area {
    std::string name;
    void* data;
    uint32_t length;
  };
  static inline std::vector<Area> areas;
  static int Collect(CindStateArea* a) {
    areas.push_back({a->name, a->data, a->length});
    return 0;
  }
  CindAcbFn saved = CindAcb;
  AreaCapture() {
    areas.clear();
    CindAcb = Collect;
  }
  ~AreaCapture() { CindAcb = saved; }
};

}  // namespace periphery
