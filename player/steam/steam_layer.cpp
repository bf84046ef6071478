/*
 * Runs the program's Steam side: finding the client library's functions by name at run time,
 * keeping one lobby with one peer, and passing packets to and from that peer. SteamLoad must
 * succeed before the rest has any effect; until then calls return early with an empty or false
 * result. Lobby requests only start a call and record its handle, and repeated calls of
 * SteamRunCallbacks carry things forward: they drain events, open a queued overlay, finish the
 * pending call and follow who is in the lobby. Packets are sent to and accepted from the peer that
 * this pass has chosen, so sending and receiving depend on it. Every failure during loading goes
 * through the same full shutdown, so a later SteamLoad starts from nothing.
 */
#include "steam/steam_layer.h"

#include <cstdio>
#include <cstring>
#include <filesystem>

#include "platform/clock/clock.h"
#include "platform/dynlib/dynlib.h"

const char* const kSteamLibraryFile = "steam_api64.so";
// Game and build are written into a lobby on creation, used as search filters, and compared again
// before a room is listed or a join is kept. Changing either one separates this program from all
// copies that carry the old text.
const char* const kSteamLobbyGame = "qarn-neocd-rbk-v1";
const char* const kSteamLobbyBuild = "qarn-v5-2";

namespace {

constexpr int32_t kLobbyPublic = 2;
constexpr int32_t kImmediateFriends = 4;
constexpr int32_t kSendUnreliable = 0;
constexpr int32_t kSendReliable = 2;
// An unreliable packet may hold at most this many bytes: SteamSendPacket sends 1200 bytes as
// asked, but 1201 bytes go out reliably even when the caller did not ask for it.
constexpr uint64_t kReliableAbove = 1200;
constexpr uint32_t kReadLimit = 1048576;
// Bounds the work of one SteamReceivePacket call, so a flood of packets that are dropped cannot
// hold the caller in the loop.
constexpr int kPacketsPerReceive = 256;
constexpr int kMaxListed = 200;
constexpr int kMaxFriends = 250;
constexpr uint64_t kCallTimeoutMs = 20000;
// An overlay request waits this long before it is carried out, and SteamOverlayBusy reports true
// meanwhile.
constexpr uint64_t kOverlayDelayMs = 150;
constexpr uint64_t kInputReleaseMs = 1500;

// Owns one handle to the shared library on disk. The path is kept, so the library can be opened
// again after a Close.
class LibraryFile : public SteamLibrary {
 public:
  explicit LibraryFile(std::string path) : _path(std::move(path)) {}
  ~LibraryFile() override { Close(); }
  // An earlier handle is released first, so opening twice does not leak one.
  bool Open() override {
    Close();
    _handle = PlatformLoadLibrary(_path.c_str());
    return _handle != nullptr;
  }
  void* Symbol(const char* name) override { return PlatformLibrarySymbol(_handle, name); }
  // May be called repeatedly: the handle is cleared after the release, and the destructor calls
  // this again.
  void Close() override {
    if (_handle) PlatformFreeLibrary(_handle);
    _handle = nullptr;
  }

 private:
  std::string _path;
  PlatformLibrary* _handle = nullptr;
};

// Reads little-endian bytes whatever the alignment, going from the highest byte down: 01 02
// followed by six zeros gives 0x0201, which is 513.
uint64_t Read64(const uint8_t* p) {
  uint64_t value = 0;
  for (int i = 7; i >= 0; i--) value = value << 8 | p[i];
  return value;
}
// Each byte is widened to unsigned before its shift; a byte of 0x80 or more shifted by 24 as a
// plain int would reach the sign bit.
uint32_t Read32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

}  // namespace

std::unique_ptr<SteamLibrary> SteamLibraryAt(std::string path) { return std::make_unique<LibraryFile>(std::move(path)); }

// Looks in the folder of the running executable, not in the working directory. If the link cannot
// be read, the path stays empty and only the bare file name is handed on.
std::unique_ptr<SteamLibrary> SteamLibraryBesideProgram() {
  std::error_code error;
  std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
  return SteamLibraryAt((program.parent_path() / kSteamLibraryFile).string());
}

