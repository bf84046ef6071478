// The Neo Geo CD controller: the register block at 0xFF0000, the CD-ROM decoder model, DMA, the
// transfer window at 0xE00000, the drive link and the pacing of sectors and CD interrupts.
#pragma once

#include <cstdint>

#include "cdimage/cd_drive.h"
#include "cdimage/cd_info.h"
#include "cind/cind_log.h"

enum { NEO_CD_SECTOR = 2352 };

// Controller state; every name is also its state-scan name.
extern int32_t nff0002;  // CD interrupt enables: 0x500 the decoder tick, 0x50 the drive-link tick
extern int32_t nff0004;  // bits 0x30 gate the VBlank interrupt
extern int32_t bNeoCDIRQEnabled;
extern int32_t nNeoCDIRQVector;
extern int32_t nNeoCDCyclesIRQ;  // 68000 cycles until the next CD tick
extern int32_t nNeoCDMode;
extern int32_t nLC8951Register;
extern int32_t LC8951RegistersR[16];
extern int32_t LC8951RegistersW[16];
extern uint8_t NeoCDSectorData[NEO_CD_SECTOR];
extern int32_t NeoCDSectorLBA;
extern int32_t NeoCDSectorMin, NeoCDSectorSec, NeoCDSectorFrm;
extern uint8_t bNeoCDLoadSector;
extern int32_t NeoCDAssyStatus;  // 1 busy, 4 paused, 9 idle, 0x90 stopped
extern uint8_t NeoCDCommsCommandFIFO[10];
extern uint8_t NeoCDCommsStatusFIFO[10];
extern int32_t NeoCDCommsWordCount;
extern uint8_t bNeoCDCommsClock;
extern int32_t NeoCDDMAAddress1, NeoCDDMAAddress2;
extern int32_t NeoCDDMAValue1, NeoCDDMAValue2;
extern int32_t NeoCDDMACount;
extern int32_t NeoCDDMAMode;
extern int32_t nActiveTransferArea;  // 0 sprite, 1 ADPCM, 4 Z80, 5 fix RAM; anything else nothing
extern int32_t nSpriteTransferBank;  // byte offset of the sprite RAM megabyte in the window; -1 none yet
extern int32_t nADPCMTransferBank;   // byte offset of the ADPCM RAM half in the window; -1 none yet
extern uint8_t nTransferWriteEnable;
extern uint8_t NeoCDOBJBankUpdate[4];
extern int32_t nNeoCDSpriteSlot;
extern int32_t nNeoCDTextSlot;
extern int32_t NeoCDVectorSwitch;  // 0: the BIOS's vectors at 0x000000-0x00007F, 1: the game's
// The drive link's lines, which a program can repeat for ever (a machine reset forgets them).
extern CindLogRepeats NeoCDLogLines;

// Bus accesses the DMAs made since the host frame began (every host frame starts it at 0, so it
// is no state), and those a host frame carries before a DMA holds the 68000 until the next one:
// about what the bus does in a frame (4 clocks an access, 50,688 a frame), rounded up so that a
// disc's Super Speed loading, a few sectors a machine frame, is never held.
extern int32_t nNeoCDBusAccessesThisFrame;
constexpr int32_t kNeoCDFrameBusAccesses = 0x10000;

// Audio sectors the drive's play commands read since the host frame began (no state, as above),
// and those a host frame carries before a play holds the 68000 to the frame's end, "Super Speed"
// included: a real drive seeks for longer than a frame before it plays, so two plays' reads a host
// frame are more than a disc asks, whatever positions a program names.
extern int32_t nNeoCDPlaySectorsThisFrame;
constexpr int32_t kNeoCDFramePlaySectors = 2 * CDEMU_AUDIO_SECTORS;

// Work done by the handlers that could redo it over whole buffers, counted for the tests that
// bound it; no state.
struct NeoWorkCounts {
  uint64_t fixTilesDecoded;      // fix tiles decoded from the fix RAM
  uint64_t spriteBytesExamined;  // sprite RAM bytes compared with what was decoded, or decoded
  uint64_t dmaUnits;             // DMA units moved
  uint64_t spriteStrips;         // list positions the sprite walks went through, drawing or not
  uint64_t spriteStripsDrawn;    // ... of those that drew
};
extern NeoWorkCounts NeoWork;

// 68000 handlers: registers (slot 7), vectors (slot 4), transfer window (slot 6), memory card (slot 2).
uint16_t NeoCDReadWord(uint32_t address);
uint8_t NeoCDReadByte(uint32_t address);
void NeoCDWriteWord(uint32_t address, uint16_t value);
void NeoCDWriteByte(uint32_t address, uint8_t value);
uint16_t NeoCDVectorReadWord(uint32_t address);
uint8_t NeoCDVectorReadByte(uint32_t address);
uint16_t NeoCDTransferReadWord(uint32_t address);
uint8_t NeoCDTransferReadByte(uint32_t address);
void NeoCDTransferWriteWord(uint32_t address, uint16_t value);
void NeoCDTransferWriteByte(uint32_t address, uint8_t value);
uint8_t NeoCDMemcardReadByte(uint32_t address);
void NeoCDMemcardWriteByte(uint32_t address, uint8_t value);

void NeoCDUpdatePosition();
void NeoCDResetLC8951();
// The checked start of a sector DMA inside NeoCDSectorData, or null when none may run.
uint8_t* NeoCDDMASource();
// While a DMA waits for the bus the 68000 waits with it; resuming moves what the frame's bus time
// carries.
bool NeoCDDMAWaits();
void NeoCDResumeDMA();
// Decodes one megabyte bank of the sprite RAM into slot 0's tiles and updates slot 0's tile flags
// of it.
void NeoCDDecodeSpriteBank(int bank);
// Decodes the whole fix RAM into slot 0's tiles (with the tile modes of the slot selected).
void NeoCDDecodeFixRAM();
// The tiles uploads ended since a picture last drew, decoded into slot 0 for the picture about to
// draw (sprite tiles, fix tiles); nothing while an upload is open, as the slot draws nothing then.
void NeoCDDecodeUploads();
void NeoCDDecodeUploadedFix();
// The machine goes: nothing waits for its pictures.
void NeoCDForgetUploads();
// The controller's share of the machine reset: every variable above to its power-on value, the
// decoder reset, the drive stopped.
void NeoCDReset();

// Drive link (0xFF0161, 0xFF0163, 0xFF0165) and the pacing inside the 68000's run.
uint8_t NeoCDCommsRead();
void NeoCDCommsWrite(uint8_t value);
void NeoCDCommsClock(uint8_t value);
// The CD system's NeoRunSlice: runs the 68000 for cycles in pieces that end at CD ticks.
void NeoCDRunSlice(int32_t cycles);
// The checksum nibble of nibbles 0-8 of a packet.
uint8_t NeoCDCommsChecksum(const uint8_t* nibbles);
