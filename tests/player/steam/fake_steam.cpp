/*
 * Stands in for the Steam client library in tests, answering from one in-memory FakeSteam world
 * instead of a real client. FakeReset must come first, since it builds the world that everything
 * else reaches through g_fake. Code under test takes the library from FakeSteamLibrary, opens it
 * and looks functions up by their exported names, which lead to the plain functions here. Requests
 * that Steam answers later go through NewCall, which stores a finished record under a handle for
 * polling and fetching. Packets and callbacks are taken from queues the test fills, while sends,
 * closed sessions, overlays and the like are logged for it to check.
 */
#include "fake_steam.h"

#include <algorithm>
#include <cstring>

namespace {

// Points at the world owned by FakeReset; it is null until the first reset, and nearly all
// functions here dereference it unchecked.
FakeSteam* g_fake = nullptr;
// Only the address matters: it is the non-null interface pointer Accessor hands out. The functions
// that receive it back ignore it.
char g_interface;

// Records are raw bytes with fields at fixed offsets, so values are copied in with memcpy, which
// needs no alignment and keeps the host's byte order.
void Put32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }
void Put64(uint8_t* p, uint64_t v) { std::memcpy(p, &v, 8); }

// Files the answer at request time and returns its handle, or 0 with nothing stored when
// refuse_calls is set. The call counts as complete at once unless hold_calls is set; a held one
// stays pending until the test changes its entry in calls.
uint64_t NewCall(int32_t id, std::vector<uint8_t> record) {
  FakeSteam& f = *g_fake;
  if (f.refuse_calls) return 0;
  uint64_t handle = f.next_call++;
  f.calls[handle] = FakeCall{!f.hold_calls, false, id, std::move(record)};
  return handle;
}

