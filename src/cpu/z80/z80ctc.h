// Z80 CTC: four counter/timer channels driven by the cycles the Z80 runs, and the four cycle timers
// behind them.
#pragma once

#include <cstdint>

void timer_reset();
void timer_start(int index, int period, void (*callback)(int), int parameter, int running);
void timer_stop(int index);
int timer_isrunning(int index);
int timer_timeleft(int index);

void z80ctc_timer_update(int cycles);
// Returns 0, or 1 when the CTC cannot be allocated.
int z80ctc_init(int ctc_clock, int z80_clock, int notimer, void (*intr)(int), void (*zc0)(int, uint8_t),
                void (*zc1)(int, uint8_t), void (*zc2)(int, uint8_t));
void z80ctc_exit();
void z80ctc_reset();
void z80ctc_scan(int action);
void z80ctc_write(int channel, uint8_t data);
uint8_t z80ctc_read(int channel);
void z80ctc_trg_write(int channel, uint8_t level);
int z80ctc_getperiod(int channel);
int z80ctc_irq_state();
int z80ctc_irq_ack();
void z80ctc_irq_reti();