// The library's entry points, all null until SteamLoad binds them. SteamShutdown puts this back to
// nulls because the addresses mean nothing once the library is unloaded.
struct SteamLayer::Api {
  SteamFn_InitFlat InitFlat = nullptr;
  SteamFn_Shutdown Shutdown = nullptr;
  SteamFn_GetSteamID GetSteamID = nullptr;
  SteamFn_GetPersonaName GetPersonaName = nullptr;
  SteamFn_GetFriendPersonaName GetFriendPersonaName = nullptr;
  SteamFn_CreateLobby CreateLobby = nullptr;
  SteamFn_JoinLobby JoinLobby = nullptr;
  SteamFn_LeaveLobby LeaveLobby = nullptr;
  SteamFn_GetNumLobbyMembers GetNumLobbyMembers = nullptr;
  SteamFn_GetLobbyMemberByIndex GetLobbyMemberByIndex = nullptr;
  SteamFn_GetLobbyOwner GetLobbyOwner = nullptr;
  SteamFn_RequestLobbyList RequestLobbyList = nullptr;
  SteamFn_AddStringFilter AddStringFilter = nullptr;
  SteamFn_AddDistanceFilter AddDistanceFilter = nullptr;
  SteamFn_GetLobbyByIndex GetLobbyByIndex = nullptr;
  SteamFn_SetLobbyData SetLobbyData = nullptr;
  SteamFn_GetLobbyData GetLobbyData = nullptr;
  SteamFn_SetLobbyJoinable SetLobbyJoinable = nullptr;
  SteamFn_IsAPICallCompleted IsAPICallCompleted = nullptr;
  SteamFn_GetAPICallResult GetAPICallResult = nullptr;
  SteamFn_SendP2PPacket SendP2PPacket = nullptr;
  SteamFn_IsP2PPacketAvailable IsP2PPacketAvailable = nullptr;
  SteamFn_ReadP2PPacket ReadP2PPacket = nullptr;
  SteamFn_P2PSessionWithUser AcceptP2PSessionWithUser = nullptr;
  SteamFn_P2PSessionWithUser CloseP2PSessionWithUser = nullptr;
  SteamFn_AllowP2PPacketRelay AllowP2PPacketRelay = nullptr;
  SteamFn_ActivateOverlayInviteDialog ActivateGameOverlayInviteDialog = nullptr;
  SteamFn_IsOverlayEnabled IsOverlayEnabled = nullptr;
  SteamFn_ActivateOverlay ActivateGameOverlay = nullptr;
  SteamFn_InviteUserToLobby InviteUserToLobby = nullptr;
  SteamFn_GetFriendCount GetFriendCount = nullptr;
  SteamFn_GetFriendByIndex GetFriendByIndex = nullptr;
  SteamFn_GetFriendGamePlayed GetFriendGamePlayed = nullptr;
  SteamFn_DispatchInit DispatchInit = nullptr;
  SteamFn_DispatchRunFrame DispatchRunFrame = nullptr;
  SteamFn_DispatchGetNext DispatchGetNext = nullptr;
  SteamFn_DispatchFreeLast DispatchFreeLast = nullptr;
  SteamFn_GetHSteamPipe GetHSteamPipe = nullptr;
};

namespace {

// Finds a name and stores it in a typed function pointer; false when the library lacks it.
template <class F>
bool Bind(SteamLibrary& library, const char* name, F* slot) {
  // When the name is missing the slot keeps its old value, so the caller has to act on the false
  // result before using it.
  void* address = library.Symbol(name);
  if (!address) return false;
  // The address is copied as bytes because a cast from an object pointer to a function pointer is
  // not guaranteed by the language. This relies on both having the same size, as they do on POSIX
  // systems.
  std::memcpy(slot, &address, sizeof(address));
  return true;
}

}  // namespace

// Each part left out of the setup gets a default: the library beside the program, a monotonic
// millisecond clock and a log to standard output. Nothing is loaded here; that waits for
// SteamLoad.
SteamLayer::SteamLayer(SteamLayerSetup setup)
    : _library(std::move(setup.library)), _now(std::move(setup.now_ms)), _log(std::move(setup.log)),
      _api(std::make_unique<Api>()) {
  if (!_library) _library = SteamLibraryBesideProgram();
  if (!_now) {
    _now = [] { return static_cast<uint64_t>(PlatformMonotonicNanoseconds() / 1000000); };
  }
  if (!_log) {
    _log = [](const std::string& line) {
      std::fputs(line.c_str(), stdout);
      std::fflush(stdout);
    };
  }
}

SteamLayer::~SteamLayer() { SteamShutdown(); }

void SteamLayer::SteamSetStatus(std::string text) {
  _status = std::move(text);
  Log("[Steam] " + _status + "\n");
}

// Undoes whatever part of the load had been done, then records the reason. It returns false so
// that SteamLoad can return its result directly.
bool SteamLayer::Fail(const char* text) {
  SteamShutdown();
  SteamSetStatus(text);
  return false;
}