int InitFlat(char*) { return g_fake->init_result; }
void Shutdown() { g_fake->shutdowns++; }
// Shared by all five interface getters, so null_interface makes every one of them fail together.
void* Accessor() { return g_fake->null_interface ? nullptr : &g_interface; }
uint64_t GetSteamID(void*) { return g_fake->own_id; }
const char* GetPersonaName(void*) { return g_fake->persona.c_str(); }
const char* GetFriendPersonaName(void*, uint64_t id) {
  auto it = g_fake->names.find(id);
  return it != g_fake->names.end() ? it->second.c_str() : "";
}
// The 16-byte record holds 1 at offset 0 and the lobby id at offset 8. The lobby exists, with this
// account as owner and sole member, as soon as the call is accepted, even if its completion is
// held. A refused call creates no lobby but still uses up an id.
uint64_t CreateLobby(void*, int32_t, int32_t) {
  uint64_t lobby = g_fake->next_lobby++;
  std::vector<uint8_t> record(16, 0);
  Put32(record.data(), 1);
  Put64(record.data() + 8, lobby);
  uint64_t call = NewCall(513, record);
  if (call) g_fake->lobbies[lobby] = FakeLobby{g_fake->own_id, {g_fake->own_id}, {}};
  return call;
}
// An unknown lobby still gets a call that completes; the refusal is in the record, where offset 16
// holds 2 instead of 1. Membership changes right away, not when the result is fetched.
uint64_t JoinLobby(void*, uint64_t lobby) {
  std::vector<uint8_t> record(24, 0);
  Put64(record.data(), lobby);
  auto it = g_fake->lobbies.find(lobby);
  Put32(record.data() + 16, it != g_fake->lobbies.end() ? 1 : 2);
  uint64_t call = NewCall(504, record);
  if (call && it != g_fake->lobbies.end()) it->second.members.push_back(g_fake->own_id);
  return call;
}
// The departure is logged even for an unknown lobby. Erasing by value removes every entry of this
// account, so joining twice and leaving once leaves none. The owner is unchanged, and the lobby
// stays in the map even when empty.
void LeaveLobby(void*, uint64_t lobby) {
  g_fake->left.push_back(lobby);
  auto it = g_fake->lobbies.find(lobby);
  if (it != g_fake->lobbies.end()) std::erase(it->second.members, g_fake->own_id);
}
int32_t GetNumLobbyMembers(void*, uint64_t lobby) {
  auto it = g_fake->lobbies.find(lobby);
  return it != g_fake->lobbies.end() ? static_cast<int32_t>(it->second.members.size()) : 0;
}
uint64_t GetLobbyMemberByIndex(void*, uint64_t lobby, int32_t index) {
  auto it = g_fake->lobbies.find(lobby);
  if (it == g_fake->lobbies.end() || index < 0 || static_cast<size_t>(index) >= it->second.members.size()) return 0;
  return it->second.members[static_cast<size_t>(index)];
}
uint64_t GetLobbyOwner(void*, uint64_t lobby) {
  auto it = g_fake->lobbies.find(lobby);
  return it != g_fake->lobbies.end() ? it->second.owner : 0;
}
// The record carries the number of listed lobbies at the time of the request, whereas
// GetLobbyByIndex reads the list as it is when called. Filters are only logged and do not narrow
// the result.
uint64_t RequestLobbyList(void*) {
  std::vector<uint8_t> record(4, 0);
  Put32(record.data(), static_cast<uint32_t>(g_fake->listed.size()));
  return NewCall(510, record);
}
void AddStringFilter(void*, const char* key, const char* value, int32_t) { g_fake->filters.emplace_back(key, value); }
void AddDistanceFilter(void*, int32_t) {}
uint64_t GetLobbyByIndex(void*, int32_t index) {
  return index >= 0 && static_cast<size_t>(index) < g_fake->listed.size() ? g_fake->listed[static_cast<size_t>(index)] : 0;
}
bool SetLobbyData(void*, uint64_t lobby, const char* key, const char* value) {
  // Indexing creates the lobby if the id is unknown, unlike the lookups elsewhere, which use find
  // and leave the map alone.
  g_fake->lobbies[lobby].data[key] = value;
  return true;
}
const char* GetLobbyData(void*, uint64_t lobby, const char* key) {
  auto it = g_fake->lobbies.find(lobby);
  if (it == g_fake->lobbies.end()) return "";
  auto entry = it->second.data.find(key);
  return entry != it->second.data.end() ? entry->second.c_str() : "";
}
bool SetLobbyJoinable(void*, uint64_t, bool) { return true; }
// Account 666 is the one invitee refused, which gives tests a failing invite.
bool InviteUserToLobby(void*, uint64_t, uint64_t invitee) { return invitee != 666; }
// An unknown handle, such as one never issued, reports failed as true and returns false; a held
// call returns false with its own failed flag.
bool IsAPICallCompleted(void*, uint64_t call, bool* failed) {
  auto it = g_fake->calls.find(call);
  *failed = it == g_fake->calls.end() || it->second.failed;
  return it != g_fake->calls.end() && it->second.complete;
}
bool GetAPICallResult(void*, uint64_t call, void* record, int32_t size, int32_t id, bool* failed) {
  auto it = g_fake->calls.find(call);
  // The id and the exact record size must both match what was stored: a lobby creation is fetched
  // with id 513 and size 16, and any other size fails. The entry is not removed, so a result can
  // be fetched again.
  if (it == g_fake->calls.end() || it->second.id != id || static_cast<size_t>(size) != it->second.record.size()) {
    *failed = true;
    return false;
  }
  std::memcpy(record, it->second.record.data(), it->second.record.size());
  *failed = false;
  return true;
}
bool IsOverlayEnabled(void*) { return g_fake->overlay_enabled; }
bool SendP2PPacket(void*, uint64_t to, const void* bytes, uint32_t length, int32_t type, int32_t channel) {
  // A refused send leaves no trace in sent, so that log holds accepted packets only.
  if (g_fake->refuse_sends) return false;
  const auto* p = static_cast<const uint8_t*>(bytes);
  g_fake->sent.push_back(FakeSent{to, std::vector<uint8_t>(p, p + length), type, channel});
  return true;
}
bool IsP2PPacketAvailable(void*, uint32_t* size, int32_t) {
  if (g_fake->inbound.empty()) return false;
  *size = static_cast<uint32_t>(g_fake->inbound.front().bytes.size());
  return true;
}
// Takes the front packet off the queue whatever the capacity. A 10-byte packet read into 4 bytes
// reports size 4, and the other 6 bytes are lost.
bool ReadP2PPacket(void*, void* buffer, uint32_t capacity, uint32_t* size, uint64_t* sender, int32_t) {
  if (g_fake->inbound.empty()) return false;
  FakePacket& packet = g_fake->inbound.front();
  uint32_t copied = std::min<uint32_t>(capacity, static_cast<uint32_t>(packet.bytes.size()));
  if (copied) std::memcpy(buffer, packet.bytes.data(), copied);
  *size = copied;
  *sender = packet.from;
  // Popping comes last because packet refers to the element being removed.
  g_fake->inbound.pop_front();
  return true;
}
bool AcceptP2PSession(void*, uint64_t account) {
  g_fake->accepted.push_back(account);
  return true;
}
bool CloseP2PSession(void*, uint64_t account) {
  g_fake->closed_sessions.push_back(account);
  return true;
}
bool AllowRelay(void*, bool) { return true; }
void ActivateInviteDialog(void*, uint64_t) { g_fake->overlays.push_back("invite"); }
void ActivateOverlay(void*, const char* dialog) { g_fake->overlays.push_back(dialog); }
int32_t GetFriendCount(void*, int32_t) { return static_cast<int32_t>(g_fake->friends.size()); }
uint64_t GetFriendByIndex(void*, int32_t index, int32_t) {
  return index >= 0 && static_cast<size_t>(index) < g_fake->friends.size() ? g_fake->friends[static_cast<size_t>(index)] : 0;
}
// Writes only the 8-byte lobby id at offset 16, so the caller's record needs at least 24 bytes and
// its other fields keep their values.
bool GetFriendGamePlayed(void*, uint64_t account, void* record) {
  auto it = g_fake->friend_lobby.find(account);
  if (it == g_fake->friend_lobby.end()) return false;
  Put64(static_cast<uint8_t*>(record) + 16, it->second);
  return true;
}
void DispatchInit() {}
void DispatchRunFrame(int32_t) {}
// The bytes are moved into current_callback before the queue entry is popped, because
// message->param must stay valid after this returns. It points there until DispatchFreeLast or the
// next callback replaces the contents.
bool DispatchGetNext(int32_t, SteamCallbackMsg* message) {
  if (g_fake->callbacks.empty()) return false;
  g_fake->current_callback = std::move(g_fake->callbacks.front().second);
  message->callback_id = g_fake->callbacks.front().first;
  g_fake->callbacks.pop_front();
  message->param = g_fake->current_callback.data();
  message->param_size = static_cast<int32_t>(g_fake->current_callback.size());
  return true;
}
void DispatchFreeLast(int32_t) { g_fake->current_callback.clear(); }
int32_t GetPipe() { return 1; }

