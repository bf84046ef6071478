// The main loop's pass: the menu pauses the game and cuts the sound, a reset waits for the end of a
// match, a new lobby opens the Online page once, and a stall is not made up for.
#include "platform/clock/clock.h"
#include "player/main_loop.h"
#include "player/sdl3_compat.h"
#include "player_fixture.h"

namespace {

bool s_online = false;
uint64_t s_lobby = 0;

class MainLoopPass : public PlayerTest {
 protected:
  MainLoop loop;

  void SetUp() override {
    PlayerTest::SetUp();
    settings.DirectBoot = false;
    s_online = false;
    s_lobby = 0;
    netplayActiveOverride = [] { return s_online; };
    steamLobbyOverride = [] { return s_lobby; };
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_AUDIO), 0) << SDL_GetError();
    const SDL3_AudioSpec spec{SDL_AUDIO_S16LE, 2, 44100};
    audioStream = SDL_OpenAudioDeviceStream(SDL_AUDIO_DEVICE_DEFAULT_PLAYBACK, &spec, nullptr, nullptr);
    ASSERT_NE(audioStream, nullptr) << SDL_GetError();  // opened paused: the queue stays put
  }
  void TearDown() override {
    SDL_DestroyAudioStream(audioStream);
    audioStream = nullptr;
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    PlayerTest::TearDown();
  }
  void QueueSound() {
    const int16_t samples[256] = {1};
    SDL_PutAudioStreamData(audioStream, samples, sizeof(samples));
  }
};

TEST_F(MainLoopPass, TheMenuPausesTheGameAndCutsTheSoundAsItOpens) {
  MainLoopFrameStep(loop);
  EXPECT_EQ(fakeCore.runs, 1);
  QueueSound();
  menuOpen = true;
  MainLoopFrameStep(loop);
  EXPECT_EQ(fakeCore.runs, 1) << "paused";
  EXPECT_EQ(SDL_GetAudioStreamQueued(audioStream), 0) << "the sound stops at once";
  QueueSound();
  MainLoopFrameStep(loop);
  EXPECT_EQ(fakeCore.runs, 1);
  EXPECT_GT(SDL_GetAudioStreamQueued(audioStream), 0) << "cut only as the menu opens";
  menuOpen = false;
  MainLoopFrameStep(loop);
  EXPECT_EQ(fakeCore.runs, 2);
  EXPECT_GT(SDL_GetAudioStreamQueued(audioStream), 0) << "closing does not cut";
  // A match is not paused by the menu: its frames belong to the session, not to this loop.
  s_online = true;
  menuOpen = true;
  MainLoopFrameStep(loop);
  EXPECT_EQ(fakeCore.runs, 2);
}

TEST_F(MainLoopPass, AResetWaitsForTheEndOfAMatch) {
  frameCounter = 500;
  resetRequested = true;
  s_online = true;
  for (int i = 0; i < 3; ++i) MainLoopFrameStep(loop);
  EXPECT_EQ(fakeCore.resets, 0);
  EXPECT_TRUE(resetRequested);
  EXPECT_EQ(frameCounter, 500u);
  s_online = false;
  const int64_t before = PlatformMonotonicNanoseconds();
  MainLoopFrameStep(loop);
  EXPECT_EQ(fakeCore.resets, 1);
  EXPECT_FALSE(resetRequested);
  EXPECT_EQ(frameCounter, 0u);
  EXPECT_GE(loop.frameDeadline, before) << "pacing starts again from the reset";
  MainLoopFrameStep(loop);
  EXPECT_EQ(fakeCore.resets, 1);
}

TEST_F(MainLoopPass, ANewLobbyOpensTheOnlinePageOnce) {
  struct Pass {
    uint64_t lobby;
    bool opens;
  } passes[] = {{0, false}, {41, true}, {41, false}, {0, false}, {41, true}, {42, true}, {42, false}};
  for (const Pass& p : passes) {
    SCOPED_TRACE(&p - passes);
    menuOpen = false;
    menuTab = 1;
    s_lobby = p.lobby;
    MainLoopFrameStep(loop);
    EXPECT_EQ(menuOpen, p.opens);
    EXPECT_EQ(menuTab, p.opens ? 3 : 1);
  }
}

// Behind by more than 100 ms the deadline starts again from now; less behind, frames catch up.
TEST_F(MainLoopPass, AStallIsNotMadeUpFor) {
  loop.framePeriod = 1000000;
  const int64_t now = PlatformMonotonicNanoseconds();
  loop.frameDeadline = now - 500000000;
  MainLoopPace(loop);
  EXPECT_GE(loop.frameDeadline, now);
  const int64_t behind = PlatformMonotonicNanoseconds() - 50000000;
  loop.frameDeadline = behind;
  MainLoopPace(loop);
  EXPECT_EQ(loop.frameDeadline, behind + loop.framePeriod) << "no wait, and the lost time is caught up";
  const int64_t deadline = PlatformMonotonicNanoseconds() + 3000000;
  loop.frameDeadline = deadline - loop.framePeriod;
  MainLoopPace(loop);
  EXPECT_GE(PlatformMonotonicNanoseconds(), deadline) << "early: waits for the deadline";
}

}  // namespace
