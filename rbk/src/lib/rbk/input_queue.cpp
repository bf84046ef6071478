/*
 * Keeps one player's inputs in a ring by frame number and guesses the ones that have not arrived.
 * Push shifts an input by the frame delay and stores it, while InputAt returns a stored input or
 * repeats the last one as a prediction. Stored inputs are checked against that prediction, and the
 * first mismatch is kept in _first_incorrect_frame. ClearPrediction must then run before InputAt
 * is used again; DropConfirmed releases old entries.
 */
#include "rbk/input_queue.h"

#include <algorithm>
#include <cstdio>

#define QCHECK(cond) RBK_ASSERT_VIA(cond, TraceSink)

PlayerInputQueue::PlayerInputQueue(int input_size) { Configure(-1, input_size); }

void PlayerInputQueue::Configure(int queue_id, int input_size) {
  _queue_id = queue_id;
  _head = _tail = _length = 0;
  _awaiting_first = true;
  _last_user_added_frame = _last_added_frame = GameInput::NullFrame;
  _first_incorrect_frame = _last_requested_frame = GameInput::NullFrame;
  _frame_delay = 0;
  _prediction.Assign(GameInput::NullFrame, nullptr, input_size);
  // Zero entries of frame 0, so padding before the first input copies an all-zero input.
  for (GameInput& entry : _inputs) entry.Assign(0, nullptr, input_size);
}

void PlayerInputQueue::Trace(const char* format, ...) const {
  if (!RbkLogEnabled()) return;
  char line[1024];
  int used = std::snprintf(line, sizeof(line), "input q%d | ", _queue_id);
  va_list args;
  va_start(args, format);
  std::vsnprintf(line + used, sizeof(line) - static_cast<size_t>(used), format, args);
  va_end(args);
  RbkLog("%s", line);
}

// Static with an untyped self pointer, so it can be passed as a plain callback. The "%s" keeps
// percent signs in the line from being read as formats.
void PlayerInputQueue::TraceSink(const void* self, const char* line) {
  static_cast<const PlayerInputQueue*>(self)->Trace("%s", line);
}

void PlayerInputQueue::Push(GameInput& input) {
  Trace("adding input frame number %d to queue.\n", input.frame);
  // Callers push consecutive frames, counted before the delay is added.
  QCHECK(_last_user_added_frame == GameInput::NullFrame || input.frame == _last_user_added_frame + 1);
  _last_user_added_frame = input.frame;
  int new_frame = PlaceFrame(input.frame);
  if (new_frame != GameInput::NullFrame) StoreDelayed(input, new_frame);
  // Tells the caller where the input landed, or NullFrame if it was dropped.
  input.frame = new_frame;
}

int PlayerInputQueue::PlaceFrame(int frame) {
  Trace("advancing queue head to frame %d.\n", frame);
  int expected = _awaiting_first ? 0 : _inputs[PreviousFrame(_head)].frame + 1;
  frame += _frame_delay;
  // Happens when the delay shrinks: at delay 2, frame 5 was stored as 7; at delay 1, frame 6 also
  // maps to 7 while 8 is expected, so it is dropped.
  if (expected > frame) {
    Trace("Dropping input frame %d (expected next frame to be %d).\n", frame, expected);
    return GameInput::NullFrame;
  }
  // Fills the gap when the delay grows. A first input at frame 0 with delay 2 stores zero inputs
  // as frames 0 and 1, then returns 2.
  while (expected < frame) {
    Trace("Adding padding frame %d to account for change in frame delay.\n", expected);
    GameInput last = _inputs[PreviousFrame(_head)];
    StoreDelayed(last, expected);
    expected++;
  }
  QCHECK(frame == 0 || frame == _inputs[PreviousFrame(_head)].frame + 1);
  return frame;
}

void PlayerInputQueue::StoreDelayed(const GameInput& input, int frame_number) {
  Trace("adding delayed input frame number %d to queue.\n", frame_number);
  QCHECK(input.size == _prediction.size);
  QCHECK(_last_added_frame == GameInput::NullFrame || frame_number == _last_added_frame + 1);
  QCHECK(frame_number == 0 || _inputs[PreviousFrame(_head)].frame == frame_number - 1);

  // Frames start at 0 and have no gaps, so a frame's slot is its number modulo the ring length.
  // ConfirmedAt relies on this.
  _inputs[_head] = input;
  _inputs[_head].frame = frame_number;
  _head = (_head + 1) % INPUT_QUEUE_LENGTH;
  _length++;
  _awaiting_first = false;
  _last_added_frame = frame_number;

  if (_prediction.frame != GameInput::NullFrame) {
    QCHECK(frame_number == _prediction.frame);
    // Only bits are compared, since input may still carry its number from before the delay or, for
    // padding, that of the previous frame. Later mismatches don't replace the first.
    if (_first_incorrect_frame == GameInput::NullFrame && !_prediction.SameAs(input, true)) {
      Trace("frame %d does not match prediction.  marking error.\n", frame_number);
      _first_incorrect_frame = frame_number;
    }
    // If frame 4 was the last stored and 5 to 7 were predicted, matching arrivals move
    // _prediction.frame from 5 to 7, and the match at 7 ends prediction. After a mismatch it keeps
    // counting until ClearPrediction.
    if (_prediction.frame == _last_requested_frame && _first_incorrect_frame == GameInput::NullFrame) {
      Trace("prediction is correct!  dumping out of prediction mode.\n");
      _prediction.frame = GameInput::NullFrame;
    } else {
      _prediction.frame++;
    }
  }
  QCHECK(_length <= INPUT_QUEUE_LENGTH);
}

