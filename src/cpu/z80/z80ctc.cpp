// Z80 CTC and the four cycle timers that drive its channels.
#include "cpu/z80/z80ctc.h"

#include "cind/cind_log.h"
#include "cind/cind_memory.h"
#include "cind/cind_state.h"

namespace {

// Turns elapsed Z80 cycles and external trigger edges into zero-count events on four channels.
// z80ctc_write programs a channel; in timer mode it starts the cycle timer of the same index,
// which z80ctc_timer_update advances, while in counter mode z80ctc_trg_write counts edges. Both
// paths end in ZeroCount, which requests an interrupt, pulses the output and reloads the count.
// The irq functions then move a channel from requested to under service and back. z80ctc_init must
// come before programming, and z80ctc_reset before running, because it clears the timers.
struct CycleTimer {
  int32_t running;
  int32_t period;
  int32_t elapsed;
  int32_t param;
};
static_assert(sizeof(CycleTimer) == 16, "the timers form one 64-byte area");

CycleTimer s_timers[4];
// Kept apart from s_timers because that area is saved as raw bytes and a function pointer has no
// meaning in a loaded state; z80ctc_scan sets the pointers again.
void (*s_timer_cb[4])(int);

// Saved as raw bytes, so the order and size of the fields are part of the state format. In
// int_state bit 0 is a pending request and bit 1 means under service.
struct CtcChannel {
  uint8_t notimer;
  uint8_t pad;
  uint16_t mode;
  uint16_t tconst;
  uint16_t down;
  uint8_t extclk;
  uint8_t int_state;
};
static_assert(sizeof(CtcChannel) == 10, "a channel is 10 saved bytes");

struct Ctc {
  int32_t clock;
  int32_t period16;
  int32_t period256;
  uint8_t vector;
  CtcChannel channel[4];
  void (*intr)(int state);
  void (*zc[4])(int line, uint8_t state);
};

Ctc* s_ctc = nullptr;

// CTC_WAITING lies above the eight bits of a control word, so it is internal state, and storing a
// new control word in mode clears it.
enum : uint16_t {
  CTC_CONTROL = 0x01,
  CTC_RESET = 0x02,
  CTC_CONSTANT = 0x04,
  CTC_TRIGGER = 0x08,
  CTC_RISING = 0x10,
  CTC_PRESCALE256 = 0x20,
  CTC_COUNTER = 0x40,
  CTC_INTERRUPT = 0x80,
  CTC_WAITING = 0x100,
};

// Lower channel numbers have priority. A channel under service hides its own new request and those
// after it: channel 1 in service with channel 2 requesting gives 0, but channel 0 requesting gives
// 1.
int InterruptOutput() {
  int state = 0;
  for (auto& ch : s_ctc->channel) {
    if (ch.int_state & 2) break;
    state |= ch.int_state;
  }
  return state & 1;
}

void ZeroCount(int ch) {
  CtcChannel& c = s_ctc->channel[ch];
  if (c.mode & CTC_INTERRUPT) {
    c.int_state |= 1;
    if (s_ctc->intr) s_ctc->intr(InterruptOutput());
  }
  // The output is a pulse, up and straight down again. Channel 3 has no handler.
  if (s_ctc->zc[ch]) {
    s_ctc->zc[ch](0, 1);
    s_ctc->zc[ch](0, 0);
  }
  c.down = c.tconst;
}

// A zero step length (CTC clock far above the Z80's) would make a zero period: the timer could
// never end its loop, so the period is at least one cycle.
void StartTimer(int ch) {
  // With a constant of 256 and a step of 16 cycles, the timer fires every 4096 cycles. It repeats
  // by itself, so no restart is needed after ZeroCount.
  const CtcChannel& c = s_ctc->channel[ch];
  int step = (c.mode & CTC_PRESCALE256) ? s_ctc->period256 : s_ctc->period16;
  int period = c.tconst * step;
  timer_start(ch, period > 0 ? period : 1, ZeroCount, ch, 1);
}

}  // namespace

void timer_reset() {
  for (int i = 0; i < 4; i++) {
    s_timers[i] = {};
    s_timer_cb[i] = nullptr;
  }
}

void timer_start(int index, int period, void (*callback)(int), int parameter, int running) {
  if (index < 0 || index > 3) return;
  s_timers[index] = {running, period > 0 ? period : 1, 0, parameter};
  s_timer_cb[index] = callback;
}

