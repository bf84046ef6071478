#!/usr/bin/env python3
"""neocd-run on cartridge rows: our cartridge boots through the row nam1975 and prints the final
line, the same twice (a second apart); a row without its ROM list and a row-specific row each
refuse with their line.

usage: run_cart.py NEOCD_RUN ROMS_DIR
"""
import re
import subprocess
import sys
import time

LINE = re.compile(r"^frames=60 pc=[0-9A-F]{6} ram=[0-9a-f]{40} audio=[0-9a-f]{40} picture=[0-9a-f]{40} "
                  r"state=[0-9a-f]{40}$")


def run(tool, roms, row):
    p = subprocess.run([tool, "--row", row, "--rompath", roms, "--frames", "60"], capture_output=True, text=True,
                       timeout=600)
    return p.returncode, p.stdout.strip(), p.stderr


def main(argv):
    tool, roms = argv
    failures = []
    code, out, err = run(tool, roms, "nam1975")
    if code != 0 or not LINE.match(out):
        failures.append("nam1975: exit %d, %r, %r" % (code, out, err))
    # A second later: the board's calendar must not follow the host's clock into the state image.
    time.sleep(1.1)
    again = run(tool, roms, "nam1975")
    if again[1] != out:
        failures.append("nam1975 twice: %r then %r" % (out, again[1]))
    for row, says in (("bstars", 'Cartridge "bstars": this core holds no ROM list for it'),
                      ("kof98", 'Cartridge "kof98": it needs a set-up of its own')):
        code, out, err = run(tool, roms, row)
        lines = [l for l in err.splitlines() if l.startswith("Cartridge")]
        if code != 5 or out or len(lines) != 1 or not lines[0].startswith(says):
            failures.append("%s: exit %d, %r, %r" % (row, code, out, err))
    for f in failures:
        print("FAIL " + f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
