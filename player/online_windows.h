// The two windows of online play: the "Online" page of the preferences window and the small "RBK"
// status window. They read the Steam layer and the netplay glue through OnlineModel every frame and
// carry a pressed button out at once.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <imgui.h>

struct OnlineRoom {
  uint64_t lobby_id = 0;
  std::string name;
};

struct OnlineFriend {
  uint64_t id = 0;
  std::string name;
};

// States of the netplay glue.
enum OnlineState : int { kOnlineIdle = 0, kOnlineHostPreparing = 1, kOnlineGuestReceiving = 2, kOnlineRollback = 3 };

class OnlineModel {
 public:
  virtual ~OnlineModel() = default;
  // The Steam layer.
  virtual std::string SteamStatusText() = 0;
  virtual bool SteamIsReady() = 0;
  virtual std::string SteamPersonaName() = 0;
  virtual bool SteamOverlayEnabled() = 0;
  virtual uint64_t SteamLobbyId() = 0;
  virtual uint64_t SteamPeerId() = 0;
  virtual std::string SteamPeerName() = 0;
  virtual bool SteamIsLobbyOwner() = 0;
  virtual std::vector<OnlineRoom> SteamRoomList() = 0;
  virtual std::vector<OnlineFriend> SteamListFriends() = 0;
  virtual void SteamLoad() = 0;
  virtual void SteamOpenOverlay() = 0;
  virtual void SteamOpenInviteDialog() = 0;
  virtual void SteamInviteFriend(uint64_t friend_id) = 0;
  virtual void SteamLeaveLobby() = 0;
  virtual void SteamCreateLobby() = 0;
  virtual void SteamSearchLobbies() = 0;
  virtual void SteamJoinLobby(uint64_t lobby_id) = 0;
  // The netplay glue.
  virtual int State() = 0;
  virtual std::string StatusText() = 0;
  virtual std::string LastFailure() = 0;
  virtual uint64_t LastFailureUntilMs() = 0;
  virtual bool HasSession() = 0;
  virtual bool Running() = 0;
  virtual int LocalIndex() = 0;
  virtual int& InputDelay() = 0;
  // SessionQueryStats of the remote player: the round trip in milliseconds, 0 while unknown.
  virtual int RoundTripMs() = 0;
  virtual void EndMatch() = 0;
  virtual void StartVersus() = 0;
  virtual uint64_t NowMs() = 0;
};

void DrawLobbyPage(OnlineModel& model);
void DrawStatusWindow(OnlineModel& model);

// The colour of "PING %d ms".
ImVec4 PingColour(int round_trip_ms);

// The friend the page invites, kept for the life of the program.
struct ChosenFriend {
  uint64_t id = 0;
  std::string name = "Escolha seu amigo";
};
extern ChosenFriend chosenFriend;