// Goes in a fixed order: open the library, initialise the client, fetch the interfaces, bind the
// functions, start manual dispatch. Calling it again once ready does nothing and returns true. The
// flags _loaded and _initialised are set as each stage succeeds, which tells SteamShutdown exactly
// what to undo.
bool SteamLayer::SteamLoad() {
  if (_ready) return true;
  Api& api = *_api;
  if (!_library->Open()) return Fail((std::string(kSteamLibraryFile) + " não encontrada").c_str());
  _loaded = true;
  const char* incompatible = "Biblioteca Steam incompatível";
  // Shutdown is bound together with InitFlat, before initialising, so that a failure at any later
  // stage can still shut the client down.
  if (!Bind(*_library, "SteamAPI_InitFlat", &api.InitFlat) || !Bind(*_library, "SteamAPI_Shutdown", &api.Shutdown))
    return Fail(incompatible);
  char error[1024] = {};
  // _initialised is still false here, so a refusal closes the library without calling the client's
  // Shutdown.
  if (api.InitFlat(error) != 0) return Fail("Abra a Steam e entre na conta.");
  _initialised = true;

  // Each accessor name carries an interface version. A library that lacks one of them is reported
  // as incompatible, while an accessor that returns null is reported as an unavailable interface.
  const std::pair<const char*, SteamInterface*> interfaces[] = {
      {"SteamAPI_SteamUser_v023", &_user},
      {"SteamAPI_SteamUtils_v011", &_utils},
      {"SteamAPI_SteamMatchmaking_v009", &_matchmaking},
      {"SteamAPI_SteamFriends_v018", &_friends},
      {"SteamAPI_SteamNetworking_v006", &_networking},
  };
  for (const auto& [name, slot] : interfaces) {
    SteamFn_Accessor accessor = nullptr;
    if (!Bind(*_library, name, &accessor)) return Fail(incompatible);
    *slot = accessor();
    if (!*slot) return Fail("Interface Steam indisponível");
  }

  // All or nothing: the chain stops at the first missing name and the load fails, so code that
  // runs when _ready is set need not test a single function pointer for null.
  bool bound = Bind(*_library, "SteamAPI_ISteamUser_GetSteamID", &api.GetSteamID) &&
               Bind(*_library, "SteamAPI_ISteamFriends_GetPersonaName", &api.GetPersonaName) &&
               Bind(*_library, "SteamAPI_ISteamFriends_GetFriendPersonaName", &api.GetFriendPersonaName) &&
               Bind(*_library, "SteamAPI_ISteamMatchmaking_CreateLobby", &api.CreateLobby) &&
               Bind(*_library, "SteamAPI_ISteamMatchmaking_JoinLobby", &api.JoinLobby) &&
               Bind(*_library, "SteamAPI_ISteamMatchmaking_LeaveLobby", &api.LeaveLobby) &&
               Bind(*_library, "SteamAPI_ISteamMatchmaking_GetNumLobbyMembers", &api.GetNumLobbyMembers) &&
               Bind(*_library, "SteamAPI_ISteamMatchmaking_GetLobbyMemberByIndex", &api.GetLobbyMemberByIndex) &&
               Bind(*_library, "SteamAPI_ISteamMatchmaking_GetLobbyOwner", &api.GetLobbyOwner) &&
               Bind(*_library, "SteamAPI_ISteamMatchmaking_RequestLobbyList", &api.RequestLobbyList) &&
               Bind(*_library, "SteamAPI_ISteamMatchmaking_AddRequestLobbyListStringFilter", &api.AddStringFilter) &&
               Bind(*_library, "SteamAPI_ISteamMatchmaking_AddRequestLobbyListDistanceFilter", &api.AddDistanceFilter) &&
               Bind(*_library, "SteamAPI_ISteamMatchmaking_GetLobbyByIndex", &api.GetLobbyByIndex) &&
               Bind(*_library, "SteamAPI_ISteamMatchmaking_SetLobbyData", &api.SetLobbyData) &&
               Bind(*_library, "SteamAPI_ISteamMatchmaking_GetLobbyData", &api.GetLobbyData) &&
               Bind(*_library, "SteamAPI_ISteamMatchmaking_SetLobbyJoinable", &api.SetLobbyJoinable) &&
               Bind(*_library, "SteamAPI_ISteamUtils_IsAPICallCompleted", &api.IsAPICallCompleted) &&
               Bind(*_library, "SteamAPI_ISteamUtils_GetAPICallResult", &api.GetAPICallResult) &&
               Bind(*_library, "SteamAPI_ISteamNetworking_SendP2PPacket", &api.SendP2PPacket) &&
               Bind(*_library, "SteamAPI_ISteamNetworking_IsP2PPacketAvailable", &api.IsP2PPacketAvailable) &&
               Bind(*_library, "SteamAPI_ISteamNetworking_ReadP2PPacket", &api.ReadP2PPacket) &&
               Bind(*_library, "SteamAPI_ISteamNetworking_AcceptP2PSessionWithUser", &api.AcceptP2PSessionWithUser) &&
               Bind(*_library, "SteamAPI_ISteamNetworking_CloseP2PSessionWithUser", &api.CloseP2PSessionWithUser) &&
               Bind(*_library, "SteamAPI_ISteamNetworking_AllowP2PPacketRelay", &api.AllowP2PPacketRelay) &&
               Bind(*_library, "SteamAPI_ISteamFriends_ActivateGameOverlayInviteDialog",
                    &api.ActivateGameOverlayInviteDialog) &&
               Bind(*_library, "SteamAPI_ISteamUtils_IsOverlayEnabled", &api.IsOverlayEnabled) &&
               Bind(*_library, "SteamAPI_ISteamFriends_ActivateGameOverlay", &api.ActivateGameOverlay) &&
               Bind(*_library, "SteamAPI_ISteamMatchmaking_InviteUserToLobby", &api.InviteUserToLobby) &&
               Bind(*_library, "SteamAPI_ISteamFriends_GetFriendCount", &api.GetFriendCount) &&
               Bind(*_library, "SteamAPI_ISteamFriends_GetFriendByIndex", &api.GetFriendByIndex) &&
               Bind(*_library, "SteamAPI_ISteamFriends_GetFriendGamePlayed", &api.GetFriendGamePlayed) &&
               Bind(*_library, "SteamAPI_ManualDispatch_Init", &api.DispatchInit) &&
               Bind(*_library, "SteamAPI_ManualDispatch_RunFrame", &api.DispatchRunFrame) &&
               Bind(*_library, "SteamAPI_ManualDispatch_GetNextCallback", &api.DispatchGetNext) &&
               Bind(*_library, "SteamAPI_ManualDispatch_FreeLastCallback", &api.DispatchFreeLast) &&
               Bind(*_library, "SteamAPI_GetHSteamPipe", &api.GetHSteamPipe);
  if (!bound) return Fail(incompatible);

  // Manual dispatch has to be started before the first DispatchRunFrame; from then on events are
  // fetched by ReadCallbacks instead of being delivered to registered handlers.
  api.DispatchInit();
  _pipe = api.GetHSteamPipe();
  _own_id = api.GetSteamID(_user);
  if (_own_id == 0) return Fail("Conta Steam indisponível");
  api.AllowP2PPacketRelay(_networking, true);
  // Set before the status line is built, because SteamPersonaName returns an empty string while
  // the layer is not ready.
  _ready = true;
  SteamSetStatus("Steam conectada: " + SteamPersonaName());
  return true;
}

