// The Sek interface: bus entry points, mapping, handler sets, CPU management, lines and state.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstring>
#include <string>
#include <vector>

#include "cind/cind.h"
#include "cpu/m68000/m68kcpu.h"
#include "cpu/m68000/sek.h"

namespace {

// One 68000 created and open, nothing mapped.
struct SekFixture : ::testing::Test {
  // ASSERT stops SetUp before SekOpen when the CPU can't be created, and gtest then skips the test
  // body.
  void SetUp() override {
    ASSERT_EQ(SekInit(0, 0x68000), 0);
    SekOpen(0);
  }
  // Closes the open CPU first, so a test that closes or destroys CPU 0 opens one again before it
  // ends.
  void TearDown() override {
    SekClose();
    SekExit();
  }
};

std::vector<uint32_t> g_calls;
// Returns the low address byte, so an assembled word or long shows which addresses were read and
// in what order.
uint8_t byte_logger(uint32_t a) {
  g_calls.push_back(a);
  return (uint8_t)(a & 0xFF);
}

std::vector<std::string> g_log;
// Puts the level in front of the text, as in "3:message", so a test can match on either. Text
// beyond 511 characters is cut.
int capture_log(int level, const char* format, ...) {
  char text[512];
  va_list ap;
  va_start(ap, format);
  std::vsnprintf(text, sizeof(text), format, ap);
  va_end(ap);
  g_log.push_back(std::to_string(level) + ":" + text);
  return 0;
}

std::vector<std::pair<std::string, uint32_t>> g_areas;
// Records name and length without touching the area's data, so a scan that loads leaves the memory
// as the test set it.
int capture_area(CindStateArea* area) {
  g_areas.push_back({area->name, area->length});
  return 0;
}

}  // namespace

using SekBus = SekFixture;

TEST_F(SekBus, UnmappedReadsZeroAndWritesAreIgnored) {
  EXPECT_EQ(M68KReadByte(0x123456), 0u);
  EXPECT_EQ(M68KReadWord(0x123457), 0u);
  EXPECT_EQ(M68KReadLong(0x123456), 0u);
  EXPECT_EQ(M68KFetchWord(0x100), 0u);
  M68KWriteLong(0x100, 0x12345678);
  EXPECT_EQ(M68KReadLong(0x100), 0u);
}

TEST_F(SekBus, ByteHandlersServeWordAndLongReads) {
  SekSetReadByteHandler(0, byte_logger);
  g_calls.clear();
  // The lower address supplies the high byte: 0x10 from 0x2010 and 0x11 from 0x2011 give 0x1011.
  EXPECT_EQ(M68KReadWord(0x2010), 0x1011u);
  EXPECT_EQ(g_calls, (std::vector<uint32_t>{0x2010, 0x2011}));
  g_calls.clear();
  EXPECT_EQ(M68KReadLong(0x2010), 0x10111213u);
  EXPECT_EQ(g_calls, (std::vector<uint32_t>{0x2010, 0x2011, 0x2012, 0x2013}));
}

