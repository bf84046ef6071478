/*
 * Runs a game against itself to expose steps that don't repeat exactly. Pump opens the session,
 * then each frame goes through SubmitInput, GatherInputs and EndFrame, which records the input and
 * checksum. Once enough frames are recorded, EndFrame restores the older state and drives the game
 * through on_step, which re-enters GatherInputs and EndFrame. The _rolling_back flag tells those
 * two methods to use recorded input and to record nothing new.
 */
#include "rbk/backends/synctest.h"

#include <cstring>
#include <filesystem>
#include <memory>
#include <stdexcept>

#include "rbk/log.h"
#include "rbk/platform.h"

SyncTestBackend::SyncTestBackend(const SessionHooks* hooks, const char* game_name, int num_players,
                                 int check_distance)
    : _hooks(*hooks), _sync(nullptr), _num_players(num_players), _check_distance(check_distance) {
  std::snprintf(_game, sizeof(_game), "%s", game_name);
  // A null source gives a zeroed input of the full 18 bytes, so players can be merged in at their
  // own offsets.
  _current_input.Assign(GameInput::NullFrame, nullptr, GAMEINPUT_CAPACITY);
  _last_input = _current_input;
  SyncConfig config{};
  config.hooks = _hooks;
  config.prediction_frames = 8;
  // Player count and input size are zero because this class gathers the inputs itself in
  // _current_input.
  config.num_players = 0;
  config.input_size = 0;
  _sync.Configure(config);
  _hooks.on_start(_game);
}

SyncTestBackend::~SyncTestBackend() { CloseSyncLog(); }

SessionResult SyncTestBackend::Pump(int) {
  if (!_running) {
    SessionEvent event{SessionEventCode::SessionRunning, {0, 0, 0}};
    _hooks.on_notify(&event);
    // Set after the hook returns, so input submitted from inside the notification still gets
    // Syncing.
    _running = true;
  }
  return SessionResult::Ok;
}

SessionResult SyncTestBackend::RegisterPlayer(const SessionPlayer* player, int* handle) {
  if (player->number < 1 || player->number > _num_players) return SessionResult::BadPlayerNumber;
  *handle = player->number - 1;
  return SessionResult::Ok;
}

SessionResult SyncTestBackend::SubmitInput(int handle, const void* values, int size) {
  if (!_running) return SessionResult::Syncing;
  if (size <= 0) return SessionResult::Ok;
  // The player's bytes must lie inside the 18 input bytes.
  if (handle < 0 || handle >= GAMEINPUT_CAPACITY || (handle + 1) * size > GAMEINPUT_CAPACITY)
    return SessionResult::BadHandle;
  const auto* bytes = static_cast<const uint8_t*>(values);
  // Handle 1 with size 2 fills bytes 2 and 3. Bits are OR-ed, so repeated submissions in one frame
  // add up until EndFrame clears them.
  for (int i = 0; i < size; i++) _current_input.bits[handle * size + i] |= bytes[i];
  return SessionResult::Ok;
}

SessionResult SyncTestBackend::GatherInputs(void* values, int size, int* disconnect_flags) {
  OpenSyncLog();
  if (_rolling_back) {
    // The record stays at the front while the step runs; EndFrame's loop removes it only
    // afterwards.
    _last_input = _saved_frames.front().input;
  } else {
    // The first rewind goes back to frame 0, so that state must be stored before the game
    // advances.
    if (_sync.FrameCount() == 0) _sync.StoreFrame();
    _last_input = _current_input;
  }
  if (size > GAMEINPUT_CAPACITY) size = GAMEINPUT_CAPACITY;
  if (size > 0) std::memcpy(values, _last_input.bits, static_cast<size_t>(size));
  if (disconnect_flags) *disconnect_flags = 0;
  return SessionResult::Ok;
}

