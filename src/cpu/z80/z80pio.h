// Z80 PIO: two parallel ports with handshake and interrupt logic.
#pragma once

#include <cstdint>

// Holds the complete state of both ports as pairs indexed by port number, followed by the
// callbacks to the surrounding machine. One instance is shared through the z80pio pointer, which
// z80pio_init has to set before data, control or strobe calls. The byte pairs are saved by
// z80pio_scan with a size of 2.
struct z80pio_t {
  uint8_t vector[2];
  uint8_t mode[2];
  uint8_t enable[2];
  uint8_t mask[2];
  uint8_t dir[2];
  uint8_t rdy[2];
  uint8_t in[2];
  uint8_t out[2];
  uint8_t strobe[2];
  // Bit 0 is a pending request, bit 1 means under service until RETI.
  uint8_t int_state[2];
  void (*intr)(int state);
  void (*rdyr[2])(int state);
  uint8_t (*port_read[2])(int offset);
  void (*port_write[2])(int offset, uint8_t data);
};

extern z80pio_t* z80pio;

// Returns 0, or 1 when the PIO cannot be allocated.
int z80pio_init(void (*intr)(int), uint8_t (*read_a)(int), uint8_t (*read_b)(int), void (*write_a)(int, uint8_t),
                void (*write_b)(int, uint8_t), void (*rdy_a)(int), void (*rdy_b)(int));
void z80pio_exit();
void z80pio_reset();
void z80pio_scan(int action);
void z80pio_c_w(int port, uint8_t data);
void z80pio_d_w(int port, uint8_t data);
uint8_t z80pio_d_r(int port);
void z80pio_port_write(int port, uint8_t data);
uint8_t z80pio_port_read(int port, uint8_t unused);
void z80pio_strobeA(int level);
void z80pio_strobeB(int level);
uint8_t z80pio_read(int offset);
void z80pio_write(int offset, uint8_t data);
uint8_t z80pio_read_alt(int offset);
void z80pio_write_alt(int offset, uint8_t data);
int z80pio_irq_state();
int z80pio_irq_ack();
void z80pio_irq_reti();
void set_rdy(int port, int state);
void interrupt_check();