// The order matters. The lobby is left while _ready is still true, since SteamLeaveLobby only
// talks to Steam then; the client is shut down before its library is unloaded; the pointers are
// cleared last. The flags make a second call harmless, which the destructor depends on after an
// explicit shutdown.
void SteamLayer::SteamShutdown() {
  _overlay_request = SteamOverlayRequest::None;
  _input_release_until = 0;
  _overlay_active = false;
  SteamLeaveLobby();
  _ready = false;
  if (_initialised) {
    _api->Shutdown();
    _initialised = false;
  }
  if (_loaded) {
    _library->Close();
    _loaded = false;
  }
  *_api = Api{};
  _user = _utils = _matchmaking = _friends = _networking = nullptr;
}

std::string SteamLayer::SteamPersonaName() {
  if (!_ready) return {};
  const char* name = _api->GetPersonaName(_friends);
  return name ? name : "";
}

std::string SteamLayer::SteamPeerName() {
  if (!_ready || _peer == 0) return {};
  const char* name = _api->GetFriendPersonaName(_friends, _peer);
  return name ? name : "";
}

// Asks Steam itself and keeps no cached list, so a member who has just left no longer counts.
// Callers check that _lobby is not zero first.
bool SteamLayer::IsLobbyMember(uint64_t account) {
  // The count is asked again at every step: the lobby may change under the loop.
  for (int32_t i = 0; i < _api->GetNumLobbyMembers(_matchmaking, _lobby); i++)
    if (_api->GetLobbyMemberByIndex(_matchmaking, _lobby, i) == account) return true;
  return false;
}

