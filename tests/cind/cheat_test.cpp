#include <cstdlib>
#include <cstring>

#include "framework_fixture.h"

namespace {

using test::FrameworkTest;

// A CPU of 64 KiB whose writes are counted.
struct FakeCpu {
  static inline uint8_t mem[2][0x10000];
  static inline int open = -1;
  static inline int writes = 0;
  static void Open(int cpu) { open = cpu; }
  static void Close() { open = -1; }
  static uint8_t Read(uint32_t a) { return mem[open][a & 0xFFFF]; }
  static void Write(uint32_t a, uint8_t v) {
    mem[open][a & 0xFFFF] = v;
    writes++;
  }
  static int Active() { return open; }
};

cpu_core_config FakeConfig() {
  cpu_core_config c = DummyConfig;
  std::strcpy(c.cpu_name, "fake");
  c.open = FakeCpu::Open;
  c.close = FakeCpu::Close;
  c.read = FakeCpu::Read;
  c.write = FakeCpu::Write;
  c.active = FakeCpu::Active;
  c.nMemorySize = 0x10000;
  c.nAddressFlags = 1;
  return c;
}

cpu_core_config fakeConfig = FakeConfig();

class Cheats : public FrameworkTest {
 protected:
  void SetUp() override {
    FrameworkTest::SetUp();
    ASSERT_EQ(CindDrvInit(), 0);
    std::memset(FakeCpu::mem, 0, sizeof(FakeCpu::mem));
    FakeCpu::writes = 0;
    CpuCheatRegister(0, &fakeConfig);
    CpuCheatRegister(1, &fakeConfig);
    bCheatsAllowed = true;
  }
  void TearDown() override {
    bCheatsAllowed = false;
    FrameworkTest::TearDown();
  }
  // Appends a cheat whose option 1 writes value at address of registry entry cpu.
  CheatInfo* AddCheat(int type, int cpu, int address, int value) {
    auto* cheat = static_cast<CheatInfo*>(std::calloc(1, sizeof(CheatInfo)));
    cheat->nType = type;
    cheat->nStatus = -1;
    auto* option = static_cast<CheatOption*>(std::calloc(1, sizeof(CheatOption)));
    option->AddressInfo[0] = {cpu, address, 0, 1, value, 0, 0, 0, 0, 0, 0, {}};
    cheat->pOption[1] = option;
    CheatInfo** tail = &pCheatInfo;
    while (*tail) tail = &(*tail)->pNext;
    *tail = cheat;
    return cheat;
  }
};

TEST_F(Cheats, RegistryHoldsEightCpus) {
  EXPECT_EQ(GetCpuCoreConfig(1), &fakeConfig);
  EXPECT_EQ(GetCpuCoreConfig(2), &DummyConfig);
  for (int i = 2; i < 10; i++) CpuCheatRegister(i, &fakeConfig);
  EXPECT_EQ(GetCpuCheatRegister(7)->nCPU, 7);
  EXPECT_EQ(GetCpuCheatRegister(8), nullptr);
  EXPECT_EQ(GetCpuCoreConfig(-1), nullptr);
}

TEST_F(Cheats, ContinuousCheatWritesEveryFrame) {
  AddCheat(0, 1, 0x1234, 0x99);
  EXPECT_EQ(CheatEnable(0, 1), 0);
  EXPECT_EQ(FakeCpu::writes, 0);  // a continuous cheat writes only in frames
  CheatApply();
  EXPECT_EQ(FakeCpu::mem[1][0x1234], 0x99);
  FakeCpu::mem[1][0x1234] = 0;
  CindDrvFrame();
  EXPECT_EQ(FakeCpu::mem[1][0x1234], 0x99);
  EXPECT_EQ(FakeCpu::open, -1);  // closed after the pass
  EXPECT_EQ(CheatEnable(0, 0), 0);
  FakeCpu::mem[1][0x1234] = 0;
  CheatApply();
  EXPECT_EQ(FakeCpu::mem[1][0x1234], 0);
}

TEST_F(Cheats, WaitForModificationStartsWritingTheFrameAfter) {
  CheatInfo* cheat = AddCheat(0, 0, 0x10, 0x55);
  cheat->bWaitForModification = 1;
  CheatEnable(0, 1);
  CheatApply();
  EXPECT_EQ(FakeCpu::mem[0][0x10], 0);
  FakeCpu::mem[0][0x10] = 7;
  CheatApply();  // only records the change
  EXPECT_EQ(FakeCpu::mem[0][0x10], 7);
  CheatApply();
  EXPECT_EQ(FakeCpu::mem[0][0x10], 0x55);
}

TEST_F(Cheats, RefusedCalls) {
  AddCheat(2, 0, 0x10, 0x55);
  EXPECT_EQ(CheatEnable(0, 512), 1);
  EXPECT_EQ(CheatEnable(0, -2), 1);
  EXPECT_EQ(CheatEnable(1, 1), 1);
  EXPECT_EQ(CheatEnable(-1, 1), 1);
  bCheatsAllowed = false;
  EXPECT_EQ(CheatEnable(0, 1), 1);
  bCheatsAllowed = true;
  EXPECT_EQ(CheatEnable(0, 1), 0);  // type 2 writes when chosen
  EXPECT_EQ(FakeCpu::mem[0][0x10], 0x55);
  // An action naming a CPU beyond the registry is skipped.
  AddCheat(2, 9, 0x20, 0x66);
  EXPECT_EQ(CheatEnable(1, 1), 0);
  EXPECT_EQ(FakeCpu::mem[0][0x20], 0);
}

TEST_F(Cheats, SearchFillsResultsAtThreeMatches) {
  ASSERT_EQ(CheatSearchStart(), 0);
  for (uint32_t a : {1u, 2u, 3u, 4u}) FakeCpu::mem[0][a] = 5;
  EXPECT_EQ(CheatSearchValueIncreased(), 4u);
  EXPECT_EQ(CheatSearchShowResultAddresses[0], 0u);
  FakeCpu::mem[0][4] = 0;
  EXPECT_EQ(CheatSearchValueNoChange(), 3u);
  EXPECT_EQ(CheatSearchShowResultAddresses[2], 3u);
  EXPECT_EQ(CheatSearchShowResultValues[2], 5u);
  CheatSearchExit();
}

}  // namespace
