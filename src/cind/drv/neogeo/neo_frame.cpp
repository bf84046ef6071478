// The frame loop: 264 scanlines of 68000 time in slices that end at scanline events, the raster
// and VBlank interrupts, the video registers at 0x3C0000, and the end-of-frame sound and CD work.
#include <cstring>

#include "cind/cind.h"
#include "cind/snd/cind_timer.h"
#include "cind/snd/cind_ym2610.h"
#include "cdimage/cd_drive.h"
#include "cind/drv/neogeo/neo_cd.h"
#include "cind/drv/neogeo/neo_picture.h"
#include "cind/drv/neogeo/neo_sprite.h"
#include "cind/drv/neogeo/neo_text.h"
#include "cind/drv/neogeo/neo_upd4990a.h"
#include "cind/drv/neogeo/neo_wide.h"
#include "cind/drv/neogeo/neo_wide_memory.h"
#include "cind/drv/neogeo/neogeo.h"
#include "cpu/m68000/sek.h"
#include "cpu/z80_intf.h"

int32_t nNeoCyclesPerFrame[2];
int32_t nNeoCDIRQPeriod = 53333;
int32_t nCyclesExtra[2];
int32_t nCycles68KSync = 0;
int32_t nNeoWatchdog = 0;
int32_t nIRQAcknowledge = 0x3F;
int32_t nIRQControl = 0;
int32_t nIRQOffset = 0;
int32_t nIRQCycles = NEO_IRQ_NONE;
int32_t nNeoSegmentEnd = 0;
int32_t nNeoFrameEnd = 0;
uint8_t bNeoRenderFrame = 0;
uint8_t bNeoSplitOnWrite = 0;
uint8_t bNeoDrawPending = 0;
uint8_t bNeoFastLoadActive = 0;
int32_t nSpriteFrameSpeed = 4;
int32_t nSpriteFrameTimer = 0;
int32_t nNeoSpriteFrame = 0;
uint16_t* NeoGraphicsRAMBank = nullptr;
uint16_t NeoGraphicsRAMPointer = 0;
int32_t nNeoGraphicsModulo = 0;
uint8_t bNeoEnableGraphics = 1;
uint8_t bNeoEnableSprites = 1;
uint8_t bNeoEnableText = 1;

static inline int32_t Cycles() { return SekTotalCyclesActive(); }

// Beam line at cycle c: a frame begins at line 248.
static inline int32_t BeamLine(int32_t c) { return (c / nSekCyclesScanline + 248) % 264; }

// The raster timer counts at half the 68000 clock at normal speed; too long a period never fires.
static int64_t TimerPeriod(int64_t x) {
  const int64_t t = x * nCindCPUSpeedAdjust / 128;
  return t > NEO_IRQ_NONE ? NEO_IRQ_NONE : t;
}

// A due time past the largest count means no interrupt this frame.
static int32_t DueTime(int64_t at) { return at >= NEO_IRQ_NONE ? NEO_IRQ_NONE : int32_t(at); }

static bool IsCD() { return nNeoSystemKind & NEO_SYS_CD; }

// ---- Interrupts -------------------------------------------------------------------------------------

// Video interrupts not yet acknowledged stay raised.
static void RaiseUnacknowledgedVideoInterrupts() {
  if (!(nIRQAcknowledge & 1)) SekSetIRQLine(3, 1);
  if (!(nIRQAcknowledge & 2)) SekSetIRQLine(nNeoRasterIRQLevel, 1);
  if (!(nIRQAcknowledge & 4)) SekSetIRQLine(nNeoVBlankIRQLevel, 1);
}

void NeoApplyInterrupts(uint16_t value) {
  nIRQAcknowledge |= value & 0x3F;
  if ((nIRQAcknowledge & 0x3F) == 0x3F) {
    SekSetIRQLine(7, 0);
    return;
  }
  if ((nIRQAcknowledge & 7) != 7) {
    RaiseUnacknowledgedVideoInterrupts();
    return;
  }
  // The CD interrupts wait until the video interrupts are acknowledged.
  if (!(nIRQAcknowledge & 0x08)) {
    nNeoCDIRQVector = 23;
  } else if (!(nIRQAcknowledge & 0x10)) {
    nNeoCDIRQVector = 22;
  } else {
    nNeoCDIRQVector = 21;
  }
  SekSetIRQLine(2, 1);
}

