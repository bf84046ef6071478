// The one-machine determinism test: plays every frame, keeps what each produced, and after every
// check distance rewinds to the last verified frame, replays with the recorded inputs and compares.
#pragma once

#include <cstdio>
#include <vector>

#include "rbk/game_input.h"
#include "rbk/ring_buffer.h"
#include "rbk/session.h"
#include "rbk/sync.h"

struct SyncTestRecord {
  int frame = 0;
  int checksum = 0;
  std::vector<uint8_t> buffer;  // a copy of the stored state
  GameInput input{};
};

class SyncTestBackend : public RbkSession {
 public:
  SyncTestBackend(const SessionHooks* hooks, const char* game_name, int num_players, int check_distance);
  ~SyncTestBackend() override;

  SessionResult Pump(int timeout_ms) override;
  SessionResult RegisterPlayer(const SessionPlayer* player, int* handle) override;
  SessionResult SubmitInput(int handle, const void* values, int size) override;
  SessionResult GatherInputs(void* values, int size, int* disconnect_flags) override;
  SessionResult EndFrame() override;
  virtual SessionResult WriteSyncLog(const char* format, va_list args);

 private:
  [[noreturn]] void ReportDesync(const char* format, ...) RBK_PRINTF(2, 3);
  void OpenSyncLog();
  void CloseSyncLog();

  SessionHooks _hooks;
  Sync _sync;
  int _num_players;
  int _check_distance;
  int _last_verified = 0;
  bool _rolling_back = false;
  bool _running = false;
  FILE* _sync_log = nullptr;
  char _game[128] = {};
  GameInput _current_input{};
  GameInput _last_input{};
  FixedRing<SyncTestRecord, 32> _saved_frames;
};
