// Cue sheets from outside: parsed, laid out and read.
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 16384) return 0;
  std::string path = fuzz::WriteInput("sheet.cue", data, size);
  CDImage* image = CDImageOpen(path.c_str());
  fuzz::ReadAround(image);
  CDImageClose(image);
  return 0;
}
