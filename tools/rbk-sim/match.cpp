/*
 * Plays a whole two-sided match in virtual time, with neither sockets nor sleeping. RunMatch
 * repeatedly picks the side whose tick is due first, moves the time there, hands over arrived
 * datagrams and lets that side advance by at most one new frame. Session hooks find their state
 * through g_world and its current side, so Call sets that side before entering a session. Network
 * callbacks get their Side through the user pointer instead. Saved states go into a ring per side,
 * from which CompareConfirmed checks confirmed frames for differences.
 */
#include "match.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <random>
#include <vector>

#include "rbk/session.h"
#include "toy_game.h"

namespace {

using Clock = std::chrono::steady_clock;

// A frame lives in slot frame % 512, so saving frame 600 overwrites frame 88. A comparison has to
// happen before the ring comes round again.
constexpr int kRingFrames = 512;
constexpr size_t kInboxLimit = 512;  // as the glue's datagram queue

struct Side {
  int index = 0;
  RbkSession* session = nullptr;
  ToyGame game;
  int local_handle = 0;
  int64_t period_us = 16667;
  int64_t next_tick_us = 0;
  uint32_t epoch_ms = 0;  // each machine's clock counts from its own start
  bool running = false;
  bool disconnected = false;
  int idle_frames = 0;
  std::deque<std::vector<uint8_t>> inbox;
  // Saved states by frame, for comparing confirmed frames between the two sides.
  std::vector<ToyState> states = std::vector<ToyState>(kRingFrames);
  // Tells which frame a slot holds now; -1 means nothing has been saved there.
  std::vector<int> state_frames = std::vector<int>(kRingFrames, -1);
};

// The comparison orders by arrival and then by send order, so datagrams due at the same
// microsecond come out in the order they were sent.
struct InFlight {
  int64_t arrive_us;
  uint64_t order;
  int to;
  std::vector<uint8_t> bytes;
  bool operator>(const InFlight& other) const {
    return arrive_us != other.arrive_us ? arrive_us > other.arrive_us : order > other.order;
  }
};

struct World {
  MatchParams params;
  MatchResult result;
  Side sides[2];
  int64_t now_us = 0;
  std::mt19937_64 rng;
  std::vector<InFlight> in_flight;  // a heap ordered by arrival
  uint64_t sent_order = 0;
  Side* current = nullptr;  // the side whose session is being called: the hooks act on it
  int call_depth = 0;
  double hook_ns = 0;
  Clock::time_point call_start;
};

// Set only while RunMatch runs. Hooks and link functions dereference it without a check, and a
// process can therefore play just one match at a time.
World* g_world = nullptr;

double Uniform(double low, double high) {
  return std::uniform_real_distribution<double>(low, high)(g_world->rng);
}
// A zero probability returns before drawing, so a disabled link effect takes no number from the
// random sequence.
bool Chance(double p) { return p > 0 && Uniform(0, 1) < p; }

// ---- hooks of the sessions: they act on the side being called ----

// Time spent in hooks is the game's, not the library's.
struct HookTimer {
  Clock::time_point start;
  bool on;
  HookTimer() : on(g_world->params.measure) {
    if (on) start = Clock::now();
  }
  ~HookTimer() {
    if (on) g_world->hook_ns += std::chrono::duration<double, std::nano>(Clock::now() - start).count();
  }
};

bool OnStart(const char*) { return true; }

// Hands the session a heap block that OnRelease later frees, and keeps a second copy in the ring.
// Saving a frame again after a rollback replaces its slot, so the comparison sees the latest
// version.
bool OnSave(uint8_t** buffer, int* length, int* checksum, int frame) {
  HookTimer timer;
  Side& side = *g_world->current;
  StateBuffer state = side.game.Save();
  *length = static_cast<int>(state.size());
  auto block = std::make_unique<uint8_t[]>(state.size());
  std::memcpy(block.get(), state.data(), state.size());
  *buffer = block.release();
  *checksum = static_cast<int>(static_cast<uint32_t>(side.game.Checksum()));
  int slot = frame % kRingFrames;
  side.states[static_cast<size_t>(slot)] = side.game.State();
  side.state_frames[static_cast<size_t>(slot)] = frame;
  return true;
}

bool OnLoad(const uint8_t* buffer, int length) {
  HookTimer timer;
  Side& side = *g_world->current;
  // Read before Load overwrites the game: going from frame 120 back to 113 gives a depth of 7.
  const uint32_t from = side.game.State().frame;
  if (!side.game.Load(buffer, length)) return false;
  g_world->result.rollbacks++;
  // Frame numbers wrap as the game's counter does.
  const int depth = static_cast<int>(from - side.game.State().frame);
  g_world->result.deepest = std::max(g_world->result.deepest, depth);
  return true;
}

bool OnDump(const char*, const uint8_t*, int) { return true; }
// The array form of unique_ptr is needed to match the make_unique array allocation in OnSave.
void OnRelease(uint8_t* buffer) { std::unique_ptr<uint8_t[]> owned(buffer); }

// Advances one frame on the session's request. It calls the session directly because Call has
// already set the current side, and the timer covers only the game step, so these nested session
// calls still count as library time.
bool OnStep(int) {
  Side& side = *g_world->current;
  uint16_t words[2] = {0, 0};
  int flags = 0;
  if (SessionGatherInputs(side.session, words, 4, &flags) != 0) return false;
  {
    HookTimer timer;
    side.game.Step(words);
  }
  g_world->result.replayed++;
  return SessionEndFrame(side.session) == 0;
}

bool OnNotify(const SessionEvent* event) {
  Side& side = *g_world->current;
  if (g_world->params.verbose)
    std::printf("t=%lldms side %d event %d (%d %d %d)\n", static_cast<long long>(g_world->now_us / 1000), side.index,
                static_cast<int>(event->code), event->values[0], event->values[1], event->values[2]);
  switch (event->code) {
    case SessionEventCode::SessionRunning: side.running = true; break;
    case SessionEventCode::PeerDisconnected: side.disconnected = true; break;
    // New advice replaces what is left of the old rather than adding to it, and is capped: a value
    // of 9 gives 6 skipped ticks.
    case SessionEventCode::TimeSyncAdvice: side.idle_frames = std::min(event->values[0], 6); break;
    case SessionEventCode::PeerInterrupted: g_world->result.interrupted = true; break;
    case SessionEventCode::PeerResumed: g_world->result.resumed = true; break;
    default: break;
  }
  return true;
}

// ---- the link ----

bool InOutage(int64_t t_us) {
  const LinkParams& link = g_world->params.link;
  if (link.outage_at_ms < 0) return false;
  int64_t at = link.outage_at_ms * 1000;
  // The end is exclusive: at 5000 ms with length 2000 ms, times from 5000000 up to but not
  // including 7000000 microseconds are cut.
  return t_us >= at && t_us < at + link.outage_len_ms * 1000;
}

void Launch(int to, const uint8_t* bytes, int length, double delay_ms) {
  // Jitter can exceed half the round trip, so negative delays are clamped: rtt 20 and a jitter
  // draw of -30 give -20 ms, which becomes arrival now instead of in the past.
  InFlight datagram{g_world->now_us + static_cast<int64_t>(std::max(0.0, delay_ms) * 1000.0), g_world->sent_order++,
                    to, std::vector<uint8_t>(bytes, bytes + length)};
  g_world->in_flight.push_back(std::move(datagram));
  // push_heap expects the new element at the back. With greater as the comparison the earliest
  // arrival sits at the front, and DeliverArrived must use the same comparison.
  std::push_heap(g_world->in_flight.begin(), g_world->in_flight.end(), std::greater<>());
}

int SendDatagram(void* user, const uint8_t* bytes, int length) {
  if (length <= 0 || length > 4096) return 0;
  const LinkParams& link = g_world->params.link;
  int to = 1 - static_cast<Side*>(user)->index;
  g_world->result.datagrams++;
  // A lost datagram still reports its full length, since a sender on a real network would not
  // learn of the loss either. It is also already counted in datagrams.
  if (InOutage(g_world->now_us) || Chance(link.loss)) return length;
  // With rtt 60 and jitter 10, each draw falls between 20 and 40 ms.
  auto one_way = [&] { return link.rtt_ms / 2 + Uniform(-link.jitter_ms, link.jitter_ms); };
  double delay = one_way();
  if (Chance(link.reorder)) delay += Uniform(20, 60);
  Launch(to, bytes, length, delay);
  // The copy draws its own delay, so it can overtake the original.
  if (Chance(link.dup)) Launch(to, bytes, length, one_way() + Uniform(0, 20));
  return length;
}

int ReceiveDatagram(void* user, uint8_t* buffer, int capacity) {
  Side& side = *static_cast<Side*>(user);
  if (side.inbox.empty()) return 0;
  std::vector<uint8_t> bytes = std::move(side.inbox.front());
  side.inbox.pop_front();
  // The datagram has already left the inbox here, so one too large for the buffer is dropped and
  // reported like an empty queue.
  if (static_cast<int>(bytes.size()) > capacity) return 0;
  std::memcpy(buffer, bytes.data(), bytes.size());
  return static_cast<int>(bytes.size());
}

int PeerPort(void* user) { return static_cast<Side*>(user)->index == 0 ? 7001 : 7000; }

uint32_t ClockMs(void* user) {
  return static_cast<Side*>(user)->epoch_ms + static_cast<uint32_t>(g_world->now_us / 1000);
}

void SleepMs(void*, uint32_t) {}  // virtual time moves between ticks only

void DeliverArrived() {
  auto& heap = g_world->in_flight;
  while (!heap.empty() && heap.front().arrive_us <= g_world->now_us) {
    std::pop_heap(heap.begin(), heap.end(), std::greater<>());
    InFlight datagram = std::move(heap.back());
    heap.pop_back();
    Side& side = g_world->sides[datagram.to];
    // The outage is tested again on arrival, so a datagram sent just before the cut is lost if it
    // would land during it. A full inbox drops the newcomer and keeps the older ones.
    if (!InOutage(g_world->now_us) && side.inbox.size() < kInboxLimit) side.inbox.push_back(std::move(datagram.bytes));
  }
}

// ---- driving one side, as the glue does ----

// Every call into a session goes through here: the hooks then know their side, and the library's
// time is measured at the outermost call.
template <class F>
int Call(Side& side, F&& call) {
  // Restored after the call, so a nested call for another side would leave the outer one's hooks
  // pointing at the right game.
  Side* outer = g_world->current;
  g_world->current = &side;
  bool timing = g_world->params.measure && g_world->call_depth == 0;
  double hooks_before = g_world->hook_ns;
  Clock::time_point start;
  if (timing) start = Clock::now();
  g_world->call_depth++;
  int result = call();
  g_world->call_depth--;
  if (timing) {
    double spent = std::chrono::duration<double, std::nano>(Clock::now() - start).count();
    // Hook time accumulates over the match, so only the growth during this call counts: 900 ns
    // spent with 300 ns in hooks adds 600 to the library and 300 to the game.
    double in_hooks = g_world->hook_ns - hooks_before;
    g_world->result.library_ns += spent - in_hooks;
    g_world->result.game_ns += in_hooks;
  }
  g_world->current = outer;
  return result;
}

int FrameOf(const Side& side) { return side.game.State().frame; }

// Pumps first, even when the side is idle or finished, then runs one frame in a fixed order:
// submit the local input, gather both inputs, step the game, end the frame. Any early return
// leaves the frame number unchanged, so the next tick tries the same frame again.
void Tick(Side& side) {
  Call(side, [&] { return SessionPump(side.session, 0); });
  if (!side.running || side.disconnected) return;
  if (FrameOf(side) >= g_world->params.frames) return;  // done: keeps pumping for the other side
  if (side.idle_frames > 0) {
    side.idle_frames--;
    g_world->result.idle++;
    return;
  }
  uint16_t word = ToyInput(g_world->params.seed, side.index, FrameOf(side));
  int result = Call(side, [&] { return SessionSubmitInput(side.session, side.local_handle, &word, 2); });
  // The session takes no more input for now. The tick is counted as a stall, and later pumps can
  // bring the remote input that frees it.
  if (result == static_cast<int>(SessionResult::PredictionFull)) {
    g_world->result.stalls++;
    return;
  }
  if (result != 0) return;
  uint16_t words[2] = {0, 0};
  int flags = 0;
  if (Call(side, [&] { return SessionGatherInputs(side.session, words, 4, &flags); }) != 0) return;
  // Nonzero flags are taken as a lost player. Setting disconnected makes RunMatch end the match
  // after this tick.
  if (flags) {
    side.disconnected = true;
    return;
  }
  side.game.Step(words);
  Call(side, [&] { return SessionEndFrame(side.session); });
}

// Confirmed frames whose states both sides hold are compared once each.
void CompareConfirmed(int& next_frame) {
  // The lowest of the four bounds applies, because a frame confirmed on one side may still rest on
  // predicted input on the other.
  int limit = std::min({SessionConfirmedFrame(g_world->sides[0].session), SessionConfirmedFrame(g_world->sides[1].session),
                        FrameOf(g_world->sides[0]), FrameOf(g_world->sides[1])});
  for (; next_frame <= limit; next_frame++) {
    size_t slot = static_cast<size_t>(next_frame % kRingFrames);
    const Side& a = g_world->sides[0];
    const Side& b = g_world->sides[1];
    // A slot may be unsaved or already reused, for example holding 600 when frame 88 is wanted.
    // Such a frame is passed over and not added to checked.
    if (a.state_frames[slot] != next_frame || b.state_frames[slot] != next_frame) continue;
    g_world->result.checked++;
    if (std::memcmp(&a.states[slot], &b.states[slot], sizeof(ToyState)) != 0) {
      // The post-increment is zero only for the first mismatch, so later ones raise the count
      // without moving the recorded frame.
      if (g_world->result.desyncs++ == 0) g_world->result.first_desync_frame = next_frame;
    }
  }
}

void OpenSide(Side& side, int index, double fps) {
  side.index = index;
  side.period_us = static_cast<int64_t>(std::llround(1e6 / fps));
  // At 60 fps the period is 16667 microseconds, so side 1 first ticks at 5555.
  side.next_tick_us = index == 0 ? 0 : side.period_us / 3;  // the machines' frames are not aligned
  side.epoch_ms = index == 0 ? 1000 : 5000000;
  SessionHooks hooks{OnStart, OnSave, OnLoad, OnDump, OnRelease, OnStep, OnNotify};
  RbkNetworkHooks network{SendDatagram, ReceiveDatagram, PeerPort, ClockMs, SleepMs, &side};
  Call(side, [&] {
    return SessionOpenPeerToPeer(&side.session, &hooks, "qarn-neocd", 2, 2, static_cast<uint16_t>(7000 + index), &network);
  });
  // Host is player 1 at port 7000, guest player 2 at 7001; each registers the other as remote.
  for (int number = 1; number <= 2; number++) {
    SessionPlayer player{};
    player.size = sizeof(player);
    player.number = number;
    player.kind = number - 1 == index ? PlayerLocal : PlayerRemote;
    std::snprintf(player.address, sizeof(player.address), "127.0.0.1");
    player.port = static_cast<uint16_t>(7000 + number - 1);
    int handle = 0;
    Call(side, [&] { return SessionRegisterPlayer(side.session, &player, &handle); });
    if (player.kind == PlayerLocal) side.local_handle = handle;
  }
  // Must follow registration, which supplies the local handle.
  if (g_world->params.delay > 0)
    Call(side, [&] { return SessionSetInputDelay(side.session, side.local_handle, g_world->params.delay); });
}

}  // namespace

