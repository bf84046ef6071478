// One player's inputs by frame: applies the frame delay, answers with the confirmed input or a
// prediction, and marks the first frame whose arriving input differed from what was predicted.
#pragma once

#include "rbk/game_input.h"
#include "rbk/log.h"

constexpr int INPUT_QUEUE_LENGTH = 128;

class PlayerInputQueue {
 public:
  explicit PlayerInputQueue(int input_size = 4);
  void Configure(int queue_id, int input_size);

  // On return input.frame holds the frame it was stored under, NullFrame when it was dropped.
  void Push(GameInput& input);
  bool InputAt(int requested_frame, GameInput& out);
  bool ConfirmedAt(int requested_frame, GameInput& out) const;
  void DropConfirmed(int frame);
  void ClearPrediction(int frame);
  int FirstIncorrectFrame() const { return _first_incorrect_frame; }

  int _frame_delay = 0;  // written by Sync::SetQueueDelay; takes effect at the next Push

  // Read by tests.
  int Length() const { return _length; }
  int Head() const { return _head; }
  int Tail() const { return _tail; }
  int LastRequestedFrame() const { return _last_requested_frame; }
  int PredictionFrame() const { return _prediction.frame; }

 private:
  int PlaceFrame(int frame);
  void StoreDelayed(const GameInput& input, int frame_number);
  void Trace(const char* format, ...) const RBK_PRINTF(2, 3);
  static void TraceSink(const void* self, const char* line);

  static int PreviousFrame(int slot) { return slot == 0 ? INPUT_QUEUE_LENGTH - 1 : slot - 1; }

  int _queue_id = -1;
  int _head = 0;
  int _tail = 0;
  int _length = 0;
  bool _awaiting_first = true;
  int _last_user_added_frame = GameInput::NullFrame;
  int _last_added_frame = GameInput::NullFrame;
  int _first_incorrect_frame = GameInput::NullFrame;
  int _last_requested_frame = GameInput::NullFrame;
  GameInput _inputs[INPUT_QUEUE_LENGTH];
  GameInput _prediction;
};
