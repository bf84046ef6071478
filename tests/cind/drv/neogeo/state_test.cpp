// The machine's save-state scan on machines of the tests' own: what the areas hold and their
// order, loads of values that index memory, the rebuild after a load (a load in the middle of a
// sprite upload included), the cartridge system's banks and hooks, and the clock's fields.
#include <algorithm>
#include <climits>
#include <functional>

#include "cind/cind_state.h"
#include "cind/drv/neogeo/neo_sprite.h"
#include "cind/drv/neogeo/neo_upd4990a.h"
#include "machine_rig.h"

namespace neotest {
namespace {

// A scan's areas in order; a load writes the bytes given by name over what it reports.
struct Areas {
  std::vector<std::pair<std::string, std::vector<uint8_t>>> list;
  std::map<std::string, std::vector<uint8_t>> writes;
  static inline Areas* current = nullptr;

  static int Acb(CindStateArea* a) {
    auto* p = static_cast<uint8_t*>(a->data);
    auto w = current->writes.find(a->name);
    if (w != current->writes.end() && w->second.size() <= a->length) std::memcpy(p, w->second.data(), w->second.size());
    current->list.emplace_back(a->name, std::vector<uint8_t>(p, p + a->length));
    return 0;
  }
  void Scan(int action, int* version = nullptr) {
    current = this;
    list.clear();
    CindAcb = Acb;
    NeoScan(action, version);
  }
  std::vector<std::string> Names() const {
    std::vector<std::string> n;
    for (auto& a : list) n.push_back(a.first);
    return n;
  }
  const std::vector<uint8_t>& operator[](const std::string& name) const {
    for (auto& a : list)
      if (a.first == name) return a.second;
    static const std::vector<uint8_t> none;
    return none;
  }
};

std::vector<uint8_t> Le32(int32_t v) { return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}; }
int32_t Int(const std::vector<uint8_t>& b) {
  int32_t v = 0;
  std::memcpy(&v, b.data(), std::min<size_t>(4, b.size()));
  return v;
}

constexpr int kLoad = ACB_WRITE | ACB_VOLATILE;

class CDState : public CDMachine {
 protected:
  void SetUp() override {
    CDMachine::SetUp();
    ASSERT_EQ(Start(), 0);
    NeoFrame();
  }
  // Loads the machine's own state with some values replaced.
  void LoadWith(std::map<std::string, std::vector<uint8_t>> writes, int action = kLoad) {
    Areas a;
    a.writes = std::move(writes);
    a.Scan(action);
  }
};

int onScanCalls;
int CountOnScan(int, int*) { return ++onScanCalls; }

TEST_F(CDState, RamAreasInTheirOrderAndTheHookOnce) {
  onScanCalls = 0;
  NeoCallback[0].OnScan = CountOnScan;
  Areas a;
  a.Scan(ACB_READ | ACB_MEMORY_RAM);
  EXPECT_EQ(a.Names(), (std::vector<std::string>{"68K program RAM", "Z80 program RAM", "68K vector RAM", "Palette 0",
                                                 "Palette 1", "Graphics RAM", "Sprite layer tile RAM",
                                                 "Text layer tile RAM", "ADPCM sample RAM"}));
  EXPECT_EQ(onScanCalls, 1);
  EXPECT_EQ(a["Sprite layer tile RAM"].size(), 0x400000u);
  // The driver data: the widescreen records first, the hook once more, the variables after it.
  a.Scan(ACB_READ | ACB_DRIVER_DATA);
  EXPECT_EQ(onScanCalls, 2);
  const std::vector<std::string> names = a.Names();
  ASSERT_GE(names.size(), 3u);
  EXPECT_EQ(names[0], "nBIOS");
  EXPECT_EQ(names[1], "QarnWideLayers");
  EXPECT_EQ(a["QarnWideLayers"].size(), 0xC3000u);
  EXPECT_EQ(a["NeoCDSectorData"].size(), 2352u);
  EXPECT_EQ(names.back(), "nNeoCDSpriteSlot");
  NeoCallback[0].OnScan = nullptr;
}

TEST_F(CDState, VersionOnlyThroughAPointer) {
  // The machine's version is set, not raised: a higher one asked for comes back lowered too.
  Areas withVersion;
  for (int asked : {0, 0x029712, 0x7FFFFFFF}) {
    int version = asked;
    withVersion.Scan(ACB_READ | ACB_DRIVER_DATA, &version);
    EXPECT_EQ(version, 0x029713) << asked;
  }
  // Without a pointer the scan reports the same areas with the same bytes.
  Areas without;
  without.Scan(ACB_READ | ACB_DRIVER_DATA, nullptr);
  EXPECT_EQ(without.Names(), withVersion.Names());
  EXPECT_TRUE(without.list == withVersion.list);
}

// Values a load restores that index memory come back in the range the machine gives them: images
// come from files and from the other player.
TEST_F(CDState, LoadedValuesThatIndexMemoryAreBroughtIntoRange) {
  const struct {
    const char* area;
    int32_t loaded;
    std::function<bool()> holds;
  } cases[] = {
      {"NeoGraphicsRAMBank", 0x10000, [] { return (uint8_t*)NeoGraphicsRAMBank == NeoGraphicsRAM + 0x10000; }},
      {"NeoGraphicsRAMBank", 0x12345, [] { return (uint8_t*)NeoGraphicsRAMBank == NeoGraphicsRAM; }},
      {"NeoGraphicsRAMPointer", 0x0FFF, [] { return NeoGraphicsRAMPointer == 0x0FFE; }},
      {"NeoInputBank", 8, [] { return NeoInputBank == NeoInput + 8; }},
      {"NeoInputBank", 9, [] { return NeoInputBank == NeoInput; }},
      {"Neo68KFix[nNeoActiveSlot]", 0x300000, [] { return Neo68KFix[0] == Neo68KROM[0]; }},
      {"nNeoPaletteBank", 1, [] { return nNeoPaletteBank == 1 && NeoPalette == NeoPalHost[1]; }},
      {"nNeoPaletteBank", -1, [] { return nNeoPaletteBank == 0 && NeoPalette == NeoPalHost[0]; }},
      {"nNeoPaletteBank", 7, [] { return nNeoPaletteBank == 0; }},
      {"nNeoCDSpriteSlot", 1, [] { return nNeoCDSpriteSlot == 1 && NeoSpriteROMActive == NeoSpriteROM[1]; }},
      {"nNeoCDSpriteSlot", 5, [] { return nNeoCDSpriteSlot == 0 && NeoSpriteROMActive == NeoSpriteROM[0]; }},
      {"nNeoCDTextSlot", -1, [] { return nNeoCDTextSlot == 0; }},
      {"NeoCDCommsWordCount", 9, [] { return NeoCDCommsWordCount == 9; }},
      {"NeoCDCommsWordCount", 10, [] { return NeoCDCommsWordCount == 0; }},
      {"NeoCDCommsWordCount", -1, [] { return NeoCDCommsWordCount == 0; }},
      {"nLC8951Register", 0x1F, [] { return nLC8951Register == 15; }},
      {"nSpriteTransferBank", -1, [] { return nSpriteTransferBank == -1; }},
      {"nSpriteTransferBank", 0x7FFFFFFF, [] { return nSpriteTransferBank == 0x300000; }},
      {"nADPCMTransferBank", 0x0FFFFFFF, [] { return nADPCMTransferBank == 0x80000; }},
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> bytes = Le32(c.loaded);
    if (std::string(c.area) == "NeoGraphicsRAMPointer") bytes.resize(2);
    LoadWith({{c.area, bytes}});
    EXPECT_TRUE(c.holds()) << c.area << " loaded as " << c.loaded;
    NeoFrame();  // and the machine runs on
  }
  // The palette bank loaded is the one mapped at 0x400000.
  LoadWith({{"nNeoPaletteBank", Le32(1)}});
  SekOpen(0);
  M68KWriteWord(0x400000, 0x1234);  // palette writes go through the handler, reads to the bank
  EXPECT_EQ(M68KReadWord(0x400000), 0x1234);
  uint16_t stored;
  std::memcpy(&stored, NeoPalSrc[1], 2);
  EXPECT_EQ(stored, 0x1234);
  SekClose();
  // The bank offset saves as it was loaded.
  LoadWith({{"NeoGraphicsRAMBank", Le32(0x10000)}});
  Areas a;
  a.Scan(ACB_READ | ACB_DRIVER_DATA);
  EXPECT_EQ(Int(a["NeoGraphicsRAMBank"]), 0x10000);
}

TEST_F(CDState, RunAheadLoadsKeepTheCycleCounts) {
  ASSERT_NE(nNeoCyclesSpeedAdjust, -1);
  LoadWith({}, kLoad | ACB_RUNAHEAD);
  EXPECT_NE(nNeoCyclesSpeedAdjust, -1);
  LoadWith({});
  EXPECT_EQ(nNeoCyclesSpeedAdjust, -1);
}

// Sprite data goes up through the transfer window with slot 1 selected, and is decoded at the end.
struct Upload {
  static void Begin() { NeoCDWriteByte(0xFF0121, 1); }
  // And the tiles decoded, as the picture after the end would have them.
  static void End() {
    NeoCDWriteByte(0xFF0141, 1);
    NeoCDDecodeUploads();
  }
  static void Tile(int bank, int tile, uint16_t seed) {
    NeoCDWriteByte(0xFF0105, 0);
    NeoCDWriteByte(0xFF01A1, uint8_t(bank));
    for (int i = 0; i < 64; i++) {
      NeoCDTransferWriteWord(0xE00000 + uint32_t(tile) * 128 + 2 * i, uint16_t(seed + i * 0x0101));
    }
  }
};

// A state saved in the middle of an upload and loaded into a machine that went on otherwise ends
// its upload exactly as the machine that saved it: the bank update flags stay as loaded, and the
// tiles and their flags are rebuilt for slot 0 although slot 1 is selected.
TEST_F(CDState, LoadInTheMiddleOfASpriteUpload) {
  Upload::Begin();
  Upload::Tile(0, 3, 0x1111);
  Upload::End();
  Upload::Begin();
  Upload::Tile(1, 5, 0x2222);
  Areas middle;
  middle.Scan(ACB_READ | ACB_VOLATILE);
  ASSERT_EQ(middle["NeoCDOBJBankUpdate"], (std::vector<uint8_t>{0, 1, 0, 0}));

  Upload::End();
  const std::vector<uint8_t> tiles(NeoSpriteROM[0], NeoSpriteROM[0] + 0x400000);
  const std::vector<uint8_t> flags(NeoSpriteTileFlags[0], NeoSpriteTileFlags[0] + 0x8000);
  Areas ended;
  ended.Scan(ACB_READ | ACB_VOLATILE);

  // The machine goes on: tile 3 of bank 0 becomes blank.
  Upload::Begin();
  Upload::Tile(0, 3, 0);
  std::memset(NeoSpriteRAM + 3 * 128, 0, 128);
  Upload::End();
  ASSERT_EQ(NeoSpriteTileFlags[0][3], 1);

  Areas load;
  for (auto& [name, bytes] : middle.list) load.writes[name] = bytes;
  load.Scan(ACB_WRITE | ACB_VOLATILE);
  EXPECT_EQ(std::vector<uint8_t>(NeoCDOBJBankUpdate, NeoCDOBJBankUpdate + 4), (std::vector<uint8_t>{0, 1, 0, 0}));
  EXPECT_EQ(nNeoCDSpriteSlot, 1);
  EXPECT_EQ(NeoSpriteROMActive, nullptr);
  EXPECT_EQ(NeoSpriteTileFlags[0][3], 0);
  EXPECT_EQ(NeoSpriteTileFlags[0][0x2000 + 5], 0);

  Upload::End();
  EXPECT_TRUE(std::equal(tiles.begin(), tiles.end(), NeoSpriteROM[0]));
  EXPECT_TRUE(std::equal(flags.begin(), flags.end(), NeoSpriteTileFlags[0]));
  Areas again;
  again.Scan(ACB_READ | ACB_VOLATILE);
  for (size_t i = 0; i < ended.list.size(); i++) EXPECT_TRUE(ended.list[i] == again.list[i]) << ended.list[i].first;
}

// ---- Cartridge system ----------------------------------------------------------------------------

int mapBankCalls;
void CountMapBank() { mapBankCalls++; }

class CartState : public CartMachine {
 protected:
  void LoadWith(std::map<std::string, std::vector<uint8_t>> writes) {
    Areas a;
    a.writes = std::move(writes);
    a.Scan(kLoad);
  }
  uint16_t Read(uint32_t address) {
    SekOpen(0);
    const uint16_t v = M68KReadWord(address);
    SekClose();
    return v;
  }
};

TEST_F(CartState, BanksStayInsideTheProgram) {
  StandardSet(0x300000);
  ASSERT_EQ(Start(), 0);
  NeoFrame();
  auto programWord = [](uint32_t offset) { return uint16_t(Neo68KROM[0][offset] | Neo68KROM[0][offset + 1] << 8); };
  const struct {
    int32_t loaded, kept;
  } banks[] = {{0x200000, 0x200000}, {0x300000, 0x100000}, {0x180000, 0x100000}, {-0x100000, 0x100000}};
  for (auto b : banks) {
    LoadWith({{"nNeo68KROMBank", Le32(b.loaded)}});
    EXPECT_EQ(nNeo68KROMBank, b.kept) << b.loaded;
    EXPECT_EQ(Read(0x200010), programWord(uint32_t(b.kept) + 0x10)) << b.loaded;
  }
  const struct {
    int32_t loaded, kept;
  } fixes[] = {{0x100000, 0x100000}, {0x200000, 0x200000}, {0x200001, 0}, {-2, 0}};
  for (auto f : fixes) {
    LoadWith({{"Neo68KFix[nNeoActiveSlot]", Le32(f.loaded)}});
    EXPECT_EQ(Neo68KFix[0] - Neo68KROM[0], f.kept) << f.loaded;
  }
  LoadWith({{"nZ80Bank0", Le32(0x7F)}, {"nZ80Bank3", Le32(-1)}});
  EXPECT_EQ(nZ80Bank0, 15);
  EXPECT_EQ(nZ80Bank3, 127);
  // A BIOS number that names no ROM is not taken: the machine keeps its BIOS.
  const int bios = nBIOS;
  LoadWith({{"nBIOS", Le32(INT32_MAX)}});
  EXPECT_EQ(nBIOS, bios);
  NeoFrame();
}

TEST_F(CartState, HooksOfTheSlotAndNoneWithoutARecord) {
  StandardSet(0x200000);
  ASSERT_EQ(Start(), 0);
  mapBankCalls = 0;
  NeoCallbackActive->OnMapBank = CountMapBank;
  LoadWith({});
  EXPECT_EQ(mapBankCalls, 1);
  NeoCallbackActive->OnMapBank = nullptr;
  // A slot without a program has no hook record: a scan calls none.
  NEO_CALLBACK* active = NeoCallbackActive;
  NeoCallbackActive = nullptr;
  LoadWith({});
  Areas a;
  a.Scan(ACB_READ | ACB_VOLATILE);
  NeoCallbackActive = active;
  EXPECT_FALSE(a.list.empty());
}

// ---- Clock ---------------------------------------------------------------------------------------

// A loaded clock holds what the chip can hold, and runs on from there.
TEST(ClockState, LoadedFieldsStayInTheChipsRange) {
  static int32_t cycles = 0;
  ASSERT_EQ(uPD4990AInit(12000000, [] { return cycles; }), 0);
  uPD4990ARecord hostile;
  std::memset(&hostile, 0xFF, sizeof hostile);
  hostile.seconds = 1000;
  hostile.year = -5;
  uint32_t second = 0;
  Areas a;
  const uint8_t* bytes = reinterpret_cast<uint8_t*>(&hostile);
  a.writes["uPD4990A"].assign(bytes, bytes + sizeof hostile);
  a.writes["nOneSecond"] = Le32(int32_t(second));
  Areas::current = &a;
  CindAcb = Areas::Acb;
  uPD4990AScan(ACB_WRITE | ACB_DRIVER_DATA, nullptr);
  const uPD4990ARecord& c = uPD4990A;
  EXPECT_EQ(c.seconds, 165);
  EXPECT_EQ(c.year, 0);
  EXPECT_EQ(c.month, 15);
  EXPECT_EQ(c.weekday, 15);
  EXPECT_EQ(c.mode, 0);
  EXPECT_EQ(c.pulseMode, 0);
  EXPECT_EQ(c.command, 15u);
  EXPECT_EQ(c.shiftHigh, 0xFFFFu);
  EXPECT_EQ(c.pulseOutput, 1);
  EXPECT_GE(nOneSecond, 1u);
  for (int i = 0; i < 100; i++) {
    cycles += 1 << 24;
    uPD4990AUpdate();
    uPD4990ARead();
  }
  uPD4990AExit();
}

}  // namespace
}  // namespace neotest
