// The nibble-serial link between the 68000 program and the CD drive, the drive protocol behind
// it, and the CD ticks that deliver sectors and raise the CD interrupts inside the 68000's run.
#include <algorithm>
#include <cstring>

#include "cind/cind_log.h"
#include "cind/drv/neogeo/neo_cd.h"
#include "cind/drv/neogeo/neogeo.h"
#include "cpu/m68000/sek.h"

namespace {

uint8_t Hi(uint8_t b) { return b >> 4; }
uint8_t Lo(uint8_t b) { return b & 0x0F; }

// The drive's answers; zeros where a drive without a disc has none.
const uint8_t* QChannel() {
  static const uint8_t none[8] = {};
  const uint8_t* q = CDEmuReadQChannel();
  return q ? q : none;
}

const uint8_t* Toc(int32_t what) {
  static const uint8_t none[4] = {};
  const uint8_t* t = CDEmuReadTOC(what);
  return t ? t : none;
}

void PutBytes(uint8_t* s, const uint8_t* bytes, int count) {
  for (int i = 0; i < count; i++) {
    s[2 * i] = Hi(bytes[i]);
    s[2 * i + 1] = Lo(bytes[i]);
  }
}

// Information sub-command into S2-S8.
void Answer(const uint8_t* c, uint8_t* s) {
  switch (c[3]) {
    case 0:
    case 1: {
      const uint8_t* q = QChannel();
      PutBytes(s + 2, q + (c[3] == 0 ? 1 : 4), 3);
      s[8] = q[7] >> 4;
      break;
    }
    case 2: {
      const uint8_t* q = QChannel();
      const uint8_t track = q[0], q7 = q[7];
      s[2] = Hi(track);
      s[3] = Lo(track);
      const uint8_t index = Toc(0x1002)[0];
      s[4] = Hi(index);
      s[5] = Lo(index);
      s[8] = q7 >> 4;
      break;
    }
    case 3: PutBytes(s + 2, Toc(0x1001), 3); break;
    case 4: {
      s[3] = 1;
      const uint8_t last = Toc(0x1000)[1];
      s[4] = Hi(last);
      s[5] = Lo(last);
      break;
    }
    case 5: {
      const uint8_t* t = Toc(c[4] * 16 + c[5]);
      PutBytes(s + 2, t, 3);
      if (t[3] & 0x04) s[6] |= 8;
      s[8] = c[5];
      break;
    }
    case 6: s[8] = QChannel()[7] >> 4; break;
    case 7: s[3] = NeoGameId() == 0x0224 ? 15 : 2; break;
    default: break;
  }
}

// The drive's status nibble after a command that leaves it to the drive's state.
uint8_t DriveStatus() {
  if (NeoCDAssyStatus == 1) {
    if (CDEmuStatus != idle) return 1;
    if (NeoCDLogLines.Write(uint32_t(NeoCDSectorLBA) ^ 0x80000000u, 0)) cprintf(0, "--- NeoGeoCD: playing stopped\n");
    NeoCDAssyStatus = 9;
    bNeoCDLoadSector = 0;
    return 9;
  }
  return uint8_t(NeoCDAssyStatus & 0x0F);
}

void Execute() {
  uint8_t* c = NeoCDCommsCommandFIFO;
  uint8_t* s = NeoCDCommsStatusFIFO;
  std::memset(s, 0, 10);
  s[1] = 15;
  int status = -1;  // -1: the drive's state decides
  if (c[1] == 2 || c[1] == 3) {
    c[0] = 0;
  } else {
    switch (c[0]) {
      case 1:
        CDEmuStop();
        NeoCDAssyStatus = 0x90;
        bNeoCDLoadSector = 0;
        status = 0;
        break;
      case 2:
        if (NeoCDAssyStatus & 0xF0) NeoCDAssyStatus >>= 4;
        s[1] = c[3];
        Answer(c, s);
        break;
      case 3: {
        NeoCDSectorLBA = c[2] * 45000 + c[3] * 4500 + c[4] * 750 + c[5] * 75 + c[6] * 10 + c[7];
        const uint64_t read = nCDEmuSectorsRead;
        CDEmuPlay(uint8_t(c[2] * 16 + c[3]), uint8_t(c[4] * 16 + c[5]), uint8_t(c[6] * 16 + c[7]));
        nNeoCDPlaySectorsThisFrame += int32_t(nCDEmuSectorsRead - read);
        if (CDEmuStatus == playing) {
          LC8951RegistersW[10] &= ~4;
        } else {
          if (NeoCDLogLines.Write(uint32_t(NeoCDSectorLBA), 0)) cprintf(0, "         - data read\n");
          LC8951RegistersW[10] |= 4;
          CDEmuStatus = seeking;
        }
        s[1] = 2;
        NeoCDAssyStatus = 1;
        bNeoCDLoadSector = 1;
        status = 1;
        // Past the host frame's plays the drive is still seeking: the 68000 waits to the frame's end.
        if (nNeoCDPlaySectorsThisFrame > kNeoCDFramePlaySectors) NeoHold68000ToFrameEnd();
        break;
      }
      case 4: CDEmuStatus = paused; break;
      case 5: break;
      case 6:
        NeoCDAssyStatus = 4;
        bNeoCDLoadSector = 0;
        CDEmuStatus = paused;
        status = 4;
        break;
      case 7:
        NeoCDAssyStatus = 1;
        bNeoCDLoadSector = 1;
        if (CDEmuStatus == paused) CDEmuStatus = playing;
        break;
      default:
        if (NeoCDLogLines.Write(0x40000000u | c[0], 3)) cprintf(3, "    CD comms received command %i\n", c[0]);
        NeoCDAssyStatus = 9;
        bNeoCDLoadSector = 0;
        status = 9;
        break;
    }
  }
  s[0] = uint8_t(status < 0 ? DriveStatus() : status);
  s[9] = NeoCDCommsChecksum(s);
}

// The 68000 runs unless a DMA holds the bus: then the DMA goes on as far as the frame's bus time
// carries, and the 68000 waits.
int32_t Run68000(int32_t cycles) {
  if (NeoCDDMAWaits()) NeoCDResumeDMA();
  return NeoCDDMAWaits() ? SekIdleActive(cycles) : SekRun(cycles);
}

// One CD tick: the next sector to the decoder and the decoder and drive-link interrupts. The
// cycles the tick ran the 68000 for.
int32_t Tick() {
  int32_t extra = 0;
  nNeoCDCyclesIRQ += nNeoCDIRQPeriod;
  // A count restored from elsewhere may lie any distance behind: the next tick is one period on.
  if (nNeoCDCyclesIRQ <= 0) nNeoCDCyclesIRQ = std::max(nNeoCDIRQPeriod, 1);
  if ((nff0002 & 0x500) && bNeoCDIRQEnabled) {
    if (NeoCDAssyStatus == 1 && bNeoCDLoadSector) {
      NeoCDSectorLBA += 1;
      const int32_t r = CDEmuLoadSector(NeoCDSectorLBA, reinterpret_cast<char*>(NeoCDSectorData));
      NeoCDSectorLBA = r - 1;
      if (LC8951RegistersW[10] & 0x80) {
        NeoCDUpdatePosition();
        LC8951RegistersR[12] = 0x80;
        LC8951RegistersR[13] = 0;
        LC8951RegistersR[14] = 0x10;
        LC8951RegistersR[15] = 0;
        nIRQAcknowledge &= ~0x20;
        NeoApplyInterrupts(0);
        LC8951RegistersR[1] &= ~0x20;
      }
    }
    bNeoCDLoadSector = 1;
    if (nff0002 & 0x50) extra = Run68000(4);
  }
  if ((nff0002 & 0x50) && bNeoCDIRQEnabled) {
    nIRQAcknowledge &= ~0x10;
    NeoApplyInterrupts(0);
  }
  return extra;
}

}  // namespace

