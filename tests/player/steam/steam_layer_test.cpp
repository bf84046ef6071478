// The Steam client layer against a scripted client library: loading, requests and their results,
// the lobby's members, the overlay and packets.
#include <gtest/gtest.h>

#include <cstring>

#include "fake_steam.h"
#include "steam/steam_layer.h"

namespace {

constexpr uint64_t kPeer = 200;

// Each test gets its own instance, so it starts from a reset fake, a clock at 1000 and an empty
// log. The layer reads time and writes log lines through lambdas that capture this fixture, so
// time passes only when a test changes now, and results arrive when it calls SteamRunCallbacks.
class SteamLayerTest : public ::testing::Test {
 protected:
  SteamLayerTest() {
    // Fake() is shared by all tests in the process, so it is reset before a layer can see what an
    // earlier test left. The name is set after the reset for the same reason.
    FakeReset();
    Fake().names[kPeer] = "Bia";
    layer = std::make_unique<SteamLayer>(SteamLayerSetup{FakeSteamLibrary(), [this] { return now; },
                                                         [this](const std::string& line) { log.push_back(line); }});
  }

  // In a lobby of this program with the peer as owner.
  void JoinPeerLobby() {
    // A failed ASSERT leaves only this helper, not the calling test.
    ASSERT_TRUE(layer->SteamLoad());
    uint64_t lobby = FakeGameLobby({kPeer});
    layer->SteamJoinLobby(lobby);
    // The join is only requested above; its result is taken in here. One run is enough as long as
    // hold_calls is off.
    layer->SteamRunCallbacks();
    ASSERT_EQ(layer->SteamPeerId(), kPeer);
  }

  // Keeps the lines that begin with "[Steam] " and do not mention the overlay. Searching backwards
  // from position 0 can match only at the start, so the test is for a prefix.
  std::vector<std::string> StatusLines() const {
    std::vector<std::string> lines;
    for (const std::string& line : log)
      if (line.rfind("[Steam] ", 0) == 0 && line.find("Overlay") == std::string::npos) lines.push_back(line);
    return lines;
  }

