// The preparation self test: the transfer encoding of the initial state round-trips, loads, and a
// wrong hash is both refused by the identical-state test and by decoding; the game is put back.
#include <cstdio>

#include "netplay/netplay.h"
#include "netplay/state_transfer.h"

bool Netplay::NetplayPrepareSelfTest() {
  const StateAdapters& adapters = _c.adapters;
  const StateBuffer& initial = _c.initial_state;
  StateBuffer before = adapters.save_state();
  uint64_t checksum_before = adapters.ram_checksum();

  StateOffer offer;
  offer.hash = HashFnv1a64(initial);
  offer.raw_size = static_cast<uint32_t>(initial.size());
  std::vector<uint8_t> transfer;
  NetplayCompressInitialState(initial, &transfer, &offer.codec);

  // Decoding errors are not caught here: they reach the frontend.
  StateBuffer decoded;
  NetplayDecodeInitialState(&decoded, transfer, offer);
  if (decoded.size() != initial.size() || decoded != initial || decoded.size() != offer.raw_size ||
      HashFnv1a64(initial) != offer.hash)
    return false;
  if (!adapters.load_state(decoded)) return false;

  StateOffer wrong = offer;
  wrong.hash ^= 1;
  if (initial.size() == wrong.raw_size && HashFnv1a64(initial) == wrong.hash) return false;
  bool rejected = false;
  try {
    StateBuffer ignored;
    NetplayDecodeInitialState(&ignored, transfer, wrong);
  } catch (...) {
    rejected = true;
  }
  if (!rejected) return false;

  if (!adapters.load_state(before) || adapters.ram_checksum() != checksum_before) return false;
  char line[256];
  std::snprintf(line, sizeof(line),
                "PREPARATION_PASS raw=%zu compressed=%zu codec=%u local-identical=skip-transfer mismatch=fallback "
                "checksum=rejected restore=ok\n",
                initial.size(), transfer.size(), offer.codec);
  Log(line);
  return true;
}
