/*
 * Carries messages between client libraries and one in-process lobby hub, with losses and delays
 * made on the way. A message from a side's library enters Send, which may refuse, lose or record
 * it before the hub handles it; Receive moves the hub's answers into the side's inbox and hands
 * them over once due. All of it runs on the clock in now, which Pass advances after pumping the
 * sides, so nothing waits in real time. Sides are added first, then Meet or RunUntil drives the
 * passes.
 */
#include "online_rig.h"

#include <stdlib.h>

#include <cstring>
#include <filesystem>

#include "platform/steam/lobby_wire.h"

namespace fs = std::filesystem;

struct RigLinkAccess {
  static int Send(void* user, const uint8_t* message, size_t length) {
    auto* side = static_cast<OnlineSide*>(user);
    return side->rig->Send(*side, message, length);
  }
  static void Close(void* user) {
    auto* side = static_cast<OnlineSide*>(user);
    // The side keeps its old connection number; the next Send finds it gone from the hub and
    // connects anew. Clearing the inbox keeps old messages from reaching that new connection.
    side->rig->hub.Disconnect(side->connection);
    side->inbox.clear();
  }
  static long Receive(void* user, uint8_t* buffer, size_t capacity) {
    auto* side = static_cast<OnlineSide*>(user);
    return side->rig->Receive(*side, buffer, capacity);
  }
};

bool OnlineSide::Logged(const std::string& text) const {
  for (const std::string& line : log)
    if (line.find(text) != std::string::npos) return true;
  return false;
}

// The seed feeds both the toy's inputs and the link's losses, so a run can be repeated.
OnlineRig::OnlineRig(uint64_t seed_value) : seed(seed_value), _random(seed_value) {
  std::string pattern = (fs::temp_directory_path() / "qarn-online-XXXXXX").string();
  // mkdtemp fills in the pattern in place. On failure _folder stays empty, and the destructor then
  // removes nothing.
  if (mkdtemp(pattern.data())) _folder = pattern;
}

OnlineRig::~OnlineRig() {
  for (auto& side : sides) {
    // Netplay refers to the Steam layer, and the layer uses the library, so they go in that order.
    side->netplay.reset();
    side->steam.reset();
    if (side->library) PlatformFreeLibrary(side->library);
  }
  std::error_code ignored;
  if (!_folder.empty()) fs::remove_all(_folder, ignored);
}

OnlineSide& OnlineRig::AddSide(uint64_t account, const std::string& persona, size_t memory_bytes,
                               std::vector<uint64_t> friends) {
  auto owned = std::make_unique<OnlineSide>();
  // The side lives on the heap, so this reference and the pointers handed to callbacks survive
  // growth of the sides vector.
  OnlineSide& side = *owned;
  sides.push_back(std::move(owned));
  side.rig = this;
  side.index = static_cast<int>(sides.size()) - 1;
  side.account = account;
  side.connection = hub.Connect();
  side.toy = std::make_unique<ToyHost>(memory_bytes);

  // A library file of its own: loaded once more under another path, it is another client.
  fs::path copy = fs::path(_folder) / ("side" + std::to_string(side.index)) / kSteamLibraryFile;
  fs::create_directories(copy.parent_path());
  fs::copy_file(QARN_STEAM_STANDIN, copy, fs::copy_options::overwrite_existing);
  side.library = PlatformLoadLibrary(copy.c_str());
  if (side.library) {
    auto attach = reinterpret_cast<QarnStandInAttachFn>(PlatformLibrarySymbol(side.library, kQarnStandInAttach));
    side.link = QarnStandInLink{&side, RigLinkAccess::Send, RigLinkAccess::Receive, RigLinkAccess::Close};
    QarnStandInSetup setup{&side.link, account, persona.c_str(), friends.data(), static_cast<int>(friends.size())};
    if (attach) attach(&setup);
  }
  auto log = [&side](const std::string& line) { side.log.push_back(line); };
  // The clock is read through this at each call, so the layer and the glue see a change of now at
  // once.
  side.steam = std::make_unique<SteamLayer>(SteamLayerSetup{SteamLibraryAt(copy.string()), [this] { return now; }, log});
  side.netplay = std::make_unique<Netplay>(*side.steam, NetplaySetup{[this] { return now; }, log});
  side.toy->count_while = &side.netplay->Context().running;
  // Loading comes last, when the library is attached and the layer has its glue.
  side.steam->SteamLoad();
  return side;
}

void OnlineRig::Configure(OnlineSide& side, uint64_t fingerprint) {
  side.netplay->NetplayConfigure(side.toy->Adapters(), side.toy->Save(), fingerprint);
}

