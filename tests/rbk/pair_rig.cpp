/*
 * Links two sessions in one process: a datagram sent by one side goes straight into the other
 * side's inbox or held queue and waits there until that side's receive hook takes it. The session
 * hooks take no user pointer, so they find their side through g_side, which Pair sets with
 * SideScope around its calls into a session. The network hooks get the side as user. Time is
 * g_pair->now, which moves only when Connect or the test advances it.
 */
#include "pair_rig.h"

#include <cstdio>
#include <cstring>
#include <memory>

Pair* g_pair = nullptr;
PairSide* g_side = nullptr;

namespace {

bool OnStart(const char*) { return true; }
bool OnSave(uint8_t** buffer, int* length, int* checksum, int) {
  // The session gets a heap copy through release(), and OnRelease frees it by taking it back into
  // the same unique_ptr<uint8_t[]> type, so the two must change together.
  StateBuffer state = g_side->game.Save();
  auto block = std::make_unique<uint8_t[]>(state.size());
  std::memcpy(block.get(), state.data(), state.size());
  *buffer = block.release();
  *length = static_cast<int>(state.size());
  *checksum = static_cast<int>(static_cast<uint32_t>(g_side->game.Checksum()));
  return true;
}
bool OnLoad(const uint8_t* buffer, int length) {
  g_side->log.push_back('L');
  return g_side->game.Load(buffer, length);
}
bool OnDump(const char*, const uint8_t*, int) { return true; }
void OnRelease(uint8_t* buffer) { std::unique_ptr<uint8_t[]> owned(buffer); }
bool OnStep(int) {
  PairSide& side = *g_side;
  side.log.push_back('S');
  if (side.submit_in_step) {
    uint16_t word = 0;
    side.submit_in_step_result = SessionSubmitInput(side.session, side.local_handle, &word, 2);
  }
  uint16_t words[2] = {0, 0};
  // Apart from the probe above, a replayed frame submits nothing: it gathers the inputs the
  // session holds, steps the game and ends the frame, as Frame does after its submit.
  if (SessionGatherInputs(side.session, words, 4, nullptr) != 0) return false;
  side.game.Step(words);
  return SessionEndFrame(side.session) == 0;
}
bool OnNotify(const SessionEvent* event) {
  g_side->events.push_back(*event);
  if (event->code == SessionEventCode::PeerDisconnected) g_side->log.push_back('D');
  return true;
}

int Send(void* user, const uint8_t* bytes, int length) {
  // 1 - index picks the other side, so drop and hold are read from the receiver. A dropped
  // datagram still returns its full length, and the sender sees a normal send.
  PairSide& to = g_pair->sides[1 - static_cast<PairSide*>(user)->index];
  if (to.drop) return length;
  (to.hold ? to.held : to.inbox).emplace_back(bytes, bytes + length);
  return length;
}
int Receive(void* user, uint8_t* buffer, int capacity) {
  PairSide& side = *static_cast<PairSide*>(user);
  if (side.inbox.empty()) return 0;
  Bytes bytes = std::move(side.inbox.front());
  side.inbox.pop_front();
  // As the glue's queue: an empty datagram reads as none, a longer one than fits is lost.
  if (bytes.empty() || static_cast<int>(bytes.size()) > capacity) return 0;
  std::memcpy(buffer, bytes.data(), bytes.size());
  return static_cast<int>(bytes.size());
}
int PeerPort(void* user) { return static_cast<PairSide*>(user)->index == 0 ? 7001 : 7000; }
uint32_t ClockMs(void*) { return g_pair->now; }
void SleepMs(void* user, uint32_t) { static_cast<PairSide*>(user)->sleeps++; }

}  // namespace

int PairSide::Count(SessionEventCode code) const {
  int n = 0;
  for (const SessionEvent& e : events) n += e.code == code;
  return n;
}

Pair::Pair(int delay, bool register_remote) {
  g_pair = this;
  SessionHooks hooks{OnStart, OnSave, OnLoad, OnDump, OnRelease, OnStep, OnNotify};
  for (int i = 0; i < 2; i++) {
    PairSide& side = sides[i];
    side.index = i;
    SideScope current(side);
    RbkNetworkHooks network{Send, Receive, PeerPort, ClockMs, SleepMs, &side};
    SessionOpenPeerToPeer(&side.session, &hooks, "qarn-neocd", 2, 2, static_cast<uint16_t>(7000 + i), &network);
    for (int number = 1; number <= 2; number++) {
      bool local = number - 1 == i;
      if (!local && !register_remote) continue;
      SessionPlayer player{};
      player.size = sizeof(player);
      player.kind = local ? PlayerLocal : PlayerRemote;
      player.number = number;
      std::snprintf(player.address, sizeof(player.address), "127.0.0.1");
      player.port = static_cast<uint16_t>(7000 + number - 1);
      int handle = 0;
      SessionRegisterPlayer(side.session, &player, &handle);
      if (local) side.local_handle = handle;
    }
    if (delay) SessionSetInputDelay(side.session, side.local_handle, delay);
  }
}

Pair::~Pair() {
  // g_pair stays set until both sessions are closed, as the clock and send hooks read it.
  for (PairSide& side : sides) {
    SideScope current(side);
    SessionClose(side.session);
  }
  g_pair = nullptr;
}

int Pair::Pump(int i, int timeout_ms) {
  SideScope current(sides[i]);
  return SessionPump(sides[i].session, timeout_ms);
}

int Pair::Frame(int i, uint16_t word) {
  PairSide& side = sides[i];
  SideScope current(side);
  int result = SessionSubmitInput(side.session, side.local_handle, &word, 2);
  // A refused submit, such as 4 at the prediction barrier, returns before the game steps, so the
  // frame number stays put and the caller can try again.
  if (result != 0) return result;
  uint16_t words[2] = {0, 0};
  if (SessionGatherInputs(side.session, words, 4, nullptr) != 0) return -1;
  side.game.Step(words);
  SessionEndFrame(side.session);
  return 0;
}

bool Pair::Connect() {
  for (int t = 0; t < 5000; t++) {
    Pump(0);
    Pump(1);
    if (sides[0].Count(SessionEventCode::SessionRunning) && sides[1].Count(SessionEventCode::SessionRunning))
      return true;
    now++;
  }
  return false;
}

void Pair::Release(int i) {
  PairSide& side = sides[i];
  // Order of arrival is kept, behind what the inbox already holds. The hold flag stays as it was,
  // so while it is set later datagrams still go to held.
  while (!side.held.empty()) {
    side.inbox.push_back(std::move(side.held.front()));
    side.held.pop_front();
  }
}
