// The Zet interface: page maps, handlers, CPU management, lines and state.
#include <climits>
#include <cstring>
#include <map>

#include "cind/cind_state.h"
#include "z80_machine.h"

namespace {

uint8_t g_other[0x800];
std::vector<std::pair<int, int>> g_handler_reads;  // address, ZetInFetch
std::vector<std::pair<int, int>> g_handler_writes;

uint8_t RecordingRead(uint16_t a) {
  g_handler_reads.push_back({a, ZetInFetch});
  return 0;
}
void RecordingWrite(uint16_t a, uint8_t v) { g_handler_writes.push_back({a, v}); }

TEST_F(Z80Machine, MapAreaPagesStartAtTheFirstPage) {
  for (int i = 0; i < 0x800; i++) g_other[i] = static_cast<uint8_t>(i ^ (i >> 8));
  EXPECT_EQ(ZetMapArea(0xF800, 0xFFFF, 0, g_other), 0);
  EXPECT_EQ(ZetReadByte(0xF800), g_other[0]);
  EXPECT_EQ(ZetReadByte(0xFFFF), g_other[0x7FF]);
  ZetMapArea(0xF880, 0xF9FF, 0, g_other + 0x100);
  EXPECT_EQ(ZetReadByte(0xF800), g_other[0x100]);  // the low byte of start is ignored
  EXPECT_EQ(ZetMapArea(0x0000, 0x00FF, 3, g_other), 0);
  EXPECT_EQ(ZetMapArea(0x0000, 0x00FF, 0, g_other, g_other), 1);
  EXPECT_EQ(ZetCPUContext[0]->ReadMap[0], ram);
}

TEST_F(Z80Machine, UnmappedFetchesReachTheReadHandlerMarked) {
  g_handler_reads.clear();
  ZetSetReadHandler(RecordingRead);
  ZetMemCallback(0x8000, 0xBFFF, 2);
  ram[0x8000] = 0x3E;  // LD A,n: the data view still has it, the fetch view goes to the handler
  Z80.pc = 0x8000;
  Step();
  ASSERT_GE(g_handler_reads.size(), 1u);
  EXPECT_EQ(g_handler_reads[0], std::make_pair(0x8000, 1));
  EXPECT_EQ(ZetInFetch, 0);
  EXPECT_EQ(ZetReadByte(0x8000), 0x3E);
  ram[0x7FFF] = 0x3E;  // LD A,n whose operand lies in the unmapped fetch page
  Z80.pc = 0x7FFF;
  g_handler_reads.clear();
  Step();
  ASSERT_EQ(g_handler_reads.size(), 1u);
  EXPECT_EQ(g_handler_reads[0], std::make_pair(0x8000, 2));
}

TEST_F(Z80Machine, CheatAccessReachesWhatTheCpuFetches) {
  static uint8_t rom[0x100], data[0x100];
  ZetMapArea(0x1000, 0x10FF, 0, data);
  ZetMapArea(0x1000, 0x10FF, 2, rom);
  ZetUnmapMemory(0x1000, 0x10FF, MAP_WRITE);
  g_handler_writes.clear();
  ZetSetWriteHandler(RecordingWrite);
  ZetCheatWriteROM(0x1010, 0xAB);
  EXPECT_EQ(rom[0x10], 0xAB);
  EXPECT_EQ(data[0x10], 0);
  ASSERT_EQ(g_handler_writes.size(), 1u);
  EXPECT_EQ(g_handler_writes[0], std::make_pair(0x1010, 0xAB));
  ZetClose();
  EXPECT_EQ(ZetCheatRead(0x1010), 0);  // nothing open
  ZetCheatWriteROM(0x1011, 0xCD);
  EXPECT_EQ(rom[0x11], 0);
  ZetOpen(0);
}

TEST_F(Z80Machine, NewZ80ReadsZeroAndIgnoresWrites) {
  ASSERT_EQ(ZetInit(1), 0);
  ZetClose();
  ZetOpen(1);
  EXPECT_EQ(ZetReadByte(0x1234), 0);
  EXPECT_EQ(ZetReadIO(0x12), 0);
  ZetWriteByte(0x1234, 5);
  EXPECT_EQ(ZetReadByte(0x1234), 0);
  EXPECT_EQ(nZetCount, 2);
  EXPECT_EQ(nHasZet, 2);
}

TEST_F(Z80Machine, OutOfRangeCpusAreRefused) {
  for (int n : {-1, 8, 100}) {
    SCOPED_TRACE(n);
    EXPECT_EQ(ZetInit(n), 1);
    EXPECT_EQ(ZetRun(n, 100), 0);
    ZetCPUPush(n);
    EXPECT_EQ(ZetGetActive(), 0);
  }
  EXPECT_EQ(nZetCount, 1);
}

TEST_F(Z80Machine, PushStackRefusesBeyondItsDepth) {
  ASSERT_EQ(ZetInit(1), 0);  // leaves nothing open
  ZetOpen(0);
  log.clear();
  for (int i = 0; i < ZET_PUSH_DEPTH; i++) ZetCPUPush(i & 1);
  EXPECT_EQ(ZetGetActive(), 1);
  int warnings = 0;
  for (auto& l : log) warnings += l.first == 0 && l.second.find("out of stack") != std::string::npos;
  EXPECT_EQ(warnings, 2);  // the 9th and 10th
  ZetCPUPush(0);  // the 11th is refused
  EXPECT_EQ(ZetGetActive(), 1);
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.back().first, 3);
  for (int i = 0; i < ZET_PUSH_DEPTH; i++) ZetCPUPop();
  EXPECT_EQ(ZetGetActive(), 0);
  ZetCPUPop();  // at depth 0: ignored
  EXPECT_EQ(ZetGetActive(), 0);
}

