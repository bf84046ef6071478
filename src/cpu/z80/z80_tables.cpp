// Flag tables and the two constant cycle-table sets.
#include <array>
#include <cstdlib>
#include <cstring>

#include "cpu/z80/z80_internal.h"

// Indexed by the result byte: S, Z and the copies of bits 5 and 3. Like the other small tables it
// is all zero until Z80BuildFlagTables runs.
uint8_t FlagsSZ[256];
uint8_t FlagsSZBit[256];
uint8_t FlagsSZP[256];
uint8_t FlagsInc[256];
uint8_t FlagsDec[256];
// 131072 entries each, indexed by carry << 16 | old A << 8 | result. They stay null until
// Z80BuildFlagTables succeeds.
uint8_t* FlagsAdd = nullptr;
uint8_t* FlagsSub = nullptr;

namespace {

// Counts of the unprefixed opcodes; the prefix bytes cost 0 here, their tables charge them.
constexpr uint8_t OP_CYCLES[256] = {
    4, 10, 7,  6,  4,  4,  7, 4,  4,  11, 7,  6,  4,  4,  7, 4,   //
    8, 10, 7,  6,  4,  4,  7, 4,  12, 11, 7,  6,  4,  4,  7, 4,   //
    7, 10, 16, 6,  4,  4,  7, 4,  7,  11, 16, 6,  4,  4,  7, 4,   //
    7, 10, 13, 6,  11, 11, 10, 4, 7,  11, 13, 6,  4,  4,  7, 4,   //
    4, 4,  4,  4,  4,  4,  7, 4,  4,  4,  4,  4,  4,  4,  7, 4,   //
    4, 4,  4,  4,  4,  4,  7, 4,  4,  4,  4,  4,  4,  4,  7, 4,   //
    4, 4,  4,  4,  4,  4,  7, 4,  4,  4,  4,  4,  4,  4,  7, 4,   //
    7, 7,  7,  7,  7,  7,  4, 7,  4,  4,  4,  4,  4,  4,  7, 4,   //
    4, 4,  4,  4,  4,  4,  7, 4,  4,  4,  4,  4,  4,  4,  7, 4,   //
    4, 4,  4,  4,  4,  4,  7, 4,  4,  4,  4,  4,  4,  4,  7, 4,   //
    4, 4,  4,  4,  4,  4,  7, 4,  4,  4,  4,  4,  4,  4,  7, 4,   //
    4, 4,  4,  4,  4,  4,  7, 4,  4,  4,  4,  4,  4,  4,  7, 4,   //
    5, 10, 10, 10, 10, 11, 7, 11, 5,  10, 10, 0,  10, 17, 7, 11,  //
    5, 10, 10, 11, 10, 11, 7, 11, 5,  4,  10, 11, 10, 0,  7, 11,  //
    5, 10, 10, 19, 10, 11, 7, 11, 5,  4,  10, 4,  10, 0,  7, 11,  //
    5, 10, 10, 4,  10, 11, 7, 11, 5,  6,  10, 4,  10, 0,  7, 11,  //
};

// Totals that include the prefix fetch, so plain opcodes cost 4 more than in OP_CYCLES. The DD, ED
// and FD entries hold only the 4 of the prefix just passed, and CB holds 0 because the XYCB table
// charges the whole instruction.
constexpr uint8_t XY_CYCLES[256] = {
    8,  14, 11, 10, 8,  8,  11, 8,  8,  15, 11, 10, 8,  8,  11, 8,   //
    12, 14, 11, 10, 8,  8,  11, 8,  16, 15, 11, 10, 8,  8,  11, 8,   //
    11, 14, 20, 10, 8,  8,  11, 8,  11, 15, 20, 10, 8,  8,  11, 8,   //
    11, 14, 17, 10, 23, 23, 19, 8,  11, 15, 17, 10, 8,  8,  11, 8,   //
    8,  8,  8,  8,  8,  8,  19, 8,  8,  8,  8,  8,  8,  8,  19, 8,   //
    8,  8,  8,  8,  8,  8,  19, 8,  8,  8,  8,  8,  8,  8,  19, 8,   //
    8,  8,  8,  8,  8,  8,  19, 8,  8,  8,  8,  8,  8,  8,  19, 8,   //
    19, 19, 19, 19, 19, 19, 8,  19, 8,  8,  8,  8,  8,  8,  19, 8,   //
    8,  8,  8,  8,  8,  8,  19, 8,  8,  8,  8,  8,  8,  8,  19, 8,   //
    8,  8,  8,  8,  8,  8,  19, 8,  8,  8,  8,  8,  8,  8,  19, 8,   //
    8,  8,  8,  8,  8,  8,  19, 8,  8,  8,  8,  8,  8,  8,  19, 8,   //
    8,  8,  8,  8,  8,  8,  19, 8,  8,  8,  8,  8,  8,  8,  19, 8,   //
    9,  14, 14, 14, 14, 15, 11, 15, 9,  14, 14, 0,  14, 21, 11, 15,  //
    9,  14, 14, 15, 14, 15, 11, 15, 9,  8,  14, 15, 14, 4,  11, 15,  //
    9,  14, 14, 23, 14, 15, 11, 15, 9,  8,  14, 8,  14, 4,  11, 15,  //
    9,  14, 14, 8,  14, 15, 11, 15, 9,  10, 14, 8,  14, 4,  11, 15,  //
};

// Register forms cost 8. On memory, BIT costs 12 and the others 15, as they also write back.
constexpr std::array<uint8_t, 256> CbCycles() {
  std::array<uint8_t, 256> t{};
  for (int op = 0; op < 256; op++) t[op] = (op & 7) != 6 ? 8 : ((op & 0xC0) == 0x40 ? 12 : 15);
  return t;
}

constexpr std::array<uint8_t, 256> EdCycles() {
  constexpr uint8_t by_nibble[8] = {12, 12, 15, 20, 8, 14, 8, 0};
  std::array<uint8_t, 256> t{};
  for (int op = 0; op < 256; op++) {
    t[op] = 8;
    if (op >= 0x40 && op < 0x80) {
      int n = op & 7;
      if (n != 7) t[op] = by_nibble[n];
      else t[op] = op < 0x60 ? 9 : (op < 0x70 ? 18 : 8);
    }
    // Cost of a single pass; a block instruction that repeats adds its EX entry through Repeat.
    if ((op & 0xE4) == 0xA0) t[op] = 16;  // A0-A3, A8-AB, B0-B3, B8-BB
  }
  return t;
}

constexpr std::array<uint8_t, 256> XyCbCycles() {
  std::array<uint8_t, 256> t{};
  for (int op = 0; op < 256; op++) t[op] = (op & 0xC0) == 0x40 ? 20 : 23;
  return t;
}

// Extra cycles on top of the base cost, indexed by opcode alone. Unprefixed and ED opcodes share
// the table, which works because the slots of the repeating ED forms are ALU operations in the
// plain set.
constexpr std::array<uint8_t, 256> ExCycles() {
  std::array<uint8_t, 256> t{};
  for (int op : {0x10, 0x20, 0x28, 0x30, 0x38}) t[op] = 5;
  for (int op = 0xB0; op < 0xC0; op++)
    if ((op & 4) == 0) t[op] = 5;
  // Each row of eight holds RET cc, CALL cc and RST. A taken RET NZ totals 5 + 6 = 11 and a taken
  // CALL NZ 10 + 7 = 17.
  for (int op = 0xC0; op < 0x100; op += 8) {
    t[op] = 6;
    t[op + 4] = 7;
    t[op + 7] = 2;
  }
  return t;
}

// Reads base up to index 255, so N must be at least 256. Sums are cut to 8 bits; the largest used
// here is 23 + 2 = 25.
template <size_t N>
constexpr std::array<uint8_t, 256> Plus(const std::array<uint8_t, N>& base, int add) {
  std::array<uint8_t, 256> t{};
  for (int op = 0; op < 256; op++) t[op] = static_cast<uint8_t>(base[op] + add);
  return t;
}

constexpr std::array<uint8_t, 256> ToArray(const uint8_t (&t)[256]) {
  std::array<uint8_t, 256> a{};
  for (int i = 0; i < 256; i++) a[i] = t[i];
  return a;
}

constexpr auto CB_CYCLES = CbCycles();
constexpr auto ED_CYCLES = EdCycles();
constexpr auto XYCB_CYCLES = XyCbCycles();
constexpr auto EX_CYCLES = ExCycles();

// One wait state per opcode fetch.
constexpr auto MsxOp() {
  // The extra cycle would also land on the prefix bytes, so they are set back to 0; the prefix
  // tables already charge both fetches.
  auto t = Plus(ToArray(OP_CYCLES), 1);
  for (int op : {0xCB, 0xDD, 0xED, 0xFD}) t[op] = 0;
  return t;
}
constexpr auto MsxXy() {
  // Two opcode fetches, so two wait states. DD, ED and FD get 4 + 1 = 5 because only the earlier
  // prefix is charged there, and the byte that follows charges the rest.
  auto t = Plus(ToArray(XY_CYCLES), 2);
  t[0xCB] = 0;
  t[0xDD] = t[0xED] = t[0xFD] = 5;
  return t;
}
constexpr auto MsxEx() {
  auto t = EX_CYCLES;
  t[0xFF] = 3;
  return t;
}
constexpr auto MSX_OP = MsxOp();
constexpr auto MSX_CB = Plus(CB_CYCLES, 2);
constexpr auto MSX_ED = Plus(ED_CYCLES, 2);
constexpr auto MSX_XY = MsxXy();
// Two waits rather than more, because the final opcode byte is read as an operand, not as an
// opcode fetch.
constexpr auto MSX_XYCB = Plus(XYCB_CYCLES, 2);
constexpr auto MSX_EX = MsxEx();

static_assert(ED_CYCLES[0x47] == 9 && ED_CYCLES[0x67] == 18 && ED_CYCLES[0x77] == 8 && ED_CYCLES[0xB1] == 16);
static_assert(EX_CYCLES[0xFF] == 2 && EX_CYCLES[0xB4] == 0 && EX_CYCLES[0xBB] == 5);

}  // namespace