int NeoCDInterruptAck(int level) {
  switch (level) {
    case 1: return 26;
    case 2: return nNeoCDIRQVector;
    case 3: return 25;
    default: return -1;
  }
}

static void RaiseRasterInterrupt() {
  nIRQAcknowledge &= ~2;
  SekSetIRQLine(nNeoRasterIRQLevel, 1);
  if (nIRQControl & NEO_IRQ_RELOAD_REPEAT) nIRQCycles = DueTime(int64_t(nIRQCycles) + TimerPeriod(int64_t(nIRQOffset) + 1));
}

// ---- Video registers --------------------------------------------------------------------------------

void NeoVideoRegisterWriteWord(uint32_t address, uint16_t value) {
  switch (address & 0x0E) {
    case 0x0:
      NeoGraphicsRAMPointer = uint16_t(value << 1);
      NeoGraphicsRAMBank = reinterpret_cast<uint16_t*>(NeoGraphicsRAM + ((value & 0x8000) ? 0x10000 : 0));
      break;
    case 0x2: {
      // Sprite X positions (SCB4) of the widescreen game feed the capture before the store.
      const bool upper = reinterpret_cast<uint8_t*>(NeoGraphicsRAMBank) != NeoGraphicsRAM;
      if (upper && NeoGraphicsRAMPointer >= 0x800 && NeoGraphicsRAMPointer <= 0xAFF && QarnWideGameRunning()) {
        NeoPictureWideCapture();
        QarnWideCapture((NeoGraphicsRAMPointer - 0x800) / 2);
      }
      QarnWideTraceWrite(value);
      uint8_t* word = reinterpret_cast<uint8_t*>(NeoGraphicsRAMBank) + NeoGraphicsRAMPointer;
      uint16_t was;
      std::memcpy(&was, word, 2);
      NeoPictureVideoWord(uint32_t(word - NeoGraphicsRAM), was, value);
      std::memcpy(word, &value, 2);
      NeoGraphicsRAMPointer = uint16_t(NeoGraphicsRAMPointer + nNeoGraphicsModulo);
      bNeoDrawPending |= bNeoSplitOnWrite;
      break;
    }
    case 0x4: nNeoGraphicsModulo = int16_t(value) * 2; break;
    case 0x6:
      nSpriteFrameSpeed = value >> 8;
      // Enabling the timer with a due time inside the current run cuts the run there.
      if ((value & NEO_IRQ_TIMER_ENABLE) && !(nIRQControl & NEO_IRQ_TIMER_ENABLE) && nIRQCycles < nNeoSegmentEnd) {
        SekRunAdjust(nIRQCycles - nNeoSegmentEnd);
      }
      nIRQControl = value;
      break;
    case 0x8: nIRQOffset = (nIRQOffset & 0xFFFF) | ((value & 0x7FFF) << 16); break;
    case 0xA:
      nIRQOffset = (nIRQOffset & 0x7FFF0000) | value;
      if (nIRQControl & NEO_IRQ_RELOAD_ON_WRITE) {
        nIRQCycles = DueTime(int64_t(Cycles()) + TimerPeriod(int64_t(nIRQOffset) + 8));
        if (nIRQCycles < nNeoSegmentEnd) SekRunAdjust(nIRQCycles - nNeoSegmentEnd);
      }
      break;
    case 0xC:
      if (IsNeoGeoCD()) {
        NeoApplyInterrupts(value);
        break;
      }
      nIRQAcknowledge |= value & 7;
      if ((nIRQAcknowledge & 7) == 7) {
        SekSetIRQLine(7, 0);
      } else {
        RaiseUnacknowledgedVideoInterrupts();
      }
      break;
    default: break;
  }
}

void NeoVideoRegisterWriteByte(uint32_t address, uint8_t value) {
  if (!(address & 1)) NeoVideoRegisterWriteWord(address, uint16_t(value * 0x101));
  bNeoDrawPending |= bNeoSplitOnWrite;
}

