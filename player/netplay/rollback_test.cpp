// The rollback self test: a sync-test session with check distance 6 over scripted inputs, through
// the glue's own session hooks and the frontend's four state adapters, so that it covers what a
// match runs; the game is put back afterwards.
#include <stdexcept>

#include "netplay/netplay.h"
#include "netplay/netplay_scope.h"

namespace {

constexpr int kCheckDistance = 6;

// Whatever way the test ends: the session goes, the game returns to its snapshot, the context is
// as it was before.
class TestRun {
 public:
  TestRun(Netplay& glue, StateBuffer snapshot) : _glue(glue), _snapshot(std::move(snapshot)) {
    NetplayContext& c = _glue.Context();
    c.self_test = true;
    c.state = NetplayContext::Rollback;
    c.running = false;
  }
  ~TestRun() {
    NetplayContext& c = _glue.Context();
    Netplay::Scope scope(&_glue);
    if (c.session) {
      try {
        SessionClose(c.session);
      } catch (...) {
      }
      c.session = nullptr;
    }
    try {
      c.adapters.load_state(_snapshot);
    } catch (...) {
    }
    c.state = NetplayContext::Idle;
    c.self_test = false;
    c.running = false;
  }
  TestRun(const TestRun&) = delete;
  TestRun& operator=(const TestRun&) = delete;

 private:
  Netplay& _glue;
  StateBuffer _snapshot;
};

}  // namespace

bool Netplay::RollbackSelfTest(int frames) {
  {
    TestRun run(*this, _c.adapters.save_state());
    Scope scope(this);
    if (SessionOpenSyncTest(&_c.session, &NetplaySessionHooks(), "qarn-neocd", 2, 2, kCheckDistance) != 0) return false;
    SessionPump(_c.session, 0);
    for (int i = 0; i < frames; i++) {
      // Right for 60 frames of every 120, then Left (0x40 + 0x40); B on 3 frames of every 19, Start
      // on the first 4 of every 120.
      uint16_t word = 0x40;
      if (i % 19 < 3) word |= 0x01;
      if (i % 120 < 4) word |= 0x08;
      if (i % 120 < 60) word += 0x40;
      SessionSubmitInput(_c.session, 0, &word, 2);
      SessionSubmitInput(_c.session, 1, &word, 2);
      uint16_t words[2] = {0, 0};
      int flags = 0;
      SessionGatherInputs(_c.session, words, 4, &flags);
      _c.adapters.run_frame(words, false);
      SessionEndFrame(_c.session);
    }
  }  // session closed, game state put back, context reset
  Log("RBK_SELFTEST_PASS frames=" + std::to_string(frames) + " replays=" + std::to_string(_c.replays) + "\n");
  return _c.replays >= frames;
}
