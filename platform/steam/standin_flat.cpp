// The flat functions of the stand-in client library, over one process-wide client as the real
// library has. Interface pointers are tokens; everything answers "nothing" before the client is up.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>

#include "platform/steam/standin_client.h"
#include "platform/steam/steam_flat.h"

// C linkage keeps each name unmangled so that a program can look it up by its plain string, and
// default visibility keeps it exported even when the library is built with hidden symbols.
#define STANDIN_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// The one pipe handle there is. SteamAPI_GetHSteamPipe answers 0 while no client is up, and the
// dispatch functions that check their pipe turn 0 away.
constexpr int32_t kPipe = 1;

// Owned through a plain pointer, which has nothing to destroy at exit: a program may shut the
// client down from its own exit-time destructors, and those can run after this library's.
StandInClient* g_client = nullptr;
// Chooses what SteamAPI_InitFlat starts from: the attached link and identity, or the environment.
// Shutdown leaves it alone, so a later init uses the same attachment again.
bool g_attached = false;
QarnStandInLink g_attach_link{};
StandInIdentity g_attach_identity;
std::vector<uint8_t> g_callback_param;  // the dispatched callback's bytes, until freed

// Only the addresses of these matter: five distinct non-null tokens. No function here reads
// through them.
char g_user, g_utils, g_matchmaking, g_friends, g_networking;

// The buffer must hold 1024 bytes, because strncpy pads short text with zeros up to 1023 and the
// last byte is written as well. Longer text is cut to 1023 characters, and null means the caller
// wants no text.
void Error(char* buffer, const std::string& text) {
  if (!buffer) return;
  std::strncpy(buffer, text.c_str(), 1023);
  buffer[1023] = '\0';
}

// An account id must be a whole decimal number other than 0.
uint64_t ParseAccount(const char* text) {
  if (!text || !*text) return 0;
  char* end = nullptr;
  // strtoull sets errno on overflow but doesn't clear it on success, so an old error would refuse
  // a good id. The end check refuses trailing text: "123x" stops at the x and gives 0, the same
  // answer as no account.
  errno = 0;
  unsigned long long value = std::strtoull(text, &end, 10);
  if (errno != 0 || *end != '\0' || text[0] == '-') return 0;
  return value;
}

// The account comes first because the default persona is built from it. A missing or malformed
// account stays 0, and SteamAPI_InitFlat then refuses to start.
StandInIdentity IdentityFromEnvironment() {
  StandInIdentity identity;
  identity.account = ParseAccount(std::getenv("QARN_ACCOUNT"));
  const char* persona = std::getenv("QARN_PERSONA");
  // Unset and empty are treated alike: account 42 without a persona becomes "Player 42".
  identity.persona = persona && *persona ? persona : "Player " + std::to_string(identity.account);
  if (const char* friends = std::getenv("QARN_FRIENDS")) {
    std::string list = friends;
    size_t at = 0;
    // The last item has no comma, so the end of the list stands in for one and at then passes
    // size(), which ends the loop. "7, 8,x" gives 7 and 8: blanks around an item are trimmed, and
    // x parses to 0 and is dropped. Duplicates are kept.
    while (at <= list.size()) {
      size_t comma = list.find(',', at);
      if (comma == std::string::npos) comma = list.size();
      std::string item = list.substr(at, comma - at);
      while (!item.empty() && item.front() == ' ') item.erase(item.begin());
      while (!item.empty() && item.back() == ' ') item.pop_back();
      if (uint64_t id = ParseAccount(item.c_str())) identity.friends.push_back(id);
      at = comma + 1;
    }
  }
  return identity;
}

}  // namespace

// Takes effect at the next SteamAPI_InitFlat; a client already running is not touched. A null
// setup or a null link detaches, so that the next init reads the environment.
STANDIN_EXPORT void QarnStandInAttach(const QarnStandInSetup* setup) {
  g_attached = setup && setup->link;
  if (!g_attached) return;
  g_attach_link = *setup->link;
  // Starts from an empty identity, or the friends of an earlier attach would stay in the list.
  g_attach_identity = StandInIdentity{};
  g_attach_identity.account = setup->account;
  g_attach_identity.persona = setup->persona ? setup->persona : "";
  for (int i = 0; i < setup->friend_count; i++) g_attach_identity.friends.push_back(setup->friends[i]);
}

