// Netplay messages from the other player into the glue in each state of a match: whatever arrives,
// nothing may crash, leave the bounds or escape the pump as an exception.
//
// Input: a mode byte (bits 0-1: 0 guest waiting for an offer, 1 guest receiving a transfer, 2 host
// preparing, 3 host with its session open), then records of flags (u8), length (u16 little-endian)
// and the packet's bytes. Flags: 0x01 stamp the magic, version and the match's session id on the
// packet, 0x02 it comes from a lobby member who is not the peer, 0x04 play a frame after it, 0x08
// move the clock 1,100 ms.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "fake_steam.h"
#include "netplay/netplay.h"
#include "netplay/state_transfer.h"
#include "steam/steam_layer.h"
#include "toy_host.h"

namespace {

constexpr uint64_t kSelf = 100;
constexpr uint64_t kPeer = 200;
constexpr uint64_t kOther = 300;
constexpr uint64_t kFingerprint = 7;

void Inject(uint64_t from, const NetplayHeader& header, const std::vector<uint8_t>& payload) {
  Fake().inbound.push_back({from, NetplayEncodeMessage(header, payload.data(), payload.size())});
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  int mode = data[0] & 3;
  bool host = mode >= 2;
  FakeReset();
  uint64_t now = 1000;
  SteamLayer steam(SteamLayerSetup{FakeSteamLibrary(), [&] { return now; }, [](const std::string&) {}});
  if (!steam.SteamLoad()) return 0;
  // Members: the peer first, so it is the one the layer picks, then someone else, then this side.
  uint64_t lobby = FakeGameLobby({kPeer, kOther});
  steam.SteamJoinLobby(lobby);
  steam.SteamRunCallbacks();
  if (host) Fake().lobbies[lobby].owner = kSelf;
  steam.SteamRunCallbacks();
  if (steam.SteamPeerId() != kPeer || steam.SteamIsLobbyOwner() != host) std::abort();

  Netplay netplay(steam, NetplaySetup{[&] { return now; }, [](const std::string&) {}});
  ToyHost toy(64);
  netplay.NetplayConfigure(toy.Adapters(), toy.Save(), kFingerprint);
  NetplayContext& c = netplay.Context();
  if (mode == 1) {
    NetplayHeader offer;
    offer.type = static_cast<uint16_t>(NetplayMessageType::Offer);
    offer.session_id = 55;
    offer.value_a = static_cast<uint32_t>(c.initial_state.size());
    offer.value_b = 2;
    offer.digest = kFingerprint;
    std::vector<uint8_t> payload(kStateOfferSize);
    StateOfferEncode(StateOffer{1, offer.value_a, 0}, payload.data());
    Inject(kPeer, offer, payload);
    netplay.NetplayPump();
  } else if (host) {
    netplay.NetplayStartVersus();
    if (mode == 3) {
      NetplayHeader identical;
      identical.type = static_cast<uint16_t>(NetplayMessageType::Identical);
      identical.session_id = c.session_id;
      identical.digest = c.state_hash;
      Inject(kPeer, identical, {});
      netplay.NetplayPump();
    }
  }

  size_t at = 1;
  while (at + 3 <= size) {
    uint8_t flags = data[at];
    size_t length = data[at + 1] | static_cast<size_t>(data[at + 2]) << 8;
    at += 3;
    if (length > size - at) length = size - at;
    std::vector<uint8_t> packet(data + at, data + at + length);
    at += length;
    if ((flags & 0x01) && packet.size() >= kNetplayHeaderSize) {
      std::memcpy(packet.data(), "5GAQ", 4);
      packet[6] = 2;
      packet[7] = 0;
      for (int i = 0; i < 8; i++) packet[8 + i] = static_cast<uint8_t>(c.session_id >> (8 * i));
    }
    Fake().inbound.push_back({(flags & 0x02) ? kOther : kPeer, std::move(packet)});
    netplay.NetplayPump();
    if (flags & 0x04) netplay.NetplayRunFrame(0x11);
    now += (flags & 0x08) ? 1100 : 16;
  }
  netplay.NetplayEndMatch();
  return 0;
}