TEST_F(SekBus, MemoryPagesByteOrderAndSplits) {
  static uint8_t mem[0x800];
  for (int i = 0; i < 0x800; i++) mem[i] = (uint8_t)i;
  // Maps just the first 0x400 bytes of the array; the second half serves the rounding case at the
  // end.
  EXPECT_EQ(SekMapMemory(mem, 0x100000, 0x1003FF, MAP_RAM), 0);
  SekSetReadByteHandler(0, byte_logger);
  // Byte A at offset A ^ 1.
  EXPECT_EQ(M68KReadByte(0x100000), 0x01u);
  EXPECT_EQ(M68KReadByte(0x100001), 0x00u);
  // Address byte 0 is mem[1] = 0x01 and byte 1 is mem[0] = 0x00, which makes 0x0100.
  EXPECT_EQ(M68KReadWord(0x100000), 0x0100u);
  EXPECT_EQ(M68KReadWord(0x100001), 0x0003u);  // byte 1, byte 2
  EXPECT_EQ(M68KReadLong(0x100002), 0x03020504u);
  // The last byte of the page and the next page's handler.
  g_calls.clear();
  // 0x3FF ^ 1 = 0x3FE, so the high byte is 0xFE from memory; the handler adds 0x00 for 0x100400,
  // giving 0xFE00.
  EXPECT_EQ(M68KReadWord(0x1003FF), (uint32_t)(mem[0x3FE] << 8 | 0x00));
  EXPECT_EQ(g_calls, (std::vector<uint32_t>{0x100400}));
  g_calls.clear();
  EXPECT_EQ(M68KReadLong(0x1003FE), (uint32_t)(mem[0x3FF] << 24 | mem[0x3FE] << 16 | 0x0001));
  EXPECT_EQ(g_calls, (std::vector<uint32_t>{0x100400, 0x100401}));
  // Writes: an odd word write splits over the page end.
  static uint8_t sink_byte;
  // The lambda must convert to a plain function pointer, so it can't capture; sink_byte is static
  // for that reason.
  SekSetWriteByteHandler(0, [](uint32_t, uint8_t v) { sink_byte = v; });
  M68KWriteWord(0x1003FF, 0xAABB);
  EXPECT_EQ(mem[0x3FE], 0xAA);
  EXPECT_EQ(sink_byte, 0xBB);
  M68KWriteLong(0x100010, 0x11223344);
  EXPECT_EQ(M68KReadLong(0x100010), 0x11223344u);
  EXPECT_EQ(mem[0x11], 0x11);
  // End 0x100400 maps the next page too.
  SekMapMemory(mem, 0x100000, 0x100400, MAP_READ);
  // Memory gives mem[0x400] = 0x00 here, while byte_logger would return 0x01, so the value proves
  // that the page is mapped.
  EXPECT_EQ(M68KReadByte(0x100401), mem[0x400]);
}

TEST_F(SekBus, AddressMaskWraps) {
  static uint8_t low[0x400], high[0x400];
  SekMapMemory(low, 0, 0x3FF, MAP_RAM);
  SekMapMemory(high, 0xFFFC00, 0xFFFFFF, MAP_RAM);
  low[0x10 ^ 1] = 0x5A;
  // 0x1000010 & 0xFFFFFF = 0x10, the byte just stored in the low page.
  EXPECT_EQ(M68KReadByte(0x1000010), 0x5Au);
  high[0x3FE ^ 1] = 0x01, high[0x3FF ^ 1] = 0x02, low[0 ^ 1] = 0x03, low[1 ^ 1] = 0x04;
  // The long starts two bytes before the top of the address space: its high word comes from the
  // last page and its low word from address 0.
  EXPECT_EQ(M68KReadLong(0xFFFFFE), 0x01020304u);
}

TEST_F(SekBus, LongAlignmentByModel) {
  static uint8_t mem[0x800];
  SekMapMemory(mem, 0, 0x3FF, MAP_RAM);
  SekSetReadByteHandler(0, byte_logger);
  for (int i = 0; i < 0x400; i++) mem[i] = (uint8_t)i;
  // Same value either way; the EC020 takes four byte reads, which the split path serves.
  uint32_t on_68000 = M68KReadLong(0x102);
  SekClose();
  ASSERT_EQ(SekInit(1, 0x68EC020), 0);
  SekOpen(1);
  SekMapMemory(mem, 0, 0x3FF, MAP_RAM);
  EXPECT_EQ(M68KReadLong(0x102), on_68000);
  EXPECT_EQ(nSekCPUOffsetAddress[1], 3);
}

