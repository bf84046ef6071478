// Two online matches' sides in one process over the stand-in client library on a virtual clock,
// with the toy game: meeting in a lobby, the initial-state offer and transfer, long matches, a
// desync, a disconnect, and hostile offers and chunks.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "netplay/state_transfer.h"
#include "online_rig.h"

namespace {

constexpr uint64_t kFingerprint = 0xF1F2F3F4ull;
const char* const kRefused = "Versões do jogo, BIOS ou disco diferentes. Sala recusada.";

struct Pair {
  explicit Pair(size_t host_memory = 0, size_t guest_memory = 0, uint64_t seed = 1) : rig(seed) {
    host = &rig.AddSide(101, "Ana", host_memory);
    guest = &rig.AddSide(202, "Bia", guest_memory);
  }
  // Both configured with their toy's current state; host and guest meet in the host's lobby.
  bool Meet() {
    rig.Configure(*host);
    rig.Configure(*guest);
    return rig.Meet(*host, *guest);
  }
  bool StartAndRun() {
    host_before = host->toy->Save();
    guest_before = guest->toy->Save();
    host->netplay->NetplayStartVersus();
    return rig.RunUntil([&] { return host->Context().running && guest->Context().running; }, 20000);
  }
  bool Play(int frames, uint64_t limit_ms) {
    return rig.RunUntil([&] { return host->played >= frames && guest->played >= frames; }, limit_ms, frames);
  }
  // The game states both sides checked at the same frames, both confirmed, agree.
  int CommonCheckpoints() const {
    const int confirmed = std::min(SessionConfirmedFrame(host->Context().session),
                                   SessionConfirmedFrame(guest->Context().session));
    int common = 0;
    for (const auto& [frame, checksum] : host->Context().local_checksums) {
      if (frame > confirmed) break;
      auto other = guest->Context().local_checksums.find(frame);
      if (other == guest->Context().local_checksums.end()) continue;
      EXPECT_EQ(checksum, other->second) << "frame " << frame;
      common++;
    }
    return common;
  }

