// Input packing: the host's per-input bytes become the packed port bytes, with opposite-direction
// cleaning on the players' directions, the board-specific bytes and the system bits.
#include "cind/cind.h"
#include "cind/drv/neogeo/neo_input.h"
#include "cind/drv/neogeo/neogeo.h"
#include "cpu/m68000/sek.h"
#include "cind/host_settings.h"

// Once per machine frame NeoUpdateInputs turns the host's one-byte-per-input arrays into NeoInput:
// the control kind picks how they are packed, then board and system bits are laid over the result.
// It runs before FrameOnce opens the 68000, because the debug DIP write opens and closes that CPU
// itself.
uint8_t NeoJoy1[8], NeoJoy2[8], NeoJoy3[8], NeoJoy4[8];
uint8_t NeoButton1[32], NeoButton2[8], NeoButton3[8], NeoButton4[8];
uint16_t NeoAxis[2];
uint8_t NeoDiag[2];
uint8_t NeoDebugDip[2];
uint8_t NeoReset;
uint8_t NeoSystem;
uint8_t NeoCDBios;
uint8_t NeoOverscan;
uint8_t NeoFakeDip1;
uint8_t NeoUniHW;

uint8_t NeoInput[32];
uint8_t* NeoInputBank = NeoInput;
uint8_t NeoDebugDipSeen[2];
int32_t nAnalogAxis[2];

ClearOpposite<4, uint8_t> clear_opposite;

// Bit i of the result is bit 0 of byte i.
static uint8_t Pack(const uint8_t* bytes) {
  uint8_t v = 0;
  for (int i = 0; i < 8; i++) v |= uint8_t((bytes[i] & 1) << i);
  return v;
}

// Group 0 fills bytes 0-3 for players 0 and 1, group 1 fills bytes 8-11 for players 2 and 3. With
// group 1 and i = 1, NeoJoy4 lands in NeoInput[9] and NeoButton4 in NeoInput[11].
void NeoPackInputs(int group) {
  const int base = group ? 8 : 0;
  const uint8_t* joy[2] = {group ? NeoJoy3 : NeoJoy1, group ? NeoJoy4 : NeoJoy2};
  const uint8_t* buttons[2] = {group ? NeoButton3 : NeoButton1, group ? NeoButton4 : NeoButton2};
  for (int i = 0; i < 2; i++) {
    NeoInput[base + i] = Pack(joy[i]);
    NeoInput[base + 2 + i] = Pack(buttons[i]);
  }
  for (int i = 0; i < 2; i++) {
    const int player = 2 * group + i;
    // Cleans the byte in place against the player's history, so a second call in one frame would
    // count as another frame.
    clear_opposite.check(uint8_t(player), NeoInput[base + i], 1, 2, 4, 8, nSocd[player]);
  }
  if (group == 0 && (NeoDiag[0] & 1)) NeoInput[5] |= 0x80;
  if (group == 1 && (NeoDiag[1] & 1)) NeoInput[13] |= 0x80;
}

// Drops held directions and accumulated positions, so that earlier input cannot affect the next
// cleaned byte.
void NeoClearInputState() {
  clear_opposite.reset();
  nAnalogAxis[0] = nAnalogAxis[1] = 0;
}

// Paddle and trackball boards read bits 8-15 of the accumulated position.
static void AnalogBytes() {
  // Movement below 256 stays in the low bits until it carries: 0x01F0 plus 0x20 gives 0x0210, and
  // the byte goes from 1 to 2.
  NeoInput[6] = uint8_t(nAnalogAxis[0] >> 8);
  NeoInput[7] = uint8_t(nAnalogAxis[1] >> 8);
}

