// .ccd images from outside: the input is the .sub file beside a fixed .img.
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 96 * 256) return 0;
  fuzz::WriteInput("t.sub", data, size);
  CDImage* image = CDImageOpen((fuzz::Dir() + "/t.ccd").c_str());
  fuzz::ReadAround(image);
  CDImageClose(image);
  return 0;
}
