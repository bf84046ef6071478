// CTC, PIO and the daisy chain, alone and delivering vectored interrupts to the Z80.
#include "cpu/z80/z80ctc.h"
#include "cpu/z80/z80daisy.h"
#include "cpu/z80/z80pio.h"
#include "z80_machine.h"

namespace {

int g_zero_counts = 0;
int g_intr = -1;
void CountZero(int, uint8_t state) { g_zero_counts += state; }
void Intr(int state) { g_intr = state; }

struct Peripherals : Z80Machine {
  void SetUp() override {
    Z80Machine::SetUp();
    g_zero_counts = 0;
    g_intr = -1;
  }
};

TEST_F(Peripherals, CtcTimerCountsZeroEveryPeriod) {
  ASSERT_EQ(z80ctc_init(4000000, 4000000, 0, Intr, CountZero, nullptr, nullptr), 0);
  z80ctc_reset();
  z80ctc_write(0, 0x85);  // interrupt, timer, prescaler 16, constant follows
  z80ctc_write(0, 0x00);  // 256
  EXPECT_EQ(z80ctc_getperiod(0), 4096);
  z80ctc_timer_update(4095);
  EXPECT_EQ(g_zero_counts, 0);
  z80ctc_timer_update(1);
  EXPECT_EQ(g_zero_counts, 1);
  EXPECT_EQ(g_intr, 1);
  z80ctc_timer_update(8192);
  EXPECT_EQ(g_zero_counts, 3);
  z80ctc_exit();
}

TEST_F(Peripherals, CtcTriggerStartsAWaitingChannel) {
  ASSERT_EQ(z80ctc_init(1000, 1000, 0, Intr, nullptr, nullptr, nullptr), 0);
  z80ctc_reset();
  z80ctc_write(1, 0x1F);  // trigger on the rising edge
  z80ctc_write(1, 0x10);
  EXPECT_FALSE(timer_isrunning(1));
  z80ctc_trg_write(1, 1);
  EXPECT_TRUE(timer_isrunning(1));
  EXPECT_EQ(timer_timeleft(1), 16 * 16);
  z80ctc_trg_write(1, 0);
  EXPECT_EQ(timer_timeleft(1), 16 * 16);
  z80ctc_write(0, 0x10);  // vector: channel 0 with bit 0 clear
  z80ctc_write(2, 0x10);  // ignored elsewhere
  EXPECT_EQ(z80ctc_irq_ack(), 0x10);
  z80ctc_exit();
}

TEST_F(Peripherals, CtcWithAFastClockStillEndsItsTimerLoop) {
  // A CTC clock above 16 times the Z80's gives a zero step length.
  ASSERT_EQ(z80ctc_init(100000000, 4000000, 0, Intr, CountZero, nullptr, nullptr), 0);
  z80ctc_reset();
  z80ctc_write(0, 0x05);
  z80ctc_write(0, 0x01);
  z80ctc_timer_update(10);
  EXPECT_GE(g_zero_counts, 1);
  timer_start(2, 0, nullptr, 0, 1);
  z80ctc_timer_update(10);  // returns
  z80ctc_exit();
}

TEST_F(Peripherals, DaisyChainDeliversCtcVectorsInPriorityOrder) {
  ASSERT_EQ(z80ctc_init(4000000, 4000000, 0, nullptr, nullptr, nullptr, nullptr), 0);
  ZetDaisyInit(Z80DAISY_CTC, 0);
  ZetReset();
  z80ctc_write(0, 0x20);  // vector 0x20
  for (int ch : {2, 1}) {
    z80ctc_write(ch, 0x85);
    z80ctc_write(ch, 0x00);  // 4096 cycles
  }
  // Z80: IM 2 through I = 0x30; handlers at 0x1000 (channel 1) and 0x2000 (channel 2).
  Load(0x3022, {0x00, 0x10, 0x00, 0x20});
  Load(0x1000, {0xED, 0x4D});
  Z80.i = 0x30;
  Z80.im = 2;
  Z80.sp = 0x8000;
  Z80.iff1 = Z80.iff2 = 1;
  Z80Execute(4096);  // both channels reach zero at the end of this run
  Z80SetIrqLine(0, 0);  // the chain decides the line
  EXPECT_EQ(Z80.irq_line, 1);
  Z80Execute(0);  // channel 1 is taken first; its handler's RETI returns at once
  EXPECT_EQ(Z80.pc, 0x0400u);
  EXPECT_EQ(Z80.sp, 0x8000u);
  EXPECT_EQ(z80daisy_call_ack_device(static_cast<z80_irq_daisy_chain*>(Z80.daisy)), 0x24);
}

TEST_F(Peripherals, PioBitControlMixesInputsAndOutputs) {
  ASSERT_EQ(z80pio_init(Intr, [](int) -> uint8_t { return 0xF0; }, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  z80pio_reset();
  z80pio_c_w(0, 0xCF);  // mode 3, direction word follows
  z80pio_c_w(0, 0x0F);  // low nibble inputs
  z80pio_d_w(0, 0x5A);
  EXPECT_EQ(z80pio_d_r(0), 0x50);
  EXPECT_EQ(z80pio_read(0), 0x50);
  EXPECT_EQ(z80pio_read(2), 0);
  z80pio_exit();
}

}  // namespace