  OnlineRig rig;
  OnlineSide* host;
  OnlineSide* guest;
  StateBuffer host_before, guest_before;
};

// The other side's Leave, or its leaving the lobby right after, noticed in the same pump.
bool LeftTheMatch(const std::string& failure) {
  return failure == "O outro jogador saiu da partida." || failure == "O outro jogador saiu da sala.";
}

std::vector<uint32_t> ChunkLengths(const OnlineSide& side, std::vector<int>* pumps = nullptr) {
  std::vector<uint32_t> lengths;
  for (const OnlineSide::Sent& sent : side.sent) {
    if (sent.header.type != static_cast<uint16_t>(NetplayMessageType::Chunk)) continue;
    lengths.push_back(sent.header.value_b);
    if (pumps) pumps->push_back(sent.pump);
  }
  return lengths;
}

TEST(OnlineMatch, MeetsInALobbyAndPlaysTenThousandFramesFromIdenticalStates) {
  Pair pair;
  pair.rig.link.latency_ms = 40;
  ASSERT_TRUE(pair.Meet());
  EXPECT_EQ(pair.guest->steam->SteamRoomList().front().name, "Ana");
  EXPECT_TRUE(pair.host->steam->SteamIsLobbyOwner());
  EXPECT_FALSE(pair.guest->steam->SteamIsLobbyOwner());

  ASSERT_TRUE(pair.StartAndRun());
  EXPECT_TRUE(pair.host->Logged("[Netplay] Amigo confirmou estado idêntico: zero bytes de estado enviados"));
  EXPECT_TRUE(pair.guest->Logged("[Netplay] Estado local idêntico: transferência dispensada"));
  EXPECT_EQ(pair.host->Context().sent_bytes, 0u);
  EXPECT_EQ(ChunkLengths(*pair.host).size(), 0u);
  EXPECT_EQ(pair.guest->Context().local_index, 1);
  EXPECT_EQ(pair.guest->Context().input_delay, 2);

  ASSERT_TRUE(pair.Play(10000, 400000));
  for (OnlineSide* side : {pair.host, pair.guest}) {
    EXPECT_EQ(side->Context().state, NetplayContext::Rollback);
    EXPECT_TRUE(side->Context().last_failure.empty()) << side->Context().last_failure;
    EXPECT_LE(side->toy->deepest, 8);
  }
  EXPECT_GT(pair.host->toy->rollbacks + pair.guest->toy->rollbacks, 0);
  EXPECT_GT(pair.CommonCheckpoints(), 100);
  std::printf("frames=10000 rollbacks=%d/%d deepest=%d/%d\n", pair.host->toy->rollbacks, pair.guest->toy->rollbacks,
              pair.host->toy->deepest, pair.guest->toy->deepest);
}

TEST(OnlineMatch, TransfersACompressedStateUnderLoss) {
  Pair pair(200000, 200000, 7);
  ToyFillMemory(pair.host->toy->memory, 7);
  uint16_t idle[2] = {0, 0};
  for (int i = 0; i < 40; i++) pair.host->toy->game.Step(idle);
  pair.rig.link.latency_ms = 30;
  pair.rig.link.drop_unreliable = 0.1;
  pair.rig.link.refuse_reliable = 0.3;
  ASSERT_TRUE(pair.Meet());
  StateBuffer offered = pair.host->toy->Save();
  ASSERT_TRUE(pair.StartAndRun());

  const NetplayContext& host = pair.host->Context();
  EXPECT_EQ(host.offer.codec, 1u);
  EXPECT_LT(host.sent_bytes, offered.size());
  char line[128];
  std::snprintf(line, sizeof(line), "[Netplay] Estado inicial: %zu -> %u bytes, codec=1\n", offered.size(), host.sent_bytes);
  EXPECT_TRUE(pair.host->Logged(line)) << line;
  EXPECT_EQ(pair.guest->Context().received_bytes, host.sent_bytes);
  std::printf("transfer=%u of %zu\n", host.sent_bytes, offered.size());
  // The guest starts from the host's bytes; its own state comes back after the match.
  ASSERT_TRUE(pair.Play(600, 60000));
  pair.rig.link = LinkConditions{};
  pair.rig.RunUntil([&] { return false; }, 2000, 600);
  EXPECT_GT(pair.CommonCheckpoints(), 5);
  EXPECT_TRUE(pair.guest->Context().last_failure.empty()) << pair.guest->Context().last_failure;
  pair.host->netplay->NetplayEndMatch();
  pair.rig.RunUntil([&] { return pair.guest->Context().state == NetplayContext::Idle; }, 2000);
  EXPECT_TRUE(LeftTheMatch(pair.guest->Context().last_failure)) << pair.guest->Context().last_failure;
  EXPECT_EQ(pair.guest->toy->Save(), pair.guest_before);
  EXPECT_EQ(pair.host->toy->Save(), pair.host_before);
}

TEST(OnlineMatch, AHundredThousandByteStateTravelsInFourChunksAfterA48ByteOffer) {
  // 4 + 52 bytes of game and frame counter, the rest random: it does not compress.
  Pair pair(100000 - 56, 100000 - 56, 3);
  std::mt19937 random(3);
  for (uint8_t& byte : pair.host->toy->memory) byte = static_cast<uint8_t>(random());
  ASSERT_TRUE(pair.Meet());
  ASSERT_TRUE(pair.StartAndRun());

  const OnlineSide::Sent& offer = pair.host->sent.front();
  EXPECT_EQ(offer.header.type, static_cast<uint16_t>(NetplayMessageType::Offer));
  EXPECT_EQ(32 + offer.payload.size(), 48u);
  EXPECT_EQ(offer.header.value_a, 100000u);
  EXPECT_EQ(offer.header.value_b, 2u);
  EXPECT_EQ(offer.header.digest, kFingerprint);
  StateOffer payload = StateOfferDecode(offer.payload.data());
  EXPECT_EQ(payload.raw_size, 100000u);
  EXPECT_EQ(payload.codec, 0u);
  EXPECT_EQ(payload.hash, HashFnv1a64(pair.host->Context().initial_state));

  std::vector<int> pumps;
  EXPECT_EQ(ChunkLengths(*pair.host, &pumps), (std::vector<uint32_t>{32768, 32768, 32768, 1696}));
  for (size_t i = 2; i < pumps.size(); i++) EXPECT_NE(pumps[i], pumps[i - 2]) << "three chunks in one pump";
}

// A side whose game RAM takes another turn from frame 500 on: the first checkpoint after it (540;
// 480 when the toy's frames run ahead of the session's) ends the match, also when the link loses
// inputs and checksums overtake them.
TEST(OnlineMatch, DesyncEndsTheMatchOnBothSidesAndRestoresThem) {
  for (double loss : {0.0, 0.3}) {
    SCOPED_TRACE(loss);
    Pair pair;
    pair.rig.link.latency_ms = 30;
    pair.rig.link.drop_unreliable = loss;
    pair.guest->toy->diverge_from = 500;
    ASSERT_TRUE(pair.Meet());
    ASSERT_TRUE(pair.StartAndRun());
    ASSERT_TRUE(pair.rig.RunUntil([&] {
      return pair.host->Context().state == NetplayContext::Idle && pair.guest->Context().state == NetplayContext::Idle;
    }, 60000));
    // Each side notices it, or hears the other's Leave first.
    int noticed = 0;
    for (OnlineSide* side : {pair.host, pair.guest}) {
      const std::string& failure = side->Context().last_failure;
      const bool desync = failure == "Dessincronização detectada no quadro 540. Partida encerrada." ||
                          failure == "Dessincronização detectada no quadro 480. Partida encerrada.";
      EXPECT_TRUE(desync || LeftTheMatch(failure)) << failure;
      noticed += desync;
    }
    EXPECT_GE(noticed, 1);
    EXPECT_EQ(pair.host->toy->Save(), pair.host_before);
    EXPECT_EQ(pair.guest->toy->Save(), pair.guest_before);
    EXPECT_EQ(pair.host->steam->SteamLobbyId(), 0u);
  }
}

// Heavy and bursty loss of unreliable packets makes late inputs and rollbacks, never a desync: both
// sides compare only frames both have confirmed. Eight seeds each, 6,000 frames. The loss sets in
// once the match runs: at 50% the handshake's own resends, 2 s apart, would take most of a minute.
TEST(OnlineMatch, LossyLinksEndNoMatchWithAFalseDesync) {
  struct Case {
    const char* name;
    double drop, burst_start;
    uint64_t burst_ms;
  } cases[] = {{"30% loss", 0.3, 0, 0}, {"50% loss", 0.5, 0, 0}, {"loss bursts", 0.05, 0.004, 400}};
  for (const Case& c : cases) {
    int rollbacks = 0, checkpoints = 0, desyncs = 0;
    for (uint64_t seed = 1; seed <= 8; seed++) {
      SCOPED_TRACE(std::string(c.name) + ", seed " + std::to_string(seed));
      Pair pair(0, 0, seed);
      pair.rig.link.latency_ms = 30;
      ASSERT_TRUE(pair.Meet());
      ASSERT_TRUE(pair.StartAndRun());
      pair.rig.link.drop_unreliable = c.drop;
      pair.rig.link.burst_start = c.burst_start;
      pair.rig.link.burst_ms = c.burst_ms;
      EXPECT_TRUE(pair.Play(6000, 600000));
      for (OnlineSide* side : {pair.host, pair.guest}) {
        EXPECT_EQ(side->Context().state, NetplayContext::Rollback);
        EXPECT_EQ(side->Context().last_failure, "");
        desyncs += side->Context().last_failure.rfind("Dessincronização", 0) == 0;
        rollbacks += side->toy->rollbacks;
      }
      checkpoints += pair.CommonCheckpoints();
    }
    std::printf("%s: 8 matches of 6000 frames, desyncs=%d rollbacks=%d checkpoints=%d\n", c.name, desyncs,
                rollbacks, checkpoints);
  }
}

// A link cut both ways, and a peer that keeps its link alive but sends no input: the waiting text
// after 2 s, the end of the match after 12 s, both sides back in their own games.
TEST(OnlineMatch, SilentPeerIsInterruptedThenDisconnected) {
  for (bool cut : {true, false}) {
    SCOPED_TRACE(cut ? "link cut" : "no input");
    Pair pair;
    ASSERT_TRUE(pair.Meet());
    ASSERT_TRUE(pair.StartAndRun());
    ASSERT_TRUE(pair.Play(200, 20000));
    pair.rig.link.cut = cut;
    pair.guest->silent = !cut;
    uint64_t cut_at = pair.rig.now;
    ASSERT_TRUE(pair.rig.RunUntil([&] { return pair.host->Logged("Aguardando conexão do outro jogador..."); }, 5000));
    EXPECT_GE(pair.rig.now - cut_at, 2000u);
    ASSERT_TRUE(pair.rig.RunUntil([&] {
      return pair.host->Context().state == NetplayContext::Idle && pair.guest->Context().state == NetplayContext::Idle;
    }, 20000));
    EXPECT_GE(pair.rig.now - cut_at, 12000u);
    EXPECT_LT(pair.rig.now - cut_at, 14000u);
    for (OnlineSide* side : {pair.host, pair.guest}) {
      const std::string& failure = side->Context().last_failure;
      // The silent side may hear the other's Leave before its own wait runs out.
      EXPECT_TRUE(failure == "O outro jogador desconectou." || (!cut && side == pair.guest && LeftTheMatch(failure)))
          << failure;
      EXPECT_EQ(side->Context().status_text, failure);
      EXPECT_EQ(side->Context().session, nullptr);
    }
    EXPECT_EQ(pair.host->toy->Save(), pair.host_before);
    EXPECT_EQ(pair.guest->toy->Save(), pair.guest_before);
  }
}

// A peer that sends one input every 10 s keeps the frame moving but the match standing: it is
// disconnected as a silent one is, not waited for again and again.
TEST(OnlineMatch, TricklingPeerIsDisconnected) {
  Pair pair;
  ASSERT_TRUE(pair.Meet());
  ASSERT_TRUE(pair.StartAndRun());
  ASSERT_TRUE(pair.Play(200, 20000));
  pair.guest->trickle_ms = 10000;
  const uint64_t from = pair.rig.now;
  ASSERT_TRUE(pair.rig.RunUntil([&] { return pair.host->Context().state == NetplayContext::Idle; }, 60000));
  EXPECT_LT(pair.rig.now - from, 15000u);
  EXPECT_EQ(pair.host->Context().last_failure, "O outro jogador desconectou.");
  ASSERT_TRUE(pair.rig.RunUntil([&] { return pair.guest->Context().state == NetplayContext::Idle; }, 15000));
  EXPECT_EQ(pair.host->toy->Save(), pair.host_before);
  EXPECT_EQ(pair.guest->toy->Save(), pair.guest_before);
}

// A core that throws while the match ends (restoring the state from before it) neither escapes
// the pump nor keeps the match from ending with its text.
TEST(OnlineMatch, ARestoreThatThrowsStillEndsTheMatch) {
  Pair pair;
  ASSERT_TRUE(pair.Meet());
  ASSERT_TRUE(pair.StartAndRun());
  ASSERT_TRUE(pair.Play(100, 20000));
  pair.host->Context().adapters.load_state = [](const StateBuffer&) -> bool { throw std::runtime_error("core"); };
  pair.guest->netplay->NetplayEndMatch();
  EXPECT_NO_THROW(pair.rig.Pass());
  EXPECT_EQ(pair.host->Context().state, NetplayContext::Idle);
  EXPECT_TRUE(LeftTheMatch(pair.host->Context().last_failure)) << pair.host->Context().last_failure;
  EXPECT_EQ(pair.host->Context().status_text, pair.host->Context().last_failure);
  EXPECT_TRUE(pair.host->Logged("[Netplay] core"));
  EXPECT_EQ(pair.host->steam->SteamLobbyId(), 0u);
}

TEST(OnlineMatch, AThrowingFrameEndsTheMatchInsteadOfEscaping) {
  Pair pair;
  ASSERT_TRUE(pair.Meet());
  ASSERT_TRUE(pair.StartAndRun());
  ASSERT_TRUE(pair.Play(100, 20000));
  pair.host->Context().adapters.run_frame = [](const uint16_t*, bool) { throw std::runtime_error("Netplay save: core"); };
  bool ran = true;
  EXPECT_NO_THROW(ran = pair.host->netplay->NetplayRunFrame(0));
  EXPECT_FALSE(ran);
  EXPECT_EQ(pair.host->Context().state, NetplayContext::Idle);
  EXPECT_EQ(pair.host->Context().last_failure, "Netplay save: core");
  EXPECT_EQ(pair.host->toy->Save(), pair.host_before);
}

// The guest side alone, in the host's lobby; the test speaks for the host.
class GuestTest : public ::testing::Test {
 protected:
  GuestTest() : pair(0, 1000) {}
  void SetUp() override {
    ASSERT_TRUE(pair.Meet());
    raw_size = static_cast<uint32_t>(pair.guest->Context().initial_state.size());
  }
  // A message from the host, taken at the guest's next pump.
  void Post(NetplayMessageType type, uint32_t a, uint32_t b, uint64_t digest, const std::vector<uint8_t>& payload = {},
            uint64_t session = 77) {
    NetplayHeader header;
    header.type = static_cast<uint16_t>(type);
    header.session_id = session;
    header.value_a = a;
    header.value_b = b;
    header.digest = digest;
    std::vector<uint8_t> message = NetplayEncodeMessage(header, payload.data(), payload.size());
    if (message.size() <= kSteamMaxPacket) {
      ASSERT_TRUE(pair.host->steam->SteamSendPacket(message.data(), message.size(), true));
      return;
    }
    // Larger than the layer sends: straight through the client library, as another program might.
    auto networking = reinterpret_cast<SteamFn_Accessor>(
        PlatformLibrarySymbol(pair.host->library, "SteamAPI_SteamNetworking_v006"));
    auto send = reinterpret_cast<SteamFn_SendP2PPacket>(
        PlatformLibrarySymbol(pair.host->library, "SteamAPI_ISteamNetworking_SendP2PPacket"));
    ASSERT_TRUE(networking && send);
    ASSERT_TRUE(send(networking(), pair.guest->account, message.data(), static_cast<uint32_t>(message.size()), 2,
                     kSteamChannel));
  }
  void Send(NetplayMessageType type, uint32_t a, uint32_t b, uint64_t digest, const std::vector<uint8_t>& payload,
            uint64_t session = 77) {
    Post(type, a, b, digest, payload, session);
    pair.guest->netplay->NetplayPump();
  }
  void Offer(uint32_t transfer, uint32_t delay, uint64_t fingerprint, StateOffer offer, size_t payload_size = 16) {
    std::vector<uint8_t> payload(16);
    StateOfferEncode(offer, payload.data());
    payload.resize(payload_size);
    Send(NetplayMessageType::Offer, transfer, delay, fingerprint, payload);
  }
  // The values a of the messages of one type the guest sent, read as the host.
  std::vector<uint32_t> Received(NetplayMessageType type) {
    std::vector<uint32_t> values;
    std::vector<uint8_t> packet;
    while (pair.host->steam->SteamReceivePacket(packet)) {
      NetplayHeader header;
      const uint8_t* payload;
      size_t length;
      if (NetplayDecodeMessage(packet.data(), packet.size(), &header, &payload, &length) &&
          header.type == static_cast<uint16_t>(type))
        values.push_back(header.value_a);
    }
    return values;
  }
  std::vector<uint32_t> Acks() { return Received(NetplayMessageType::Ack); }
  // Offered the guest's own state: it answers Identical and plays.
  void PlayFromOwnState() {
    const StateBuffer& own = Guest().initial_state;
    Offer(raw_size, 2, kFingerprint, StateOffer{HashFnv1a64(own), raw_size, 0});
    ASSERT_EQ(Guest().state, NetplayContext::Rollback);
    ASSERT_EQ(Received(NetplayMessageType::Identical).size(), 1u);
  }
  NetplayContext& Guest() { return pair.guest->Context(); }

