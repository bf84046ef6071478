// The synchroniser: barrier, stored states, confirmation and rollback.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <stdexcept>
#include <vector>

#include "rbk/sync.h"
#include "rbk_support.h"

namespace {

// A game whose state is its frame number; the hooks record what the synchroniser asks of them.
struct Recorder {
  int frame = 0;
  std::vector<int> saves, loads;
  int releases = 0, null_releases = 0, steps = 0;
  Sync* sync = nullptr;
};
Recorder* g_rec = nullptr;

bool Save(uint8_t** buffer, int* length, int* checksum, int frame) {
  auto block = std::make_unique<uint8_t[]>(4);
  std::memcpy(block.get(), &g_rec->frame, 4);
  *buffer = block.release();
  *length = 4;
  *checksum = frame * 3;
  g_rec->saves.push_back(frame);
  return true;
}
bool Load(const uint8_t* buffer, int) {
  std::memcpy(&g_rec->frame, buffer, 4);
  g_rec->loads.push_back(g_rec->frame);
  return true;
}
void Release(uint8_t* buffer) {
  g_rec->releases++;
  if (!buffer) g_rec->null_releases++;
  std::unique_ptr<uint8_t[]> owned(buffer);
}
bool Step(int) {
  g_rec->steps++;
  uint8_t values[4];
  g_rec->sync->ReadPredicted(values, 4);
  g_rec->frame++;
  g_rec->sync->NextFrame();
  return true;
}
bool True(const char*) { return true; }
bool Dump(const char*, const uint8_t*, int) { return true; }
bool Notify(const SessionEvent*) { return true; }

class SyncTest : public ::testing::Test {
 protected:
  FakePlatform platform;
  Recorder rec;
  ConnectStatus status[4] = {};
  std::unique_ptr<Sync> sync;

