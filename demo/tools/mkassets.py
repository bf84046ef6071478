#!/usr/bin/env python3
"""Generates the demo's data: the fix-layer font, the sprite tiles, the ADPCM-A sample, the CD-audio
track and the zoom table "000-lo.lo" (with its CRC forged to the one the driver lists).

usage: mkassets.py OUTDIR
Writes OUTDIR/font.fix (the font, also built into the BIOS), demo.spr, demo.pcm, track2.raw and
000-lo.lo. All of it is drawn or computed here; nothing is taken from elsewhere.
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import cdlib  # noqa: E402

ZOOM_CRC = 0x5A86CFF2

# 5 x 7 glyphs, '#' marks a lit pixel. Lower-case letters use the capitals.
GLYPHS = {
    " ": ["     "] * 7,
    "!": ["  #  ", "  #  ", "  #  ", "  #  ", "  #  ", "     ", "  #  "],
    '"': [" # # ", " # # ", "     ", "     ", "     ", "     ", "     "],
    "#": [" # # ", "#####", " # # ", " # # ", " # # ", "#####", " # # "],
    "%": ["##  #", "##  #", "   # ", "  #  ", " #   ", "#  ##", "#  ##"],
    "'": ["  #  ", "  #  ", "     ", "     ", "     ", "     ", "     "],
    "(": ["   # ", "  #  ", " #   ", " #   ", " #   ", "  #  ", "   # "],
    ")": [" #   ", "  #  ", "   # ", "   # ", "   # ", "  #  ", " #   "],
    "*": ["     ", "# # #", " ### ", "#####", " ### ", "# # #", "     "],
    "+": ["     ", "  #  ", "  #  ", "#####", "  #  ", "  #  ", "     "],
    ",": ["     ", "     ", "     ", "     ", "  ## ", "   # ", "  #  "],
    "-": ["     ", "     ", "     ", "#####", "     ", "     ", "     "],
    ".": ["     ", "     ", "     ", "     ", "     ", " ##  ", " ##  "],
    "/": ["    #", "    #", "   # ", "  #  ", " #   ", "#    ", "#    "],
    "0": [" ### ", "#   #", "#  ##", "# # #", "##  #", "#   #", " ### "],
    "1": ["  #  ", " ##  ", "  #  ", "  #  ", "  #  ", "  #  ", " ### "],
    "2": [" ### ", "#   #", "    #", "   # ", "  #  ", " #   ", "#####"],
    "3": ["#####", "   # ", "  #  ", "   # ", "    #", "#   #", " ### "],
    "4": ["   # ", "  ## ", " # # ", "#  # ", "#####", "   # ", "   # "],
    "5": ["#####", "#    ", "#### ", "    #", "    #", "#   #", " ### "],
    "6": ["  ## ", " #   ", "#    ", "#### ", "#   #", "#   #", " ### "],
    "7": ["#####", "    #", "   # ", "  #  ", " #   ", " #   ", " #   "],
    "8": [" ### ", "#   #", "#   #", " ### ", "#   #", "#   #", " ### "],
    "9": [" ### ", "#   #", "#   #", " ####", "    #", "   # ", " ##  "],
    ":": ["     ", " ##  ", " ##  ", "     ", " ##  ", " ##  ", "     "],
    ";": ["     ", " ##  ", " ##  ", "     ", " ##  ", "  #  ", " #   "],
    "<": ["   # ", "  #  ", " #   ", "#    ", " #   ", "  #  ", "   # "],
    "=": ["     ", "     ", "#####", "     ", "#####", "     ", "     "],
    ">": [" #   ", "  #  ", "   # ", "    #", "   # ", "  #  ", " #   "],
    "?": [" ### ", "#   #", "    #", "   # ", "  #  ", "     ", "  #  "],
    "A": [" ### ", "#   #", "#   #", "#####", "#   #", "#   #", "#   #"],
    "B": ["#### ", "#   #", "#   #", "#### ", "#   #", "#   #", "#### "],
    "C": [" ### ", "#   #", "#    ", "#    ", "#    ", "#   #", " ### "],
    "D": ["###  ", "#  # ", "#   #", "#   #", "#   #", "#  # ", "###  "],
    "E": ["#####", "#    ", "#    ", "#### ", "#    ", "#    ", "#####"],
    "F": ["#####", "#    ", "#    ", "#### ", "#    ", "#    ", "#    "],
    "G": [" ### ", "#   #", "#    ", "# ###", "#   #", "#   #", " ####"],
    "H": ["#   #", "#   #", "#   #", "#####", "#   #", "#   #", "#   #"],
    "I": [" ### ", "  #  ", "  #  ", "  #  ", "  #  ", "  #  ", " ### "],
    "J": ["  ###", "   # ", "   # ", "   # ", "   # ", "#  # ", " ##  "],
    "K": ["#   #", "#  # ", "# #  ", "##   ", "# #  ", "#  # ", "#   #"],
    "L": ["#    ", "#    ", "#    ", "#    ", "#    ", "#    ", "#####"],
    "M": ["#   #", "## ##", "# # #", "# # #", "#   #", "#   #", "#   #"],
    "N": ["#   #", "#   #", "##  #", "# # #", "#  ##", "#   #", "#   #"],
    "O": [" ### ", "#   #", "#   #", "#   #", "#   #", "#   #", " ### "],
    "P": ["#### ", "#   #", "#   #", "#### ", "#    ", "#    ", "#    "],
    "Q": [" ### ", "#   #", "#   #", "#   #", "# # #", "#  # ", " ## #"],
    "R": ["#### ", "#   #", "#   #", "#### ", "# #  ", "#  # ", "#   #"],
    "S": [" ####", "#    ", "#    ", " ### ", "    #", "    #", "#### "],
    "T": ["#####", "  #  ", "  #  ", "  #  ", "  #  ", "  #  ", "  #  "],
    "U": ["#   #", "#   #", "#   #", "#   #", "#   #", "#   #", " ### "],
    "V": ["#   #", "#   #", "#   #", "#   #", "#   #", " # # ", "  #  "],
    "W": ["#   #", "#   #", "#   #", "# # #", "# # #", "# # #", " # # "],
    "X": ["#   #", "#   #", " # # ", "  #  ", " # # ", "#   #", "#   #"],
    "Y": ["#   #", "#   #", " # # ", "  #  ", "  #  ", "  #  ", "  #  "],
    "Z": ["#####", "    #", "   # ", "  #  ", " #   ", "#    ", "#####"],
    "_": ["     ", "     ", "     ", "     ", "     ", "     ", "#####"],
}


def fix_tile(pixels):
    """One 8 x 8 fix tile (pixels[line][x], pens 0-15) in the fix-layer's stored layout: four
    column groups of eight bytes (pixels 4-5, 6-7, 0-1, 2-3), left pixel in the low nibble."""
    raw = bytearray(32)
    for line in range(8):
        for c in range(4):
            raw[(c ^ 2) * 8 + line] = pixels[line][2 * c] | (pixels[line][2 * c + 1] << 4)
    return bytes(raw)


def make_font():
    """128 fix tiles, tile n drawing the character n: pen 1 the glyph, pen 2 its shadow."""
    tiles = bytearray()
    for code in range(128):
        ch = chr(code).upper()
        rows = GLYPHS.get(ch)
        px = [[0] * 8 for _ in range(8)]
        if rows:
            for y, row in enumerate(rows):
                for x, c in enumerate(row):
                    if c == "#":
                        px[y][x + 1] = 1
            for y in range(7, -1, -1):
                for x in range(7, -1, -1):
                    if px[y][x] == 1 and y + 1 < 8 and x + 1 < 8 and px[y + 1][x + 1] == 0:
                        px[y + 1][x + 1] = 2
        tiles += fix_tile(px)
    return bytes(tiles)


def row_planes(row, half):
    """The four bit planes of one half (0: pixels 0-7, 1: pixels 8-15) of a sprite tile's row of
    pens: bit k of plane p is bit p of the half's pixel k."""
    planes = [0, 0, 0, 0]
    for k in range(8):
        pen = row[half * 8 + k]
        for p in range(4):
            if pen >> p & 1:
                planes[p] |= 1 << k
    return planes


