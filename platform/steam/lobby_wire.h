// Messages between the stand-in client library and the lobby service. On a stream each message is
// a u32 little-endian length followed by that many bytes: a kind byte, then its fields
// (little-endian integers; texts and byte strings as a u32 length and the bytes).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

enum class WireKind : uint8_t {
  // client to service
  Hello = 1,         // u64 account, str persona
  CreateLobby = 2,   // u64 call, u32 lobby type, u32 max members
  JoinLobby = 3,     // u64 call, u64 lobby
  LeaveLobby = 4,    // u64 lobby
  SetLobbyData = 5,  // u64 lobby, str key, str value
  SetJoinable = 6,   // u64 lobby, u8 joinable
  RequestList = 7,   // u64 call, u32 n {str key, str value, i32 comparison}, u32 n {u64 friend}
  Invite = 8,        // u64 lobby, u64 invitee
  SendPacket = 9,    // u64 to, u32 channel, u32 send type, bytes
  KeepAlive = 10,    // nothing: the client is still there
  // service to client
  Welcome = 64,     // u8 accepted
  CallDone = 65,    // u64 call, i32 callback id, bytes record
  Lobby = 66,       // lobby snapshot (below)
  ListDone = 67,    // u64 call, u32 matching, u32 n {snapshot}, u32 n {u64 friend, str persona, u64 lobby}
  Invited = 68,     // u64 lobby, u64 from
  Packet = 69,      // u64 from, u32 channel, u32 send type, bytes
  PeerFailed = 70,  // u64 remote, u8 reason
  LobbyLeft = 71,   // u64 lobby: this account is no longer a member
  Refused = 72,     // str reason: the service turns this connection away and closes it
};