uint16_t NeoVideoRegisterReadWord(uint32_t address) {
  switch (address & 0x06) {
    case 0x0:
    case 0x2: {
      uint16_t v;
      std::memcpy(&v, reinterpret_cast<uint8_t*>(NeoGraphicsRAMBank) + NeoGraphicsRAMPointer, 2);
      return v;
    }
    case 0x4: return uint16_t(nNeoGraphicsModulo / 2);
    default: return uint16_t(((BeamLine(Cycles()) + 248) << 7) | (nNeoSpriteFrame & 7));
  }
}

uint8_t NeoVideoRegisterReadByte(uint32_t address) {
  if (address & 1) return 0xFF;
  if ((address & 0x06) == 0x06) return uint8_t((BeamLine(Cycles()) + 248) >> 1);
  return uint8_t(NeoVideoRegisterReadWord(address) >> 8);
}

// ---- Slices -----------------------------------------------------------------------------------------

void NeoRunSlice(int cycles) {
  if (IsCD()) {
    NeoCDRunSlice(cycles);
    return;
  }
  SekRun(cycles);
}

// The next slice runs to the raster timer when it falls inside the segment.
static int32_t SliceToTimerOrEnd(int32_t cyc) {
  if (cyc < nIRQCycles && nIRQCycles <= nNeoSegmentEnd) return nIRQCycles - cyc;
  return nNeoSegmentEnd - cyc;
}

static void RunBlankSegment() {
  for (int32_t cyc = Cycles(); cyc < nNeoSegmentEnd; cyc = Cycles()) {
    if ((nIRQControl & NEO_IRQ_TIMER_ENABLE) && cyc >= nIRQCycles) RaiseRasterInterrupt();
    NeoRunSlice(SliceToTimerOrEnd(cyc));
  }
}

// Draws the sprites from the last band's end to `offset` lines above the beam; `asked`: a video
// register write asked for the band.
static void DrawBand(int32_t offset, bool asked = false) {
  nSliceStart = nSliceEnd;
  int32_t end = BeamLine(Cycles()) + offset + 3 * bNeoLineOffset3;
  nSliceEnd = end >= 240 ? 240 : end;
  nSliceSize = nSliceEnd - nSliceStart;
  if (nSliceSize > 0 && bNeoEnableSprites == 1 && pCindDraw) NeoPictureBand(asked);
}

static void RunPictureSegment() {
  nNeoSegmentEnd = nNeoFrameEnd;
  for (int32_t cyc = Cycles(); cyc < nNeoFrameEnd; cyc = Cycles()) {
    if ((nIRQControl & NEO_IRQ_TIMER_ENABLE) && cyc >= nIRQCycles) {
      RaiseRasterInterrupt();
      bNeoDrawPending = bNeoRenderFrame;
    }
    if (bNeoDrawPending) DrawBand(-5);
    bNeoDrawPending = 0;
    NeoRunSlice(SliceToTimerOrEnd(cyc));
  }
}

// Line by line, for the games whose raster effects need it.
static void RunPictureSegmentPerLine() {
  const int32_t L = nSekCyclesScanline;
  int32_t fired = nIRQCycles - 1;
  for (int32_t cyc = Cycles(); cyc < nNeoFrameEnd; cyc = Cycles()) {
    // `fired` keeps one due time from firing twice.
    if ((nIRQControl & NEO_IRQ_TIMER_ENABLE) && nIRQCycles != NEO_IRQ_NONE && fired < nIRQCycles &&
        cyc >= nIRQCycles) {
      const int32_t due = nIRQCycles;
      RaiseRasterInterrupt();
      bNeoDrawPending = bNeoRenderFrame;
      if (bNeoDrawPending == 1) DrawBand(-5);
      fired = due;
    } else if (bNeoDrawPending == 1) {
      DrawBand(-6, true);
    }
    bNeoDrawPending = 0;
    if (cyc >= nNeoSegmentEnd) nNeoSegmentEnd += L;
    const int32_t end = cyc < nIRQCycles && nIRQCycles < nNeoSegmentEnd ? nIRQCycles : nNeoSegmentEnd;
    NeoRunSlice(end - cyc);
  }
}