// The period stays, so timer_timeleft of a stopped timer returns the full period.
void timer_stop(int index) {
  if (index < 0 || index > 3) return;
  s_timers[index].running = 0;
  s_timers[index].elapsed = 0;
}

int timer_isrunning(int index) { return index >= 0 && index <= 3 ? s_timers[index].running : 0; }

int timer_timeleft(int index) {
  return index >= 0 && index <= 3 ? s_timers[index].period - s_timers[index].elapsed : 0;
}

void z80ctc_timer_update(int cycles) {
  for (int i = 0; i < 4; i++) {
    CycleTimer& t = s_timers[i];
    if (!t.running) continue;
    // Cycles left over after an expiry are carried on, so long slices lose no time: with period
    // 100 and 90 elapsed, 250 more cycles fire three times and leave 40.
    t.elapsed += cycles;
    // A period below one (from a loaded state) would never end the loop.
    while (t.running && t.period > 0 && t.elapsed >= t.period) {
      if (s_timer_cb[i]) s_timer_cb[i](t.param);
      t.elapsed -= t.period;
    }
  }
}

int z80ctc_init(int ctc_clock, int z80_clock, int notimer, void (*intr)(int), void (*zc0)(int, uint8_t),
                void (*zc1)(int, uint8_t), void (*zc2)(int, uint8_t)) {
  s_ctc = reinterpret_cast<Ctc*>(CindMalloc(sizeof(Ctc)));
  if (!s_ctc) return 1;
  s_ctc->clock = ctc_clock;
  // The product is taken in 64 bits because a 10 MHz Z80 times 256 is 2.56 billion, more than an
  // int32_t holds. A 4 MHz Z80 with a 2 MHz CTC gives steps of 32 and 512 cycles.
  s_ctc->period16 = ctc_clock ? static_cast<int32_t>(static_cast<int64_t>(z80_clock) * 16 / ctc_clock) : 0;
  s_ctc->period256 = ctc_clock ? static_cast<int32_t>(static_cast<int64_t>(z80_clock) * 256 / ctc_clock) : 0;
  cprintf(0, "Z80 CTC: %dhz, Z80: %dhz.  16: %d cycles, 256: %d cycles.\n", ctc_clock, z80_clock, s_ctc->period16,
          s_ctc->period256);
  // Bit i of notimer belongs to channel i, so 2 keeps just channel 1 from starting its cycle
  // timer.
  for (int i = 0; i < 4; i++) s_ctc->channel[i].notimer = (notimer >> i) & 1;
  s_ctc->intr = intr;
  s_ctc->zc[0] = zc0;
  s_ctc->zc[1] = zc1;
  s_ctc->zc[2] = zc2;
  s_ctc->zc[3] = nullptr;
  return 0;
}

void z80ctc_exit() {
  if (s_ctc) CindFree(s_ctc);
}

void z80ctc_reset() {
  if (!s_ctc) return;
  for (auto& c : s_ctc->channel) {
    // This drops the counter and waiting flags too, so trigger edges have no effect until the
    // channel is programmed again.
    c.mode = CTC_RESET;
    c.tconst = 0x100;
    c.int_state = 0;
  }
  if (s_ctc->intr) s_ctc->intr(0);
  timer_reset();
}

void z80ctc_scan(int action) {
  if (!s_ctc) return;
  ScanVar(&s_ctc->vector, 1, "ctc->vector");
  ScanVar(s_ctc->channel, sizeof(s_ctc->channel), "ctc->channel");
  ScanVar(s_timers, sizeof(s_timers), "timers");
  if (action & ACB_WRITE) {
    for (int i = 0; i < 4; i++)
      if (s_timers[i].running) s_timer_cb[i] = ZeroCount;
  }
}

