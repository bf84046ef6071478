// The peer-to-peer session: registration, results, running, confirmation, disconnects and advice.
#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>

#include "pair_rig.h"
#include "rbk_support.h"

namespace {

constexpr int kOk = 0, kBadHandle = 2, kBadPlayer = 3, kPredictionFull = 4, kSyncing = 6, kRollingBack = 7;

SessionPlayer Player(int kind, int number, uint16_t port = 7001) {
  SessionPlayer p{};
  p.size = sizeof(p);
  p.kind = kind;
  p.number = number;
  std::snprintf(p.address, sizeof(p.address), "127.0.0.1");
  p.port = port;
  return p;
}

// Both sides play `frames` frames in turn, each side's input changing every few frames.
void PlayBoth(Pair& pair, int frames, int start = 0) {
  for (int f = start; f < start + frames; f++) {
    for (int i = 0; i < 2; i++) {
      pair.Pump(i);
      ASSERT_EQ(pair.Frame(i, static_cast<uint16_t>((f / 5 + i) & 3)), 0) << "side " << i << " frame " << f;
    }
    pair.now += 16;
  }
}

class P2P : public ::testing::Test {
 protected:
  FakePlatform platform;
};

TEST_F(P2P, RegistrationResults) {
  Pair pair(0, false);
  RbkSession* s = pair.sides[0].session;
  int handle = -1;
  struct Case {
    SessionPlayer player;
    int result, handle;
  } cases[] = {{Player(PlayerRemote, 0), kBadPlayer, -1},
               {Player(PlayerRemote, 3), kBadPlayer, -1},
               {Player(PlayerLocal, 1), kOk, 1},
               {Player(7, 2), kOk, 2}};  // an unknown kind counts as local
  for (const Case& c : cases) {
    handle = -1;
    EXPECT_EQ(SessionRegisterPlayer(s, &c.player, &handle), c.result);
    EXPECT_EQ(handle, c.handle);
  }
  EXPECT_TRUE(pair.sides[1].inbox.empty());  // local players start no endpoint

  for (int i = 0; i < 32; i++) {
    SessionPlayer spectator = Player(PlayerSpectator, 0, static_cast<uint16_t>(8000 + i));
    ASSERT_EQ(SessionRegisterPlayer(s, &spectator, &handle), kOk);
  }
  SessionPlayer extra = Player(PlayerSpectator, 0, 9000);
  EXPECT_EQ(SessionRegisterPlayer(s, &extra, &handle), 10);

  // Local players only: the session never leaves its synchronising phase.
  for (int t = 0; t < 100; t++, pair.now += 10) pair.Pump(0);
  EXPECT_EQ(pair.Frame(0, 1), kSyncing);
}

TEST_F(P2P, RunningOnceOnBothSidesThenResults) {
  Pair pair;
  EXPECT_EQ(pair.Frame(0, 1), kSyncing);
  uint8_t values[4];
  EXPECT_EQ(SessionGatherInputs(pair.sides[0].session, values, 4, nullptr), kSyncing);
  ASSERT_TRUE(pair.Connect());
  for (int t = 0; t < 10; t++) pair.Pump(0), pair.Pump(1);
  for (PairSide& side : pair.sides) {
    EXPECT_EQ(side.Count(SessionEventCode::SessionRunning), 1);
    auto synced = std::find_if(side.events.begin(), side.events.end(),
                               [](const SessionEvent& e) { return e.code == SessionEventCode::PeerSynchronized; });
    auto running = std::find_if(side.events.begin(), side.events.end(),
                                [](const SessionEvent& e) { return e.code == SessionEventCode::SessionRunning; });
    EXPECT_LT(synced - side.events.begin(), running - side.events.begin());
    EXPECT_EQ(side.Count(SessionEventCode::PeerSynchronizing), 4);
  }
  SessionPlayer late = Player(PlayerSpectator, 0, 8000);
  int handle;
  EXPECT_EQ(SessionRegisterPlayer(pair.sides[0].session, &late, &handle), 11);

  uint16_t word = 1;
  struct Case {
    int handle, result;
  } handles[] = {{0, kBadHandle}, {3, kBadHandle}};
  for (const Case& c : handles) EXPECT_EQ(SessionSubmitInput(pair.sides[0].session, c.handle, &word, 2), c.result);

  // Side 0 alone (gathering with null flags): frames 0-7 run on predictions, the ninth is refused
  // at the barrier.
  for (int f = 0; f < 8; f++) ASSERT_EQ(pair.Frame(0, 1), kOk);
  EXPECT_EQ(pair.Frame(0, 1), kPredictionFull);
  LinkStats stats{};
  EXPECT_EQ(SessionQueryStats(pair.sides[0].session, 2, &stats), kOk);
  EXPECT_EQ(stats.queued_outputs, 8);
  EXPECT_EQ(SessionQueryStats(pair.sides[0].session, 3, &stats), kBadHandle);

  // Inside a replay SubmitInput answers RollingBack.
  pair.sides[0].submit_in_step = true;
  for (int f = 0; f < 8; f++) pair.Pump(1), pair.Frame(1, 2);
  pair.Pump(0);
  EXPECT_EQ(pair.sides[0].submit_in_step_result, kRollingBack);
}

TEST_F(P2P, PumpSleepsOnlyWhenRunningAndAsked) {
  Pair pair;
  pair.Pump(0, 5);
  EXPECT_EQ(pair.sides[0].sleeps, 0);
  ASSERT_TRUE(pair.Connect());
  pair.Pump(0, 0);
  EXPECT_EQ(pair.sides[0].sleeps, 0);
  pair.Pump(0, 5);
  EXPECT_EQ(pair.sides[0].sleeps, 1);
}

TEST_F(P2P, ConfirmedFrameFollowsBothPlayers) {
  Pair pair;
  EXPECT_EQ(SessionConfirmedFrame(pair.sides[0].session), -1);
  ASSERT_TRUE(pair.Connect());
  EXPECT_EQ(SessionConfirmedFrame(pair.sides[0].session), -1);
  PlayBoth(pair, 30);
  for (int i = 0; i < 2; i++) {
    pair.Pump(i);
    int confirmed = SessionConfirmedFrame(pair.sides[i].session);
    const Peer2PeerBackend& b = pair.sides[i].backend();
    int local = b.LocalStatus(i).last_frame(), remote = b.LocalStatus(1 - i).last_frame();
    EXPECT_GE(confirmed, 25);
    EXPECT_LE(confirmed, std::min(local, remote));
  }
  // The toy states agree at the confirmed frames.
  EXPECT_EQ(pair.sides[0].game.Checksum(), pair.sides[1].game.Checksum());
}

TEST_F(P2P, TimeoutSettersReachPlayersNotEarlierSpectators) {
  Pair pair(0, false);
  RbkSession* s = pair.sides[0].session;
  int handle;
  SessionPlayer spectator = Player(PlayerSpectator, 0, 8000);
  SessionRegisterPlayer(s, &spectator, &handle);
  SessionPlayer remote = Player(PlayerRemote, 2);
  SessionRegisterPlayer(s, &remote, &handle);
  EXPECT_EQ(SessionSetPeerTimeout(s, 12000), 0);
  EXPECT_EQ(SessionSetStallNotice(s, 2000), 0);
  const Peer2PeerBackend& b = pair.sides[0].backend();
  EXPECT_EQ(b.Endpoint(1).PeerTimeout(), 12000u);
  EXPECT_EQ(b.Endpoint(1).StallNotice(), 2000u);
  EXPECT_EQ(b.Spectator(0).PeerTimeout(), 5000u);
  EXPECT_EQ(b.Spectator(0).StallNotice(), 750u);
}

TEST_F(P2P, TimeSyncAdviceAtMostEvery240Frames) {
  Pair pair;
  ASSERT_TRUE(pair.Connect());
  // Side 1 plays one frame in three fewer than side 0: side 0 runs ahead and is told to wait. The
  // frame side 0 stands at is noted with each piece of advice.
  std::vector<int> at;
  size_t seen = 0;
  auto note = [&] {
    for (; seen < pair.sides[0].events.size(); seen++) {
      const SessionEvent& e = pair.sides[0].events[seen];
      if (e.code != SessionEventCode::TimeSyncAdvice) continue;
      EXPECT_GE(e.values[0], 3);
      EXPECT_LE(e.values[0], 9);
      at.push_back(pair.FrameOf(0));
    }
  };
  for (int t = 0; t < 3000; t++) {
    pair.Pump(0), note();
    pair.Pump(1);
    pair.Frame(0, static_cast<uint16_t>(t / 7)), note();
    if (t % 3) pair.Frame(1, static_cast<uint16_t>(t / 5));
    pair.now += 16;
  }
  // Advice keeps coming while side 0 stays ahead, and never twice within 240 frames.
  ASSERT_GE(at.size(), 3u);
  for (size_t i = 1; i < at.size(); i++) EXPECT_GT(at[i] - at[i - 1], 240) << "advice " << i;
}

TEST_F(P2P, DisconnectInThePastRewindsBeforeItIsReported) {
  Pair pair;
  ASSERT_TRUE(pair.Connect());
  PlayBoth(pair, 20);
  pair.sides[0].drop = pair.sides[1].drop = true;
  for (int f = 0; f < 8; f++) pair.Pump(0), pair.Frame(0, 3), pair.now += 16;
  pair.sides[0].log.clear();
  pair.now += 6000;  // past the default 5,000 ms
  pair.Pump(0);
  const std::vector<int>& log = pair.sides[0].log;
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.front(), 'L');
  EXPECT_EQ(log.back(), 'D');
  EXPECT_EQ(std::count(log.begin(), log.end(), 'S'), pair.FrameOf(0) - pair.sides[0].backend().LocalStatus(1).last_frame());
  EXPECT_EQ(pair.sides[0].Count(SessionEventCode::PeerDisconnected), 1);
  {
    SideScope scope(pair.sides[0]);
    EXPECT_EQ(pair.sides[0].session->DropPlayer(2), SessionResult::AlreadyDisconnected);
  }
  EXPECT_EQ(pair.sides[0].Count(SessionEventCode::PeerDisconnected), 1);
  uint8_t values[4];
  int flags = 0;
  SessionGatherInputs(pair.sides[0].session, values, 4, &flags);
  EXPECT_EQ(flags, 2);
}

