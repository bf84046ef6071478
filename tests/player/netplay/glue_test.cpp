// The glue's own rules outside a running match, over the scripted client library, and its rollback
// self test.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <stdexcept>

#include "fake_steam.h"
#include "netplay/netplay.h"
#include "steam/steam_layer.h"
#include "toy_host.h"

namespace {

// The only other member of the lobby, and so the peer that the layer picks.
constexpr uint64_t kPeer = 200;

// A configured Netplay that has joined a lobby as guest, with no match begun. Time stands still
// unless a test moves now, and the log lines pile up in log.
class GlueTest : public ::testing::Test {
 protected:
  GlueTest() : toy(8) {
    // The fake client library is shared by the whole process, so what an earlier test left in it
    // must go before the layer opens it.
    FakeReset();
    steam = std::make_unique<SteamLayer>(SteamLayerSetup{FakeSteamLibrary(), [this] { return now; }, [](const std::string&) {}});
    netplay = std::make_unique<Netplay>(*steam, NetplaySetup{[this] { return now; },
                                                             [this](const std::string& line) { log += line; }});
    netplay->NetplayConfigure(toy.Adapters(), toy.Save(), 5);
    steam->SteamLoad();
    steam->SteamJoinLobby(FakeGameLobby({kPeer}));
    // The join takes effect only when the callbacks run; before that there is no peer.
    steam->SteamRunCallbacks();
  }
  NetplayContext& C() { return netplay->Context(); }

