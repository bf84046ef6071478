// CB-prefixed instructions, and the indexed forms DD CB d xx / FD CB d xx that work on ea.
#include <utility>

#include "cpu/z80/z80_ops_main.h"

namespace {

// x picks the group (0 shift or rotate, 1 BIT, 2 RES, 3 SET), y the bit number or shift kind, z
// the operand, where 6 means memory at HL. For 0x7E that gives x=1, y=7, z=6: BIT 7,(HL).
template <int OP>
void CbOp() {
  constexpr int x = OP >> 6, y = (OP >> 3) & 7, z = OP & 7;
  if constexpr (z == 6) {
    uint16_t a = static_cast<uint16_t>(Z80.hl);
    uint8_t v = ReadMem(a);
    if constexpr (x == 1) {
      // The memory form passes the high byte of WZ as the third argument, where the register form
      // passes the register itself, so WZ has to be right from earlier instructions.
      Z80Bit(y, v, RegHi(Z80.wz));
    } else {
      uint8_t r;
      if constexpr (x == 0) r = Z80Shift<y>(v);
      else if constexpr (x == 2) r = static_cast<uint8_t>(v & ~(1u << y));
      else r = static_cast<uint8_t>(v | (1u << y));
      WriteMem(a, r);
    }
  } else {
    uint8_t& reg = Reg8<z, 0>();
    if constexpr (x == 0) reg = Z80Shift<y>(reg);
    else if constexpr (x == 1) Z80Bit(y, reg, reg);
    else if constexpr (x == 2) reg = static_cast<uint8_t>(reg & ~(1u << y));
    else reg = static_cast<uint8_t>(reg | (1u << y));
  }
}

// BIT b,(IX+d): bits 5 and 3 from the high byte of the address.
template <int BIT>
void XyCbBit() {
  uint8_t v = ReadMem(static_cast<uint16_t>(Z80.ea));
  Z80Bit(BIT, v, static_cast<uint8_t>(Z80.ea >> 8));
}

template <int OP>
void XyCbOp() {
  constexpr int x = OP >> 6, y = (OP >> 3) & 7, z = OP & 7;
  uint16_t a = static_cast<uint16_t>(Z80.ea);
  uint8_t v = ReadMem(a);
  uint8_t r;
  if constexpr (x == 0) r = Z80Shift<y>(v);
  else if constexpr (x == 2) r = static_cast<uint8_t>(v & ~(1u << y));
  else r = static_cast<uint8_t>(v | (1u << y));
  // XY is 0 here, so codes 4 and 5 reach the real H and L, not the index halves.
  if constexpr (z != 6) Reg8<z, 0>() = r;  // the undocumented copy into a register
  WriteMem(a, r);
}

template <int OP>
constexpr Z80OpHandler XyCbEntry() {
  // BIT drops the z field, so 0x40 to 0x47 share XyCbBit<0>.
  if constexpr ((OP >> 6) == 1) return XyCbBit<(OP >> 3) & 7>;
  else return XyCbOp<OP>;
}

template <size_t... N>
constexpr std::array<Z80OpHandler, 256> MakeCb(std::index_sequence<N...>) {
  return {CbOp<N>...};
}

template <size_t... N>
constexpr std::array<Z80OpHandler, 256> MakeXyCb(std::index_sequence<N...>) {
  return {XyCbEntry<N>()...};
}

}  // namespace

const std::array<Z80OpHandler, 256> Z80OpsCB = MakeCb(std::make_index_sequence<256>());
const std::array<Z80OpHandler, 256> Z80OpsXYCB = MakeXyCb(std::make_index_sequence<256>());

// Handles the unindexed form only; XyCbPrefix dispatches the indexed one.
void Z80ExecPrefixCB() {
  Z80.r++;
  uint8_t op = FetchOp();
  Z80ChargeCycles(Z80CyclesCB[op]);
  Z80OpsCB[op]();
}