  // Milliseconds: the twenty-second timeout is tested as 20000.
  uint64_t now = 1000;
  std::vector<std::string> log;
  // Declared last so that it is destroyed first, while now and log, which its lambdas use, still
  // exist.
  std::unique_ptr<SteamLayer> layer;
};

// The shutdown count shows how far loading got: 0 when it stops at or before initialisation, 1
// when initialisation succeeded and a later step failed and had to be undone.
TEST_F(SteamLayerTest, LoadFailuresLeaveNothingLoaded) {
  struct Case {
    const char* name;
    void (*arrange)(FakeSteam&);
    const char* status;
    int shutdowns;
  } cases[] = {
      {"no library", [](FakeSteam& f) { f.library_present = false; }, "steam_api64.so não encontrada", 0},
      {"not signed in", [](FakeSteam& f) { f.init_result = 1; }, "Abra a Steam e entre na conta.", 0},
      {"no init", [](FakeSteam& f) { f.missing.insert("SteamAPI_InitFlat"); }, "Biblioteca Steam incompatível", 0},
      {"no accessor", [](FakeSteam& f) { f.missing.insert("SteamAPI_SteamFriends_v018"); },
       "Biblioteca Steam incompatível", 1},
      {"no later name", [](FakeSteam& f) { f.missing.insert("SteamAPI_GetHSteamPipe"); }, "Biblioteca Steam incompatível", 1},
      {"null interface", [](FakeSteam& f) { f.null_interface = true; }, "Interface Steam indisponível", 1},
      {"no account", [](FakeSteam& f) { f.own_id = 0; }, "Conta Steam indisponível", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Without this, names put into missing and flags set by one case would carry over into the
    // next.
    FakeReset();
    c.arrange(Fake());
    SteamLayer steam(SteamLayerSetup{FakeSteamLibrary(), [] { return uint64_t{0}; }, [](const std::string&) {}});
    EXPECT_FALSE(steam.SteamLoad());
    EXPECT_FALSE(steam.SteamIsReady());
    EXPECT_EQ(steam.SteamStatusText(), c.status);
    EXPECT_EQ(Fake().shutdowns, c.shutdowns);
    // Whichever step failed, every opening of the library must be matched by a closing.
    EXPECT_EQ(Fake().closed, Fake().opened);
  }
}

// A second load reports success without logging or opening the library again.
TEST_F(SteamLayerTest, LoadWhileReadyChangesNothing) {
  ASSERT_TRUE(layer->SteamLoad());
  EXPECT_EQ(layer->SteamStatusText(), "Steam conectada: Eu");
  size_t lines = log.size();
  EXPECT_TRUE(layer->SteamLoad());
  EXPECT_EQ(log.size(), lines);
  EXPECT_EQ(Fake().opened, 1);
}

// Lengths from 1 to 65536 are sent. Type 2 is expected when the caller asks for reliability or the
// packet exceeds 1200 bytes, so 1200 unreliable bytes go out as type 0 and 1201 as type 2.
TEST_F(SteamLayerTest, SendChoosesReliabilityBySize) {
  JoinPeerLobby();
  struct Case {
    uint64_t length;
    bool reliable;
    bool sent;
    int32_t type;
  } cases[] = {{0, false, false, 0}, {65537, true, false, 0}, {1200, false, true, 0},
               {1201, false, true, 2}, {10, true, true, 2},     {65536, false, true, 2}};
  // As long as the longest case, so even the refused length of 65537 points at real memory.
  std::vector<uint8_t> bytes(65537, 7);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    // Cleared so that sent[0] belongs to this case.
    Fake().sent.clear();
    EXPECT_EQ(layer->SteamSendPacket(bytes.data(), c.length, c.reliable), c.sent);
    ASSERT_EQ(Fake().sent.size(), c.sent ? 1u : 0u);
    if (!c.sent) continue;
    EXPECT_EQ(Fake().sent[0].to, kPeer);
    EXPECT_EQ(Fake().sent[0].send_type, c.type);
    EXPECT_EQ(Fake().sent[0].channel, 23119);
  }
}

TEST_F(SteamLayerTest, ReceiveSkipsOversizeAndStrangersInOneCall) {
  JoinPeerLobby();
  uint64_t lobby = layer->SteamLobbyId();
  Fake().lobbies[lobby].members.push_back(300);  // a third member, not the peer
  // One byte over the 65536 that a packet may have.
  Fake().inbound.push_back({kPeer, std::vector<uint8_t>(65537, 1)});
  // Past the read limit: read and dropped too, so that it cannot block the channel.
  Fake().inbound.push_back({kPeer, std::vector<uint8_t>(1048577, 2)});
  Fake().inbound.push_back({300, {3, 3, 3}});
  Fake().inbound.push_back({kPeer, {4, 5, 6}});
  std::vector<uint8_t> buffer;
  ASSERT_TRUE(layer->SteamReceivePacket(buffer));
  EXPECT_EQ(buffer, (std::vector<uint8_t>{4, 5, 6}));
  // One call went through all four packets: two too large, one from another member, and the one
  // returned.
  EXPECT_TRUE(Fake().inbound.empty());

  // A caller that asks hears of the peer's packet past the limit (its front), not of a stranger's.
  Fake().inbound.push_back({300, std::vector<uint8_t>(65537, 3)});
  Fake().inbound.push_back({kPeer, std::vector<uint8_t>(70000, 1)});
  Fake().inbound.push_back({kPeer, {4, 5, 6}});
  bool oversized = false;
  ASSERT_TRUE(layer->SteamReceivePacket(buffer, &oversized));
  EXPECT_TRUE(oversized);
  // The buffer holds the first 65536 of the 70000 bytes.
  EXPECT_EQ(buffer, std::vector<uint8_t>(65536, 1));
  ASSERT_TRUE(layer->SteamReceivePacket(buffer, &oversized));
  // The flag was still true from the previous call, so this shows that the layer clears it for a
  // normal packet.
  EXPECT_FALSE(oversized);
  EXPECT_EQ(buffer, (std::vector<uint8_t>{4, 5, 6}));

  // The peer after it left the lobby is a stranger too.
  std::erase(Fake().lobbies[lobby].members, kPeer);
  Fake().inbound.push_back({kPeer, {7}});
  // No SteamRunCallbacks comes between the change and this call, so the refusal cannot depend on
  // the peer having been refreshed there first.
  EXPECT_FALSE(layer->SteamReceivePacket(buffer));
}

// The limit is exclusive: asked at 1000, the call is still pending at 21000 and given up at 21001.
TEST_F(SteamLayerTest, PendingCallTimesOutAfterTwentySeconds) {
  ASSERT_TRUE(layer->SteamLoad());
  Fake().hold_calls = true;
  layer->SteamCreateLobby();
  EXPECT_EQ(layer->SteamStatusText(), "Criando sala...");
  now += 20000;
  layer->SteamRunCallbacks();
  EXPECT_EQ(layer->PendingCall(), SteamPendingCall::CreateLobby);
  now += 1;
  layer->SteamRunCallbacks();
  EXPECT_EQ(layer->PendingCall(), SteamPendingCall::None);
  EXPECT_EQ(layer->SteamStatusText(), "A Steam demorou para responder. Tente novamente.");
}

TEST_F(SteamLayerTest, RequestWhilePendingDoesNothing) {
  ASSERT_TRUE(layer->SteamLoad());
  Fake().hold_calls = true;
  layer->SteamCreateLobby();
  size_t lines = log.size();
  layer->SteamSearchLobbies();
  // The id need not belong to a lobby, because the request is dropped before the library is asked.
  layer->SteamJoinLobby(1234);
  EXPECT_EQ(log.size(), lines);
  EXPECT_EQ(Fake().calls.size(), 1u);
  Fake().refuse_calls = true;
  Fake().calls.clear();
  // Timing out the first call frees the slot, so the next search does reach the library and meets
  // its refusal.
  now += 20001;
  layer->SteamRunCallbacks();
  layer->SteamSearchLobbies();
  EXPECT_EQ(layer->SteamStatusText(), "A Steam recusou o pedido.");
  // A refused request must not occupy the slot, or later requests would be ignored.
  EXPECT_EQ(layer->PendingCall(), SteamPendingCall::None);
}

TEST_F(SteamLayerTest, CreatedLobbyCarriesTheGameData) {
  ASSERT_TRUE(layer->SteamLoad());
  layer->SteamCreateLobby();
  layer->SteamRunCallbacks();
  ASSERT_NE(layer->SteamLobbyId(), 0u);
  EXPECT_TRUE(layer->SteamIsLobbyOwner());
  // The creator is alone in the lobby, so there is no peer yet and the id is 0.
  EXPECT_EQ(layer->SteamPeerId(), 0u);
  const FakeLobby& lobby = Fake().lobbies[layer->SteamLobbyId()];
  EXPECT_EQ(lobby.data.at("game"), "qarn-neocd-rbk-v1");
  EXPECT_EQ(lobby.data.at("build"), "qarn-v5-2");
  EXPECT_EQ(lobby.data.at("name"), "Eu");
  EXPECT_EQ(layer->SteamStatusText(), "Sala criada. Convide um amigo ou aguarde a busca.");
}

// The limit of 200 counts listed lobbies before the build is checked. Of 251 listed, the first 200
// hold one of another build and 199 that fit; the friend's lobby makes 200 again. Counting only
// fitting lobbies would give 201.
TEST_F(SteamLayerTest, SearchTakesTwoHundredListedAndFriendsLobbies) {
  ASSERT_TRUE(layer->SteamLoad());
  for (int i = 0; i < 250; i++) Fake().listed.push_back(FakeGameLobby({1000u + i}));
  uint64_t other_game = Fake().next_lobby++;
  Fake().lobbies[other_game].data = {{"game", "qarn-neocd-rbk-v1"}, {"build", "old"}};
  // Placed in front so that it uses up one of the 200 places.
  Fake().listed.insert(Fake().listed.begin(), other_game);
  // Account 201 has no entry in friend_lobby, so it adds no room.
  Fake().friends = {kPeer, 201};
  Fake().friend_lobby[kPeer] = FakeGameLobby({kPeer}, "Sala da Bia");
  layer->SteamSearchLobbies();
  // The filters are set when the search is requested, before any callback runs.
  EXPECT_EQ(Fake().filters, (std::vector<std::pair<std::string, std::string>>{{"game", "qarn-neocd-rbk-v1"},
                                                                              {"build", "qarn-v5-2"}}));
  layer->SteamRunCallbacks();
  // The first 200 listed (one of them of another build), then the friend's.
  ASSERT_EQ(layer->SteamRoomList().size(), 200u);
  EXPECT_EQ(layer->SteamRoomList().back().name, "Sala da Bia");
  EXPECT_EQ(layer->SteamStatusText(), "200 sala(s) encontrada(s).");
}

TEST_F(SteamLayerTest, JoiningShowsTheOwnerAsPeer) {
  JoinPeerLobby();
  EXPECT_FALSE(layer->SteamIsLobbyOwner());
  std::vector<std::string> lines = StatusLines();
  // Guards the index size() - 2 below, which would wrap around on a shorter list.
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[lines.size() - 2], "[Steam] Sala conectada. Aguardando o anfitrião iniciar.\n");
  EXPECT_EQ(lines.back(), "[Steam] Amigo conectado: Bia\n");
  EXPECT_EQ(Fake().accepted, std::vector<uint64_t>{kPeer});
}

