// CHD files from outside: header, map, metadata, hunks through every codec, and sector reads.
#include "cdimage/chd.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 18) return 0;
  std::string path = fuzz::WriteInput("in.chd", data, size);
  ChdImage* chd = ChdOpenFile(path.c_str());
  if (chd) {
    uint8_t frame[2448];
    int frames = ChdGetFramesPerHunk(chd) * 16;
    for (int f = 0; f < frames; f += ChdGetFramesPerHunk(chd) > 0 ? 1 : frames + 1) ChdReadRaw(chd, f, 0, 2448, frame);
    ChdClose(chd);
  }
  CDImage* image = CDImageOpen(path.c_str());
  fuzz::ReadAround(image);
  CDImageClose(image);
  return 0;
}