def sprite_tile(pixels):
    """One 16 x 16 sprite tile (pixels[row][x], pens 0-15) as the 68000 writes it into the CD's
    sprite RAM: right half (pixels 8-15) first, then the left half; per row two words, the first
    with plane 1 in its high and plane 0 in its low byte, the second with planes 3 and 2."""
    out = bytearray(128)
    for half, base in ((1, 0), (0, 64)):
        for r in range(16):
            planes = row_planes(pixels[r], half)
            out[base + 4 * r:base + 4 * r + 4] = bytes([planes[1], planes[0], planes[3], planes[2]])
    return bytes(out)


def make_sprites():
    """The demo's sprite tiles.

    0 empty; 1 sky; 2 sky with a cloud; 3 hill top; 4 hill; 5 grass; 6 earth; 7 stone block;
    8-11 the player figure (strip 0: 8 over 9, strip 1: 10 over 11); 12-17 a tree of 32 x 48 pixels
    (strip 0: 12 over 13 over 14, strip 1: 15 over 16 over 17).
    """
    def tile(fn):
        return sprite_tile([[fn(x, y) for x in range(16)] for y in range(16)])

    tiles = [tile(lambda x, y: 0),
             tile(lambda x, y: 1),
             tile(lambda x, y: 2 if (x - 8) ** 2 + 2 * (y - 9) ** 2 < 40 else 1),
             tile(lambda x, y: 3 if y >= 8 + ((x * 3) % 5) - 2 else 1),
             tile(lambda x, y: 4 if (x + y) % 6 == 0 else 3),
             tile(lambda x, y: 5 if y < 4 or (x * 7 + y) % 5 == 0 else 6),
             tile(lambda x, y: 7 if (x * 5 + y * 3) % 11 == 0 else 6),
             tile(lambda x, y: 9 if x in (0, 15) or y in (0, 15) else 8)]
    # A round figure of 32 x 32 pixels with two eyes and feet.
    fig = [[0] * 32 for _ in range(32)]
    for y in range(32):
        for x in range(32):
            dx, dy = x - 15.5, y - 14.5
            if dx * dx + dy * dy < 13.5 * 13.5:
                fig[y][x] = 10 if dx * dx + dy * dy > 11.5 * 11.5 else 11
            if y >= 27 and (4 <= x <= 11 or 20 <= x <= 27):
                fig[y][x] = 12
    for ex in (10, 21):
        for y in range(8, 14):
            for x in range(ex - 1, ex + 2):
                fig[y][x] = 13 if y < 12 else 14
    for strip in range(2):
        for row in range(2):
            tiles.append(sprite_tile([fig[row * 16 + y][strip * 16:strip * 16 + 16] for y in range(16)]))
    # A round crown over a trunk: pens 1-2 the leaves, 3-4 the bark.
    tree = [[0] * 32 for _ in range(48)]
    for y in range(48):
        for x in range(32):
            dx, dy = x - 15.5, y - 14.5
            if dx * dx + dy * dy < 15 * 15:
                tree[y][x] = 2 if (x * 3 + y * 5) % 7 == 0 or dx + dy < -8 else 1
            elif y >= 26 and 12 <= x <= 19:
                tree[y][x] = 4 if x in (12, 19) or y % 5 == 0 else 3
    for strip in range(2):
        for row in range(3):
            tiles.append(sprite_tile([tree[row * 16 + y][strip * 16:strip * 16 + 16] for y in range(16)]))
    return b"".join(tiles)


