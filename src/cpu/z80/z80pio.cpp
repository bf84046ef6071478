// Z80 PIO: two ports (0 A, 1 B) in output, input, bidirectional or bit-control mode.
#include "cpu/z80/z80pio.h"

#include "cind/cind_memory.h"
#include "cind/cind_state.h"

// Models the two ports, their ready lines and their interrupt requests. The CPU side programs
// ports through z80pio_c_w and moves data with z80pio_d_w and z80pio_d_r; the device side uses
// z80pio_port_write, z80pio_port_read and the strobes. Most of these change a ready line or a
// latch and then call Update, which derives the port's request from that state and calls
// interrupt_check when it changes. z80pio_init has to come first, since all of them share this
// pointer.
z80pio_t* z80pio = nullptr;

// PIO_AWAIT_DIR is an internal state between choosing mode 3 and receiving its direction byte. It
// equals no real mode, so the data functions take their default branches meanwhile.
enum { PIO_MODE0 = 0, PIO_MODE1 = 1, PIO_MODE2 = 2, PIO_MODE3 = 3, PIO_AWAIT_DIR = 0x13 };
// These are the upper four bits of the interrupt control word as kept in enable. PIO_INT_MASK_DUE
// means that the next control byte is the mask.
enum { PIO_INT_ENABLE = 0x80, PIO_INT_AND = 0x40, PIO_INT_HIGH = 0x20, PIO_INT_MASK_DUE = 0x10 };

// The interrupt output: nothing while port A is under service; B counts unless it is.
void interrupt_check() {
  int state;
  // Port A ranks above B, so its request gets through even while B is under service: A at 1 and B
  // at 2 gives 1.
  if (z80pio->int_state[0] & 2) state = 0;
  else state = (z80pio->int_state[0] | ((z80pio->int_state[1] & 2) ? 0 : z80pio->int_state[1])) & 1;
  if (z80pio->intr) z80pio->intr(state);
}

void set_rdy(int port, int state) {
  z80pio->rdy[port] = static_cast<uint8_t>(state);
  if (z80pio->rdyr[port]) z80pio->rdyr[port](state);
}

static void Update(int port) {
  uint8_t mode = z80pio->mode[port];
  uint8_t enable = z80pio->enable[port];
  // A half-programmed port keeps its earlier request until the direction or mask byte has arrived.
  if (mode == PIO_AWAIT_DIR || (enable & PIO_INT_MASK_DUE)) return;
  bool request = false;
  if (enable & PIO_INT_ENABLE) {
    if (mode == PIO_MODE3) {
      uint8_t v = z80pio->dir[port] & z80pio->in[port];
      uint8_t mask = z80pio->mask[port];
      v = (enable & PIO_INT_HIGH) ? static_cast<uint8_t>(v & ~mask) : static_cast<uint8_t>(v | mask);
      request = (enable & PIO_INT_AND) ? v == mask : v != 0;
    } else {
      // In the handshake modes a low ready line means that the other side has done its part: a
      // byte was delivered or taken, and the CPU has to act.
      request = z80pio->rdy[port] == 0;
    }
    // In mode 2 port A moves data both ways, and port B's ready line and interrupt serve its input
    // half.
    if (port == 1 && z80pio->mode[0] == PIO_MODE2 && !z80pio->rdy[1]) request = true;
  }
  uint8_t old = z80pio->int_state[port];
  // Only the request bit is replaced. The service bit has to survive until RETI.
  z80pio->int_state[port] = static_cast<uint8_t>((old & ~1) | (request ? 1 : 0));
  if (z80pio->int_state[port] != old) interrupt_check();
}

int z80pio_init(void (*intr)(int), uint8_t (*read_a)(int), uint8_t (*read_b)(int), void (*write_a)(int, uint8_t),
                void (*write_b)(int, uint8_t), void (*rdy_a)(int), void (*rdy_b)(int)) {
  z80pio = reinterpret_cast<z80pio_t*>(CindMalloc(sizeof(z80pio_t)));
  if (!z80pio) return 1;
  // The handlers may be null; each is tested before it is called.
  z80pio->intr = intr;
  z80pio->port_read[0] = read_a;
  z80pio->port_read[1] = read_b;
  z80pio->port_write[0] = write_a;
  z80pio->port_write[1] = write_b;
  z80pio->rdyr[0] = rdy_a;
  z80pio->rdyr[1] = rdy_b;
  return 0;
}

