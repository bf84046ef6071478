// The Neo Geo machine: cartridge and CD systems share one set of slots, memory blocks, ports and
// one frame loop. This header holds what the machine's files, the CD hardware and the video
// layers share.
#pragma once

#include <cstdint>
#include <cstring>

#include "cind/cind_driver.h"
#include "qarn/export.h"

// ---- System kind, slots and per-game hooks ------------------------------------------------------

// Bits of nNeoSystemKind; the machine tests these, never the driver row.
enum : int {
  NEO_SYS_MVS = 0x01,
  NEO_SYS_AES = 0x02,
  NEO_SYS_CART = 0x04,
  NEO_SYS_PCB = 0x08,
  NEO_SYS_CD = 0x10,
};

// Hardware families ((code >> 16) & 0x7FFF).
enum : uint32_t {
  NEO_FAMILY_CART = 0x0501,
  NEO_FAMILY_MVS = 0x0502,
  NEO_FAMILY_CD = 0x0503,
  NEO_FAMILY_PCB = 0x0504,
};

// Control kinds (hardware code & 0xF000).
enum : int {
  NEO_CTRL_PADDLE = 0x1000,
  NEO_CTRL_TRACKBALL = 0x2000,
  NEO_CTRL_4PLAYER = 0x3000,
  NEO_CTRL_MAHJONG = 0x4000,
  NEO_CTRL_GAMBLING = 0x5000,
  NEO_CTRL_6000 = 0x6000,
  NEO_CTRL_8000 = 0x8000,
};

constexpr int NEO_MAX_SLOT = 8;

// The six per-game hooks, in slot order; any may be null.
struct NEO_CALLBACK {
  void (*OnRomsLoaded)();
  void (*OnReset)();
  void (*OnMapHandlers)();
  void (*OnUnmapHandlers)();
  void (*OnMapBank)();
  int (*OnScan)(int action, int* minVersion);
};

// Bytes that NeoLoadRoms adds to the computed sizes, then zeroes.
struct NeoReallocInfo {
  int32_t nProgram;
  int32_t nText;
  int32_t nSprites;
  int32_t nADPCMA;
  int32_t nADPCMB;
};

extern NEO_CALLBACK NeoCallback[NEO_MAX_SLOT];
extern NEO_CALLBACK* NeoCallbackActive;
extern NeoReallocInfo* pNRI;

extern int nNeoSystemKind;
extern int nNeoControlKind;
extern int nNeoActiveSlot;
QARN_API uint8_t nNeoNumSlots;  // a DIP byte of the multi-slot row
extern bool bNeoInitNested;
extern int nBIOS;  // the 68K BIOS in Neo68KBIOS; 9999 when none is loaded

// Per-slot regions (the CD system uses slot 0).
extern uint8_t* Neo68KROM[NEO_MAX_SLOT];
extern uint8_t* Neo68KFix[NEO_MAX_SLOT];
extern int nNeo68KROMSize[NEO_MAX_SLOT];
extern uint8_t* NeoVector[NEO_MAX_SLOT];
extern uint8_t* NeoBiosVector[NEO_MAX_SLOT];
extern uint8_t* NeoZ80ROM[NEO_MAX_SLOT];
extern uint8_t* YM2610ADPCMAROM[NEO_MAX_SLOT];
extern int nNeoADPCMAROMSize[NEO_MAX_SLOT];
extern uint8_t* YM2610ADPCMBROM[NEO_MAX_SLOT];
extern int nNeoADPCMBROMSize[NEO_MAX_SLOT];
extern uint8_t* NeoSpriteROM[NEO_MAX_SLOT];
extern int nNeoSpriteROMSize[NEO_MAX_SLOT];
extern uint8_t* NeoTextROM[NEO_MAX_SLOT];
extern int nNeoTextROMSize[NEO_MAX_SLOT];
extern uint32_t nNeoTileMask[NEO_MAX_SLOT];
extern int nNeoMaxTile[NEO_MAX_SLOT];
extern int nAllCodeSize;

// The active slot's copies.
extern uint8_t* Neo68KROMActive;
extern uint8_t* NeoZ80ROMActive;
extern uint8_t* NeoVectorActive;
extern uint8_t* NeoBiosVectorActive;

