// The Neo Geo CD controller and drive link on a machine set up by its own init, with a BIOS of a
// few words of our own (a loop) and, where the drive matters, the shared test disc mounted.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "cind/cind.h"
#include "cind/drv/neogeo/neo_cd.h"
#include "cind/drv/neogeo/neo_picture.h"
#include "cind/drv/neogeo/neo_sprite.h"
#include "cind/drv/neogeo/neo_text.h"
#include "cind/drv/neogeo/neogeo.h"
#include "cpu/m68000/m68k_bus.h"
#include "cpu/m68000/sek.h"
#include "cpu/z80_intf.h"

namespace {

const std::string kDisc = std::string(QARN_TESTDATA_DIR) + "/cd/";

std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

struct Log {
  static inline std::vector<std::string> lines;
  static int Capture(int level, const char* format, ...) {
    char line[512];
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(line, sizeof(line), format, args);
    va_end(args);
    lines.push_back(std::to_string(level) + ":" + line);
    return n;
  }
  static bool Has(const std::string& text) {
    for (const std::string& l : lines) {
      if (l == text) return true;
    }
    return false;
  }
};

// The machine of the "neocdz" row, both CPUs open as inside a frame. The BIOS is a loop at
// 0xC00400 with the stack in work RAM.
class CdMachine : public ::testing::Test {
 protected:
  CindLogFn savedLog = cprintf;

  static void PutWord(uint8_t* host, uint32_t offset, uint16_t w) { std::memcpy(host + offset, &w, 2); }
  static uint16_t Word(const uint8_t* host, uint32_t offset) {
    uint16_t w;
    std::memcpy(&w, host + offset, 2);
    return w;
  }

  static int LoadRom(uint8_t* dest, int* written, int i) {
    CindRomDesc d = {};
    CindDrvGetRomInfo(&d, uint32_t(i));
    std::memset(dest, 0, d.length);
    if (i <= 3) {
      PutWord(dest, 0, 0x0010);
      PutWord(dest, 2, 0xF300);
      PutWord(dest, 4, 0x00C0);
      PutWord(dest, 6, 0x0400);
      PutWord(dest, 0x400, 0x60FE);  // bra.s *
    }
    if (written) *written = int(d.length);
    return 0;
  }

  virtual const char* Disc() { return nullptr; }

  void SetUp() override {
    if (Disc()) {
      std::snprintf(CDEmuImage, sizeof(CDEmuImage), "%s", (kDisc + Disc()).c_str());
      ASSERT_EQ(CDEmuInit(), 0);
    }
    CindExtLoadRom = LoadRom;
    CindLibInit();
    nCindDrvActive = ~0u;
    for (uint32_t i = 0; i < nCindDrvCount; i++) {
      if (std::strcmp(CindDriverList[i]->shortName, "neocdz") == 0) nCindDrvActive = i;
    }
    ASSERT_NE(nCindDrvActive, ~0u);
    ASSERT_EQ(CindDrvInit(), 0);
    SekOpen(0);
    ZetOpen(0);
    Log::lines.clear();
    cprintf = Log::Capture;
  }

  void TearDown() override {
    cprintf = savedLog;
    ZetClose();
    SekClose();
    CindDrvExit();
    CindLibExit();
    nCindDrvActive = ~0u;
    CindExtLoadRom = nullptr;
    CDEmuExit();
  }

  static void Reg8(uint32_t a, uint8_t v) { M68KWriteByte(a, v); }
  static void Reg16(uint32_t a, uint16_t v) { M68KWriteWord(a, v); }
  static void Reg32(uint32_t a, uint32_t v) {
    M68KWriteWord(a, uint16_t(v >> 16));
    M68KWriteWord(a + 2, uint16_t(v));
  }

  // One DMA through the registers.
  static void Dma(uint16_t mode, uint32_t a1, uint32_t a2, uint16_t value, int32_t count) {
    Reg16(0xFF007E, mode);
    Reg32(0xFF0064, a1);
    Reg32(0xFF0068, a2);
    Reg16(0xFF006C, value);
    Reg32(0xFF0070, uint32_t(count));
    Reg8(0xFF0061, 0x40);
  }

  // Decoder register write and read through the index register.
  static void DecoderWrite(int reg, uint8_t v) {
    Reg8(0xFF0101, uint8_t(reg));
    Reg8(0xFF0103, v);
  }
  static uint8_t DecoderRead(int reg) {
    Reg8(0xFF0101, uint8_t(reg));
    return uint8_t(M68KReadByte(0xFF0103));
  }

  // One packet over the link as the BIOS sends it; the reply nibbles read on the way of the next.
  static std::vector<uint8_t> Exchange(std::vector<uint8_t> command) {
    Reg8(0xFF0181, 1);
    for (int i = 0; i < 10; i++) {
      Reg8(0xFF0163, command[i]);
      Reg8(0xFF0165, 0);
      Reg8(0xFF0165, 3);
    }
    std::vector<uint8_t> reply;
    for (int i = 0; i < 10; i++) {
      reply.push_back(uint8_t(M68KReadByte(0xFF0161) & 0x0F));
      Reg8(0xFF0165, 0);
      Reg8(0xFF0165, 1);  // bit 1 clear: the tenth edge sends nothing
    }
    return reply;
  }

