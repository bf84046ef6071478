// The rollback library's face towards the game program: the session records, the abstract session
// and the entry functions. Everything runs on the caller's thread, inside these calls.
#pragma once

#include <cstdarg>
#include <cstdint>

enum class SessionResult : int {
  Ok = 0,
  NoSession = 1,
  BadHandle = 2,
  BadPlayerNumber = 3,
  PredictionFull = 4,
  NotSupported = 5,
  Syncing = 6,
  RollingBack = 7,
  AlreadyDisconnected = 9,
  SpectatorsFull = 10,
  SpectatorTooLate = 11,
};

enum class SessionEventCode : int32_t {
  PeerConnected = 1000,      // handle
  PeerSynchronizing = 1001,  // handle, round trips done, total
  PeerSynchronized = 1002,   // handle
  SessionRunning = 1003,
  PeerDisconnected = 1004,  // handle
  TimeSyncAdvice = 1005,    // frames the local side should idle
  PeerInterrupted = 1006,   // handle, ms left before the peer counts as disconnected
  PeerResumed = 1007,       // handle
};

struct SessionEvent {
  SessionEventCode code;
  int32_t values[3];
};

// Copied whole by the open functions; all seven must be set. Buffers made by on_save belong to the
// library until it hands them to on_release (which must accept null).
struct SessionHooks {
  bool (*on_start)(const char* game_name);
  bool (*on_save)(uint8_t** buffer, int* length, int* checksum, int frame);
  bool (*on_load)(const uint8_t* buffer, int length);
  bool (*on_dump)(const char* file_name, const uint8_t* buffer, int length);
  void (*on_release)(uint8_t* buffer);
  bool (*on_step)(int flags);
  bool (*on_notify)(const SessionEvent* event);
};

enum SessionPlayerKind : int32_t { PlayerLocal = 0, PlayerRemote = 1, PlayerSpectator = 2 };

struct SessionPlayer {
  int32_t size;
  int32_t kind;
  int32_t number;  // 1-based
  char address[32];
  uint16_t port;
};

struct LinkStats {
  int32_t queued_outputs;
  int32_t queued_inputs;
  int32_t round_trip_ms;
  int32_t send_kbps;
  int32_t local_advantage;
  int32_t remote_advantage;
};

// How a peer-to-peer session reaches the world: the datagram hooks of the game program and, when
// set, a clock of its own (tests run two sessions in one process on virtual time). Null members
// fall back: no datagrams, the platform's clock and sleep.
struct RbkNetworkHooks {
  // One datagram to the peer; 0 when refused.
  int (*send_datagram)(void* user, const uint8_t* bytes, int length);
  // Removes the oldest received datagram into buffer and returns its length; 0 when none (a
  // datagram longer than capacity is removed and lost).
  int (*receive_datagram)(void* user, uint8_t* buffer, int capacity);
  // The port under which the remote player was registered; received datagrams come from it.
  int (*peer_port)(void* user);
  uint32_t (*clock_ms)(void* user);
  void (*sleep_ms)(void* user, uint32_t ms);
  void* user;
};

class RbkSession {
 public:
  virtual ~RbkSession() = default;
  virtual SessionResult Pump(int timeout_ms) = 0;
  virtual SessionResult RegisterPlayer(const SessionPlayer* player, int* handle) = 0;
  virtual SessionResult SubmitInput(int handle, const void* values, int size) = 0;
  virtual SessionResult GatherInputs(void* values, int size, int* disconnect_flags) = 0;
  virtual SessionResult EndFrame() = 0;
  virtual SessionResult PostChat(const char*) { return SessionResult::Ok; }
  virtual SessionResult DropPlayer(int) { return SessionResult::Ok; }
  virtual SessionResult QueryStats(LinkStats*, int) { return SessionResult::Ok; }
  virtual SessionResult WriteLog(const char* format, va_list args);
  virtual SessionResult SetInputDelay(int, int) { return SessionResult::NotSupported; }
  virtual SessionResult SetPeerTimeout(int) { return SessionResult::NotSupported; }
  virtual SessionResult SetStallNotice(int) { return SessionResult::NotSupported; }
};

// Entry functions: 1 (NoSession) for a null session, else the session's result.
int SessionRegisterPlayer(RbkSession* session, const SessionPlayer* player, int* handle);
int SessionSetInputDelay(RbkSession* session, int handle, int frames);
int SessionPump(RbkSession* session, int timeout_ms);
int SessionSubmitInput(RbkSession* session, int handle, const void* values, int size);
int SessionGatherInputs(RbkSession* session, void* values, int size, int* disconnect_flags);
int SessionEndFrame(RbkSession* session);
int SessionQueryStats(RbkSession* session, int handle, LinkStats* stats);
int SessionSetPeerTimeout(RbkSession* session, int ms);
int SessionSetStallNotice(RbkSession* session, int ms);
int SessionClose(RbkSession* session);

// The two kinds of session; both return 0 and store the new session in *out.
int SessionOpenSyncTest(RbkSession** out, const SessionHooks* hooks, const char* game_name, int num_players,
                        int input_size, int check_distance);
int SessionOpenPeerToPeer(RbkSession** out, const SessionHooks* hooks, const char* game_name, int num_players,
                          int input_size, uint16_t local_port, const RbkNetworkHooks* network);
// The last confirmed frame of a peer-to-peer session (-1 before the first); -1 for anything else.
int SessionConfirmedFrame(RbkSession* session);