// Board memory, once per machine.
extern uint8_t* Neo68KBIOS;      // 512 KB
extern uint8_t* NeoZ80BIOS;      // 128 KB
extern uint8_t* NeoTextROMBIOS;  // 128 KB, decoded BIOS fix tiles
extern uint8_t* NeoZoomROM;      // 128 KB
extern uint8_t bNeoZ80BIOSPresent;
extern uint8_t* pNeoROMBlock;
extern uint8_t* pNeoRAMBlock;

// RAM block.
QARN_API uint8_t* NeoPalSrc[2];
extern uint8_t* NeoGraphicsRAM;  // 0x20000 bytes of video RAM
extern uint8_t* Neo68KRAM;
extern uint8_t* NeoZ80RAM;
extern uint8_t* NeoNVRAM;
extern uint8_t* NeoExtraNVRAM;
extern uint8_t* NeoMemoryCard;
extern uint8_t* NeoSpriteRAM;  // CD: sprite tiles as the program loads them (4 MB)
extern uint8_t* NeoSpriteRAMDecoded;  // CD: the sprite RAM as slot 0's tiles were last decoded from
extern uint8_t* NeoTextRAM;    // CD: fix tiles as the program loads them (128 KB)
extern int nNeo68KRAMSize;
extern uint8_t nNeo68KRAMHack;
extern uint8_t bNeoMemoryCardInserted;
extern uint8_t bNeoMemoryCardWritable;

// Globals that per-game set-up code writes.
extern int vlinermode;
extern bool bDisableNeoWatchdog;
extern int grimhly2mode;
extern int s1945pmode;
extern int cphdmode;

// Picture width in pixels, also the row pitch of every layer.
QARN_API int32_t nNeoScreenWidth;

// ---- Driver rows and shared lists (d_neogeo) -----------------------------------------------------

constexpr int NEO_BIOS_ROMS = 40;       // cartridge rows answer ROM index 0x80 + i with entry i
constexpr int NEO_DEFAULT_INPUTS = 34;
constexpr int NEO_DEFAULT_DIPS = 87;

extern CindRomDesc neogeoBiosRomList[NEO_BIOS_ROMS];
extern CindInputDesc neogeoInputList[NEO_DEFAULT_INPUTS];
extern CindDIPDesc neogeoDIPList[NEO_DEFAULT_DIPS];

QARN_API CindDriver CindDrvNeoGeo;
QARN_API CindDriver CindDrvNeoGeoMVS;
QARN_API CindDriver CindDrvNeocdz;

// ---- Set-up, exit, BIOS and vectors (neo_run) ----------------------------------------------------

QARN_API int NeoCDInit();
QARN_API int NeoInit();
QARN_API int NeoExit();
QARN_API int NeoRender();
QARN_API int NeoScan(int action, int* minVersion);
int NeoLoadBIOS(int index);
void NeoUpdateVector();
void NeoMapVectorTable(bool boardVectors);
bool IsNeoGeoCD();
// The program's id word at 0x000108, read through the 68000's bus; 0 before any 68000 exists.
uint16_t NeoGameId();

// ---- Frame loop, timing and interrupts (neo_frame) -----------------------------------------------

QARN_API int NeoFrame();
// "Super Speed" loading runs at most this many machine frames in one call of NeoFrame.
constexpr int NEO_SUPER_SPEED_FRAMES = 15;
void NeoRunSlice(int cycles);
void NeoApplyInterrupts(uint16_t value);
int NeoCDInterruptAck(int level);
uint16_t NeoVideoRegisterReadWord(uint32_t address);
uint8_t NeoVideoRegisterReadByte(uint32_t address);
void NeoVideoRegisterWriteWord(uint32_t address, uint16_t value);
void NeoVideoRegisterWriteByte(uint32_t address, uint8_t value);

