// The I/O area, the sound link, backup RAM, the memory card, the slot select, the program banks and
// the Z80's ports, on the CD system and on a cartridge.
#include "cind/cind_state.h"
#include "cind/drv/neogeo/neo_upd4990a.h"
#include "cind/host_settings.h"
#include "cpu/m68000/m68k.h"
#include "machine_rig.h"

namespace neotest {
namespace {

// The CPUs open as they are inside a frame.
struct Running {
  Running() {
    SekOpen(0);
    ZetOpen(0);
  }
  ~Running() {
    ZetClose();
    SekClose();
  }
};

class CDIOTest : public CDMachine {};

TEST_F(CDIOTest, PortValues) {
  ASSERT_EQ(Start(), 0);
  NeoJoy1[0] = 1;  // P1 up
  NeoJoy2[5] = 1;  // P2 button B
  NeoButton1[0] = 1;  // P1 start
  NeoFrame();
  Running cpus;
  struct Case {
    uint32_t address;
    bool word;
    uint16_t value;
  };
  const Case cases[] = {
      {0x300000, false, 0xFE},  // P1: up pressed reads 0
      {0x300001, false, 0xFF},  // DIP switches: none on the CD system
      {0x300081, false, 0xFF},
      {0x300000, true, 0xFEFF},
      {0x300002, true, 0xFFFF},  // address bits 1-7 set: all ones
      {0x300080, true, 0xFFFF},
      {0x340000, false, 0xDF},  // P2: button B
      {0x340001, false, 0xFF},
      {0x340000, true, 0xDFFF},
      {0x380000, false, uint8_t(~(0x01 | 0x70))},  // system: start, and the CD's bits 4-6
      {0x380000, true, uint16_t(uint8_t(~(0x01 | 0x70)) << 8 | 0xFF)},
      {0x320001, false, 0x67},  // coin byte: no coins, and no clock bits on the CD system
      {0x360000, false, 0xFF},                          // unmapped I/O: all ones
      {0x200000, true, 0xFFFF},
  };
  for (const Case& c : cases) {
    const uint32_t v = c.word ? M68KReadWord(c.address) : M68KReadByte(c.address);
    EXPECT_EQ(v, c.value) << std::hex << c.address << (c.word ? " word" : " byte");
  }
  EXPECT_TRUE(Log::Has("0x00360000 read (byte"));
  NeoJoy1[0] = NeoJoy2[5] = NeoButton1[0] = 0;
}

TEST_F(CDIOTest, SoundLinkTakesTheHighByteOfAWordWrite) {
  ASSERT_EQ(Start(), 0);
  NeoFrame();
  Running cpus;
  M68KWriteWord(0x320000, 0x1234);
  EXPECT_EQ(nSoundLatch, 0x12);
  EXPECT_EQ(nSoundStatus & 1, 0);
  // The reply's bit 7 reads 0 until the Z80 has read the command.
  nSoundReply = 0x80;
  EXPECT_EQ(M68KReadByte(0x320000), 0x00);
  EXPECT_EQ(NeoCDZ80In(0x00), 0x12);
  EXPECT_EQ(M68KReadByte(0x320000), 0x80);
  // The Z80 clears the latch at port 0 and answers at port 0x0C.
  NeoZ80Out(0x00, 0);
  EXPECT_EQ(nSoundLatch, 0);
  NeoZ80Out(0x0C, 0x5A);
  EXPECT_EQ(M68KReadByte(0x320000), 0x5A);
}

TEST_F(CDIOTest, CommandWaitsForTheZ80ToCatchUp) {
  ASSERT_EQ(Start(), 0);
  NeoFrame();
  Running cpus;
  SekNewFrame();
  ZetNewFrame();
  nSekCyclesTotal = 30000;
  const int before = ZetTotalCycles();
  M68KWriteByte(0x320000, 0x01);
  EXPECT_LT(before, 10000);
  EXPECT_GE(ZetTotalCycles(), 10000);
  EXPECT_EQ(nCycles68KSync, 10000);
}

TEST_F(CDIOTest, WatchdogKickAndLatches) {
  ASSERT_EQ(Start(), 0);
  NeoFrame();
  Running cpus;
  nSekCyclesTotal = 5000;
  M68KWriteWord(0x300000, 0);  // the low byte reaches 0x300001
  EXPECT_EQ(nNeoWatchdog, -5000);
  M68KWriteByte(0x3A0011, 0);
  EXPECT_EQ(bNeoDarkenPalette, 1);
  M68KWriteByte(0x3A0001, 0);
  EXPECT_EQ(bNeoDarkenPalette, 0);
  M68KWriteByte(0x3A000F, 0);
  EXPECT_EQ(nNeoPaletteBank, 1);
  EXPECT_EQ(NeoPalette, NeoPalHost[1]);
  M68KWriteByte(0x3A001F, 0);
  EXPECT_EQ(nNeoPaletteBank, 0);
  // The clock's lines are an MVS port.
  const uPD4990ARecord before = uPD4990A;
  M68KWriteByte(0x380051, 0x07);
  EXPECT_EQ(uPD4990A.lastClock, before.lastClock);
}

class CartIOTest : public CartMachine {};

TEST_F(CartIOTest, SlotSelectFallsBackToSlotZero) {
  StandardSet();
  nNeoNumSlots = 2;
  ASSERT_EQ(Start(), 0);
  Running cpus;
  for (uint8_t v : {uint8_t(7), uint8_t(2), uint8_t(1)}) {
    M68KWriteByte(0x380021, v);
    EXPECT_EQ(nNeoActiveSlot, v < 2 ? v : 0) << int(v);
  }
}

TEST_F(CartIOTest, MvsPortsAndBackupRam) {
  StandardSet();
  ASSERT_EQ(Start(), 0);
  NeoInput[4] = 0x0F;
  NeoInput[5] = 0x80;
  Running cpus;
  ASSERT_TRUE(nNeoSystemKind & NEO_SYS_MVS);
  EXPECT_EQ(M68KReadByte(0x300001), 0xF0);
  EXPECT_EQ(M68KReadByte(0x300081), 0x7F);
  EXPECT_EQ(M68KReadWord(0x300080), 0xFF7F);
  // Locked backup RAM ignores writes; unlocked it takes them; reads are plain memory.
  M68KWriteWord(0xD00010, 0x1234);
  EXPECT_EQ(M68KReadWord(0xD00010), 0x0000);
  M68KWriteByte(0x3A001D, 0);
  M68KWriteWord(0xD00010, 0x1234);
  M68KWriteByte(0xD00013, 0x56);
  EXPECT_EQ(M68KReadWord(0xD00010), 0x1234);
  EXPECT_EQ(M68KReadWord(0xDF0012), 0x0056);  // sixteen copies of 64 KB
}

TEST_F(CartIOTest, MemoryCard) {
  StandardSet();
  ASSERT_EQ(Start(), 0);
  Running cpus;
  bNeoMemoryCardInserted = 1;
  bNeoMemoryCardWritable = 1;
  M68KWriteByte(0x800001, 0x42);
  M68KWriteByte(0x800002, 0x43);
  EXPECT_EQ(M68KReadByte(0x800001), 0x42);
  EXPECT_EQ(M68KReadByte(0x800002), 0xFF);  // a normal card has data at odd addresses only
  NeoSystem |= 0x40;                          // the 1-megabit card uses every byte
  M68KWriteByte(0x800002, 0x43);
  EXPECT_EQ(M68KReadByte(0x800002), 0x43);
  bNeoMemoryCardWritable = 0;
  M68KWriteByte(0x800001, 0x99);
  EXPECT_EQ(M68KReadByte(0x800001), 0x42);
  bNeoMemoryCardInserted = 0;
  EXPECT_EQ(M68KReadByte(0x800001), 0xFF);
}

TEST_F(CartIOTest, Z80BankSelects) {
  StandardSet();
  ASSERT_EQ(Start(), 0);
  Running cpus;
  struct Case {
    uint8_t port;
    uint8_t bank;
    uint16_t window;
    uint32_t offset;
  };
  const Case cases[] = {
      {0x0B, 0x13, 0x8000, 0x3 * 0x4000},  // bank 0: four bits
      {0x0A, 0x25, 0xC000, 0x5 * 0x2000},  // bank 1: five bits
      {0x09, 0x47, 0xE000, 0x7 * 0x1000},  // bank 2: six bits
      {0x08, 0x89, 0xF000, 0x9 * 0x800},   // bank 3: seven bits
  };
  for (const Case& c : cases) {
    EXPECT_EQ(NeoZ80In(uint16_t(c.bank << 8 | c.port)), 0);
    for (uint16_t o : {uint16_t(0), uint16_t(0x123)}) {
      EXPECT_EQ(ZetReadByte(uint16_t(c.window + o)), NeoZ80ROMActive[c.offset + o]) << int(c.port);
    }
  }
}

TEST_F(CartIOTest, ProgramBankSwitch) {
  StandardSet(0x300000);
  ASSERT_EQ(Start(), 0);
  Running cpus;
  auto programWord = [](uint32_t offset) {
    uint16_t v;
    std::memcpy(&v, Neo68KROMActive + offset, 2);
    return v;
  };
  EXPECT_EQ(nNeo68KROMBank, 0x100000);
  EXPECT_EQ(M68KReadWord(0x200000), programWord(0x100000));
  struct Case {
    uint32_t address;
    uint16_t value;
    int32_t bank;
  };
  const Case cases[] = {
      {0x2FFFF0, 1, 0x200000},
      {0x2FFFEF, 0, 0x200000},  // below the register: ignored
      {0x2FFFF0, 7, 0x100000},  // 0x800000 is past the program: the first bank
      {0x2FFFFE, 1, 0x200000},
  };
  for (const Case& c : cases) {
    M68KWriteWord(c.address, c.value);
    EXPECT_EQ(nNeo68KROMBank, c.bank) << std::hex << c.address << " " << c.value;
    EXPECT_EQ(M68KReadWord(0x200010), programWord(uint32_t(c.bank) + 0x10));
  }
}

TEST_F(CartIOTest, OneMegabyteProgramShowsTwiceWithoutBankSwitch) {
  StandardSet(0x100000);
  ASSERT_EQ(Start(), 0);
  Running cpus;
  EXPECT_EQ(M68KReadWord(0x200400), M68KReadWord(0x000400));
  M68KWriteWord(0x2FFFF0, 1);
  EXPECT_EQ(nNeo68KROMBank, 0);
}

// The 3 MB program with bytes that differ from bank to bank.
void MarkBanks() {
  for (uint32_t i = 0; i < 0x300000; i++) Neo68KROMActive[i] = uint8_t(i * 7 + (i >> 8) + (i >> 20) * 0x55);
}

// Whether the window at 0x200000 is served through handlers rather than mapped directly.
bool WindowServed() {
  SekOpen(0);
  const bool served = pSekExt->FetchMap[0x200000 >> SEK_PAGE_SHIFT] < SEK_MAXHANDLER;
  SekClose();
  return served;
}

// Alternate bank selects, the first of bank 0x200000.
void SwitchBanks(int count) {
  Running cpus;
  for (int i = 0; i < count; i++) M68KWriteWord(0x2FFFF0, uint16_t(~i & 1));
}

// A state load of the machine's own state.
void LoadOwnState() {
  CindAcb = [](CindStateArea*) { return 0; };
  NeoScan(ACB_WRITE | ACB_VOLATILE, nullptr);
}

// A program that switches banks more often than a host frame's direct remaps has the window served
// through handlers until the next host frame: every read and fetch gives what the direct map gives
// (odd words and longs, and longs that run on into the next page or out of the window, byte by
// byte), the cheat engine's ROM byte lands where it lands through the direct map, and the next
// frame, a reset and a state load map the window directly again.
TEST_F(CartIOTest, BankSwitchesPastTheFramesRemapsShowTheWindowAsTheDirectMapDoes) {
  StandardSet(0x300000);
  ASSERT_EQ(Start(), 0);
  MarkBanks();
  auto reads = [] {
    Running cpus;
    std::vector<uint32_t> v;
    for (uint32_t a : {0x200000u, 0x200001u, 0x2003FCu, 0x2003FDu, 0x2003FEu, 0x2ABCDEu, 0x2FFFFCu, 0x2FFFFDu,
                       0x2FFFFEu, 0x2FFFFFu}) {
      for (uint32_t x : {M68KReadByte(a), M68KReadWord(a), M68KReadLong(a), M68KFetchByte(a), M68KFetchWord(a),
                         M68KFetchLong(a)}) {
        v.push_back(x);
      }
    }
    return v;
  };
  NeoCartMapsNewFrame();
  SwitchBanks(41);
  EXPECT_EQ(nNeo68KROMBank, 0x200000);
  ASSERT_TRUE(WindowServed());
  const std::vector<uint32_t> served = reads();
  {
    Running cpus;
    uint16_t word;
    std::memcpy(&word, Neo68KROMActive + 0x200000 + 0xABCDE, 2);
    EXPECT_EQ(M68KReadWord(0x2ABCDE), word);
    SekWriteByteROM(0x2ABCD1, 0x5A);
    EXPECT_EQ(Neo68KROMActive[(0x200000 + 0xABCD1) ^ 1], 0x5A);
    EXPECT_EQ(M68KReadByte(0x2ABCD1), 0x5A);
  }

  NeoCartMapsNewFrame();
  EXPECT_FALSE(WindowServed());
  EXPECT_EQ(reads(), served);

  SwitchBanks(41);
  ASSERT_TRUE(WindowServed());
  LoadOwnState();
  EXPECT_FALSE(WindowServed());
  EXPECT_EQ(reads(), served);

  NeoCartMapsNewFrame();
  SwitchBanks(41);
  ASSERT_TRUE(WindowServed());
  NeoResetSystem();
  EXPECT_FALSE(WindowServed());
  EXPECT_EQ(nNeo68KROMBank, 0x100000);
}

// What a program may change between two selects of the slot in place (the bank, the Z80's banks,
// the cartridge's vectors), then the select: the pages it mapped.
uint64_t ChangeAndSelect() {
  Running cpus;
  M68KWriteWord(0x2FFFF0, 1);
  NeoZ80In(0x050B);
  NeoZ80In(0x110A);
  NeoZ80In(0x2209);
  NeoZ80In(0x4408);
  M68KWriteByte(0x3A0013, 0);
  const uint64_t before = nSekPagesMapped;
  M68KWriteByte(0x380021, 0);
  return nSekPagesMapped - before;
}

// Every page of the 68000's and the Z80's maps, the handler sets, the banks and the registers
// around them.
std::vector<uintptr_t> Machine() {
  std::vector<uintptr_t> v;
  const SekExtBlock* b = SekExt[0];
  for (const uintptr_t* map : {b->ReadMap, b->WriteMap, b->FetchMap}) v.insert(v.end(), map, map + SEK_PAGE_COUNT);
  for (int i = 0; i < SEK_MAXHANDLER; i++) {
    for (uintptr_t f : {uintptr_t(b->ReadByte[i]), uintptr_t(b->ReadWord[i]), uintptr_t(b->ReadLong[i]),
                        uintptr_t(b->WriteByte[i]), uintptr_t(b->WriteWord[i]), uintptr_t(b->WriteLong[i])}) {
      v.push_back(f);
    }
  }
  const ZetCpuBlock* z = ZetCPUContext[0];
  for (uint8_t* const* map : {z->ReadMap, z->WriteMap, z->FetchOpMap, z->FetchArgMap}) {
    for (int p = 0; p < 256; p++) v.push_back(uintptr_t(map[p]));
  }
  for (int32_t x : {nNeo68KROMBank, nZ80Bank0, nZ80Bank1, nZ80Bank2, nZ80Bank3, int32_t(b68KBoardROMBankedIn),
                    int32_t(bZ80BoardROMBankedIn)}) {
    v.push_back(uintptr_t(x));
  }
  v.push_back(uintptr_t(Neo68KROMActive));
  v.push_back(uintptr_t(NeoCallbackActive));
  return v;
}

// Selecting the slot in place keeps its maps and redoes only what changed since (the bank here):
// the machine after it is the machine a whole remap of the slot leaves.
TEST_F(CartIOTest, SelectingTheSlotInPlaceLeavesWhatAWholeRemapLeaves) {
  for (size_t program : {size_t(0x80000), size_t(0x100000), size_t(0x300000)}) {
    Cart::list.clear();
    Cart::names.clear();
    StandardSet(program);
    ASSERT_EQ(Start(), 0);
    NeoFrame();
    const uint64_t kept = ChangeAndSelect();
    const std::vector<uintptr_t> inPlace = Machine();
    NeoCartMapsLoaded();  // the next select remaps whole
    const uint64_t whole = ChangeAndSelect();
    EXPECT_TRUE(Machine() == inPlace) << std::hex << program;
    // The bank's window (for the program with banks) and the vector pages.
    EXPECT_LE(kept, 0x402u) << std::hex << program;
    EXPECT_GE(whole, 0xC00u) << std::hex << program;
    CindDrvExit();
    started = false;
  }
}

// With two slots (the second empty) a program that selects them in turn remaps whole slots a few
// times a frame; then the 68000 waits for the next frame.
TEST_F(CartIOTest, SlotsSelectedInTurnRemapAFewTimesAFrame) {
  StandardSet(0x300000);
  nNeoNumSlots = 2;
  ASSERT_EQ(Start(), 0);
  NeoFrame();
  // At 0x108000 of work RAM: move.b d1,0x380021; eori.b #1,d1; bra.s to the first.
  const uint16_t loop[] = {0x13C1, 0x0038, 0x0021, 0x0A01, 0x0001, 0x60F4};
  std::memcpy(Neo68KRAM + 0x8000, loop, sizeof loop);
  SekOpen(0);
  m68k_set_reg(M68K_REG_SR, 0x2700);
  m68k_set_reg(M68K_REG_PC, 0x108000);
  SekClose();
  for (int frame = 0; frame < 3; frame++) {
    const uint64_t before = nSekPagesMapped;
    NeoFrame();
    EXPECT_LE(nSekPagesMapped - before, 8u * SEK_PAGE_COUNT) << frame;
    EXPECT_EQ(SekGetPC(0) & ~0xFu, 0x108000u) << frame;
  }
}

// A program that an IPS patch set's expansion leaves short of a whole megabyte shows zeros past its
// end in its last bank, not the memory after it.
TEST_F(CartIOTest, TheLastBankOfAProgramShortOfAMegabyteEndsInZeros) {
  StandardSet(0x300000);
  bDoIpsPatch = true;
  nIpsMemExpLen[3] = 0x80000;
  const int started = Start();
  bDoIpsPatch = false;
  nIpsMemExpLen[3] = 0;
  ASSERT_EQ(started, 0);
  ASSERT_EQ(nNeo68KROMSize[0], 0x380000);
  Running cpus;
  M68KWriteWord(0x2FFFF0, 2);
  EXPECT_EQ(nNeo68KROMBank, 0x300000);
  EXPECT_EQ(M68KReadLong(0x280000), 0u);
  EXPECT_EQ(M68KReadWord(0x2FFFFE), 0u);
}

TEST_F(CartIOTest, WorkRamMirrors) {
  StandardSet();
  ASSERT_EQ(Start(), 0);
  Running cpus;
  M68KWriteWord(0x101234, 0xCAFE);
  EXPECT_EQ(M68KReadWord(0x1F1234), 0xCAFE);
}

TEST_F(CartIOTest, AesChoiceLeavesBackupRamUnmapped) {
  StandardSet();
  NeoSystem = 0x20;  // NeoSystem & 0x74 = 0x20: AES (with BIOS choice 0x20)
  RomStore::roms[0x80 + 0x20] = TestBios(0x20000);
  ASSERT_EQ(Start(), 0);
  EXPECT_EQ(nNeoSystemKind, NEO_SYS_CART | NEO_SYS_AES);
  Running cpus;
  EXPECT_EQ(M68KReadWord(0xD00000), 0);
}

}  // namespace
}  // namespace neotest
