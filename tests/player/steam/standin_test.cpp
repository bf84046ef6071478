// The stand-in client library and the lobby service, through the Steam client layer: several
// clients in one process, each its own copy of the library.
#include <gtest/gtest.h>
#include <stdlib.h>

#include "online_rig.h"
#include "platform/dynlib/dynlib.h"
#include "platform/steam/standin.h"
#include "platform/steam/lobby_wire.h"

namespace {

// A client that speaks the service's messages directly, as another program might.
struct RawClient {
  RawClient(LobbyHub& hub, uint64_t account) : hub(hub), connection(hub.Connect()) {
    EXPECT_TRUE(hub.Handle(connection, WireWriter(WireKind::Hello).U64(account).Text("Raw").Take()));
  }
  void Send(std::vector<uint8_t> message) { EXPECT_TRUE(hub.Handle(connection, message)); }
  LobbyHub& hub;
  LobbyHub::Connection connection;
};

TEST(StandIn, OwnershipPassesOnAndAnInvitationJoins) {
  OnlineRig rig;
  OnlineSide& ana = rig.AddSide(101, "Ana");
  OnlineSide& bia = rig.AddSide(202, "Bia", 0, {303});
  OnlineSide& caio = rig.AddSide(303, "Caio", 0, {202});
  ASSERT_TRUE(rig.Meet(ana, bia));
  EXPECT_EQ(bia.steam->SteamPeerName(), "Ana");

  ana.steam->SteamLeaveLobby();
  ASSERT_TRUE(rig.RunUntil([&] { return bia.steam->SteamIsLobbyOwner(); }, 2000));
  EXPECT_EQ(bia.steam->SteamPeerId(), 0u);

  ASSERT_EQ(bia.steam->SteamListFriends().size(), 1u);
  bia.steam->SteamInviteFriend(303);
  // Caio's name is known to Bia once the service has told her of him.
  EXPECT_EQ(bia.steam->SteamStatusText().rfind("Convite Steam enviado para ", 0), 0u);
  ASSERT_TRUE(rig.RunUntil([&] { return caio.steam->SteamPeerId() == 202 && bia.steam->SteamPeerId() == 303; }, 5000));
  EXPECT_EQ(caio.steam->SteamLobbyId(), bia.steam->SteamLobbyId());
  EXPECT_EQ(bia.steam->SteamStatusText(), "Amigo conectado: Caio");
  EXPECT_TRUE(caio.Logged("[Steam] Sala conectada. Aguardando o anfitrião iniciar.\n"));
}

TEST(StandIn, SearchMatchesTheGameFiltersAndFindsFriendsLobbies) {
  OnlineRig rig;
  OnlineSide& ana = rig.AddSide(101, "Ana");
  OnlineSide& bia = rig.AddSide(202, "Bia", 0, {303});
  OnlineSide& caio = rig.AddSide(303, "Caio");
  RawClient other(rig.hub, 404);
  other.Send(WireWriter(WireKind::CreateLobby).U64(1).U32(2).U32(2).Take());
  uint64_t other_lobby = 0x0186000000000001ull;
  other.Send(WireWriter(WireKind::SetLobbyData).U64(other_lobby).Text("game").Text("another-game").Take());
  other.Send(WireWriter(WireKind::SetLobbyData).U64(other_lobby).Text("build").Text("qarn-v5-2").Take());

  ana.steam->SteamCreateLobby();
  ASSERT_TRUE(rig.RunUntil([&] { return ana.steam->SteamLobbyId() != 0; }, 2000));
  bia.steam->SteamSearchLobbies();
  ASSERT_TRUE(rig.RunUntil([&] { return bia.steam->PendingCall() == SteamPendingCall::None; }, 2000));
  ASSERT_EQ(bia.steam->SteamRoomList().size(), 1u);
  EXPECT_EQ(bia.steam->SteamRoomList()[0].id, ana.steam->SteamLobbyId());
  EXPECT_EQ(bia.steam->SteamRoomList()[0].name, "Ana");

  // A full lobby is listed no more, but a friend's lobby still shows.
  caio.steam->SteamJoinLobby(ana.steam->SteamLobbyId());
  ASSERT_TRUE(rig.RunUntil([&] { return ana.steam->SteamPeerId() == 303; }, 2000));
  bia.steam->SteamSearchLobbies();
  ASSERT_TRUE(rig.RunUntil([&] { return bia.steam->PendingCall() == SteamPendingCall::None; }, 2000));
  ASSERT_EQ(bia.steam->SteamRoomList().size(), 1u);
  EXPECT_EQ(bia.steam->SteamStatusText(), "1 sala(s) encontrada(s).");
  bia.steam->SteamJoinLobby(ana.steam->SteamLobbyId());
  rig.RunUntil([&] { return bia.steam->PendingCall() == SteamPendingCall::None; }, 2000);
  EXPECT_EQ(bia.steam->SteamLobbyId(), 0u);
  EXPECT_EQ(bia.steam->SteamStatusText(), "Não foi possível abrir essa sala. Confira as versões.");
}

TEST(StandIn, PacketsReachOnlyTheLobbyPeer) {
  OnlineRig rig;
  OnlineSide& ana = rig.AddSide(101, "Ana");
  OnlineSide& bia = rig.AddSide(202, "Bia");
  ASSERT_TRUE(rig.Meet(ana, bia));
  std::vector<uint8_t> small(100, 1), large(5000, 2);
  EXPECT_TRUE(ana.steam->SteamSendPacket(small.data(), small.size(), false));
  EXPECT_TRUE(ana.steam->SteamSendPacket(large.data(), large.size(), false));
  // Someone outside the lobby cannot reach Bia.
  RawClient stranger(rig.hub, 505);
  stranger.Send(WireWriter(WireKind::SendPacket).U64(202).U32(23119).U32(2).Bytes(small.data(), 10).Take());
  std::vector<uint8_t> packet;
  ASSERT_TRUE(bia.steam->SteamReceivePacket(packet));
  EXPECT_EQ(packet, small);
  ASSERT_TRUE(bia.steam->SteamReceivePacket(packet));
  EXPECT_EQ(packet, large);
  EXPECT_FALSE(bia.steam->SteamReceivePacket(packet));

  // A peer whose client is gone: the send still leaves, and the failure comes back as a callback.
  bia.steam->SteamShutdown();
  EXPECT_TRUE(ana.steam->SteamSendPacket(small.data(), small.size(), true));
  ana.steam->SteamRunCallbacks();
  EXPECT_TRUE(ana.Logged("[Steam] Falha na conexão P2P Steam. Tente entrar novamente.\n"));
  EXPECT_EQ(ana.steam->SteamPeerId(), 0u);
}

// QARN_DROP_UNRELIABLE: the client whose environment holds it loses that share of the unreliable
// packets it sends and of those it receives; reliable ones always arrive.
TEST(StandIn, DropsTheShareOfUnreliablePacketsBothWays) {
  OnlineRig rig;
  setenv("QARN_DROP_UNRELIABLE", "0.5", 1);
  OnlineSide& ana = rig.AddSide(101, "Ana");
  unsetenv("QARN_DROP_UNRELIABLE");
  OnlineSide& bia = rig.AddSide(202, "Bia");
  ASSERT_TRUE(rig.Meet(ana, bia));
  auto arrived = [](OnlineSide& from, OnlineSide& to, bool reliable) {
    std::vector<uint8_t> packet(100, reliable ? 1 : 2);
    for (int i = 0; i < 400; i++) EXPECT_TRUE(from.steam->SteamSendPacket(packet.data(), packet.size(), reliable));
    int count = 0;
    while (to.steam->SteamReceivePacket(packet)) count++;
    return count;
  };
  for (auto [from, to] : {std::pair{&ana, &bia}, std::pair{&bia, &ana}}) {
    EXPECT_EQ(arrived(*from, *to, true), 400);
    const int unreliable = arrived(*from, *to, false);
    EXPECT_GT(unreliable, 140);
    EXPECT_LT(unreliable, 260);
  }
}

// A peer flooding a channel the game never reads fills that channel's queue to its bound, by
// packets or by bytes with each packet's cost, and no further; the game's channel still flows.
TEST(StandIn, ReceivedPacketsWaitWithinBoundsAndTheGameChannelFlows) {
  struct Case {
    const char* name;
    size_t length;
    uint64_t queued;  // 8,192 packets; or 4 MiB at the length and 80 bytes of cost each
  };
  for (const Case& c : {Case{"one byte", 1, 8192}, Case{"a kilobyte", 1000, (4u << 20) / 1080}}) {
    SCOPED_TRACE(c.name);
    OnlineRig rig;
    OnlineSide& ana = rig.AddSide(101, "Ana");
    ana.steam->SteamCreateLobby();
    ASSERT_TRUE(rig.RunUntil([&] { return ana.steam->SteamLobbyId() != 0; }, 2000));
    RawClient flooder(rig.hub, 404);
    flooder.Send(WireWriter(WireKind::JoinLobby).U64(1).U64(ana.steam->SteamLobbyId()).Take());
    ASSERT_TRUE(rig.RunUntil([&] { return ana.steam->SteamPeerId() == 404; }, 2000));
    std::vector<uint8_t> junk(c.length, 0x5A), game(100, 0x23);
    const int flood = 20000;
    for (int i = 0; i < flood; i++)
      flooder.Send(WireWriter(WireKind::SendPacket).U64(101).U32(5).U32(0).Bytes(junk.data(), junk.size()).Take());
    flooder.Send(WireWriter(WireKind::SendPacket).U64(101).U32(23119).U32(2).Bytes(game.data(), game.size()).Take());
    std::vector<uint8_t> packet;
    // A frame takes in a bounded share of what the service sent: a few frames take it all.
    bool got = false;
    for (int frame = 0; frame < 20 && !got; frame++) {
      ana.steam->SteamRunCallbacks();
      got = ana.steam->SteamReceivePacket(packet);
    }
    ASSERT_TRUE(got);
    EXPECT_EQ(packet, game);
    auto stats = reinterpret_cast<QarnStandInQueueStatsFn>(PlatformLibrarySymbol(ana.library, kQarnStandInQueueStats));
    ASSERT_NE(stats, nullptr);
    QarnStandInQueueCounts counts{};
    ASSERT_EQ(stats(&counts), 1);
    EXPECT_EQ(counts.queued_packets, c.queued);
    EXPECT_EQ(counts.dropped_packets, flood - c.queued);
    EXPECT_LE(counts.queued_cost, 4u << 20);
  }
}

// The service cut the client: its next request after the failed one opens the link again.
TEST(StandIn, AClientCutByTheServiceComesBackOnItsNextRequest) {
  OnlineRig rig;
  OnlineSide& ana = rig.AddSide(101, "Ana");
  rig.hub.Disconnect(ana.connection);
  for (int attempt = 0; attempt < 2 && ana.steam->SteamLobbyId() == 0; attempt++) {
    ana.steam->SteamCreateLobby();
    rig.RunUntil([&] { return ana.steam->PendingCall() == SteamPendingCall::None; }, 2000);
  }
  EXPECT_NE(ana.steam->SteamLobbyId(), 0u);
  EXPECT_EQ(ana.steam->SteamStatusText(), "Sala criada. Convide um amigo ou aguarde a busca.");
}

}  // namespace
