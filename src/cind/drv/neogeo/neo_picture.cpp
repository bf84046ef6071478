// A frame's picture, drawn when it is complete. Bands of sprites wait with the video RAM words and
// colours the machine changes after them, newest last; drawing them puts those back, draws each
// band (or a run of write-asked bands with no change between them as one walk) and goes forward
// again. Any
// other input of the walk (the sprite slot, its tiles, the palette bank, the widescreen records)
// has the waiting bands drawn before it changes.
#include "cind/drv/neogeo/neo_picture.h"

#include <cstring>
#include <vector>

#include "cind/cind_driver.h"
#include "cind/drv/neogeo/neo_sprite.h"
#include "cind/drv/neogeo/neo_text.h"
#include "cind/drv/neogeo/neo_wide.h"
#include "cind/drv/neogeo/neogeo.h"

bool bNeoPictureWaits = false;

namespace {

struct Band {
  int32_t start, end;
  uint16_t gameId;  // the word at 0x000108 when the band was due
  bool asked;       // by a video register write
  uint32_t at;      // changes logged before it
};

// A video RAM word at a byte offset, or a colour of a bank's converted palette.
struct Change {
  uint32_t where;
  uint32_t was, now;
};
constexpr uint32_t kColour = 0x80000000u;
// Past this many changes the waiting bands are drawn: 3 MB at most, whatever a frame writes.
constexpr size_t kMostChanges = size_t(1) << 18;

std::vector<Band> Bands;
std::vector<Change> Changes;
bool bHolding;   // this frame's bands wait
bool bKeptBack;  // ... until the host frame knows whether it shows them
bool bClear;
uint32_t nClearColour;
bool bText;

void Apply(const Change& c, bool back) {
  const uint32_t v = back ? c.was : c.now;
  if (c.where & kColour) {
    NeoPalHost[(c.where >> 12) & 1][c.where & 0xFFF] = v;
  } else {
    const uint16_t w = uint16_t(v);
    std::memcpy(NeoGraphicsRAM + c.where, &w, 2);
  }
}

// Changes [from, to) undone, newest first, or done again.
void Undo(size_t from, size_t to) {
  for (size_t i = to; i-- > from;) Apply(Changes[i], true);
}
void Redo(size_t from, size_t to) {
  for (size_t i = from; i < to; i++) Apply(Changes[i], false);
}

void Walk(int32_t start, int32_t end, uint16_t gameId, bool draw) {
  const int32_t s = nSliceStart, e = nSliceEnd, z = nSliceSize;
  nSliceStart = start;
  nSliceEnd = end;
  nSliceSize = end - start;
  NeoRenderSpritesOf(gameId, draw);
  nSliceStart = s;
  nSliceEnd = e;
  nSliceSize = z;
}

// What is held is drawn, the clear first; the machine's video RAM and colours end as they are.
void DrawHeld() {
  if (bClear) {
    NeoClearScreenWith(nClearColour);
    bClear = false;
  }
  const size_t n = Bands.size();
  if (n == 0) return;
  Undo(0, Changes.size());
  size_t done = 0;
  for (size_t i = 0; i < n;) {
    const Band& first = Bands[i];
    Redo(done, first.at);
    done = first.at;
    // Writes that changed nothing the walk reads asked for bands that draw as one: a program that
    // writes all through the picture asks for one a line.
    size_t last = i;
    while (first.asked && last + 1 < n && Bands[last + 1].asked && Bands[last + 1].at == first.at &&
           Bands[last + 1].gameId == first.gameId && Bands[last + 1].start == Bands[last].end) {
      last++;
    }
    if (last > i && NeoSpriteBandsJoin(first.gameId)) {
      Walk(first.start, Bands[last].end, first.gameId, true);
    } else {
      for (size_t j = i; j <= last; j++) Walk(Bands[j].start, Bands[j].end, Bands[j].gameId, true);
    }
    i = last + 1;
  }
  Redo(done, Changes.size());
  Bands.clear();
  Changes.clear();
  bNeoPictureWaits = false;
}

void Finish() {
  DrawHeld();
  if (bText) NeoRenderText();
  bText = false;
  bHolding = bKeptBack = false;
}

// The walks' debug switches skip sprites part-way through their steps: such frames draw as they
// go. So do the bands from the first one whose walk would choose a widescreen view, which reads
// records and game memory that nothing logs; a band that waits chose none, and chooses none when
// it is drawn, its video RAM put back and a capture having drawn it first.
bool CanHold() {
  if (nSpriteEnable != 0xFF || !(nCindLayer & 4)) return false;
  if (QarnWideTraceEnabled()) return false;
  QarnWideNoteRecentLayers();
  return true;
}

}  // namespace

void NeoPictureBegin(bool keptBack) {
  bHolding = CanHold();
  bKeptBack = keptBack && bHolding;
  if (!bHolding) {
    NeoClearScreen();
    return;
  }
  bClear = true;
  nClearColour = NeoClearColour();
  if (Bands.capacity() == 0) Bands.reserve(512);
}

void NeoPictureBand(bool asked) {
  if (bHolding && QarnWideViewPossible()) {
    DrawHeld();
    bHolding = bKeptBack = false;
  }
  if (!bHolding) {
    NeoRenderSprites();
    return;
  }
  Bands.push_back({nSliceStart, nSliceEnd, NeoGameId(), asked, uint32_t(Changes.size())});
  bNeoPictureWaits = true;
}

void NeoPictureText() {
  if (!bHolding) {
    NeoRenderText();
    return;
  }
  bText = true;
}

void NeoPictureEnd() {
  if (bHolding && !bKeptBack) Finish();
}

void NeoPictureShow() {
  if (bKeptBack) Finish();
}

void NeoPictureDrop() {
  if (!bKeptBack) return;
  // The walks back to the last that sets the strip state from its own video RAM, in their order.
  const size_t n = Bands.size();
  if (n) {
    size_t done = Changes.size(), b = n;
    while (b > 0) {
      b--;
      Undo(Bands[b].at, done);
      done = Bands[b].at;
      if (NeoSpriteWalkSetsStrip(Bands[b].gameId)) break;
    }
    for (size_t i = b; i < n; i++) {
      Redo(done, Bands[i].at);
      done = Bands[i].at;
      Walk(Bands[i].start, Bands[i].end, Bands[i].gameId, false);
    }
    Redo(done, Changes.size());
  }
  Bands.clear();
  Changes.clear();
  bNeoPictureWaits = false;
  bClear = bText = false;
  bHolding = bKeptBack = false;
}

void NeoPictureCatchUp() { DrawHeld(); }

void NeoPictureLogVideo(uint32_t offset, uint16_t was, uint16_t now) {
  if (Changes.size() >= kMostChanges) {
    DrawHeld();
    return;
  }
  Changes.push_back({offset, was, now});
}

void NeoPictureLogColour(int bank, int entry, uint32_t was, uint32_t now) {
  if (Changes.size() >= kMostChanges) {
    DrawHeld();
    return;
  }
  Changes.push_back({kColour | uint32_t(bank & 1) << 12 | uint32_t(entry & 0xFFF), was, now});
}

void NeoPictureWideCapture() {
  if (!bHolding) return;
  DrawHeld();
  bHolding = bKeptBack = false;
}
