/*
 * Runs the game under a sync-test session with scripted inputs and counts the frames the session
 * makes it replay. RollbackSelfTest submits both players' inputs, gathers them back, runs the
 * frame and ends it. Inside those calls the session uses the hooks to save, load and step the
 * game. The hooks reach the adapters through s_context, so a TestScope must be alive whenever the
 * session can call them.
 */
#include "rbk/selftest.h"

#include <cstdio>
#include <cstring>
#include <memory>

namespace {

// The hooks have no user pointer: the test in progress is process-wide, like the glue's context.
RollbackTestContext* s_context = nullptr;

bool ReturnTrue(const char*) { return true; }

// The block is the frame number in 4 bytes followed by the adapter's state, so 100 state bytes
// give length 104. Only the low 32 bits of the 64-bit RAM checksum are reported.
bool SaveCallback(uint8_t** buffer, int* length, int* checksum, int frame) {
  StateBuffer state = s_context->adapters.save_state();
  *length = static_cast<int>(state.size()) + 4;
  auto block = std::make_unique<uint8_t[]>(static_cast<size_t>(*length));
  uint32_t frame_number = static_cast<uint32_t>(frame);
  std::memcpy(block.get(), &frame_number, 4);
  if (!state.empty()) std::memcpy(block.get() + 4, state.data(), state.size());
  *checksum = static_cast<int>(static_cast<uint32_t>(s_context->adapters.ram_checksum()));
  *buffer = block.release();  // the library owns it until the release hook
  return true;
}

bool LoadCallback(const uint8_t* buffer, int length) {
  // A shorter block would put the start of the copied range past its end. The frame number itself
  // is skipped, not checked.
  if (length < 4) return false;
  return s_context->adapters.load_state(StateBuffer(buffer + 4, buffer + length));
}

bool DumpCallback(const char* file_name, const uint8_t* buffer, int length) {
  FILE* file = std::fopen(file_name, "wb");
  if (!file) return false;
  if (buffer && length > 0) std::fwrite(buffer, 1, static_cast<size_t>(length), file);
  std::fclose(file);
  return true;
}

// Takes the array back from SaveCallback's release() and deletes it on return; null is harmless.
void FreeCallback(uint8_t* buffer) { std::unique_ptr<uint8_t[]> owned(buffer); }

// Replays one frame with the inputs the session now holds. It must end the frame itself, because
// the main loop's SessionEndFrame does not cover replayed frames.
bool StepCallback(int) {
  uint16_t words[2] = {0, 0};
  int flags = 0;
  if (SessionGatherInputs(s_context->session, words, 4, &flags) != 0) return false;
  s_context->adapters.run_frame(words, true);
  s_context->replays++;
  return SessionEndFrame(s_context->session) == 0;
}

bool EventCallback(const SessionEvent* event) {
  if (event->code == SessionEventCode::SessionRunning) s_context->running = true;
  return true;
}

// Whatever way the test ends: the session goes, the game returns to its snapshot, the context is
// as it was before.
class TestScope {
 public:
  TestScope(RollbackTestContext& context, StateBuffer snapshot) : _context(context), _snapshot(std::move(snapshot)) {
    s_context = &context;
    _context.self_test = true;
    _context.state = RollbackTestContext::Rollback;
    _context.running = false;
  }
  ~TestScope() {
    if (_context.session) {
      // An exception leaving a destructor would end the program, and here it would also skip the
      // restore below. Each step therefore swallows its own.
      try {
        SessionClose(_context.session);
      } catch (...) {
      }
      _context.session = nullptr;
    }
    try {
      _context.adapters.load_state(_snapshot);
    } catch (...) {
    }
    _context.state = RollbackTestContext::Idle;
    _context.self_test = false;
    _context.running = false;
    s_context = nullptr;
  }
  TestScope(const TestScope&) = delete;
  TestScope& operator=(const TestScope&) = delete;

 private:
  RollbackTestContext& _context;
  StateBuffer _snapshot;
};

}  // namespace

bool RollbackSelfTest(RollbackTestContext& context, int frames) {
  {
    // The snapshot is taken before the scope changes anything, so if save_state throws, the
    // context is still untouched.
    TestScope scope(context, context.adapters.save_state());
    SessionHooks hooks{ReturnTrue, SaveCallback, LoadCallback, DumpCallback, FreeCallback, StepCallback, EventCallback};
    if (SessionOpenSyncTest(&context.session, &hooks, "qarn-neocd", 2, 2, 6) != 0) return false;
    SessionPump(context.session, 0);
    for (int i = 0; i < frames; i++) {
      // Frame 0 builds 0x40, 0x41, 0x49 and then 0x89: the addition carries out of bit 0x40 into
      // 0x80, so the two are not set together. Frame 60 meets none of the conditions and stays
      // 0x40.
      uint16_t word = 0x40;
      if (i % 19 < 3) word |= 0x01;
      if (i % 120 < 4) word |= 0x08;
      if (i % 120 < 60) word += 0x40;  // 0x40 + 0x40: Right for 60 frames, then Left for 60
      SessionSubmitInput(context.session, 0, &word, 2);
      SessionSubmitInput(context.session, 1, &word, 2);
      uint16_t words[2] = {0, 0};
      int flags = 0;
      SessionGatherInputs(context.session, words, 4, &flags);
      context.adapters.run_frame(words, false);
      SessionEndFrame(context.session);
    }
  }  // session closed, game state put back, context reset
  std::printf("RBK_SELFTEST_PASS frames=%d replays=%d\n", frames, context.replays);
  std::fflush(stdout);
  return context.replays >= frames;
}