// The executors index these pointers on every instruction, so replacing one takes effect at the
// next lookup. They start at the default set without any setup call.
const uint8_t* Z80CyclesOp = OP_CYCLES;
const uint8_t* Z80CyclesCB = CB_CYCLES.data();
const uint8_t* Z80CyclesED = ED_CYCLES.data();
const uint8_t* Z80CyclesXY = XY_CYCLES;
const uint8_t* Z80CyclesXYCB = XYCB_CYCLES.data();
const uint8_t* Z80CyclesEX = EX_CYCLES.data();

void Z80InstallDefaultCycles() {
  z80_set_cycle_tables(OP_CYCLES, CB_CYCLES.data(), ED_CYCLES.data(), XY_CYCLES, XYCB_CYCLES.data(),
                       EX_CYCLES.data());
}

// A null argument keeps the table now in use, not the default one. Only the pointers are stored,
// so each array must have 256 entries and outlive its use.
void z80_set_cycle_tables(const uint8_t* op, const uint8_t* cb, const uint8_t* ed, const uint8_t* xy,
                          const uint8_t* xycb, const uint8_t* ex) {
  if (op) Z80CyclesOp = op;
  if (cb) Z80CyclesCB = cb;
  if (ed) Z80CyclesED = ed;
  if (xy) Z80CyclesXY = xy;
  if (xycb) Z80CyclesXYCB = xycb;
  if (ex) Z80CyclesEX = ex;
}

