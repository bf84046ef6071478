#include "platform/steam/lobby_wire.h"

#include <algorithm>
#include <cstring>

WireWriter& WireWriter::U8(uint8_t value) {
  _bytes.push_back(value);
  return *this;
}
WireWriter& WireWriter::U32(uint32_t value) {
  for (int i = 0; i < 4; i++) _bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
  return *this;
}
WireWriter& WireWriter::U64(uint64_t value) {
  for (int i = 0; i < 8; i++) _bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
  return *this;
}
WireWriter& WireWriter::Text(std::string_view text) {
  return Bytes(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}
WireWriter& WireWriter::Bytes(const uint8_t* bytes, size_t length) {
  U32(static_cast<uint32_t>(length));
  return Raw(bytes, length);
}
WireWriter& WireWriter::Raw(const uint8_t* bytes, size_t length) {
  _bytes.insert(_bytes.end(), bytes, bytes + length);
  return *this;
}
WireWriter& WireWriter::Snapshot(const LobbySnapshot& lobby) {
  WireWriteSnapshot(*this, lobby, lobby.data.size(), [&](size_t i) {
    return std::pair<std::string_view, std::string_view>(lobby.data[i].first, lobby.data[i].second);
  });
  return *this;
}

size_t WireSnapshotHeadSize(const LobbySnapshot& lobby) {
  size_t size = 33;
  for (const LobbyMember& member : lobby.members) size += 12 + member.persona.size();
  return size;
}

size_t WireSnapshotSize(const LobbySnapshot& lobby) {
  size_t size = WireSnapshotHeadSize(lobby);
  for (const auto& [key, value] : lobby.data) size += 8 + key.size() + value.size();
  return size;
}

bool WireReader::Take(size_t count) {
  if (!_ok || _n - _at < count) {
    _ok = false;
    return false;
  }
  _at += count;
  return true;
}

uint8_t WireReader::U8() { return Take(1) ? _p[_at - 1] : 0; }

uint32_t WireReader::U32() {
  if (!Take(4)) return 0;
  const uint8_t* p = _p + _at - 4;
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

uint64_t WireReader::U64() {
  uint64_t low = U32();
  uint64_t high = U32();
  return low | high << 32;
}

std::string WireReader::Text(size_t limit) { return std::string(View(limit)); }

std::string_view WireReader::View(size_t limit) {
  const uint8_t* bytes = nullptr;
  size_t length = 0;
  if (!Bytes(&bytes, &length)) return {};
  if (length > limit) {
    _ok = false;
    return {};
  }
  return std::string_view(reinterpret_cast<const char*>(bytes), length);
}

bool WireReader::Bytes(const uint8_t** bytes, size_t* length) {
  size_t count = U32();
  if (!Take(count)) return false;
  *bytes = _p + _at - count;
  *length = count;
  return true;
}

bool WireReader::Snapshot(LobbySnapshot* lobby) {
  lobby->id = U64();
  lobby->owner = U64();
  lobby->type = U32();
  lobby->joinable = U8() != 0;
  lobby->max_members = U32();
  uint32_t members = U32();
  if (members > kWireMaxListed) _ok = false;
  // Counts are bounded by what is left, so a hostile count allocates nothing.
  for (uint32_t i = 0; _ok && i < members; i++) {
    LobbyMember member;
    member.account = U64();
    member.persona = Text(kWireMaxPersona);
    if (_ok) lobby->members.push_back(std::move(member));
  }
  uint32_t pairs = U32();
  if (pairs > kWireMaxLobbyData) _ok = false;
  for (uint32_t i = 0; _ok && i < pairs; i++) {
    std::string key = Text(kWireMaxKey);
    std::string value = Text();
    if (_ok) lobby->data.emplace_back(std::move(key), std::move(value));
  }
  return _ok;
}

void WireFrame(const std::vector<uint8_t>& message, std::vector<uint8_t>* stream) {
  uint32_t length = static_cast<uint32_t>(message.size());
  for (int i = 0; i < 4; i++) stream->push_back(static_cast<uint8_t>(length >> (8 * i)));
  stream->insert(stream->end(), message.begin(), message.end());
}

