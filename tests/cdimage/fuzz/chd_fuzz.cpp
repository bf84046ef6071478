// CHD files from outside: header, map, metadata, hunks through every codec, and sector reads.
#include "cdimage/chd.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 18) return 0;
  std::string path = fuzz::WriteInput("in.chd", data, size);
  ChdImage* chd = ChdOpenFile(path.c_str());
  if (chd) {
    // The first and last frame of the first hunks: a failed hunk is not cached, so reading all of
    // its frames would decode it again for each.
    uint8_t frame[2448];
    int perHunk = ChdGetFramesPerHunk(chd);
    for (int h = 0; h < 16 && perHunk > 0; h++) {
      if (ChdReadRaw(chd, h * perHunk, 0, 2448, frame) == 0) ChdReadRaw(chd, h * perHunk + perHunk - 1, 0, 2448, frame);
    }
    ChdClose(chd);
  }
  CDImage* image = CDImageOpen(path.c_str());
  fuzz::ReadAround(image);
  CDImageClose(image);
  return 0;
}