// A peer lost before any of its input arrived: a disconnect like any other, the game going back to
// its first frame, not a failed check.
TEST_F(P2P, PeerLostBeforeAnyInput) {
  Pair pair;
  ASSERT_TRUE(pair.Connect());
  pair.sides[0].drop = pair.sides[1].drop = true;
  for (int f = 0; f < 8; f++) {
    pair.Pump(0);
    ASSERT_EQ(pair.Frame(0, 3), kOk);
    pair.now += 16;
  }
  pair.now += 6000;
  EXPECT_NO_THROW(pair.Pump(0));
  EXPECT_EQ(pair.sides[0].Count(SessionEventCode::PeerDisconnected), 1);
  const std::vector<int>& log = pair.sides[0].log;
  EXPECT_EQ(std::count(log.begin(), log.end(), 'L'), 1);
  EXPECT_EQ(std::count(log.begin(), log.end(), 'S'), 8);  // replayed from frame 0
  EXPECT_EQ(pair.sides[0].backend().LocalStatus(1).last_frame(), -1);
  EXPECT_EQ(pair.Frame(0, 3), kOk);  // the game goes on alone
}

// Inputs that show a misprediction and the peer's disconnect request arrive in one pass: the replay
// starts at the mispredicted frame, and the peer's inputs count up to its last frame.
TEST_F(P2P, DisconnectWithAPendingMisprediction) {
  Pair pair;
  ASSERT_TRUE(pair.Connect());
  PlayBoth(pair, 20);
  pair.sides[0].hold = true;
  std::vector<uint16_t> b_words;
  for (int f = 20; f < 26; f++) {
    pair.Pump(0), pair.Pump(1);
    ASSERT_EQ(pair.Frame(0, 1), kOk);
    uint16_t word = static_cast<uint16_t>(0x100 + f);  // every frame differs from the prediction
    ASSERT_EQ(pair.Frame(1, word), kOk);
    pair.now += 16;
  }
  pair.Pump(1);
  {
    SideScope scope(pair.sides[1]);
    EXPECT_EQ(pair.sides[1].session->DropPlayer(1), SessionResult::Ok);  // side 1 leaves
  }
  ASSERT_EQ(pair.Frame(1, 0x200), kOk);  // its next input message carries the disconnect request
  pair.Release(0);
  int last_before = pair.sides[0].backend().LocalStatus(1).last_frame();
  EXPECT_EQ(last_before, 19);
  EXPECT_NO_THROW(pair.Pump(0));
  EXPECT_EQ(pair.sides[0].Count(SessionEventCode::PeerDisconnected), 1);

  // What side 0 should hold now: both players' true inputs up to side 1's last frame, zero after.
  int last = pair.sides[0].backend().LocalStatus(1).last_frame();
  EXPECT_EQ(last, 25);
  Pair reference;  // only its toy game and input rule are used
  ToyGame game;
  for (int f = 0; f < pair.FrameOf(0); f++) {
    uint16_t words[2];
    words[0] = f < 20 ? static_cast<uint16_t>((f / 5) & 3) : 1;
    words[1] = f < 20 ? static_cast<uint16_t>((f / 5 + 1) & 3) : f <= last ? static_cast<uint16_t>(0x100 + f) : 0;
    game.Step(words);
  }
  EXPECT_EQ(pair.sides[0].game.Checksum(), game.Checksum());
}