void z80pio_exit() {
  if (z80pio) CindFree(z80pio);
}

void z80pio_reset() {
  if (!z80pio) return;
  for (int p = 0; p < 2; p++) {
    // Both ports come up as inputs with interrupts off, while the vectors and input latches keep
    // their values.
    z80pio->mask[p] = 0xFF;
    z80pio->enable[p] = 0;
    z80pio->mode[p] = PIO_MODE1;
    z80pio->dir[p] = 1;
    set_rdy(p, 0);
    z80pio->out[p] = 0;
    z80pio->int_state[p] = 0;
    z80pio->strobe[p] = 0;
  }
  if (z80pio->intr) z80pio->intr(z80pio->int_state[0] & 1);
}

void z80pio_scan(int) {
  if (!z80pio) return;
  // The arrays are saved one by one, which leaves the handler pointers behind them in the struct
  // out of the state.
  ScanVar(z80pio->vector, 2, "z80pio->vector");
  ScanVar(z80pio->mode, 2, "z80pio->mode");
  ScanVar(z80pio->enable, 2, "z80pio->enable");
  ScanVar(z80pio->mask, 2, "z80pio->mask");
  ScanVar(z80pio->dir, 2, "z80pio->dir");
  ScanVar(z80pio->rdy, 2, "z80pio->rdy");
  ScanVar(z80pio->in, 2, "z80pio->in");
  ScanVar(z80pio->out, 2, "z80pio->out");
  ScanVar(z80pio->strobe, 2, "z80pio->strobe");
  ScanVar(z80pio->int_state, 2, "z80pio->int_state");
}

void z80pio_c_w(int port, uint8_t data) {
  port &= 1;
  // An awaited direction or mask byte is taken before the low four bits are decoded, so any value
  // is accepted there.
  if (z80pio->mode[port] == PIO_AWAIT_DIR) {
    z80pio->dir[port] = data;
    z80pio->mode[port] = PIO_MODE3;
    return;
  }
  if (z80pio->enable[port] & PIO_INT_MASK_DUE) {
    z80pio->mask[port] = data;
    z80pio->enable[port] &= static_cast<uint8_t>(~PIO_INT_MASK_DUE);
    return;
  }
  switch (data & 0x0F) {
    case 0x3:
      // Changes the enable bit alone and cancels a mask that is due; the AND and HIGH bits stay.
      // With enable at 0xE0, writing 0x03 leaves 0x60.
      z80pio->enable[port] = static_cast<uint8_t>((z80pio->enable[port] & 0x6F) | (data & 0x80));
      Update(port);
      break;
    case 0x7:
      // If bit 4 is set, the next byte is the mask and Update returns early. Writing 0xB7 stores
      // 0xB0: enabled, high, mask due.
      z80pio->enable[port] = data & 0xF0;
      z80pio->mask[port] = 0;
      Update(port);
      break;
    case 0xF: {
      // The mode is in the top two bits: 0x4F selects mode 1, and 0xCF selects mode 3, which first
      // waits for its direction byte.
      uint8_t mode = data >> 6;
      z80pio->mode[port] = mode == PIO_MODE3 ? static_cast<uint8_t>(PIO_AWAIT_DIR) : mode;
      break;
    }
    default:
      // An even byte is the vector. The remaining odd values are ignored.
      if (!(data & 1)) {
        z80pio->vector[port] = data;
        Update(port);
      }
      break;
  }
}

void z80pio_d_w(int port, uint8_t data) {
  port &= 1;
  z80pio->out[port] = data;
  // The handler gets the byte before ready goes up, so a device reacting to ready finds the data
  // in place.
  if (z80pio->port_write[port]) z80pio->port_write[port](0, data);
  if (z80pio->mode[port] == PIO_MODE0 || z80pio->mode[port] == PIO_MODE2) {
    set_rdy(port, 1);
    Update(port);
  }
}

uint8_t z80pio_d_r(int port) {
  port &= 1;
  switch (z80pio->mode[port]) {
    case PIO_MODE0:
      return z80pio->out[port];
    case PIO_MODE2:
      // Reading takes the byte delivered in mode 2, so port B's ready line goes up here, as the
      // counterpart of z80pio_port_write lowering it.
      set_rdy(1, 1);
      [[fallthrough]];
    case PIO_MODE1:
      set_rdy(port, 1);
      // Without a read handler the byte last stored by z80pio_port_write is returned.
      if (z80pio->port_read[port]) z80pio->in[port] = z80pio->port_read[port](0);
      Update(port);
      return z80pio->in[port];
    case PIO_MODE3:
      if (z80pio->port_read[port]) z80pio->in[port] = z80pio->port_read[port](0);
      // Takes input bits where dir is 1 and output bits where it is 0: in 0xA5, out 0x3C and dir
      // 0xF0 give 0xAC.
      return static_cast<uint8_t>(((z80pio->in[port] ^ z80pio->out[port]) & z80pio->dir[port]) ^ z80pio->out[port]);
    default:
      return 0;
  }
}