// The program has to call this regularly: nothing else reads events, completes a lobby call or
// updates _peer and _owner.
void SteamLayer::SteamRunCallbacks() {
  if (!_ready) return;
  Api& api = *_api;
  bool overlay = api.IsOverlayEnabled(_utils);
  // Availability is logged only when it differs from the last value seen, not on every pass.
  if (static_cast<int32_t>(overlay) != _overlay_seen) {
    _overlay_seen = overlay ? 1 : 0;
    Log(std::string("[Steam] Overlay disponível: ") + (overlay ? "sim" : "não") + "\n");
  }
  // RunFrame fills the event queue that ReadCallbacks then empties, so it has to come first.
  api.DispatchRunFrame(_pipe);
  ReadCallbacks();
  uint64_t now = _now();
  CarryOutOverlayRequest(now);
  // An accepted invitation waits here while another call is pending, since SteamJoinLobby would
  // ignore it then. It is cleared before the join, so it is tried once.
  if (_call == 0 && _pending_join != 0) {
    uint64_t lobby = _pending_join;
    _pending_join = 0;
    SteamJoinLobby(lobby);
  }
  if (_call != 0) CheckPendingCall(now);
  if (_lobby != 0) FollowLobbyMembers();
}

// Empties the event queue. An event shorter than its case needs is ignored, and a null parameter
// block counts as size 0, so no case reads past the data it was given.
void SteamLayer::ReadCallbacks() {
  Api& api = *_api;
  SteamCallbackMsg message{};
  while (api.DispatchGetNext(_pipe, &message)) {
    const uint8_t* param = message.param;
    int32_t size = param ? message.param_size : 0;
    switch (message.callback_id) {
      // Once the overlay reports that it opened or closed, the input hold set by
      // CarryOutOverlayRequest is no longer needed and ends at once.
      case kSteamOverlayActivated:
        if (size >= 1) {
          _overlay_active = param[0] != 0;
          _input_release_until = 0;
          char line[96];
          std::snprintf(line, sizeof(line), "[Steam] Overlay ativo=%d iniciado_pelo_usuario=%d\n", _overlay_active ? 1 : 0,
                        size >= 2 ? param[1] : 0);
          Log(line);
        }
        break;
      // The join is only noted here and started later by SteamRunCallbacks. A newer invitation
      // replaces one that is still waiting.
      case kSteamLobbyJoinRequested:
        // An invitation into the lobby this account is in already changes nothing: joining it
        // again would leave it first, and end the match played in it.
        if (size >= 16 && Read64(param) != _lobby) _pending_join = Read64(param);
        break;
      // A session is accepted only from another account in the current lobby; a request from
      // anyone else is left unanswered.
      case kSteamP2PSessionRequest:
        if (size == 8) {
          uint64_t account = Read64(param);
          if (account != 0 && _lobby != 0 && account != _own_id && IsLobbyMember(account))
            api.AcceptP2PSessionWithUser(_networking, account);
        }
        break;
      case kSteamP2PSessionConnectFail:
        SteamSetStatus("Falha na conexão P2P Steam. Tente entrar novamente.");
        break;
      default: break;
    }
    // Every fetched event is released before the next is fetched, whatever its kind. The parameter
    // block belongs to the client and must not be used after this.
    api.DispatchFreeLast(_pipe);
    message = SteamCallbackMsg{};
  }
}

// A request made at 1000 ms is carried out by the first pass at or after 1150. If that pass is at
// 1150, SteamOverlayBusy stays true until 2650 unless an overlay event ends it sooner. The request
// is cleared before the checks below, so one that can no longer be met is dropped, not retried.
void SteamLayer::CarryOutOverlayRequest(uint64_t now) {
  if (_overlay_request == SteamOverlayRequest::None || now - _overlay_request_time < kOverlayDelayMs) return;
  SteamOverlayRequest kind = _overlay_request;
  _overlay_request = SteamOverlayRequest::None;
  _input_release_until = now + kInputReleaseMs;
  if (!_api->IsOverlayEnabled(_utils)) return;
  // The lobby may have been left during the delay; the invite dialog is then not opened.
  if (kind == SteamOverlayRequest::InviteDialog && _lobby != 0) _api->ActivateGameOverlayInviteDialog(_friends, _lobby);
  else if (kind == SteamOverlayRequest::Friends) _api->ActivateGameOverlay(_friends, "Friends");
}

