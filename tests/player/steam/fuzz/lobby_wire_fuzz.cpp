// Lobby-service messages from anyone on the loopback: into the service's hub (from two clients)
// or into a stand-in client as if the service had sent them. Nothing may crash or leave bounds.
//
// Input: a target byte (bit 0: 0 the hub, 1 a client), then records of a connection byte, a length
// (u16 little-endian) and the message's bytes. For the hub, whose limits are small and whose clock
// steps 50 ms a record, the connection byte holds the connection (bit 0) and whether it reads after
// the message (bit 1 clear): the first takes whole messages, the second is a stream that takes bits
// 3-7 times 97 bytes, and what it takes must always be whole messages one after another.
#include <algorithm>
#include <cstdint>
#include <deque>
#include <vector>

#include "platform/steam/lobby_hub.h"
#include "platform/steam/lobby_wire.h"
#include "platform/steam/standin_client.h"

namespace {

struct Script {
  std::deque<std::vector<uint8_t>> messages;
};

int Take(void*, const uint8_t*, size_t) { return 1; }
long Give(void* user, uint8_t* buffer, size_t capacity) {
  auto& messages = static_cast<Script*>(user)->messages;
  if (messages.empty()) return 0;
  std::vector<uint8_t>& next = messages.front();
  if (next.size() > capacity) return -static_cast<long>(next.size());
  std::copy(next.begin(), next.end(), buffer);
  long length = static_cast<long>(next.size());
  messages.pop_front();
  return length;
}

void ExerciseClient(StandInClient& client) {
  uint32_t size = 0;
  uint64_t sender = 0;
  uint8_t buffer[64];
  client.RunFrame();
  client.MemberCount(0x0186000000000001ull);
  client.MemberByIndex(0x0186000000000001ull, 0);
  client.Owner(0x0186000000000001ull);
  client.LobbyData(0x0186000000000001ull, "game");
  client.ListedLobby(0);
  bool failed = false;
  uint8_t record[24];
  if (client.CallCompleted(0x1000, &failed)) client.CallResult(0x1000, record, 24, 504, &failed);
  client.AcceptSession(7);
  while (client.PacketAvailable(&size, 23119)) client.ReadPacket(buffer, sizeof(buffer), &size, &sender, 23119);
  int32_t id = 0;
  std::vector<uint8_t> param;
  while (client.NextCallback(&id, &param)) {
  }
  uint8_t game[24] = {};
  client.FriendGamePlayed(7, game);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  bool to_client = data[0] & 1;
  std::vector<std::pair<int, std::vector<uint8_t>>> records;
  for (size_t at = 1; at + 3 <= size;) {
    const int control = data[at];
    size_t length = data[at + 1] | static_cast<size_t>(data[at + 2]) << 8;
    at += 3;
    if (length > size - at) length = size - at;
    records.emplace_back(control, std::vector<uint8_t>(data + at, data + at + length));
    at += length;
  }

  if (!to_client) {
    LobbyHub::Limits limits;
    limits.reserve = 4u << 10;
    limits.pool = 16u << 10;
    limits.read_grace_ms = 100;
    uint64_t now = 0;
    LobbyHub hub(limits, [&now] { return now; });
    LobbyHub::Connection connections[2] = {hub.Connect(), hub.Connect()};
    std::vector<uint8_t> streams[2];
    auto hello = [&](int index) {
      hub.Handle(connections[index], WireWriter(WireKind::Hello).U64(7 + index).Text("A").Take());
    };
    hello(0);
    hello(1);
    for (size_t r = 0; r < records.size(); r++) {
      auto& [control, message] = records[r];
      const int index = control & 1;
      now += 50;
      if (!hub.Handle(connections[index], message)) hub.Disconnect(connections[index]);
      hub.TakeCuts();
      for (int i = 0; i < 2; i++) {
        if (hub.Has(connections[i])) continue;
        connections[i] = hub.Connect();
        streams[i].clear();
        hello(i);
      }
      std::vector<uint8_t> taken;
      if (control & 2) continue;
      if (index == 0) {
        while (hub.TakeMessage(connections[index], &taken)) {
        }
      } else {
        std::vector<LobbyHub::Span> spans;
        size_t room = static_cast<size_t>(control >> 3) * 97;
        hub.Outgoing(connections[index], &spans, 1u << 16);
        size_t took = 0;
        for (const LobbyHub::Span& span : spans) {
          const size_t part = std::min(room, span.length);
          streams[index].insert(streams[index].end(), span.data, span.data + part);
          took += part;
          room -= part;
        }
        hub.Written(connections[index], took);
        size_t at = 0;
        while (WireCutMessage(&streams[index], &at, &taken) == WireCut::Message) {
        }
        if (WireCutMessage(&streams[index], &at, &taken) == WireCut::Corrupt) __builtin_trap();
        streams[index].erase(streams[index].begin(), streams[index].begin() + static_cast<std::ptrdiff_t>(at));
      }
    }
    return 0;
  }

  Script script;
  script.messages.push_back(WireWriter(WireKind::Welcome).U8(1).Take());
  QarnStandInLink link{&script, Take, Give, nullptr};
  StandInClient client;
  std::string error;
  StandInIdentity identity;
  identity.account = 9;
  identity.friends = {7};
  if (!client.Start(LobbyLinkAttached(link), identity, &error)) return 0;
  client.CreateLobby(2, 2);
  client.RequestLobbyList();
  for (auto& [index, message] : records) {
    script.messages.push_back(std::move(message));
    ExerciseClient(client);
  }
  return 0;
}
