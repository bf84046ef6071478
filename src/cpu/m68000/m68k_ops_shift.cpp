// ASL, ASR, LSL, LSR, ROL, ROR, ROXL and ROXR on a data register (count in the opcode or in Dx) and
// on a memory word with a free register field. Counts up to 63 are worked out on 64-bit values so
// that no host shift reaches the width of its operand.
#include "cpu/m68000/m68k_ops_alu.h"

namespace {

enum { AS, LS, ROX, RO };

// Top n bits of a width set: the sign fill of ASR and the bits ASL passes through the sign.
template <int Width> struct fill_masks {
  uint32_t m[65];
  constexpr fill_masks() : m{} {
    for (int n = 0; n <= 64; n++) {
      int k = n < Width ? n : Width;
      uint64_t all = (1ull << Width) - 1;
      m[n] = (uint32_t)(k == 0 ? 0 : (all << (Width - k)) & all);
    }
  }
};
constexpr fill_masks<8> shift_fill_masks_8{};
constexpr fill_masks<16> shift_fill_masks_16{};
constexpr fill_masks<32> shift_fill_masks_32{};

template <int Size> constexpr const uint32_t* shift_fill_masks() {
  if constexpr (Size == 1) return shift_fill_masks_8.m;
  else if constexpr (Size == 2) return shift_fill_masks_16.m;
  else return shift_fill_masks_32.m;
}

// Result of a shift or rotate by n (1-63) of v at a size, with N Z V C X set.
template <int Type, bool Left, int Size> inline uint32_t shift(uint32_t v, uint32_t n) {
  constexpr uint32_t W = Size * 8;
  constexpr uint32_t mask = m68ki_mask<Size>();
  uint32_t r;
  uint32_t c;           // the carry out as 0 or 1
  uint32_t ovf = 0;     // V as 0 or 1
  bool sets_x = true;
  if constexpr (Type == AS || Type == LS) {
    if constexpr (Left) {
      uint64_t wide = (uint64_t)v << n;
      r = (uint32_t)wide & mask;
      c = (uint32_t)(wide >> W) & 1;
      if constexpr (Type == AS) {
        if (n < W) {
          uint32_t top = shift_fill_masks<Size>()[n + 1];
          uint32_t bits = v & top;
          ovf = bits != 0 && bits != top;
        } else {
          ovf = v != 0;
        }
      }
    } else if constexpr (Type == AS) {
      int64_t sv = (int32_t)m68ki_sext<Size>(v);
      r = (uint32_t)(sv >> n) & mask;
      c = (uint32_t)(sv >> (n - 1)) & 1;
    } else {
      r = (uint32_t)((uint64_t)v >> n) & mask;
      c = (uint32_t)((uint64_t)v >> (n - 1)) & 1;
    }
  } else if constexpr (Type == RO) {
    uint32_t k = n % W;
    r = k == 0 ? v : Left ? ((v << k) | (v >> (W - k))) & mask : ((v >> k) | (v << (W - k))) & mask;
    c = Left ? r & 1 : r >> (W - 1);
    sets_x = false;
  } else {
    // W + 1 bits: X above the operand.
    uint32_t k = n % (W + 1);
    uint64_t wide = (uint64_t)m68ki_alu_x() << W | v;
    uint64_t all = (1ull << (W + 1)) - 1;
    if (k != 0) wide = (Left ? (wide << k) | (wide >> (W + 1 - k)) : (wide >> k) | (wide << (W + 1 - k))) & all;
    r = (uint32_t)wide & mask;
    c = (uint32_t)(wide >> W) & 1;
  }
  m68ki_alu_nz<Size>(r);
  FLAG_V = ovf << 7;
  FLAG_C = c << 8;
  if (sets_x) FLAG_X = FLAG_C;
  return r;
}

// Register forms: the count is 1-8 from the opcode or Dx modulo 64, taken before Dy is written.
template <int Type, bool Left, int Size, bool RegCount> void op_shift_reg() {
  uint32_t n = RegCount ? DX & 63 : m68ki_alu_quick();
  uint32_t& dy = DY;
  uint32_t v = dy & m68ki_mask<Size>();
  if (RegCount && n == 0) {
    m68ki_alu_nz<Size>(v);
    FLAG_V = 0;
    FLAG_C = Type == ROX ? FLAG_X & 0x100 : 0;
    return;
  }
  // The whole count is charged, also where a rotate works modulo its width.
  m68k_ICount -= n << m68ki_cpu.shift_bit_shift;
  m68ki_set_low<Size>(dy, shift<Type, Left, Size>(v, n));
}

// Memory forms: one word, one bit, one read and one write.
template <int Type, bool Left, int Mode> void op_shift_mem() {
  using Ea = m68ki_ea<Mode, 2>;
  uint32_t a;
  uint32_t v = Ea::read_rmw(a);
  Ea::write_rmw(a, shift<Type, Left, 2>(v, 1));
}

// 68020 column: register (count in the opcode, in Dx) and memory by address time (4, 5 or 7).
constexpr int c020_reg(int type, bool left, bool reg_count) {
  switch (type) {
    case AS: return left ? 8 : 6;
    case LS: return reg_count ? 6 : 4;
    case ROX: return 12;
    default: return 8;
  }
}
constexpr int c020_mem(int type, bool left, int mode) {
  int base = type == RO ? 11 : type == AS && left ? 10 : 9;
  int ea = m68ki_ea_cycles_020(mode, 2);
  return base + (ea == 4 ? 0 : ea == 5 ? 1 : 3);
}

}  // namespace

M68KI_ROWSET(alu_shift) {
  m68ki_static_for<0, 8>([&](auto k) {
    constexpr int T = decltype(k)::value >> 1;
    constexpr bool L = decltype(k)::value & 1;
    m68ki_alu_sizes([&](auto sz) {
      constexpr int S = decltype(sz)::value;
      const uint32_t match = 0xE000 | (L ? 0x100 : 0) | m68ki_alu_size_code(S) << 6 | T << 3;
      const uint8_t c = S == 4 ? 8 : 6;
      sink.add(op_shift_reg<T, L, S, false>, 0xF1F8, match, c, c, (uint8_t)c020_reg(T, L, false));
      sink.add(op_shift_reg<T, L, S, true>, 0xF1F8, match | 0x20, c, c, (uint8_t)c020_reg(T, L, true));
    });
    m68ki_alu_each<m68ki_alu_mem_free>([&](auto m) {
      constexpr int M = decltype(m)::value;
      const uint8_t c = (uint8_t)(8 + m68ki_ea_cycles_000(M, 2));
      sink.add(op_shift_mem<T, L, M>, 0xFFF8, 0xE0C0 | T << 9 | (L ? 0x100 : 0) | m68ki_ea_code(M), c, c,
               (uint8_t)c020_mem(T, L, M));
    });
  });
}
