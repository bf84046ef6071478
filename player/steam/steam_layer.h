// The game program's one way to the other player: the Steam client's lobbies, friends, overlay and
// peer-to-peer packets, bound by name from the client library at run time and read by manual
// dispatch once per frame. No operation throws; failures become the status text.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/steam/steam_flat.h"

// The client library as the layer sees it: opened once per load, asked for names, freed.
class SteamLibrary {
 public:
  virtual ~SteamLibrary() = default;
  virtual bool Open() = 0;
  virtual void* Symbol(const char* name) = 0;
  virtual void Close() = 0;
};

// The library file beside the running program.
std::unique_ptr<SteamLibrary> SteamLibraryBesideProgram();
std::unique_ptr<SteamLibrary> SteamLibraryAt(std::string path);
extern const char* const kSteamLibraryFile;
// The lobby data "game" and "build" that mark the game's rooms; searches ask for both.
extern const char* const kSteamLobbyGame;
extern const char* const kSteamLobbyBuild;

struct RoomEntry {
  uint64_t id = 0;
  std::string name;
};

enum class SteamPendingCall : int { None = 0, CreateLobby = 1, LobbyList = 2, JoinLobby = 3 };
enum class SteamOverlayRequest : int { None = 0, Friends = 1, InviteDialog = 2 };

struct SteamLayerSetup {
  std::unique_ptr<SteamLibrary> library;
  std::function<uint64_t()> now_ms;             // the system's millisecond tick count
  std::function<void(const std::string&)> log;  // one line of the program's log, line break included
};

constexpr int32_t kSteamChannel = 23119;
constexpr uint64_t kSteamMaxPacket = 65536;

class SteamLayer {
 public:
  // Empty members take the defaults: the library beside the program, a steady clock, stdout.
  explicit SteamLayer(SteamLayerSetup setup = {});
  ~SteamLayer();
  SteamLayer(const SteamLayer&) = delete;
  SteamLayer& operator=(const SteamLayer&) = delete;

  bool SteamLoad();
  void SteamShutdown();
  void SteamRunCallbacks();

  bool SteamIsReady() const { return _ready; }
  bool SteamIsLobbyOwner() const { return _owner; }
  uint64_t SteamLobbyId() const { return _lobby; }
  uint64_t SteamPeerId() const { return _peer; }
  const std::string& SteamStatusText() const { return _status; }
  void SteamSetStatus(std::string text);
  const std::vector<RoomEntry>& SteamRoomList() const { return _rooms; }
  std::string SteamPersonaName();
  std::string SteamPeerName();

  void SteamCreateLobby();
  void SteamSearchLobbies();
  void SteamJoinLobby(uint64_t lobby);
  void SteamLeaveLobby();
  void SteamAddRoom(uint64_t lobby);
  std::vector<RoomEntry> SteamListFriends();
  void SteamInviteFriend(uint64_t friend_id);

  void SteamOpenOverlay();
  void SteamOpenInviteDialog();
  bool SteamOverlayEnabled();
  bool SteamOverlayActive() const { return _ready && _overlay_active; }
  bool SteamOverlayBusy() const;

  bool SteamSendPacket(const uint8_t* bytes, uint64_t length, bool reliable);
  // The caller uses buffer only when the result is true. A packet of the peer larger than a packet
  // may be is dropped; with oversized given, it is handed over first, cut to kSteamMaxPacket bytes
  // and *oversized set, so that the caller can refuse what it stands for.
  bool SteamReceivePacket(std::vector<uint8_t>& buffer, bool* oversized = nullptr);

  uint64_t OwnId() const { return _own_id; }
  SteamPendingCall PendingCall() const { return _call_kind; }
  uint64_t PendingJoin() const { return _pending_join; }

 private:
  struct Api;

  bool Fail(const char* text);
  bool IsLobbyMember(uint64_t account);
  // A packet read from sender comes from the peer, in the lobby.
  bool FromPeer(uint64_t sender);
  void ReadCallbacks();
  void CarryOutOverlayRequest(uint64_t now);
  void CheckPendingCall(uint64_t now);
  void FollowLobbyMembers();
  bool StartCall(uint64_t handle, SteamPendingCall kind, const char* progress);
  void RequestOverlay(SteamOverlayRequest kind, const char* requested, const char* unavailable);
  void Log(const std::string& line) { _log(line); }

  std::unique_ptr<SteamLibrary> _library;
  std::function<uint64_t()> _now;
  std::function<void(const std::string&)> _log;
  std::unique_ptr<Api> _api;

  bool _loaded = false;
  bool _initialised = false;
  bool _ready = false;
  SteamInterface _user = nullptr, _utils = nullptr, _matchmaking = nullptr, _friends = nullptr, _networking = nullptr;
  int32_t _pipe = 0;
  uint64_t _own_id = 0;
  uint64_t _lobby = 0;
  bool _owner = false;
  uint64_t _peer = 0;
  uint64_t _call = 0;
  SteamPendingCall _call_kind = SteamPendingCall::None;
  uint64_t _call_start = 0;
  uint64_t _pending_join = 0;
  SteamOverlayRequest _overlay_request = SteamOverlayRequest::None;
  uint64_t _overlay_request_time = 0;
  uint64_t _input_release_until = 0;
  bool _overlay_active = false;
  int32_t _overlay_seen = -1;
  std::string _status = "Steam desconectada";
  std::vector<RoomEntry> _rooms;
  std::vector<uint8_t> _scratch;
};