  Pair pair;
  uint32_t raw_size = 0;
};

TEST_F(GuestTest, RefusesOffersItCannotTake) {
  struct Case {
    const char* name;
    uint32_t transfer;
    uint32_t delay;
    uint64_t fingerprint;
    int raw_delta;
    uint32_t codec;
    size_t payload;
  };
  const Case cases[] = {
      {"short payload", 0, 2, kFingerprint, 0, 0, 15},
      {"empty transfer", 0xFFFFFFFF, 2, kFingerprint, 0, 0, 16},
      {"transfer over 32 MiB", 33554433, 2, kFingerprint, 0, 1, 16},
      {"input delay 5", 0, 5, kFingerprint, 0, 0, 16},
      {"codec 2", 100, 2, kFingerprint, 0, 2, 16},
      {"other fingerprint", 0, 2, kFingerprint + 1, 0, 0, 16},
      {"other state size", 0, 2, kFingerprint, 4, 0, 16},
      {"raw transfer of another size", 1, 2, kFingerprint, 0, 0, 16},
      {"compressed transfer not smaller", 0, 2, kFingerprint, 0, 1, 16},
      {"packet past 64 KiB", 0, 2, kFingerprint, 0, 0, kSteamMaxPacket - kNetplayHeaderSize + 1},
  };
  uint64_t lobby = pair.host->steam->SteamLobbyId();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StateOffer offer{0x1234, raw_size + static_cast<uint32_t>(c.raw_delta), c.codec};
    // 0 stands for the raw size, 0xFFFFFFFF for an empty transfer.
    uint32_t transfer = c.transfer == 0 ? raw_size : c.transfer == 0xFFFFFFFF ? 0 : c.transfer;
    if (std::string(c.name) == "raw transfer of another size") transfer = raw_size - 1;
    Offer(transfer, c.delay, c.fingerprint, offer, c.payload);
    EXPECT_EQ(Guest().state, NetplayContext::Idle);
    EXPECT_EQ(Guest().last_failure, kRefused);
    EXPECT_EQ(Guest().status_text, kRefused);
    EXPECT_EQ(pair.guest->steam->SteamLobbyId(), 0u);
    // The host sees its guest leave the room.
    ASSERT_TRUE(pair.rig.RunUntil([&] { return pair.host->steam->SteamPeerId() == 0; }, 5000));
    Guest().last_failure.clear();
    pair.guest->steam->SteamJoinLobby(lobby);
    ASSERT_TRUE(pair.rig.RunUntil([&] { return pair.guest->steam->SteamPeerId() == pair.host->account; }, 5000));
  }
  Offer(raw_size - 10, 3, kFingerprint, StateOffer{0x1234, raw_size, 1});
  EXPECT_EQ(Guest().state, NetplayContext::GuestReceiving);
  EXPECT_EQ(Guest().transfer.size(), raw_size - 10);
  EXPECT_EQ(Guest().input_delay, 3);
  EXPECT_TRUE(pair.guest->Logged("[Netplay] Recebendo preparação comprimida...\n"));
}