STANDIN_EXPORT int QarnStandInQueueStats(QarnStandInQueueCounts* stats) {
  // On 0 the caller's record has not been written.
  if (!g_client || !stats) return 0;
  *stats = g_client->QueueStats();
  return 1;
}

// Returns 0 when the client is up, 1 without an account and 2 when the start failed. A second call
// while the client is up changes nothing and also returns 0. The client stays in a unique_ptr
// until the end, so a failed start destroys it, leaves g_client null and lets the program try
// again.
STANDIN_EXPORT int SteamAPI_InitFlat(char* error) {
  if (g_client) return 0;
  auto client = std::make_unique<StandInClient>();
  std::string reason;
  bool started = false;
  if (g_attached) {
    started = client->Start(LobbyLinkAttached(g_attach_link), g_attach_identity, &reason);
    // The function holds its own copy of the link, so a later attach does not change where a
    // running client reconnects.
    client->SetReconnect([link = g_attach_link] { return LobbyLinkAttached(link); });
  } else {
    StandInIdentity identity = IdentityFromEnvironment();
    if (identity.account == 0) {
      Error(error, "no account: set QARN_ACCOUNT to a 64-bit id");
      return 1;
    }
    std::string address = QarnLobbyAddress();
    std::unique_ptr<LobbyLink> link = LobbyLinkConnectTcp(address, &reason);
    // Without a link Start is not called, and the reason reported below is what the connect left
    // there.
    started = link && client->Start(std::move(link), std::move(identity), &reason);
    // This runs after init has returned, when its locals are gone. The address is therefore
    // captured by value, and the connect gets a string of its own for the reason.
    client->SetReconnect([address]() -> std::unique_ptr<LobbyLink> {
      std::string ignored;
      return LobbyLinkConnectTcp(address, &ignored);
    });
  }
  if (!started) {
    Error(error, reason);
    return 2;
  }
  // Text that does not start with a number reads as 0.
  if (const char* drop = std::getenv("QARN_DROP_UNRELIABLE")) client->DropUnreliable(std::strtod(drop, nullptr));
  // Ownership passes to the plain pointer only after everything above has succeeded.
  // SteamAPI_Shutdown takes it back and sets the pointer to null before the client's destructor
  // runs.
  g_client = client.release();
  return 0;
}

// The last callback's bytes are left to the next dispatch or the library's unload: when a program
// shuts down at exit they may be destroyed already.
STANDIN_EXPORT void SteamAPI_Shutdown() { std::unique_ptr<StandInClient> ending(std::exchange(g_client, nullptr)); }

// Null before init and after shutdown, otherwise the same address each time, so a token kept over
// a shutdown and a new init still equals the new one.
STANDIN_EXPORT void* SteamAPI_SteamUser_v023() { return g_client ? &g_user : nullptr; }
STANDIN_EXPORT void* SteamAPI_SteamUtils_v011() { return g_client ? &g_utils : nullptr; }
STANDIN_EXPORT void* SteamAPI_SteamMatchmaking_v009() { return g_client ? &g_matchmaking : nullptr; }
STANDIN_EXPORT void* SteamAPI_SteamFriends_v018() { return g_client ? &g_friends : nullptr; }
STANDIN_EXPORT void* SteamAPI_SteamNetworking_v006() { return g_client ? &g_networking : nullptr; }

// The interface argument is ignored here and below. Each function that needs the client tests
// g_client itself, so a call through an old token after shutdown gets the "nothing" answer.
STANDIN_EXPORT uint64_t SteamAPI_ISteamUser_GetSteamID(void*) { return g_client ? g_client->Account() : 0; }
// With no client the answer is an empty string, not null, so callers can read it without a test.
STANDIN_EXPORT const char* SteamAPI_ISteamFriends_GetPersonaName(void*) { return g_client ? g_client->Persona() : ""; }
STANDIN_EXPORT const char* SteamAPI_ISteamFriends_GetFriendPersonaName(void*, uint64_t account) {
  return g_client ? g_client->PersonaOf(account) : "";
}

