/*
 * Walks the registered state areas and the fake machine's own areas and checks which are reported,
 * in what order and with what minimum version. The Record callback notes the name and length of
 * each area instead of copying its data. Registrations last until the driver exits, and functions
 * registered for after a load run only in a scan with ACB_WRITE.
 */
#include "framework_fixture.h"

namespace {

using test::FakeArea;
using test::FakeMachine;
using test::FrameworkTest;

std::vector<std::pair<std::string, uint32_t>> reported;
int Record(CindStateArea* area) {
  reported.emplace_back(area->name, area->length);
  return 0;
}

std::vector<int> postLoadOrder;
// Post-load functions take no argument, so the template makes nine distinct ones that each log
// their own number.
template <int N>
void PostLoad() {
  postLoadOrder.push_back(N);
}

class StateScan : public FrameworkTest {
 protected:
  void SetUp() override {
    FrameworkTest::SetUp();
    ASSERT_EQ(CindDrvInit(), 0);
    reported.clear();
    postLoadOrder.clear();
    CindAcb = Record;
  }
};

TEST_F(StateScan, NameHashes) {
  EXPECT_EQ(CindStateNameHash("abc"), 0xDF75AFE8u);
  // A byte above 0x7F gives a different hash if char is sign-extended, so this pins down how such
  // names are hashed.
  EXPECT_EQ(CindStateNameHash("\xE9"), 0xB7420406u);
  EXPECT_EQ(CindStateNameHash(""), 0xC0FFEEu);
}

TEST_F(StateScan, RegisteredAreasComeFirstNewestFirst) {
  uint16_t regs[16];
  uint8_t a[3];
  state_save_register_UINT16("YM2610", 0, "regs", regs, 16);
  state_save_register_UINT8("mod", 2, "a", a, 3);
  FakeMachine::areas = {{"ram", std::vector<uint8_t>(8), ACB_MEMORY_RAM}};
  int version = 0;
  EXPECT_EQ(CindAreaScan(ACB_FULLSCAN | ACB_READ, &version), 0);
  // Lengths are in bytes: sixteen UINT16 values make 32. The name joins module, field and instance
  // as "mod:a 2".
  EXPECT_EQ(reported, (std::vector<std::pair<std::string, uint32_t>>{{"mod:a 2", 3}, {"YM2610:regs 0", 32}, {"ram", 8}}));
  EXPECT_EQ(version, 0x029418);

  // Without driver data only the machine reports.
  reported.clear();
  CindAreaScan(ACB_MEMORY_RAM | ACB_READ, nullptr);
  EXPECT_EQ(reported.size(), 1u);
}

TEST_F(StateScan, MinimumVersionAndEmptyRegistration) {
  int version = 0;
  EXPECT_EQ(CindStateRegScan(ACB_DRIVER_DATA, &version), 0);
  EXPECT_EQ(version, 0x029418);
  EXPECT_TRUE(reported.empty());
  version = 0x030000;
  CindStateRegScan(ACB_DRIVER_DATA, &version);
  // The scan raises the version but does not lower it, and without ACB_DRIVER_DATA it leaves it
  // alone.
  EXPECT_EQ(version, 0x030000);
  CindStateRegScan(ACB_DRIVER_DATA, nullptr);
  version = 0;
  CindStateRegScan(ACB_NVRAM, &version);
  EXPECT_EQ(version, 0);
}

TEST_F(StateScan, PostLoadFunctionsRunAfterTheAreasOfALoad) {
  void (*fns[9])() = {PostLoad<0>, PostLoad<1>, PostLoad<2>, PostLoad<3>, PostLoad<4>,
                      PostLoad<5>, PostLoad<6>, PostLoad<7>, PostLoad<8>};
  for (auto fn : fns) state_save_register_func_postload(fn);
  CindAreaScan(ACB_FULLSCAN | ACB_READ, nullptr);
  EXPECT_TRUE(postLoadOrder.empty());
  CindAreaScan(ACB_FULLSCAN | ACB_WRITE, nullptr);
  // Nine functions were registered but eight run: the ninth does not fit and is dropped.
  EXPECT_EQ(postLoadOrder, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}));
}

TEST_F(StateScan, ExitEmptiesTheRegistration) {
  uint8_t a[3];
  state_save_register_UINT8("mod", 0, "a", a, 3);
  CindDrvExit();
  CindDrvInit();
  CindAcb = Record;
  CindAreaScan(ACB_FULLSCAN | ACB_READ, nullptr);
  EXPECT_TRUE(reported.empty());
}

TEST_F(StateScan, DriverWithoutScanReturnsZero) {
  rows.row[2].AreaScan = nullptr;
  uint8_t a[3];
  state_save_register_UINT8("mod", 0, "a", a, 3);
  EXPECT_EQ(CindAreaScan(ACB_FULLSCAN | ACB_READ, nullptr), 0);
  // The registered area is still reported when the driver has no scan function of its own.
  EXPECT_EQ(reported.size(), 1u);
}

TEST_F(StateScan, RandomSeedArea) {
  CindRandomScan(ACB_DRIVER_DATA | ACB_READ, nullptr);
  EXPECT_EQ(reported, (std::vector<std::pair<std::string, uint32_t>>{{"nCindRandSeed", 8}}));
}

}  // namespace
