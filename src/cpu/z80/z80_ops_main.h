// Bodies of the unprefixed instructions, written once for HL and for the index registers: XY 0 is
// HL (the unprefixed set), 1 IX (after DD), 2 IY (after FD). Included by the run loop's switch and by
// the DD/FD tables.
#pragma once

#include "cpu/z80/z80_internal.h"

// The reference is to a 32-bit field holding a 16-bit value. Callers that do arithmetic must mask
// with 0xFFFF before storing, or later carries and addresses go wrong.
template <int XY>
inline uint32_t& IdxReg() {
  if constexpr (XY == 0) return Z80.hl;
  else if constexpr (XY == 1) return Z80.ix;
  else return Z80.iy;
}

// Register by its 3-bit code; codes 4 and 5 are the halves of the index register. Code 6 is never
// passed here.
template <int CODE, int XY>
inline uint8_t& Reg8() {
  // The result refers into the pair itself, so assigning through code 4 with XY 1 changes only the
  // high half of IX.
  if constexpr (CODE == 0) return RegB();
  else if constexpr (CODE == 1) return RegC();
  else if constexpr (CODE == 2) return RegD();
  else if constexpr (CODE == 3) return RegE();
  else if constexpr (CODE == 4) return RegHi(IdxReg<XY>());
  else if constexpr (CODE == 5) return RegLo(IdxReg<XY>());
  else return RegA();
}

// Pairs BC, DE, HL (or the index register), SP.
template <int P, int XY>
inline uint32_t& Pair() {
  // P 3 means SP. PUSH and POP use the same code for AF, so they have to branch off before calling
  // this.
  if constexpr (P == 0) return Z80.bc;
  else if constexpr (P == 1) return Z80.de;
  else if constexpr (P == 2) return IdxReg<XY>();
  else return Z80.sp;
}

// Address of the memory operand: HL, or IX+d / IY+d with the displacement fetched and ea, WZ set.
template <int XY>
inline uint16_t MemAddr() {
  if constexpr (XY == 0) {
    return static_cast<uint16_t>(Z80.hl);
  } else {
    // The displacement is signed and the sum wraps at 16 bits: IX=0x0001 with byte 0xFE (-2) gives
    // 0xFFFF. This consumes an instruction byte, so call it once per instruction and before any
    // later operand is fetched.
    int8_t d = static_cast<int8_t>(FetchArg());
    uint16_t a = static_cast<uint16_t>(IdxReg<XY>() + d);
    Z80.ea = a;
    Z80.wz = a;
    return a;
  }
}

// Codes come in pairs, even for flag clear and odd for flag set: NZ, Z, NC, C, PO, PE, P, M.
inline bool Z80Condition(int cc) {
  uint8_t f = RegF();
  switch (cc) {
    case 0: return !(f & FLAG_Z);
    case 1: return f & FLAG_Z;
    case 2: return !(f & FLAG_C);
    case 3: return f & FLAG_C;
    case 4: return !(f & FLAG_P);
    case 5: return f & FLAG_P;
    case 6: return !(f & FLAG_S);
    default: return f & FLAG_S;
  }
}

// Y follows the opcode order ADD, ADC, SUB, SBC, AND, XOR, OR, CP. The arithmetic cases look their
// flags up by carry-in, old A and result, which together determine the operand. FlagsAdd and
// FlagsSub must therefore be built before any of this runs.
template <int Y>
inline void Z80Alu(uint8_t v) {
  uint8_t a = RegA();
  if constexpr (Y == 0) {
    uint8_t r = static_cast<uint8_t>(a + v);
    // A=0x7F plus 1 reads entry 0x7F80, which holds S, H and overflow.
    RegF() = FlagsAdd[(a << 8) | r];
    RegA() = r;
  } else if constexpr (Y == 1) {
    int c = RegF() & FLAG_C;
    uint8_t r = static_cast<uint8_t>(a + v + c);
    // A carry-in of 1 selects the upper 65536 entries, where the comparisons allow for the extra
    // one.
    RegF() = FlagsAdd[(c << 16) | (a << 8) | r];
    RegA() = r;
  } else if constexpr (Y == 2) {
    uint8_t r = static_cast<uint8_t>(a - v);
    RegF() = FlagsSub[(a << 8) | r];
    RegA() = r;
  } else if constexpr (Y == 3) {
    int c = RegF() & FLAG_C;
    uint8_t r = static_cast<uint8_t>(a - v - c);
    RegF() = FlagsSub[(c << 16) | (a << 8) | r];
    RegA() = r;
  } else if constexpr (Y == 4) {
    RegA() = a & v;
    RegF() = FlagsSZP[RegA()] | FLAG_H;
  } else if constexpr (Y == 5) {
    RegA() = a ^ v;
    RegF() = FlagsSZP[RegA()];
  } else if constexpr (Y == 6) {
    RegA() = a | v;
    RegF() = FlagsSZP[RegA()];
  } else {
    uint8_t r = static_cast<uint8_t>(a - v);
    // CP leaves A alone, and 0xD7 removes bits 5 and 3 of the result's flags so that they come
    // from the operand instead.
    RegF() = static_cast<uint8_t>((FlagsSub[(a << 8) | r] & 0xD7) | (v & 0x28));
  }
}

