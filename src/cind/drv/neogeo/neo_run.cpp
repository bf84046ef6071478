// Machine set-up, memory maps, the BIOS and vector tables, redraw and exit, for the CD system and
// the cartridge rows alike.
#include <cstring>

#include "cind/cind.h"
#include "cind/load.h"
#include "cind/snd/cind_timer.h"
#include "cind/snd/cind_ym2610.h"
#include "cind/drv/neogeo/neo_cd.h"
#include "cind/drv/neogeo/neo_sprite.h"
#include "cind/drv/neogeo/neo_text.h"
#include "cind/drv/neogeo/neo_upd4990a.h"
#include "cind/drv/neogeo/neo_wide.h"
#include "cind/drv/neogeo/neogeo.h"
#include "cpu/m68000/sek.h"
#include "cpu/z80_intf.h"
#include "cind/host_settings.h"

#if defined(__SANITIZE_ADDRESS__)
#define QARN_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QARN_ASAN 1
#endif
#endif
#if QARN_ASAN
#include <sanitizer/asan_interface.h>
#endif

// ---- Machine state ---------------------------------------------------------------------------------

NEO_CALLBACK NeoCallback[NEO_MAX_SLOT];
NEO_CALLBACK* NeoCallbackActive = &NeoCallback[0];
static NeoReallocInfo NeoReallocNone;
NeoReallocInfo* pNRI = &NeoReallocNone;

// A set of NEO_SYS_ bits. NeoCDInit stores the CD bit alone; NeoInit stores the cartridge bit,
// with the PCB and MVS bits added for PCB boards. For other cartridge systems the AES or MVS bit
// comes later, when NeoResetSystem works it out from nBIOS, so code that runs before the first
// reset cannot rely on it.
int nNeoSystemKind = 0;
int nNeoControlKind = 0;
int nNeoActiveSlot = 0;
uint8_t nNeoNumSlots = 1;
// Guards against re-entry. While it is set, NeoInit does no more than load ROMs and NeoExit
// returns at once, so a call made from inside a slot's own set-up or shutdown does not build or
// free the machine a second time.
bool bNeoInitNested = false;
// The cartridge BIOS number now in Neo68KBIOS. 9999 stands for none: requests are masked to 0x3F,
// so it can't match one and the next NeoLoadBIOS has to read the ROM.
int nBIOS = 9999;

uint8_t* Neo68KROM[NEO_MAX_SLOT];
// The program data as mapped from 0x000000. On CD it is the same buffer as Neo68KROM[0]. NeoExit
// frees Neo68KROM[slot] and merely clears this pointer.
uint8_t* Neo68KFix[NEO_MAX_SLOT];
int nNeo68KROMSize[NEO_MAX_SLOT];
uint8_t* NeoVector[NEO_MAX_SLOT];
uint8_t* NeoBiosVector[NEO_MAX_SLOT];
uint8_t* NeoZ80ROM[NEO_MAX_SLOT];
uint8_t* YM2610ADPCMAROM[NEO_MAX_SLOT];
int nNeoADPCMAROMSize[NEO_MAX_SLOT];
uint8_t* YM2610ADPCMBROM[NEO_MAX_SLOT];
int nNeoADPCMBROMSize[NEO_MAX_SLOT];
uint8_t* NeoSpriteROM[NEO_MAX_SLOT];
int nNeoSpriteROMSize[NEO_MAX_SLOT];
uint8_t* NeoTextROM[NEO_MAX_SLOT];
int nNeoTextROMSize[NEO_MAX_SLOT];
uint32_t nNeoTileMask[NEO_MAX_SLOT];
int nNeoMaxTile[NEO_MAX_SLOT];
int nAllCodeSize = 0;

uint8_t* Neo68KROMActive = nullptr;
uint8_t* NeoZ80ROMActive = nullptr;
// The active slot's two 0x400-byte tables, which NeoMapVectorTable maps while the board's vectors
// are in. Both must point at the new slot before that call.
uint8_t* NeoVectorActive = nullptr;
uint8_t* NeoBiosVectorActive = nullptr;

uint8_t* Neo68KBIOS = nullptr;
uint8_t* NeoZ80BIOS = nullptr;
uint8_t* NeoTextROMBIOS = nullptr;
uint8_t* NeoZoomROM = nullptr;
uint8_t bNeoZ80BIOSPresent = 0;
uint8_t* pNeoROMBlock = nullptr;
uint8_t* pNeoRAMBlock = nullptr;

uint8_t* NeoPalSrc[2];
uint8_t* NeoGraphicsRAM = nullptr;
uint8_t* Neo68KRAM = nullptr;
uint8_t* NeoZ80RAM = nullptr;
uint8_t* NeoNVRAM = nullptr;
uint8_t* NeoExtraNVRAM = nullptr;
uint8_t* NeoMemoryCard = nullptr;
uint8_t* NeoSpriteRAM = nullptr;
uint8_t* NeoSpriteRAMDecoded = nullptr;
uint8_t* NeoTextRAM = nullptr;
int nNeo68KRAMSize = 0;
uint8_t nNeo68KRAMHack = 0;
uint8_t bNeoMemoryCardInserted = 0;
uint8_t bNeoMemoryCardWritable = 0;