// Returns 1 for taken, 0 for not taken now and -1 for a link that is down. A packet lost on the
// way also gives 1, so the sender cannot notice.
int OnlineRig::Send(OnlineSide& side, const uint8_t* message, size_t length) {
  if (length == 0) return 0;
  if (!hub.Has(side.connection)) side.connection = hub.Connect();  // a client loaded again
  std::vector<uint8_t> bytes(message, message + length);
  if (!turn_away.empty()) {
    if (static_cast<WireKind>(bytes[0]) != WireKind::Hello) return -1;
    // The hub never sees this Hello; the refusal is due at once, for the next Receive.
    side.inbox.push_back({now, WireWriter(WireKind::Refused).Text(turn_away).Take()});
    return 1;
  }
  if (static_cast<WireKind>(bytes[0]) == WireKind::SendPacket) {
    WireReader in(bytes.data(), bytes.size());
    // Fields come in wire order, so those before the type must be read to step over them.
    in.Kind();
    in.U64();
    in.U32();
    uint32_t type = in.U32();
    const uint8_t* packet = nullptr;
    size_t size = 0;
    in.Bytes(&packet, &size);
    bool reliable = type == 2;
    // A zero chance draws no random number, so unused conditions do not shift the sequence.
    auto chance = [&](double p) { return p > 0 && std::uniform_real_distribution<double>(0, 1)(_random) < p; };
    // Returning before the record below keeps a refused message that is tried again from being
    // listed twice.
    if (reliable && chance(link.refuse_reliable)) return 0;
    OnlineSide::Sent sent;
    const uint8_t* payload = nullptr;
    size_t payload_length = 0;
    // Recorded before loss is decided, so sent also holds packets that never arrive.
    if (NetplayDecodeMessage(packet, size, &sent.header, &payload, &payload_length)) {
      sent.pump = side.pumps;
      sent.payload.assign(payload, payload + payload_length);
      side.sent.push_back(std::move(sent));
    }
    if (link.cut) return 1;  // accepted, and lost
    // The packet that starts a burst is lost with it. With burst_ms 100 at time 5,000,000, losses
    // last through 5,000,099.
    if (!reliable && side.burst_until <= now && chance(link.burst_start)) side.burst_until = now + link.burst_ms;
    if (!reliable && (side.burst_until > now || chance(link.drop_unreliable))) return 1;
  }
  return hub.Handle(side.connection, bytes) ? 1 : -1;
}

long OnlineRig::Receive(OnlineSide& side, uint8_t* buffer, size_t capacity) {
  if (!hub.Has(side.connection)) return 0;
  std::vector<uint8_t> waiting;
  while (hub.TakeMessage(side.connection, &waiting)) {
    bool packet = static_cast<WireKind>(waiting[0]) == WireKind::Packet;
    // Latency counts from the moment the packet is taken off the hub, and other messages get none.
    side.inbox.push_back({now + (packet ? link.latency_ms : 0), std::move(waiting)});
  }
  // Only the front is looked at, which keeps the order: a reply queued behind a delayed packet
  // waits for it.
  if (side.inbox.empty() || side.inbox.front().due > now) return 0;
  std::vector<uint8_t>& message = side.inbox.front().message;
  // A buffer too small gets the needed size as a negative number, and the message stays queued.
  if (message.size() > capacity) return -static_cast<long>(message.size());
  std::memcpy(buffer, message.data(), message.size());
  long length = static_cast<long>(message.size());
  side.inbox.pop_front();
  return length;
}

bool OnlineRig::Meet(OnlineSide& host, OnlineSide& guest) {
  host.steam->SteamCreateLobby();
  if (!RunUntil([&] { return host.steam->SteamLobbyId() != 0; }, 5000)) return false;
  guest.steam->SteamSearchLobbies();
  if (!RunUntil([&] { return guest.steam->PendingCall() == SteamPendingCall::None; }, 5000)) return false;
  if (guest.steam->SteamRoomList().empty()) return false;
  // Joins the first room found, so the host's lobby should be the only one on the hub.
  guest.steam->SteamJoinLobby(guest.steam->SteamRoomList().front().id);
  return RunUntil([&] { return host.steam->SteamPeerId() == guest.account && guest.steam->SteamPeerId() == host.account; },
                  5000);
}

void OnlineRig::Pass(int frame_limit, uint64_t step_ms) {
  for (auto& owned : sides) {
    OnlineSide& side = *owned;
    NetplayContext& c = side.netplay->Context();
    side.pumps++;
    side.netplay->NetplayPump();
    // The frame call stands last, so it runs only when the other conditions hold. If it returns
    // false, played stays put and the next pass offers the same input again.
    if (c.state != NetplayContext::Idle && !side.silent && side.played < frame_limit && now >= side.next_frame_at &&
        side.netplay->NetplayRunFrame(ToyInput(seed, c.local_index, side.played))) {
      side.played++;
      // With trickle_ms 100 and steps of 16, the next frame comes seven passes later, at 112 ms.
      side.next_frame_at = side.trickle_ms ? now + side.trickle_ms : 0;
    }
  }
  now += step_ms;
}

bool OnlineRig::RunUntil(const std::function<bool()>& done, uint64_t limit_ms, int frame_limit) {
  uint64_t end = now + limit_ms;
  while (!done()) {
    // A limit of 5000 with steps of 16 allows 313 passes, and done() is asked once more before
    // giving up.
    if (now > end) return false;
    Pass(frame_limit);
  }
  return true;
}
