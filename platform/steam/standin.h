// What the stand-in client library offers beyond the flat functions: tests attach it to a lobby
// service of their own in process, with an identity, before SteamAPI_InitFlat. Without it the
// library reads its identity from QARN_ACCOUNT, QARN_PERSONA and QARN_FRIENDS and talks to the
// service at QARN_LOBBY (HOST:PORT, default 127.0.0.1:27119) over TCP.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" {

// Whole lobby-service messages (without the stream's length prefix), both ways.
struct QarnStandInLink {
  void* user;
  // 1 when the service took the message, 0 when it refused this one, -1 when the link is down.
  int (*send)(void* user, const uint8_t* message, size_t length);
  // The next message for the client: its length once copied (and removed), 0 when none waits, or
  // the negated length when it does not fit capacity (nothing removed).
  long (*receive)(void* user, uint8_t* buffer, size_t capacity);
  // The client shuts down: the service forgets it.
  void (*close)(void* user);
};

struct QarnStandInSetup {
  const QarnStandInLink* link;
  uint64_t account;
  const char* persona;
  const uint64_t* friends;
  int friend_count;
};

using QarnStandInAttachFn = void (*)(const QarnStandInSetup* setup);

// The received-packet queue, for tests: what waits (packets, and bytes with each packet's own cost)
// and what was dropped past its bounds.
struct QarnStandInQueueCounts {
  uint64_t queued_packets;
  uint64_t queued_cost;
  uint64_t dropped_packets;
};
using QarnStandInQueueStatsFn = int (*)(QarnStandInQueueCounts* stats);
}

constexpr const char* kQarnStandInAttach = "QarnStandInAttach";
constexpr const char* kQarnStandInQueueStats = "QarnStandInQueueStats";
constexpr uint16_t kQarnLobbyDefaultPort = 27119;

// The service's HOST:PORT: QARN_LOBBY, else the default port on loopback.
inline std::string QarnLobbyAddress() {
  const char* where = std::getenv("QARN_LOBBY");
  return where && *where ? where : "127.0.0.1:" + std::to_string(kQarnLobbyDefaultPort);
}