void z80pio_port_write(int port, uint8_t data) {
  port &= 1;
  z80pio->in[port] = data;
  switch (z80pio->mode[port]) {
    case PIO_MODE1:
      // The byte waits for the CPU: ready falls, which makes Update request an interrupt if
      // enabled, and z80pio_d_r raises it again.
      set_rdy(port, 0);
      Update(port);
      break;
    case PIO_MODE2:
      set_rdy(1, 0);
      Update(1);
      break;
    case PIO_MODE3:
      Update(port);
      break;
  }
}

uint8_t z80pio_port_read(int port, uint8_t) {
  port &= 1;
  switch (z80pio->mode[port]) {
    case PIO_MODE0:
    case PIO_MODE2:
      // The device has taken the output byte, so ready falls and Update can ask the CPU for the
      // next one.
      set_rdy(port, 0);
      Update(port);
      return z80pio->out[port];
    case PIO_MODE3:
      return static_cast<uint8_t>(((z80pio->in[port] ^ z80pio->out[port]) & z80pio->dir[port]) ^ z80pio->out[port]);
    default:
      return z80pio->out[port];
  }
}

static void Strobe(int port, int level) {
  if (z80pio->mode[port] != PIO_MODE0) return;
  int lv = level & 1;
  // Acts on the rising edge, found by comparing with the stored level, so holding the strobe high
  // does not request again.
  if (lv && !z80pio->strobe[port]) {
    set_rdy(port, 0);
    if (z80pio->enable[port] & PIO_INT_ENABLE) z80pio->int_state[port] |= 1;
  }
  z80pio->strobe[port] = static_cast<uint8_t>(lv);
  interrupt_check();
}

void z80pio_strobeA(int level) { Strobe(0, level); }
void z80pio_strobeB(int level) { Strobe(1, level); }

// Bit 0 selects the port and bit 1 control: 0 is A data, 1 B data, 2 A control, 3 B control.
// Control reads give 0.
uint8_t z80pio_read(int offset) { return (offset & 2) ? 0 : z80pio_d_r(offset & 1); }

void z80pio_write(int offset, uint8_t data) {
  if (offset & 2) z80pio_c_w(offset & 1, data);
  else z80pio_d_w(offset & 1, data);
}

// The two address bits are swapped here: 0 is A data, 1 A control, 2 B data, 3 B control.
uint8_t z80pio_read_alt(int offset) { return (offset & 1) ? 0 : z80pio_d_r((offset >> 1) & 1); }

void z80pio_write_alt(int offset, uint8_t data) {
  if (offset & 1) z80pio_c_w((offset >> 1) & 1, data);
  else z80pio_d_w((offset >> 1) & 1, data);
}

// The chain's calls tolerate a PIO whose allocation failed.
int z80pio_irq_state() {
  if (!z80pio) return 0;
  if (z80pio->int_state[0] & 2) return 2;
  // A request from port A outranks B's service, so both bits can be returned, as 3.
  if (z80pio->int_state[1] & 2) return z80pio->int_state[0] | 2;
  return z80pio->int_state[0] | z80pio->int_state[1];
}

int z80pio_irq_ack() {
  if (!z80pio) return 0;
  for (int p = 0; p < 2; p++) {
    if (z80pio->int_state[p] & 1) {
      // The request becomes service before interrupt_check runs, so the output falls. Unlike the
      // CTC, each port has a complete vector of its own.
      z80pio->int_state[p] = 2;
      interrupt_check();
      return z80pio->vector[p];
    }
  }
  return z80pio->vector[0];
}

void z80pio_irq_reti() {
  if (!z80pio) return;
  for (int p = 0; p < 2; p++) {
    // Port A is looked at first, so if both ports are in service, B waits for the next RETI.
    if (z80pio->int_state[p] & 2) {
      z80pio->int_state[p] &= static_cast<uint8_t>(~2);
      interrupt_check();
      return;
    }
  }
}
