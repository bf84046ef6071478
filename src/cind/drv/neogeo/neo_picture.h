// A frame's picture: the screen clear, the bands of sprites the frame loop asks for and the fix
// layer. Bands wait and are drawn together, bands that writes asked for one after another with
// nothing changed between them as one walk; a
// frame that "Super Speed" may repeat keeps its whole picture back until it is known whether the
// host will see it. What the waiting bands read and the machine changes meanwhile (video RAM,
// colours) is logged so that each band still draws what it saw; anything else about to change
// has them drawn first.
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
// would leave is still left).
void NeoPictureShow();
void NeoPictureDrop();

// Bands wait; hooks below act only then.
extern bool bNeoPictureWaits;
void NeoPictureCatchUp();
void NeoPictureLogVideo(uint32_t offset, uint16_t was, uint16_t now);
void NeoPictureLogColour(int bank, int entry, uint32_t was, uint32_t now);

// Something the sprite walk reads other than video RAM and colours is about to change.
inline void NeoPictureChanging() {
  if (bNeoPictureWaits) NeoPictureCatchUp();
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