// The result is the id of a pending call, not of a lobby. The outcome is fetched with
// IsAPICallCompleted and GetAPICallResult.
STANDIN_EXPORT uint64_t SteamAPI_ISteamMatchmaking_CreateLobby(void*, int32_t type, int32_t max_members) {
  return g_client ? g_client->CreateLobby(type, max_members) : 0;
}
STANDIN_EXPORT uint64_t SteamAPI_ISteamMatchmaking_JoinLobby(void*, uint64_t lobby) {
  return g_client ? g_client->JoinLobby(lobby) : 0;
}
STANDIN_EXPORT void SteamAPI_ISteamMatchmaking_LeaveLobby(void*, uint64_t lobby) {
  if (g_client) g_client->LeaveLobby(lobby);
}
STANDIN_EXPORT int32_t SteamAPI_ISteamMatchmaking_GetNumLobbyMembers(void*, uint64_t lobby) {
  return g_client ? g_client->MemberCount(lobby) : 0;
}
STANDIN_EXPORT uint64_t SteamAPI_ISteamMatchmaking_GetLobbyMemberByIndex(void*, uint64_t lobby, int32_t index) {
  return g_client ? g_client->MemberByIndex(lobby, index) : 0;
}
STANDIN_EXPORT uint64_t SteamAPI_ISteamMatchmaking_GetLobbyOwner(void*, uint64_t lobby) {
  return g_client ? g_client->Owner(lobby) : 0;
}
STANDIN_EXPORT uint64_t SteamAPI_ISteamMatchmaking_RequestLobbyList(void*) {
  return g_client ? g_client->RequestLobbyList() : 0;
}
STANDIN_EXPORT void SteamAPI_ISteamMatchmaking_AddRequestLobbyListStringFilter(void*, const char* key,
                                                                              const char* value, int32_t comparison) {
  if (g_client) g_client->AddStringFilter(key, value, comparison);
}
// Every member of the local service is near.
STANDIN_EXPORT void SteamAPI_ISteamMatchmaking_AddRequestLobbyListDistanceFilter(void*, int32_t) {}
STANDIN_EXPORT uint64_t SteamAPI_ISteamMatchmaking_GetLobbyByIndex(void*, int32_t index) {
  return g_client ? g_client->ListedLobby(index) : 0;
}
STANDIN_EXPORT bool SteamAPI_ISteamMatchmaking_SetLobbyData(void*, uint64_t lobby, const char* key, const char* value) {
  return g_client && g_client->SetLobbyData(lobby, key, value);
}
STANDIN_EXPORT const char* SteamAPI_ISteamMatchmaking_GetLobbyData(void*, uint64_t lobby, const char* key) {
  return g_client ? g_client->LobbyData(lobby, key) : "";
}
STANDIN_EXPORT bool SteamAPI_ISteamMatchmaking_SetLobbyJoinable(void*, uint64_t lobby, bool joinable) {
  return g_client && g_client->SetJoinable(lobby, joinable);
}
STANDIN_EXPORT bool SteamAPI_ISteamMatchmaking_InviteUserToLobby(void*, uint64_t lobby, uint64_t invitee) {
  return g_client && g_client->Invite(lobby, invitee);
}

// Without a client the call is not completed but is marked failed, which lets a polling caller
// stop waiting. The flag pointer may be null in that case.
STANDIN_EXPORT bool SteamAPI_ISteamUtils_IsAPICallCompleted(void*, uint64_t call, bool* failed) {
  if (!g_client) {
    if (failed) *failed = true;
    return false;
  }
  return g_client->CallCompleted(call, failed);
}
STANDIN_EXPORT bool SteamAPI_ISteamUtils_GetAPICallResult(void*, uint64_t call, void* record, int32_t size,
                                                         int32_t expected_id, bool* failed) {
  // The record is left unwritten here, so the caller must look at the result before reading it.
  if (!g_client) {
    if (failed) *failed = true;
    return false;
  }
  return g_client->CallResult(call, record, size, expected_id, failed);
}
STANDIN_EXPORT bool SteamAPI_ISteamUtils_IsOverlayEnabled(void*) { return g_client != nullptr; }

