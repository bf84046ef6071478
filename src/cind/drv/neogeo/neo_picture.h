// A frame's picture: the screen clear, the bands of sprites the frame loop asks for and the fix
// layer. Bands wait and are drawn together, bands that writes asked for one after another with
// nothing changed between them as one walk; a frame that "Super Speed" may repeat keeps its whole
// picture back until it is known whether the host will see it, and one it never sees draws
// nothing. What the waiting bands read and the machine changes meanwhile (video RAM, colours, the
// palette bank, the sprite slot, in a frame kept back the tiles) is logged or kept with the band so
// that each band still draws what it saw; anything else about to change has them drawn first.
#pragma once

#include <cstdint>

// Step 9 of a frame, when it has a frame buffer: `keptBack` when another frame may follow in the
// same host frame.
void NeoPictureBegin(bool keptBack);
// The band [nSliceStart, nSliceEnd) of sprites (not empty, sprites enabled, a frame buffer);
// `asked`: a video register write asked for it.
void NeoPictureBand(bool asked);
// The fix layer, over the sprites, at the frame's end.
void NeoPictureText();
// The frame's picture is complete: drawn now unless kept back.
void NeoPictureEnd();
// The kept-back picture is the one the host sees, or one it never sees (the strip state its walks
// would leave is still left, found without walking them one by one where they hand it on).
void NeoPictureShow();
void NeoPictureDrop();

// Bands wait; hooks below act only then.
extern bool bNeoPictureWaits;
// ... in a frame kept back, where the tiles they saw are logged rather than drawn from first.
extern bool bNeoPictureKeepsTiles;
void NeoPictureCatchUp();
void NeoPictureLogVideo(uint32_t offset, uint16_t was, uint16_t now);
void NeoPictureLogColour(int bank, int entry, uint32_t was, uint32_t now);
void NeoPictureLogTile(uint32_t tile);

// The sprite slot is about to change, or the tiles an upload's end asks for: the waiting bands are
// drawn first, or in a frame kept back the tiles they saw are decoded (and kept in the log).
inline void NeoPictureChanging() {
  if (bNeoPictureWaits) NeoPictureCatchUp();
}
// Slot 0's decoded sprite tile (its 128 bytes and flag) is about to change.
inline void NeoPictureSpriteTile(uint32_t tile) {
  if (bNeoPictureKeepsTiles) NeoPictureLogTile(tile);
}
// A word of video RAM at byte `offset` of NeoGraphicsRAM changes. Only the sprite blocks matter:
// the fix map is read at the frame's end.
inline void NeoPictureVideoWord(uint32_t offset, uint16_t was, uint16_t now) {
  if (bNeoPictureWaits && was != now && (offset < 0xE000 || (offset >= 0x10000 && offset < 0x10C00))) {
    NeoPictureLogVideo(offset, was, now);
  }
}
// A converted colour of a palette bank changes.
inline void NeoPictureColour(int bank, int entry, uint32_t was, uint32_t now) {
  if (bNeoPictureWaits && was != now) NeoPictureLogColour(bank, entry, was, now);
}
// The widescreen capture is about to change its records: bands drawn now, none wait after.
void NeoPictureWideCapture();