int vlinermode = 0;
bool bDisableNeoWatchdog = false;
int grimhly2mode = 0;
int s1945pmode = 0;
int cphdmode = 0;

int32_t nNeoScreenWidth = 320;

int32_t nNeoRasterIRQLevel = 2;
uint8_t nNeoVBlankIRQLevel = 1;
int32_t nNeoZ80Clock = 4000000;
uint8_t bNeoSplitOnRaster = 0;
uint8_t bNeoLineOffset3 = 0;
int32_t nNeoInputIndexP1[8];
int32_t nNeoInputIndexP2[8];
int32_t nNeoCyclesSpeedAdjust = -1;

// The framework's default handlers of slots 6 and 7, which a slot switch puts back.
pSekReadByteHandler NeoDefaultReadByte[2];
pSekReadWordHandler NeoDefaultReadWord[2];

// The system family sits in bits 16 to 30 of the hardware code; the mask drops bit 31.
static uint32_t Family() { return (CindDrvGetHardwareCode() >> 16) & 0x7FFF; }

bool IsNeoGeoCD() { return Family() == NEO_FAMILY_CD; }

// Reads the id through the 68000's memory map, so the result depends on what is mapped at 0x000108
// at that moment. Without a 68000 context it gives 0.
uint16_t NeoGameId() { return pSekExt ? uint16_t(M68KReadWord(0x000108)) : 0; }

// ---- Memory blocks ----------------------------------------------------------------------------------

// Carves a block in order; with a null base it only measures. Under AddressSanitizer the memories
// lie apart, with poisoned bytes between them, so that an access a step past one is seen.
struct Carver {
  uint8_t* base;
  size_t offset = 0;
  // Advances the offset even with a null base, which is how a measuring pass works: two calls of
  // Take(0x2000) return null twice and leave offset at 0x4000 in a plain build.
  uint8_t* Take(size_t n) {
    uint8_t* p = base ? base + offset : nullptr;
    offset += n;
#if QARN_ASAN
    constexpr size_t kApart = 64;
    // The offset already stands just past the memory handed out, so the poison starts at its first
    // outside byte. The gap is added in the measuring pass too, or the real pass would run past
    // the allocation.
    if (base) ASAN_POISON_MEMORY_REGION(base + offset, kApart);
    offset += kApart;
#endif
    return p;
  }
};

// The nNeo...Size[0] values must be set before this runs for a CD system. For cartridges the block
// holds only the BIOS and zoom data, 3 * 0x20000 + 0x80000 = 0xE0000 bytes in a plain build; the
// slots' program, graphics and sound data are separate buffers that NeoExit frees one by one.
static size_t CarveROMBlock(uint8_t* base) {
  const bool cd = nNeoSystemKind & NEO_SYS_CD;
  Carver c{base};
  NeoZ80BIOS = c.Take(0x20000);
  NeoZoomROM = c.Take(0x20000);
  NeoTextROMBIOS = c.Take(0x20000);
  if (cd) {
    Neo68KROM[0] = c.Take(nNeo68KROMSize[0]);
    NeoVector[0] = c.Take(0x400);
    NeoBiosVector[0] = c.Take(0x400);
  }
  Neo68KBIOS = c.Take(0x80000);
  if (cd) {
    NeoZ80ROM[0] = c.Take(0x80000);
    NeoSpriteROM[0] = c.Take(nNeoSpriteROMSize[0]);
    NeoSpriteRAMDecoded = c.Take(nNeoSpriteROMSize[0]);
    NeoTextROM[0] = c.Take(nNeoTextROMSize[0]);
    // ADPCM-A and ADPCM-B share one buffer on CD, sized by the B entry; the A size stays 0.
    YM2610ADPCMAROM[0] = YM2610ADPCMBROM[0] = c.Take(nNeoADPCMBROMSize[0]);
  }
  return c.offset;
}

static size_t CarveRAMBlock(uint8_t* base) {
  const bool cd = nNeoSystemKind & NEO_SYS_CD;
  const bool cart = nNeoSystemKind & NEO_SYS_CART;
  Carver c{base};
  NeoPalSrc[0] = c.Take(0x2000);
  NeoPalSrc[1] = c.Take(0x2000);
  NeoGraphicsRAM = c.Take(0x20000);
  if (cart) {
    // A CD system takes none of these three: its program and Z80 memories in the ROM block are
    // themselves mapped as RAM.
    Neo68KRAM = c.Take(nNeo68KRAMSize);
    NeoZ80RAM = c.Take(0x800);
    NeoNVRAM = c.Take(0x10000);
  }
  // Tests the hardware code directly because NeoSetupMachine stores nNeoControlKind only after
  // this block has been carved.
  if ((CindDrvGetHardwareCode() & 0xF000) == NEO_CTRL_GAMBLING) NeoExtraNVRAM = c.Take(0x2000);
  NeoMemoryCard = c.Take(0x20000);
  if (cd) {
    NeoSpriteRAM = c.Take(nNeoSpriteROMSize[0]);
    NeoTextRAM = c.Take(nNeoTextROMSize[0]);
  }
  return c.offset;
}

