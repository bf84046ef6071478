// The sync-test session.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <memory>
#include <stdexcept>

#include "rbk/session.h"
#include "rbk_support.h"
#include "toy_game.h"

namespace {

// The hooks are plain functions without a user pointer, so they reach the game and the session
// through g_h. They use it unchecked: SetUp sets it before opening the session, and TearDown
// clears it only after SessionClose.
struct Harness {
  ToyGame game;
  RbkSession* session = nullptr;
  int running_events = 0;
  int steps = 0;
  bool flaky = false;  // replays differ from the first play
  bool replaying = false;
  std::vector<std::string> dumps;
};
Harness* g_h = nullptr;

bool Start(const char*) { return true; }
bool Save(uint8_t** buffer, int* length, int* checksum, int) {
  StateBuffer state = g_h->game.Save();
  // The session holds this block as a raw pointer until it hands it to Release, whose unique_ptr
  // for arrays frees it in the matching way and takes null without harm.
  auto block = std::make_unique<uint8_t[]>(state.size());
  std::memcpy(block.get(), state.data(), state.size());
  *buffer = block.release();
  *length = static_cast<int>(state.size());
  *checksum = static_cast<int>(static_cast<uint32_t>(g_h->game.Checksum()));
  return true;
}
bool Load(const uint8_t* buffer, int length) { return g_h->game.Load(buffer, length); }
bool Dump(const char* name, const uint8_t* buffer, int length) {
  g_h->dumps.emplace_back(name);
  FILE* f = std::fopen(name, "wb");
  if (!f) return false;
  std::fwrite(buffer, 1, static_cast<size_t>(length), f);
  std::fclose(f);
  return true;
}
void Release(uint8_t* buffer) { std::unique_ptr<uint8_t[]> owned(buffer); }
void RunFrame(const uint16_t words[2]) {
  uint16_t w[2] = {words[0], words[1]};
  // Flips the lowest bit of player 0's input at game frame 4, in replays only, so the first play
  // and its replay part from that step on.
  if (g_h->flaky && g_h->replaying && g_h->game.State().frame == 4) w[0] ^= 1;
  g_h->game.Step(w);
}
// Replays one frame in the order PlayFrame uses: read the inputs, advance the game, then end the
// frame, so the game has already moved when the session closes the frame. It submits nothing,
// since a replay takes inputs already recorded.
bool Step(int) {
  g_h->steps++;
  uint16_t words[2];
  SessionGatherInputs(g_h->session, words, 4, nullptr);
  g_h->replaying = true;
  RunFrame(words);
  g_h->replaying = false;
  return SessionEndFrame(g_h->session) == 0;
}
bool Notify(const SessionEvent* event) {
  if (event->code == SessionEventCode::SessionRunning) g_h->running_events++;
  return true;
}

class SyncTestSession : public ::testing::Test {
 protected:
  FakePlatform platform;
  ScopedWorkDir dir;
  Harness h;
  void SetUp() override {
    g_h = &h;
    SessionHooks hooks{Start, Save, Load, Dump, Release, Step, Notify};
    ASSERT_EQ(SessionOpenSyncTest(&h.session, &hooks, "qarn-neocd", 2, 2, 6), 0);
  }
  void TearDown() override {
    SessionClose(h.session);
    g_h = nullptr;
  }
  // An ASSERT here leaves only this helper, not the test that called it. The flags start at -1 so
  // that a 0 must have been written by the call.
  void PlayFrame(uint16_t word) {
    SessionSubmitInput(h.session, 0, &word, 2);
    SessionSubmitInput(h.session, 1, &word, 2);
    uint16_t words[2];
    int flags = -1;
    ASSERT_EQ(SessionGatherInputs(h.session, words, 4, &flags), 0);
    EXPECT_EQ(flags, 0);
    RunFrame(words);
    SessionEndFrame(h.session);
  }
};

TEST_F(SyncTestSession, RunningOnceAndInputsOred) {
  // Before the first pump the session is not running yet and refuses input with 6; the first pump
  // raises the running event, and the second does not repeat it.
  uint16_t word = 3;
  EXPECT_EQ(SessionSubmitInput(h.session, 0, &word, 2), 6);
  SessionPump(h.session, 0);
  SessionPump(h.session, 0);
  EXPECT_EQ(h.running_events, 1);

  // Two submissions for one player in one frame are merged: 0x0101 | 0x0240 = 0x0341. The 0xFFFF
  // fill shows that the word of player 0, who sent nothing, is really written as 0.
  uint16_t a = 0x0101, b = 0x0240;
  EXPECT_EQ(SessionSubmitInput(h.session, 1, &a, 2), 0);
  EXPECT_EQ(SessionSubmitInput(h.session, 1, &b, 2), 0);
  uint16_t words[2] = {0xFFFF, 0xFFFF};
  SessionGatherInputs(h.session, words, 4, nullptr);
  EXPECT_EQ(words[0], 0);
  EXPECT_EQ(words[1], 0x0341);
}

TEST_F(SyncTestSession, HandlesAndDefaults) {
  // Player numbers start at 1 and handles at 0; a refused number leaves the handle as it was, here
  // -1.
  struct Case {
    int number;
    int result;
    int handle;
  } players[] = {{0, 3, -1}, {3, 3, -1}, {1, 0, 0}, {2, 0, 1}};
  for (const Case& c : players) {
    SessionPlayer player{};
    player.number = c.number;
    int handle = -1;
    EXPECT_EQ(SessionRegisterPlayer(h.session, &player, &handle), c.result);
    EXPECT_EQ(handle, c.handle);
  }
  SessionPump(h.session, 0);
  // The player's bytes must lie inside the 18 input bytes.
  struct Submit {
    // A player's bytes start at handle * size, so handle 8 with 2 bytes ends exactly at 18 and
    // passes, while handle 9 would end at 20 and gets 2. A size of 0 is accepted.
    int handle, size, result;
  } submits[] = {{0, 18, 0}, {1, 9, 0}, {8, 2, 0}, {9, 2, 2}, {0, 19, 2}, {1, 10, 2}, {-1, 2, 2}, {5, 0, 0}};
  uint8_t bytes[32] = {};
  for (const Submit& s : submits)
    EXPECT_EQ(SessionSubmitInput(h.session, s.handle, bytes, s.size), s.result) << s.handle << "," << s.size;
  LinkStats stats{};
  EXPECT_EQ(SessionSetInputDelay(h.session, 0, 2), 5);
  EXPECT_EQ(SessionSetPeerTimeout(h.session, 100), 5);
  EXPECT_EQ(SessionSetStallNotice(h.session, 100), 5);
  EXPECT_EQ(SessionQueryStats(h.session, 0, &stats), 0);
  EXPECT_EQ(h.session->PostChat("hi"), SessionResult::Ok);
  EXPECT_EQ(h.session->DropPlayer(0), SessionResult::Ok);
}

TEST_F(SyncTestSession, ChecksEverySixFrames) {
  SessionPump(h.session, 0);
  testing::internal::CaptureStdout();
  for (int i = 0; i < 12; i++) {
    PlayFrame(static_cast<uint16_t>(i * 37));
    if (i == 4) {
      EXPECT_EQ(h.steps, 0);
    }
    // The sixth frame completes a stretch, and its SessionEndFrame replays all six through Step
    // before returning; twelve frames thus give twelve steps and twelve lines.
    if (i == 5) {
      EXPECT_EQ(h.steps, 6);
    }
  }
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(h.steps, 12);
  int lines = 0;
  for (size_t at = out.find("matches."); at != std::string::npos; at = out.find("matches.", at + 1)) lines++;
  EXPECT_EQ(lines, 12);
  EXPECT_NE(out.find("for frame 6 matches."), std::string::npos);
  EXPECT_TRUE(std::filesystem::exists("synclogs/log-0011-original.log"));
  EXPECT_EQ(ReadFile("synclogs/log-0003-replay.log"), "Closing log file.\n");
}

TEST_F(SyncTestSession, NondeterministicReplayIsReported) {
  h.flaky = true;
  SessionPump(h.session, 0);
  testing::internal::CaptureStdout();
  std::string thrown;
  try {
    for (int i = 0; i < 6; i++) PlayFrame(static_cast<uint16_t>(i));
  } catch (const std::runtime_error& e) {
    thrown = e.what();
  }
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(thrown.rfind("Checksum for frame 6 does not match saved (", 0), 0u) << thrown;
  EXPECT_EQ(h.dumps, (std::vector<std::string>{"synclogs/state-0005-original.log", "synclogs/state-0005-replay.log"}));
  EXPECT_NE(ReadFile("synclogs/state-0005-original.log"), ReadFile("synclogs/state-0005-replay.log"));
  ASSERT_EQ(FakePlatform::debug_lines.size(), 1u);
  EXPECT_EQ(FakePlatform::debug_lines[0], thrown);
}

// A loaded state may come from elsewhere: whatever it holds, the toy game's steps stay inside
// int32 (the sanitizers stop on an overflow) and its state inside the ranges Step keeps.
TEST(ToyGame, LoadedStatesComeBackIntoItsRanges) {
  // The ends of the range overflow on one step outwards, and 0x40000000 does so when doubled.
  for (int32_t v : {INT_MIN, INT_MAX, -1, 0x40000000}) {
    ToyState s;
    std::memset(&s, 0, sizeof s);
    for (int p = 0; p < 2; p++) s.x[p] = s.y[p] = s.vx[p] = s.vy[p] = s.health[p] = v;
    // Sixteen below the 32-bit wrap, so a counter that rises by one each step passes 0 within the
    // 64 steps.
    s.frame = 0xFFFFFFF0u;
    ToyGame game;
    ASSERT_TRUE(game.Load(reinterpret_cast<const uint8_t*>(&s), sizeof s));
    for (int f = 0; f < 64; f++) {
      const uint16_t inputs[2] = {ToyInput(7, 0, f), ToyInput(7, 1, f)};
      game.Step(inputs);
      const ToyState& t = game.State();
      for (int p = 0; p < 2; p++) {
        ASSERT_TRUE(t.x[p] >= 0 && t.x[p] < 640 && t.y[p] >= 0 && t.y[p] < 480) << v << " frame " << f;
        ASSERT_TRUE(t.vx[p] >= -24 && t.vx[p] <= 24 && t.vy[p] >= -24 && t.vy[p] <= 24) << v << " frame " << f;
        ASSERT_TRUE(t.health[p] >= 1 && t.health[p] <= 1000) << v << " frame " << f;
      }
    }
  }
}

}  // namespace