void SteamLayer::CheckPendingCall(uint64_t now) {
  Api& api = *_api;
  // A call given up here is forgotten along with its handle, so a late answer is not read and a
  // new request can be started.
  if (now - _call_start > kCallTimeoutMs) {
    _call = 0;
    _call_kind = SteamPendingCall::None;
    SteamSetStatus("A Steam demorou para responder. Tente novamente.");
    return;
  }
  bool failed = false;
  if (!api.IsAPICallCompleted(_utils, _call, &failed)) return;
  // Kind and handle are copied and the fields cleared before the result is handled, so the call
  // counts as finished whichever way the handling ends.
  SteamPendingCall kind = _call_kind;
  uint64_t handle = _call;
  _call = 0;
  _call_kind = SteamPendingCall::None;

  // Fetches the call's result into a zeroed record. It is false if the call itself failed, if
  // Steam does not hand over a result of this size and id, or if Steam marks the result as failed.
  auto read = [&](uint8_t* record, int32_t size, int32_t id) {
    if (failed) return false;
    std::memset(record, 0, static_cast<size_t>(size));
    bool read_failed = false;
    return api.GetAPICallResult(_utils, handle, record, size, id, &read_failed) && !read_failed;
  };
  bool success = false;
  if (kind == SteamPendingCall::CreateLobby) {
    uint8_t record[16];
    if (read(record, 16, kSteamLobbyCreated) && static_cast<int32_t>(Read32(record)) == 1) {
      success = true;
      _lobby = Read64(record + 8);
      _owner = true;
      // These are the values that SteamSearchLobbies filters on and SteamAddRoom compares; the
      // name is what other players see in their room list.
      api.SetLobbyData(_matchmaking, _lobby, "game", kSteamLobbyGame);
      api.SetLobbyData(_matchmaking, _lobby, "build", kSteamLobbyBuild);
      api.SetLobbyData(_matchmaking, _lobby, "name", SteamPersonaName().c_str());
      api.SetLobbyJoinable(_matchmaking, _lobby, true);
      SteamSetStatus("Sala criada. Convide um amigo ou aguarde a busca.");
    }
  } else if (kind == SteamPendingCall::LobbyList) {
    uint8_t record[4];
    if (read(record, 4, kSteamLobbyMatchList)) {
      success = true;
      uint32_t found = Read32(record);
      // At most 200 lobbies of the answer are looked at, even if Steam reports more.
      for (uint32_t i = 0; i < found && i < static_cast<uint32_t>(kMaxListed); i++)
        SteamAddRoom(api.GetLobbyByIndex(_matchmaking, static_cast<int32_t>(i)));
      // Lobbies that friends are playing in are offered too. SteamAddRoom drops a zero id, a lobby
      // of another game or build, and one the search has already listed.
      for (int32_t i = 0; i < api.GetFriendCount(_friends, kImmediateFriends); i++) {
        uint8_t game[24] = {};
        uint64_t friend_id = api.GetFriendByIndex(_friends, i, kImmediateFriends);
        if (api.GetFriendGamePlayed(_friends, friend_id, game)) SteamAddRoom(Read64(game + 16));
      }
      SteamSetStatus(std::to_string(_rooms.size()) + " sala(s) encontrada(s).");
    }
  } else if (kind == SteamPendingCall::JoinLobby) {
    uint8_t record[24];
    if (read(record, 24, kSteamLobbyEnter) && Read32(record + 16) == 1) {
      success = true;
      _lobby = Read64(record);
      _owner = false;
      // An invitation can lead to a lobby that never passed the search filters, so game and build
      // are checked once inside. On a mismatch the lobby is left again and the general failure
      // text is shown.
      if (std::strcmp(api.GetLobbyData(_matchmaking, _lobby, "game"), kSteamLobbyGame) == 0 &&
          std::strcmp(api.GetLobbyData(_matchmaking, _lobby, "build"), kSteamLobbyBuild) == 0) {
        SteamSetStatus("Sala conectada. Aguardando o anfitrião iniciar.");
      } else {
        SteamLeaveLobby();
        success = false;
      }
    }
  }
  if (!success) SteamSetStatus("Não foi possível abrir essa sala. Confira as versões.");
}

// Brings _owner and _peer in line with the lobby as Steam reports it now. A lobby without members
// counts as closed and is left.
void SteamLayer::FollowLobbyMembers() {
  Api& api = *_api;
  if (api.GetNumLobbyMembers(_matchmaking, _lobby) < 1) {
    SteamLeaveLobby();
    SteamSetStatus("Sala encerrada.");
    return;
  }
  // Asked on every pass because Steam hands ownership to another member when the owner leaves.
  _owner = api.GetLobbyOwner(_matchmaking, _lobby) == _own_id;
  // The peer is the first member who is not this account, or zero when nobody else is there.
  // Lobbies made here hold two members, so there is at most one candidate in them.
  uint64_t candidate = 0;
  for (int32_t i = 0; i < api.GetNumLobbyMembers(_matchmaking, _lobby); i++) {
    uint64_t member = api.GetLobbyMemberByIndex(_matchmaking, _lobby, i);
    if (member != _own_id) {
      candidate = member;
      break;
    }
  }
  // Sessions are touched only when the peer changes. The old one is closed before the new one is
  // accepted, and the status line appears once per peer.
  if (candidate == _peer) return;
  if (_peer) api.CloseP2PSessionWithUser(_networking, _peer);
  _peer = candidate;
  if (_peer == 0) return;
  api.AcceptP2PSessionWithUser(_networking, _peer);
  SteamSetStatus("Amigo conectado: " + SteamPeerName());
}