  uint64_t now = 1000;
  std::string log;
  ToyHost toy;
  // Netplay holds a reference to the layer, and both call lambdas that use now and log. Members
  // are destroyed in reverse order, so netplay must stay after steam, and both after the members
  // they use.
  std::unique_ptr<SteamLayer> steam;
  std::unique_ptr<Netplay> netplay;
};

TEST_F(GlueTest, EndingWithoutAMatchSendsNoLeaveButLeavesTheLobby) {
  ASSERT_EQ(steam->SteamPeerId(), kPeer);
  // With no match under way there is nobody to tell, so no packet goes out, yet the lobby is left
  // and the status text set.
  netplay->NetplayEndMatch();
  EXPECT_TRUE(Fake().sent.empty());
  EXPECT_EQ(steam->SteamLobbyId(), 0u);
  EXPECT_EQ(C().status_text, "Partida encerrada. Voltou ao jogo local.");
}

TEST_F(GlueTest, DatagramsOutsideTheirSizesGoNowhere) {
  std::vector<uint8_t> big(4097, 1);
  // 4096 bytes is the largest datagram taken; one byte more returns 0 and sends nothing.
  EXPECT_EQ(netplay->NetplaySendDatagram(big.data(), 4097), 0);
  EXPECT_TRUE(Fake().sent.empty());
  EXPECT_EQ(netplay->NetplaySendDatagram(big.data(), 4096), 1);
  ASSERT_EQ(Fake().sent.size(), 1u);
  // The message header takes 32 bytes in front of the datagram.
  EXPECT_EQ(Fake().sent[0].bytes.size(), 32u + 4096);
  EXPECT_EQ(Fake().sent[0].send_type, 2);  // over 1,200 bytes goes reliable

  C().datagrams.push_back(std::vector<uint8_t>(100, 2));
  C().datagrams.push_back(std::vector<uint8_t>(10, 3));
  uint8_t buffer[50];
  // A datagram longer than the buffer is removed whole, not cut, so the next call reaches the
  // 10-byte one. A return of 0 can therefore mean either a dropped datagram or an empty queue.
  EXPECT_EQ(netplay->NetplayReceiveDatagram(buffer, sizeof(buffer)), 0);  // too long: dropped
  EXPECT_EQ(netplay->NetplayReceiveDatagram(buffer, sizeof(buffer)), 10);
  EXPECT_EQ(netplay->NetplayReceiveDatagram(buffer, sizeof(buffer)), 0);
}

TEST_F(GlueTest, HooksOverTheAdapters) {
  uint8_t three[3] = {};
  // A saved buffer is a 4-byte frame number followed by the game state. Three bytes cannot hold
  // the number, and four leave no state after it.
  EXPECT_FALSE(netplay->NetplayLoadCallback(three, 3));
  uint8_t four[4] = {};
  EXPECT_FALSE(netplay->NetplayLoadCallback(four, 4));  // an empty state does not fit the toy

  // Only multiples of 60 are checkpoints: 60 and 120 leave a checksum in local_checksums, 59 does
  // not.
  for (int frame : {59, 60, 120}) {
    uint8_t* buffer = nullptr;
    int length = 0, checksum = 0;
    ASSERT_TRUE(netplay->NetplaySaveCallback(&buffer, &length, &checksum, frame));
    EXPECT_EQ(length, static_cast<int>(toy.Save().size()) + 4);
    EXPECT_EQ(buffer[0] | buffer[1] << 8, frame);
    EXPECT_EQ(static_cast<uint32_t>(checksum), static_cast<uint32_t>(toy.game.Checksum()));
    EXPECT_TRUE(netplay->NetplayLoadCallback(buffer, length));
    // The save hook allocates the buffer and the free hook releases it. The free hook must also
    // accept null, as checked after the loop.
    netplay->NetplayFreeCallback(buffer);
  }
  EXPECT_EQ(C().local_checksums.size(), 2u);
  EXPECT_EQ(C().local_checksums.count(59), 0u);
  netplay->NetplayFreeCallback(nullptr);

  // The advice becomes idle frames, at most 6 at a time: 9 is cut to 6 and 2 stays 2.
  struct Case {
    int advice;
    int idle;
  } cases[] = {{9, 6}, {2, 2}};
  for (const Case& c : cases) {
    SessionEvent event{SessionEventCode::TimeSyncAdvice, {c.advice, 0, 0}};
    EXPECT_TRUE(netplay->NetplayEventCallback(&event));
    EXPECT_EQ(C().idle_frames, c.idle);
  }
  SessionEvent lost{SessionEventCode::PeerDisconnected, {2, 0, 0}};
  netplay->NetplayEventCallback(&lost);
  EXPECT_EQ(C().pending_failure, "O outro jogador desconectou.");
}

TEST_F(GlueTest, InitialStateChangesOnlyBetweenMatches) {
  StateBuffer other(toy.Save().size(), 9);
  netplay->NetplaySetInitialState(other);
  EXPECT_EQ(C().initial_state, other);
  // The state is forced by hand to stand for a match in preparation. The new initial state must
  // then be ignored, as the one already offered has to stay the same.
  C().state = NetplayContext::HostPreparing;
  netplay->NetplaySetInitialState(toy.Save());
  EXPECT_EQ(C().initial_state, other);
  // No match stands behind the forced state, so it is put back before the fixture is torn down.
  C().state = NetplayContext::Idle;
}

TEST_F(GlueTest, OnlyTheOwnerWithAPeerStartsAndTheOfferGoesAtOnce) {
  netplay->NetplayStartVersus();
  EXPECT_EQ(C().state, NetplayContext::Idle);  // the guest cannot start
  C().last_failure_until_ms = now + 5000;
  // Ownership changes in the fake first; the layer learns of it when its callbacks run.
  Fake().lobbies[steam->SteamLobbyId()].owner = Fake().own_id;
  steam->SteamRunCallbacks();
  ASSERT_TRUE(steam->SteamIsLobbyOwner());
  netplay->NetplayStartVersus();
  EXPECT_EQ(C().last_failure_until_ms, 0u);
  EXPECT_EQ(C().state, NetplayContext::HostPreparing);
  // The id mixes the clock with the lobby: 1000 << 16 is 65,536,000, then XORed with the lobby id.
  EXPECT_EQ(C().session_id, ((now << 16) ^ steam->SteamLobbyId()));
  ASSERT_EQ(Fake().sent.size(), 1u);
  // The offer is the 32-byte header plus a 16-byte payload.
  EXPECT_EQ(Fake().sent[0].bytes.size(), 48u);
  netplay->NetplayPump();  // the timer starts at 0: a second offer at once
  EXPECT_EQ(Fake().sent.size(), 2u);
  EXPECT_EQ(C().status_text, "Aguardando resposta do amigo pela rede Steam...");
  // Just over a minute without an answer ends the preparation.
  now += 60001;
  netplay->NetplayPump();
  EXPECT_EQ(C().state, NetplayContext::Idle);
  EXPECT_EQ(C().last_failure, "A conexão demorou demais. Entre novamente na sala.");
}

// ---- the rollback self test through the glue's own hooks ----

// The sync test writes its logs into the working folder: a temporary one.
class InTemporaryFolder {
 public:
  InTemporaryFolder() : _old(std::filesystem::current_path()) {
    std::string pattern = (std::filesystem::temp_directory_path() / "qarn-rbk-XXXXXX").string();
    // mkdtemp fills in the X's in place, hence the writable string. If it fails, _dir stays empty
    // and current_path throws, so no logs land in the old folder.
    if (mkdtemp(pattern.data())) _dir = pattern;
    std::filesystem::current_path(_dir);
  }
  ~InTemporaryFolder() {
    // The folder is left before it is removed, and the error code keeps a failed removal from
    // throwing out of the destructor.
    std::filesystem::current_path(_old);
    std::error_code ignored;
    std::filesystem::remove_all(_dir, ignored);
  }

