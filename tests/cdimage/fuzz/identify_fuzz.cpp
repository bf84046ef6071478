// Identification over a hostile data track: the input is the track from sector 16 on (the volume
// descriptor, directories and files), behind sixteen empty sectors, and the drive mounts it too.
#include <algorithm>
#include <cstdio>
#include <vector>

#include "cdimage/cd_drive.h"
#include "cdimage/cd_info.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 64 * 2048) return 0;
  static const std::string cue = [] {
    std::string text = "FILE \"id.iso\" BINARY\n  TRACK 01 MODE1/2048\n    INDEX 01 00:00:00\n";
    return fuzz::WriteInput("id.cue", reinterpret_cast<const uint8_t*>(text.data()), text.size());
  }();
  // Whole sectors, so that the track the sheet names is never shorter than its last sector.
  std::vector<uint8_t> track((16 + (size + 2047) / 2048) * 2048, 0);
  std::copy(data, data + size, track.begin() + 16 * 2048);
  fuzz::WriteInput("id.iso", track.data(), track.size());

  CDListResult result;
  CDListIdentify(cue.c_str(), &result);
  std::snprintf(CDEmuImage, sizeof(CDEmuImage), "%s", cue.c_str());
  if (CDEmuInit() == 0) {
    char sector[2352];
    CDEmuLoadSector(16, sector);
    CDEmuReadQChannel();
    CDEmuExit();
  }
  return 0;
}