STANDIN_EXPORT bool SteamAPI_ISteamNetworking_SendP2PPacket(void*, uint64_t to, const void* bytes, uint32_t length,
                                                           int32_t send_type, int32_t channel) {
  return g_client && g_client->SendPacket(to, bytes, length, send_type, channel);
}
// Without a client size is not written; only a true result gives it a meaning.
STANDIN_EXPORT bool SteamAPI_ISteamNetworking_IsP2PPacketAvailable(void*, uint32_t* size, int32_t channel) {
  return g_client && g_client->PacketAvailable(size, channel);
}
STANDIN_EXPORT bool SteamAPI_ISteamNetworking_ReadP2PPacket(void*, void* buffer, uint32_t capacity, uint32_t* size,
                                                           uint64_t* sender, int32_t channel) {
  return g_client && g_client->ReadPacket(buffer, capacity, size, sender, channel);
}
STANDIN_EXPORT bool SteamAPI_ISteamNetworking_AcceptP2PSessionWithUser(void*, uint64_t account) {
  return g_client && g_client->AcceptSession(account);
}
STANDIN_EXPORT bool SteamAPI_ISteamNetworking_CloseP2PSessionWithUser(void*, uint64_t account) {
  return g_client && g_client->CloseSession(account);
}
// Packets always go through the service.
STANDIN_EXPORT bool SteamAPI_ISteamNetworking_AllowP2PPacketRelay(void*, bool) { return g_client != nullptr; }

// The lobby is ignored: this and the general overlay call below open the same overlay.
STANDIN_EXPORT void SteamAPI_ISteamFriends_ActivateGameOverlayInviteDialog(void*, uint64_t) {
  if (g_client) g_client->OpenOverlay();
}
STANDIN_EXPORT void SteamAPI_ISteamFriends_ActivateGameOverlay(void*, const char*) {
  if (g_client) g_client->OpenOverlay();
}
STANDIN_EXPORT int32_t SteamAPI_ISteamFriends_GetFriendCount(void*, int32_t flags) {
  return g_client ? g_client->FriendCount(flags) : 0;
}
STANDIN_EXPORT uint64_t SteamAPI_ISteamFriends_GetFriendByIndex(void*, int32_t index, int32_t flags) {
  return g_client ? g_client->FriendByIndex(index, flags) : 0;
}
STANDIN_EXPORT bool SteamAPI_ISteamFriends_GetFriendGamePlayed(void*, uint64_t account, void* record) {
  return g_client && g_client->FriendGamePlayed(account, record);
}

// Nothing to prepare, but the name must exist for a program that binds it.
STANDIN_EXPORT void SteamAPI_ManualDispatch_Init() {}
STANDIN_EXPORT void SteamAPI_ManualDispatch_RunFrame(int32_t pipe) {
  if (g_client && pipe == kPipe) g_client->RunFrame();
}
// A false result leaves the message untouched. The bytes live in one shared buffer, so a message
// must be used up before the next one is asked for.
STANDIN_EXPORT bool SteamAPI_ManualDispatch_GetNextCallback(int32_t pipe, SteamCallbackMsg* message) {
  if (!g_client || pipe != kPipe || !message) return false;
  int32_t id = 0;
  if (!g_client->NextCallback(&id, &g_callback_param)) return false;
  message->user = 1;
  message->callback_id = id;
  // Points into g_callback_param, not into a copy; the next dispatch or the free call ends its
  // validity.
  message->param = g_callback_param.data();
  message->param_size = static_cast<int32_t>(g_callback_param.size());
  return true;
}
// Works without a client and for whatever pipe is given, so a callback can still be freed after
// shutdown.
STANDIN_EXPORT void SteamAPI_ManualDispatch_FreeLastCallback(int32_t) { g_callback_param.clear(); }
STANDIN_EXPORT int32_t SteamAPI_GetHSteamPipe() { return g_client ? kPipe : 0; }
