// The online page and the "RBK" status window over a scripted model of Steam and the glue.
#include "player/online_windows.h"
#include "ui_fixture.h"

namespace {

// Getters hand back plain fields that a test sets between frames. Actions append a word to calls
// and change nothing else, so after "create" the lobby id is still 0 and the order of presses can
// be compared as a list.
class FakeOnline final : public OnlineModel {
 public:
  bool ready = true;
  uint64_t lobby = 0, peer = 0;
  bool owner = false;
  int state = kOnlineIdle;
  bool session = false, running = false;
  int local_index = 0, delay = 2, ping = 0;
  // A failure counts as current while now is below failure_until, so these start values mean there
  // is none.
  uint64_t now = 1000, failure_until = 0;
  std::vector<OnlineRoom> rooms;
  std::vector<OnlineFriend> friends;
  std::vector<std::string> calls;

  std::string SteamStatusText() override { return ready ? "Steam conectada" : "Steam desconectada"; }
  bool SteamIsReady() override { return ready; }
  std::string SteamPersonaName() override { return "Ana"; }
  bool SteamOverlayEnabled() override { return false; }
  uint64_t SteamLobbyId() override { return lobby; }
  uint64_t SteamPeerId() override { return peer; }
  std::string SteamPeerName() override { return "Bia"; }
  bool SteamIsLobbyOwner() override { return owner; }
  std::vector<OnlineRoom> SteamRoomList() override { return rooms; }
  std::vector<OnlineFriend> SteamListFriends() override { return friends; }
  void SteamLoad() override { calls.push_back("load"); }
  void SteamOpenOverlay() override { calls.push_back("overlay"); }
  void SteamOpenInviteDialog() override { calls.push_back("invite dialog"); }
  void SteamInviteFriend(uint64_t id) override { calls.push_back("invite " + std::to_string(id)); }
  void SteamLeaveLobby() override { calls.push_back("leave"); }
  void SteamCreateLobby() override { calls.push_back("create"); }
  void SteamSearchLobbies() override { calls.push_back("search"); }
  void SteamJoinLobby(uint64_t id) override { calls.push_back("join " + std::to_string(id)); }
  int State() override { return state; }
  std::string StatusText() override { return "Sincronizando RBK..."; }
  std::string LastFailure() override { return "O outro jogador saiu da partida."; }
  uint64_t LastFailureUntilMs() override { return failure_until; }
  bool HasSession() override { return session; }
  bool Running() override { return running; }
  int LocalIndex() override { return local_index; }
  // The reference lets the caller write a new delay straight into the model.
  int& InputDelay() override { return delay; }
  int RoundTripMs() override { return ping; }
  void EndMatch() override { calls.push_back("end"); }
  void StartVersus() override { calls.push_back("versus"); }
  uint64_t NowMs() override { return now; }
};

class OnlineWindows : public UiTest {
 protected:
  FakeOnline model;
  // Draws the page for one frame inside a window of its own. A label in press hits every button
  // that carries it, not just the first.
  void Page(const std::string& press = "") {
    Frame([this] { ImGui::Begin("Online"); DrawLobbyPage(model); ImGui::End(); }, press);
  }
  void Status() {
    // No Begin and End here, unlike Page: the status window opens itself, or draws nothing when
    // there is nothing to tell.
    Frame([this] { DrawStatusWindow(model); });
  }
};

TEST_F(OnlineWindows, WithoutSteamOnlyTheConnectButton) {
  model.ready = false;
  Page("Conectar Steam");
  // Comparing the whole list makes the test fail on any additional item, not just on a missing
  // one.
  EXPECT_EQ(trace.items, (std::vector<std::string>{"text:Steam desconectada", "button:Conectar Steam"}));
  EXPECT_EQ(model.calls, (std::vector<std::string>{"load"}));
}

TEST_F(OnlineWindows, WithoutALobbyRoomsAreListedByTheirIds) {
  // Both rooms have the same name, so the id alone can tell them apart. One press of "Entrar" hits
  // both buttons, and the calls must carry 11 and then 12; buttons that shared an identity or an
  // id would show up here.
  model.rooms = {{11, "Sala"}, {12, "Sala"}};
  Page("Entrar");
  EXPECT_TRUE(trace.Has("button:Criar sala"));
  EXPECT_TRUE(trace.Has("button:Procurar salas"));
  EXPECT_EQ(std::count(trace.items.begin(), trace.items.end(), "text:Sala"), 2);
  EXPECT_EQ(model.calls, (std::vector<std::string>{"join 11", "join 12"}));
  EXPECT_FALSE(trace.Has("button:Sair da sala"));
}

TEST_F(OnlineWindows, LobbySectionsByRole) {
  model.lobby = 77;
  struct Case {
    bool owner;
    uint64_t peer;
    bool delay_shown;
    const char* versus;  // the trace line of "Iniciar versus", or nullptr when absent
  } cases[] = {
      {false, 5, false, nullptr},
      {true, 0, true, "button:Iniciar versus (disabled)"},
      {true, 5, true, "button:Iniciar versus"},
  };
  // The model is reused, so each row sets both fields that vary. A guest sees neither the delay
  // nor the start button; an owner alone (peer 0) sees the start button disabled; peer 5 enables
  // it.
  for (const Case& c : cases) {
    model.owner = c.owner;
    model.peer = c.peer;
    Page();
    SCOPED_TRACE(std::to_string(c.owner) + " " + std::to_string(c.peer));
    EXPECT_TRUE(trace.Has("text:Sala: 77"));
    EXPECT_TRUE(trace.Has(c.peer ? "text:Amigo: Bia" : "dim:Aguardando outro jogador..."));
    EXPECT_EQ(trace.Has("slider:Atraso de entrada"), c.delay_shown);
    if (c.versus) {
      EXPECT_TRUE(trace.Has(c.versus));
    } else {
      // A disabled button is traced under a different line, so its absence has to be checked in
      // both forms.
      EXPECT_FALSE(trace.Has("button:Iniciar versus") || trace.Has("button:Iniciar versus (disabled)"));
    }
    EXPECT_TRUE(trace.Has("combo:Amigo Steam=Escolha seu amigo"));
    // The model has no friends here, so nothing can be chosen and the invitation stays disabled in
    // all three rows.
    EXPECT_TRUE(trace.Has("button:Enviar convite Steam (disabled)"));
    EXPECT_FALSE(trace.Has("button:Criar sala"));
  }
}

TEST_F(OnlineWindows, DuringAMatchOnlyLeaving) {
  model.lobby = 77;
  model.owner = true;
  // The lobby and ownership stay set, so it is the match state alone that must hide the lobby
  // section.
  model.state = kOnlineRollback;
  Page("Sair da partida");
  EXPECT_EQ(trace.items.back(), "button:Sair da partida");
  EXPECT_FALSE(trace.Has("text:Sala: 77"));
  EXPECT_EQ(model.calls, (std::vector<std::string>{"end"}));
}

// The page's texts fit the preferences window's content column at its narrowest (a 768-pixel
// window) in every state, with the font the program loads.
TEST_F(OnlineWindows, EveryTextFitsTheNarrowestColumn) {
  struct State {
    const char* name;
    void (*set)(FakeOnline&);
  } states[] = {
      {"no Steam", [](FakeOnline& m) { m.ready = false; }},
      {"rooms", [](FakeOnline& m) { m.rooms = {{11, "Sala de Ana"}, {12, "Sala de Bia"}}; }},
      {"guest", [](FakeOnline& m) { m.lobby = 0x0186000000000001; m.peer = 5; }},
      {"host", [](FakeOnline& m) { m.lobby = 0x0186000000000001; m.owner = true; }},
      {"match", [](FakeOnline& m) { m.lobby = 77; m.state = kOnlineRollback; }},
  };
  // 768 - 36 - 174 - 12 leaves 546 pixels.
  const float column = 768 - 2 * 18 - 174 - 12;  // the window less its padding, navigation and spacing
  for (const State& state : states) {
    // A new model per state keeps fields of the previous one from leaking in. The guest and host
    // lobby ids have 18 decimal digits, which makes the room line far longer than 77 would.
    FakeOnline fresh;
    state.set(fresh);
    FakeOnline& m = fresh;
    Frame([&] {
      // The padding is added on both sides so that the content area itself is 546 pixels wide.
      ImGui::SetNextWindowSize(ImVec2(column + 2 * ImGui::GetStyle().WindowPadding.x, 560));
      ImGui::Begin("Online column");
      DrawLobbyPage(m);
      ImGui::End();
    });
    // The streamed message is evaluated only when the check fails, so front() is reached only with
    // an entry in the list.
    EXPECT_TRUE(trace.overflows.empty()) << state.name << ": " << trace.overflows.front();
  }
}

TEST(PingColour, GreenYellowRed) {
  struct Case {
    int ms;
    float red;
  } cases[] = {{1, 0.35f}, {80, 0.35f}, {81, 1.0f}, {150, 1.0f}, {151, 1.0f}};
  // The limits are inclusive: 80 still has the first colour and 81 the second.
  for (const Case& c : cases) EXPECT_FLOAT_EQ(PingColour(c.ms).x, c.red) << c.ms;
  // Red is 1.0 on both sides of the second limit, so green has to tell 150 from 151.
  EXPECT_FLOAT_EQ(PingColour(150).y, 0.85f);
  EXPECT_FLOAT_EQ(PingColour(151).y, 0.4f);
}

// One model walks through the states in order, and each step builds on the fields set before it.
TEST_F(OnlineWindows, StatusWindowShowsFailuresProgressAndPing) {
  Status();
  EXPECT_TRUE(trace.items.empty());  // idle, no failure
  model.failure_until = 2000;
  Status();
  EXPECT_EQ(trace.items, (std::vector<std::string>{"text:O outro jogador saiu da partida."}));
  // The end is exclusive: at exactly 2000 the failure is gone.
  model.now = 2000;
  Status();
  EXPECT_TRUE(trace.items.empty());
  model.state = kOnlineRollback;
  model.session = true;
  Status();
  EXPECT_EQ(trace.items, (std::vector<std::string>{"text:Sincronizando RBK..."}));
  // A ping of 0 means no measurement yet, so a text stands in for the number.
  model.running = true;
  Status();
  EXPECT_EQ(trace.items, (std::vector<std::string>{"text:Medindo ping...", "dim:P1 | Delay 2 | RBK"}));
  model.ping = 81;
  // The index counts from 0 and the label from 1.
  model.local_index = 1;
  Status();
  EXPECT_EQ(trace.items, (std::vector<std::string>{"text:PING 81 ms", "dim:P2 | Delay 2 | RBK"}));
}

}  // namespace
