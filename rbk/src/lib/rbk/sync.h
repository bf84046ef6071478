// The rollback core: counts frames, keeps one input queue per player, hands out every player's
// input for the current frame, refuses local input past the prediction barrier, stores the state
// of each frame through the hooks, and rewinds and replays when a prediction was wrong.
#pragma once

#include <cstdint>
#include <vector>

#include "rbk/game_input.h"
#include "rbk/input_queue.h"
#include "rbk/network/connect_status.h"
#include "rbk/ring_buffer.h"
#include "rbk/session.h"

struct SyncConfig {
  SessionHooks hooks;
  int prediction_frames;
  int num_players;
  int input_size;
};

struct StoredFrame {
  uint8_t* buf = nullptr;  // made by on_save, released only through on_release
  int cbuf = 0;
  int frame = 0;
  int checksum = 0;
};

class Sync {
 public:
  static constexpr int kStoredFrames = 10;

  explicit Sync(ConnectStatus* connect_status);
  virtual ~Sync();
  Sync(const Sync&) = delete;
  Sync& operator=(const Sync&) = delete;

  void Configure(const SyncConfig& config);

  bool PushLocal(int queue, GameInput& input);
  void PushRemote(int queue, GameInput& input);
  void SetQueueDelay(int queue, int frames);
  int ReadPredicted(void* values, int size);
  int ReadConfirmed(void* values, int size, int frame);

  void NextFrame();
  void StoreFrame();
  void RestoreFrame(int frame);
  StoredFrame& LastStoredFrame();
  int FindStoredFrame(int frame);

  void ConfirmThrough(int frame);
  void VerifyPredictions();
  void RewindAndReplay(int seek_to);
  // The earliest frame that any queue has marked mispredicted, NullFrame when none.
  int EarliestIncorrectFrame() const;

  struct Event {
    uint8_t bytes[32];
  };
  bool PollEvent(Event& out);

  int FrameCount() const { return _framecount; }
  bool InRollback() const { return _rolling_back; }
  int ConfirmedFrame() const { return _confirmed_frame; }
  const PlayerInputQueue& Queue(int i) const { return _queues[static_cast<size_t>(i)]; }
  const StoredFrame& Slot(int i) const { return _stored[i]; }
  int StoredHead() const { return _stored_head; }

 private:
  void BuildQueues();
  bool LostBefore(int queue, int frame) const;

  SessionHooks _hooks{};
  StoredFrame _stored[kStoredFrames];
  int _stored_head = 0;
  SyncConfig _config{};
  bool _rolling_back = false;
  int _confirmed_frame = -1;
  int _framecount = 0;
  int _prediction_frames = 0;
  std::vector<PlayerInputQueue> _queues;
  FixedRing<Event, 32> _events;
  ConnectStatus* _connect_status;
};