  static std::vector<uint8_t> Packet(std::vector<uint8_t> nibbles) {
    nibbles.resize(9);
    nibbles.push_back(NeoCDCommsChecksum(nibbles.data()));
    return nibbles;
  }
};

class CdDiscMachine : public CdMachine {
 protected:
  const char* Disc() override { return "disc.cue"; }
};

// ---- Drive link -------------------------------------------------------------------------------------

TEST(CdLinkChecksum, PacketsAndChecksums) {
  struct Row {
    const char* what;
    std::vector<uint8_t> packet;  // ten nibbles, checksum last
  } rows[] = {
      {"play 00:08:07", {3, 0, 0, 0, 0, 8, 0, 7, 0, 8}},
      {"play 00:02:00", {3, 0, 0, 0, 0, 2, 0, 0, 0, 5}},
      {"reply to a play", {1, 2, 0, 0, 0, 0, 0, 0, 0, 7}},
      {"stop", {1, 0, 0, 0, 0, 0, 0, 0, 0, 9}},
      {"reply to a stop", {0, 15, 0, 0, 0, 0, 0, 0, 0, 11}},
      {"track count", {2, 0, 0, 4, 0, 0, 0, 0, 0, 4}},
      {"nibble sum past 15 wraps", {15, 15, 15, 15, 15, 15, 15, 15, 15, 3}},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(NeoCDCommsChecksum(r.packet.data()), r.packet[9]) << r.what;
  }
}

TEST_F(CdDiscMachine, LinkExchangesOnTheSharedDisc) {
  struct Row {
    const char* what;
    std::vector<uint8_t> command;
    std::vector<uint8_t> reply;  // nine nibbles; the checksum is checked apart
  } rows[] = {
      {"first and last track", {2, 0, 0, 4}, {9, 4, 0, 1, 0, 3, 0, 0, 0}},
      {"lead-out 00:15:32", {2, 0, 0, 3}, {9, 3, 0, 0, 1, 5, 3, 2, 0}},
      {"track 1 start, data", {2, 0, 0, 5, 0, 1}, {9, 5, 0, 0, 0, 2, 8, 0, 1}},
      {"track 2 start", {2, 0, 0, 5, 0, 2}, {9, 5, 0, 0, 0, 8, 0, 7, 2}},
      {"track 4: none", {2, 0, 0, 5, 0, 4}, {9, 5, 0, 0, 0, 0, 0, 0, 4}},
      {"sub-command 7", {2, 0, 0, 7}, {9, 7, 0, 2, 0, 0, 0, 0, 0}},
      {"play 00:08:07", {3, 0, 0, 0, 0, 8, 0, 7}, {1, 2, 0, 0, 0, 0, 0, 0, 0}},
      {"first Q: absolute time", {2, 0, 0, 0}, {1, 0, 0, 0, 0, 8, 0, 7, 0}},
      {"first Q: relative time", {2, 0, 0, 1}, {1, 1, 0, 0, 0, 0, 0, 0, 0}},
      {"first Q: track, index", {2, 0, 0, 2}, {1, 2, 0, 2, 0, 1, 0, 0, 0}},
      {"cancelled by nibble 1", {7, 3}, {1, 15, 0, 0, 0, 0, 0, 0, 0}},
      {"pause", {6}, {4, 15, 0, 0, 0, 0, 0, 0, 0}},
      {"resume", {7}, {1, 15, 0, 0, 0, 0, 0, 0, 0}},
      {"stop", {1}, {0, 15, 0, 0, 0, 0, 0, 0, 0}},
      {"information after a stop", {2, 0, 0, 6}, {9, 6, 0, 0, 0, 0, 0, 0, 0}},
      {"command 8", {8}, {9, 15, 0, 0, 0, 0, 0, 0, 0}},
  };
  for (const Row& r : rows) {
    std::vector<uint8_t> reply = Exchange(Packet(r.command));
    EXPECT_EQ(std::vector<uint8_t>(reply.begin(), reply.begin() + 9), r.reply) << r.what;
    EXPECT_EQ(reply[9], NeoCDCommsChecksum(reply.data())) << r.what;
  }
  EXPECT_TRUE(Log::Has("3:    CD comms received command 8\n"));
}

TEST_F(CdDiscMachine, PacketsTheDriveDrops) {
  // A wrong checksum, command 0, and bit 1 clear on the tenth clock leave the reply as it was.
  Exchange(Packet({2, 0, 0, 4}));
  const std::vector<uint8_t> before(NeoCDCommsStatusFIFO, NeoCDCommsStatusFIFO + 10);
  std::vector<uint8_t> bad = Packet({1});
  bad[9] ^= 1;
  Exchange(bad);
  Exchange(Packet({0, 0, 0, 3}));
  Reg8(0xFF0181, 1);
  for (uint8_t n : Packet({1})) {
    Reg8(0xFF0163, n);
    Reg8(0xFF0165, 0);
    Reg8(0xFF0165, 1);
  }
  EXPECT_EQ(std::vector<uint8_t>(NeoCDCommsStatusFIFO, NeoCDCommsStatusFIFO + 10), before);
  EXPECT_EQ(NeoCDAssyStatus, 9);
}

TEST_F(CdDiscMachine, DataReadDeliversOneSectorATick) {
  const std::vector<uint8_t> bin = ReadFile(kDisc + "disc.bin");
  std::vector<uint8_t> reply = Exchange(Packet({3, 0, 0, 0, 0, 2, 0, 0}));
  EXPECT_EQ(reply, (std::vector<uint8_t>{1, 2, 0, 0, 0, 0, 0, 0, 0, 7}));
  EXPECT_EQ(NeoCDSectorLBA, 150);
  EXPECT_EQ(CDEmuStatus, seeking);
  EXPECT_TRUE(LC8951RegistersW[10] & 4);

  DecoderWrite(10, 0x84);  // decoder on, data read
  Reg16(0xFF0002, 0x0500);
  Reg8(0xFF0181, 1);
  ASSERT_EQ(nNeoCDCyclesIRQ, 0);  // a reset leaves the first run to start with a tick
  NeoCDRunSlice(1000);
  EXPECT_EQ(NeoCDSectorLBA, 1);
  EXPECT_EQ(std::memcmp(NeoCDSectorData, &bin[1 * 2352], 2352), 0);
  EXPECT_EQ((std::vector<int32_t>{NeoCDSectorMin, NeoCDSectorSec, NeoCDSectorFrm}), (std::vector<int32_t>{0, 2, 1}));
  EXPECT_EQ((std::vector<int32_t>(LC8951RegistersR + 4, LC8951RegistersR + 8)), (std::vector<int32_t>{0, 2, 1, 1}));
  EXPECT_EQ(nIRQAcknowledge & 0x30, 0x10);  // the decoder interrupt pending, not the link's
  EXPECT_EQ(nNeoCDIRQVector, 21);
  EXPECT_FALSE(LC8951RegistersR[1] & 0x20);

  // The rest of a frame: ticks every period, one sector each.
  NeoCDRunSlice(202752 - 1000);
  EXPECT_EQ(NeoCDSectorLBA, 4);
  EXPECT_EQ(std::memcmp(NeoCDSectorData, &bin[4 * 2352], 2352), 0);
}

TEST_F(CdDiscMachine, LinkTickAloneLoadsNoSector) {
  Exchange(Packet({3, 0, 0, 0, 0, 2, 0, 0}));
  DecoderWrite(10, 0x84);
  Reg16(0xFF0002, 0x0050);
  Reg8(0xFF0181, 1);
  NeoCDRunSlice(1000);
  EXPECT_EQ(NeoCDSectorLBA, 150);
  EXPECT_EQ(nIRQAcknowledge & 0x30, 0x20);
  EXPECT_EQ(nNeoCDIRQVector, 22);
  // Acknowledged, it comes again with the next tick.
  Reg16(0xFF000E, 0x10);
  EXPECT_EQ(nIRQAcknowledge & 0x3F, 0x3F);
  NeoCDRunSlice(nNeoCDIRQPeriod);
  EXPECT_EQ(nIRQAcknowledge & 0x30, 0x20);
}

// ---- DMA --------------------------------------------------------------------------------------------

TEST_F(CdMachine, DmaKinds) {
  uint8_t* ram = Neo68KROMActive;
  const uint32_t src = 0x100000, dst = 0x180000;
  for (int i = 0; i < 16; i++) PutWord(ram, src + 2 * i, uint16_t(0x1100 + i));
  struct Row {
    uint16_t mode;
    uint32_t a1, a2;
    int32_t count;
    std::vector<uint16_t> words;  // at dst afterwards
    uint32_t a1After, a2After;
  } rows[] = {
      {0xFFDD, dst, 0, 3, {0xABCD, 0xABCD, 0xABCD, 0}, dst + 6, 0},
      {0xFFCD, dst, 0, 1, {0xABCD, 0}, dst + 2, 0},
      {0xE2DD, src, dst, 2, {0x11, 0x00, 0x11, 0x01, 0}, src + 4, dst + 8},
      {0xF2DD, src, dst, 1, {0x11, 0x00, 0}, src + 2, dst + 4},
      {0xFE3D, src, dst, 3, {0x1100, 0x1101, 0x1102, 0}, src + 6, dst + 6},
      {0xFE6D, src, dst, 1, {0x1100, 0}, src + 2, dst + 2},
      {0xFEF5, dst, 0, 2, {0x0018, 0x0000, 0x0018, 0x0004, 0}, dst + 8, 0},
      {0xCFFD, dst, 0, 1, {0x0000, 0x0018, 0x1800, 0x0000, 0}, dst + 8, 0},
      {0xFFDD, dst, 0, 0, {0}, dst, 0},   // a count of zero moves nothing
      {0xFFDD, dst, 0, -5, {0}, dst, 0},  // nor does a negative one, which ran for ever before
      {0x1234, dst, 0, 3, {0}, dst, 0},   // unknown kind
  };
  for (const Row& r : rows) {
    std::memset(ram + dst, 0, 32);
    Dma(r.mode, r.a1, r.a2, 0xABCD, r.count);
    std::vector<uint16_t> got;
    for (size_t i = 0; i < r.words.size(); i++) got.push_back(Word(ram, dst + 2 * uint32_t(i)));
    EXPECT_EQ(got, r.words) << std::hex << r.mode << " count " << std::dec << r.count;
    EXPECT_EQ(uint32_t(NeoCDDMAAddress1), r.a1After) << std::hex << r.mode;
    EXPECT_EQ(uint32_t(NeoCDDMAAddress2), r.a2After) << std::hex << r.mode;
    EXPECT_EQ(NeoCDDMACount, r.mode == 0x1234 ? 3 : -1) << std::hex << r.mode;
  }
  EXPECT_TRUE(Log::Has("3:    Unknown transfer type 0x1234 (PC: 0xC00402)\n") ||
              Log::Has("3:    Unknown transfer type 0x1234 (PC: 0xC00400)\n"));
  Reg8(0xFF0061, 0);
  EXPECT_EQ((std::vector<int32_t>{NeoCDDMAAddress1, NeoCDDMAAddress2, NeoCDDMAValue1, NeoCDDMAValue2, NeoCDDMACount,
                                  NeoCDDMAMode}),
            (std::vector<int32_t>{0, 0, 0, 0, 0, 0x1234}));
}

TEST_F(CdMachine, DmaVectorGuard) {
  uint8_t* ram = Neo68KROMActive;
  for (uint32_t a = 0; a < 0x80; a += 2) PutWord(ram, a, 0x4E71);
  std::memset(ram + 0x100000, 0, 0x100);
  PutWord(ram, 0x100080, 0x2222);  // beyond the 64 words the guard looks at
  Dma(0xFE6D, 0x100000, 0, 0, 65);
  EXPECT_EQ(Word(ram, 0), 0x4E71);
  EXPECT_EQ(Word(ram, 0x7E), 0x4E71);
  EXPECT_EQ(Word(ram, 0x80), 0x2222);  // later words are still copied
  EXPECT_TRUE(Log::Has("0:(DMA) Inhibit blank vector table write into 68k ram-vectspace\n"));

  PutWord(ram, 0x100010, 0x1234);
  Dma(0xFE3D, 0x100000, 0, 0, 64);
  EXPECT_EQ(Word(ram, 0), 0);
  EXPECT_EQ(Word(ram, 0x10), 0x1234);
}

TEST_F(CdMachine, SectorDma) {
  uint8_t* ram = Neo68KROMActive;
  for (int i = 0; i < NEO_CD_SECTOR; i++) NeoCDSectorData[i] = uint8_t(i * 7 + 3);
  auto arm = [](uint8_t w4, uint8_t w5) {
    DecoderWrite(1, 0x02);  // DOUTEN
    DecoderWrite(4, w4);
    DecoderWrite(5, w5);
    DecoderWrite(6, 0);  // DTTRG
    LC8951RegistersR[1] = 0;
  };
  struct Row {
    const char* what;
    uint16_t mode;
    uint8_t w4, w5;
    int32_t count;
    int stride;        // 68000 bytes per source byte pair; 0: nothing moves
    const char* line;  // logged
  } rows[] = {
      {"2,048 data bytes after a mode 1 header", 0xFF89, 4, 0, 1024, 2, nullptr},
      {"the other kind", 0xFFC5, 4, 0, 16, 2, nullptr},
      {"every other byte", 0xFC2D, 0, 0, 16, 4, nullptr},
      {"whole buffer", 0xFF89, 0, 0, 1170, 2, nullptr},
      {"one word past the buffer", 0xFF89, 0, 0, 1171, 0, "3:    DMA transfer exceeds current sector in LC8951 external buffer\n"},
      {"a count in the billions", 0xFF89, 0, 0, 0x7FFFFFFF, 0, "3:    DMA transfer exceeds current sector in LC8951 external buffer\n"},
  };
  for (const Row& r : rows) {
    std::memset(ram + 0x100000, 0, 0x2000);
    Log::lines.clear();
    arm(r.w4, r.w5);
    Dma(r.mode, 0x100000, 0, 0, r.count);
    const uint8_t* from = NeoCDSectorData + 12 + r.w5 * 256 + r.w4;
    if (r.stride) {
      for (int i = 0; i < 2 * r.count; i++) {
        uint32_t a = 0x100000 + uint32_t(i / 2) * r.stride + (i & 1) * (r.stride / 2);
        ASSERT_EQ(ram[a ^ 1], from[i]) << r.what << " byte " << i;
      }
      EXPECT_EQ(LC8951RegistersW[6], 0) << r.what;
      EXPECT_EQ(LC8951RegistersR[1] & 0x48, 0x48) << r.what;
    } else {
      EXPECT_EQ(ram[0x100001], 0) << r.what;
      EXPECT_EQ(LC8951RegistersW[6], -1) << r.what;
      EXPECT_EQ(LC8951RegistersR[1], 0) << r.what;
    }
    if (r.line) {
      EXPECT_TRUE(Log::Has(r.line)) << r.what;
    }
  }

  arm(4, 0);
  DecoderWrite(1, 0);
  Dma(0xFF89, 0x100000, 0, 0, 4);
  EXPECT_TRUE(Log::Has("3:    LC8951 DOUTEN status invalid\n"));
  arm(4, 0);
  LC8951RegistersW[6] = 0;
  Dma(0xFF89, 0x100000, 0, 0, 4);
  EXPECT_TRUE(Log::Has("3:    LC8951 DTTRG status invalid\n"));
  EXPECT_EQ(NeoCDDMACount, 4);
}

// A count below zero moves nothing, and the DMA completes, wherever its start lies: one past the
// buffer is no address of it.
TEST_F(CdMachine, SectorDmaOfNoUnitsFromPastTheBuffer) {
  std::memset(Neo68KROMActive + 0x100000, 0, 0x100);
  DecoderWrite(1, 0x02);
  DecoderWrite(4, 1);
  DecoderWrite(5, 0x0A);  // 12 + 0x0A01: past the sector's 2,352 bytes
  DecoderWrite(6, 0);
  LC8951RegistersR[1] = 0;
  Dma(0xFF89, 0x100000, 0, 0, -0x1000);
  EXPECT_EQ(LC8951RegistersW[6], 0);
  EXPECT_EQ(LC8951RegistersR[1] & 0x48, 0x48);
  EXPECT_EQ(Neo68KROMActive[0x100001], 0);
}

TEST_F(CdMachine, BonusRoundShortening) {
  // Game 0x0044 has its overlong transfer cut to 0x400 words; a start too late for even that
  // is refused instead of running past the buffer.
  uint8_t* ram = Neo68KROMActive;
  PutWord(ram, 0x108, 0x0044);
  for (int i = 0; i < NEO_CD_SECTOR; i++) NeoCDSectorData[i] = uint8_t(i);
  struct Row {
    uint8_t w4, w5;
    bool moves;
  } rows[] = {{4, 0, true}, {44, 1, false}};
  for (const Row& r : rows) {
    std::memset(ram + 0x100000, 0, 0x1000);
    DecoderWrite(1, 0x02);
    DecoderWrite(4, r.w4);
    DecoderWrite(5, r.w5);
    DecoderWrite(6, 0);
    Dma(0xFF89, 0x100000, 0, 0, 0x500);
    EXPECT_TRUE(Log::Has("0:NeoGeoCD: aof-bonus round patch. dmacnt 500\n"));
    EXPECT_EQ(M68KReadLong(0x10FEFC), 0x800u);
    EXPECT_EQ(ram[0x100001], r.moves ? NeoCDSectorData[12 + r.w4] : 0);
    EXPECT_EQ(ram[(0x100000 + 0x7FE) ^ 1], r.moves ? NeoCDSectorData[(12 + r.w4 + 0x7FE) % 256] : 0);
    EXPECT_EQ(NeoCDDMACount, r.moves ? -1 : 0x400);
  }
}

// ---- Transfer window --------------------------------------------------------------------------------

TEST_F(CdMachine, TransferWindow) {
  NeoZ80ROMActive[2] = 0x5A;
  NeoTextRAM[3] = 0x6B;
  YM2610ADPCMBROM[0][0x80001] = 0x7C;
  PutWord(NeoSpriteRAM, 0x200010, 0x1234);
  struct Row {
    const char* what;
    int area;
    int spriteBank, adpcmBank;  // register values; -1 leaves the reset's -1
    uint32_t address;
    uint16_t word;
    uint8_t byte;
  } rows[] = {
      {"sprite before a bank", 0, -1, -1, 0xE00010, 0xFFFF, 0xFF},
      {"ADPCM before a half", 1, -1, -1, 0xE00002, 0xFFFF, 0xFF},
      {"sprite bank 2", 0, 2, -1, 0xE00010, 0x1234, 0x12},
      {"ADPCM upper half", 1, -1, 1, 0xE00002, 0xFF7C, 0x7C},
      {"Z80 RAM", 4, -1, -1, 0xE00004, 0xFF5A, 0x5A},
      {"Z80 RAM ends at 128 KB of window", 4, -1, -1, 0xE20000, 0xFFFF, 0xFF},
      {"fix RAM", 5, -1, -1, 0xE00006, 0xFF6B, 0x6B},
      {"no area", 7, -1, -1, 0xE00006, 0xFFFF, 0xFF},
  };
  for (const Row& r : rows) {
    Reg8(0xFF0105, uint8_t(r.area));
    if (r.spriteBank >= 0) Reg8(0xFF01A1, uint8_t(r.spriteBank));
    if (r.adpcmBank >= 0) Reg8(0xFF01A3, uint8_t(r.adpcmBank));
    EXPECT_EQ(M68KReadWord(r.address), r.word) << r.what;
    EXPECT_EQ(M68KReadByte(r.address + (r.area == 0 ? 0 : 1)), r.byte) << r.what;
    nSpriteTransferBank = nADPCMTransferBank = -1;
  }

  // Writes before a bank land nowhere: all of sprite and ADPCM RAM stays as it was.
  std::vector<uint8_t> sprites(NeoSpriteRAM, NeoSpriteRAM + 0x400000);
  std::vector<uint8_t> adpcm(YM2610ADPCMBROM[0], YM2610ADPCMBROM[0] + 0x100000);
  for (int area : {0, 1}) {
    Reg8(0xFF0105, uint8_t(area));
    M68KWriteWord(0xE00020, 0xBEEF);
    M68KWriteByte(0xE00023, 0xEF);
  }
  EXPECT_EQ(std::vector<uint8_t>(NeoSpriteRAM, NeoSpriteRAM + 0x400000), sprites);
  EXPECT_EQ(std::vector<uint8_t>(YM2610ADPCMBROM[0], YM2610ADPCMBROM[0] + 0x100000), adpcm);
  EXPECT_EQ((std::vector<uint8_t>(NeoCDOBJBankUpdate, NeoCDOBJBankUpdate + 4)), std::vector<uint8_t>(4, 0));

  Reg8(0xFF0105, 0);
  Reg8(0xFF01A1, 3);
  M68KWriteWord(0xE00100, 0xBEEF);
  M68KWriteByte(0xE00103, 0x42);
  EXPECT_EQ(Word(NeoSpriteRAM, 0x300100), 0xBEEF);
  EXPECT_EQ(NeoSpriteRAM[0x300102], 0x42);
  EXPECT_EQ(NeoCDOBJBankUpdate[3], 1);
  Reg8(0xFF0105, 4);
  M68KWriteWord(0xE20000, 0x0099);
  M68KWriteWord(0xE00008, 0x1299);
  EXPECT_EQ(NeoZ80ROMActive[4], 0x99);
  EXPECT_EQ(NeoZ80ROMActive[0x10000], 0);
}

TEST_F(CdMachine, SpriteUploadDecodesOnlyTheBanksWritten) {
  Reg8(0xFF0121, 0);
  Reg8(0xFF0105, 0);
  Reg8(0xFF01A1, 2);
  for (uint32_t a = 0; a < 0x100; a += 2) M68KWriteWord(0xE00000 + a, 0xFFFF);
  std::memset(NeoSpriteRAM, 0xFF, 0x100);  // bank 0 changed behind the window's back
  EXPECT_EQ(nNeoCDSpriteSlot, 1);
  Reg8(0xFF0141, 0);
  EXPECT_EQ(nNeoCDSpriteSlot, 0);
  auto any = [](uint32_t from) {
    for (uint32_t i = from; i < from + 0x100; i++) {
      if (NeoSpriteROM[0][i]) return true;
    }
    return false;
  };
  EXPECT_TRUE(any(0x200000));
  EXPECT_FALSE(any(0));
}

// A tile an upload's end asked for waits for the picture that needs it, and then shows what the
// RAM held at that end, whatever was written into it since: outside an upload, during an upload
// that ends the other banks only, an upload a reset cuts short, or more writes than the log of
// such bytes keeps. What the next end asks for it shows in turn.
TEST_F(CdMachine, WaitingTilesShowWhatTheirEndSaw) {
  constexpr uint32_t kTile = 3, kOther = 0x2000 + 5, kFix = 7;  // sprite tiles 3 and bank 1's 5
  auto spriteTile = [](uint32_t t, uint16_t seed) {
    Reg8(0xFF0105, 0);
    Reg8(0xFF01A1, uint8_t(t / 0x2000));
    for (uint32_t i = 0; i < 64; i++) Reg16(0xE00000 + t % 0x2000 * 128 + 2 * i, uint16_t(seed + i * 0x0101));
  };
  auto fixTile = [](uint32_t t, uint8_t seed) {
    Reg8(0xFF0105, 5);
    for (uint32_t i = 0; i < 32; i++) Reg8(0xE00001 + (t * 32 + i) * 2, uint8_t(seed + i));
  };
  auto begin = [] { Reg8(0xFF0121, 0), Reg8(0xFF0129, 0); };
  auto end = [] { Reg8(0xFF0141, 0), Reg8(0xFF0149, 0); };
  auto reset = [] {
    ZetClose();
    SekClose();
    NeoResetSystem();
    SekOpen(0);
    ZetOpen(0);
  };
  const struct {
    const char* what;
    std::function<void()> after;  // the first end, which asked for the tiles with seed 0x1111
    bool endAgain;                // an end alone then, and the tiles show what the last writes left
  } cases[] = {
      {"written outside an upload", [&] { spriteTile(kTile, 0x2222), fixTile(kFix, 0x22); }, true},
      {"written in an upload that then ends the other banks only",
       [&] { begin(), spriteTile(kTile, 0x2222), begin(), spriteTile(kOther, 0x3333), end(); }, false},
      {"written in an upload a reset cuts short", [&] { begin(), spriteTile(kTile, 0x2222), fixTile(kFix, 0x22), reset(); },
       false},
      {"written in an upload, over what the log keeps",
       [&] {
         begin();
         // 160 bytes a round: twice the 64 KiB the log keeps, and more.
         for (int i = 0; i < 900; i++) spriteTile(kTile, uint16_t(i)), fixTile(kFix, uint8_t(i));
         reset();
       },
       false},
  };
  // The tiles as the pictures after an end show them: the RAM's bytes at the end, decoded.
  auto expectShown = [](const std::vector<uint8_t>& sprite, const std::vector<uint8_t>& fix, const char* what) {
    NeoCDDecodeUploads(), NeoCDDecodeUploadedFix();
    uint8_t shows[128];
    NeoDecodeSpritesCD(sprite.data(), shows, 128);
    EXPECT_EQ(std::memcmp(NeoSpriteROM[0] + kTile * 128, shows, 128), 0) << what;
    EXPECT_EQ(NeoSpriteTileFlags[0][kTile], 0) << what;
    NeoDecodeText(0, 32, const_cast<uint8_t*>(fix.data()), shows);
    EXPECT_EQ(std::memcmp(NeoTextROM[0] + kFix * 32, shows, 32), 0) << what;
  };
  auto ram = [] {
    return std::pair{std::vector<uint8_t>(NeoSpriteRAM + kTile * 128, NeoSpriteRAM + kTile * 128 + 128),
                     std::vector<uint8_t>(NeoTextRAM + kFix * 32, NeoTextRAM + kFix * 32 + 32)};
  };
  for (const auto& c : cases) {
    // The second upload's tiles wait: the first end after a reset decodes its banks whole.
    for (uint16_t seed : {0x1010, 0x1111}) {
      begin();
      spriteTile(kTile, seed), spriteTile(kOther, seed), fixTile(kFix, uint8_t(seed));
      end();
    }
    const auto [sprite, fix] = ram();
    c.after();
    expectShown(sprite, fix, c.what);
    if (c.endAgain) {
      const auto [written, fixWritten] = ram();
      end();
      expectShown(written, fixWritten, c.what);
    }
  }
}

// Bands of a picture that wait draw what they would have drawn as they came: the video RAM words
// and colours changed after a band are put back for it, a band keeps the palette bank it was due
// in, bands that writes asked for with nothing changed between them draw as one walk where that
// draws the same, and an upload's begin or end draws the waiting bands before the sprite slot and
// its tiles change. A picture kept back (which "Super Speed" may drop) draws nothing before it is
// shown, the tiles that uploads and writes change logged instead, and then draws the same; one
// dropped draws nothing at all and leaves the strip state its walks would have left: with chain
// heads that set it, with none (every sprite sticky, every head of height 0, a mix of both), with a
// walk that starts past the first chain and with fewer sprites walked.
TEST_F(CdMachine, WaitingBandsDrawWhatTheyWouldHaveDrawnAsTheyCame) {
  std::mt19937 random(11);
  Reg8(0xFF0105, 0);
  Reg8(0xFF01A1, 0);
  constexpr uint32_t kTiles = 64;
  for (int round = 0; round < 2; round++) {  // the first end after a reset decodes its bank whole
    Reg8(0xFF0121, 0);
    for (uint32_t a = 0; a < kTiles * 128; a += 2) Reg16(0xE00000 + a, uint16_t(a < 4 * 128 ? 0 : random()));
    Reg8(0xFF0141, 0);
  }
  NeoCDDecodeUploads();
  const std::vector<uint8_t> tilesBefore(NeoSpriteRAM, NeoSpriteRAM + kTiles * 128);
  auto* const highCol = CindHighCol;
  CindHighCol = [](int r, int g, int b, int) { return uint32_t(r << 16 | g << 8 | b); };
  for (uint16_t bank : {0x3A000F, 0x3A001F}) {  // bank 1, then bank 0
    Reg8(bank, 0);
    for (uint32_t i = 0; i < 4096; i++) Reg16(0x400000 + 2 * i, uint16_t(random()));
  }
  Reg16(0x3C0004, 1);
  auto palettes = [] {
    std::vector<uint8_t> p;
    for (int b = 0; b < 2; b++) {
      p.insert(p.end(), NeoPalSrc[b], NeoPalSrc[b] + 0x2000);
      const auto* host = reinterpret_cast<const uint8_t*>(NeoPalHost[b]);
      const auto* last = reinterpret_cast<const uint8_t*>(NeoPalLastWord[b]);
      p.insert(p.end(), host, host + 4096 * 4);
      p.insert(p.end(), last, last + 4096 * 2);
    }
    return p;
  };
  const std::vector<uint8_t> palettesBefore = palettes();

  // Which sprites head chains, and of what height. Short chains (and a walk of 200 sprites) let
  // bands join.
  enum Kind { kAny, kSticky, kFlat, kStickyOrFlat, kShort };
  auto yControl = [&](Kind kind) {
    const uint16_t y = uint16_t((random() % 512) << 7);
    switch (kind) {
      case kAny: return uint16_t(y | (random() % 4 == 0 ? 0x40 : 0) | random() % 40);
      case kSticky: return uint16_t(y | 0x40 | random() % 40);
      case kFlat: return y;
      case kStickyOrFlat: return uint16_t(y | (random() % 2 ? 0x40 | random() % 40 : 0));
      default: return uint16_t(y | (random() % 4 == 0 ? 0x40 : 0) | random() % 33);
    }
  };
  struct Event {
    enum { kBand, kVideo, kColour, kUpload, kBank, kTile } kind;
    uint32_t a, b;
  };
  struct Picture {
    std::vector<uint8_t> frame, vram, palettes, tiles;
    std::vector<int> strip;
  };
  std::vector<uint8_t> frame(320 * 224 * 4);
  uint8_t* const draw = pCindDraw;
  const int32_t bpp = nCindBpp, w = nNeoScreenWidth;
  pCindDraw = frame.data();
  nCindBpp = 4;
  nNeoScreenWidth = 320;
  for (int round = 0; round < 24; round++) {
    const Kind kind = Kind(round % 5);
    auto* vram = reinterpret_cast<uint16_t*>(NeoGraphicsRAM);
    for (int n = 0; n < 381; n++) {
      vram[0x8000 + n] = uint16_t((random() % 16) << 8 | (random() % 2 ? 255 : random() % 256));
      vram[0x8200 + n] = yControl(kind);
      vram[0x8400 + n] = uint16_t((random() % 512) << 7);
      for (int e = 0; e < 64; e++) vram[n * 64 + e] = uint16_t(e % 2 ? random() & 0x0F0F : random() % kTiles);
    }
    // The game whose walk starts after the chain at sprite 2.
    if (kind == kStickyOrFlat) vram[0x8202] &= ~0x40, vram[0x8203] |= 0x40;
    if (kind == kShort) vram[0x8200] &= ~0x40;
    Reg16(0x000108, kind == kStickyOrFlat ? 0x0085 : 0x0050);
    nNeoSpriteCount = kind == kShort ? 200 : 381;

    std::vector<Event> events;
    for (int i = 0; i < 400; i++) {
      const uint32_t r = random() % 50;
      if (r < 20) {
        events.push_back({Event::kBand, uint32_t(random() % 3), uint32_t(random() % 2)});  // lines, asked
      } else if (r < 30) {
        // Half at the sprites that walks end on, whose blocks what they hand on comes from.
        const uint32_t near[] = {uint32_t(380 - random() % 3), uint32_t(199 - random() % 3), uint32_t(random() % 3)};
        const uint32_t n = random() % 2 ? random() % 381 : near[random() % 3];
        const uint32_t at[] = {n * 64 + uint32_t(random() % 64), 0x8000 + n, 0x8200 + n, 0x8400 + n};
        const uint32_t where = at[random() % 4];
        events.push_back({Event::kVideo, where, where == 0x8200 + n ? yControl(kind) : uint32_t(random())});
      } else if (r < 34) {
        events.push_back({Event::kColour, uint32_t(random() % 256), uint32_t(random())});  // the sprites' palettes
      } else if (r < 36) {
        events.push_back({Event::kUpload, uint32_t(random() % 2), 0});  // begin or end
      } else if (r < 44) {
        events.push_back({Event::kBank, uint32_t(random() % 2), 0});
      } else {
        events.push_back({Event::kTile, uint32_t(random() % kTiles), uint32_t(random())});  // a whole tile
      }
    }

    const std::vector<uint8_t> vramBefore(NeoGraphicsRAM, NeoGraphicsRAM + 0x20000);
    enum Way { kAsTheyCame, kHeld, kShown, kDropped };
    auto play = [&](Way way) {
      std::memcpy(NeoGraphicsRAM, vramBefore.data(), 0x20000);
      Reg8(0x3A001F, 0);
      uint8_t* p = const_cast<uint8_t*>(palettesBefore.data());
      for (int b = 0; b < 2; b++, p += 0x2000 + 4096 * 6) {
        std::memcpy(NeoPalSrc[b], p, 0x2000);
        std::memcpy(NeoPalHost[b], p + 0x2000, 4096 * 4);
        std::memcpy(NeoPalLastWord[b], p + 0x2000 + 4096 * 4, 4096 * 2);
      }
      Reg8(0xFF0121, 0);
      for (uint32_t a = 0; a < kTiles * 128; a += 2) Reg16(0xE00000 + a, uint16_t(tilesBefore[a] | tilesBefore[a + 1] << 8));
      Reg8(0xFF0141, 0);
      NeoCDDecodeUploads();
      // What the walks of an earlier picture left: a chain of some height.
      nStripXPos = 100, nStripXShrink = 7, nStripYPos = 300, nStripHeight = 5, nStripYShrink = 200;
      nSliceEnd = 16;
      std::fill(frame.begin(), frame.end(), 0xA5);
      if (way == kAsTheyCame) {
        NeoClearScreen();
      } else {
        NeoPictureBegin(way != kHeld);
      }
      auto band = [&](int lines, bool asked) {
        nSliceStart = nSliceEnd;
        nSliceEnd = std::min(nSliceEnd + lines, 240);
        nSliceSize = nSliceEnd - nSliceStart;
        if (nSliceSize <= 0) return;
        if (way == kAsTheyCame) {
          NeoRenderSprites();
        } else {
          NeoPictureBand(asked);
        }
      };
      for (const Event& e : events) {
        switch (e.kind) {
          case Event::kBand: band(int(e.a), e.b); break;
          case Event::kVideo:
            Reg16(0x3C0000, uint16_t(e.a));
            Reg16(0x3C0002, uint16_t(e.b));
            break;
          case Event::kColour: Reg16(0x400000 + 2 * e.a, uint16_t(e.b)); break;
          case Event::kUpload: Reg8(e.a ? 0xFF0121 : 0xFF0141, 0); break;
          case Event::kBank: Reg8(e.a ? 0x3A000F : 0x3A001F, 0); break;
          case Event::kTile:
            for (uint32_t i = 0; i < 64; i++) Reg16(0xE00000 + e.a * 128 + 2 * i, uint16_t(e.b * (i + 1)));
            break;
        }
      }
      band(240, false);
      if (way != kAsTheyCame) NeoPictureEnd();
      if (way == kShown) NeoPictureShow();
      if (way == kDropped) NeoPictureDrop();
      NeoCDDecodeUploads();  // as the next picture
      Picture out{frame, std::vector<uint8_t>(NeoGraphicsRAM, NeoGraphicsRAM + 0x20000), palettes(),
                  std::vector<uint8_t>(NeoSpriteROM[0], NeoSpriteROM[0] + kTiles * 128),
                  {nStripXPos, nStripXShrink, nStripYPos, nStripHeight, nStripYShrink}};
      out.tiles.insert(out.tiles.end(), NeoSpriteTileFlags[0], NeoSpriteTileFlags[0] + kTiles);
      return out;
    };
    const Picture asTheyCame = play(kAsTheyCame);
    for (Way way : {kHeld, kShown, kDropped}) {
      const Picture p = play(way);
      const std::string what = "round " + std::to_string(round) + ", way " + std::to_string(way);
      if (way == kDropped) {
        EXPECT_TRUE(std::all_of(p.frame.begin(), p.frame.end(), [](uint8_t b) { return b == 0xA5; })) << what;
      } else {
        EXPECT_TRUE(p.frame == asTheyCame.frame) << what;
      }
      EXPECT_EQ(p.strip, asTheyCame.strip) << what;
      EXPECT_TRUE(p.vram == asTheyCame.vram && p.palettes == asTheyCame.palettes) << what;
      EXPECT_TRUE(p.tiles == asTheyCame.tiles) << what;
    }
  }
  nNeoSpriteCount = 381;
  CindHighCol = highCol;
  pCindDraw = draw;
  nCindBpp = bpp;
  nNeoScreenWidth = w;
}

// ---- Registers --------------------------------------------------------------------------------------

TEST_F(CdMachine, RegisterFileEdges) {
  NeoSystem = 2;  // region 2, read inverted
  NeoCDBios = 0;
  EXPECT_EQ(M68KReadWord(0xFF011C), 0xEDFFu);
  NeoCDBios = 2;
  EXPECT_EQ(M68KReadWord(0xFF011C), 0xFDFFu);
  EXPECT_EQ(M68KReadByte(0xFF011C), 0xFFu);
  EXPECT_EQ(M68KReadWord(0xF2011C), 0xFDFFu);  // the block repeats every 64 KB

  Reg8(0xFF0160, 9);  // even: no register
  Reg8(0xFF0181, 1);
  Reg8(0xFF0163, 9);
  EXPECT_EQ(NeoCDCommsCommandFIFO[0], 9);
  Reg8(0xFF0162, 5);
  EXPECT_EQ(NeoCDCommsCommandFIFO[0], 9);
  Reg16(0xFF0004, 0x30);
  EXPECT_EQ(M68KReadWord(0xFF0004), 0x30u);
  Reg16(0xFF0016, 0x55);  // a word write does not reach a byte register
  EXPECT_EQ(nNeoCDMode, 0);

  Reg8(0xFF0101, 13);
  LC8951RegistersR[1] = 0;
  M68KReadByte(0xFF0103);
  EXPECT_EQ(LC8951RegistersR[1], 0x20);
  EXPECT_EQ(M68KReadByte(0xFF0101), 14u);
  DecoderWrite(15, 0);
  EXPECT_EQ(nLC8951Register, 1);
  EXPECT_EQ(LC8951RegistersR[1], 0xFF);
  DecoderWrite(6, 0x12);
  EXPECT_EQ(LC8951RegistersW[6], -1);
  EXPECT_EQ(LC8951RegistersR[1], 0xF7);
  LC8951RegistersR[3] = 0x35;
  EXPECT_EQ(DecoderRead(3), 0x35);
  EXPECT_EQ(LC8951RegistersR[3], 0x05);  // R1 bit 6 set: the low nibble alone
  LC8951RegistersR[1] &= ~0x40;
  EXPECT_EQ(DecoderRead(3), 0x05);
  EXPECT_EQ(LC8951RegistersR[3], 0xF5);

  Reg8(0xFF0111, 0);
  Reg8(0xFF0115, 1);
  EXPECT_EQ(bNeoEnableSprites, 1);
  EXPECT_EQ(bNeoEnableText, 0);
}

TEST_F(CdMachine, VectorsAndMemoryCard) {
  PutWord(Neo68KROMActive, 0x04, 0x1234);
  PutWord(Neo68KROMActive, 0x100, 0x5678);
  EXPECT_EQ(M68KReadWord(0x000004), 0x00C0u);  // the BIOS's reset vector
  EXPECT_EQ(M68KReadWord(0x000100), 0x5678u);
  Reg8(0xFF016D, 0xFF);
  EXPECT_EQ(NeoCDVectorSwitch, 1);
  EXPECT_EQ(M68KReadWord(0x000004), 0x1234u);
  EXPECT_EQ(M68KReadByte(0x000005), 0x34u);
  Reg8(0xFF016D, 0);
  EXPECT_EQ(NeoCDVectorSwitch, 0);

  M68KWriteByte(0x800001, 0xA5);
  EXPECT_EQ(NeoMemoryCard[1], 0xA5);
  EXPECT_EQ(M68KReadByte(0x820001), 0xA5u);
  EXPECT_EQ(M68KReadByte(0x800000), 0xFFu);
  M68KWriteByte(0x804001, 0x11);
  EXPECT_EQ(M68KReadByte(0x804001), 0xFFu);
  EXPECT_EQ(NeoMemoryCard[0x4001], 0);
}

TEST_F(CdMachine, ResetPutsTheControllerBack) {
  Reg8(0xFF0105, 5);
  Reg8(0xFF01A1, 1);
  Reg16(0xFF0002, 0x550);
  Reg8(0xFF0181, 1);
  nNeoCDCyclesIRQ = 1234;
  ZetClose();
  SekClose();
  NeoResetSystem();
  SekOpen(0);
  ZetOpen(0);
  EXPECT_EQ((std::vector<int32_t>{nActiveTransferArea, nSpriteTransferBank, nADPCMTransferBank, nff0002,
                                  bNeoCDIRQEnabled, nNeoCDCyclesIRQ, NeoCDAssyStatus, nLC8951Register,
                                  LC8951RegistersR[1], LC8951RegistersR[15], NeoCDSectorMin, NeoCDSectorSec}),
            (std::vector<int32_t>{-1, -1, -1, 0, 0, 0, 9, 0, 0xFF, 0x80, 0, 2}));
  EXPECT_EQ(bNeoCDCommsClock, 1);
}

}  // namespace
