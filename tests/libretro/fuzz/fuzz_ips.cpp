// IPS description files and patches: the input is a description and, after the first byte 0x00,
// the patch file "fix.ips" it may name; both are read by the define reader, the description
// reader, and the applier in measuring and applying mode.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const uint8_t* split = static_cast<const uint8_t*>(std::memchr(data, 0, size));
  const size_t datSize = split ? size_t(split - data) : size;
  const std::string dat = fuzz::Write("set.dat", data, datSize);
  fuzz::Write("fix.ips", split ? split + 1 : data, split ? size - datSize - 1 : 0);
  CopyText(szAppIpsPath, dat.c_str());
  bDoIpsPatch = true;
  GetIpsDrvDefine();
  if (RFILE* f = rfopen(dat.c_str(), "rb")) {
    for (int locale : {0, 1, 9}) std::free(ReadIpsDescription(f, locale));
    rfclose(f);
  }
  char name[] = "rom.bin";
  std::vector<uint8_t> rom(0x400);
  IpsApplyPatches(nullptr, name, 0x12345678, true, 0);
  IpsApplyPatches(rom.data(), name, 0x12345678, false, uint32_t(rom.size()));
  IpsPatchExit();
  szAppIpsPath[0] = '\0';
  return 0;
}