// ---- The frame --------------------------------------------------------------------------------------

static void UpdateCycleCounts() {
  const int32_t s = nCindCPUSpeedAdjust;
  // A state image may bring another speed at every load: the lines share the log's budget.
  const bool logged = CindLogKeep(0, 3);
  if (logged) cprintf(0, "\n---init cycles etc ---\n");
  nNeoCyclesPerFrame[0] = int32_t(s * 12000000.0 / 15151.515151515152);
  nNeoCyclesPerFrame[1] = nNeoCyclesPerFrame[0] / 3;
  nNeoZ80Clock = int32_t(s * 4000000.0 * 0.00390625);
  CindTimerAttach(&ZetConfig, nNeoZ80Clock);
  SekOpen(0);
  SekSetCyclesScanline(int32_t(int64_t(s) * 12000000 / 4000000));
  SekClose();
  uPD499ASetTicks(uint32_t(s * 12000000.0 * 0.00390625));
  nNeoCDIRQPeriod = int32_t(int64_t(s) * 12000000 / 57600);
  nNeoCyclesSpeedAdjust = s;
  if (logged) {
    cprintf(0, "\n68k cycles total: %d\n", nNeoCyclesPerFrame[0]);
    cprintf(0, "\nz80 cycles total: %d / %d\n", nNeoCyclesPerFrame[1], nNeoZ80Clock);
  }
}

// keptBack: another frame may follow in this host frame, so the picture waits to be known seen.
static void FrameOnce(bool keptBack) {
  if (NeoReset) {
    if (nNeoSystemKind & NEO_SYS_CART) std::memset(Neo68KRAM, 0, size_t(nNeo68KRAMSize));
    if (IsCD()) std::memset(Neo68KROM[0], 0, size_t(nNeo68KROMSize[0]));
    NeoResetSystem();
  }

  NeoUpdateInputs();

  if (nCindCPUSpeedAdjust != nNeoCyclesSpeedAdjust) UpdateCycleCounts();

  if ((nNeoSystemKind & NEO_SYS_CART) && nNeoWatchdog > 8 * int64_t(nNeoCyclesPerFrame[0]) && !bDisableNeoWatchdog) {
    NeoResetSystem();
  }

  bNeoRenderFrame = 0;
  bNeoSplitOnWrite = 0;
  SekNewFrame();
  ZetNewFrame();
  SekOpen(0);
  ZetOpen(0);
  nSekCyclesTotal += nCyclesExtra[0];
  ZetIdle(nCyclesExtra[1]);
  uPD4990ANewFrame(nCyclesExtra[0]);

  const int32_t L = nSekCyclesScanline;
  nNeoSegmentEnd = 16 * L;
  RunBlankSegment();

  if (!(nIRQControl & NEO_IRQ_ANIM_STOP)) {
    if (++nSpriteFrameTimer > nSpriteFrameSpeed) {
      nSpriteFrameTimer = 0;
      // Only its low bits are read: it wraps, as the counter of a machine left running for a
      // year (or loaded from an image) may.
      nNeoSpriteFrame = int32_t(uint32_t(nNeoSpriteFrame) + 1);
    }
  }

  nNeoSegmentEnd = 40 * L;
  RunBlankSegment();

  if (IsNeoGeoCD()) {
    const uint16_t id = NeoGameId();
    bNeoSplitOnRaster = (id == 0x0050 || id == 0x0061 || id == 0x0200) ? 1 : 0;
  }
  bNeoRenderFrame = bNeoEnableGraphics;
  bNeoSplitOnWrite = bNeoEnableGraphics ? bNeoSplitOnRaster : 0;
  bNeoDrawPending = 0;
  if (pCindDraw) {
    NeoUpdatePalette();
    NeoPictureBegin(keptBack);
    NeoSpriteCalcLimit();
  }
  nSliceEnd = 16;
  nNeoFrameEnd = nNeoCyclesPerFrame[0];

  if (bNeoSplitOnRaster) {
    RunPictureSegmentPerLine();
  } else {
    RunPictureSegment();
  }

  if (bNeoRenderFrame == 1) {
    if (nSliceEnd <= 239) {
      nSliceStart = nSliceEnd;
      nSliceEnd = 240;
      nSliceSize = 240 - nSliceStart;
      if (pCindDraw && bNeoEnableSprites == 1) NeoPictureBand(false);
    }
    if (bNeoEnableText == 1 && pCindDraw) NeoPictureText();
  }
  NeoPictureEnd();

  if (!IsCD() || ((nff0004 & 0x10) && (nff0004 & 0x20))) {
    nIRQAcknowledge &= ~4;
    SekSetIRQLine(nNeoVBlankIRQLevel, 1);
  }

  // A due time is carried into the next frame's count (in 64 bits: a reload at VBlank may pass
  // the largest count before the frame's length comes off); one already passed is dropped.
  int64_t due = nIRQCycles;
  if (nIRQControl & NEO_IRQ_RELOAD_AT_VBLANK) {
    const int64_t period = TimerPeriod(nIRQOffset);
    if (period < NEO_IRQ_NONE) due = int64_t(nNeoSegmentEnd) + period;
  }
  if (due != NEO_IRQ_NONE) {
    const int64_t next = due - nNeoCyclesPerFrame[0];
    nIRQCycles = next < 0 ? NEO_IRQ_NONE : DueTime(next);
  }

  const int32_t cyc = Cycles();
  nCycles68KSync = cyc;
  CindTimerEndFrame(nNeoCyclesPerFrame[1]);
  // The chip runs every frame, sound or not, so that its state never depends on the host's output.
  CindYM2610Update(pCindSoundOut, nCindSoundLen);
  uPD4990AUpdate();
  // Saturates: the CD system has no watchdog and runs for hours.
  nNeoWatchdog = int32_t(std::min<int64_t>(int64_t(nNeoWatchdog) + cyc, INT32_MAX));
  nCyclesExtra[0] = cyc - nNeoCyclesPerFrame[0];
  nCyclesExtra[1] = ZetTotalCycles() - nNeoCyclesPerFrame[1];
  ZetClose();
  SekClose();

  // CD audio plays while no data read is in progress; without a sound buffer the drive still
  // moves on as if it had mixed.
  if (IsCD() && !(LC8951RegistersW[10] & 4)) CDEmuGetSoundBuffer(pCindSoundOut, nCindSoundLen);
}