void z80ctc_write(int channel, uint8_t data) {
  int ch = channel & 3;
  CtcChannel& c = s_ctc->channel[ch];
  // This test comes first because the byte after a control word with CTC_CONSTANT is the constant,
  // whatever its bits look like. Zero stands for 256.
  if (c.mode & CTC_CONSTANT) {
    c.tconst = data ? data : 0x100;
    c.mode &= static_cast<uint16_t>(~(CTC_CONSTANT | CTC_RESET));
    if (!(c.mode & CTC_COUNTER)) {
      // With the trigger bit set the timer does not start here; the next active edge in
      // z80ctc_trg_write starts it.
      if (c.mode & CTC_TRIGGER) c.mode |= CTC_WAITING;
      else if (c.notimer) timer_stop(ch);
      else StartTimer(ch);
    }
    c.down = c.tconst;
  } else if (ch == 0 && !(data & CTC_CONTROL)) {
    // The low three bits are dropped to leave room for the channel number times 2: after writing
    // 0x46, channel 2 answers with 0x44.
    s_ctc->vector = data & 0xF8;
  } else if (data & CTC_CONTROL) {
    // Without the reset bit, a running timer goes on with the period it was started with until a
    // new constant arrives.
    c.mode = data;
    if (data & CTC_RESET) timer_stop(ch);
  }
}

uint8_t z80ctc_read(int channel) {
  int ch = channel & 3;
  const CtcChannel& c = s_ctc->channel[ch];
  // A running timer does not touch down, so the count comes from the time left. Constant 10 with
  // step 16 is 160 cycles; after 40 of them 120 / 16 + 1 reads 8.
  if (!(c.mode & (CTC_COUNTER | CTC_WAITING)) && timer_isrunning(ch)) {
    int step = (c.mode & CTC_PRESCALE256) ? s_ctc->period256 : s_ctc->period16;
    if (step > 0) return static_cast<uint8_t>(timer_timeleft(ch) / step + 1);
  }
  return static_cast<uint8_t>(c.down);
}

void z80ctc_trg_write(int channel, uint8_t level) {
  int ch = channel & 3;
  CtcChannel& c = s_ctc->channel[ch];
  uint8_t lv = level ? 1 : 0;
  // Edges count, not levels, so repeating the same level does nothing. The new level is stored
  // even when the edge is not the selected one.
  if (lv == c.extclk) return;
  c.extclk = lv;
  if (lv != ((c.mode & CTC_RISING) ? 1 : 0)) return;
  if ((c.mode & CTC_WAITING) && !(c.mode & CTC_COUNTER)) {
    if (c.notimer) timer_stop(ch);
    else StartTimer(ch);
    c.mode &= static_cast<uint16_t>(~CTC_WAITING);
  } else if (c.mode & CTC_COUNTER) {
    c.down = static_cast<uint16_t>(c.down - 1);
    if (c.down == 0) ZeroCount(ch);
  }
}

int z80ctc_getperiod(int channel) {
  const CtcChannel& c = s_ctc->channel[channel & 3];
  if (c.mode & CTC_RESET) return 0;
  // In counter mode the result is a number of edges, not of cycles.
  if (c.mode & CTC_COUNTER) return c.tconst;
  return c.tconst * ((c.mode & CTC_PRESCALE256) ? s_ctc->period256 : s_ctc->period16);
}

// The chain's calls tolerate a CTC whose allocation failed.
int z80ctc_irq_state() {
  if (!s_ctc) return 0;
  int state = 0;
  for (auto& c : s_ctc->channel) {
    // Requests from channels before the one in service still show: channel 0 requesting and
    // channel 1 in service gives 3.
    if (c.int_state & 2) return state | 2;
    state |= c.int_state;
  }
  return state;
}

int z80ctc_irq_ack() {
  if (!s_ctc) return 0;
  for (int ch = 0; ch < 4; ch++) {
    CtcChannel& c = s_ctc->channel[ch];
    if (c.int_state & 1) {
      // Replaces the request with the service bit before the output is recomputed, so the line
      // drops for this channel and those behind it.
      c.int_state = 2;
      if (s_ctc->intr) s_ctc->intr(InterruptOutput());
      return s_ctc->vector + ch * 2;
    }
  }
  return s_ctc->vector;
}

void z80ctc_irq_reti() {
  if (!s_ctc) return;
  for (auto& c : s_ctc->channel) {
    // Ends service for the first such channel alone, so an interrupted lower channel stays in
    // service. Recomputing the output lets requests that were held back through.
    if (c.int_state & 2) {
      c.int_state &= static_cast<uint8_t>(~2);
      if (s_ctc->intr) s_ctc->intr(InterruptOutput());
      return;
    }
  }
}