// Records the one call that may be pending; the callers check that _call is zero before they ask
// Steam. A zero handle means that Steam did not start the call, and then nothing is recorded.
bool SteamLayer::StartCall(uint64_t handle, SteamPendingCall kind, const char* progress) {
  if (handle == 0) {
    SteamSetStatus("A Steam recusou o pedido.");
    return false;
  }
  _call = handle;
  _call_kind = kind;
  _call_start = _now();
  SteamSetStatus(progress);
  return true;
}

// Also abandons a pending call. Steam is told only while the layer is ready, but the local state
// is cleared in either case, so it can be called with no lobby at all.
void SteamLayer::SteamLeaveLobby() {
  if (_ready) {
    if (_peer) _api->CloseP2PSessionWithUser(_networking, _peer);
    if (_lobby) _api->LeaveLobby(_matchmaking, _lobby);
  }
  _call = 0;
  _peer = 0;
  _lobby = 0;
  _call_kind = SteamPendingCall::None;
  _owner = false;
}

// Any current lobby is left before the new one is requested, so the program is never in two. The
// limit of 2 leaves room for this account and one peer.
void SteamLayer::SteamCreateLobby() {
  if (!_ready || _call != 0) return;
  SteamLeaveLobby();
  StartCall(_api->CreateLobby(_matchmaking, kLobbyPublic, 2), SteamPendingCall::CreateLobby, "Criando sala...");
}

void SteamLayer::SteamSearchLobbies() {
  if (!_ready || _call != 0) return;
  _rooms.clear();
  // Filters apply to the next list request only, so they are set again for each search and before
  // RequestLobbyList.
  _api->AddStringFilter(_matchmaking, "game", kSteamLobbyGame, 0);
  _api->AddStringFilter(_matchmaking, "build", kSteamLobbyBuild, 0);
  _api->AddDistanceFilter(_matchmaking, 3);
  StartCall(_api->RequestLobbyList(_matchmaking), SteamPendingCall::LobbyList, "Procurando salas...");
}

void SteamLayer::SteamJoinLobby(uint64_t lobby) {
  if (!_ready || _call != 0 || lobby == 0) return;
  SteamLeaveLobby();
  StartCall(_api->JoinLobby(_matchmaking, lobby), SteamPendingCall::JoinLobby, "Entrando na sala...");
}

// Takes ids from both the search and the friends' games, so the same lobby can arrive twice; the
// first entry stays and the repeat is ignored.
void SteamLayer::SteamAddRoom(uint64_t lobby) {
  if (lobby == 0 || !_ready) return;
  if (std::strcmp(_api->GetLobbyData(_matchmaking, lobby, "game"), kSteamLobbyGame) != 0 ||
      std::strcmp(_api->GetLobbyData(_matchmaking, lobby, "build"), kSteamLobbyBuild) != 0)
    return;
  for (const RoomEntry& room : _rooms)
    if (room.id == lobby) return;
  _rooms.push_back(RoomEntry{lobby, _api->GetLobbyData(_matchmaking, lobby, "name")});
}

// Uses RoomEntry as a plain pair of id and name, here for an account instead of a lobby. The list
// stops at 250 friends, and a missing name becomes an empty string.
std::vector<RoomEntry> SteamLayer::SteamListFriends() {
  std::vector<RoomEntry> friends;
  if (!_ready) return friends;
  for (int32_t i = 0; i < _api->GetFriendCount(_friends, kImmediateFriends) && i < kMaxFriends; i++) {
    uint64_t id = _api->GetFriendByIndex(_friends, i, kImmediateFriends);
    const char* name = _api->GetFriendPersonaName(_friends, id);
    friends.push_back(RoomEntry{id, name ? name : ""});
  }
  return friends;
}