void NeoHold68000ToFrameEnd() {
  const int32_t left = nNeoCyclesPerFrame[0] - SekTotalCyclesActive();
  if (left > 0) SekCyclesBurnRun(left);
}

// "Super Speed" goes on to another machine frame while the drive delivers data; plays past the
// host frame's allowance wait for the next host frame, not for another machine frame of this one.
static bool SuperSpeedGoesOn() {
  return NeoCDAssyStatus == 1 && bNeoCDLoadSector && (LC8951RegistersW[10] & 4) &&
         nNeoCDPlaySectorsThisFrame <= kNeoCDFramePlaySectors;
}

int NeoFrame() {
  // The DMAs' bus time belongs to the host frame, however many machine frames it runs.
  nNeoCDBusAccessesThisFrame = 0;
  nNeoCDPlaySectorsThisFrame = 0;
  NeoCartMapsNewFrame();
  // "Super Speed" loading repeats whole frames while the drive delivers data. The host sees the
  // last frame's picture only: a frame that may be followed keeps its picture back, and draws it
  // only if none follows.
  const bool fast = IsCD() && !bNeoFastLoadActive && !(NeoCDBios & 0x40);
  FrameOnce(fast && SuperSpeedGoesOn());
  if (fast) {
    bNeoFastLoadActive = 1;
    for (int i = 1; i < NEO_SUPER_SPEED_FRAMES && SuperSpeedGoesOn(); i++) {
      NeoPictureDrop();
      FrameOnce(i + 1 < NEO_SUPER_SPEED_FRAMES && SuperSpeedGoesOn());
    }
    bNeoFastLoadActive = 0;
  }
  NeoPictureShow();
  return 0;
}