// Little-endian stores into the client's callback records, which both ends fill.
inline void Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; i++) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
inline void Put64(uint8_t* p, uint64_t v) {
  for (int i = 0; i < 8; i++) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// Lobby snapshot: u64 id, u64 owner, u32 type, u8 joinable, u32 max members,
// u32 n {u64 member, str persona}, u32 n {str key, str value}.
struct LobbyMember {
  uint64_t account = 0;
  std::string persona;
};
struct LobbySnapshot {
  uint64_t id = 0;
  uint64_t owner = 0;
  uint32_t type = 0;
  bool joinable = true;
  uint32_t max_members = 0;
  std::vector<LobbyMember> members;
  std::vector<std::pair<std::string, std::string>> data;  // in the order first set
};

// Limits both ends hold to: what a message or a lobby may carry. A client's message is at most a
// packet of the largest size with its fields; the service's (lists, lobbies) may be larger.
constexpr size_t kWireMaxMessage = 16u << 20;
constexpr size_t kWireMaxPacket = 1u << 20;
constexpr size_t kWireMaxClientMessage = kWireMaxPacket + 64;
// A list result stops adding lobbies at this size, so a few lobbies full of data cannot make one
// request cost the service (and the client) more.
constexpr size_t kWireMaxListBytes = 4u << 20;
constexpr size_t kWireMaxText = 8192;
constexpr size_t kWireMaxPersona = 128;
constexpr size_t kWireMaxKey = 255;
constexpr size_t kWireMaxLobbyData = 64;
constexpr size_t kWireMaxListed = 250;
// The largest snapshot: members (at most kWireMaxListed) with their names and the data at its largest.
constexpr size_t kWireMaxSnapshot =
    33 + kWireMaxListed * (12 + kWireMaxPersona) + kWireMaxLobbyData * (8 + kWireMaxKey + kWireMaxText);

class WireWriter {
 public:
  // size: what the message will hold, when known, so that its buffer is taken once.
  explicit WireWriter(WireKind kind, size_t size = 0) {
    _bytes.reserve(size);
    _bytes.push_back(static_cast<uint8_t>(kind));
  }
  WireWriter& U8(uint8_t value);
  WireWriter& U32(uint32_t value);
  WireWriter& I32(int32_t value) { return U32(static_cast<uint32_t>(value)); }
  WireWriter& U64(uint64_t value);
  WireWriter& Text(std::string_view text);
  WireWriter& Bytes(const uint8_t* bytes, size_t length);
  WireWriter& Snapshot(const LobbySnapshot& lobby);
  // Bytes as they are, without a length.
  WireWriter& Raw(const uint8_t* bytes, size_t length);
  std::vector<uint8_t> Take() { return std::move(_bytes); }

 private:
  std::vector<uint8_t> _bytes;
};

// What WireWriter::Snapshot writes for the lobby, in bytes; what it writes before the data.
size_t WireSnapshotSize(const LobbySnapshot& lobby);
size_t WireSnapshotHeadSize(const LobbySnapshot& lobby);
// Writes a snapshot of head's lobby with count values, pair(i) giving the i-th key and value as
// string_views, to out: a WireWriter, or any writer with its field calls. The data may be held apart
// from head (head.data is not read).
template <typename Out, typename Pair>
void WireWriteSnapshot(Out& out, const LobbySnapshot& head, size_t count, const Pair& pair) {
  out.U64(head.id).U64(head.owner).U32(head.type).U8(head.joinable ? 1 : 0).U32(head.max_members);
  out.U32(static_cast<uint32_t>(head.members.size()));
  for (const LobbyMember& member : head.members) out.U64(member.account).Text(member.persona);
  out.U32(static_cast<uint32_t>(count));
  for (size_t i = 0; i < count; i++) {
    const auto [key, value] = pair(i);
    out.Text(key).Text(value);
  }
}

// Reads fields in order; any read past the end (or a text over its limit) leaves it failed, and
// every later read returns zero values.
class WireReader {
 public:
  WireReader(const uint8_t* bytes, size_t length) : _p(bytes), _n(length) {}
  WireKind Kind() { return static_cast<WireKind>(U8()); }
  uint8_t U8();
  uint32_t U32();
  int32_t I32() { return static_cast<int32_t>(U32()); }
  uint64_t U64();
  std::string Text(size_t limit = kWireMaxText);
  // A text read in place, valid while the message lives.
  std::string_view View(size_t limit = kWireMaxText);
  // Points into the message; valid while it lives.
  bool Bytes(const uint8_t** bytes, size_t* length);
  // A snapshot within kWireMaxSnapshot: more members or data than a lobby holds leave it failed.
  bool Snapshot(LobbySnapshot* lobby);
  bool Ok() const { return _ok; }
  bool Done() const { return _ok && _at == _n; }
  size_t Offset() const { return _at; }

 private:
  bool Take(size_t count);
  const uint8_t* _p;
  size_t _n;
  size_t _at = 0;
  bool _ok = true;
};

// Byte-stream framing: appends a length-prefixed message; cuts whole messages off the front of a
// receive buffer (Corrupt when a length is 0 or exceeds the limit). A receive buffer is a vector of
// bytes with any allocator.
void WireFrame(const std::vector<uint8_t>& message, std::vector<uint8_t>* stream);
enum class WireCut { Message, NeedMore, Corrupt };
// The length prefix of the message at p.
inline size_t WireFrameLength(const uint8_t* p) {
  return static_cast<size_t>(p[0]) | static_cast<size_t>(p[1]) << 8 | static_cast<size_t>(p[2]) << 16 |
         static_cast<size_t>(p[3]) << 24;
}
template <typename Stream>
WireCut WireCutMessage(Stream* stream, size_t* consumed, std::vector<uint8_t>* message, size_t limit = kWireMaxMessage) {
  const Stream& s = *stream;
  const size_t at = *consumed;
  if (s.size() - at < 4) return WireCut::NeedMore;
  const size_t length = WireFrameLength(s.data() + at);
  if (length == 0 || length > limit) return WireCut::Corrupt;
  if (s.size() - at - 4 < length) return WireCut::NeedMore;
  message->assign(s.data() + at + 4, s.data() + at + 4 + length);
  *consumed = at + 4 + length;
  return WireCut::Message;
}
// A receive buffer holds the message at its front whole and reads at most this far ahead of it, so
// that what its owner does not take in yet stays with the sender.
constexpr size_t kWireReadAhead = 64u << 10;
// Bytes the buffer should hold from `consumed` on: the message at its front (a length bounded by
// limit) with its prefix, and kWireReadAhead at the least.
template <typename Stream>
size_t WireWanted(const Stream& stream, size_t consumed, size_t limit) {
  if (stream.size() - consumed < 4) return kWireReadAhead;
  return std::max(std::min(WireFrameLength(stream.data() + consumed), limit) + 4, kWireReadAhead);
}
// Drops the bytes cut off the front: all of them once everything was consumed, else once
// kWireReadAhead of them were.
template <typename Stream>
void WireCompact(Stream* stream, size_t* consumed) {
  if (*consumed == stream->size()) {
    stream->clear();
    *consumed = 0;
  } else if (*consumed >= kWireReadAhead) {
    stream->erase(stream->begin(), stream->begin() + static_cast<std::ptrdiff_t>(*consumed));
    *consumed = 0;
  }
}