static void Trackball() {
  const int16_t x = int16_t(NeoAxis[0]);
  const int16_t y = int16_t(NeoAxis[1]);
  uint8_t b = 0;
  // An axis must pass 40 to count as a direction; exactly 40 sets nothing. One axis cannot set
  // both its bits, so no opposite cleaning is needed.
  if (y < -40) b |= 0x01;
  if (y > 40) b |= 0x02;
  if (x < -40) b |= 0x04;
  if (x > 40) b |= 0x08;
  b |= uint8_t((NeoJoy2[4] & 1) << 4 | (NeoJoy2[5] & 1) << 5 | (NeoJoy1[6] & 1) << 6 | (NeoJoy1[7] & 1) << 7);
  NeoInput[0] = b;
  NeoInput[1] = Pack(NeoJoy2);
  NeoInput[2] = Pack(NeoButton1);
  NeoInput[3] = Pack(NeoButton2);
  for (int i = 0; i < 2; i++) nAnalogAxis[i] += int16_t(NeoAxis[i]);
  AnalogBytes();
  if (NeoDiag[0] & 1) NeoInput[5] |= 0x80;
}

// The game keeps the address of its debug DIP bytes in the long at 0x00010E.
static void WriteDebugDips() {
  for (int i = 0; i < 2; i++) {
    // Writing only on a change leaves the game's own edits to these bytes alone until the host
    // setting moves.
    if (NeoDebugDip[i] == NeoDebugDipSeen[i]) continue;
    SekOpen(0);
    M68KWriteByte(M68KReadLong(0x00010E) + uint32_t(i), NeoDebugDip[i]);
    SekClose();
    NeoDebugDipSeen[i] = NeoDebugDip[i];
  }
}

void NeoUpdateInputs() {
  // Bits 5-7 are rebuilt each frame, since the code below only ORs the diagnostic bit in.
  NeoInput[5] &= 0x1F;
  NeoInput[13] = 0;

  switch (nNeoControlKind) {
    case NEO_CTRL_PADDLE:
      NeoPackInputs(0);
      for (int i = 0; i < 2; i++) nAnalogAxis[i] -= int16_t(NeoAxis[i]);
      AnalogBytes();
      break;
    case NEO_CTRL_TRACKBALL: Trackball(); break;
    case NEO_CTRL_4PLAYER:
    case NEO_CTRL_6000:
    case NEO_CTRL_8000:
      NeoPackInputs(0);
      NeoPackInputs(1);
      break;
    case NEO_CTRL_MAHJONG:
      NeoPackInputs(0);
      // Each mahjong row takes eight host bytes, but the mask drops the eighth.
      NeoInput[16] = uint8_t(Pack(NeoButton1 + 8) & 0x7F);
      NeoInput[17] = uint8_t(Pack(NeoButton1 + 16) & 0x7F);
      NeoInput[18] = uint8_t(Pack(NeoButton1 + 24) & 0x7F);
      break;
    default: NeoPackInputs(0); break;
  }

  if (!(nNeoSystemKind & NEO_SYS_CART)) {
    NeoInput[2] |= 0x70;
    NeoInput[16] = 0;
    NeoInput[17] = 0;
    if (NeoDiag[0] & 1) NeoInput[16] = 0x25;
    return;
  }

  bNeoMemoryCardWritable = (NeoSystem & 0x80) ? 1 : 0;
  if (bNeoMemoryCardInserted == 1) {
    NeoInput[2] |= 0x30;
    if (NeoSystem & 0x80) NeoInput[2] |= 0x40;
  }
  if (nNeoSystemKind & NEO_SYS_AES) NeoInput[2] |= 0x80;
  if ((nNeoSystemKind & NEO_SYS_MVS) && nNeoControlKind != NEO_CTRL_GAMBLING) {
    if (nNeoNumSlots == 6) {
      // The slot count overrides bit 5 of byte 3, whatever NeoButton2[5] packed there.
      NeoInput[5] &= ~0x40;
      NeoInput[3] &= ~0x20;
    } else if (nNeoNumSlots == 4) {
      NeoInput[5] &= ~0x40;
      NeoInput[3] |= 0x20;
    } else {
      NeoInput[5] |= 0x40;
      NeoInput[3] |= 0x20;
    }
  }
  WriteDebugDips();
}