 private:
  std::filesystem::path _old, _dir;
};

class RollbackTest : public GlueTest {
 protected:
  RollbackTest() {
    uint16_t warm[2] = {0x80, 0x40};
    for (int i = 0; i < 30; i++) toy.game.Step(warm);  // a game already under way
    // The original hook is copied into run before the assignment replaces it; calling it through
    // the adapters here would recurse without end.
    C().adapters.run_frame = [this, run = C().adapters.run_frame](const uint16_t inputs[2], bool replaying) {
      if (static_cast<int>(toy.Frame()) == throw_at_frame) throw std::runtime_error("core failed");
      run(inputs, replaying);
      if (replaying) replayed_frames.push_back(static_cast<int>(toy.Frame()));
    };
  }
  InTemporaryFolder folder;
  // -1 matches no frame that the toy reaches, so nothing is thrown unless a test sets it.
  int throw_at_frame = -1;
  std::vector<int> replayed_frames;
};

TEST_F(RollbackTest, ReplaysEveryFrameThroughTheGluesHooksAndPutsTheGameBack) {
  struct Case {
    int frames;
    bool result;
    int replays;
  } cases[] = {{1200, true, 1200}, {1199, false, 1194}};
  for (const Case& c : cases) {
    // Both runs share one context and one log, so the counter and the text of the first must not
    // leak into the second.
    C().replays = 0;
    log.clear();
    const uint64_t before = toy.game.Checksum();
    testing::internal::CaptureStdout();  // the sync test's line per checked frame
    const bool result = netplay->RollbackSelfTest(c.frames);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(C().replays, c.replays);
    const std::string line =
        "RBK_SELFTEST_PASS frames=" + std::to_string(c.frames) + " replays=" + std::to_string(c.replays) + "\n";
    EXPECT_NE(log.find(line), std::string::npos) << log;
    // The glue's event hook saw the session run; its save hook recorded the checkpoints.
    EXPECT_NE(log.find("[Netplay] Versus conectado • RBK ativo"), std::string::npos);
    // 1140 is 19 * 60, a checkpoint inside both runs, so one key serves for 1200 and 1199 frames.
    EXPECT_EQ(C().local_checksums.count(1200 - 60), 1u);
    EXPECT_EQ(toy.game.Checksum(), before);  // the game is back where it was
    EXPECT_EQ(C().session, nullptr);
    EXPECT_EQ(C().state, NetplayContext::Idle);
    EXPECT_FALSE(C().self_test);
    EXPECT_FALSE(C().running);
  }
  // Replays through the glue's step hook ran the frames again, 6 at a time.
  EXPECT_EQ(replayed_frames.size(), 1200u + 1194u);
}

TEST_F(RollbackTest, AnExceptionStillClosesTheSessionAndPutsTheGameBack) {
  const uint64_t before = toy.game.Checksum();
  // The toy has already run 30 warm-up frames, so this throws 130 frames into the session, well
  // after it has started.
  throw_at_frame = 30 + 130;
  testing::internal::CaptureStdout();
  EXPECT_THROW(netplay->RollbackSelfTest(1200), std::runtime_error);
  // EXPECT_THROW catches the exception, so the capture of stdout is still closed here.
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(C().session, nullptr);
  EXPECT_EQ(C().state, NetplayContext::Idle);
  EXPECT_FALSE(C().self_test);
  EXPECT_FALSE(C().running);
  EXPECT_EQ(toy.game.Checksum(), before);
}

}  // namespace