extern int32_t nNeoCyclesPerFrame[2];  // [0] 68000, [1] Z80
// The open 68000 sits out the rest of the machine frame (work past a host frame's allowance).
void NeoHold68000ToFrameEnd();
extern int32_t nNeoCyclesSpeedAdjust;
extern int32_t nNeoZ80Clock;
extern int32_t nNeoCDIRQPeriod;
extern int32_t nCyclesExtra[2];
extern int32_t nCycles68KSync;
extern int32_t nNeoWatchdog;
extern int32_t nIRQAcknowledge;
extern int32_t nIRQControl;
extern int32_t nIRQOffset;
extern int32_t nIRQCycles;
extern int32_t nNeoRasterIRQLevel;
extern uint8_t nNeoVBlankIRQLevel;
extern int32_t nNeoSegmentEnd;
extern int32_t nNeoFrameEnd;
extern uint8_t bNeoRenderFrame;
extern uint8_t bNeoSplitOnRaster;
extern uint8_t bNeoSplitOnWrite;
extern uint8_t bNeoDrawPending;
extern uint8_t bNeoLineOffset3;
extern uint8_t bNeoFastLoadActive;
extern int32_t nSpriteFrameSpeed;
extern int32_t nSpriteFrameTimer;
extern int32_t nNeoSpriteFrame;
extern uint16_t* NeoGraphicsRAMBank;
extern uint16_t NeoGraphicsRAMPointer;
extern int32_t nNeoGraphicsModulo;
extern uint8_t bNeoEnableGraphics;
extern uint8_t bNeoEnableSprites;
extern uint8_t bNeoEnableText;

// Mode register bits (nIRQControl).
enum : int32_t {
  NEO_IRQ_ANIM_STOP = 0x08,
  NEO_IRQ_TIMER_ENABLE = 0x10,
  NEO_IRQ_RELOAD_ON_WRITE = 0x20,
  NEO_IRQ_RELOAD_AT_VBLANK = 0x40,
  NEO_IRQ_RELOAD_REPEAT = 0x80,
};
constexpr int32_t NEO_IRQ_NONE = 0x7FFFFFFF;  // nIRQCycles: no raster interrupt due

// ---- I/O ports, sound link and board ports (neo_io) ----------------------------------------------

uint16_t NeoIOReadWord(uint32_t address);
uint8_t NeoIOReadByte(uint32_t address);
void NeoIOWriteByte(uint32_t address, uint8_t value);
void neogeoWriteWord(uint32_t address, uint16_t value);
void NeoSRAMWriteWord(uint32_t address, uint16_t value);
void NeoSRAMWriteByte(uint32_t address, uint8_t value);
uint8_t NeoMemcardReadByte(uint32_t address);
void NeoMemcardWriteByte(uint32_t address, uint8_t value);
uint8_t NeoZ80In(uint16_t port);
uint8_t NeoCDZ80In(uint16_t port);
void NeoZ80Out(uint16_t port, uint8_t value);
void NeoYM2610IRQHandler(int chip, int state);
uint8_t NeoVLinerReadByte(uint32_t address);
uint16_t NeoVLinerReadWord(uint32_t address);
uint8_t NeoVLinerReadStatusByte(uint32_t address);
// Runs the Z80 and the sound timers up to the open 68000's time.
void NeoSyncZ80();
// The Z80's four ROM windows: the initial banks (2, 6, 14, 30) mapped anew, or only where the bank
// changes (the windows show the active ROM already), or the current numbers mapped again.
void NeoZ80InitBanks();
void NeoZ80ResetBanks();
void NeoZ80MapBanks();
// The Z80's 0x0000-0x7FFF: the board ROM while it is banked in, else the program's.
void NeoZ80MapLow();

extern int32_t nInputSelect;
extern uint8_t nSoundLatch;
extern uint8_t nSoundReply;
extern int32_t nSoundStatus;
extern int32_t bZ80NMIEnable;
extern uint8_t bSRAMWritable;
extern uint8_t nLEDLatch;
extern uint8_t nLED[3];
extern int32_t nZ80Bank0, nZ80Bank1, nZ80Bank2, nZ80Bank3;
extern uint8_t bZ80BoardROMBankedIn;
extern uint8_t b68KBoardROMBankedIn;
extern uint8_t bBIOSTextROMEnabled;
extern int32_t nNeoInputIndexP1[8];
extern int32_t nNeoInputIndexP2[8];

// ---- Inputs (neo_input) --------------------------------------------------------------------------