TEST_F(P2P, DatagramFromAStrangerChangesNothing) {
  Pair pair;
  ASSERT_TRUE(pair.Connect());
  PlayBoth(pair, 5);
  Peer2PeerBackend& b = pair.sides[0].backend();
  int before = b.Endpoint(1).LastReceivedFrame();
  uint16_t seq_before = b.Endpoint(1).LastReceiveSequence();
  RbkAddress stranger{RBK_AF_INET, RbkHostToNet16(7002), RbkHostToNet32(0x7F000001), {}};
  Bytes keep_alive = {0, 0, 0, 0, UdpMsg::KeepAlive};
  SideScope scope(pair.sides[0]);
  b.DeliverDatagram(stranger, keep_alive.data(), 5);
  EXPECT_EQ(b.Endpoint(1).LastReceivedFrame(), before);
  EXPECT_EQ(b.Endpoint(1).LastReceiveSequence(), seq_before);
}

TEST_F(P2P, InputDelayPadsTheStart) {
  Pair pair(2);
  ASSERT_TRUE(pair.Connect());
  PlayBoth(pair, 40);
  for (int i = 0; i < 2; i++) pair.Pump(i);
  EXPECT_EQ(pair.sides[0].game.State().frame, pair.sides[1].game.State().frame);
  EXPECT_EQ(pair.sides[0].game.Checksum(), pair.sides[1].game.Checksum());
  EXPECT_EQ(SessionSetInputDelay(pair.sides[0].session, 3, 1), kBadHandle);
}

}  // namespace
