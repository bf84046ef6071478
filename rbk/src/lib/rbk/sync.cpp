/*
 * Keeps one input queue per player and a ring of saved game states, and uses them to repair frames
 * that ran on wrongly predicted input. Configure comes first. Inputs then enter through PushLocal
 * and PushRemote, ReadPredicted gives the current frame's set, and NextFrame advances the count
 * and saves the state. VerifyPredictions looks for the earliest wrong frame, reloads its state and
 * has on_step replay up to the present. ConfirmThrough moves the mark that limits how far local
 * input may run ahead.
 */
#include "rbk/sync.h"

#include <cstring>

#include "rbk/log.h"

namespace {
constexpr bool FALSE = false;  // the check's text names it
}  // namespace

Sync::Sync(ConnectStatus* connect_status) : _connect_status(connect_status) {}

Sync::~Sync() {
  // Every slot goes back to the hooks, also the ones never filled (then with null).
  for (StoredFrame& slot : _stored) {
    if (_hooks.on_release) _hooks.on_release(slot.buf);
    slot.buf = nullptr;
  }
}

void Sync::Configure(const SyncConfig& config) {
  _config = config;
  _hooks = config.hooks;
  _framecount = 0;
  _rolling_back = false;
  _prediction_frames = config.prediction_frames;
  BuildQueues();
}

void Sync::BuildQueues() {
  _queues.assign(static_cast<size_t>(_config.num_players), PlayerInputQueue(4));
  for (int i = 0; i < _config.num_players; i++) _queues[static_cast<size_t>(i)].Configure(i, _config.input_size);
}

bool Sync::PushLocal(int queue, GameInput& input) {
  // With 8 prediction frames and frame 10 confirmed, frame 17 is accepted and frame 18 refused.
  // The first test lets the opening 8 frames through whatever the confirmed mark is.
  if (_framecount >= _prediction_frames && _framecount - _confirmed_frame >= _prediction_frames) {
    RbkLog("Rejecting input from emulator: reached prediction barrier.\n");
    return false;
  }
  // NextFrame saves states from frame 1 on, so the starting state has to be saved here or a rewind
  // to frame 0 would find nothing.
  if (_framecount == 0) StoreFrame();
  RbkLog("Sending undelayed local frame %d to queue %d.\n", _framecount, queue);
  // The stamp goes into the caller's own record, which therefore carries its frame number after
  // the call.
  input.frame = _framecount;
  _queues[static_cast<size_t>(queue)].Push(input);
  return true;
}

void Sync::PushRemote(int queue, GameInput& input) { _queues[static_cast<size_t>(queue)].Push(input); }

void Sync::SetQueueDelay(int queue, int frames) { _queues[static_cast<size_t>(queue)]._frame_delay = frames; }

// A player disconnected before this frame reads as zeros and is flagged in the mask.
bool Sync::LostBefore(int queue, int frame) const {
  // Without a status table nobody counts as lost. With last frame 40, frame 40 is still read from
  // the queue and 41 is the first to be lost.
  return _connect_status && _connect_status[queue].disconnected() && frame > _connect_status[queue].last_frame();
}

int Sync::ReadPredicted(void* values, int size) {
  RBK_ASSERT(size >= _config.num_players * _config.input_size);
  auto* out = static_cast<uint8_t*>(values);
  // Clearing first is what makes a lost player's share zero, since the loop skips it. If player 1
  // is lost, the mask is 2.
  std::memset(out, 0, static_cast<size_t>(size));
  int mask = 0;
  for (int i = 0; i < _config.num_players; i++) {
    if (LostBefore(i, _framecount)) {
      mask |= 1 << i;
      continue;
    }
    GameInput input;
    _queues[static_cast<size_t>(i)].InputAt(_framecount, input);
    std::memcpy(out + i * _config.input_size, input.bits, static_cast<size_t>(_config.input_size));
  }
  return mask;
}

int Sync::ReadConfirmed(void* values, int size, int frame) {
  RBK_ASSERT(size >= _config.num_players * _config.input_size);
  auto* out = static_cast<uint8_t*>(values);
  std::memset(out, 0, static_cast<size_t>(size));
  int mask = 0;
  for (int i = 0; i < _config.num_players; i++) {
    if (LostBefore(i, frame)) {
      mask |= 1 << i;
      continue;
    }
    GameInput input;
    // An input not yet confirmed leaves zeros without setting a mask bit, so the mask reports
    // disconnection only.
    if (_queues[static_cast<size_t>(i)].ConfirmedAt(frame, input))
      std::memcpy(out + i * _config.input_size, input.bits, static_cast<size_t>(_config.input_size));
  }
  return mask;
}