TEST_F(Z80Machine, RunsAccountForDelayedAndIdleCycles) {
  EXPECT_EQ(ZetTotalCycles(), 0);
  nZetCyclesDelayed[0] = 30;
  EXPECT_EQ(ZetRun(0), 0);
  EXPECT_EQ(ZetRun(-5), 0);
  EXPECT_EQ(nZetCyclesDelayed[0], 30);
  ZetSetHALT(1);
  EXPECT_EQ(ZetRun(100), 100);  // held on the bus: exactly the budget, delayed cycles included
  EXPECT_EQ(ZetTotalCycles(), 100);
  ZetSetHALT(0);
  ZetIdle(7);
  EXPECT_EQ(ZetTotalCycles(), 107);
  ZetNewFrame();
  EXPECT_EQ(ZetTotalCycles(), 0);
}

TEST_F(Z80Machine, PulsedIrqIsTakenAtOnceAndChargedToTheNextRun) {
  Z80.im = 2;
  Z80.i = 0x40;
  Load(0x40FF, {0x00, 0x30});  // handler at 0x3000: NOPs
  Z80.sp = 0x8000;
  Z80.iff1 = Z80.iff2 = 1;
  ZetSetIRQLine(0, 2);
  EXPECT_EQ(Z80.irq_line, 0);
  EXPECT_EQ(Z80.pc, 0x3002u);  // entry, then one NOP in each of the two zero-budget runs
  int delayed = nZetCyclesDelayed[0];
  EXPECT_EQ(delayed, 19 + 4 + 4);
  int ran = ZetRun(100);  // the core is asked for 100 - delayed, in NOPs of 4
  EXPECT_EQ(ran, delayed + 76);
  EXPECT_EQ(nZetCyclesDelayed[0], 0);
  EXPECT_EQ(ZetTotalCycles(), ran);
}

TEST_F(Z80Machine, NmiLineGivesOneNmiPerEdge) {
  Z80.sp = 0x8000;
  ZetSetIRQLine(0x20, 1);
  ZetSetIRQLine(0x20, 1);
  ZetSetIRQLine(0x20, 0);
  ZetRun(4);
  EXPECT_EQ(Z80.pc, 0x67u);
  ZetRun(4);
  EXPECT_EQ(Z80.pc, 0x68u);  // no second NMI
}

void HaltFromPort(uint16_t, uint8_t) { ZetSetHALT(1); }

TEST_F(Z80Machine, BusRequestFromAPortEndsTheRun) {
  ZetSetOutHandler(HaltFromPort);
  Load(0, {0x00, 0xD3, 0x00});
  EXPECT_EQ(ZetRun(1000), 15);
  EXPECT_EQ(ZetGetHALT(), 1);
}

TEST_F(Z80Machine, ReleasingResetResetsTheZ80) {
  Z80.pc = 0x1234;
  nZetCyclesDelayed[0] = 9;
  ZetSetRESETLine(0);  // not held: nothing
  EXPECT_EQ(Z80.pc, 0x1234u);
  ZetSetRESETLine(1);
  EXPECT_EQ(ZetRun(50), 50 - 0);  // held in reset: the budget passes (delayed cycles included)
  nZetCyclesDelayed[0] = 9;
  ZetSetRESETLine(0);
  EXPECT_EQ(Z80.pc, 0u);
  EXPECT_EQ(nZetCyclesDelayed[0], 0);
}

std::vector<std::pair<std::string, uint32_t>> g_areas;
uint32_t g_poison_pc = 0;
int CollectAreas(CindStateArea* area) {
  g_areas.push_back({area->name, area->length});
  if (g_poison_pc && !strcmp(area->name, "Z80 #1")) {
    auto* regs = static_cast<Z80_Regs*>(area->data);
    regs->pc = g_poison_pc;
    regs->sp = 0xABCD1234;
    regs->cycles_requested = 0x7FFF0000;
    regs->cycles_remaining = -5;
  }
  if (g_poison_pc && !strcmp(area->name, "nZetCyclesDelayed[0]")) *static_cast<int32_t*>(area->data) = INT32_MIN;
  return 0;
}

TEST_F(Z80Machine, ScanReportsSixAreasAndMasksLoadedRegisters) {
  ZetClose();
  CindAcbFn saved = CindAcb;
  CindAcb = CollectAreas;
  g_areas.clear();
  g_poison_pc = 0;
  EXPECT_EQ(ZetScan(ACB_READ), 0);
  EXPECT_TRUE(g_areas.empty());
  ZetScan(ACB_DRIVER_DATA | ACB_READ);
  ASSERT_EQ(g_areas.size(), 6u);
  EXPECT_EQ(g_areas[0], std::make_pair(std::string("Z80 #1"), 92u));
  EXPECT_EQ(g_areas[1].first, "nZetCyclesDone[0]");
  EXPECT_EQ(g_areas[4].first, "ZetCPUContext[0]->ResetLine");
  EXPECT_EQ(g_areas[5].first, "nZetCyclesTotal");
  g_poison_pc = 0xFFFF1234;
  ZetScan(ACB_DRIVER_DATA | ACB_WRITE);
  CindAcb = saved;
  EXPECT_EQ(ZetGetActive(), -1);
  EXPECT_EQ(ZetGetPC(0), 0x1234u);
  EXPECT_EQ(ZetSP(0), 0x1234);
  ZetOpen(0);
  // The run's counts of a loaded image start from 0: the next run is the one asked for.
  EXPECT_EQ(ZetTotalCycles(), nZetCyclesTotal);
  EXPECT_EQ(nZetCyclesDelayed[0], 0);
  Step();  // runs from the masked address
  EXPECT_EQ(Z80.pc, 0x1235u);
}

}  // namespace