// Returns the new value rather than storing it, so registers and memory share it. Carry is carried
// over because INC does not affect it.
inline uint8_t Z80Inc8(uint8_t v) {
  v = static_cast<uint8_t>(v + 1);
  RegF() = static_cast<uint8_t>((RegF() & FLAG_C) | FlagsInc[v]);
  return v;
}

inline uint8_t Z80Dec8(uint8_t v) {
  v = static_cast<uint8_t>(v - 1);
  RegF() = static_cast<uint8_t>((RegF() & FLAG_C) | FlagsDec[v]);
  return v;
}

// S, Z and P survive (0xC4) and N is cleared. Both inputs must fit 16 bits, so that sum >> 16 is 0
// or 1 and lands in C. 0x8000 + 0x8000 stores 0 with carry set. src is a copy, so ADD HL,HL works.
inline void Z80Add16(uint32_t& dst, uint32_t src) {
  uint32_t old = dst;
  uint32_t sum = old + src;
  Z80.wz = (old + 1) & 0xFFFF;
  RegF() = static_cast<uint8_t>((RegF() & 0xC4) | ((sum >> 8) & 0x28) | (((old ^ src ^ sum) >> 8) & 0x10) |
                                (sum >> 16));
  dst = sum & 0xFFFF;
}

// Corrects A to two decimal digits after an add or subtract, with N choosing the direction. 0x15 +
// 0x27 leaves 0x3C; the low digit exceeds 9, so 6 is added and A becomes 0x42.
inline void Z80Daa() {
  uint8_t a = RegA(), f = RegF();
  uint8_t lo = ((f & FLAG_H) || (a & 0x0F) > 9) ? 6 : 0;
  uint8_t t = (f & FLAG_N) ? static_cast<uint8_t>(a - lo) : static_cast<uint8_t>(a + lo);
  // Tests the original A, not the corrected t. For 0x9A after an add, t is 0xA0, hi is 0x60 and
  // the result is 0x00 with carry set.
  uint8_t hi = ((f & FLAG_C) || a > 0x99) ? 0x60 : 0;
  uint8_t r = (f & FLAG_N) ? static_cast<uint8_t>(t - hi) : static_cast<uint8_t>(t + hi);
  RegF() = static_cast<uint8_t>((f & 0x03) | (a > 0x99 ? FLAG_C : 0) | ((a ^ t) & FLAG_H) | FlagsSZP[r]);
  RegA() = r;
}

inline void Z80ExecPrefixXYDispatch(int prefix);