TEST_F(GuestTest, TakesOnlyTheChunkThatFollows) {
  StateBuffer state(raw_size, 0x33);
  Offer(raw_size, 2, kFingerprint, StateOffer{HashFnv1a64(state), raw_size, 0});
  ASSERT_EQ(Guest().state, NetplayContext::GuestReceiving);
  Acks();
  std::vector<uint8_t> ten(state.begin(), state.begin() + 10);
  struct Case {
    const char* name;
    uint32_t offset;
    uint32_t length_field;
    std::vector<uint8_t> payload;
  } cases[] = {
      {"not the next offset", 10, 10, ten},
      {"empty", 0, 0, {}},
      {"length differs from its field", 0, 9, ten},
      {"past the end", 0, raw_size + 1, std::vector<uint8_t>(raw_size + 1, 0x33)},
      {"offset near 2^32", 0xFFFFFFF6u, 10, ten},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Send(NetplayMessageType::Chunk, c.offset, c.length_field, 0, c.payload);
    EXPECT_EQ(Guest().received_bytes, 0u);
    EXPECT_TRUE(Acks().empty());
  }
  Send(NetplayMessageType::Chunk, 0, 10, 0, ten);
  EXPECT_EQ(Guest().received_bytes, 10u);
  EXPECT_EQ(Acks(), std::vector<uint32_t>{10});
  // A Done before the rest arrived ends the match.
  Send(NetplayMessageType::Done, 0, 0, HashFnv1a64(state), {});
  EXPECT_EQ(Guest().state, NetplayContext::Idle);
  EXPECT_EQ(Guest().last_failure, "Falha ao sincronizar o estado inicial.");
}

