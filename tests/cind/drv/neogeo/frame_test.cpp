// The frame loop: cycle budgets, the line counter, the raster and VBlank interrupt sequences, the
// auto-animation counter, Super Speed loading, and the end-of-frame sound and counters.
#include <algorithm>
#include <array>
#include <climits>

#include "cind/drv/neogeo/neo_sprite.h"
#include "cpu/m68000/m68k.h"
#include "machine_rig.h"

namespace neotest {
namespace {

class FrameTest : public CDMachine {};

TEST_F(FrameTest, CycleBudgetsFollowTheSpeedSetting) {
  struct Case {
    int speed;
    int cycles68k, cyclesZ80, line, z80Clock, cdPeriod;
  };
  const Case cases[] = {
      {256, 202752, 67584, 768, 4000000, 53333},
      {128, 101376, 33792, 384, 2000000, 26666},
      {512, 405504, 135168, 1536, 8000000, 106666},
  };
  ASSERT_EQ(Start(), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.speed);
    nCindCPUSpeedAdjust = c.speed;
    NeoFrame();
    EXPECT_EQ(nNeoCyclesPerFrame[0], c.cycles68k);
    EXPECT_EQ(nNeoCyclesPerFrame[1], c.cyclesZ80);
    EXPECT_EQ(nSekCyclesScanline, c.line);
    EXPECT_EQ(nNeoZ80Clock, c.z80Clock);
    EXPECT_EQ(nNeoCDIRQPeriod, c.cdPeriod);
    // The overrun of the last instruction is carried into the next frame, never lost.
    EXPECT_GE(nCyclesExtra[0], 0);
    EXPECT_LT(nCyclesExtra[0], 200);
  }
}

TEST_F(FrameTest, LineCounterAndBeamLines) {
  ASSERT_EQ(Start(), 0);
  struct Case {
    int cycles;
    uint16_t word;
  };
  nNeoSpriteFrame = 5;
  const Case cases[] = {
      {0, 0x1F0 << 7 | 5},
      {16 * 768, 0xF8 << 7 | 5},
      {15 * 768, 0x1FF << 7 | 5},
      {40 * 768 + 767, (0xF8 + 24) << 7 | 5},
  };
  SekOpen(0);
  for (const Case& c : cases) {
    nSekCyclesTotal = c.cycles;
    EXPECT_EQ(NeoVideoRegisterReadWord(0x3C0006), c.word) << c.cycles;
    EXPECT_EQ(NeoVideoRegisterReadByte(0x3C0006), uint8_t(c.word >> 8)) << c.cycles;
  }
  SekClose();
}

TEST_F(FrameTest, VBlankIsGatedByTheCDControllerOnTheCDSystem) {
  ASSERT_EQ(Start(), 0);
  struct Case {
    int ff0004;
    size_t vblanks;
  };
  for (const Case c : {Case{0x30, 3}, Case{0x10, 0}, Case{0x20, 0}}) {
    nff0004 = c.ff0004;
    NeoFrame();
    TakeLog();
    for (int f = 0; f < 3; f++) NeoFrame();
    std::vector<LogEntry> log = TakeLog();
    EXPECT_EQ(log.size(), c.vblanks) << c.ff0004;
    for (const LogEntry& e : log) {
      EXPECT_EQ(e.tag, 1);
      // Taken at the start of the next frame, while the beam is on line 248.
      EXPECT_EQ(e.line, 248);
    }
  }
}

// ---- Bands of the picture ----

// The bands of lines the sprite walk is asked to draw in one frame, [start, end) in beam lines.
using Bands = std::vector<std::pair<int, int>>;
Bands g_bands;
// The frame's one sprite covers every line: each walk calls a renderer once.
void RecordBand() { g_bands.push_back({nSliceStart, nSliceEnd}); }

struct BandCase {
  const char* what;
  const char* row;  // a cartridge row; nullptr for the CD system
  uint16_t gameId;  // the CD system's game id
  int raster;       // beam line of a raster interrupt; 0 none
  int write;        // beam line of a video RAM data write by the program; 0 none
  Bands bands;
};

const BandCase kBandCases[] = {
    // The normal variant: a band ends 5 lines above the raster interrupt's line; the last runs
    // to line 240. Writes split nothing.
    {"CD, raster at 100", nullptr, 0x0201, 100, 0, {{16, 95}, {95, 240}}},
    {"CD, a write at 150 splits nothing", nullptr, 0x0201, 100, 150, {{16, 95}, {95, 240}}},
    // Due at line 18, before the picture: raised there and again at its first line, 24.
    {"CD, raster at 18", nullptr, 0x0201, 18, 0, {{16, 19}, {19, 240}}},
    // A band reaching 240 leaves no last band.
    {"CD, raster at 246", nullptr, 0x0201, 246, 0, {{16, 240}}},
    // The per-line variant of game ids 0x0050, 0x0061 and 0x0200: a write asks for a band that
    // ends 6 lines above the next line's start.
    {"CD, id 0x0050, raster at 100", nullptr, 0x0050, 100, 0, {{16, 95}, {95, 240}}},
    {"CD, id 0x0061, a write at 150", nullptr, 0x0061, 0, 150, {{16, 145}, {145, 240}}},
    {"CD, id 0x0200, raster at 100 and a write at 150", nullptr, 0x0200, 100, 150, {{16, 95}, {95, 145}, {145, 240}}},
    // A write on the raster's line asks for a band that ends where the raster's ended: not drawn.
    {"CD, id 0x0200, raster and a write at 100", nullptr, 0x0200, 100, 100, {{16, 95}, {95, 240}}},
    // The cartridge rows: one draws its bands three lines lower, four run line by line.
    {"testcart, raster at 100 and a write at 150", "testcart", 0, 100, 150, {{16, 95}, {95, 240}}},
    {"spinmast, raster at 100", "spinmast", 0, 100, 0, {{16, 98}, {98, 240}}},
    {"zedblade, raster at 100 and a write at 150", "zedblade", 0, 100, 150, {{16, 95}, {95, 145}, {145, 240}}},
    {"moshougi, a write at 150", "moshougi", 0, 0, 150, {{16, 145}, {145, 240}}},
    {"neodrift, a write at 150", "neodrift", 0, 0, 150, {{16, 145}, {145, 240}}},
    {"crswd2bl, a write at 150", "crswd2bl", 0, 0, 150, {{16, 145}, {145, 240}}},
};

// One frame of a started machine after the case's set-up. The interrupts are masked: the bands
// follow the frame loop alone, and the BIOS's idle loop makes the write (machine_bios.s).
Bands FrameBands(const BandCase& c) {
  static std::vector<uint8_t> frame(426 * 224 * 4);
  static const std::array<NeoSpriteColumnFn, 32> renderers = [] {
    std::array<NeoSpriteColumnFn, 32> t;
    t.fill(RecordBand);
    return t;
  }();
  pCindDraw = frame.data();
  NeoFrame();
  auto* vram = reinterpret_cast<uint16_t*>(NeoGraphicsRAM);
  vram[0x8001] = 0x0FFF;  // sprite 1: full size, 32 tiles high (every line), at 0
  vram[0x8201] = 32;
  vram[0x8401] = 0;
  SekOpen(0);
  m68k_set_reg(M68K_REG_SR, 0x2700);
  if (!c.row) {
    SekWriteWord(0x000108, c.gameId);
    SekWriteByte(0xFF0111, 0);  // the CD controller shows sprites and the picture
    SekWriteByte(0xFF0119, 1);
  }
  SekWriteWord(0x10E100, uint16_t(c.write ? c.write + 248 : 0));
  SekWriteWord(0x10E102, 0);
  SekClose();
  nIRQControl = c.raster ? 0x10 : 0;
  nIRQCycles = c.raster ? (c.raster + 16) * 768 : NEO_IRQ_NONE;
  pSpriteColumnTable = renderers.data();
  nSpriteColumnBpp = nCindBpp;
  g_bands.clear();
  NeoFrame();
  nSpriteColumnBpp = -1;
  pCindDraw = nullptr;
  return g_bands;
}

TEST_F(FrameTest, BandsOfTheCDSystem) {
  for (const BandCase& c : kBandCases) {
    if (c.row) continue;
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    ASSERT_EQ(Start(), 0);
    EXPECT_EQ(FrameBands(c), c.bands);
  }
}

class CartFrameTest : public CartMachine {};

TEST_F(CartFrameTest, BandsOfTheCartridgeRows) {
  for (const BandCase& c : kBandCases) {
    if (!c.row) continue;
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    row.shortName = const_cast<char*>(c.row);
    StandardSet();
    ASSERT_EQ(Start(), 0);
    EXPECT_EQ(FrameBands(c), c.bands);
  }
}

// The raster interrupts of one frame after the given set-up, as beam lines.
struct RasterCase {
  const char* name;
  std::vector<std::pair<uint32_t, uint16_t>> mailbox;  // written by the VBlank handler
  int control, dueCycle;                               // or set directly before the frame
  std::vector<int> lines;                              // expected raster lines; {} none
  int repeatFrom, repeatCount;                         // or a run of consecutive lines
};

TEST_F(FrameTest, RasterInterruptSequences) {
  const RasterCase cases[] = {
      // Due at frame line 20 without repeat: raised there, again at the first pass of the
      // picture (line 40), then the end of the frame drops the due time.
      {"due at line 20", {}, 0x10, 20 * 768, {4, 24}, 0, 0},
      // Repeat with a reload of 383: every 768 cycles, once a line, from the first due time.
      {"repeat every line", {{0x3C0008, 0}, {0x3C000A, 383}}, 0x90, 50 * 768, {}, 50 - 16, 264 - 50},
      // Reload on a write of 0x3C000A with offset 0: due 16 cycles after the write, which the
      // VBlank handler makes at the start of the frame. On the CD system the cut run only ends
      // its piece and the slice goes on, so the interrupt comes at the top of the next pass
      // (line 16) and, the due time staying in the past, again at line 40.
      {"reload on write", {{0x3C0006, 0x0030}, {0x3C0008, 0}, {0x3C000A, 0}}, -1, 0, {0, 24}, 0, 0},
      // Timer disabled: nothing, whatever is due.
      {"disabled", {}, 0x00, 20 * 768, {}, 0, 0},
  };
  for (const RasterCase& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    ASSERT_EQ(Start(), 0);
    nff0004 = 0x30;
    NeoFrame();
    TakeLog();
    Mailbox(c.mailbox);
    if (c.control >= 0) {
      nIRQControl = c.control;
      nIRQCycles = c.dueCycle;
    }
    NeoFrame();
    std::vector<int> lines;
    for (const LogEntry& e : TakeLog())
      if (e.tag == 3) lines.push_back(e.line);
    if (c.repeatCount) {
      ASSERT_EQ(int(lines.size()), c.repeatCount);
      for (int i = 0; i < c.repeatCount; i++) EXPECT_EQ(lines[i], (c.repeatFrom + i + 264) % 264);
    } else {
      EXPECT_EQ(lines, c.lines);
    }
  }
}

TEST_F(FrameTest, TimerLoadedAtVBlankIsDueInTheNextFrame) {
  ASSERT_EQ(Start(), 0);
  nff0004 = 0x30;
  NeoFrame();
  // Load at VBlank with an offset of 1,000: due 2,000 cycles into the next frame.
  Mailbox({{0x3C0008, 0}, {0x3C000A, 1000}, {0x3C0006, 0x0050}});
  NeoFrame();
  EXPECT_EQ(nIRQCycles, 2000);
  TakeLog();
  NeoFrame();
  std::vector<LogEntry> log = TakeLog();
  ASSERT_GE(log.size(), 2u);
  EXPECT_EQ(log[0].tag, 1);
  EXPECT_EQ(log[1].tag, 3);
  EXPECT_EQ(log[1].line, 248 + 2000 / 768);
}

TEST_F(FrameTest, TimerSumsSaturateInsteadOfOverflowing) {
  ASSERT_EQ(Start(), 0);
  // The largest reload: the period passes the largest count, so nothing is ever due.
  SekOpen(0);
  NeoVideoRegisterWriteWord(0x3C0006, 0x00B0);
  NeoVideoRegisterWriteWord(0x3C0008, 0x7FFF);
  NeoVideoRegisterWriteWord(0x3C000A, 0xFFFF);
  SekClose();
  EXPECT_EQ(nIRQOffset, 0x7FFFFFFF);
  EXPECT_EQ(nIRQCycles, 0x7FFFFFFF);
  // A repeat from a due time close to the end of the count stops at "none".
  nIRQCycles = 100;
  nIRQControl = 0x90;
  nIRQOffset = 0x7FFFFFF0;
  NeoFrame();
  EXPECT_EQ(nIRQCycles, 0x7FFFFFFF);
  // Reload at VBlank with a period just below the cap: the frame's end plus the period passes the
  // largest count, and the next frame's count of it does not.
  nIRQControl = 0x40;
  nIRQOffset = 0x7FFFFFFE / 2;
  NeoFrame();
  EXPECT_EQ(nIRQCycles, 0x7FFFFFFE);
}

TEST_F(FrameTest, WatchdogCountSaturates) {
  ASSERT_EQ(Start(), 0);
  nNeoWatchdog = INT_MAX - 1000;
  NeoFrame();
  EXPECT_EQ(nNeoWatchdog, INT_MAX);
  NeoFrame();
  EXPECT_EQ(nNeoWatchdog, INT_MAX);
}

TEST_F(FrameTest, AutoAnimationCounter) {
  ASSERT_EQ(Start(), 0);
  // Speed 4 (the reset value): one step every fifth frame.
  for (int f = 0; f < 10; f++) NeoFrame();
  EXPECT_EQ(nNeoSpriteFrame, 2);
  nIRQControl |= 0x08;
  for (int f = 0; f < 10; f++) NeoFrame();
  EXPECT_EQ(nNeoSpriteFrame, 2);
}

TEST_F(FrameTest, SuperSpeedRepeatsFramesWhileTheDriveDelivers) {
  struct Case {
    uint8_t bios;
    bool delivering;
    size_t frames;
  };
  const Case cases[] = {
      {0x00, true, 15},   // "Super Speed": up to 14 more frames in one call
      {0x40, true, 1},    // "Normal"
      {0x00, false, 1},   // nothing to load
  };
  ASSERT_EQ(Start(), 0);
  nff0004 = 0x30;
  for (const Case& c : cases) {
    NeoCDBios = c.bios;
    NeoFrame();
    TakeLog();
    NeoCDAssyStatus = c.delivering ? 1 : 9;
    bNeoCDLoadSector = c.delivering;
    LC8951RegistersW[10] = c.delivering ? 4 : 0;
    NeoFrame();
    EXPECT_EQ(TakeLog().size(), c.frames) << int(c.bios) << c.delivering;
    EXPECT_EQ(bNeoFastLoadActive, 0);
    NeoCDAssyStatus = 9;
    bNeoCDLoadSector = 0;
    LC8951RegistersW[10] = 0;
  }
}

TEST_F(FrameTest, SoundChipRunsWithOrWithoutASoundBuffer) {
  // Two machines fed the same Z80 program; one takes sound, one does not. The chip state after
  // the same frames must be the same.
  auto run = [&](bool sound) {
    TearDown();
    SetUp();
    EXPECT_EQ(Start(), 0);
    // A tone on FM channel 1 (algorithm 7, every slot at full level), then halt.
    const uint8_t regs[][2] = {{0xA5, 0x22}, {0xA1, 0x69}, {0xB1, 0x07}, {0xB5, 0xC0}, {0x31, 0x01},
                               {0x35, 0x01}, {0x39, 0x01}, {0x3D, 0x01}, {0x41, 0x00}, {0x45, 0x00},
                               {0x49, 0x00}, {0x4D, 0x00}, {0x51, 0x1F}, {0x55, 0x1F}, {0x59, 0x1F},
                               {0x5D, 0x1F}, {0x81, 0x0F}, {0x85, 0x0F}, {0x89, 0x0F}, {0x8D, 0x0F},
                               {0x28, 0xF1}};
    std::vector<uint8_t> program;
    for (auto& r : regs) program.insert(program.end(), {0x3E, r[0], 0xD3, 0x04, 0x3E, r[1], 0xD3, 0x05});
    program.push_back(0x76);
    std::memcpy(NeoZ80ROMActive, program.data(), program.size());
    std::vector<int16_t> buffer(size_t(nCindSoundLen) * 2);
    pCindSoundOut = sound ? buffer.data() : nullptr;
    for (int f = 0; f < 5; f++) NeoFrame();
    pCindSoundOut = buffer.data();
    NeoFrame();
    return buffer;
  };
  const std::vector<int16_t> heard = run(true);
  EXPECT_NE(std::count(heard.begin(), heard.end(), 0), std::ptrdiff_t(heard.size()));
  EXPECT_EQ(heard, run(false));
}

TEST_F(FrameTest, ResetRequestClearsProgramRamAndRestarts) {
  ASSERT_EQ(Start(), 0);
  NeoFrame();
  SetRamWord(0x000200, 0xBEEF);
  NeoReset = 1;
  NeoFrame();
  NeoReset = 0;
  EXPECT_EQ(RamWord(0x000200), 0);
  // The BIOS started again: its first instructions set the log pointer in the cleared RAM.
  EXPECT_EQ(RamWord(0x10F000), 0x0010);
  EXPECT_EQ(RamWord(0x10F002), 0x0000);
}

}  // namespace
}  // namespace neotest