TEST_F(SekBus, FetchFromAReadOnlyPageReachesSetZero) {
  static uint8_t rom[0x400];
  rom[0 ^ 1] = 0x4E;
  SekMapMemory(rom, 0x2000, 0x23FF, MAP_READ);
  // MAP_READ gives the page no fetch mapping, so the fetch falls to this handler while data reads
  // still see the array.
  SekSetReadWordHandler(0, [](uint32_t) -> uint16_t { return 0x1234; });
  EXPECT_EQ(M68KFetchWord(0x2000), 0x1234u);
  EXPECT_EQ(M68KReadByte(0x2000), 0x4Eu);
  // An odd fetch from a memory page takes both its bytes through the read map.
  static uint8_t code[0x400], data[0x400];
  SekMapMemory(code, 0x3000, 0x33FF, MAP_FETCH);
  SekMapMemory(data, 0x3000, 0x33FF, MAP_READ);
  // The two arrays hold different bytes at the same addresses, so each result shows which map
  // served it: 0x75 and 0x76 from the read map, 0x11 from the fetch map.
  code[1 ^ 1] = 0x11, code[2 ^ 1] = 0x22, data[1 ^ 1] = 0x75, data[2 ^ 1] = 0x76;
  EXPECT_EQ(M68KFetchWord(0x3001), 0x7576u);
  EXPECT_EQ(M68KFetchByte(0x3001), 0x11u);
}

TEST_F(SekBus, RomWritesGoThroughTheMapsThatShowRom) {
  static uint8_t rom[0x400];
  SekMapMemory(rom, 0, 0x3FF, MAP_ROM);
  SekWriteByteROM(0x11, 0x77);
  SekWriteWordROM(0x20, 0xABCD);
  SekWriteLongROM(0x30, 0x01020304);
  EXPECT_EQ(M68KReadByte(0x11), 0x77u);
  EXPECT_EQ(M68KReadWord(0x20), 0xABCDu);
  EXPECT_EQ(M68KReadLong(0x30), 0x01020304u);
  // A long at the page's last word stays inside the array.
  SekWriteLongROM(0x3FE, 0xA1B2C3D4);
  EXPECT_EQ(M68KReadWord(0x3FE), 0xA1B2u);
}

// Out-of-range numbers and ranges are refused, not written past the arrays.
TEST_F(SekBus, OutOfRangeRequestsAreRefused) {
  static uint8_t mem[0x400];
  // The calls run while the array is being built, in order, so every refused request has already
  // been made when the loop checks the results.
  struct Case {
    const char* name;
    int result;
  } cases[] = {
      {"handler setter 10", SekSetReadByteHandler(10, byte_logger)},
      {"handler setter -1", SekSetWriteWordHandler(-1, nullptr)},
      {"map beyond 16 MiB", SekMapMemory(mem, 0xFFFC00, 0x1000000, MAP_RAM)},
      {"map with start above end", SekMapMemory(mem, 0x2000, 0x1000, MAP_RAM)},
      {"handler set 10", SekMapHandler(10, 0, 0x3FF, MAP_RAM)},
      {"CPU number 5", SekInit(5, 0x68000)},
      {"CPU number -1", SekInit(-1, 0x68000)},
  };
  for (const Case& c : cases) EXPECT_NE(c.result, 0) << c.name;
  // Set 9 is the highest one accepted, next to the refused 10.
  EXPECT_EQ(SekSetReadByteHandler(9, byte_logger), 0);
  // With CPU 0 alone this is 0, and with no CPU it is -1: it holds the last index, not a count.
  // The refused inits must leave it as it was.
  EXPECT_EQ(nSekCount, 0);
  EXPECT_EQ(SekGetActive(), 0);
  // A mask wider than the 16 MiB of the maps keeps its low 24 bits.
  SekMapMemory(mem, 0, 0x3FF, MAP_RAM);
  mem[0x10 ^ 1] = 0x42;
  SekSetAddressMask(0xFFFFFFFF);
  EXPECT_EQ(M68KReadByte(0xFF000010), 0x42u);
  EXPECT_EQ(nSekAddressMask[0], 0xFFFFFFu);
}

using SekCpu = SekFixture;

TEST_F(SekCpu, InitAndFailedInit) {
  EXPECT_EQ(SekGetActive(), 0);
  EXPECT_EQ(SekTotalCyclesActive(), 0);
  // An unsupported type does more than fail: it tears down the existing CPU 0 too, as the next
  // three checks show.
  EXPECT_EQ(SekInit(1, 0x68020), 1);
  EXPECT_EQ(nSekCount, -1);
  EXPECT_EQ(SekExt[0], nullptr);
  EXPECT_EQ(nSekActive, -1);
  ASSERT_EQ(SekInit(0, 0x68000), 0);  // for TearDown
  SekOpen(0);
}

