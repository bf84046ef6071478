/*
 * Checks the CPU registry, cheat writes and the memory search against a fake CPU whose memory,
 * write count and open state are shared by all tests. The fixture starts the driver, clears that
 * state and registers one config as CPUs 0 and 1. Tests then append cheats to the global list,
 * enable them by list position and run passes with CheatApply or a whole driver frame. They change
 * and inspect FakeCpu::mem directly.
 */
#include <cstdlib>
#include <cstring>

#include "framework_fixture.h"

namespace {

using test::FrameworkTest;

using cindtest::FakeCpu;

cpu_core_config fakeConfig = cindtest::MakeFakeConfig(0x10000);

class Cheats : public FrameworkTest {
 protected:
  void SetUp() override {
    FrameworkTest::SetUp();
    ASSERT_EQ(CindDrvInit(), 0);
    FakeCpu::Clear();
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
    // Zeroed memory leaves pNext and the unused options null; the walk to the tail relies on a
    // null pNext to stop.
    auto* cheat = static_cast<CheatInfo*>(std::calloc(1, sizeof(CheatInfo)));
    cheat->nType = type;
    cheat->nStatus = -1;
    auto* option = static_cast<CheatOption*>(std::calloc(1, sizeof(CheatOption)));
    option->AddressInfo[0] = {cpu, address, 0, 1, value, 0, 0, 0, 0, 0, 0, {}};
    cheat->pOption[1] = option;
    // Starting at the head pointer's address covers an empty list too. Appending keeps the order,
    // so the first cheat added is index 0 for CheatEnable.
    CheatInfo** tail = &pCheatInfo;
    while (*tail) tail = &(*tail)->pNext;
    *tail = cheat;
    return cheat;
  }
};

TEST_F(Cheats, RegistryHoldsEightCpus) {
  EXPECT_EQ(GetCpuCoreConfig(1), &fakeConfig);
  EXPECT_EQ(GetCpuCoreConfig(2), &DummyConfig);
  // Tries to register CPUs 2 to 9, of which only those up to 7 get an entry. The DummyConfig check
  // has to come before this, while slot 2 is still free.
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
  // The earlier pass saw no change and wrote nothing. This change is noticed by the next pass, and
  // the one after it writes 0x55.
  FakeCpu::mem[0][0x10] = 7;
  CheatApply();  // only records the change
  EXPECT_EQ(FakeCpu::mem[0][0x10], 7);
  CheatApply();
  EXPECT_EQ(FakeCpu::mem[0][0x10], 0x55);
}

TEST_F(Cheats, RefusedCalls) {
  AddCheat(2, 0, 0x10, 0x55);
  // Options 512 and -2 are out of range, and only cheat 0 exists at this point, so indexes 1 and
  // -1 are refused as well.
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
  // Four matches left the result list unfilled. Changing address 4 drops it from the unchanged
  // set, and the remaining three, addresses 1 to 3, are listed in order.
  FakeCpu::mem[0][4] = 0;
  EXPECT_EQ(CheatSearchValueNoChange(), 3u);
  EXPECT_EQ(CheatSearchShowResultAddresses[2], 3u);
  EXPECT_EQ(CheatSearchShowResultValues[2], 5u);
  CheatSearchExit();
}

}  // namespace
