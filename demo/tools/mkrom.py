#!/usr/bin/env python3
"""Turns the assembled BIOS into the ROM file the machine loads, and packs the BIOS archives.

usage: mkrom.py bios IN.bin OUT.bin
         pads the 68000 image to 512 KB, stores it as 16-bit words in the machine's byte order and
         forges its last four bytes so that its CRC-32 is the one the driver lists for "neocd.bin".
       mkrom.py zip OUT.zip NAME=PATH...
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import cdlib  # noqa: E402

BIOS_SIZE = 0x80000
BIOS_CRC = 0xDF9DE490


def main(argv):
    if len(argv) >= 3 and argv[0] == "bios":
        with open(argv[1], "rb") as f:
            image = f.read()
        if len(image) > BIOS_SIZE - 4:
            sys.exit("mkrom: BIOS image too large")
        with open(argv[2], "wb") as f:
            f.write(cdlib.program_rom(image, BIOS_SIZE, BIOS_CRC))
    elif len(argv) >= 3 and argv[0] == "zip":
        members = []
        for spec in argv[2:]:
            name, _, path = spec.partition("=")
            with open(path, "rb") as f:
                members.append((name, f.read()))
        cdlib.write_zip(argv[1], members)
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main(sys.argv[1:])
