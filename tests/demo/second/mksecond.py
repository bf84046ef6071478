#!/usr/bin/env python3
"""Makes the test discs of the stand-in BIOS.

usage: mksecond.py TOOLS_DIR OUTDIR BOOT.bin CHECK.bin SND.bin
  second.cue  other names and load addresses than the demo's, several files of one type, odd sizes
              and addresses, files across banks, lower-case names, CR LF line ends, a ";1" suffix
              and an end-of-file byte with a line after it that must not be read
  noipl.cue   no IPL.TXT
  badline.cue an IPL.TXT line without its address
  missing.cue an IPL.TXT line naming a file the disc lacks
  badbank.cue a sprite file in bank 4
  toolarge.cue a program running past the end of program RAM
  sysram.cue  a program over the BIOS's work RAM
"""
import os
import sys


def pattern(seed, size, first=0):
    return bytes(((i * 0x9D) + seed + (i >> 8) * 7) & 0xFF for i in range(first, first + size))


def main(argv):
    if len(argv) != 5:
        sys.exit(__doc__)
    tools, out, boot_path, check_path, snd_path = argv
    sys.path.insert(0, tools)
    import cdlib
    os.makedirs(out, exist_ok=True)
    boot = open(boot_path, "rb").read()
    check = open(check_path, "rb").read()
    snd = open(snd_path, "rb").read()
    snd = snd + bytes(0x100 - len(snd)) + pattern(8, 0x800)
    ipl = (b"boot.prg,0,0\r\n"
           b"CHECK.PRG,0,20000\r\n"
           b"ONE.PRG,0,80001\r\n"
           b"TWO.PRG;1,0,1a0000\r\n"
           b"\r\n"
           b"A.SPR,1,40000\r\n"
           b"B.SPR,2,FF800\r\n"
           b"FONT.FIX,0,1000\r\n"
           b"SND.Z80,0,0\r\n"
           b"V1.PCM,0,7FC00\r\n"
           b"V2.PCM,1,1000\r\n"
           b"\x1a"
           b"NOPE.PRG,0,0\r\n")
    second = [("IPL.TXT", ipl), ("BOOT.PRG", boot), ("CHECK.PRG", check),
              ("ONE.PRG", pattern(1, 5001)), ("TWO.PRG", pattern(2, 4096)),
              ("A.SPR", pattern(3, 3000)), ("B.SPR", pattern(4, 4096)), ("FONT.FIX", pattern(5, 2049)),
              ("SND.Z80", snd), ("V1.PCM", pattern(6, 2049)), ("V2.PCM", pattern(7, 777))]
    discs = {
        "second": second,
        "noipl": [("BOOT.PRG", boot)],
        "badline": [("IPL.TXT", b"BOOT.PRG,0\r\n"), ("BOOT.PRG", boot)],
        "missing": [("IPL.TXT", b"BOOT.PRG,0,0\nNOPE.PRG,0,100\n"), ("BOOT.PRG", boot)],
        "badbank": [("IPL.TXT", b"BOOT.PRG,0,0\nA.SPR,4,0\n"), ("BOOT.PRG", boot), ("A.SPR", pattern(3, 128))],
        "toolarge": [("IPL.TXT", b"BOOT.PRG,0,0\nTWO.PRG,0,1FF000\n"), ("BOOT.PRG", boot),
                     ("TWO.PRG", pattern(2, 0x1001))],
        "sysram": [("IPL.TXT", b"BOOT.PRG,0,0\nTWO.PRG,0,10EF00\n"), ("BOOT.PRG", boot),
                   ("TWO.PRG", pattern(2, 0x101))],
    }
    for name, files in discs.items():
        cdlib.write_disc(os.path.join(out, name), cdlib.build_iso(name.upper(), files), b"")


if __name__ == "__main__":
    main(sys.argv[1:])
