// Until the online-match glue and its Steam layer are built: no Steam, never a match. The windows
// draw from this state like from the real one.
#include <utility>

#include "player/netplay.h"
#include "player/online_windows.h"

namespace {

// Keeps what NetplayConfigure hands over, so ownership moves here just as it moves to the real
// glue.
StateAdapters s_adapters;
StateBuffer s_initial_state;
uint64_t s_fingerprint = 0;
// Lives at file scope because InputDelay returns a reference to it, which must stay valid after
// the call.
int s_input_delay = 2;

// Answers so that the windows take their shortest path: with Steam not ready, DrawLobbyPage shows
// the status text and the connect button and returns before it asks for rooms or friends.
class StandInModel final : public OnlineModel {
 public:
  std::string SteamStatusText() override { return "Steam desconectada"; }
  bool SteamIsReady() override { return false; }
  std::string SteamPersonaName() override { return {}; }
  bool SteamOverlayEnabled() override { return false; }
  uint64_t SteamLobbyId() override { return 0; }
  uint64_t SteamPeerId() override { return 0; }
  std::string SteamPeerName() override { return {}; }
  bool SteamIsLobbyOwner() override { return false; }
  std::vector<OnlineRoom> SteamRoomList() override { return {}; }
  std::vector<OnlineFriend> SteamListFriends() override { return {}; }
  // The connect button ends up here, and the page looks the same on the next frame.
  void SteamLoad() override {}
  void SteamOpenOverlay() override {}
  void SteamOpenInviteDialog() override {}
  void SteamInviteFriend(uint64_t) override {}
  void SteamLeaveLobby() override {}
  void SteamCreateLobby() override {}
  void SteamSearchLobbies() override {}
  void SteamJoinLobby(uint64_t) override {}
  int State() override { return kOnlineIdle; }
  std::string StatusText() override { return "Crie uma sala ou procure um amigo."; }
  std::string LastFailure() override { return {}; }
  // Together with NowMs this keeps the status window hidden: the state is idle and 0 >= 0 counts
  // as a deadline already passed.
  uint64_t LastFailureUntilMs() override { return 0; }
  bool HasSession() override { return false; }
  bool Running() override { return false; }
  int LocalIndex() override { return 0; }
  int& InputDelay() override { return s_input_delay; }
  int RoundTripMs() override { return 0; }
  void EndMatch() override {}
  void StartVersus() override {}
  uint64_t NowMs() override { return 0; }
};

StandInModel s_model;

}  // namespace

// Defines the same global functions as the Steam-backed frontend, so a program can link only one
// of the two.
void NetplayConfigure(StateAdapters adapters, StateBuffer&& initial_state, uint64_t fingerprint) {
  s_adapters = std::move(adapters);
  s_initial_state = std::move(initial_state);
  // Leaves the caller's buffer empty for certain, which the move alone does not promise.
  initial_state.clear();
  s_fingerprint = fingerprint;
}
bool NetplayIsActive() { return false; }
void NetplayPump() {}
bool NetplayRunFrame(uint16_t) { return false; }
void NetplayShutdown() {}
void NetplayLobbyWindow() { DrawLobbyPage(s_model); }
void NetplayStatusWindow() { DrawStatusWindow(s_model); }
// False means not passed: the real self tests return true only after all their checks hold.
bool NetplayPrepareSelfTest() { return false; }
bool RollbackSelfTest(int) { return false; }

bool SteamLoad() { return false; }
bool SteamIsReady() { return false; }
void SteamShutdown() {}
void SteamRunCallbacks() {}
void SteamCreateLobby() {}
uint64_t SteamLobbyId() { return 0; }
std::string SteamPersonaName() { return {}; }
bool SteamOverlayEnabled() { return false; }
// With this and SteamOverlayBusy both false, PresentFrame never holds the interface back and draws
// it on each frame that has a picture.
bool SteamOverlayActive() { return false; }
bool SteamOverlayBusy() { return false; }