// One instruction of the unprefixed set, with HL replaced by the index register XY where the
// opcode names H, L, HL or (HL).
template <int OP, int XY>
inline void Z80OpMain() {
  // x is the opcode quarter, y and z are 3-bit register or operation codes, and y splits again
  // into pair p and variant q. 0x7E is x=1, y=7, z=6: LD A,(HL), or LD A,(IX+d) with XY 1.
  constexpr int x = OP >> 6, y = (OP >> 3) & 7, z = OP & 7, p = y >> 1, q = y & 1;
  if constexpr (x == 1) {
    if constexpr (OP == 0x76) {
      // Steps back onto the HALT byte, so pc keeps pointing at it while halted is set.
      Z80.pc = (Z80.pc - 1) & 0xFFFF;
      Z80.halted = 1;
    } else if constexpr (z == 6) {
      uint16_t a = MemAddr<XY>();
      // With a memory operand the other side is always the real register (XY 0): LD H,(IX+d) loads
      // H, not the high half of IX.
      Reg8<y, 0>() = ReadMem(a);
    } else if constexpr (y == 6) {
      uint16_t a = MemAddr<XY>();
      WriteMem(a, Reg8<z, 0>());
    } else {
      Reg8<y, XY>() = Reg8<z, XY>();
    }
  } else if constexpr (x == 2) {
    if constexpr (z == 6) Z80Alu<y>(ReadMem(MemAddr<XY>()));
    else Z80Alu<y>(Reg8<z, XY>());
  } else if constexpr (x == 0) {
    if constexpr (z == 0) {
      if constexpr (y == 0) {
      } else if constexpr (y == 1) {
        // Slot 0x08 of the DD and FD tables holds ActiveZ80EXAF instead of this body.
        uint32_t t = Z80.af; Z80.af = Z80.af_alt; Z80.af_alt = t;
      } else if constexpr (y == 3) {
        int8_t d = static_cast<int8_t>(FetchArg());
        // pc is already past the displacement, so the jump counts from the next instruction: -2
        // jumps back to the JR itself.
        Z80.pc = (Z80.pc + d) & 0xFFFF;
        Z80.wz = Z80.pc;
      } else {
        // Handles y 2 (DJNZ) and y 4 to 7 (JR NZ, Z, NC, C).
        Z80CondJr();
      }
    } else if constexpr (z == 1) {
      if constexpr (q == 0) Pair<p, XY>() = FetchArg16();
      else Z80Add16(IdxReg<XY>(), Pair<p, XY>());
    } else if constexpr (z == 2) {
      if constexpr (OP == 0x02 || OP == 0x12) {
        uint16_t a = static_cast<uint16_t>(OP == 0x02 ? Z80.bc : Z80.de);
        WriteMem(a, RegA());
        // Stores of A leave A in WZ's high byte, and the low byte increments without carrying:
        // address 0x12FF with A=0x34 gives 0x3400. The loads below use the full address + 1.
        Z80.wz = static_cast<uint32_t>(((a + 1) & 0xFF) | (RegA() << 8));
      } else if constexpr (OP == 0x0A || OP == 0x1A) {
        uint16_t a = static_cast<uint16_t>(OP == 0x0A ? Z80.bc : Z80.de);
        RegA() = ReadMem(a);
        Z80.wz = (a + 1) & 0xFFFF;
      } else if constexpr (OP == 0x22) {
        uint16_t a = FetchArg16();
        Z80.ea = a;
        WriteMem(a, RegLo(IdxReg<XY>()));
        WriteMem(static_cast<uint16_t>(a + 1), RegHi(IdxReg<XY>()));
        Z80.wz = (a + 1) & 0xFFFF;
      } else if constexpr (OP == 0x2A) {
        uint16_t a = FetchArg16();
        Z80.ea = a;
        uint8_t lo = ReadMem(a);
        uint8_t hi = ReadMem(static_cast<uint16_t>(a + 1));
        IdxReg<XY>() = static_cast<uint32_t>(lo | (hi << 8));
        Z80.wz = (a + 1) & 0xFFFF;
      } else if constexpr (OP == 0x32) {
        uint16_t a = FetchArg16();
        Z80.ea = a;
        WriteMem(a, RegA());
        Z80.wz = static_cast<uint32_t>(((a + 1) & 0xFF) | (RegA() << 8));
      } else {
        uint16_t a = FetchArg16();
        Z80.ea = a;
        RegA() = ReadMem(a);
        Z80.wz = (a + 1) & 0xFFFF;
      }
    } else if constexpr (z == 3) {
      if constexpr (q == 0) Pair<p, XY>() = (Pair<p, XY>() + 1) & 0xFFFF;
      else Pair<p, XY>() = (Pair<p, XY>() - 1) & 0xFFFF;
    } else if constexpr (z == 4 || z == 5) {
      if constexpr (y == 6) {
        uint16_t a = MemAddr<XY>();
        uint8_t v = ReadMem(a);
        WriteMem(a, z == 4 ? Z80Inc8(v) : Z80Dec8(v));
      } else {
        Reg8<y, XY>() = z == 4 ? Z80Inc8(Reg8<y, XY>()) : Z80Dec8(Reg8<y, XY>());
      }
    } else if constexpr (z == 6) {
      if constexpr (y == 6) {
        uint16_t a = MemAddr<XY>();  // the displacement comes before the immediate
        WriteMem(a, FetchArg());
      } else {
        Reg8<y, XY>() = FetchArg();
      }
    } else {
      uint8_t a = RegA(), f = RegF();
      if constexpr (y == 0) {
        RegA() = static_cast<uint8_t>((a << 1) | (a >> 7));
        // The bit rotated out of the top lands in bit 0, so mask 0x29 picks up carry along with
        // bits 5 and 3. A=0x80 becomes 0x01 with carry set.
        RegF() = static_cast<uint8_t>((f & 0xC4) | (RegA() & 0x29));
      } else if constexpr (y == 1) {
        RegA() = static_cast<uint8_t>((a >> 1) | (a << 7));
        RegF() = static_cast<uint8_t>((f & 0xC4) | (a & 0x01) | (RegA() & 0x28));
      } else if constexpr (y == 2) {
        // The old carry enters at bit 0 and the old bit 7 becomes the new carry, so both come from
        // the copies taken above.
        RegA() = static_cast<uint8_t>((a << 1) | (f & FLAG_C));
        RegF() = static_cast<uint8_t>((f & 0xC4) | (a >> 7) | (RegA() & 0x28));
      } else if constexpr (y == 3) {
        RegA() = static_cast<uint8_t>((a >> 1) | ((f & FLAG_C) << 7));
        RegF() = static_cast<uint8_t>((f & 0xC4) | (a & 0x01) | (RegA() & 0x28));
      } else if constexpr (y == 4) {
        Z80Daa();
      } else if constexpr (y == 5) {
        RegA() = static_cast<uint8_t>(~a);
        RegF() = static_cast<uint8_t>((f & 0xC5) | (RegA() & 0x28) | FLAG_H | FLAG_N);
      } else if constexpr (y == 6) {
        // 0xEC drops H, N and C but keeps F's own bits 5 and 3, so A's are merged into them
        // instead of replacing them.
        RegF() = static_cast<uint8_t>((f & 0xEC) | (a & 0x28) | FLAG_C);
      } else {
        // The old carry is copied to H before the final XOR flips C: carry 1 ends as H=1, C=0.
        RegF() = static_cast<uint8_t>(((f & 0xED) | ((f & FLAG_C) << 4) | (a & 0x28)) ^ FLAG_C);
      }
    }
  } else {  // x == 3
    if constexpr (z == 0) {
      Z80CondRet();
    } else if constexpr (z == 1) {
      if constexpr (q == 0) {
        uint16_t v = Pop16();
        // Pair code 3 would mean SP, but here it stands for AF.
        if constexpr (p == 3) Z80.af = v;
        else Pair<p, XY>() = v;
      } else if constexpr (p == 0) {
        Z80.pc = Pop16();
        Z80.wz = Z80.pc;
      } else if constexpr (p == 1) {
        uint32_t t;
        t = Z80.bc; Z80.bc = Z80.bc_alt; Z80.bc_alt = t;
        t = Z80.de; Z80.de = Z80.de_alt; Z80.de_alt = t;
        t = Z80.hl; Z80.hl = Z80.hl_alt; Z80.hl_alt = t;
      } else if constexpr (p == 2) {
        // Despite the (HL) notation no memory is read; the register value itself becomes pc.
        Z80.pc = IdxReg<XY>();
      } else {
        Z80.sp = IdxReg<XY>();
      }
    } else if constexpr (z == 2) {
      // The target is fetched and WZ set even when the jump is not taken; otherwise pc would stop
      // on the operand bytes.
      uint16_t nn = FetchArg16();
      Z80.wz = nn;
      if (Z80Condition(y)) Z80.pc = nn;
    } else if constexpr (z == 3) {
      if constexpr (y == 0) {
        uint16_t nn = FetchArg16();
        Z80.pc = nn;
        Z80.wz = nn;
      } else if constexpr (y == 1) {
        Z80ExecPrefixCB();
      } else if constexpr (y == 2) {
        uint8_t n = FetchArg();
        uint16_t port = static_cast<uint16_t>((RegA() << 8) | n);
        // OUT increments only the low byte, while IN below increments the whole port. With A=0x12
        // and n=0xFF, WZ is 0x1200 after OUT and 0x1300 after IN.
        Z80.wz = static_cast<uint32_t>(((n + 1) & 0xFF) | (RegA() << 8));
        WritePort(port, RegA());
      } else if constexpr (y == 3) {
        uint8_t n = FetchArg();
        uint16_t port = static_cast<uint16_t>((RegA() << 8) | n);
        // The port must be formed first, since this overwrites the A that supplies its high byte.
        RegA() = Z80InPort(port);
        Z80.wz = (port + 1) & 0xFFFF;
      } else if constexpr (y == 4) {
        uint16_t sp = static_cast<uint16_t>(Z80.sp);
        // Both stack bytes are read before either is overwritten. SP itself does not move.
        uint8_t lo = ReadMem(sp);
        uint8_t hi = ReadMem(static_cast<uint16_t>(sp + 1));
        WriteMem(sp, RegLo(IdxReg<XY>()));
        WriteMem(static_cast<uint16_t>(sp + 1), RegHi(IdxReg<XY>()));
        IdxReg<XY>() = static_cast<uint32_t>(lo | (hi << 8));
        Z80.wz = IdxReg<XY>();
      } else if constexpr (y == 5) {
        // Always the real HL, even after DD or FD, because Z80IsIndexSlot leaves 0xEB out.
        uint32_t t = Z80.de; Z80.de = Z80.hl; Z80.hl = t;
      } else if constexpr (y == 6) {
        Z80.iff1 = Z80.iff2 = 0;
      } else {
        Z80.iff1 = Z80.iff2 = 1;
        Z80.ei_delay = 1;
      }
    } else if constexpr (z == 4) {
      Z80CondCall();
    } else if constexpr (z == 5) {
      if constexpr (q == 0) {
        if constexpr (p == 3) Push16(static_cast<uint16_t>(Z80.af));
        else Push16(static_cast<uint16_t>(Pair<p, XY>()));
      } else if constexpr (p == 0) {
        // The operand is fetched before the push so that the pushed pc is the address after the
        // CALL.
        uint16_t nn = FetchArg16();
        Z80.ea = nn;
        Z80.wz = nn;
        Push16(static_cast<uint16_t>(Z80.pc));
        Z80.pc = nn;
      } else if constexpr (p == 1) {
        Z80ExecPrefixDD();
      } else if constexpr (p == 2) {
        Z80ExecPrefixED();
      } else {
        Z80ExecPrefixFD();
      }
    } else if constexpr (z == 6) {
      Z80Alu<y>(FetchArg());
    } else {
      Push16(static_cast<uint16_t>(Z80.pc));
      // The target is bits 3 to 5 of the opcode: 0xDF goes to 0x18.
      Z80.pc = OP & 0x38;
      Z80.wz = Z80.pc;
    }
  }
}