TEST_F(SekCpu, NewContextKeepsNothingOfAnEarlierOne) {
  // Leaves marks in D0, A1 and the halt state; none may show up in the context created after
  // SekExit.
  m68ki_cpu.regs[0] = 0x1234;
  m68ki_cpu.regs[9] = 0x5678;
  m68ki_cpu.halt_state = 1;
  SekClose();
  SekExit();
  ASSERT_EQ(SekInit(0, 0x68000), 0);
  SekOpen(0);
  EXPECT_EQ(SekDbgGetRegister(SEK_REG_D0), 0u);
  EXPECT_EQ(SekDbgGetRegister(SEK_REG_A1), 0u);
  EXPECT_EQ(m68ki_cpu.halt_state, 0u);
}

TEST_F(SekCpu, RunWithLinesHeld) {
  SekSetRESETLine(1);
  // A CPU held in reset executes nothing but still uses up the whole request, so the total
  // advances by 1000. HALT below behaves the same and brings it to 1500.
  EXPECT_EQ(SekRun(1000), 1000);
  EXPECT_EQ(nSekCyclesTotal, 1000);
  SekSetRESETLine(0);
  SekSetHALT(1);
  EXPECT_EQ(SekRun(500), 500);
  EXPECT_EQ(SekTotalCyclesActive(), 1500);
  SekSetHALT(2);
  EXPECT_EQ(SekGetHALT(), 2);
}

// -1 means not yet called, so only the first read from the handler page records the total.
static int s_total_inside = -1;
static uint16_t total_reader(uint32_t) {
  if (s_total_inside < 0) s_total_inside = SekTotalCyclesActive();
  return 0x4E71;
}

TEST_F(SekCpu, TotalCyclesInsideARunAndRunAdjust) {
  static uint8_t prog[0x400];
  // Low byte first, because words are stored byte-swapped: the CPU reads 0x4E71.
  for (int i = 0; i < 0x400; i += 2) prog[i] = 0x71, prog[i + 1] = 0x4E;  // NOPs
  SekMapMemory(prog, 0, 0x3FF, MAP_ROM);
  SekMapHandler(1, 0x400, 0x7FF, MAP_ROM);
  SekSetReadWordHandler(1, total_reader);
  // 200 bytes before the handler page leave room for exactly 100 two-byte NOPs.
  m68ki_cpu.pc = 0x400 - 200;
  m68ki_cpu.prefetch_addr = 0xFFFFFFFF;
  m68ki_cpu.halt_state = 0;
  m68ki_cpu.idle_until_irq = 0;
  SekRun(1000);
  // The first fetch from the handler page is the prefetch made while the 100th NOP is read: 99
  // NOPs are complete.
  EXPECT_EQ(s_total_inside, 99 * 4);
  // Run adjust outside a run: with fewer cycles left than asked, only the end request.
  m68k_ICount = 50;
  nSekCyclesToDo = 70;
  // 50 cycles left can't give up 100, so the budget of 70 stays. With 300 left below, both
  // counters drop by 100: 70 becomes -30 and 300 becomes 200.
  SekRunAdjust(-100);
  EXPECT_EQ(nSekCyclesToDo, 70);
  EXPECT_EQ(m68ki_cpu.end_run, 1u);
  m68k_ICount = 300;
  SekRunAdjust(-100);
  EXPECT_EQ(nSekCyclesToDo, -30);
  EXPECT_EQ(m68k_ICount, 200);
  // These are globals, so they are zeroed to keep the made-up values out of later runs.
  m68k_ICount = 0;
  nSekCyclesToDo = 0;
}

