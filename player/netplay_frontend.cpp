// The program's one Steam client layer and netplay glue, behind the calls the frontend makes, and
// the online windows' view of both.
#include <utility>

#include "netplay/netplay.h"
#include "platform/clock/clock.h"
#include "player/netplay.h"
#include "player/online_windows.h"
#include "steam/steam_layer.h"

namespace {

// GetTickCount64: milliseconds of a clock that never goes back. The glue, the Steam layer and the
// status window's failure deadline all count on it.
uint64_t TickMs() { return static_cast<uint64_t>(PlatformMonotonicNanoseconds() / 1000000); }

// Built on the first call and kept until the program exits, so nothing depends on the order in
// which globals of different files are initialised.
SteamLayer& Steam() {
  static SteamLayer steam([] {
    SteamLayerSetup setup;
    setup.now_ms = TickMs;
    return setup;
  }());
  return steam;
}

// Takes the Steam layer by reference. Calling Steam() in the constructor's arguments finishes that
// object first, and since statics are destroyed in reverse order, the layer also outlives the
// glue.
Netplay& Glue() {
  static Netplay glue(Steam(), [] {
    NetplaySetup setup;
    setup.now_ms = TickMs;
    return setup;
  }());
  return glue;
}

// Holds no data of its own: each call reads the live layer or context, so a button pressed in one
// frame can show its effect in the next without any copy to refresh.
class GlueModel final : public OnlineModel {
 public:
  std::string SteamStatusText() override { return Steam().SteamStatusText(); }
  bool SteamIsReady() override { return Steam().SteamIsReady(); }
  std::string SteamPersonaName() override { return Steam().SteamPersonaName(); }
  bool SteamOverlayEnabled() override { return Steam().SteamOverlayEnabled(); }
  uint64_t SteamLobbyId() override { return Steam().SteamLobbyId(); }
  uint64_t SteamPeerId() override { return Steam().SteamPeerId(); }
  std::string SteamPeerName() override { return Steam().SteamPeerName(); }
  bool SteamIsLobbyOwner() override { return Steam().SteamIsLobbyOwner(); }
  // Copies the layer's entries into the window's own type, so the drawing code needs no Steam
  // header. The order is kept, and an empty list stays empty.
  std::vector<OnlineRoom> SteamRoomList() override {
    std::vector<OnlineRoom> rooms;
    for (const RoomEntry& r : Steam().SteamRoomList()) rooms.push_back({r.id, r.name});
    return rooms;
  }
  std::vector<OnlineFriend> SteamListFriends() override {
    std::vector<OnlineFriend> friends;
    for (const RoomEntry& f : Steam().SteamListFriends()) friends.push_back({f.id, f.name});
    return friends;
  }
  // The result is dropped here; the page learns of success through SteamIsReady, which it asks on
  // each draw.
  void SteamLoad() override { Steam().SteamLoad(); }
  void SteamOpenOverlay() override { Steam().SteamOpenOverlay(); }
  void SteamOpenInviteDialog() override { Steam().SteamOpenInviteDialog(); }
  void SteamInviteFriend(uint64_t id) override { Steam().SteamInviteFriend(id); }
  void SteamLeaveLobby() override { Steam().SteamLeaveLobby(); }
  void SteamCreateLobby() override { Steam().SteamCreateLobby(); }
  void SteamSearchLobbies() override { Steam().SteamSearchLobbies(); }
  void SteamJoinLobby(uint64_t id) override { Steam().SteamJoinLobby(id); }
  // The page compares this number with OnlineState, so the context's states must keep the same
  // numeric values, with idle at 0.
  int State() override { return Glue().Context().state; }
  std::string StatusText() override { return Glue().Context().status_text; }
  std::string LastFailure() override { return Glue().Context().last_failure; }
  uint64_t LastFailureUntilMs() override { return Glue().Context().last_failure_until_ms; }
  bool HasSession() override { return Glue().Context().session != nullptr; }
  bool Running() override { return Glue().Context().running; }
  int LocalIndex() override { return Glue().Context().local_index; }
  // A reference into the context, so the slider changes the glue's own value directly.
  int& InputDelay() override { return Glue().Context().input_delay; }
  // The stats start zeroed, so if the query fills nothing in, the result is 0 and the status
  // window shows that the ping is still being measured. That window calls this only after
  // HasSession has returned true.
  int RoundTripMs() override {
    LinkStats stats{};
    SessionQueryStats(Glue().Context().session, Glue().Context().remote_handle, &stats);
    return stats.round_trip_ms;
  }
  void EndMatch() override { Glue().NetplayEndMatch(); }
  void StartVersus() override { Glue().NetplayStartVersus(); }
  uint64_t NowMs() override { return TickMs(); }
};

// Having no state, it can be a plain global: constructing it touches neither Steam() nor Glue().
GlueModel s_model;

}  // namespace

void NetplayConfigure(StateAdapters adapters, StateBuffer&& initial_state, uint64_t fingerprint) {
  Glue().NetplayConfigure(std::move(adapters), std::move(initial_state), fingerprint);
  // A moved-from vector is valid but its contents are unspecified; clearing guarantees the caller
  // an empty buffer whether or not the glue took the memory.
  initial_state.clear();
}
// While set, these two replace the answers of NetplayIsActive and SteamLobbyId below. GlueModel
// asks the layer directly, so the online windows do not see the lobby override.
bool (*netplayActiveOverride)() = nullptr;
uint64_t (*steamLobbyOverride)() = nullptr;

bool NetplayIsActive() { return netplayActiveOverride ? netplayActiveOverride() : Glue().NetplayIsActive(); }
void NetplayPump() { Glue().NetplayPump(); }
bool NetplayRunFrame(uint16_t input_word) { return Glue().NetplayRunFrame(input_word); }
// Neither this nor SteamShutdown destroys the static object behind it; a later call still reaches
// the same one.
void NetplayShutdown() { Glue().NetplayShutdown(); }
void NetplayLobbyWindow() { DrawLobbyPage(s_model); }
// Has to run between UiNewFrame and UiRender, as PresentFrame does.
void NetplayStatusWindow() { DrawStatusWindow(s_model); }
// Both self tests work through the adapters in the glue's context, so NetplayConfigure has to come
// first. This one can also throw, because it lets decoding errors pass.
bool NetplayPrepareSelfTest() { return Glue().NetplayPrepareSelfTest(); }
bool RollbackSelfTest(int frames) { return Glue().RollbackSelfTest(frames); }

bool SteamLoad() { return Steam().SteamLoad(); }
bool SteamIsReady() { return Steam().SteamIsReady(); }
void SteamShutdown() { Steam().SteamShutdown(); }
void SteamRunCallbacks() { Steam().SteamRunCallbacks(); }
void SteamCreateLobby() { Steam().SteamCreateLobby(); }
uint64_t SteamLobbyId() { return steamLobbyOverride ? steamLobbyOverride() : Steam().SteamLobbyId(); }
std::string SteamPersonaName() { return Steam().SteamPersonaName(); }
bool SteamOverlayEnabled() { return Steam().SteamOverlayEnabled(); }
bool SteamOverlayActive() { return Steam().SteamOverlayActive(); }
bool SteamOverlayBusy() { return Steam().SteamOverlayBusy(); }
