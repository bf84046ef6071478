// Palette: Neo Geo colour words become host colours through the console's resistor ladder (one for
// the normal picture, one for the darkened screen); both banks stay converted at all times.
#include <cstring>

#include "cind/cind.h"
#include "cind/resnet.h"
#include "cind/drv/neogeo/neo_picture.h"
#include "cind/drv/neogeo/neogeo.h"
#include "cpu/m68000/sek.h"

uint32_t* NeoPalette = nullptr;
int32_t nNeoPaletteBank = 0;
int32_t bNeoDarkenPalette = 0;
uint8_t NeoRecalcPalette = 0;
uint32_t* NeoPalHost[2];
uint16_t* NeoPalLastWord[2];
double NeoPalWeights[6];
double NeoPalWeightsDark[6];

// Weakest input first: the dark bit, component bit 0, then component bits 1-4.
static const int32_t NeoPalResistors[6] = {8200, 3900, 2200, 1000, 470, 220};

int NeoInitPalette() {
  for (int bank = 0; bank < 2; bank++) {
    if (NeoPalHost[bank]) CindFree(NeoPalHost[bank]);
    if (NeoPalLastWord[bank]) CindFree(NeoPalLastWord[bank]);
    NeoPalHost[bank] = reinterpret_cast<uint32_t*>(CindMalloc(4096 * sizeof(uint32_t)));
    NeoPalLastWord[bank] = reinterpret_cast<uint16_t*>(CindMalloc(4096 * sizeof(uint16_t)));
    // Without its tables the machine has nowhere to convert colours to: set-up fails.
    if (!NeoPalHost[bank] || !NeoPalLastWord[bank]) {
      NeoExitPalette();
      return 1;
    }
  }
  NeoRecalcPalette = 1;
  bNeoDarkenPalette = 0;
  compute_resistor_weights(0, 255, -1.0, 6, NeoPalResistors, NeoPalWeights, 0, 0, 6, NeoPalResistors,
                           NeoPalWeightsDark, 150, 0, 0, nullptr, nullptr, 0, 0);
  return 0;
}

void NeoExitPalette() {
  for (int bank = 0; bank < 2; bank++) {
    if (NeoPalHost[bank]) CindFree(NeoPalHost[bank]);
    if (NeoPalLastWord[bank]) CindFree(NeoPalLastWord[bank]);
    NeoPalHost[bank] = nullptr;
    NeoPalLastWord[bank] = nullptr;
  }
}

static uint8_t Component(double dark, const double* w, uint16_t c, int bit0, int bits) {
  double v = dark + ((c >> bit0) & 1) * w[1];
  v += ((c >> bits) & 1) * w[2];
  v += ((c >> (bits + 1)) & 1) * w[3];
  v += ((c >> (bits + 2)) & 1) * w[4];
  v += ((c >> (bits + 3)) & 1) * w[5];
  return uint8_t(int(v + 0.5));
}

uint32_t NeoPalConvert(uint16_t c) {
  const double* w = bNeoDarkenPalette ? NeoPalWeightsDark : NeoPalWeights;
  const double dark = (c >> 15) * w[0];
  return CindHighCol(Component(dark, w, c, 14, 8), Component(dark, w, c, 13, 4), Component(dark, w, c, 12, 0), 0);
}

int NeoUpdatePalette() {
  if (!NeoRecalcPalette) return 0;
  for (int bank = 0; bank < 2; bank++) {
    const uint16_t* src = reinterpret_cast<const uint16_t*>(NeoPalSrc[bank]);
    for (int i = 0; i < 4096; i++) {
      NeoPalLastWord[bank][i] = src[i];
      NeoPalHost[bank][i] = NeoPalConvert(src[i]);
    }
  }
  NeoRecalcPalette = 0;
  return 0;
}

void NeoSetPalette() {
  NeoPalette = NeoPalHost[nNeoPaletteBank];
  pCindDrvPalette = NeoPalette;
}

// Bands that wait keep the bank they were due in.
void NeoMapPaletteBank(int bank) {
  nNeoPaletteBank = bank;
  SekMapMemory(NeoPalSrc[bank], 0x400000, 0x401FFF, MAP_ROM);
  NeoSetPalette();
}

// Writes land in the shown bank; an unchanged value converts nothing.
void NeoPalWriteByte(uint32_t address, uint8_t value) {
  const uint32_t offset = address & 0x1FFF;
  const int bank = nNeoPaletteBank;
  NeoPalSrc[bank][offset ^ 1] = value;
  uint8_t* last = reinterpret_cast<uint8_t*>(NeoPalLastWord[bank]);
  if (last[offset ^ 1] == value) return;
  last[offset ^ 1] = value;
  const uint16_t* src = reinterpret_cast<const uint16_t*>(NeoPalSrc[bank]);
  const int entry = (address >> 1) & 0xFFF;
  const uint32_t colour = NeoPalConvert(src[offset >> 1]);
  NeoPictureColour(bank, entry, NeoPalHost[bank][entry], colour);
  NeoPalHost[bank][entry] = colour;
}

void NeoPalWriteWord(uint32_t address, uint16_t value) {
  const uint32_t entry = (address >> 1) & 0xFFF;
  const int bank = nNeoPaletteBank;
  reinterpret_cast<uint16_t*>(NeoPalSrc[bank])[entry] = value;
  if (NeoPalLastWord[bank][entry] == value) return;
  NeoPalLastWord[bank][entry] = value;
  const uint32_t colour = NeoPalConvert(value);
  NeoPictureColour(bank, entry, NeoPalHost[bank][entry], colour);
  NeoPalHost[bank][entry] = colour;
}