// The join itself succeeds; the build is compared afterwards, so the layer has to leave the lobby
// it has just entered.
TEST_F(SteamLayerTest, JoiningAnotherBuildLeavesAgain) {
  ASSERT_TRUE(layer->SteamLoad());
  uint64_t lobby = FakeGameLobby({kPeer});
  Fake().lobbies[lobby].data["build"] = "qarn-v5-1";
  layer->SteamJoinLobby(lobby);
  layer->SteamRunCallbacks();
  EXPECT_EQ(layer->SteamLobbyId(), 0u);
  EXPECT_EQ(Fake().left, std::vector<uint64_t>{lobby});
  EXPECT_EQ(layer->SteamStatusText(), "Não foi possível abrir essa sala. Confira as versões.");
}

TEST_F(SteamLayerTest, NewPeerReplacesTheOldAndEmptyLobbyEnds) {
  JoinPeerLobby();
  // A reference into the fake, so the edits below are what the layer finds at its next run.
  FakeLobby& lobby = Fake().lobbies[layer->SteamLobbyId()];
  Fake().names[201] = "Caio";
  lobby.members = {201, Fake().own_id};
  lobby.owner = Fake().own_id;
  layer->SteamRunCallbacks();
  EXPECT_TRUE(layer->SteamIsLobbyOwner());
  EXPECT_EQ(layer->SteamPeerId(), 201u);
  // The session with the former peer is closed when another member takes its place.
  EXPECT_EQ(Fake().closed_sessions, std::vector<uint64_t>{kPeer});
  EXPECT_EQ(layer->SteamStatusText(), "Amigo conectado: Caio");
  lobby.members.clear();
  layer->SteamRunCallbacks();
  EXPECT_EQ(layer->SteamLobbyId(), 0u);
  EXPECT_EQ(layer->SteamStatusText(), "Sala encerrada.");
}

