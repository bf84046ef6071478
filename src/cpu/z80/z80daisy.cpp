// Daisy chain: the first device in chain order that requests or is under service decides.
#include "cpu/z80/z80daisy.h"

#include "cind/cind_memory.h"
#include "cpu/z80/z80.h"
#include "cpu/z80/z80ctc.h"
#include "cpu/z80/z80pio.h"

// Presents up to two peripherals to the Z80 core as one prioritised interrupt source.
// z80daisy_init fills a table of function pointers in priority order, ends it with param -1 and
// hands it to the core. The functions with a chain argument walk that table for requests,
// acknowledge and RETI, while exit and scan walk the copy of the pointer in s_chain.
int z80daisy_has_ctc = 0;

static z80_irq_daisy_chain* s_chain = nullptr;

static bool FillEntry(z80_irq_daisy_chain* entry, int device) {
  if (device == Z80DAISY_CTC) {
    *entry = {z80ctc_reset, z80ctc_irq_state, z80ctc_irq_ack, z80ctc_irq_reti, z80ctc_exit, z80ctc_scan, 0};
  } else if (device == Z80DAISY_PIO) {
    *entry = {z80pio_reset, z80pio_irq_state, z80pio_irq_ack, z80pio_irq_reti, z80pio_exit, z80pio_scan, 0};
  } else {
    entry->param = -1;
    return false;
  }
  return true;
}

int z80daisy_init(int device0, int device1) {
  auto* chain = reinterpret_cast<z80_irq_daisy_chain*>(CindMalloc(4 * sizeof(z80_irq_daisy_chain)));
  if (!chain) return 1;
  s_chain = chain;
  // An unknown first device ends the chain at once, so the second is not entered either.
  if (FillEntry(&chain[0], device0)) FillEntry(&chain[1], device1);
  else chain[1].param = -1;
  chain[2].param = -1;
  z80daisy_has_ctc = device0 == Z80DAISY_CTC || device1 == Z80DAISY_CTC;
  Z80SetDaisy(chain);
  return 0;
}

void z80daisy_exit() {
  if (s_chain) {
    for (z80_irq_daisy_chain* d = s_chain; d->param != -1; d++) d->exit();
    CindFree(s_chain);
  }
  z80daisy_has_ctc = 0;
}

void z80daisy_scan(int action) {
  if (!s_chain) return;
  for (z80_irq_daisy_chain* d = s_chain; d->param != -1; d++) d->scan(action);
}

void z80daisy_reset(z80_irq_daisy_chain* chain) {
  for (z80_irq_daisy_chain* d = chain; d->param != -1; d++) d->reset();
}

int z80daisy_update_irq_state(z80_irq_daisy_chain* chain) {
  for (z80_irq_daisy_chain* d = chain; d->param != -1; d++) {
    // A device that returns 2 is under service and blocks those after it, giving 0. One that
    // returns 3 has a request ranking above its own service, giving 1.
    int state = d->irq_state();
    if (state & (Z80_DAISY_INT | Z80_DAISY_IEO)) return (state & Z80_DAISY_INT) ? 1 : 0;
  }
  return 0;
}

int z80daisy_call_ack_device(z80_irq_daisy_chain* chain) {
  for (z80_irq_daisy_chain* d = chain; d->param != -1; d++) {
    if (d->irq_state() & Z80_DAISY_INT) return d->irq_ack();
  }
  return 0;
}

void z80daisy_call_reti_device(z80_irq_daisy_chain* chain) {
  for (z80_irq_daisy_chain* d = chain; d->param != -1; d++) {
    // The first device under service gets the RETI; one further down stays in service until a
    // later RETI.
    if (d->irq_state() & Z80_DAISY_IEO) {
      d->irq_reti();
      return;
    }
  }
}