// Sizes, allocates (zero-filled) and carves a block; 1 when the allocation fails.
static int AllocBlock(uint8_t*& block, size_t (*carve)(uint8_t*)) {
  // The carve function runs twice, first to measure and then to set the real pointers. Both passes
  // must take the same branches and sizes, so nothing they depend on may change in between.
  const size_t size = carve(nullptr);
  block = CindMalloc(int(size));
  if (!block) return 1;
  // Cleared before the second carve: under AddressSanitizer that carve poisons the gaps, and a
  // memset over the whole block afterwards would be reported.
  std::memset(block, 0, size);
  carve(block);
  return 0;
}

// ---- BIOS and vectors -------------------------------------------------------------------------------

int NeoLoadBIOS(int index) {
  // The CD branch reads its ROM on every call and leaves nBIOS alone. The cartridge branch below
  // skips a BIOS that is already in.
  if (nNeoSystemKind & NEO_SYS_CD) {
    const int i = index & 3;
    char* name = nullptr;
    if (CindDrvGetRomName(&name, uint32_t(i), 0) == 0 && name) cprintf(0, "NeoGeo CD: Loading BIOS  \"%s\".\n", name);
    if (CindLoadRom(Neo68KBIOS, i, 1)) return 1;
    // The BIOS's exception vectors show at 0x000000 until the game's take over.
    if (NeoVectorActive) std::memcpy(NeoVectorActive, Neo68KBIOS, 0x100);
    return 0;
  }

  // The first load comes before set-up stores the control kind.
  const bool trackball = (CindDrvGetHardwareCode() & 0xF000) == NEO_CTRL_TRACKBALL;
  int n = index;
  // Trackball boards accept 19 to 36 and fall back to 35: a request for 5 loads 35, while 20 stays
  // 20. PCB boards get 36 whatever was asked for.
  if (trackball && (index < 19 || index > 36)) n = 35;
  if (Family() == NEO_FAMILY_PCB) n = 36;
  // Settled ahead of the early return below, so the flag is right even when the BIOS itself need
  // not be read again.
  bNeoZ80BIOSPresent = (n != 0);
  if (trackball || Family() == NEO_FAMILY_PCB) bNeoZ80BIOSPresent = 0;
  if (n == nBIOS) return 0;
  nBIOS = n;
  // The MVS family numbers its BIOS ROMs from 0, the other families from 0x80: number 15 is ROM 15
  // in the first case and 0x8F in the second. A negative number takes 0x80.
  const int rom = Family() == NEO_FAMILY_MVS ? n : n < 0 ? 0x80 : 0x80 + n;
  if (CindLoadRom(Neo68KBIOS, rom, 1)) return 1;
  NeoUpdateVector();
  return 0;
}

// Rebuilds both tables of each allocated slot, crossed over at 0x80. NeoVector gets the BIOS's
// first 0x80 bytes followed by 0x380 bytes of the cartridge; NeoBiosVector gets the cartridge's
// first 0x80 bytes followed by the rest of the BIOS's 0x400. A slot with no program keeps the BIOS
// bytes in both. Run it again whenever the BIOS changes, since these are copies.
void NeoUpdateVector() {
  for (int slot = 0; slot < NEO_MAX_SLOT; slot++) {
    if (!NeoVector[slot]) continue;
    std::memcpy(NeoVector[slot], Neo68KBIOS, 0x80);
    std::memcpy(NeoBiosVector[slot], Neo68KBIOS, 0x400);
    if (Neo68KROM[slot]) {
      std::memcpy(NeoVector[slot] + 0x80, Neo68KFix[slot] + 0x80, 0x380);
      std::memcpy(NeoBiosVector[slot], Neo68KFix[slot], 0x80);
    }
  }
}