TEST_F(GuestTest, BadTransfersEndTheMatchWithTheDecodingText) {
  StateBuffer state(raw_size);
  for (uint32_t i = 0; i < raw_size; i++) state[i] = static_cast<uint8_t>(i * 7);
  struct Case {
    const char* name;
    uint32_t codec;
    std::vector<uint8_t> transfer;
    const char* failure;
  } cases[] = {
      {"garbage framing", 1, std::vector<uint8_t>(raw_size / 2, 0xEE), "Dados comprimidos inválidos."},
      {"raw bytes of another state", 0, std::vector<uint8_t>(raw_size, 0x01), "Verificação do estado inicial falhou."},
  };
  uint64_t lobby = pair.host->steam->SteamLobbyId();
  uint64_t session = 77;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    session++;
    NetplayHeader header;
    header.type = static_cast<uint16_t>(NetplayMessageType::Offer);
    StateOffer offer{HashFnv1a64(state), raw_size, c.codec};
    std::vector<uint8_t> payload(16);
    StateOfferEncode(offer, payload.data());
    Send(NetplayMessageType::Offer, static_cast<uint32_t>(c.transfer.size()), 2, kFingerprint, payload, session);
    ASSERT_EQ(Guest().state, NetplayContext::GuestReceiving);
    Send(NetplayMessageType::Chunk, 0, static_cast<uint32_t>(c.transfer.size()), 0, c.transfer, session);
    Send(NetplayMessageType::Done, 0, 0, offer.hash, {}, session);
    EXPECT_EQ(Guest().state, NetplayContext::Idle);
    EXPECT_EQ(Guest().last_failure, c.failure);
    pair.guest->steam->SteamJoinLobby(lobby);
    ASSERT_TRUE(pair.rig.RunUntil([&] { return pair.guest->steam->SteamPeerId() == pair.host->account; }, 5000));
  }
}