// Returns true for a stored input and false for a guess. A known wrong prediction must be cleared
// first.
bool PlayerInputQueue::InputAt(int requested_frame, GameInput& out) {
  Trace("requesting input frame %d.\n", requested_frame);
  QCHECK(_first_incorrect_frame == GameInput::NullFrame);
  _last_requested_frame = requested_frame;
  QCHECK(requested_frame >= _inputs[_tail].frame);

  if (_prediction.frame == GameInput::NullFrame) {
    // With frame 3 at the tail and a length of 5, offsets 0 to 4 cover frames 3 to 7; a request
    // for 8 needs a prediction.
    int offset = requested_frame - _inputs[_tail].frame;
    if (offset < _length) {
      int slot = (_tail + offset) % INPUT_QUEUE_LENGTH;
      QCHECK(_inputs[slot].frame == requested_frame);
      out = _inputs[slot];
      Trace("returning confirmed frame number %d.\n", out.frame);
      return true;
    }
    if (requested_frame == 0) {
      Trace("basing new prediction frame from nothing, you're client wants frame 0.\n");
      _prediction.Assign(_prediction.frame, nullptr, _prediction.size);
    } else if (_last_added_frame == GameInput::NullFrame) {
      Trace("basing new prediction frame from nothing, since we have no frames yet.\n");
      _prediction.Assign(_prediction.frame, nullptr, _prediction.size);
    } else {
      Trace("basing new prediction frame from previously added frame (queue entry:%d, frame:%d).\n",
            PreviousFrame(_head), _inputs[PreviousFrame(_head)].frame);
      _prediction = _inputs[PreviousFrame(_head)];
    }
    // Names the next frame due to arrive, not the one requested: after frame 4, a request for 6
    // sets this to 5, while out.frame becomes 6.
    _prediction.frame++;
  }
  QCHECK(_prediction.frame >= 0);
  out = _prediction;
  out.frame = requested_frame;
  Trace("returning prediction frame number %d (%d).\n", requested_frame, _prediction.frame);
  return false;
}

bool PlayerInputQueue::ConfirmedAt(int requested_frame, GameInput& out) const {
  QCHECK(_first_incorrect_frame == GameInput::NullFrame || requested_frame < _first_incorrect_frame);
  // A negative number would give a negative index from the modulo.
  if (requested_frame < 0) return false;
  const GameInput& entry = _inputs[requested_frame % INPUT_QUEUE_LENGTH];
  // The slot may hold a different frame, either because the ring has wrapped or because this one
  // has not arrived. The tail is not consulted, so a dropped entry is still found until it is
  // overwritten.
  if (entry.frame != requested_frame) return false;
  out = entry;
  return true;
}

void PlayerInputQueue::DropConfirmed(int frame) {
  QCHECK(frame >= 0);
  // Inputs beyond the last frame asked for have not been handed out by InputAt yet, so they must
  // stay.
  if (_last_requested_frame != GameInput::NullFrame) frame = std::min(frame, _last_requested_frame);
  Trace("discarding confirmed frames up to %d (last_added:%d length:%d [head:%d tail:%d]).\n", frame,
        _last_added_frame, _length, _head, _tail);
  if (frame >= _last_added_frame) {
    _tail = _head;
    _length = 0;
  } else {
    // Dropping up to frame 5 from a queue holding 3 to 7 gives an offset of 3, leaving 6 and 7. A
    // frame just before the tail gives 0 and removes nothing.
    int offset = frame - _inputs[_tail].frame + 1;
    Trace("difference of %d frames.\n", offset);
    QCHECK(offset >= 0);
    _tail = (_tail + offset) % INPUT_QUEUE_LENGTH;
    _length -= offset;
  }
  Trace("after discarding, new tail is %d (frame:%d).\n", _tail, _inputs[_tail].frame);
  QCHECK(_length >= 0);
}

void PlayerInputQueue::ClearPrediction(int frame) {
  // The rewind must reach back to the first wrong frame or earlier, otherwise a frame played with
  // a bad guess would stand.
  QCHECK(_first_incorrect_frame == GameInput::NullFrame || frame <= _first_incorrect_frame);
  Trace("resetting all prediction errors back to frame %d.\n", frame);
  _prediction.frame = GameInput::NullFrame;
  _first_incorrect_frame = GameInput::NullFrame;
  // Stored inputs are kept, so the replay finds the real ones. Until the next InputAt,
  // DropConfirmed has no requested frame to limit it.
  _last_requested_frame = GameInput::NullFrame;
}