std::string MatchResult::Line() const {
  char line[256];
  std::snprintf(line, sizeof(line),
                "frames=%d desyncs=%d rollbacks=%d replayed=%d deepest=%d stalls=%d interrupted=%d disconnected=%d",
                frames, desyncs, rollbacks, replayed, deepest, stalls, interrupted ? 1 : 0, disconnected ? 1 : 0);
  return line;
}

MatchResult RunMatch(const MatchParams& params) {
  auto world = std::make_unique<World>();
  world->params = params;
  world->rng.seed(params.seed);
  g_world = world.get();
  std::srand(static_cast<unsigned>(params.seed));  // the endpoints draw from the runtime generator

  OpenSide(world->sides[0], 0, params.fps_a);
  OpenSide(world->sides[1], 1, params.fps_b);

  // Enough virtual time for the frames at the slower rate, the outage and plenty of stalling.
  double slowest = std::min(params.fps_a, params.fps_b);
  // For 3600 frames at 60 fps this is three times 60 s plus 60 s, or 240 s of virtual time, before
  // any outage. Passing it marks the match as stuck instead of looping forever.
  int64_t limit_us = static_cast<int64_t>(params.frames / slowest * 1e6 * 3) + 60'000'000 +
                     std::max<int64_t>(0, params.link.outage_len_ms) * 1000;
  int next_compare = 0;
  while (true) {
    // Taking the earlier tick keeps virtual time from running backwards at unequal rates; a tie
    // goes to side 0.
    Side& side = world->sides[0].next_tick_us <= world->sides[1].next_tick_us ? world->sides[0] : world->sides[1];
    world->now_us = side.next_tick_us;
    if (world->now_us > limit_us) {
      world->result.stuck = true;
      break;
    }
    DeliverArrived();
    Tick(side);
    side.next_tick_us += side.period_us;
    CompareConfirmed(next_compare);
    if (world->sides[0].disconnected || world->sides[1].disconnected) {
      world->result.disconnected = true;
      break;
    }
    if (FrameOf(world->sides[0]) >= params.frames && FrameOf(world->sides[1]) >= params.frames) {
      // A few more passes so the last inputs are confirmed and compared on both sides.
      for (int i = 0; i < 60; i++) {
        Side& s = world->sides[i & 1];
        // These passes alternate sides regardless of whose tick is due, so with unequal rates the
        // next tick may lie in the past. The max holds time still in that case.
        world->now_us = std::max(world->now_us, s.next_tick_us);
        DeliverArrived();
        Tick(s);
        s.next_tick_us += s.period_us;
        CompareConfirmed(next_compare);
      }
      break;
    }
  }
  world->result.frames = std::min(FrameOf(world->sides[0]), FrameOf(world->sides[1]));
  world->result.virtual_ms = world->now_us / 1000;
  // Sessions close while g_world is still set, since hooks called during closing would need it.
  for (Side& side : world->sides) Call(side, [&] { return SessionClose(side.session); });
  g_world = nullptr;
  return world->result;
}
