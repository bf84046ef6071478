#!/usr/bin/env python3
"""Makes a disc image: an ISO 9660 data track holding the given files in its root, and optionally
one CD-audio track.

usage: mkdisc.py OUTBASE VOLUME_ID [--audio RAW] NAME=PATH...
Writes OUTBASE.bin and OUTBASE.cue. RAW is 16-bit little-endian stereo PCM at 44.1 kHz.
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import cdlib  # noqa: E402


def main(argv):
    if len(argv) < 3:
        sys.exit(__doc__)
    base, volume, rest = argv[0], argv[1], argv[2:]
    audio = b""
    files = []
    i = 0
    while i < len(rest):
        if rest[i] == "--audio" and i + 1 < len(rest):
            with open(rest[i + 1], "rb") as f:
                audio = f.read()
            i += 2
            continue
        name, sep, path = rest[i].partition("=")
        if not sep:
            sys.exit("mkdisc: expected NAME=PATH, got %r" % rest[i])
        with open(path, "rb") as f:
            files.append((name, f.read()))
        i += 1
    cdlib.write_disc(base, cdlib.build_iso(volume, files), audio)


if __name__ == "__main__":
    main(sys.argv[1:])