// Chooses whose exception vectors show at 0x000000. With the board's in, the crossed tables are
// mapped at 0x000000 and 0xC00000; otherwise the plain program and plain BIOS are. An empty slot
// has no program to show, so it gets the board's tables whatever the argument says. On CD nothing
// is remapped: the read handlers follow NeoCDVectorSwitch.
void NeoMapVectorTable(bool boardVectors) {
  if (nNeoSystemKind & NEO_SYS_CD) {
    NeoCDVectorSwitch = (!boardVectors && Neo68KROMActive) ? 1 : 0;
    return;
  }
  // PCB boards leave 0xC00000 alone here because NeoResetSystem maps their BIOS area itself,
  // before its last call of this function.
  const bool pcb = Family() == NEO_FAMILY_PCB;
  if (boardVectors || !Neo68KROMActive) {
    SekMapMemory(NeoVectorActive, 0x000000, 0x0003FF, MAP_ROM);
    if (!pcb) SekMapMemory(NeoBiosVectorActive, 0xC00000, 0xC003FF, MAP_ROM);
  } else {
    SekMapMemory(Neo68KFix[nNeoActiveSlot], 0x000000, 0x0003FF, MAP_ROM);
    if (!pcb) SekMapMemory(Neo68KBIOS, 0xC00000, 0xC003FF, MAP_ROM);
  }
}

// ---- Maps -----------------------------------------------------------------------------------------

static void Map68K() {
  const bool cd = nNeoSystemKind & NEO_SYS_CD;
  const bool pcb = Family() == NEO_FAMILY_PCB;

  // Slots 6 and 7 start with the framework's defaults; a slot switch puts them back.
  NeoDefaultReadByte[0] = pSekExt->ReadByte[6];
  NeoDefaultReadWord[0] = pSekExt->ReadWord[6];
  NeoDefaultReadByte[1] = pSekExt->ReadByte[7];
  NeoDefaultReadWord[1] = pSekExt->ReadWord[7];

  if (cd) {
    // Maps the whole area first; the handler then takes reads and fetches of the first 0x400 bytes
    // back. In the other order the RAM map would cover the handler.
    SekMapMemory(Neo68KROMActive, 0x000000, 0x1FFFFF, MAP_RAM);
    // Reads and fetches of the vector area go through the vector switch; writes reach the RAM.
    SekMapHandler(4, 0x000000, 0x0003FF, MAP_READ | MAP_FETCH);
    SekSetReadWordHandler(4, NeoCDVectorReadWord);
    SekSetReadByteHandler(4, NeoCDVectorReadByte);
  } else if (nNeo68KRAMSize >= 0x100000) {
    SekMapMemory(Neo68KRAM, 0x100000, 0x1FFFFF, MAP_RAM);
  } else {
    // The 64 KB work RAM repeats 16 times to fill the megabyte. The 1 MB size above fills it
    // without mirrors.
    for (uint32_t a = 0x100000; a < 0x200000; a += 0x10000) SekMapMemory(Neo68KRAM, a, a + 0xFFFF, MAP_RAM);
  }

  SekSetReadWordHandler(0, NeoIOReadWord);
  SekSetReadByteHandler(0, NeoIOReadByte);
  SekSetWriteWordHandler(0, neogeoWriteWord);
  SekSetWriteByteHandler(0, NeoIOWriteByte);

  SekMapHandler(5, 0x3C0000, 0x3DFFFF, MAP_RAM);
  SekSetReadWordHandler(5, NeoVideoRegisterReadWord);
  SekSetReadByteHandler(5, NeoVideoRegisterReadByte);
  SekSetWriteWordHandler(5, NeoVideoRegisterWriteWord);
  SekSetWriteByteHandler(5, NeoVideoRegisterWriteByte);

  // Palette reads go straight to memory, mirrored every 0x2000 bytes, while writes go through
  // handler 3 so that the palette code sees each one.
  for (uint32_t a = 0x420000; a < 0x800000; a += 0x2000) SekMapMemory(NeoPalSrc[0], a, a + 0x1FFF, MAP_ROM);
  SekMapHandler(3, 0x400000, 0x7FFFFF, MAP_WRITE);
  SekSetWriteWordHandler(3, NeoPalWriteWord);
  SekSetWriteByteHandler(3, NeoPalWriteByte);

  if (cd) {
    SekMapHandler(2, 0x800000, 0xBFFFFF, MAP_READ | MAP_WRITE);
    SekSetReadByteHandler(2, NeoCDMemcardReadByte);
    SekSetWriteByteHandler(2, NeoCDMemcardWriteByte);
    SekMapMemory(Neo68KBIOS, 0xC00000, 0xC7FFFF, MAP_ROM);
    SekMapMemory(Neo68KBIOS, 0xC80000, 0xCFFFFF, MAP_ROM);

    // CD systems take over handlers 6 and 7. NeoSwitchCartridgeSlot, which restores the defaults
    // there, returns early for CD, so these stay in place.
    SekMapHandler(6, 0xE00000, 0xEFFFFF, MAP_RAM);
    SekSetReadWordHandler(6, NeoCDTransferReadWord);
    SekSetReadByteHandler(6, NeoCDTransferReadByte);
    SekSetWriteWordHandler(6, NeoCDTransferWriteWord);
    SekSetWriteByteHandler(6, NeoCDTransferWriteByte);

    SekMapHandler(7, 0xF00000, 0xFFFFFF, MAP_RAM);
    SekSetReadWordHandler(7, NeoCDReadWord);
    SekSetReadByteHandler(7, NeoCDReadByte);
    SekSetWriteWordHandler(7, NeoCDWriteWord);
    SekSetWriteByteHandler(7, NeoCDWriteByte);
  } else if (!pcb) {
    SekMapHandler(2, 0x800000, 0xBFFFFF, MAP_READ | MAP_WRITE);
    SekSetReadByteHandler(2, NeoMemcardReadByte);
    SekSetWriteByteHandler(2, NeoMemcardWriteByte);
    SekMapMemory(Neo68KBIOS, 0xC00000, 0xC7FFFF, MAP_ROM);
  }

  // Backup RAM writes (MVS); the reset maps the RAM itself.
  SekSetWriteWordHandler(1, NeoSRAMWriteWord);
  SekSetWriteByteHandler(1, NeoSRAMWriteByte);
}

