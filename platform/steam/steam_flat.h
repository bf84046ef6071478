// The client library's flat functions as the game program binds them by name, with the records it
// reads. Interface pointers are opaque; account, lobby and call ids are 64-bit values.
#pragma once

#include <cstdint>

// Filled by SteamAPI_ManualDispatch_GetNextCallback; the parameter bytes stay valid until
// SteamAPI_ManualDispatch_FreeLastCallback.
struct SteamCallbackMsg {
  // The library fills this record through the caller's pointer, so field order and widths are part
  // of the binary interface. With 64-bit pointers the fields lie at offsets 0, 4, 8 and 16; adding
  // or reordering one would make the program read wrong values.
  int32_t user;
  // Tells which record param holds, to be compared with the kSteam ids at the end of this header.
  // Check it before casting the bytes.
  int32_t callback_id;
  // Owned by the library: the reader must not free it, and must copy whatever it needs beyond the
  // free call.
  uint8_t* param;
  // Length of param in bytes. Compare it with the size of the expected record before reading.
  int32_t param_size;
};

using SteamInterface = void*;

extern "C" {
using SteamFn_InitFlat = int (*)(char* error_1024);
using SteamFn_Shutdown = void (*)();
using SteamFn_Accessor = SteamInterface (*)();
using SteamFn_GetSteamID = uint64_t (*)(SteamInterface user);
using SteamFn_GetPersonaName = const char* (*)(SteamInterface friends);
using SteamFn_GetFriendPersonaName = const char* (*)(SteamInterface friends, uint64_t account);
using SteamFn_CreateLobby = uint64_t (*)(SteamInterface matchmaking, int32_t lobby_type, int32_t max_members);
using SteamFn_JoinLobby = uint64_t (*)(SteamInterface matchmaking, uint64_t lobby);
using SteamFn_LeaveLobby = void (*)(SteamInterface matchmaking, uint64_t lobby);
using SteamFn_GetNumLobbyMembers = int32_t (*)(SteamInterface matchmaking, uint64_t lobby);
using SteamFn_GetLobbyMemberByIndex = uint64_t (*)(SteamInterface matchmaking, uint64_t lobby, int32_t index);
using SteamFn_GetLobbyOwner = uint64_t (*)(SteamInterface matchmaking, uint64_t lobby);
using SteamFn_RequestLobbyList = uint64_t (*)(SteamInterface matchmaking);
using SteamFn_AddStringFilter = void (*)(SteamInterface matchmaking, const char* key, const char* value,
                                         int32_t comparison);
using SteamFn_AddDistanceFilter = void (*)(SteamInterface matchmaking, int32_t distance);
using SteamFn_GetLobbyByIndex = uint64_t (*)(SteamInterface matchmaking, int32_t index);
using SteamFn_SetLobbyData = bool (*)(SteamInterface matchmaking, uint64_t lobby, const char* key, const char* value);
using SteamFn_GetLobbyData = const char* (*)(SteamInterface matchmaking, uint64_t lobby, const char* key);
using SteamFn_SetLobbyJoinable = bool (*)(SteamInterface matchmaking, uint64_t lobby, bool joinable);
using SteamFn_InviteUserToLobby = bool (*)(SteamInterface matchmaking, uint64_t lobby, uint64_t invitee);
using SteamFn_IsAPICallCompleted = bool (*)(SteamInterface utils, uint64_t call, bool* failed);
using SteamFn_GetAPICallResult = bool (*)(SteamInterface utils, uint64_t call, void* record, int32_t size,
                                          int32_t expected_id, bool* failed);
using SteamFn_IsOverlayEnabled = bool (*)(SteamInterface utils);
using SteamFn_SendP2PPacket = bool (*)(SteamInterface networking, uint64_t to, const void* bytes, uint32_t length,
                                       int32_t send_type, int32_t channel);
using SteamFn_IsP2PPacketAvailable = bool (*)(SteamInterface networking, uint32_t* size, int32_t channel);
using SteamFn_ReadP2PPacket = bool (*)(SteamInterface networking, void* buffer, uint32_t capacity, uint32_t* size,
                                       uint64_t* sender, int32_t channel);
using SteamFn_P2PSessionWithUser = bool (*)(SteamInterface networking, uint64_t account);
using SteamFn_AllowP2PPacketRelay = bool (*)(SteamInterface networking, bool allow);
using SteamFn_ActivateOverlayInviteDialog = void (*)(SteamInterface friends, uint64_t lobby);
using SteamFn_ActivateOverlay = void (*)(SteamInterface friends, const char* dialog);
using SteamFn_GetFriendCount = int32_t (*)(SteamInterface friends, int32_t flags);
using SteamFn_GetFriendByIndex = uint64_t (*)(SteamInterface friends, int32_t index, int32_t flags);
using SteamFn_GetFriendGamePlayed = bool (*)(SteamInterface friends, uint64_t account, void* game_record_24);
using SteamFn_DispatchInit = void (*)();
using SteamFn_DispatchRunFrame = void (*)(int32_t pipe);
using SteamFn_DispatchGetNext = bool (*)(int32_t pipe, SteamCallbackMsg* message);
using SteamFn_DispatchFreeLast = void (*)(int32_t pipe);
using SteamFn_GetHSteamPipe = int32_t (*)();
}

// The callback and call-result ids the game program reads.
constexpr int32_t kSteamOverlayActivated = 331;
// The user asked to join a lobby from outside the game's own menus, for example by accepting a
// friend's invitation. The program still has to call JoinLobby itself.
constexpr int32_t kSteamLobbyJoinRequested = 333;
// Another account has sent packets and no session with it is open yet. The program answers with
// AcceptP2PSessionWithUser if it wants to talk to that account.
constexpr int32_t kSteamP2PSessionRequest = 1202;
// Packets could not be delivered to an account, so the program should not go on waiting for its
// answer.
constexpr int32_t kSteamP2PSessionConnectFail = 1203;
// The outcome of JoinLobby. The creator of a lobby enters it too, so this id is not proof that
// JoinLobby was called.
constexpr int32_t kSteamLobbyEnter = 504;
// The outcome of RequestLobbyList. Its record carries the number of lobbies found, which is the
// upper bound for the index given to GetLobbyByIndex.
constexpr int32_t kSteamLobbyMatchList = 510;
// The outcome of CreateLobby, with the new lobby's id in its record. The value CreateLobby returns
// is only the call id used to fetch this.
constexpr int32_t kSteamLobbyCreated = 513;