TEST_F(SteamLayerTest, SessionRequestsOnlyFromLobbyMembers) {
  JoinPeerLobby();
  // Joining has already accepted the peer once; clearing leaves only what the requests below
  // cause.
  Fake().accepted.clear();
  auto request = [](uint64_t account, size_t size) {
    std::vector<uint8_t> param(size, 0);
    // The account id fills the first 8 bytes of the parameter; any bytes after it stay zero.
    std::memcpy(param.data(), &account, 8);
    Fake().callbacks.emplace_back(1202, param);
  };
  request(300, 8);     // not a member
  request(kPeer, 16);  // wrong size
  request(kPeer, 8);
  layer->SteamRunCallbacks();
  EXPECT_EQ(Fake().accepted, std::vector<uint64_t>{kPeer});
  Fake().callbacks.emplace_back(1203, std::vector<uint8_t>(16, 0));
  layer->SteamRunCallbacks();
  EXPECT_EQ(layer->SteamStatusText(), "Falha na conexão P2P Steam. Tente entrar novamente.");
  // A connection failure changes the status but keeps the peer and the lobby.
  EXPECT_EQ(layer->SteamPeerId(), kPeer);
}

// The overlay opens at the first callback run at least 150 ms after the request. Input is held
// from the request until 1500 ms after opening, or until the overlay reports itself active.
TEST_F(SteamLayerTest, OverlayOpensAfterItsDelayAndHoldsInput) {
  JoinPeerLobby();
  Fake().overlay_enabled = true;
  layer->SteamOpenInviteDialog();
  EXPECT_EQ(layer->SteamStatusText(), "Convite solicitado pelo botão.");
  uint64_t asked = now;
  now = asked + 149;
  layer->SteamRunCallbacks();
  EXPECT_TRUE(Fake().overlays.empty());
  EXPECT_TRUE(layer->SteamOverlayBusy());
  now = asked + 150;
  layer->SteamRunCallbacks();
  EXPECT_EQ(Fake().overlays, std::vector<std::string>{"invite"});
  now = asked + 150 + 1499;
  // No callbacks run between these checks, so the end of the hold follows from the clock alone.
  EXPECT_TRUE(layer->SteamOverlayBusy());
  now = asked + 150 + 1500;
  EXPECT_FALSE(layer->SteamOverlayBusy());

  layer->SteamOpenOverlay();
  now += 150;
  layer->SteamRunCallbacks();
  EXPECT_TRUE(layer->SteamOverlayBusy());
  Fake().callbacks.emplace_back(331, std::vector<uint8_t>{1, 1});
  layer->SteamRunCallbacks();
  EXPECT_TRUE(layer->SteamOverlayActive());
  // Only 150 ms have passed since the second request, so it is the activation callback that ends
  // the hold, not the time limit.
  EXPECT_FALSE(layer->SteamOverlayBusy());
  EXPECT_EQ(log.back(), "[Steam] Overlay ativo=1 iniciado_pelo_usuario=1\n");

  Fake().overlay_enabled = false;
  layer->SteamOpenOverlay();
  // With the overlay disabled the answer comes at once, without the delay or a callback run.
  EXPECT_EQ(layer->SteamStatusText(), "Overlay indisponível. Use a lista de amigos abaixo para convidar.");
}