// A host that repeats Offer and Done without end gets one answer a pump, not one per message.
TEST_F(GuestTest, AnswersRepeatedOffersAndDonesOnceAPump) {
  PlayFromOwnState();
  const uint64_t hash = Guest().state_hash;
  for (int i = 0; i < 100; i++) {
    Post(NetplayMessageType::Offer, raw_size, 2, kFingerprint, std::vector<uint8_t>(16));
    Post(NetplayMessageType::Done, 0, 0, hash);
  }
  pair.guest->netplay->NetplayPump();
  EXPECT_EQ(Received(NetplayMessageType::Identical).size() + Received(NetplayMessageType::Loaded).size(), 1u);
  Post(NetplayMessageType::Done, 0, 0, hash);
  pair.guest->netplay->NetplayPump();
  EXPECT_EQ(Received(NetplayMessageType::Loaded).size(), 1u);
}

// A host that floods Offers and chunks while the state is received gets one Accept and one Ack a
// pump, the Ack for every byte taken in it.
TEST_F(GuestTest, AnswersAnOfferFloodWhileReceivingOnceAPump) {
  StateBuffer state(raw_size, 0x44);
  Offer(raw_size, 2, kFingerprint, StateOffer{HashFnv1a64(state), raw_size, 0});
  ASSERT_EQ(Guest().state, NetplayContext::GuestReceiving);
  ASSERT_EQ(Received(NetplayMessageType::Accept).size(), 1u);
  std::vector<uint8_t> ten(10, 0x44);
  for (uint32_t i = 0; i < 100; i++) {
    Post(NetplayMessageType::Offer, raw_size, 2, kFingerprint, std::vector<uint8_t>(16));
    if (i < 5) Post(NetplayMessageType::Chunk, 10 * i, 10, 0, ten);
  }
  pair.guest->netplay->NetplayPump();
  EXPECT_EQ(Guest().received_bytes, 50u);
  std::vector<uint8_t> packet;
  size_t accepts = 0;
  std::vector<uint32_t> acks;
  while (pair.host->steam->SteamReceivePacket(packet)) {
    NetplayHeader header;
    const uint8_t* payload;
    size_t length;
    ASSERT_TRUE(NetplayDecodeMessage(packet.data(), packet.size(), &header, &payload, &length));
    if (header.type == static_cast<uint16_t>(NetplayMessageType::Accept)) accepts++;
    if (header.type == static_cast<uint16_t>(NetplayMessageType::Ack)) acks.push_back(header.value_a);
  }
  EXPECT_EQ(accepts, 1u);
  EXPECT_EQ(acks, std::vector<uint32_t>{50});
}

// Checksums from the peer count only for checkpoint frames near the match's confirmed frame, so
// frames from nowhere cannot push the genuine ones out of the 256 kept.
TEST_F(GuestTest, TakesPeerChecksumsOnlyForCheckpointsNearTheConfirmedFrame) {
  PlayFromOwnState();
  ASSERT_EQ(SessionConfirmedFrame(Guest().session), -1);
  Post(NetplayMessageType::Checksum, 120, 0, 0xC0FFEE);
  for (uint32_t i = 0; i < 300; i++) Post(NetplayMessageType::Checksum, 60 * (1000 + i), 0, i);
  for (int32_t frame : {61, 7260, -7260, INT32_MIN}) Post(NetplayMessageType::Checksum, uint32_t(frame), 0, 1);
  Post(NetplayMessageType::Checksum, 7140, 0, 2);
  pair.guest->netplay->NetplayPump();
  EXPECT_EQ(Guest().peer_checksums, (std::map<int, uint64_t>{{120, 0xC0FFEE}, {7140, 2}}));
  EXPECT_EQ(Guest().state, NetplayContext::Rollback);
}

}  // namespace
