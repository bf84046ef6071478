// ED-prefixed instructions and the one port-input routine.
#include <utility>

#include "cpu/z80/z80_ops_main.h"
#include "cpu/z80/z80daisy.h"

// IN A,(n), IN r,(C) and the block inputs come through here, so the choice between the plain
// handler and the contended read is made in one place.
uint8_t Z80InPort(uint16_t port) {
  if (Z80_LIKELY(!Z80ContentionOn)) return Z80IOReadHandler(port);
  return Z80ContentionPortRead(port);
}

namespace {

void EdNop() {}

// Y 6 has no register to load: the port is still read and the flags still set, but the byte is
// dropped. Carry survives; H and N end up clear.
template <int Y>
void InC() {
  uint8_t v = Z80InPort(static_cast<uint16_t>(Z80.bc));
  if constexpr (Y != 6) Reg8<Y, 0>() = v;
  RegF() = static_cast<uint8_t>((RegF() & FLAG_C) | FlagsSZP[v]);
  Z80.wz = (Z80.bc + 1) & 0xFFFF;
}

// With Y 6 there is no source register, so a zero byte goes out.
template <int Y>
void OutC() {
  uint8_t v = 0;
  if constexpr (Y != 6) v = Reg8<Y, 0>();
  WritePort(static_cast<uint16_t>(Z80.bc), v);
  Z80.wz = (Z80.bc + 1) & 0xFFFF;
}

// Works in 32 bits so that bit 16 of the result is the carry or borrow. SBC with HL=0, rr=1 and
// carry clear gives res 0xFFFFFFFF, n 0xFFFF, and both C and H set.
template <int P, bool SBC>
void AdcSbcHL() {
  uint32_t hl = Z80.hl, rr = Pair<P, 0>();
  uint32_t c = RegF() & FLAG_C;
  Z80.wz = (hl + 1) & 0xFFFF;
  uint32_t res = SBC ? hl - rr - c : hl + rr + c;
  uint32_t n = res & 0xFFFF;
  uint8_t f = static_cast<uint8_t>(((n >> 8) & 0xA8) | (n ? 0 : FLAG_Z) | (((hl ^ rr ^ res) >> 8) & FLAG_H) |
                                   ((res >> 16) & FLAG_C));
  // Bit 15 of the expression is signed overflow; shifting by 13 drops it onto bit 2, the P/V
  // position.
  if (SBC) f |= static_cast<uint8_t>(((((hl ^ rr) & (hl ^ res)) >> 13) & FLAG_P) | FLAG_N);
  else f |= static_cast<uint8_t>(((~(hl ^ rr) & (rr ^ res)) >> 13) & FLAG_P);
  RegF() = f;
  Z80.hl = n;
}

// The low byte goes first, and the second address wraps: a store at 0xFFFF puts the high byte at
// 0x0000.
template <int P>
void StoreRR() {
  uint16_t a = FetchArg16();
  Z80.ea = a;
  WriteMem(a, RegLo(Pair<P, 0>()));
  WriteMem(static_cast<uint16_t>(a + 1), RegHi(Pair<P, 0>()));
  Z80.wz = (a + 1) & 0xFFFF;
}

template <int P>
void LoadRR() {
  uint16_t a = FetchArg16();
  Z80.ea = a;
  uint8_t lo = ReadMem(a);
  uint8_t hi = ReadMem(static_cast<uint16_t>(a + 1));
  Pair<P, 0>() = static_cast<uint32_t>(lo | (hi << 8));
  Z80.wz = (a + 1) & 0xFFFF;
}

// This is 0 - A without carry, so the FlagsSub index (carry, old value, result) shrinks to the
// result alone. A=1 gives r=0xFF, whose entry has borrow and half-borrow set.
void Neg() {
  uint8_t r = static_cast<uint8_t>(0 - RegA());
  RegF() = FlagsSub[r];
  RegA() = r;
}

// Unlike Reti, this leaves iff1 alone and raises retn_pending.
void Retn() {
  Z80.pc = Pop16();
  Z80.wz = Z80.pc;
  Z80.retn_pending = 1;
}

// The return address is popped and iff1 restored before the daisy chain is told; with no chain
// attached the call is skipped.
void Reti() {
  Z80.pc = Pop16();
  Z80.wz = Z80.pc;
  Z80.iff1 = Z80.iff2;
  if (Z80.daisy) z80daisy_call_reti_device(static_cast<z80_irq_daisy_chain*>(Z80.daisy));
}

template <int MODE>
void Im() {
  Z80.im = MODE;
}

void LdIA() { Z80.i = RegA(); }
void LdRA() {
  Z80.r = RegA();
  // Bit 7 is kept apart because r is simply incremented on opcode fetches. LdAR takes the low
  // seven bits from r and bit 7 from here, so counting past 0x7F cannot disturb the loaded bit.
  Z80.r_bit7 = RegA() & 0x80;
}
void LdAI() {
  RegA() = Z80.i;
  // P reports iff2 here rather than parity.
  RegF() = static_cast<uint8_t>((RegF() & FLAG_C) | FlagsSZ[RegA()] | (Z80.iff2 ? FLAG_P : 0));
}
void LdAR() {
  RegA() = static_cast<uint8_t>((Z80.r & 0x7F) | Z80.r_bit7);
  RegF() = static_cast<uint8_t>((RegF() & FLAG_C) | FlagsSZ[RegA()] | (Z80.iff2 ? FLAG_P : 0));
}

// Rotates three nibbles to the right: A=0x12 with 0x34 in memory leaves 0x23 in memory and 0x14 in
// A. Memory is written first because it needs A's old low nibble.
void Rrd() {
  uint16_t a = static_cast<uint16_t>(Z80.hl);
  uint8_t v = ReadMem(a);
  Z80.wz = (a + 1) & 0xFFFF;
  WriteMem(a, static_cast<uint8_t>((RegA() << 4) | (v >> 4)));
  RegA() = static_cast<uint8_t>((RegA() & 0xF0) | (v & 0x0F));
  RegF() = static_cast<uint8_t>((RegF() & FLAG_C) | FlagsSZP[RegA()]);
}

// The opposite rotation: A=0x12 with 0x34 in memory leaves 0x42 in memory and 0x13 in A.
void Rld() {
  uint16_t a = static_cast<uint16_t>(Z80.hl);
  uint8_t v = ReadMem(a);
  Z80.wz = (a + 1) & 0xFFFF;
  WriteMem(a, static_cast<uint8_t>((v << 4) | (RegA() & 0x0F)));
  RegA() = static_cast<uint8_t>((RegA() & 0xF0) | (v >> 4));
  RegF() = static_cast<uint8_t>((RegF() & FLAG_C) | FlagsSZP[RegA()]);
}

// Repeating forms go back onto the ED byte; the run loop executes them again from the fetch.
inline void Repeat(bool sets_wz) {
  // The extra cost is looked up by Z80LastOp, which must still hold the repeating opcode. With the
  // default tables a repeated pass costs 16 + 5 = 21.
  Z80ChargeCycles(Z80CyclesEX[Z80LastOp]);
  if (Z80_UNLIKELY(Z80ContentionOn)) Z80ContentionBranchTaken();
  // pc is already past both instruction bytes, so two back is the ED byte.
  Z80.pc = (Z80.pc - 2) & 0xFFFF;
  if (sets_wz) Z80.wz = (Z80.pc + 1) & 0xFFFF;
}

// BC is decremented before it is tested, so a repeating copy started with BC=0 wraps to 0xFFFF and
// moves 65536 bytes. P stays set while BC is nonzero.
template <int DIR, bool REP>
void BlockLd() {
  uint8_t v = ReadMem(static_cast<uint16_t>(Z80.hl));
  WriteMem(static_cast<uint16_t>(Z80.de), v);
  Z80.hl = (Z80.hl + DIR) & 0xFFFF;
  Z80.de = (Z80.de + DIR) & 0xFFFF;
  Z80.bc = (Z80.bc - 1) & 0xFFFF;
  // The undocumented flag bits come from A plus the copied byte, with bit 1 of that sum moved up
  // to bit 5.
  uint8_t n = static_cast<uint8_t>(RegA() + v);
  RegF() = static_cast<uint8_t>((RegF() & (FLAG_S | FLAG_Z | FLAG_C)) | (n & FLAG_X) | ((n & 0x02) << 4) |
                                (Z80.bc ? FLAG_P : 0));
  if (REP && Z80.bc) Repeat(true);
}

// Repeats until BC runs out or the byte matches A (res is 0). A itself is not changed, and carry
// is preserved.
template <int DIR, bool REP>
void BlockCp() {
  uint8_t v = ReadMem(static_cast<uint16_t>(Z80.hl));
  uint8_t res = static_cast<uint8_t>(RegA() - v);
  Z80.wz = (Z80.wz + DIR) & 0xFFFF;
  Z80.hl = (Z80.hl + DIR) & 0xFFFF;
  Z80.bc = (Z80.bc - 1) & 0xFFFF;
  uint8_t h = (RegA() ^ v ^ res) & FLAG_H;
  // The undocumented bits are taken after subtracting the half-borrow. A=0x10 against 0x01 gives
  // res 0x0F with H set, so k is 0x0E.
  uint8_t k = h ? static_cast<uint8_t>(res - 1) : res;
  RegF() = static_cast<uint8_t>((RegF() & FLAG_C) | (FlagsSZ[res] & 0xC0) | h | (k & FLAG_X) | ((k & 0x02) << 4) |
                                (Z80.bc ? FLAG_P : 0) | FLAG_N);
  if (REP && Z80.bc && res) Repeat(true);
}

// Reads B, so it must run after the caller has decremented it. t is the unwrapped sum: above 255
// it sets H and C together, and its low three bits feed the parity.
inline void BlockIoFlags(uint8_t v, unsigned t) {
  uint8_t b = RegB();
  RegF() = static_cast<uint8_t>(FlagsSZ[b] | ((v & 0x80) ? FLAG_N : 0) | (t > 255 ? (FLAG_H | FLAG_C) : 0) |
                                (FlagsSZP[(t & 7) ^ b] & FLAG_P));
}

// The port address and WZ use B from before the decrement; BlockOut uses B from after it.
template <int DIR, bool REP>
void BlockIn() {
  uint16_t bc = static_cast<uint16_t>(Z80.bc);
  uint8_t v = Z80InPort(bc);
  Z80.wz = (bc + DIR) & 0xFFFF;
  RegB() = static_cast<uint8_t>(RegB() - 1);
  WriteMem(static_cast<uint16_t>(Z80.hl), v);
  Z80.hl = (Z80.hl + DIR) & 0xFFFF;
  // C plus DIR wraps to 8 bits before v is added: C=0xFF going up counts as 0, so v=0x10 gives
  // t=0x10 and no carry.
  BlockIoFlags(v, static_cast<unsigned>(static_cast<uint8_t>(RegC() + DIR)) + v);
  if (REP && RegB()) Repeat(false);
}

template <int DIR, bool REP>
void BlockOut() {
  uint8_t v = ReadMem(static_cast<uint16_t>(Z80.hl));
  RegB() = static_cast<uint8_t>(RegB() - 1);
  Z80.wz = (Z80.bc + DIR) & 0xFFFF;
  WritePort(static_cast<uint16_t>(Z80.bc), v);
  Z80.hl = (Z80.hl + DIR) & 0xFFFF;
  // L is read after HL has moved, so this line must stay below the update.
  BlockIoFlags(v, static_cast<unsigned>(RegL()) + v);
  if (REP && RegB()) Repeat(false);
}

// Without a callback the opcode does nothing beyond its charged cycles.
void EdFe() {
  if (z80edfe_callback) z80edfe_callback(&Z80);
}

// Picks the handler at compile time from the opcode fields. 0xB0 is x=2, y=6, z=0, so dir is 1 and
// rep true: BlockLd<1, true>, which is LDIR. Slots that match no group become EdNop.
template <int OP>
constexpr Z80OpHandler EdEntry() {
  constexpr int x = OP >> 6, y = (OP >> 3) & 7, z = OP & 7, p = y >> 1, q = y & 1;
  if constexpr (OP == 0xFE) {
    return EdFe;
  } else if constexpr (x == 1) {
    if constexpr (z == 0) return InC<y>;
    else if constexpr (z == 1) return OutC<y>;
    else if constexpr (z == 2) return q ? AdcSbcHL<p, false> : AdcSbcHL<p, true>;
    else if constexpr (z == 3) return q ? LoadRR<p> : StoreRR<p>;
    else if constexpr (z == 4) return Neg;
    else if constexpr (z == 5) return y == 1 || y == 3 || y == 5 || y == 7 ? Reti : Retn;
    else if constexpr (z == 6) return (y & 3) < 2 ? Im<0> : ((y & 3) == 2 ? Im<1> : Im<2>);
    else {
      constexpr Z80OpHandler row7[8] = {LdIA, LdRA, LdAI, LdAR, Rrd, Rld, EdNop, EdNop};
      return row7[y];
    }
  } else if constexpr (x == 2 && z <= 3 && y >= 4) {
    constexpr int dir = (y & 1) ? -1 : 1;
    constexpr bool rep = y >= 6;
    if constexpr (z == 0) return BlockLd<dir, rep>;
    else if constexpr (z == 1) return BlockCp<dir, rep>;
    else if constexpr (z == 2) return BlockIn<dir, rep>;
    else return BlockOut<dir, rep>;
  } else {
    return EdNop;
  }
}

template <size_t... N>
constexpr std::array<Z80OpHandler, 256> MakeEd(std::index_sequence<N...>) {
  return {EdEntry<N>()...};
}

}  // namespace

const std::array<Z80OpHandler, 256> Z80OpsED = MakeEd(std::make_index_sequence<256>());

// Reached from the plain set and also after DD or FD, whose prefix is then ignored since the ED
// handlers use the real HL.
void Z80ExecPrefixED() {
  Z80.r++;
  uint8_t op = FetchOp();
  Z80ChargeCycles(Z80CyclesED[op]);
  Z80OpsED[op]();
}