// True for the opcodes whose DD/FD form uses the index register.
constexpr bool Z80IsIndexSlot(int op) {
  // XyEntry sends a slot answered false to the plain HL body. A static_assert beside the DD/FD
  // tables fixes the number of true slots at 84, so a change here must update it.
  int x = op >> 6, y = (op >> 3) & 7, z = op & 7;
  if (x == 0) {
    if (z == 1) return y == 4 || (y & 1);  // LD IX,nn and ADD IX,rr
    if (z == 2) return op == 0x22 || op == 0x2A;
    if (z == 3) return op == 0x23 || op == 0x2B;
    if (z >= 4 && z <= 6) return y >= 4 && y <= 6;
    return false;
  }
  if (x == 1) {
    // 0x64 and 0x6D copy a register half onto itself, so the plain body has the same effect; HALT
    // names no register.
    if (op == 0x76 || op == 0x64 || op == 0x6D) return false;
    return (y >= 4 && y <= 6) || (z >= 4 && z <= 6);
  }
  if (x == 2) return z >= 4 && z <= 6;
  // XyEntry tests 0xCB before asking here, but it still counts towards the 84.
  return op == 0xE1 || op == 0xE3 || op == 0xE5 || op == 0xE9 || op == 0xF9 || op == 0xCB;
}