uint8_t NeoCDCommsChecksum(const uint8_t* nibbles) {
  int sum = 5;
  for (int i = 0; i < 9; i++) sum += nibbles[i];
  return uint8_t(~sum & 0x0F);
}

uint8_t NeoCDCommsRead() {
  // A count outside the packet (one restored from elsewhere too) reads no nibble.
  const int n = NeoCDCommsWordCount;
  const uint8_t nibble = (n >= 0 && n <= 9) ? (NeoCDCommsStatusFIFO[n] & 0x0F) : 0;
  return uint8_t(nibble | bNeoCDCommsClock << 4);
}

void NeoCDCommsWrite(uint8_t value) {
  const int n = NeoCDCommsWordCount;
  if (n >= 0 && n <= 9) NeoCDCommsCommandFIFO[n] = value & 0x0F;
}

void NeoCDCommsClock(uint8_t value) {
  if ((value & 1) && !bNeoCDCommsClock) {
    if (++NeoCDCommsWordCount >= 10) {
      NeoCDCommsWordCount = 0;
      const uint8_t* c = NeoCDCommsCommandFIFO;
      if ((value & 2) && c[0] && NeoCDCommsChecksum(c) == c[9]) Execute();
    }
  }
  bNeoCDCommsClock = value & 1;
}

void NeoCDRunSlice(int32_t cycles) {
  if (cycles <= 0) return;
  int32_t done = 0;
  while (done < cycles) {
    int32_t extra = nNeoCDCyclesIRQ <= 0 ? Tick() : 0;
    const int32_t ran = Run68000(std::min(nNeoCDCyclesIRQ, cycles - done)) + extra;
    done += ran;
    nNeoCDCyclesIRQ -= ran;
  }
}