// An extension ROM included at the end of the program shows at 0x900000.
static void MapExtensionWindow() {
  // The bounds keep the start inside the program. With nAllCodeSize 0x300000 and a length of
  // 0x100000, offset 0x200000 shows at 0x900000 to 0x9FFFFF.
  if (bDoIpsPatch && nIpsMemExpLen[2] > 0 && nIpsMemExpLen[2] <= nAllCodeSize) {
    const int length = nIpsMemExpLen[2];
    SekMapMemory(Neo68KROMActive + (nAllCodeSize - length), 0x900000, 0x900000 + length - 1, MAP_ROM);
  }
  if (RomDataLoaded()) {
    int64_t sum = 0, extra = 0;
    for (int i = 0; i <= pRDI->nDescCount; i++) {
      const CindRomDesc& r = pDataRomDesc[i];
      if ((r.type & 7) == 1) sum += r.length;
      if (r.name && std::strcmp(r.name, pRDI->ExtraRom) == 0) extra = r.length;
    }
    // The extra ROM is taken to be the last of the program ROMs, so it starts at sum - extra: a
    // sum of 0x500000 with an extra of 0x100000 gives 0x400000. This map replaces one made above
    // at the same address.
    if (extra != 0 && sum > extra && sum <= nAllCodeSize) {
      SekMapMemory(Neo68KROMActive + (sum - extra), 0x900000, uint32_t(0x900000 + extra - 1), MAP_ROM);
    }
  }
}

static void MapZ80() {
  // On CD the full 64 KB is writable, since the program uploads the sound driver. Cartridge
  // systems get just the 2 KB of RAM at 0xF800 here; NeoSetupMachine maps the ROM below it later.
  if (nNeoSystemKind & NEO_SYS_CD) {
    ZetMapArea(0x0000, 0xFFFF, 0, NeoZ80ROMActive);
    ZetMapArea(0x0000, 0xFFFF, 1, NeoZ80ROMActive);
    ZetMapArea(0x0000, 0xFFFF, 2, NeoZ80ROMActive);
    ZetSetInHandler(NeoCDZ80In);
  } else {
    ZetMapArea(0xF800, 0xFFFF, 0, NeoZ80RAM);
    ZetMapArea(0xF800, 0xFFFF, 1, NeoZ80RAM);
    ZetMapArea(0xF800, 0xFFFF, 2, NeoZ80RAM);
    ZetSetInHandler(NeoZ80In);
  }
  ZetSetOutHandler(NeoZ80Out);
}

// ---- Set-up -----------------------------------------------------------------------------------------

