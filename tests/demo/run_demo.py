#!/usr/bin/env python3
"""Runs the demo disc through neocd-run and checks what the runs must show.

usage: run_demo.py NEOCD_RUN SYSTEM_DIR DISC_BASE WORK_DIR

- from .cue and from .chd the program RAM and the sound are the same;
- the game's main loop runs (the CPU waits in it, at 0x000404, after every frame);
- the inputs act on RAM: player 1 right then left and player 2 up then down, with a press of A,
  leave RAM as no input does (the players are back where they were), while right and up alone
  do not; the press of A changes the sound (the ADPCM sample);
- the sound has samples that are not zero.
"""
import os
import re
import subprocess
import sys
import wave

FRAMES = 300
MAIN_LOOP_PC = 0x000404
# Input words as neocd-run takes them: the player's input byte of the machine.
UP, DOWN, LEFT, RIGHT, BUTTON_A = 1 << 0, 1 << 1, 1 << 2, 1 << 3, 1 << 4


def inputs(script):
    """--input arguments holding each word for its frames: script is a list of (first, last, p1, p2);
    a word is given for every frame it is held and a zero word follows, so the runs read the same
    whether a word lasts one frame or until the next one."""
    held = {}
    for first, last, p1, p2 in script:
        for f in range(first, last + 1):
            a, b = held.get(f, (0, 0))
            held[f] = (a | p1, b | p2)
    args = []
    for f in sorted(set(held) | {f + 1 for f in held}):
        p1, p2 = held.get(f, (0, 0))
        args += ["--input", "%d:%d:%d" % (f, p1, p2)]
    return args


def start(tool, system, image, extra, wav=None):
    cmd = [tool, "--system", system, "--frames", str(FRAMES)] + extra
    if wav:
        cmd += ["--wav", wav]
    cmd.append(image)
    return cmd, subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)


def result(run):
    cmd, proc = run
    out, err = proc.communicate(timeout=500)
    if proc.returncode != 0:
        sys.exit("FAIL: %s exited %d: %s %s" % (" ".join(cmd), proc.returncode, out, err))
    m = re.search(r"frames=(\d+) pc=([0-9A-Fa-f]+) ram=(\w+) audio=(\w+) picture=(\w+)", out)
    if not m:
        sys.exit("FAIL: no result line from %s: %r" % (" ".join(cmd), out))
    return {"frames": int(m.group(1)), "pc": int(m.group(2), 16), "ram": m.group(3), "audio": m.group(4)}


def check(cond, what):
    print(("ok   " if cond else "FAIL ") + what)
    return cond


def main(argv):
    if len(argv) != 4:
        sys.exit(__doc__)
    tool, system, disc, work = argv
    os.makedirs(work, exist_ok=True)
    wav = os.path.join(work, "demo.wav")
    # The four runs are independent: run them side by side.
    runs = [start(tool, system, disc + ".cue", [], wav),
            start(tool, system, disc + ".chd", []),
            start(tool, system, disc + ".cue", inputs([
                (200, 219, RIGHT, UP), (230, 249, LEFT, DOWN), (260, 261, BUTTON_A, BUTTON_A)])),
            start(tool, system, disc + ".cue", inputs([(200, 219, RIGHT, UP)]))]
    idle, chd, there_and_back, away = [result(r) for r in runs]
    with wave.open(wav) as w:
        frames = w.readframes(w.getnframes())
    loud = any(frames[i] or frames[i + 1] for i in range(0, len(frames) - 1, 2))
    ok = all([
        check(idle["frames"] == FRAMES, "ran %d frames" % FRAMES),
        check(idle["pc"] == MAIN_LOOP_PC, "the game's main loop runs (pc=%06X)" % idle["pc"]),
        check(chd["ram"] == idle["ram"], ".chd and .cue give the same RAM"),
        check(chd["audio"] == idle["audio"], ".chd and .cue give the same sound"),
        check(there_and_back["ram"] == idle["ram"], "moving there and back leaves RAM as no input does"),
        check(away["ram"] != idle["ram"], "moving away changes RAM"),
        check(there_and_back["audio"] != idle["audio"], "button A changes the sound"),
        check(loud, "the sound is not silent"),
    ])
    sys.exit(0 if ok else 1)


if __name__ == "__main__":
    main(sys.argv[1:])