// Host input bytes, one per input (1 = pressed), written by the core interface before each frame.
QARN_API uint8_t NeoJoy1[8];
QARN_API uint8_t NeoJoy2[8];
QARN_API uint8_t NeoJoy3[8];
QARN_API uint8_t NeoJoy4[8];
QARN_API uint8_t NeoButton1[32];
QARN_API uint8_t NeoButton2[8];
QARN_API uint8_t NeoButton3[8];
QARN_API uint8_t NeoButton4[8];
QARN_API uint16_t NeoAxis[2];
QARN_API uint8_t NeoDiag[2];
QARN_API uint8_t NeoDebugDip[2];
QARN_API uint8_t NeoReset;
QARN_API uint8_t NeoSystem;
QARN_API uint8_t NeoCDBios;
QARN_API uint8_t NeoOverscan;
QARN_API uint8_t NeoFakeDip1;
QARN_API uint8_t NeoUniHW;

// Packed port bytes; the ports return them inverted.
QARN_API uint8_t NeoInput[32];
extern uint8_t* NeoInputBank;
extern uint8_t NeoDebugDipSeen[2];
extern int32_t nAnalogAxis[2];

void NeoPackInputs(int group);
// The frame loop's input step.
void NeoUpdateInputs();
// Zeroes the cleaning state (reset).
void NeoClearInputState();

// ---- Reset, slots and banks (neo_reset) ----------------------------------------------------------

void NeoResetSystem();
// Makes the active slot's maps and puts its banks and hooks in place. A slot whose maps the last
// switch made, without hooks of its own or a gambling board, keeps them and gets only what the
// switch changes beside them; true when it remapped the slot whole.
bool NeoSwitchCartridgeSlot();
// The slot select register: a host frame carries a few whole remaps, then the 68000 waits for the
// next one.
void NeoSelectCartridgeSlot(int slot);
void NeoMap68KFix();
// The selected bank mapped directly into the program window at 0x200000.
void NeoMapBank();
// The host frame's allowances of whole slot remaps and direct bank remaps start again; a window
// that was served through handlers is mapped directly again.
void NeoCartMapsNewFrame();
// After a state load: the next slot switch remaps whole, and the allowances start again.
void NeoCartMapsLoaded();
void NeoBankSwitchWriteWord(uint32_t address, uint16_t value);
void NeoBankSwitchWriteByte(uint32_t address, uint8_t value);
// The Neo Geo's AES/MVS choice for a BIOS number (reset and state load).
int NeoSystemKindFromBIOS(int bios);
// A cartridge's AES or MVS kind from its BIOS (PCB and CD kinds stay).
void NeoRefreshSystemKind();

extern int32_t nNeo68KROMBank;

// ---- Palette (neo_palette) -----------------------------------------------------------------------

QARN_API uint32_t* NeoPalette;
QARN_API int32_t nNeoPaletteBank;
QARN_API int32_t bNeoDarkenPalette;
QARN_API uint8_t NeoRecalcPalette;
extern uint32_t* NeoPalHost[2];
extern uint16_t* NeoPalLastWord[2];
extern double NeoPalWeights[6];
extern double NeoPalWeightsDark[6];

int NeoInitPalette();
void NeoExitPalette();
int NeoUpdatePalette();
void NeoSetPalette();
// Shows bank 0 or 1 to the 68000 at 0x400000 and to the layers; the 68000 is open.
void NeoMapPaletteBank(int bank);
uint32_t NeoPalConvert(uint16_t colour);
void NeoPalWriteByte(uint32_t address, uint8_t value);
void NeoPalWriteWord(uint32_t address, uint16_t value);

// ---- ROM loading and tile decoding (neogeo) ------------------------------------------------------

int NeoLoadRoms();
int NeoLoadCode(int first, int count, uint8_t* dest);
int NeoLoadSprites(int first, int count, uint8_t* dest, uint32_t spriteSize);
int NeoLoadADPCM(int first, int count, uint8_t* dest);
void NeoDecodeSprites(uint8_t* data, int length);
void NeoDecodeSpritesCD(const uint8_t* source, uint8_t* dest, int length);
// A tile of `bytes` bytes (a multiple of 8) that draws nothing: every pen 0.
inline bool NeoTileBlank(const uint8_t* tile, int bytes) {
  uint64_t any = 0;
  for (int i = 0; i < bytes; i += 8) {
    uint64_t w;
    std::memcpy(&w, tile + i, 8);
    any |= w;
  }
  return any == 0;
}
void NeoClearScreen();
// The colour the clear fills the frame with, and the fill itself.
uint32_t NeoClearColour();
void NeoClearScreenWith(uint32_t colour);