template <class F>
void* Address(F f) {
  void* p = nullptr;
  std::memcpy(&p, &f, sizeof(p));
  return p;
}

// The exported names are the contract with the loading code: a function added to the fake is only
// reachable once its exact name, version suffix included, is listed here.
const std::map<std::string, void*>& Names() {
  static const std::map<std::string, void*> names = {
      {"SteamAPI_InitFlat", Address(&InitFlat)},
      {"SteamAPI_Shutdown", Address(&Shutdown)},
      {"SteamAPI_SteamUser_v023", Address(&Accessor)},
      {"SteamAPI_SteamUtils_v011", Address(&Accessor)},
      {"SteamAPI_SteamMatchmaking_v009", Address(&Accessor)},
      {"SteamAPI_SteamFriends_v018", Address(&Accessor)},
      {"SteamAPI_SteamNetworking_v006", Address(&Accessor)},
      {"SteamAPI_ISteamUser_GetSteamID", Address(&GetSteamID)},
      {"SteamAPI_ISteamFriends_GetPersonaName", Address(&GetPersonaName)},
      {"SteamAPI_ISteamFriends_GetFriendPersonaName", Address(&GetFriendPersonaName)},
      {"SteamAPI_ISteamMatchmaking_CreateLobby", Address(&CreateLobby)},
      {"SteamAPI_ISteamMatchmaking_JoinLobby", Address(&JoinLobby)},
      {"SteamAPI_ISteamMatchmaking_LeaveLobby", Address(&LeaveLobby)},
      {"SteamAPI_ISteamMatchmaking_GetNumLobbyMembers", Address(&GetNumLobbyMembers)},
      {"SteamAPI_ISteamMatchmaking_GetLobbyMemberByIndex", Address(&GetLobbyMemberByIndex)},
      {"SteamAPI_ISteamMatchmaking_GetLobbyOwner", Address(&GetLobbyOwner)},
      {"SteamAPI_ISteamMatchmaking_RequestLobbyList", Address(&RequestLobbyList)},
      {"SteamAPI_ISteamMatchmaking_AddRequestLobbyListStringFilter", Address(&AddStringFilter)},
      {"SteamAPI_ISteamMatchmaking_AddRequestLobbyListDistanceFilter", Address(&AddDistanceFilter)},
      {"SteamAPI_ISteamMatchmaking_GetLobbyByIndex", Address(&GetLobbyByIndex)},
      {"SteamAPI_ISteamMatchmaking_SetLobbyData", Address(&SetLobbyData)},
      {"SteamAPI_ISteamMatchmaking_GetLobbyData", Address(&GetLobbyData)},
      {"SteamAPI_ISteamMatchmaking_SetLobbyJoinable", Address(&SetLobbyJoinable)},
      {"SteamAPI_ISteamUtils_IsAPICallCompleted", Address(&IsAPICallCompleted)},
      {"SteamAPI_ISteamUtils_GetAPICallResult", Address(&GetAPICallResult)},
      {"SteamAPI_ISteamNetworking_SendP2PPacket", Address(&SendP2PPacket)},
      {"SteamAPI_ISteamNetworking_IsP2PPacketAvailable", Address(&IsP2PPacketAvailable)},
      {"SteamAPI_ISteamNetworking_ReadP2PPacket", Address(&ReadP2PPacket)},
      {"SteamAPI_ISteamNetworking_AcceptP2PSessionWithUser", Address(&AcceptP2PSession)},
      {"SteamAPI_ISteamNetworking_CloseP2PSessionWithUser", Address(&CloseP2PSession)},
      {"SteamAPI_ISteamNetworking_AllowP2PPacketRelay", Address(&AllowRelay)},
      {"SteamAPI_ISteamFriends_ActivateGameOverlayInviteDialog", Address(&ActivateInviteDialog)},
      {"SteamAPI_ISteamUtils_IsOverlayEnabled", Address(&IsOverlayEnabled)},
      {"SteamAPI_ISteamFriends_ActivateGameOverlay", Address(&ActivateOverlay)},
      {"SteamAPI_ISteamMatchmaking_InviteUserToLobby", Address(&InviteUserToLobby)},
      {"SteamAPI_ISteamFriends_GetFriendCount", Address(&GetFriendCount)},
      {"SteamAPI_ISteamFriends_GetFriendByIndex", Address(&GetFriendByIndex)},
      {"SteamAPI_ISteamFriends_GetFriendGamePlayed", Address(&GetFriendGamePlayed)},
      {"SteamAPI_ManualDispatch_Init", Address(&DispatchInit)},
      {"SteamAPI_ManualDispatch_RunFrame", Address(&DispatchRunFrame)},
      {"SteamAPI_ManualDispatch_GetNextCallback", Address(&DispatchGetNext)},
      {"SteamAPI_ManualDispatch_FreeLastCallback", Address(&DispatchFreeLast)},
      {"SteamAPI_GetHSteamPipe", Address(&GetPipe)},
  };
  return names;
}