static int NeoSetupMachine() {
  const bool cd = nNeoSystemKind & NEO_SYS_CD;
  CindSetRefreshRate(cd ? 59.5994811395202 : 59.18560606060606);

  int height = 224;
  CindDrvGetFullSize(&nNeoScreenWidth, &height);
  std::memset(QarnWideLayers, 0, sizeof(QarnWideLayers));
  std::memset(QarnWideSprites, 0, sizeof(QarnWideSprites));
  // A setting of 1 or 2 overrides the driver's own width; 0 keeps it.
  if (NeoOverscan == 1) nNeoScreenWidth = 304;
  if (NeoOverscan == 2) nNeoScreenWidth = 320;
  if (NeoOverscan != 0) CindDrvSetVisibleSize(nNeoScreenWidth, height);

  nNeoVBlankIRQLevel = 1;
  nNeoRasterIRQLevel = cd ? 3 : 2;

  // Has to come before Map68K and MapZ80, which hand the carved pointers to the CPUs.
  if (AllocBlock(pNeoRAMBlock, CarveRAMBlock)) return 1;

  SekInit(0, 0x68000);
  SekOpen(0);
  ZetInit(0);
  ZetOpen(0);
  if (cd) SekSetIrqCallback(NeoCDInterruptAck);
  SekSetCyclesScanline(768);
  Map68K();
  MapZ80();
  if (!cd) MapExtensionWindow();
  ZetClose();
  SekClose();

  const char* name = CindDrvGetTextA(DRV_NAME);
  auto is = [name](const char* s) { return name && std::strcmp(name, s) == 0; };
  bNeoSplitOnRaster = (is("moshougi") || is("neodrift") || is("zedblade") || is("crswd2bl")) ? 1 : 0;
  bNeoLineOffset3 = is("spinmast") ? 1 : 0;

  nNeoControlKind = int(CindDrvGetHardwareCode() & 0xF000);
  // Player 1's entries default to 0 and player 2's to 1; the branches below replace just the
  // entries that a special controller uses.
  for (int i = 0; i < 8; i++) {
    nNeoInputIndexP1[i] = 0;
    nNeoInputIndexP2[i] = 1;
  }
  if (cd) {
    nNeoInputIndexP1[4] = 16;
    nNeoInputIndexP2[4] = 17;
  } else if (nNeoControlKind == NEO_CTRL_MAHJONG) {
    nNeoInputIndexP1[1] = 16;
    nNeoInputIndexP1[2] = 17;
    nNeoInputIndexP1[4] = 18;
  } else if (nNeoControlKind == NEO_CTRL_TRACKBALL) {
    nNeoInputIndexP1[0] = 6;
    nNeoInputIndexP1[1] = 7;
  } else if (nNeoControlKind == NEO_CTRL_PADDLE) {
    nNeoInputIndexP1[0] = 6;
    nNeoInputIndexP2[0] = 7;
  }

  nNeoZ80Clock = 4000000;
  ZetOpen(0);
  if (cd) {
    // The shared buffer is passed for both sample types with the B size, as the A size is 0 on CD.
    CindYM2610Init(8000000, YM2610ADPCMBROM[0], &nNeoADPCMBROMSize[0], YM2610ADPCMBROM[0], &nNeoADPCMBROMSize[0],
                   NeoYM2610IRQHandler, 0);
  } else {
    CindYM2610Init(8000000, YM2610ADPCMAROM[0], &nNeoADPCMAROMSize[0], YM2610ADPCMBROM[0], &nNeoADPCMBROMSize[0],
                   NeoYM2610IRQHandler, 0);
  }
  CindYM2610SetRoute(0, 1.0, 1);
  CindYM2610SetRoute(1, 1.0, 2);
  CindYM2610SetRoute(2, 0.2, 3);
  CindTimerAttach(&ZetConfig, nNeoZ80Clock);
  ZetClose();

  if (Family() == NEO_FAMILY_MVS) {
    // Holds only while the text layer is set up; the slot goes back to 0 before the reset. The
    // chosen slots' text and sprites were already initialised in NeoInit's loop.
    nNeoActiveSlot = 8;
    NeoInitText(-1);
  } else {
    NeoInitText(0);
    NeoInitText(-1);
    NeoInitSprites(0);
  }

  if (!cd) {
    ZetOpen(0);
    NeoZ80InitBanks();
    ZetMapArea(0x0000, 0x7FFF, 0, NeoZ80ROMActive);
    ZetMapArea(0x0000, 0x7FFF, 2, NeoZ80ROMActive);
    ZetClose();
  }

  if (NeoInitPalette()) return 1;
  uPD4990AInit(12000000, SekTotalCyclesActive);

  nNeoCyclesSpeedAdjust = -1;
  bNeoMemoryCardInserted = bNeoMemoryCardWritable = cd ? 1 : 0;
  nNeoActiveSlot = 0;

  // Comes last because the reset switches the slot in and needs the maps, sound chip and palette
  // in place. It opens both CPUs itself, so they are left closed here.
  NeoResetSystem();
  return 0;
}

int NeoCDInit() {
  bNeoInitNested = false;
  nNeoSystemKind = NEO_SYS_CD;
  // CarveROMBlock and NeoSetupMachine read these sizes, so they are set before the allocation.
  nNeo68KROMSize[0] = 0x200000;
  nNeoSpriteROMSize[0] = 0x400000;
  nNeoTextROMSize[0] = 0x20000;
  nNeoADPCMAROMSize[0] = 0;
  nNeoADPCMBROMSize[0] = 0x100000;

  if (AllocBlock(pNeoROMBlock, CarveROMBlock)) return 1;
  // One buffer is program ROM, fixed area and active program at once; Map68K later maps it as RAM.
  Neo68KROMActive = Neo68KFix[0] = Neo68KROM[0];
  NeoVectorActive = NeoVector[0];
  NeoBiosVectorActive = NeoBiosVector[0];
  NeoZ80ROMActive = NeoZ80ROM[0];

  // A machine without its BIOS cannot start: no all-zero BIOS passes for a loaded one.
  if (NeoLoadBIOS(NeoCDBios & 3)) {
    cprintf(3, "Error loading bios!\n");
    return 1;
  }
  CindLoadRom(NeoZoomROM, 5, 1);

  // A Z80 jump to 0x0000 until the program uploads the sound driver.
  NeoZ80ROMActive[0] = 0xC3;
  NeoZ80ROMActive[1] = 0x00;
  NeoZ80ROMActive[2] = 0x00;
  bNeoZ80BIOSPresent = 0;

  // A tile takes 128 bytes: 0x400000 / 128 = 0x8000 tiles, hence a mask of 0x7FFF. The rounding
  // makes the mask a run of one bits for other sizes too.
  nNeoTileMask[0] = CindRoundPowerOf2(uint32_t(nNeoSpriteROMSize[0])) / 128 - 1;
  nNeoMaxTile[0] = nNeoSpriteROMSize[0] / 128;
  return NeoSetupMachine();
}

