// Addressing modes as templates: a handler names its modes at compile time, so each instantiation
// is straight-line code for one form and takes only register numbers from the opcode.
#pragma once

// Included by m68kcpu.h.

enum m68ki_mode : int {
  EA_DN,    // Dn
  EA_AN,    // An
  EA_AI,    // (An)
  EA_PI,    // (An)+
  EA_PD,    // -(An)
  EA_DI,    // (d16,An)
  EA_IX,    // (d8,An,Xn)
  EA_AW,    // (xxx).W
  EA_AL,    // (xxx).L
  EA_PCDI,  // (d16,PC)
  EA_PCIX,  // (d8,PC,Xn)
  EA_IMM,   // #imm
  EA_PI7,   // (A7)+ at byte size: A7 steps by 2
  EA_PD7,   // -(A7) at byte size
  EA_MODE_COUNT
};

// Which register field of the opcode a mode takes its register from.
enum m68ki_field : int { FIELD_Y, FIELD_X };

// The six-bit mode/register code of a mode as it stands in bits 5-0, register 0 where it is free.
constexpr uint32_t m68ki_ea_code(int mode) {
  constexpr uint8_t codes[EA_MODE_COUNT] = {0x00, 0x08, 0x10, 0x18, 0x20, 0x28, 0x30,
                                            0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x1F, 0x27};
  return codes[mode];
}
// True when the mode leaves its register field free (the row covers all eight registers).
constexpr bool m68ki_ea_reg_free(int mode) { return mode <= EA_IX; }
// The code of a mode in the destination position of MOVE: register in 11-9, mode in 8-6.
constexpr uint32_t m68ki_ea_code_x(int mode) {
  uint32_t c = m68ki_ea_code(mode);
  return (c & 7) << 9 | (c >> 3) << 6;
}
// Mask of a row from which register fields are free.
constexpr uint32_t m68ki_row_mask(bool x_free, bool y_free) {
  return 0xFFFFu & ~(x_free ? 0x0E00u : 0u) & ~(y_free ? 0x0007u : 0u);
}
constexpr bool m68ki_ea_is_pcrel(int mode) { return mode == EA_PCDI || mode == EA_PCIX; }
constexpr bool m68ki_ea_is_memory(int mode) { return mode != EA_DN && mode != EA_AN && mode != EA_IMM; }

// The 68000's effective-address time (byte/word, long) that most families add to their base.
constexpr int m68ki_ea_cycles_000(int mode, int size) {
  constexpr uint8_t bw[EA_MODE_COUNT] = {0, 0, 4, 4, 6, 8, 10, 8, 12, 8, 10, 4, 4, 6};
  constexpr uint8_t l[EA_MODE_COUNT] = {0, 0, 8, 8, 10, 12, 14, 12, 16, 12, 14, 8, 8, 10};
  return size == 4 ? l[mode] : bw[mode];
}

template <int Mode, int Size, int Field = FIELD_Y>
struct m68ki_ea {
  static_assert(Size == 1 || Size == 2 || Size == 4);
  static constexpr int mode = Mode;
  static constexpr int size = Size;
  static constexpr bool is_pcrel = m68ki_ea_is_pcrel(Mode);
  static constexpr bool is_memory = m68ki_ea_is_memory(Mode);

  static uint32_t regno() {
    if constexpr (Mode == EA_PI7 || Mode == EA_PD7) return 7;
    else if constexpr (Field == FIELD_X) return M68KI_X;
    else return M68KI_Y;
  }
  static uint32_t& dreg() { return REG_D[regno()]; }
  static uint32_t& areg() { return REG_A[regno()]; }

  // Step of (An)+ and -(An): the operand size, 2 for the A7 byte forms.
  static constexpr uint32_t step = (Mode == EA_PI7 || Mode == EA_PD7) && Size == 1 ? 2 : Size;

  // Address of a memory operand, with the register update of (An)+ and -(An) and the extension
  // words read.
  static uint32_t address() {
    if constexpr (Mode == EA_AI) {
      return areg();
    } else if constexpr (Mode == EA_PI || Mode == EA_PI7) {
      uint32_t& r = areg();
      uint32_t a = r;
      r += step;
      return a;
    } else if constexpr (Mode == EA_PD || Mode == EA_PD7) {
      uint32_t& r = areg();
      r -= step;
      return r;
    } else if constexpr (Mode == EA_DI) {
      uint32_t base = areg();
      return base + m68ki_sext16(m68ki_next_word());
    } else if constexpr (Mode == EA_IX) {
      return m68ki_calc_index_ea(areg());
    } else if constexpr (Mode == EA_AW) {
      return m68ki_sext16(m68ki_next_word());
    } else if constexpr (Mode == EA_AL) {
      return m68ki_next_long();
    } else if constexpr (Mode == EA_PCDI) {
      uint32_t base = REG_PC;
      return base + m68ki_sext16(m68ki_next_word());
    } else if constexpr (Mode == EA_PCIX) {
      return m68ki_calc_index_ea(REG_PC);
    } else {
      static_assert(Mode < 0, "no address for register and immediate modes");
      return 0;
    }
  }

  // Operand at an address formed by address(): PC-relative modes read through the fetch path.
  static uint32_t load(uint32_t a) {
    if constexpr (is_pcrel) return m68ki_read_pcrel<Size>(a);
    else return m68ki_read<Size>(a);
  }

  // The operand, zero-extended.
  static uint32_t read() {
    if constexpr (Mode == EA_DN) {
      return dreg() & m68ki_mask<Size>();
    } else if constexpr (Mode == EA_AN) {
      return areg() & m68ki_mask<Size>();
    } else if constexpr (Mode == EA_IMM) {
      if constexpr (Size == 4) return m68ki_next_long();
      else return m68ki_next_word() & m68ki_mask<Size>();
    } else {
      return load(address());
    }
  }

  // Writes the operand: a data register keeps its upper bits, an address register takes all 32.
  static void write(uint32_t v) {
    if constexpr (Mode == EA_DN) {
      m68ki_set_low<Size>(dreg(), v);
    } else if constexpr (Mode == EA_AN) {
      areg() = v;
    } else {
      static_assert(!is_pcrel && Mode != EA_IMM, "not a destination");
      m68ki_write<Size>(address(), v);
    }
  }

  // Read-modify-write pair: read_rmw forms the address once (into a) and reads; write_rmw writes
  // the result back to the same place.
  static uint32_t read_rmw(uint32_t& a) {
    if constexpr (Mode == EA_DN || Mode == EA_AN) {
      a = 0;
      return read();
    } else {
      a = address();
      return load(a);
    }
  }
  static void write_rmw(uint32_t a, uint32_t v) {
    if constexpr (Mode == EA_DN) m68ki_set_low<Size>(dreg(), v);
    else if constexpr (Mode == EA_AN) areg() = v;
    else m68ki_write<Size>(a, v);
  }
};