TEST_F(SekCpu, IrqLinesAndAcknowledge) {
  struct Case {
    int line, status, stored;
    bool after_ack;  // still pending after an acknowledge
  } cases[] = {{3, 2, 0x2003, false}, {5, 1, 0x1005, true}, {6, 4, 0x2006, false}};
  for (const Case& c : cases) {
    SekSetIRQLine(c.line, c.status);
    EXPECT_EQ(nSekIRQPending[0], c.stored);
    M68KIRQAcknowledge(1);
    EXPECT_EQ(nSekIRQPending[0] != 0, c.after_ack);
    SekSetIRQLine(0, 0);
    EXPECT_EQ(nSekIRQPending[0], 0);
  }
  struct VCase {
    int status, stored;
  } vcases[] = {{4, 0x4000}, {2, 0x4000}, {1, 0x1000}};
  for (const VCase& c : vcases) {
    SekSetVIRQLine(4, c.status);
    // Each virtual line has its own slot, so no line number is stored. Statuses 4 and 2 both
    // become 0x4000, which the acknowledge clears; status 1 becomes 0x1000 and survives it.
    EXPECT_EQ(nSekVIRQPending[0][4], c.stored);
    EXPECT_EQ(m68k_get_irq(), 4u);
    M68KIRQAcknowledge(4);
    EXPECT_EQ(nSekVIRQPending[0][4], c.status == 1 ? 0x1000 : 0);
    SekSetVIRQLine(4, 0);
  }
  // Without a callback the acknowledge returns -1; once one is set, its return value is passed
  // through.
  EXPECT_EQ(M68KIRQAcknowledge(3), -1);
  SekSetIrqCallback([](int) { return 0x40; });
  EXPECT_EQ(M68KIRQAcknowledge(3), 0x40);
}

TEST_F(SekCpu, ResetLineResetsOnRelease) {
  static uint8_t rom[0x400];
  // The vectors are big-endian longs at 0 and 4. Byte 2 = 0x10 makes the first 0x00001000, and
  // byte 6 = 0x02 makes the second 0x00000200.
  rom[2 ^ 1] = 0x10, rom[6 ^ 1] = 0x02;  // SSP 0x1000, PC 0x200
  SekMapMemory(rom, 0, 0x3FF, MAP_ROM);
  m68ki_cpu.pc = 0x1234;
  SekSetRESETLine(0);  // not held: no reset
  EXPECT_EQ(m68ki_cpu.pc, 0x1234u);
  // The reset happens on the change from held to released, so both calls are needed.
  SekSetRESETLine(1);
  SekSetRESETLine(0);
  EXPECT_EQ(m68ki_cpu.pc, 0x200u);
  EXPECT_EQ(m68ki_cpu.regs[15], 0x1000u);
}

TEST_F(SekCpu, PushAndPop) {
  ASSERT_EQ(SekInit(1, 0x68000), 0);  // closes CPU 0
  SekOpen(1);
  // A mark on CPU 1's cycle total, which must come back when the last pop reopens that CPU.
  nSekCyclesTotal = 77;
  SekCPUPush(0);
  EXPECT_EQ(SekGetActive(), 0);
  // The redundant push still takes a stack slot, so that each push can be matched by one pop.
  SekCPUPush(0);  // already open: recorded, nothing else
  EXPECT_EQ(SekCPUGetStackNum(), 2);
  SekCPUPop();
  EXPECT_EQ(SekGetActive(), 0);
  SekCPUPop();
  EXPECT_EQ(SekGetActive(), 1);
  EXPECT_EQ(nSekCyclesTotal, 77);
  // A pop at depth 0 is ignored.
  SekCPUPop();
  EXPECT_EQ(SekCPUGetStackNum(), 0);
  EXPECT_EQ(SekGetActive(), 1);
}

TEST_F(SekCpu, PushBeyondTheStackIsRefused) {
  CindLogFn old = cprintf;
  cprintf = capture_log;
  g_log.clear();
  for (int i = 0; i < SEK_STACK_DEPTH + 3; i++) SekCPUPush(0);
  // Restored before the checks, so the capturing function isn't left installed for later tests.
  cprintf = old;
  EXPECT_EQ(SekCPUGetStackNum(), SEK_STACK_DEPTH);
  int warnings = 0, refusals = 0;
  for (const std::string& l : g_log) {
    warnings += l == "0:SekCPUPush(): out of stack!  Possible infinite recursion?  Crash pending..\n";
    // rfind with position 0 tests for a prefix, here a message logged at level 3.
    refusals += l.rfind("3:", 0) == 0;
  }
  // Two more warnings than refusals: the warning starts before the stack is full.
  EXPECT_EQ(warnings, 2 + 3);
  EXPECT_EQ(refusals, 3);
  // As many pops as push calls; the three beyond the real depth have nothing to undo and are
  // ignored.
  for (int i = 0; i < SEK_STACK_DEPTH + 3; i++) SekCPUPop();
  EXPECT_EQ(SekCPUGetStackNum(), 0);
  EXPECT_EQ(SekGetActive(), 0);
}

