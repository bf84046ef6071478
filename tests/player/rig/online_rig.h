// Players of online matches in one test process on a virtual clock: each has its own copy of the
// stand-in client library (so each is a separate client, as separate programs are), attached to
// one in-process lobby service, with the Steam client layer, the netplay glue and the toy game.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "netplay/netplay.h"
#include "platform/dynlib/dynlib.h"
#include "platform/steam/lobby_hub.h"
#include "platform/steam/standin.h"
#include "steam/steam_layer.h"
#include "toy_host.h"

class OnlineRig;

struct OnlineSide {
  OnlineRig* rig = nullptr;
  int index = 0;
  uint64_t account = 0;
  LobbyHub::Connection connection = 0;
  PlatformLibrary* library = nullptr;  // held so the attachment outlives the layer's loads
  QarnStandInLink link{};
  struct Timed {
    uint64_t due;
    std::vector<uint8_t> message;
  };
  std::deque<Timed> inbox;
  std::unique_ptr<ToyHost> toy;
  std::unique_ptr<SteamLayer> steam;
  std::unique_ptr<Netplay> netplay;
  std::vector<std::string> log;
  // Every netplay message this side handed to the service, and at which pump.
  struct Sent {
    int pump;
    NetplayHeader header;
    std::vector<uint8_t> payload;
  };
  std::vector<Sent> sent;
  int pumps = 0;
  int played = 0;
  // Pumps (the link stays alive) but plays no frame, so it sends no input.
  bool silent = false;
  // Plays at most one frame every trickle_ms (0: every pass).
  uint64_t trickle_ms = 0;
  uint64_t next_frame_at = 0;
  uint64_t burst_until = 0;  // its unreliable packets are lost until then

  NetplayContext& Context() { return netplay->Context(); }
  bool Logged(const std::string& text) const;
};

struct LinkConditions {
  uint64_t latency_ms = 0;    // each way, for peer-to-peer packets
  double drop_unreliable = 0;  // lost on the way
  double refuse_reliable = 0;  // refused by the sender's client; the caller tries again
  bool cut = false;           // nothing passes either way
  // Bursts: an unreliable packet starts one with this chance, and the sender's unreliable packets
  // are all lost for burst_ms.
  double burst_start = 0;
  uint64_t burst_ms = 0;
};

class OnlineRig {
 public:
  explicit OnlineRig(uint64_t seed = 1);
  ~OnlineRig();

  // A player with its client library attached and loaded; memory_bytes sizes the toy's memory.
  OnlineSide& AddSide(uint64_t account, const std::string& persona, size_t memory_bytes = 0,
                      std::vector<uint64_t> friends = {});
  // Configures the glue with the toy's current state as initial state.
  void Configure(OnlineSide& side, uint64_t fingerprint = 0xF1F2F3F4ull);

  // Host creates a lobby, guest finds it by search and joins; true when each has the other as peer.
  bool Meet(OnlineSide& host, OnlineSide& guest);
  // One main-loop pass of every side: pump, and while a match plays, one frame with seeded input
  // (until frame_limit). Then the clock moves on.
  void Pass(int frame_limit = 1 << 30, uint64_t step_ms = 16);
  // Passes until done() or the virtual time runs out; false on time-out.
  bool RunUntil(const std::function<bool()>& done, uint64_t limit_ms = 120000, int frame_limit = 1 << 30);

  uint64_t now = 5'000'000;
  uint64_t seed;
  LinkConditions link;
  // While set, the service has no room for a new client: it answers Hello with this reason and
  // the link is down.
  std::string turn_away;
  LobbyHub hub;
  std::vector<std::unique_ptr<OnlineSide>> sides;

 private:
  friend struct RigLinkAccess;
  int Send(OnlineSide& side, const uint8_t* message, size_t length);
  long Receive(OnlineSide& side, uint8_t* buffer, size_t capacity);

  std::mt19937_64 _random;
  std::string _folder;
};