TEST_F(SteamLayerTest, InvitationWaitsForThePendingSearch) {
  ASSERT_TRUE(layer->SteamLoad());
  uint64_t lobby = FakeGameLobby({kPeer});
  Fake().hold_calls = true;
  layer->SteamSearchLobbies();
  std::vector<uint8_t> param(16, 0);
  // The lobby id takes the first 8 bytes of the 16-byte parameter.
  std::memcpy(param.data(), &lobby, 8);
  Fake().callbacks.emplace_back(333, param);
  layer->SteamRunCallbacks();
  // The invitation is remembered while the search keeps the only slot for a pending call.
  EXPECT_EQ(layer->PendingJoin(), lobby);
  EXPECT_EQ(layer->PendingCall(), SteamPendingCall::LobbyList);
  // Lets the coming join complete by itself. The search was already held, so the loop below has to
  // mark it complete.
  Fake().hold_calls = false;
  for (auto& [handle, call] : Fake().calls) call.complete = true;
  layer->SteamRunCallbacks();  // the search completes
  layer->SteamRunCallbacks();  // the join starts and completes
  EXPECT_EQ(layer->SteamLobbyId(), lobby);
  EXPECT_EQ(layer->SteamPeerId(), kPeer);
}

// An invitation into the lobby the player is in, as its peer might send mid-match, is passed over:
// joining again would leave the lobby first.
TEST_F(SteamLayerTest, InvitationIntoTheOwnLobbyLeavesNothing) {
  JoinPeerLobby();
  const uint64_t lobby = layer->SteamLobbyId();
  std::vector<uint8_t> param(16, 0);
  std::memcpy(param.data(), &lobby, 8);
  Fake().callbacks.emplace_back(333, param);
  layer->SteamRunCallbacks();
  // A second run, because a remembered invitation may start its join only one run later, as in the
  // test above.
  layer->SteamRunCallbacks();
  EXPECT_EQ(layer->PendingJoin(), 0u);
  EXPECT_EQ(layer->PendingCall(), SteamPendingCall::None);
  EXPECT_EQ(layer->SteamLobbyId(), lobby);
  EXPECT_EQ(layer->SteamPeerId(), kPeer);
}

TEST_F(SteamLayerTest, InvitingAFriend) {
  JoinPeerLobby();
  layer->SteamInviteFriend(kPeer);
  // The name comes from the fake's table, filled in the fixture's constructor.
  EXPECT_EQ(layer->SteamStatusText(), "Convite Steam enviado para Bia.");
  layer->SteamInviteFriend(666);
  EXPECT_EQ(layer->SteamStatusText(), "A Steam recusou o convite. Tente novamente.");
}

}  // namespace