void SteamLayer::SteamInviteFriend(uint64_t friend_id) {
  if (friend_id == 0 || !_ready || _lobby == 0) return;
  if (!_api->InviteUserToLobby(_matchmaking, _lobby, friend_id)) {
    SteamSetStatus("A Steam recusou o convite. Tente novamente.");
    return;
  }
  const char* name = _api->GetFriendPersonaName(_friends, friend_id);
  SteamSetStatus(std::string("Convite Steam enviado para ") + (name ? name : "") + ".");
}

// Only queues the request; CarryOutOverlayRequest opens the overlay on a later pass. A second
// request replaces the first and starts the delay again.
void SteamLayer::RequestOverlay(SteamOverlayRequest kind, const char* requested, const char* unavailable) {
  if (!_api->IsOverlayEnabled(_utils)) {
    SteamSetStatus(unavailable);
    return;
  }
  _overlay_request = kind;
  _overlay_request_time = _now();
  SteamSetStatus(requested);
}

void SteamLayer::SteamOpenOverlay() {
  if (!_ready) return;
  RequestOverlay(SteamOverlayRequest::Friends, "Overlay solicitado pelo botão.",
                 "Overlay indisponível. Use a lista de amigos abaixo para convidar.");
}

void SteamLayer::SteamOpenInviteDialog() {
  if (!_ready || _lobby == 0) return;
  RequestOverlay(SteamOverlayRequest::InviteDialog, "Convite solicitado pelo botão.",
                 "Overlay indisponível. Escolha o amigo na lista abaixo.");
}

bool SteamLayer::SteamOverlayEnabled() { return _ready && _api->IsOverlayEnabled(_utils); }

// True from the moment a request is queued until its hold time ends, with no gap between, because
// the hold is set in the same pass that clears the request.
bool SteamLayer::SteamOverlayBusy() const {
  if (!_ready) return false;
  if (_overlay_request != SteamOverlayRequest::None) return true;
  return _now() < _input_release_until;
}

// Refuses an empty packet, one above kSteamMaxPacket, and any packet while there is no peer. True
// means that Steam took the packet, not that it arrived.
bool SteamLayer::SteamSendPacket(const uint8_t* bytes, uint64_t length, bool reliable) {
  if (length < 1 || length > kSteamMaxPacket || !_ready || _peer == 0) return false;
  int32_t type = reliable || length > kReliableAbove ? kSendReliable : kSendUnreliable;
  return _api->SendP2PPacket(_networking, _peer, bytes, static_cast<uint32_t>(length), type, kSteamChannel);
}

// _peer changes only when the members are followed or the lobby is left, so membership is asked
// again here: a packet from someone who has left since the last pass is not accepted.
bool SteamLayer::FromPeer(uint64_t sender) {
  return sender == _peer && _peer != 0 && _lobby != 0 && sender != _own_id && IsLobbyMember(sender);
}

// Returns the next packet from the peer and drops others on the way. False means that the channel
// is empty, a read failed or 256 packets were dropped, so more may still be waiting in the last
// case. The buffer may have been changed even when the result is false.
bool SteamLayer::SteamReceivePacket(std::vector<uint8_t>& buffer, bool* oversized) {
  if (oversized) *oversized = false;
  if (!_ready) return false;
  Api& api = *_api;
  for (int looked = 0; looked < kPacketsPerReceive; looked++) {
    uint32_t announced = 0;
    if (!api.IsP2PPacketAvailable(_networking, &announced, kSteamChannel)) return false;
    uint32_t size = 0;
    uint64_t sender = 0;
    if (announced > kSteamMaxPacket) {
      // Read and dropped, so that no member can block the channel; past the read limit only the
      // limit's worth is taken and the client drops the rest.
      _scratch.resize(announced > kReadLimit ? kReadLimit : announced);
      if (!api.ReadP2PPacket(_networking, _scratch.data(), static_cast<uint32_t>(_scratch.size()), &size, &sender,
                             kSteamChannel))
        return false;
      // A caller that passes the flag learns of a too-large packet from the peer and gets its
      // first kSteamMaxPacket bytes. Without the flag, or from another sender, the packet is
      // skipped.
      if (oversized && size > kSteamMaxPacket && FromPeer(sender)) {
        buffer.assign(_scratch.begin(), _scratch.begin() + kSteamMaxPacket);
        *oversized = true;
        return true;
      }
      continue;
    }
    buffer.resize(announced);
    if (!api.ReadP2PPacket(_networking, buffer.data(), announced, &size, &sender, kSteamChannel)) return false;
    // The size is checked against the announced one before the buffer is cut to it, so the resize
    // can only shrink it and never adds bytes that were not received.
    if (FromPeer(sender) && size <= announced) {
      buffer.resize(size);
      return true;
    }
  }
  return false;
}
