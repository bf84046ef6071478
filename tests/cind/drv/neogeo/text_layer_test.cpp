// The fix layer: tile decoding, where the grid lands in the frame, tile modes and the ".blde"
// table, the bank schemes, and what keeps the layer from drawing.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "../../cind_test_support.h"
#include "cind/cind_memory.h"
#include "video_rig.h"

namespace video {
namespace {

constexpr int kMap = 0x7000;  // fix map: word 0x7000 + 32 x column + row

// A running row and one slot of fix tiles in decoded form, plus the BIOS fix.
struct TextRig : VideoRig {
  CindDriver row{};
  CindDriver* table[1] = {&row};
  std::filesystem::path dir = std::filesystem::temp_directory_path() / ("neo_video_blde_" + std::to_string(::getpid()));
  std::vector<uint8_t> fix, bios = std::vector<uint8_t>(0x20000);
  uint8_t* savedRom = NeoTextROM[0];
  int savedSize = nNeoTextROMSize[0];
  uint8_t* savedBios = NeoTextROMBIOS;

  explicit TextRig(int size = 0x20000, int w = 320, int b = 4, uint32_t hardware = HARDWARE_SNK_NEOCD) : VideoRig(64, w, b) {
    row.shortName = const_cast<char*>("dnmrspec");
    row.hardwareCode = hardware;
    CindDrvUseTable(table, 1);
    nCindDrvActive = 0;
    CindInitMemoryManager();
    std::filesystem::create_directories(dir);
    snprintf(szAppBlendPath, sizeof szAppBlendPath, "%s/", dir.string().c_str());
    fix.assign(size, 0);
    NeoTextROM[0] = fix.data();
    nNeoTextROMSize[0] = size;
    NeoTextROMBIOS = bios.data();
    nNeoTextDepth = 0;
  }
  ~TextRig() {
    NeoExitText(0);
    CindExitMemoryManager();
    std::filesystem::remove_all(dir);
    szAppBlendPath[0] = 0;
    NeoTextROM[0] = savedRom;
    nNeoTextROMSize[0] = savedSize;
    NeoTextROMBIOS = savedBios;
    bBIOSTextROMEnabled = 0;
    nCindDrvActive = ~0u;
    CindDrvUseTable(nullptr, 0);
  }
  // Every pixel of decoded tile t gets pen p.
  static void Fill(std::vector<uint8_t>& rom, int t, int pen) { memset(rom.data() + t * 32, pen * 0x11, 32); }
  void Cell(int c, int r, int tile, int palette = 0) { vram[kMap + 32 * c + r] = (uint16_t)(palette << 12 | tile); }
  void Init() {
    NeoInitText(-1);
    NeoInitText(0);
  }
  // Columns of line y whose pixel is not 0.
  std::vector<int> Drawn(int y) const {
    std::vector<int> cols;
    for (int x = 0; x < width; x++)
      if (Pixel(y, x)) cols.push_back(x);
    return cols;
  }
};

std::vector<int> Span(int from, int to) {
  std::vector<int> v;
  for (int x = from; x <= to; x++) v.push_back(x);
  return v;
}

TEST(TextLayer, DecodesRawFixTiles) {
  TextRig rig;
  uint8_t raw[64];
  for (int i = 0; i < 32; i++) raw[i] = raw[32 + i] = (uint8_t)(0x10 + i);
  uint8_t out[64];
  NeoDecodeText(0, 64, raw, out);
  for (int line = 0; line < 8; line++) {
    const uint8_t want[4] = {(uint8_t)(0x02 + 0x10 * line), (uint8_t)(0x82 + 0x10 * line), (uint8_t)(0x01 + 0x10 * line),
                             (uint8_t)(0x81 + 0x10 * line)};
    EXPECT_EQ(0, memcmp(out + 4 * line, want, 4)) << "line " << line;
    EXPECT_EQ(0, memcmp(out + 32 + 4 * line, want, 4)) << "second tile, line " << line;
  }
  // In place, and the BIOS decoder at its own offset.
  NeoDecodeText(0, 32, raw, raw);
  EXPECT_EQ(0, memcmp(raw, out, 32));
  for (int i = 0; i < 32; i++) raw[i] = (uint8_t)(0x10 + i);
  NeoDecodeTextBIOS(0x41, 32, raw);
  EXPECT_EQ(0, memcmp(rig.bios.data() + 0x40, out, 32));
  EXPECT_EQ(rig.bios[0x3F], 0);
  // An empty range, or one short of a whole tile, writes nothing.
  const uint8_t untouched[64] = {0xA5, 0xA5, 0xA5, 0xA5};
  memcpy(out, untouched, sizeof out);
  NeoDecodeText(32, 32, raw, out);
  NeoDecodeText(32, 63, raw, out);
  EXPECT_EQ(0, memcmp(out, untouched, sizeof out));
}

// Fix row r lands on lines 8(r - 2) + 16 on; column c at 8 c plus the centring shift.
TEST(TextLayer, GridPlacement) {
  struct Case {
    int width, firstX, lastX;
  } cases[] = {{320, 0, 319}, {426, 53, 372}, {304, 0, 303}};
  for (const Case& c : cases) {
    SCOPED_TRACE("width " + std::to_string(c.width));
    TextRig rig(0x20000, c.width);
    TextRig::Fill(rig.fix, 5, 1);
    for (int col = 0; col < 40; col++)
      for (int r = 0; r < 32; r++) rig.Cell(col, r, 5);
    rig.Init();
    NeoRenderText();
    for (int y = 16; y < 240; y++) ASSERT_EQ(rig.Drawn(y), Span(c.firstX, c.lastX)) << "line " << y;
    // Only rows 2-29 are drawn: a cell of row 1 or 30 changes nothing.
    rig.frame.assign(rig.frame.size(), 0);
    for (int col = 0; col < 40; col++)
      for (int r = 2; r < 30; r++) rig.Cell(col, r, 0);
    rig.Cell(3, 2, 5);
    rig.Cell(39, 29, 5);
    NeoRenderText();
    int first = c.width == 304 ? 1 : 0;
    EXPECT_EQ(rig.Drawn(16), Span(c.firstX + 8 * (3 - first), c.firstX + 8 * (3 - first) + 7));
    EXPECT_EQ(rig.Drawn(23), rig.Drawn(16));
    EXPECT_TRUE(rig.Drawn(24).empty());
    EXPECT_EQ(rig.Drawn(239), c.width == 304 ? std::vector<int>{} : Span(c.firstX + 312, c.firstX + 319));
  }
}

// Lines of a tile step by the frame's width, whatever the host says the pitch is.
TEST(TextLayer, StrideIsTheFrameWidth) {
  for (int pitch : {320 * 4, 8192, 0}) {
    TextRig rig;
    TextRig::Fill(rig.fix, 5, 2);
    rig.Cell(39, 29, 5);
    rig.Init();
    nCindPitch = pitch;
    NeoRenderText();
    for (int y = 232; y < 240; y++) EXPECT_EQ(rig.Drawn(y), Span(312, 319)) << "pitch " << pitch;
  }
}

// Colour 0xAB345678 mixed at weight a over a grey of level d.
constexpr uint32_t Mix(uint32_t a, uint32_t d) {
  uint32_t r = 0;
  for (int s = 0; s < 24; s += 8) r |= ((((0xAB345678u >> s) & 0xFF) * a + d * (a ^ 0xFF)) >> 8) << s;
  return r;
}

TEST(TextLayer, PensPaletteAndBlends) {
  struct Case {
    const char* what;
    int bpp;
    uint8_t mode;
    uint32_t under, want;
  } cases[] = {
      {"16-bit opaque", 2, 0, 0, 0x5678},
      {"16-bit draws a blended tile opaque", 2, 0xC0, 0, 0x5678},
      {"24-bit blend", 3, 0x80, 0xFFFFFF, Mix(0x80, 0xFF)},
      {"32-bit opaque keeps all bytes", 4, 0, 0, 0xAB345678},
      {"32-bit blend clears the top byte", 4, 0xC0, 0xFF000000, Mix(0xC0, 0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TextRig rig(0x20000, 320, c.bpp);
    for (size_t i = 0; i < rig.frame.size(); i++) rig.frame[i] = (uint8_t)(c.under >> (8 * (i % c.bpp)));
    rig.fix[7 * 32] = 0x30;  // line 0: pixel 0 pen 3, pixel 1 pen 0
    rig.palette[2 * 16 + 3] = 0xAB345678;
    rig.Cell(0, 2, 7, 2);
    rig.Init();
    NeoTextTileMode[0][7] = c.mode;
    NeoRenderText();
    EXPECT_EQ(rig.Pixel(16, 0), c.want & (c.bpp == 4 ? ~0u : (1u << 8 * c.bpp) - 1));
    EXPECT_EQ(rig.Pixel(16, 1), c.under & (c.bpp == 4 ? ~0u : (1u << 8 * c.bpp) - 1));
  }
}

TEST(TextLayer, BlendTable) {
  TextRig rig;
  for (int t = 0x100; t < 0x210; t += 2) TextRig::Fill(rig.fix, t, 1);  // odd tiles stay blank
  std::ofstream(rig.dir / "dnmrspec.blde") << "Game: test\n; 300 1\n100-1FF 1\n200 2\n20A-208 1\n";
  cindtest::LogCapture log;
  rig.Init();
  EXPECT_TRUE(log.Has("2:Using text blending (.blde) table!"));
  const uint8_t* m = NeoTextTileMode[0];
  EXPECT_EQ(m[0x100], 0xC0);
  EXPECT_EQ(m[0x101], 1);  // blank tiles stay skipped
  EXPECT_EQ(m[0x1FE], 0xC0);
  EXPECT_EQ(m[0x200], 0x80);
  EXPECT_EQ(m[0x202], 0);
  EXPECT_EQ(m[0x208], 0);  // first above last
  EXPECT_EQ(m[0x300], 1);
}

TEST(TextLayer, NothingIsDrawn) {
  struct Case {
    const char* what;
    int bpp, layer, result;
    bool uploadSlot;
  } cases[] = {
      {"layer bit 1 clear", 4, 0xFD, 0, false},
      {"depth 5", 5, 0xFF, 1, false},
      {"upload slot selected", 4, 0xFF, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TextRig rig(0x20000, 320, c.bpp);
    TextRig::Fill(rig.fix, 5, 1);
    rig.Cell(0, 2, 5);
    rig.Init();
    nCindLayer = c.layer;
    if (c.uploadSlot) NeoSetTextSlot(1);
    EXPECT_EQ(NeoRenderText(), c.result);
    EXPECT_EQ(rig.frame, std::vector<uint8_t>(rig.frame.size(), 0));
  }
  // Layer bit 0 does not matter here.
  TextRig rig;
  TextRig::Fill(rig.fix, 5, 1);
  rig.Cell(0, 2, 5);
  rig.Init();
  nCindLayer = 0xFE;
  NeoRenderText();
  EXPECT_NE(rig.Pixel(16, 0), 0u);
}

// After an upload into the raw fix RAM the CD system re-decodes all 4,096 tiles and their modes.
TEST(TextLayer, UploadRedecodesSlotZero) {
  TextRig rig;
  rig.Init();
  std::vector<uint8_t> raw(0x20000);
  memset(raw.data() + 9 * 32, 0x11, 32);
  rig.Cell(0, 2, 9);
  NeoSetTextSlot(1);
  NeoSetTextSlot(0);
  NeoUpdateText(0, 0x20000, raw.data(), rig.fix.data());
  EXPECT_EQ(NeoTextTileMode[0][9], 0);
  NeoRenderText();
  EXPECT_EQ(rig.Drawn(16), Span(0, 7));
}

TEST(TextLayer, BiosTiles) {
  TextRig rig;
  TextRig::Fill(rig.bios, 0x41, 1);
  rig.Cell(1, 2, 0x41);
  rig.Init();
  NeoRenderText();
  EXPECT_TRUE(rig.Drawn(16).empty());
  bBIOSTextROMEnabled = 1;
  NeoRenderText();
  EXPECT_EQ(rig.Drawn(16), Span(8, 15));
}

// Large cartridge fix ROMs: one bank per row from a list in video RAM, or two bits per cell.
TEST(TextLayer, BankedTileNumbers) {
  {
    SCOPED_TRACE("a bank per row");
    TextRig rig(0x80000);  // 16,384 tiles
    for (int bank = 0; bank < 4; bank++) TextRig::Fill(rig.fix, bank * 0x1000 + 0x10, 1);
    // Switch records: k = 1 selects bank 1 (word 0xFFFE) for the list's third entry on.
    rig.vram[0x7500 + 2] = 0x0200;
    rig.vram[0x7580 + 2] = 0xFFFE;
    for (int r = 2; r < 6; r++) rig.Cell(0, r, 0x10);
    rig.Init();
    EXPECT_EQ(nNeoTextBankKind[0], 1);
    NeoRenderText();
    // List: 0x3000 (k 0), then 0x1000 twice (k 1), so rows 2-5 show banks 3, 1, 1, 1.
    for (int y : {16, 24, 32, 40}) EXPECT_EQ(rig.Drawn(y), Span(0, 7)) << y;
    rig.fix.assign(rig.fix.size(), 0);
    TextRig::Fill(rig.fix, 0x3010, 1);
    NeoInitText(0);
    rig.frame.assign(rig.frame.size(), 0);
    NeoRenderText();
    EXPECT_EQ(rig.Drawn(16), Span(0, 7));
    EXPECT_TRUE(rig.Drawn(24).empty());
  }
  {
    SCOPED_TRACE("two bits per cell");
    TextRig rig(0x80000, 320, 4, HARDWARE_SNK_NEOGEO | 0x20);
    TextRig::Fill(rig.fix, 0x2010, 1);  // bank 1 XOR 3 = 2
    rig.Cell(7, 2, 0x10);               // column 7: word 0x7501 + 32, bits 8-9
    rig.vram[0x7501 + 32] = 1 << 8;
    rig.Cell(8, 2, 0x10);  // bank 0: tile 0x3010, blank
    rig.Init();
    EXPECT_EQ(nNeoTextBankKind[0], 2);
    NeoRenderText();
    EXPECT_EQ(rig.Drawn(16), Span(56, 63));
  }
  {
    SCOPED_TRACE("banks past a smaller ROM are skipped");
    TextRig rig(0x48000);  // 9,216 tiles: banks 3 and up lie past the end
    rig.Cell(0, 2, 0xFFF);  // bank 0x3000 of the empty list: tile 0x3FFF
    rig.Init();
    EXPECT_EQ(nNeoTextBankKind[0], 1);
    NeoRenderText();
    EXPECT_TRUE(rig.Drawn(16).empty());
  }
}

}  // namespace
}  // namespace video