// The rows chosen for the multi-slot system's slots.
static bool SlotSelected(int slot) {
  // The sign is tested before the cast, which would otherwise turn a negative choice into a huge
  // row number. Either way out of range means an empty slot.
  return nCindDrvSelect[slot] >= 0 && uint32_t(nCindDrvSelect[slot]) < nCindDrvCount;
}

int NeoInit() {
  // Set ahead of the nested return, and later used by CarveRAMBlock to size the RAM and by Map68K
  // to decide whether to mirror it.
  nNeo68KRAMSize = (nNeo68KRAMHack || pDataRomDesc) ? 0x100000 : 0x10000;
  if (bNeoInitNested) return NeoLoadRoms();

  bNeoInitNested = true;
  nNeoSystemKind = Family() == NEO_FAMILY_PCB ? NEO_SYS_CART | NEO_SYS_PCB | NEO_SYS_MVS : NEO_SYS_CART;
  nNeoActiveSlot = 0;

  if (Family() == NEO_FAMILY_MVS) {
    // The loop points nCindDrvActive at each slot's game in turn; the system's own row has to be
    // put back on every way out, failures included.
    const uint32_t row = nCindDrvActive;
    for (int slot = 0; slot < NEO_MAX_SLOT; slot++) {
      if (!SlotSelected(slot)) continue;
      nCindDrvActive = uint32_t(nCindDrvSelect[slot]);
      nNeoActiveSlot = slot;
      NeoCallbackActive = &NeoCallback[slot];
      if (CindDrvCartridgeSetup(0)) {
        nCindDrvActive = row;
        bNeoInitNested = false;
        return 1;
      }
      NeoInitText(slot);
      NeoInitSprites(slot);
    }
    // Rounds up to a board of 1, 2, 4 or 6 slots by the highest one filled: games in slots 0 and 2
    // give 4.
    nNeoNumSlots = (SlotSelected(4) || SlotSelected(5))   ? 6
                   : (SlotSelected(2) || SlotSelected(3)) ? 4
                   : SlotSelected(1)                      ? 2
                                                          : 1;
    nCindDrvActive = row;
    if (CindDrvCartridgeSetup(1)) {
      bNeoInitNested = false;
      return 1;
    }
  } else if (NeoLoadRoms()) {
    bNeoInitNested = false;
    return 1;
  }
  bNeoInitNested = false;

  // Empty slots within the count get tables as well, because switching to one still maps its
  // vectors. On CD these tables come from the ROM block instead.
  for (int slot = 0; slot < nNeoNumSlots && slot < NEO_MAX_SLOT; slot++) {
    NeoVector[slot] = CindMalloc(0x400);
    NeoBiosVector[slot] = CindMalloc(0x400);
    if (!NeoVector[slot] || !NeoBiosVector[slot]) return 1;
    std::memset(NeoVector[slot], 0, 0x400);
    std::memset(NeoBiosVector[slot], 0, 0x400);
  }

  if (AllocBlock(pNeoROMBlock, CarveROMBlock)) return 1;

  const bool pcb = Family() == NEO_FAMILY_PCB;
  if (pcb) CindLoadRom(Neo68KBIOS, 0x80 + 36, 1);
  if (Family() == NEO_FAMILY_MVS) {
    CindLoadRom(NeoZ80BIOS, 37, 1);
    CindLoadRom(NeoTextROMBIOS, 38, 1);
    CindLoadRom(NeoZoomROM, 39, 1);
  } else {
    if (pcb) {
      bNeoZ80BIOSPresent = 0;
    } else {
      CindLoadRom(NeoZ80BIOS, 0x80 + 37, 1);
    }
    CindLoadRom(NeoTextROMBIOS, 0x80 + 38, 1);
    CindLoadRom(NeoZoomROM, 0x80 + 39, 1);
  }

  CindUpdateProgress(0.0, "Preprocessing text layer graphics...", 0);
  NeoDecodeTextBIOS(0, 0x20000, NeoTextROMBIOS);

  // Forces a real load into the newly zeroed block. NeoLoadBIOS then fills the vector tables, so
  // the slots' programs and tables must exist by now.
  nBIOS = 9999;
  if (NeoLoadBIOS(NeoSystem & 0x3F)) {
    cprintf(3, "Error loading bios!\n");
    return 1;
  }
  return NeoSetupMachine();
}