  void SetUp() override {
    g_rec = &rec;
    for (ConnectStatus& s : status) s.Set(false, -1);
    sync = std::make_unique<Sync>(status);
    rec.sync = sync.get();
    SyncConfig config{{True, Save, Load, Dump, Release, Step, Notify}, 8, 2, 1};
    sync->Configure(config);
  }
  void TearDown() override {
    sync.reset();
    g_rec = nullptr;
  }
  // One frame as the session plays it: local input of player 0, read, run, next frame.
  bool PlayFrame(uint8_t local) {
    GameInput input;
    input.Assign(GameInput::NullFrame, &local, 1);
    if (!sync->PushLocal(0, input)) return false;
    uint8_t values[4];
    sync->ReadPredicted(values, 4);
    rec.frame++;
    sync->NextFrame();
    return true;
  }
  void PushRemote(int frame, uint8_t byte) {
    GameInput input;
    input.Assign(frame, &byte, 1);
    sync->PushRemote(1, input);
  }
};

// The barrier: frames accepted until the current frame is 8 past the confirmed one.
TEST_F(SyncTest, PredictionBarrierAtEight) {
  struct Case {
    int confirm;  // -1: none
    int last_accepted;
  } cases[] = {{-1, 7}, {5, 12}};
  for (const Case& c : cases) {
    SetUp();
    for (int f = 0; f <= c.confirm; f++) PushRemote(f, 0);
    int frame = 0;
    while (PlayFrame(1)) {
      if (frame == c.confirm) sync->ConfirmThrough(c.confirm);
      frame++;
    }
    EXPECT_EQ(frame - 1, c.last_accepted) << "confirmed " << c.confirm;
  }
}

TEST_F(SyncTest, StoresFrameZeroBeforeItsInputAndReusesSlots) {
  ASSERT_TRUE(PlayFrame(1));
  EXPECT_EQ(rec.saves, (std::vector<int>{0, 1}));
  EXPECT_EQ(sync->Slot(0).frame, 0);
  for (int f = 1; f < 8; f++) PlayFrame(1);
  for (int f = 0; f < 8; f++) PushRemote(f, 0);
  sync->ConfirmThrough(7);
  PlayFrame(1);
  PlayFrame(1);  // the eleventh store goes to slot 0 after releasing its buffer
  EXPECT_EQ(sync->Slot(0).frame, 10);
  EXPECT_EQ(rec.releases, 1);
}

TEST_F(SyncTest, RestoreOfTheCurrentFrameIsANop) {
  FakePlatform::env["rbk.log"] = "1";
  ScopedWorkDir dir;
  PlayFrame(1);
  int head = sync->StoredHead();
  sync->RestoreFrame(1);
  EXPECT_TRUE(rec.loads.empty());
  EXPECT_EQ(sync->StoredHead(), head);
  EXPECT_NE(dir.LogText().find("Skipping NOP.\n"), std::string::npos);
}

// Confirm and replay counts: one rollback to the earliest wrong frame, replaying up to where it was.
TEST_F(SyncTest, RollbackToEarliestMisprediction) {
  ConnectStatus four[4];
  for (ConnectStatus& s : four) s.Set(false, -1);
  sync = std::make_unique<Sync>(four);
  rec.sync = sync.get();
  SyncConfig config{{True, Save, Load, Dump, Release, Step, Notify}, 8, 3, 1};
  sync->Configure(config);
  auto push = [&](int queue, int frame, uint8_t byte) {
    GameInput input;
    input.Assign(frame, &byte, 1);
    sync->PushRemote(queue, input);
  };
  // Players 1 and 2 confirmed through 12 with input 0; the game runs on to 20 predicting 0.
  for (int f = 0; f <= 12; f++) push(1, f, 0), push(2, f, 0);
  int frame = 0;
  for (; frame < 20; frame++) {
    ASSERT_TRUE(PlayFrame(0));
    if (frame <= 12) sync->ConfirmThrough(frame);
  }
  for (int f = 13; f <= 16; f++) push(1, f, f == 17 ? 1 : 0);
  push(1, 17, 1);  // queue 1 wrong from 17
  push(2, 13, 0), push(2, 14, 0), push(2, 15, 5);  // queue 2 wrong from 15
  EXPECT_EQ(sync->EarliestIncorrectFrame(), 15);
  sync->VerifyPredictions();
  EXPECT_EQ(rec.loads, (std::vector<int>{15}));
  EXPECT_EQ(rec.steps, 5);
  EXPECT_EQ(sync->FrameCount(), 20);
  EXPECT_EQ(sync->EarliestIncorrectFrame(), GameInput::NullFrame);
  EXPECT_FALSE(sync->InRollback());

  rec.loads.clear();
  sync->VerifyPredictions();  // all queues fine now
  EXPECT_TRUE(rec.loads.empty());
}

TEST_F(SyncTest, DisconnectedPlayerReadsZeroAfterItsLastFrame) {
  for (int f = 0; f <= 40; f++) PushRemote(f, 0x7F);
  status[1].Set(true, 30);
  uint8_t values[4] = {0xEE, 0xEE, 0xEE, 0xEE};
  int frame = 0;
  for (; frame < 30; frame++) {
    PlayFrame(1);
    sync->ConfirmThrough(frame);
  }
  EXPECT_EQ(sync->ReadPredicted(values, 4), 0);  // frame 30: still the queue's input
  EXPECT_EQ(values[1], 0x7F);
  PlayFrame(1);
  EXPECT_EQ(sync->ReadPredicted(values, 4), 2);  // frame 31
  EXPECT_EQ(values[1], 0);
  EXPECT_EQ(values[2], 0);  // beyond the players' bytes
  EXPECT_THROW(sync->ReadPredicted(values, 1), std::runtime_error);
}

TEST_F(SyncTest, ConfirmDropsNothingTheGameHasNotRead) {
  for (int f = 0; f <= 20; f++) PushRemote(f, 0);
  sync->ConfirmThrough(0);
  EXPECT_EQ(sync->ConfirmedFrame(), 0);
  EXPECT_EQ(sync->Queue(1).Length(), 21);
  for (int f = 0; f < 6; f++) PlayFrame(0);
  sync->ConfirmThrough(12);
  EXPECT_EQ(sync->Queue(1).Length(), 15);  // frames 0-5 dropped: the game has read up to 5
}

TEST_F(SyncTest, MissingStoredFrameAndRelease) {
  PlayFrame(1);
  PlayFrame(1);
  EXPECT_NE(std::string([&] {
              try {
                sync->RestoreFrame(40);
              } catch (const std::runtime_error& e) {
                return std::string(e.what());
              }
              return std::string();
            }())
                .find("Assertion: FALSE @ sync.cpp"),
            std::string::npos);
  sync.reset();  // three states stored: ten releases, seven of them empty
  EXPECT_EQ(rec.releases, 10);
  EXPECT_EQ(rec.null_releases, 7);
}

// Without players there is nothing to predict: frames are stored, never rolled back, and a read
// gives an empty mask over cleared values.
TEST_F(SyncTest, NoPlayersNoQueues) {
  Sync empty(nullptr);
  rec.sync = &empty;
  SyncConfig config{{True, Save, Load, Dump, Release, Step, Notify}, 8, 0, 0};
  empty.Configure(config);
  for (int f = 0; f < 3; f++) {
    empty.NextFrame();
    empty.ConfirmThrough(f);
    empty.VerifyPredictions();
  }
  EXPECT_EQ(empty.FrameCount(), 3);
  EXPECT_EQ(empty.EarliestIncorrectFrame(), GameInput::NullFrame);
  EXPECT_EQ(rec.saves, (std::vector<int>{1, 2, 3}));
  EXPECT_TRUE(rec.loads.empty());
  EXPECT_EQ(rec.steps, 0);
  uint8_t values[4] = {0xAA, 0xAA, 0xAA, 0xAA};
  EXPECT_EQ(empty.ReadPredicted(values, 4), 0);
  EXPECT_EQ(std::vector<uint8_t>(values, values + 4), std::vector<uint8_t>(4, 0));
}

}  // namespace