_STEP = [16, 17, 19, 21, 23, 25, 28, 31, 34, 37, 41, 45, 50, 55, 60, 66, 73, 80, 88, 97, 107, 118, 130,
         143, 157, 173, 190, 209, 230, 253, 279, 307, 337, 371, 408, 449, 494, 544, 598, 658, 724, 796,
         876, 963, 1060, 1166, 1282, 1411, 1552]
_ADJUST = [-1, -1, -1, -1, 2, 5, 7, 9]


def adpcma_encode(samples):
    """4-bit ADPCM-A nibbles (two a byte, high nibble first) of 12-bit samples, choosing for each
    sample the nibble whose decoded value comes nearest, with the decoder's own state."""
    acc, step, out, nibbles = 0, 0, bytearray(), []
    for s in samples:
        best = None
        for n in range(16):
            d = (2 * (n & 7) + 1) * _STEP[step] // 8
            v = acc + (d if n < 8 else -d)
            u = v & 0xFFFFFFFF  # the decoder's 12-bit fold, exactly as it does it
            if u >= 0x800:
                u |= 0xFFFFF000
            v = u - (1 << 32) if u & 0x80000000 else u
            if best is None or abs(v - s) < best[0]:
                best = (abs(v - s), n, v)
        _, n, acc = best
        step = min(max(step + _ADJUST[n & 7], 0), 48)
        nibbles.append(n)
    if len(nibbles) % 2:
        nibbles.append(0)
    for i in range(0, len(nibbles), 2):
        out.append(nibbles[i] << 4 | nibbles[i + 1])
    return bytes(out)


def make_sample():
    """A short falling blip for ADPCM-A (18.5 kHz), padded to whole 256-byte blocks."""
    samples = []
    phase = 0
    n = 4096
    for i in range(n):
        period = 24 + i // 96  # the pitch falls
        phase = (phase + 1) % period
        level = 1600 * (n - i) // n
        samples.append(level if phase < period // 2 else -level)
    data = adpcma_encode(samples)
    return data + b"\x80" * ((-len(data)) % 256)


def make_track():
    """Two seconds of CD audio: a chord of three triangle waves that fades out, 44.1 kHz stereo."""
    rate, n = 44100, 88200
    periods = (168, 134, 112)  # about 262, 329 and 394 Hz
    out = bytearray()
    for i in range(n):
        v = 0
        for p in periods:
            t = i % p
            v += (4 * t - p) if t < p // 2 else (3 * p - 4 * t)
        v = v * 2600 // 168 * (n - i) // n
        left, right = v, v * 3 // 4
        out += left.to_bytes(2, "little", signed=True) + right.to_bytes(2, "little", signed=True)
    assert len(out) == n * 4 and rate
    return bytes(out)


def make_zoom():
    """The sprite zoom table: row z (256 bytes) maps zoom index i to the strip line it shows,
    tile entry in the high nibble and tile row in the low one; row 255 is full size."""
    table = bytearray()
    for z in range(256):
        for i in range(256):
            table.append(((2 * i + 1) * 256 // (2 * (z + 1))) & 0xFF if i <= z else 0)
    return cdlib.pad_with_crc(table, 0x20000, ZOOM_CRC)


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    files = {
        "font.fix": make_font(),
        "demo.spr": make_sprites(),
        "demo.pcm": make_sample(),
        "track2.raw": make_track(),
        "000-lo.lo": make_zoom(),
    }
    for name, data in files.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
