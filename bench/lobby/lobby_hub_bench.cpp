// lobby-hub-bench [--runs R]: the lobby hub's own cost per byte it queues for a client and hands to
// the client's stream, with the heap set as qarn-lobby sets it. A reader is sent 16 KiB packets, 64
// a pass, and its stream takes all that waits each pass, or three quarters of what came (what waits
// grows to 12 MiB) and the rest at the end; a client that sends to no one is answered ten-byte
// answers, 10,000 a pass, and takes them all. Prints CSV, fastest of R runs: nanoseconds per byte
// written and page faults per MiB.
#include <malloc.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/steam/lobby_hub.h"
#include "platform/steam/lobby_wire.h"

namespace {

struct Result {
  double ns_per_byte;
  double faults_per_mib;
};

long Faults() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_minflt;
}

LobbyHub::Connection Hello(LobbyHub& hub, uint64_t account) {
  const LobbyHub::Connection connection = hub.Connect();
  hub.Handle(connection, WireWriter(WireKind::Hello).U64(account).Text("Bench").Take());
  return connection;
}

// What a socket that takes at most `most` bytes took of what waits for the client.
size_t Write(LobbyHub& hub, LobbyHub::Connection connection, size_t most) {
  static std::vector<LobbyHub::Span> spans;
  spans.clear();
  const size_t taken = std::min(hub.Outgoing(connection, &spans, most), most);
  hub.Written(connection, taken);
  return taken;
}

// Packets of 16 KiB from one member to the other; the reader's stream takes share of what came
// each pass.
Result Relay(double share, int passes) {
  constexpr int kPerPass = 64;
  LobbyHub hub;
  const LobbyHub::Connection reader = Hello(hub, 1), sender = Hello(hub, 2);
  hub.Handle(reader, WireWriter(WireKind::CreateLobby).U64(1).U32(2).U32(2).Take());
  hub.Handle(sender, WireWriter(WireKind::JoinLobby).U64(2).U64(0x0186000000000001ull).Take());
  while (Write(hub, reader, 1u << 20) > 0) {
  }
  while (Write(hub, sender, 1u << 20) > 0) {
  }
  const std::vector<uint8_t> payload(16u << 10, 0x5A);
  const std::vector<uint8_t> packet =
      WireWriter(WireKind::SendPacket).U64(1).U32(5).U32(2).Bytes(payload.data(), payload.size()).Take();
  const long faults = Faults();
  const auto start = std::chrono::steady_clock::now();
  size_t written = 0;
  for (int pass = 0; pass < passes; pass++) {
    for (int i = 0; i < kPerPass; i++) hub.Handle(sender, packet);
    written += Write(hub, reader, static_cast<size_t>(share * kPerPass * (payload.size() + 25)));
  }
  size_t more;
  while ((more = Write(hub, reader, 1u << 20)) > 0) written += more;
  const double ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
  if (!hub.TakeCuts().empty()) std::fprintf(stderr, "lobby-hub-bench: a client was cut\n");
  return Result{ns / static_cast<double>(written), static_cast<double>(Faults() - faults) * (1 << 20) / static_cast<double>(written)};
}

// "Peer failed" answers for a client that sends packets to an account no one holds.
Result Answers(int passes) {
  constexpr int kPerPass = 10000;
  LobbyHub hub;
  const LobbyHub::Connection client = Hello(hub, 1);
  while (Write(hub, client, 1u << 20) > 0) {
  }
  const uint8_t byte = 0;
  const std::vector<uint8_t> packet = WireWriter(WireKind::SendPacket).U64(999).U32(5).U32(2).Bytes(&byte, 1).Take();
  const long faults = Faults();
  const auto start = std::chrono::steady_clock::now();
  size_t written = 0;
  for (int pass = 0; pass < passes; pass++) {
    for (int i = 0; i < kPerPass; i++) hub.Handle(client, packet);
    size_t more;
    while ((more = Write(hub, client, 256u << 10)) > 0) written += more;
  }
  const double ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
  return Result{ns / static_cast<double>(written), static_cast<double>(Faults() - faults) * (1 << 20) / static_cast<double>(written)};
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 5;
  for (int i = 1; i + 1 < argc; i += 2)
    if (!std::strcmp(argv[i], "--runs")) runs = std::atoi(argv[i + 1]);
  // As qarn-lobby sets its heap.
  mallopt(M_MMAP_THRESHOLD, 128 << 10);
  mallopt(M_TRIM_THRESHOLD, 8 << 20);
  struct Scenario {
    const char* name;
    Result (*run)();
  } scenarios[] = {
      {"relay_keeps_up", [] { return Relay(1.0, 48); }},
      {"relay_falls_behind", [] { return Relay(0.75, 48); }},
      {"answers", [] { return Answers(20); }},
  };
  std::printf("scenario,ns_per_byte,faults_per_mib\n");
  for (const Scenario& scenario : scenarios) {
    Result best{-1, 0};
    for (int r = 0; r < runs; r++) {
      const Result result = scenario.run();
      if (best.ns_per_byte < 0 || result.ns_per_byte < best.ns_per_byte) best = result;
    }
    std::printf("%s,%.3f,%.1f\n", scenario.name, best.ns_per_byte, best.faults_per_mib);
  }
  return 0;
}