void z80_set_cycle_tables_msx() {
  z80_set_cycle_tables(MSX_OP.data(), MSX_CB.data(), MSX_ED.data(), MSX_XY.data(), MSX_XYCB.data(),
                       MSX_EX.data());
}

static void BuildSmallTables() {
  for (int v = 0; v < 256; v++) {
    // 0xA8 copies S and bits 5 and 3 from the value; zero has none of them and gets Z (0x40)
    // instead.
    uint8_t sz = v ? (v & 0xA8) : 0x40;
    int bits = __builtin_popcount(static_cast<unsigned>(v));
    FlagsSZ[v] = sz;
    FlagsSZBit[v] = v ? (v & 0xA8) : 0x44;
    // P is set for an even number of one bits, so 0x03 sets it and 0x01 does not.
    FlagsSZP[v] = static_cast<uint8_t>(sz | ((bits & 1) ? 0 : FLAG_P));
    // Indexed by the value after the increment: 0x80 can only come from 0x7F, which is signed
    // overflow, and a low nibble of 0 means the nibble carried.
    FlagsInc[v] = static_cast<uint8_t>(sz | (v == 0x80 ? FLAG_P : 0) | ((v & 0x0F) == 0 ? FLAG_H : 0));
    // The mirror case: 0x7F comes from 0x80, and a low nibble of 0xF means a borrow.
    FlagsDec[v] = static_cast<uint8_t>(sz | FLAG_N | (v == 0x7F ? FLAG_P : 0) | ((v & 0x0F) == 0x0F ? FLAG_H : 0));
  }
}

