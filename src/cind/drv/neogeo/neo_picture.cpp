// A frame's picture, drawn when it is complete. Bands of sprites wait with the video RAM words and
// colours the machine changes after them, newest last, and with the palette bank and sprite slot
// they were due in; drawing them puts those back, draws each band (or a run of write-asked bands with
// no change between them as one walk) and goes forward again. Any other input of the walk (the
// tiles a slot holds, the widescreen records) has the waiting bands drawn before it changes; in a
// frame kept back, which the host may never see, the tiles the changes replace are logged instead,
// so that nothing is drawn before it is known to be seen.
#include "cind/drv/neogeo/neo_picture.h"

#include <cstring>
#include <utility>
#include <vector>

#include "cind/cind_driver.h"
#include "cind/drv/neogeo/neo_cd.h"
#include "cind/drv/neogeo/neo_sprite.h"
#include "cind/drv/neogeo/neo_text.h"
#include "cind/drv/neogeo/neo_wide.h"
#include "cind/drv/neogeo/neogeo.h"

bool bNeoPictureWaits = false;
bool bNeoPictureKeepsTiles = false;

namespace {

// What a band's walk reads besides video RAM and colours.
struct Inputs {
  uint32_t* palette;  // the bank shown
  uint8_t* tiles;     // the slot's decoded tiles, their flags and mask
  uint8_t* flags;
  uint32_t mask;
  bool operator==(const Inputs&) const = default;
};

struct Band {
  int32_t start, end;
  uint16_t gameId;  // the word at 0x000108 when the band was due
  bool asked;       // by a video register write
  uint32_t at;      // changes logged before it
  Inputs in;
};

// A video RAM word at a byte offset, or a colour of a bank's converted palette.
struct Change {
  uint32_t where;
  uint32_t was, now;
};
constexpr uint32_t kColour = 0x80000000u;
// Past this many changes the waiting bands are drawn: 3 MB at most, whatever a frame writes.
constexpr size_t kMostChanges = size_t(1) << 18;

// A decoded tile of slot 0 as it was before bands from `from` on saw it change: swapped with the
// slot's bytes to go back, and again to go forward.
struct TileChange {
  uint32_t from;
  uint32_t tile;
  uint8_t flag;
  uint8_t bytes[128];
};
// Past this many at a catch-up the waiting bands are drawn and the log emptied; between two catch-ups
// it grows only by tiles the program writes and ends (or a reset's first end decodes whole), and a
// frame's end gives a large log's memory back.
constexpr size_t kMostTiles = size_t(1) << 14;

std::vector<Band> Bands;
std::vector<Change> Changes;
std::vector<TileChange> Tiles;
bool bHolding;   // this frame's bands wait
bool bKeptBack;  // ... until the host frame knows whether it shows them
bool bClear;
uint32_t nClearColour;
bool bText;
// Bands before this saw the tiles as they are now, their uploads' waiting tiles decoded.
size_t nSettled;

Inputs Current() { return {NeoPalette, NeoSpriteROMActive, NeoSpriteTileFlagsActive, nNeoTileMaskActive}; }

void Use(const Inputs& in) {
  NeoPalette = in.palette;
  NeoSpriteROMActive = in.tiles;
  NeoSpriteTileFlagsActive = in.flags;
  nNeoTileMaskActive = in.mask;
}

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
// ... telling the walks that draw nothing what video RAM changed.
void RedoForWalks(size_t from, size_t to) {
  for (size_t i = from; i < to; i++) {
    Apply(Changes[i], false);
    if (!(Changes[i].where & kColour)) NeoSpriteWalksChanged(Changes[i].where);
  }
}

void SwapTile(TileChange& c) {
  uint8_t* bytes = NeoSpriteROM[0] + size_t(c.tile) * 128;
  uint8_t b[128];
  std::memcpy(b, bytes, 128);
  std::memcpy(bytes, c.bytes, 128);
  std::memcpy(c.bytes, b, 128);
  std::swap(NeoSpriteTileFlags[0][c.tile], c.flag);
}

// Runs f with the walk's inputs as the band saw them.
template <typename F>
auto WithInputs(const Band& b, F f) {
  struct Restore {
    Inputs now;
    ~Restore() { Use(now); }
  } restore{Current()};
  Use(b.in);
  return f();
}

void Walk(int32_t start, int32_t end, const Band& b, bool draw) {
  const int32_t s = nSliceStart, e = nSliceEnd, z = nSliceSize;
  nSliceStart = start;
  nSliceEnd = end;
  nSliceSize = end - start;
  WithInputs(b, [&] { return NeoRenderSpritesOf(b.gameId, draw); });
  nSliceStart = s;
  nSliceEnd = e;
  nSliceSize = z;
}

void Forget() {
  Bands.clear();
  Changes.clear();
  Tiles.clear();
  // A frame that logged many tiles gives their memory back.
  if (Tiles.capacity() > kMostTiles) Tiles.shrink_to_fit();
  nSettled = 0;
  bNeoPictureWaits = bNeoPictureKeepsTiles = false;
}

// Bands since the last catch-up saw the tiles that the uploads' ends before them asked for: they are
// decoded now, as the first walk drawing these bands would (logged in a frame kept back). Tiles that
// ends after the last band ask for wait for a later picture.
void Settle() {
  if (nSettled == Bands.size()) return;
  if (nNeoSystemKind & NEO_SYS_CD) NeoCDDecodeUploads();
  nSettled = Bands.size();
}

// What is held is drawn, the clear first; the machine's video RAM, colours and tiles end as they are.
void DrawHeld() {
  if (bClear) {
    NeoClearScreenWith(nClearColour);
    bClear = false;
  }
  const size_t n = Bands.size();
  if (n == 0) {
    Forget();
    return;
  }
  Settle();
  Undo(0, Changes.size());
  for (size_t t = Tiles.size(); t-- > 0;) SwapTile(Tiles[t]);
  size_t done = 0, tilesDone = 0;
  auto tilesChangeAt = [&](size_t band) { return tilesDone < Tiles.size() && Tiles[tilesDone].from <= band; };
  for (size_t i = 0; i < n;) {
    const Band& first = Bands[i];
    Redo(done, first.at);
    done = first.at;
    while (tilesChangeAt(i)) SwapTile(Tiles[tilesDone++]);
    // Writes that changed nothing the walk reads asked for bands that draw as one: a program that
    // writes all through the picture asks for one a line.
    size_t last = i;
    while (first.asked && last + 1 < n && Bands[last + 1].asked && Bands[last + 1].at == first.at &&
           Bands[last + 1].gameId == first.gameId && Bands[last + 1].in == first.in &&
           Bands[last + 1].start == Bands[last].end && !tilesChangeAt(last + 1)) {
      last++;
    }
    if (last > i && WithInputs(first, [&] { return NeoSpriteBandsJoin(first.gameId); })) {
      Walk(first.start, Bands[last].end, first, true);
    } else {
      for (size_t j = i; j <= last; j++) Walk(Bands[j].start, Bands[j].end, Bands[j], true);
    }
    i = last + 1;
  }
  Redo(done, Changes.size());
  while (tilesDone < Tiles.size()) SwapTile(Tiles[tilesDone++]);
  Forget();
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
  // A walk that does not run (a slot without tiles) draws and hands on nothing.
  if (!NeoSpriteWalkRuns()) return;
  Bands.push_back({nSliceStart, nSliceEnd, NeoGameId(), asked, uint32_t(Changes.size()), Current()});
  bNeoPictureWaits = true;
  bNeoPictureKeepsTiles = bKeptBack;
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
  // The strip state the walks would leave is left: the last walk's own when it sets the strip from
  // its video RAM, else what the runs of sprites of every walk hand on, one to the next.
  const size_t n = Bands.size();
  if (n) {
    const Band& last = Bands[n - 1];
    size_t done = Changes.size();
    Undo(last.at, done);
    done = last.at;
    if (WithInputs(last, [&] { return NeoSpriteWalkSetsStrip(last.gameId); })) {
      Walk(last.start, last.end, last, false);
    } else {
      Undo(0, done);
      done = 0;
      NeoSpriteWalksBegin();
      for (const Band& b : Bands) {
        RedoForWalks(done, b.at);
        done = b.at;
        WithInputs(b, [&] { NeoSpriteWalksRun(b.gameId); });
      }
    }
    Redo(done, Changes.size());
  }
  Forget();
  bClear = bText = false;
  bHolding = bKeptBack = false;
}

void NeoPictureCatchUp() {
  // A frame kept back draws nothing yet: its bands keep the tiles they saw in the log.
  if (bKeptBack && Tiles.size() < kMostTiles) {
    Settle();
  } else {
    DrawHeld();
  }
}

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

void NeoPictureLogTile(uint32_t tile) {
  if (!NeoSpriteROM[0] || !NeoSpriteTileFlags[0]) return;  // no bands draw from such a slot
  TileChange& c = Tiles.emplace_back();
  c.from = uint32_t(nSettled);
  c.tile = tile;
  c.flag = NeoSpriteTileFlags[0][tile];
  std::memcpy(c.bytes, NeoSpriteROM[0] + size_t(tile) * 128, 128);
}

void NeoPictureWideCapture() {
  // Narrower frames choose no widescreen view: the records feed none of their walks.
  if (!bHolding || nNeoScreenWidth < 321) return;
  DrawHeld();
  bHolding = bKeptBack = false;
}
