// Version patches chosen by "Fake Dip 1", written into the program image at every machine reset,
// so a change of the switch works at the next reset. Both choices are written in full each time.
// Every write is checked against the image: a romdata set may give a shorter program.
#include "cind/drv/neogeo/neo_cart.h"
#include "cind/drv/neogeo/neogeo.h"

// Which offset row of cqiPatchTable the running game uses; set by its init, never set back.
int32_t nCqiPatchRow = 2;

// Rows 0 and 1: the values for the switch Off and On (low byte written). Rows 3 to 5: the offsets of
// mslug3cqi, mslug4cqi and mslug5cqi; the first four are the low bytes of four words, the last two
// one word that becomes RTS (Off) or 0x0839 (On). Row 2 is chosen by no init and holds nothing.
const uint32_t cqiPatchTable[6][6] = {
    {0x03, 0x03, 0x03, 0x03, 0x75, 0x4E},
    {0x02, 0x02, 0x02, 0x02, 0x39, 0x08},
    {0, 0, 0, 0, 0, 0},
    {0x23FFBC, 0x23FFCE, 0x23FFE0, 0x23FFF2, 0x4DA0A0, 0x4DA0A1},
    {0x601E1C, 0x601E2E, 0x601E40, 0x601E52, 0x6466D0, 0x6466D1},
    {0x2DEF6C, 0x2DEF7E, 0x2DEF90, 0x2DEFA2, 0x64A400, 0x64A401},
};

static int Switch() { return NeoFakeDip1 & 1; }

// The opcode byte of a branch-if-equal (Off) or of an unconditional branch (On).
void nam1975Reset() { NeoCartPokeByte(0x2BA3, Switch() ? 0x60 : 0x67); }

// The mini game runs only on the home BIOS: with the switch On a cabinet BIOS gives way to "AES
// World" (16), keeping the memory-card bits; Off leaves whatever BIOS was forced before.
void lastbladReset() {
  const int s = Switch();
  if (s) {
    const int bios = NeoSystem & 0x3F;
    if (bios != 15 && bios != 16) NeoSystem = uint8_t((NeoSystem & 0xC0) | 0x10);
  }
  for (int i = 0; i < 76; i++) NeoCartPokeByte(lastbladPatchTable[0][i], uint8_t(lastbladPatchTable[1 + s][i]));
}

void mslug2Reset() {
  const int s = Switch();
  for (int i = 0; i < 62; i++) NeoCartPokeByte(mslug2PatchTable.offset[i], mslug2PatchTable.value[s][i]);
}

// The value row is the switch's bit 0 alone, so any other bit of the byte cannot reach the offset
// rows; a row other than 3 to 5 patches nothing.
void mslug3cqiReset() {
  const int row = nCqiPatchRow;
  if (row < 3 || row > 5) return;
  const int s = Switch();
  for (int k = 0; k < 6; k++) NeoCartPokeByte(cqiPatchTable[row][k], uint8_t(cqiPatchTable[s][k]));
}

// Repairs one program word; after the first reset the test fails, so it happens once per load.
void neotrisReset() {
  if (NeoCartPeekWord(0x1A13E) == 0x4239) NeoCartPokeWord(0x1A13E, 0x50F9);
}