// Fills both tables for every carry, old value and result, working the operand back out of those
// three because overflow depends on its sign.
static void BuildArithTables() {
  for (int c = 0; c < 2; c++) {
    for (int old = 0; old < 256; old++) {
      for (int nv = 0; nv < 256; nv++) {
        int idx = (c << 16) | (old << 8) | nv;
        uint8_t base = nv ? (nv & 0xA8) : 0x40;
        // Addition: new = old + x + c.
        uint8_t f = base;
        // With carry-in, an unchanged nibble means the operand's nibble was 0xF and it carried;
        // without it, the operand's nibble was 0. Hence <= in one case and < in the other.
        if (c ? (nv & 0x0F) <= (old & 0x0F) : (nv & 0x0F) < (old & 0x0F)) f |= FLAG_H;
        if (c ? nv <= old : nv < old) f |= FLAG_C;
        int x = (nv - old - c) & 0xFF;
        // Overflow when both operands share a sign and the result's differs: 0x7F + 0x01 = 0x80.
        if ((x ^ old ^ 0x80) & (x ^ nv) & 0x80) f |= FLAG_P;
        FlagsAdd[idx] = f;
        // Subtraction: new = old - x - c.
        f = base | FLAG_N;
        if (c ? (nv & 0x0F) >= (old & 0x0F) : (nv & 0x0F) > (old & 0x0F)) f |= FLAG_H;
        if (c ? nv >= old : nv > old) f |= FLAG_C;
        x = (old - nv - c) & 0xFF;
        // Subtraction overflows only when the operands differ in sign and the result's sign
        // differs from the old value.
        if ((x ^ old) & (old ^ nv) & 0x80) f |= FLAG_P;
        FlagsSub[idx] = f;
      }
    }
  }
}

// Returns 0 on success and 1 when memory runs out. Calling it again is allowed: the small tables
// are refilled and the large ones kept if both exist.
int Z80BuildFlagTables() {
  BuildSmallTables();
  if (FlagsAdd && FlagsSub) return 0;
  std::free(FlagsAdd);
  std::free(FlagsSub);
  FlagsAdd = static_cast<uint8_t*>(std::malloc(2 * 65536));
  FlagsSub = static_cast<uint8_t*>(std::malloc(2 * 65536));
  if (!FlagsAdd || !FlagsSub) {
    std::free(FlagsAdd);
    std::free(FlagsSub);
    // Both pointers are cleared even if one allocation succeeded, so the tables exist together or
    // not at all and a later call can try again.
    FlagsAdd = FlagsSub = nullptr;
    return 1;
  }
  BuildArithTables();
  return 0;
}

// Nulling the pointers lets Z80BuildFlagTables allocate again. No arithmetic instruction may run
// in between, since Z80Alu indexes the tables without a check.
void Z80FreeFlagTables() {
  std::free(FlagsAdd);
  std::free(FlagsSub);
  FlagsAdd = FlagsSub = nullptr;
}