// Keeps no state of its own; open and close counts live in the world, so a test can read them
// after the library object is gone.
class FakeLibrary : public SteamLibrary {
 public:
  bool Open() override {
    if (!g_fake->library_present) return false;
    g_fake->opened++;
    return true;
  }
  void* Symbol(const char* name) override {
    // Names in missing win over the table, which lets a test imitate a library that lacks one
    // function.
    if (g_fake->missing.count(name)) return nullptr;
    auto it = Names().find(name);
    return it != Names().end() ? it->second : nullptr;
  }
  void Close() override { g_fake->closed++; }
};

}  // namespace

FakeSteam& Fake() { return *g_fake; }

// Replaces the whole world, so references obtained from Fake() before a reset must not be used
// after it.
void FakeReset() {
  static std::unique_ptr<FakeSteam> world;
  world = std::make_unique<FakeSteam>();
  g_fake = world.get();
}

std::unique_ptr<SteamLibrary> FakeSteamLibrary() { return std::make_unique<FakeLibrary>(); }

// Adds a lobby as if others had made it, with ids from the same counter as CreateLobby. The first
// member becomes owner, or 0 if there are none. It is not put in listed, so a test that wants it
// found by a search adds the returned id there.
uint64_t FakeGameLobby(const std::vector<uint64_t>& members, const std::string& name) {
  uint64_t lobby = g_fake->next_lobby++;
  FakeLobby& l = g_fake->lobbies[lobby];
  l.owner = members.empty() ? 0 : members.front();
  l.members = members;
  l.data = {{"game", "qarn-neocd-rbk-v1"}, {"build", "qarn-v5-2"}, {"name", name}};
  return lobby;
}
