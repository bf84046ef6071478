// Daisy chain of Z80-family peripherals: orders up to two devices by priority for the Z80's IRQ line,
// vector fetch and RETI.
#pragma once

struct z80_irq_daisy_chain {
  void (*reset)();
  int (*irq_state)();
  int (*irq_ack)();
  void (*irq_reti)();
  void (*exit)();
  void (*scan)(int action);
  int param;  // -1 ends the chain
};

enum { Z80_DAISY_INT = 0x01, Z80_DAISY_IEO = 0x02 };
enum { Z80DAISY_CTC = 1, Z80DAISY_PIO = 2 };

extern int z80daisy_has_ctc;

// Returns 0, or 1 when the chain cannot be allocated (then no chain is attached).
int z80daisy_init(int device0, int device1);
void z80daisy_exit();
void z80daisy_scan(int action);
void z80daisy_reset(z80_irq_daisy_chain* chain);
int z80daisy_update_irq_state(z80_irq_daisy_chain* chain);
int z80daisy_call_ack_device(z80_irq_daisy_chain* chain);
void z80daisy_call_reti_device(z80_irq_daisy_chain* chain);
