// DD and FD prefixes: the index-register tables and the prefix executors.
#include <utility>

#include "cpu/z80/z80_ops_main.h"

namespace {

template <int XY>
void XyCbPrefix() {
  int8_t d = static_cast<int8_t>(FetchArg());
  Z80.ea = Z80.wz = (IdxReg<XY>() + d) & 0xFFFF;
  // The last byte is an operand fetch: R and Z80LastOp stay as the CB byte left them.
  uint8_t op = FetchArg();
  Z80ChargeCycles(Z80CyclesXYCB[op]);
  Z80OpsXYCB[op]();
}

template <int OP>
void NeutralOp() {
  Z80OpMain<OP, 0>();
}

template <int OP, int XY>
constexpr Z80OpHandler XyEntry() {
  if constexpr (OP == 0xCB) return XyCbPrefix<XY>;
  else if constexpr (OP == 0xDD) return Z80ExecPrefixDD;
  else if constexpr (OP == 0xED) return Z80ExecPrefixED;
  else if constexpr (OP == 0xFD) return Z80ExecPrefixFD;
  else if constexpr (OP == 0x08) return ActiveZ80EXAF;
  else if constexpr (Z80IsIndexSlot(OP)) return Z80OpMain<OP, XY>;
  else return NeutralOp<OP>;  // one body serves both prefixes
}

template <int XY, size_t... N>
constexpr std::array<Z80OpHandler, 256> MakeXy(std::index_sequence<N...>) {
  return {XyEntry<N, XY>()...};
}

static_assert([] {
  int n = 0;
  for (int op = 0; op < 256; op++) n += Z80IsIndexSlot(op);
  return n;
}() == 84);

// A run of DD/FD bytes is one instruction: the last prefix picks the register. The loop hands over
// instead of nesting, so the native stack does not grow.
void ExecPrefixXY(int prefix) {
  for (;;) {
    Z80.r++;
    uint8_t op = FetchOp();
    Z80ChargeCycles(Z80CyclesXY[op]);
    if (Z80_UNLIKELY(op == 0xDD || op == 0xFD)) {
      // Each earlier prefix is a 4-T-state step of its own: once the budget is spent the
      // instruction ends before the new prefix, so a page full of prefixes cannot hold the run.
      if (Z80.cycles_remaining <= 0 || Z80.end_run) {
        Z80.pc = (Z80.pc - 1) & 0xFFFF;
        Z80.r--;
        if (Z80_UNLIKELY(Z80ContentionOn)) Z80ContentionDropLast();
        return;
      }
      prefix = op;
      continue;
    }
    if (op == 0xED) {
      Z80ExecPrefixED();
      return;
    }
    (prefix == 0xDD ? Z80OpsDD : Z80OpsFD)[op]();
    return;
  }
}

}  // namespace

const std::array<Z80OpHandler, 256> Z80OpsDD = MakeXy<1>(std::make_index_sequence<256>());
const std::array<Z80OpHandler, 256> Z80OpsFD = MakeXy<2>(std::make_index_sequence<256>());

void Z80ExecPrefixDD() { ExecPrefixXY(0xDD); }
void Z80ExecPrefixFD() { ExecPrefixXY(0xFD); }
