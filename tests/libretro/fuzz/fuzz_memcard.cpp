// Memory card files, in either form, read into a card area.
#include <vector>

#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CopyText(szMemcardPath, fuzz::Write("card.memcard", data, size).c_str());
  std::vector<uint8_t> card(0x40);
  CindStateArea area = {card.data(), uint32_t(card.size()), 0, "Memory card"};
  nMemcardMinVersion = 0x029713;
  ReadCardFileArea(&area);
  return 0;
}
