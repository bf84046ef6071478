// Transfer buffers into NetplayDecodeInitialState: any bytes and any offer either decode to
// exactly the offered state or fail with one of its texts.
//
// Input: the offer (u64 hash, u32 raw size, u32 codec, little-endian), then the transfer buffer.
// Raw sizes within the accepted range are folded below 1 MiB so that runs stay quick.
#include <cstdint>
#include <cstdlib>
#include <stdexcept>

#include "netplay/state_transfer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < kStateOfferSize) return 0;
  StateOffer offer = StateOfferDecode(data);
  if (offer.raw_size > (1u << 20) && offer.raw_size <= kNetplayMaxStateBytes) offer.raw_size = offer.raw_size % (1u << 20) + 1;
  std::vector<uint8_t> transfer(data + kStateOfferSize, data + size);
  try {
    std::vector<uint8_t> out;
    NetplayDecodeInitialState(&out, transfer, offer);
    if (out.size() != offer.raw_size || HashFnv1a64(out) != offer.hash) std::abort();
  } catch (const std::runtime_error&) {
  }
  return 0;
}
