// What the periphery fuzzers share: a private folder, quiet logs, and a machine whose two CPUs are
// reached through the CPU registry.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "cind/cind.h"
#include "../cind_test_support.h"
#include "../fuzz_folder.h"

namespace fuzz {

inline int Quiet(int, const char*, ...) { return 0; }

// Callers append file names straight to this path, with no separator added between.
inline const std::string& Folder() { return TempFolderPath("qarn-fuzz-periphery"); }

// Replaces the whole file. With size 0 it leaves an empty file and never touches data; a failed
// open aborts the run.
inline void WriteFile(const std::string& name, const uint8_t* data, size_t size) {
  FILE* f = std::fopen((Folder() + name).c_str(), "wb");
  if (!f) std::abort();
  if (size) std::fwrite(data, 1, size, f);
  std::fclose(f);
}

// The result is ignored, so a file that isn't there is fine.
inline void RemoveFile(const std::string& name) { std::remove((Folder() + name).c_str()); }

// The registry is handed the addresses of these two, so they live as long as the program.
inline cpu_core_config bigCpu = cindtest::MakeFakeConfig(0x1000000);
inline cpu_core_config smallCpu = cindtest::MakeFakeConfig(0x10000);

inline void RegisterCpus() {
  CpuCheatRegister(0, &bigCpu);
  CpuCheatRegister(1, &smallCpu);
}

inline int Zero() { return 0; }
inline int ZeroScan(int, int*) { return 0; }
// Nonzero even for index 0, so a caller that loops until failure finds an empty list.
inline int NoRom(CindRomDesc*, uint32_t) { return 1; }
inline int NoRomName(char**, uint32_t, int) { return 1; }
inline int NoInput(CindInputDesc*, uint32_t) { return 1; }

// Keeps the name pointers without copying, so both strings must outlive the row; parent may be
// null.
inline CindDriver MakeRow(const char* name, const char* parent, int flags, uint32_t hw) {
  CindDriver d = {};
  d.shortName = const_cast<char*>(name);
  d.parentName = const_cast<char*>(parent);
  // The explicit NUL plus the literal's own ends the text twice.
  d.fullName = const_cast<char*>("Fuzz\0");
  d.flags = flags;
  d.hardwareCode = hw;
  d.GetRomInfo = NoRom;
  d.GetRomName = NoRomName;
  d.GetInputInfo = NoInput;
  d.Init = Zero;
  d.Exit = Zero;
  d.Frame = Zero;
  d.AreaScan = ZeroScan;
  d.width = 320;
  d.height = 224;
  return d;
}

}  // namespace fuzz