// Call this after the game has run the frame: the state saved under the new count is the one that
// frame starts from.
void Sync::NextFrame() {
  _framecount++;
  StoreFrame();
}

void Sync::StoreFrame() {
  StoredFrame& slot = _stored[_stored_head];
  // The ring has come round to a used slot. Its buffer must be released before on_save overwrites
  // the pointer, or it would leak.
  if (slot.buf) {
    _hooks.on_release(slot.buf);
    slot.buf = nullptr;
  }
  slot.frame = _framecount;
  _hooks.on_save(&slot.buf, &slot.cbuf, &slot.checksum, slot.frame);
  RbkLog("=== Saved frame info %d (size: %d  checksum: %08x).\n", slot.frame, slot.cbuf,
         static_cast<unsigned>(slot.checksum));
  _stored_head = (_stored_head + 1) % kStoredFrames;
}

// Only the latest kStoredFrames saves exist, so a rewind further back ends in the assertion.
int Sync::FindStoredFrame(int frame) {
  for (int i = 0; i < kStoredFrames; i++)
    if (_stored[i].frame == frame) return i;
  RBK_ASSERT(FALSE);
  return -1;
}

void Sync::RestoreFrame(int frame) {
  // The game already stands at the start of this frame, so no load is needed.
  if (frame == _framecount) {
    RbkLog("Skipping NOP.\n");
    return;
  }
  int i = FindStoredFrame(frame);
  _stored_head = i;
  StoredFrame* state = &_stored[i];
  RbkLog("=== Loading frame info %d (size: %d  checksum: %08x).\n", state->frame, state->cbuf,
         static_cast<unsigned>(state->checksum));
  RBK_ASSERT(state->buf && state->cbuf);
  _hooks.on_load(state->buf, state->cbuf);
  _framecount = state->frame;
  // Saving resumes just behind the loaded slot: after loading slot 2, the next replayed frame
  // overwrites slot 3, replacing the state built on wrong input.
  _stored_head = (i + 1) % kStoredFrames;
}

StoredFrame& Sync::LastStoredFrame() {
  // The head names the next slot to write, so the newest save lies one before it, wrapping from 0
  // to the last slot.
  int i = _stored_head == 0 ? kStoredFrames - 1 : _stored_head - 1;
  return _stored[i];
}

void Sync::ConfirmThrough(int frame) {
  _confirmed_frame = frame;
  // The confirmed frame itself is held back: confirming 10 passes 9 to the queues.
  if (frame > 0)
    for (PlayerInputQueue& queue : _queues) queue.DropConfirmed(frame - 1);
}

int Sync::EarliestIncorrectFrame() const {
  int first = GameInput::NullFrame;
  for (const PlayerInputQueue& queue : _queues) {
    int incorrect = queue.FirstIncorrectFrame();
    // NullFrame means a queue has no wrong prediction, so it is ruled out before comparing.
    // Reports of 14 and 11 give 11.
    if (incorrect != GameInput::NullFrame && (first == GameInput::NullFrame || incorrect < first)) first = incorrect;
  }
  return first;
}

void Sync::VerifyPredictions() {
  int first = GameInput::NullFrame;
  for (int i = 0; i < _config.num_players; i++) {
    int incorrect = _queues[static_cast<size_t>(i)].FirstIncorrectFrame();
    RbkLog("considering incorrect frame %d reported by queue %d.\n", incorrect, i);
    if (incorrect != GameInput::NullFrame && (first == GameInput::NullFrame || incorrect < first)) first = incorrect;
  }
  if (first != GameInput::NullFrame) RewindAndReplay(first);
  else RbkLog("prediction ok.  proceeding.\n");
}

void Sync::RewindAndReplay(int seek_to) {
  // Kept aside because RestoreFrame sets the count back. From frame 20 to 17 this makes three
  // steps, for 17, 18 and 19. Each on_step must lead to exactly one NextFrame, or the closing
  // assertion fails.
  int framecount = _framecount;
  RbkLog("Catching up\n");
  _rolling_back = true;
  RestoreFrame(seek_to);
  RBK_ASSERT(_framecount == seek_to);
  for (PlayerInputQueue& queue : _queues) queue.ClearPrediction(seek_to);
  for (int i = 0; i < framecount - seek_to; i++) _hooks.on_step(0);
  RBK_ASSERT(_framecount == framecount);
  _rolling_back = false;
  RbkLog("---\n");
}

// Hands out one event per call, oldest first; out stays unchanged when there is none.
bool Sync::PollEvent(Event& out) {
  if (_events.empty()) return false;
  out = _events.front();
  _events.pop();
  return true;
}