SessionResult SyncTestBackend::EndFrame() {
  _sync.NextFrame();
  std::memset(_current_input.bits, 0, sizeof(_current_input.bits));
  RbkLog("End of frame(%d)...\n", _sync.FrameCount());
  CloseSyncLog();
  // A replayed frame stops here; going on would queue it again and could start a nested rewind.
  if (_rolling_back) return SessionResult::Ok;

  int frame = _sync.FrameCount();
  StoredFrame& stored = _sync.LastStoredFrame();
  SyncTestRecord record;
  record.frame = frame;
  record.checksum = stored.checksum;
  if (stored.buf && stored.cbuf > 0) record.buffer.assign(stored.buf, stored.buf + stored.cbuf);
  record.input = _last_input;
  _saved_frames.push(std::move(record));

  // With a distance of 3 and _last_verified at 0, frames 1 to 3 are recorded, then frame 0 is
  // restored and the three are replayed. _last_verified becomes 3 and the next check comes at
  // frame 6. The records of one distance must fit in _saved_frames.
  if (frame - _last_verified == _check_distance) {
    _sync.RestoreFrame(_last_verified);
    _rolling_back = true;
    while (!_saved_frames.empty()) {
      _hooks.on_step(0);
      SyncTestRecord info = std::move(_saved_frames.front());
      _saved_frames.pop();
      if (info.frame != _sync.FrameCount())
        ReportDesync("Frame number %d does not match saved frame number %d", info.frame, frame);
      StoredFrame& replayed = _sync.LastStoredFrame();
      // Only checksums decide; the state bytes serve the two dumps, which must be written first
      // because ReportDesync throws.
      if (info.checksum != replayed.checksum) {
        char name[64];
        std::snprintf(name, sizeof(name), "synclogs/state-%04d-original.log", _sync.FrameCount());
        _hooks.on_dump(name, info.buffer.data(), static_cast<int>(info.buffer.size()));
        std::snprintf(name, sizeof(name), "synclogs/state-%04d-replay.log", _sync.FrameCount());
        _hooks.on_dump(name, replayed.buf, replayed.cbuf);
        ReportDesync("Checksum for frame %d does not match saved (%d != %d)", frame, replayed.checksum,
                     info.checksum);
      }
      std::printf("Checksum %08d for frame %d matches.\n", replayed.checksum, info.frame);
    }
    _last_verified = frame;
    _rolling_back = false;
  }
  return SessionResult::Ok;
}

SessionResult SyncTestBackend::WriteSyncLog(const char* format, va_list args) {
  if (_sync_log) std::vfprintf(_sync_log, format, args);
  return SessionResult::Ok;
}

void SyncTestBackend::ReportDesync(const char* format, ...) {
  char message[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(message, sizeof(message), format, args);
  va_end(args);
  std::printf("%s\n", message);
  // Flushed before the throw, so the message is out even if the exception ends the process.
  std::fflush(stdout);
  RbkGetPlatform().debug_output(message);
  CloseSyncLog();
  throw std::runtime_error(message);
}

void SyncTestBackend::OpenSyncLog() {
  CloseSyncLog();
  std::error_code ignored;
  std::filesystem::create_directory("synclogs", ignored);
  char name[192];
  // Frame 7 gives log-0007-original.log and log-0007-replay.log, so the two runs can be compared
  // file by file. If the file cannot be opened, _sync_log is null and writes are skipped.
  std::snprintf(name, sizeof(name), "synclogs/%s-%04d-%s.log", "log", _sync.FrameCount(),
                _rolling_back ? "replay" : "original");
  _sync_log = std::fopen(name, "w");
}

void SyncTestBackend::CloseSyncLog() {
  if (!_sync_log) return;
  std::fputs("Closing log file.\n", _sync_log);
  std::fclose(_sync_log);
  // Clearing the pointer makes repeated calls harmless, as when OpenSyncLog or the destructor
  // follows EndFrame.
  _sync_log = nullptr;
}

int SessionOpenSyncTest(RbkSession** out, const SessionHooks* hooks, const char* game_name, int num_players,
                        int, int check_distance) {
  *out = std::make_unique<SyncTestBackend>(hooks, game_name, num_players, check_distance).release();
  return 0;
}
