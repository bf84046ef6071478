#!/usr/bin/env python3
"""Builds our own cartridge for the row "nam1975" and the stand-in cartridge system ROMs.

usage: mkcart.py bios OUTDIR BIOS.bin SM1.bin
         writes OUTDIR/sp-s3.sp1 (the 68000 system ROM, stored as the machine loads it),
         OUTDIR/sm1.sm1 (the sound CPU's system ROM) and OUTDIR/sfix.sfix (the system ROM's fix
         tiles: our font), each of the length and CRC-32 the shared BIOS list gives.
       mkcart.py cart ROWS.txt OUT.zip PROGRAM.bin SOUND.bin
         writes OUT.zip with the files of nam1975's ROM list in ROWS.txt (the cartridge rows' data
         file), each of the listed length with its last four bytes forged to the listed CRC-32:
         the program, our font as the fix ROM, our sprite tiles, the sound program, and silent
         ADPCM data.
"""
import os
import sys

DEMO_TOOLS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools")
sys.path.insert(0, DEMO_TOOLS)
import cdlib  # noqa: E402
import mkassets  # noqa: E402

# Entries 0, 37 and 38 of the shared BIOS list: name, length, CRC-32.
SYSTEM_ROM = ("sp-s3.sp1", 0x20000, 0x91B64BE3)
SOUND_ROM = ("sm1.sm1", 0x20000, 0x94416D67)
FIX_ROM = ("sfix.sfix", 0x20000, 0xC2EA0CFD)

ROW = "nam1975"


def read_rom_list(path, row):
    """The entries (name, length, crc, type) of the row's [romlist] section in the data file."""
    entries, inside = [], False
    with open(path, encoding="ascii") as f:
        for line in f:
            line = line.split("#", 1)[0].strip()
            if not line:
                continue
            if line.startswith("["):
                inside = line == "[romlist %s]" % row
                continue
            if inside:
                name, length, crc, kind = line.split()
                entries.append((name, int(length, 0), int(crc, 0), int(kind, 0)))
    if not entries:
        sys.exit("mkcart: no ROM list for %s in %s" % (row, path))
    return entries


def sprite_tile(pixels):
    """One 16 x 16 tile (pixels[row][x], pens 0-15) as the two ROMs of a pair hold it: the first
    ROM planes 0 and 1, the second planes 2 and 3; right half (pixels 8-15) first, then the left;
    bit k of a plane byte is pixel k of its half."""
    first, second = bytearray(), bytearray()
    for half in (1, 0):
        for r in range(16):
            planes = mkassets.row_planes(pixels[r], half)
            first += bytes([planes[0], planes[1]])
            second += bytes([planes[2], planes[3]])
    return bytes(first), bytes(second)


def figure(x, y):
    """Tile 1: a round figure with an outline and one eye."""
    dx, dy = x - 7.5, y - 7.5
    d = dx * dx + dy * dy
    if d >= 7.5 * 7.5:
        return 0
    if d >= 6.2 * 6.2:
        return 3
    if (x - 10) ** 2 + (y - 5) ** 2 <= 2:
        return 4
    return 2 if y < 6 else 1


def sprites():
    """The first sprite pair's two ROM images: tile 0 empty, tile 1 the figure."""
    empty = [[0] * 16 for _ in range(16)]
    fig = [[figure(x, y) for x in range(16)] for y in range(16)]
    a0, b0 = sprite_tile(empty)
    a1, b1 = sprite_tile(fig)
    return a0 + a1, b0 + b1


def build_bios(outdir, bios_bin, sm1_bin):
    with open(bios_bin, "rb") as f:
        code = f.read()
    name, length, crc = SYSTEM_ROM
    if len(code) > length - 4:
        sys.exit("mkcart: the system ROM is too large")
    files = {name: cdlib.program_rom(code, length, crc)}
    with open(sm1_bin, "rb") as f:
        files[SOUND_ROM[0]] = cdlib.pad_with_crc(f.read(), SOUND_ROM[1], SOUND_ROM[2])
    files[FIX_ROM[0]] = cdlib.pad_with_crc(mkassets.make_font(), FIX_ROM[1], FIX_ROM[2])
    os.makedirs(outdir, exist_ok=True)
    for name, data in files.items():
        with open(os.path.join(outdir, name), "wb") as f:
            f.write(data)


def build_cart(rows, out_zip, program_bin, sound_bin):
    entries = read_rom_list(rows, ROW)
    with open(program_bin, "rb") as f:
        program = f.read()
    with open(sound_bin, "rb") as f:
        sound = f.read()
    pair = sprites()
    sprite_index = 0
    members = []
    for name, length, crc, kind in entries:
        k = kind & 7
        if k == 1:
            data = cdlib.program_rom(program, length, crc)
        elif k == 2:
            data = cdlib.pad_with_crc(mkassets.make_font(), length, crc)
        elif k == 3:
            data = cdlib.pad_with_crc(pair[sprite_index] if sprite_index < 2 else b"", length, crc)
            sprite_index += 1
        elif k == 4:
            data = cdlib.pad_with_crc(sound, length, crc)
        else:
            data = cdlib.pad_with_crc(b"", length, crc)  # ADPCM: silence
        members.append((name, data))
    cdlib.write_zip(out_zip, members)


def main(argv):
    if len(argv) == 4 and argv[0] == "bios":
        build_bios(argv[1], argv[2], argv[3])
    elif len(argv) == 5 and argv[0] == "cart":
        build_cart(argv[1], argv[2], argv[3], argv[4])
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main(sys.argv[1:])