TEST_F(SekCpu, ScanReportsAreasAndLoadsAreSanitised) {
  // Closed first, so the state is in the saved context that the scan reports and the test
  // overwrites below.
  SekClose();
  CindAcb = capture_area;
  g_areas.clear();
  // Without ACB_DRIVER_DATA the scan returns 1 and reports no area.
  EXPECT_EQ(SekScan(ACB_READ), 1);
  EXPECT_TRUE(g_areas.empty());
  EXPECT_EQ(SekScan(ACB_DRIVER_DATA | ACB_READ), 0);
  std::vector<std::pair<std::string, uint32_t>> want = {
      {"nSekCPUType[i]", 4}, {"nSekIRQPending[i]", 4}, {"nSekVIRQPending[i]", 32}, {"nSekCycles[i]", 4},
      {"nSekRESETLine[i]", 4}, {"nSekHALT[i]", 4}, {"MC68000 #0", 332}};
  // Comparing whole vectors fixes the order of the areas as well as their names and sizes.
  EXPECT_EQ(g_areas, want);
  // A hostile saved context is brought into range on load.
  std::memset(SekM68KContext[0], 0xFF, 332);
  SekScan(ACB_DRIVER_DATA | ACB_WRITE);
  const m68ki_cpu_state* ctx = reinterpret_cast<const m68ki_cpu_state*>(SekM68KContext[0]);
  // All ones would set bits no real state has; the two flags together are cut down to the single
  // value 4.
  EXPECT_EQ(ctx->flag_s | ctx->flag_m, 4u);
  EXPECT_EQ(ctx->model_flag, 1u);
  EXPECT_EQ(ctx->address_mask, 0xFFFFFFu);
  SekOpen(0);
}

TEST_F(SekCpu, DebugRegisters) {
  m68ki_cpu.regs[3] = 0x33;
  m68ki_cpu.prev_pc = 0x1230;
  EXPECT_EQ(SekDbgGetRegister(SEK_REG_D3), 0x33u);
  EXPECT_EQ(SekDbgGetRegister(SEK_REG_PPC), 0x1230u);
  // 28 is a register number with no value to report, and it reads as 0.
  EXPECT_EQ(SekDbgGetRegister((SekRegister)28), 0u);
  EXPECT_FALSE(SekDbgSetRegister(SEK_REG_SR, 0));
  EXPECT_EQ(SekDbgGetCPUType(), 1);
  EXPECT_TRUE(SekDbgSetRegister(SEK_REG_PC, 0x4000));
  EXPECT_EQ(SekGetPC(0), 0x4000u);
  // No CPU is open at this point, so CPU 0 is opened again for TearDown.
  EXPECT_EQ(SekGetActive(), -1);
  SekOpen(0);
}

TEST_F(SekCpu, ConfigRecord) {
  EXPECT_STREQ(SekConfig.cpu_name, "68k");
  EXPECT_EQ(SekConfig.nMemorySize, 0x1000000u);
  EXPECT_EQ(SekConfig.nAddressFlags, 1u);
  EXPECT_EQ(SekConfig.active(), 0);
}

// A per-CPU form given an index that was never created runs nothing and leaves the open CPU open.
TEST_F(SekCpu, PerCpuFormsOnAMissingCpu) {
  m68ki_cpu.pc = 0x1234;
  // CPU 3 doesn't exist, so no cycles run. The unchanged PC shows that CPU 0 wasn't run in its
  // place, and stack depth 0 that no push was left behind.
  EXPECT_EQ(SekRun(3, 1000), 0);
  EXPECT_EQ(SekGetActive(), 0);
  EXPECT_EQ(m68ki_cpu.pc, 0x1234u);
  EXPECT_EQ(SekCPUGetStackNum(), 0);
}
