// Game input, the bit vector and the input queue.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "rbk/bitvector.h"
#include "rbk/game_input.h"
#include "rbk/input_queue.h"
#include "rbk_support.h"

namespace {

GameInput Input(int frame, std::initializer_list<uint8_t> bytes) {
  GameInput input;
  std::vector<uint8_t> v(bytes);
  input.Assign(frame, v.data(), static_cast<int>(v.size()));
  return input;
}

std::string ThrownText(const std::function<void()>& f) {
  try {
    f();
  } catch (const std::runtime_error& e) {
    return e.what();
  }
  return "";
}

TEST(GameInput, DescribeTexts) {
  struct Case {
    int frame;
    std::vector<uint8_t> bytes;
    bool show_frame;
    int buffer;
    const char* text;
  } cases[] = {
      {7, {0x05, 0x80}, true, 1024, "(frame:7 size:2  0  2 15 )"},
      {7, {0x05, 0x80}, false, 1024, "(size:2  0  2 15 )"},
      {-1, {0x00}, true, 1024, "(frame:-1 size:1 )"},
      {3, {0xFF}, false, 12, "(size:1  0 "},  // cut at the buffer, never past it
  };
  for (const Case& c : cases) {
    GameInput input;
    input.Assign(c.frame, c.bytes.data(), static_cast<int>(c.bytes.size()));
    char text[1024];
    input.Describe(text, c.buffer, c.show_frame);
    EXPECT_STREQ(text, c.text);
  }
  // The longest description, every one of 144 bits set, fits the protocol's 1024 bytes.
  std::vector<uint8_t> all(18, 0xFF);
  GameInput input;
  input.Assign(0, all.data(), 18);
  char text[1024];
  input.Describe(text, sizeof(text), true);
  EXPECT_EQ(std::string(text).substr(std::string(text).size() - 5), "143 )");
}

TEST(GameInput, AssignSizeChecks) {
  GameInput input;
  EXPECT_NE(ThrownText([&] { input.Assign(0, nullptr, 0); }).find("Assertion: isize @"), std::string::npos);
  EXPECT_NE(ThrownText([&] { input.Assign(0, nullptr, 19); })
                .find("isize <= GAMEINPUT_MAX_BYTES * GAMEINPUT_MAX_PLAYERS"),
            std::string::npos);
  uint8_t bytes[18] = {1, 2, 3};
  input.Assign(4, bytes, 18);
  EXPECT_EQ(input.size, 18);
  EXPECT_EQ(input.bits[2], 3);
}

TEST(GameInput, SameAs) {
  EXPECT_TRUE(Input(1, {0x10}).SameAs(Input(2, {0x10}), true));
  EXPECT_FALSE(Input(1, {0x10}).SameAs(Input(2, {0x10}), false));
  EXPECT_FALSE(Input(1, {0x10}).SameAs(Input(1, {0x11}), true));
  EXPECT_FALSE(Input(1, {0x10}).SameAs(Input(1, {0x10, 0x00}), true));
}

TEST(BitVector, IndexAtAnOffset) {
  uint8_t buffer[4] = {0xFF, 0xFF, 0xFF, 0xFF};
  int offset = 3;
  BitWriteIndex(buffer, 5, offset);
  EXPECT_EQ(offset, 11);
  // Bits 3 and 5 set, 4 and 6 to 10 clear, the rest untouched.
  EXPECT_EQ(buffer[0], 0x2F);
  EXPECT_EQ(buffer[1], 0xF8);
  offset = 3;
  EXPECT_EQ(BitReadIndex(buffer, offset), 5);
  EXPECT_EQ(offset, 11);
  offset = 0;
  EXPECT_THROW(BitWriteIndex(buffer, 256, offset), std::runtime_error);
}

class Queue : public ::testing::Test {
 protected:
  FakePlatform platform;
  PlayerInputQueue queue{4};
  void SetUp() override { queue.Configure(0, 1); }
  // Pushes the user frames first..last with input bytes equal to the frame; returns the stored frames.
  std::vector<int> PushFrames(int first, int last) {
    std::vector<int> stored;
    for (int f = first; f <= last; f++) {
      GameInput input = Input(f, {static_cast<uint8_t>(f)});
      queue.Push(input);
      stored.push_back(input.frame);
    }
    return stored;
  }
  GameInput At(int frame, bool* confirmed = nullptr) {
    GameInput out{};
    bool c = queue.InputAt(frame, out);
    if (confirmed) *confirmed = c;
    return out;
  }
};

TEST_F(Queue, DelayPadsAndDrops) {
  queue._frame_delay = 2;
  EXPECT_EQ(PushFrames(0, 0), (std::vector<int>{2}));
  bool confirmed = false;
  GameInput first = At(0, &confirmed);
  EXPECT_TRUE(confirmed);
  EXPECT_EQ(first.bits[0], 0);  // padding before the first input is all zero

  PushFrames(1, 9);  // stored at 3..11
  queue._frame_delay = 3;
  EXPECT_EQ(PushFrames(10, 10), (std::vector<int>{13}));  // 12 repeats the input of 11
  EXPECT_EQ(At(12).bits[0], 9);
  EXPECT_EQ(At(13).bits[0], 10);

  queue.Configure(0, 1);
  queue._frame_delay = 3;
  PushFrames(0, 9);  // up to 12
  queue._frame_delay = 2;
  EXPECT_EQ(PushFrames(10, 11), (std::vector<int>{GameInput::NullFrame, 13}));
}

TEST_F(Queue, PredictionRunsUntilTheInputsArrive) {
  bool confirmed = true;
  GameInput empty = At(0, &confirmed);
  EXPECT_FALSE(confirmed);
  EXPECT_EQ(empty.frame, 0);
  EXPECT_EQ(empty.bits[0], 0);

  queue.Configure(0, 1);
  PushFrames(0, 4);
  for (int f : {5, 6, 7}) {
    GameInput predicted = At(f, &confirmed);
    EXPECT_FALSE(confirmed);
    EXPECT_EQ(predicted.bits[0], 4);
  }
  for (int f : {5, 6, 7}) {
    GameInput same = Input(f, {4});
    queue.Push(same);
  }
  EXPECT_EQ(queue.PredictionFrame(), GameInput::NullFrame);  // correct: out of prediction mode
  EXPECT_EQ(queue.FirstIncorrectFrame(), GameInput::NullFrame);
  EXPECT_EQ(At(8).bits[0], 4);  // a new prediction from the frame-7 input
}

TEST_F(Queue, FirstMispredictionStaysMarked) {
  PushFrames(0, 4);
  At(5), At(6), At(7);
  for (auto [frame, byte] : {std::pair{5, 4}, {6, 9}, {7, 8}}) {
    GameInput input = Input(frame, {static_cast<uint8_t>(byte)});
    queue.Push(input);
  }
  EXPECT_EQ(queue.FirstIncorrectFrame(), 6);
  EXPECT_THROW(At(8), std::runtime_error);  // the owner must roll back first
  queue.ClearPrediction(6);
  EXPECT_EQ(queue.FirstIncorrectFrame(), GameInput::NullFrame);
  EXPECT_EQ(At(6).bits[0], 9);
}

TEST_F(Queue, DropConfirmedBounds) {
  PushFrames(0, 11);
  At(7);
  queue.DropConfirmed(10);  // never past what the game asked for
  EXPECT_EQ(queue.Length(), 4);
  queue.ClearPrediction(8);
  queue.DropConfirmed(20);
  EXPECT_EQ(queue.Length(), 0);
  EXPECT_EQ(queue.Tail(), queue.Head());
}

// The confirmed input is looked for at (tail + offset) mod 128; once confirmed frames were dropped
// the slot differs from the offset.
TEST_F(Queue, ConfirmedFrameAfterTheTailMoved) {
  for (int round = 0; round < 3; round++) {
    int base = round * 100;
    if (round == 0) PushFrames(0, 99);
    else PushFrames(base, base + 99);
    queue.DropConfirmed(base + 89);
    for (int f = base + 90; f <= base + 99; f++) {
      bool confirmed = false;
      GameInput input = At(f, &confirmed);
      EXPECT_TRUE(confirmed);
      EXPECT_EQ(input.frame, f);
      EXPECT_EQ(input.bits[0], static_cast<uint8_t>(f));
    }
    queue.ClearPrediction(base + 99);
  }
}

TEST_F(Queue, RingHoldsAtMost128) {
  PushFrames(0, 127);
  EXPECT_NE(ThrownText([&] { PushFrames(128, 128); }).find("_length <= INPUT_QUEUE_LENGTH"), std::string::npos);
}

}  // namespace