// ---- Exit and redraw --------------------------------------------------------------------------------

int NeoExit() {
  if (bNeoInitNested) return 0;
  bNeoInitNested = true;

  if (Family() == NEO_FAMILY_MVS) {
    // The slots are shut down with their own rows active, as in NeoInit, and the system's row is
    // restored afterwards.
    const uint32_t row = nCindDrvActive;
    for (int slot = 0; slot < NEO_MAX_SLOT; slot++) {
      if (!SlotSelected(slot)) continue;
      nCindDrvActive = uint32_t(nCindDrvSelect[slot]);
      if (CindDrvCartridgeSetup(2)) {
        nCindDrvActive = row;
        bNeoInitNested = false;
        return 1;
      }
    }
    nCindDrvActive = row;
  }

  uPD4990AExit();
  NeoExitPalette();
  CindYM2610Exit();
  ZetExit();
  SekExit();

  // Only cartridge buffers are freed singly. The CD's lie inside pNeoROMBlock and go with it
  // below.
  if (nNeoSystemKind & NEO_SYS_CART) {
    for (int slot = 0; slot < NEO_MAX_SLOT; slot++) {
      NeoExitSprites(slot);
      NeoExitText(slot);
      CindFree(NeoTextROM[slot]);
      nNeoTextROMSize[slot] = 0;
      CindFree(NeoSpriteROM[slot]);
      CindFree(Neo68KROM[slot]);
      CindFree(NeoVector[slot]);
      CindFree(NeoBiosVector[slot]);
      CindFree(NeoZ80ROM[slot]);
      // Without ADPCM-B ROMs both pointers name the ADPCM-A buffer: free it once.
      if (YM2610ADPCMBROM[slot] == YM2610ADPCMAROM[slot]) YM2610ADPCMBROM[slot] = nullptr;
      CindFree(YM2610ADPCMAROM[slot]);
      CindFree(YM2610ADPCMBROM[slot]);
    }
  } else {
    NeoExitSprites(0);
    NeoExitText(0);
    NeoCDForgetUploads();
  }

  CindFree(pNeoROMBlock);
  CindFree(pNeoRAMBlock);
  // The carved pointers die with their blocks.
  for (int slot = 0; slot < NEO_MAX_SLOT; slot++) {
    // Without this the next start could take a dead pointer for a filled slot, since
    // NeoUpdateVector and the slot switch test these for null.
    Neo68KROM[slot] = Neo68KFix[slot] = NeoVector[slot] = NeoBiosVector[slot] = NeoZ80ROM[slot] = nullptr;
    NeoSpriteROM[slot] = NeoTextROM[slot] = YM2610ADPCMAROM[slot] = YM2610ADPCMBROM[slot] = nullptr;
  }
  Neo68KBIOS = NeoZ80BIOS = NeoTextROMBIOS = NeoZoomROM = nullptr;
  NeoPalSrc[0] = NeoPalSrc[1] = nullptr;
  NeoGraphicsRAM = Neo68KRAM = NeoZ80RAM = NeoNVRAM = NeoExtraNVRAM = NeoMemoryCard = nullptr;
  NeoSpriteRAM = NeoTextRAM = NeoSpriteRAMDecoded = nullptr;

  // Drops the game's hooks so that they are not called for the next one loaded.
  std::memset(NeoCallback, 0, sizeof(NeoCallback));
  NeoCallbackActive = &NeoCallback[0];
  nNeoTextROMSize[0] = 0;
  nBIOS = 9999;
  nNeoActiveSlot = 0;
  NeoVectorActive = NeoBiosVectorActive = Neo68KROMActive = NeoZ80ROMActive = nullptr;
  nNeo68KROMSize[0] = 0;
  bNeoInitNested = false;
  bDisableNeoWatchdog = false;

  NeoCDInfo_Exit();

  s1945pmode = cphdmode = grimhly2mode = vlinermode = 0;
  // Cleared after the branch above has used it to tell which buffers to free.
  nNeoSystemKind = 0;
  nNeo68KRAMSize = 0;
  nNeo68KRAMHack = 0;
  return 0;
}

int NeoRender() {
  if (!pCindDraw) return 0;
  NeoUpdatePalette();
  NeoClearScreen();
  if (bNeoEnableGraphics == 1) {
    nSliceStart = 16;
    nSliceEnd = 240;
    nSliceSize = 224;
    if (bNeoEnableSprites == 1) NeoRenderSprites();
    if (bNeoEnableText == 1) NeoRenderText();
  }
  return 0;
}
