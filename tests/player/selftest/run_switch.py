#!/usr/bin/env python3
"""Runs one self-test switch of qarnplay in a copy of build/play/Support, as a user would run it,
and checks its exit status and result lines.

usage: run_switch.py SUPPORT --switch=SWITCH [--xvfb] [--lobby QARN_LOBBY_BIN] [--no-disc] [--core LIBRARY]
                     [--protected-state] [--status N] [--expect LINE]... [--expect-re REGEX]...

Every --expect is a line that the run's log must hold, every --expect-re a regular expression that
one of its lines must match in full. Without --lobby the program's lobby address is a port of the
run's own on which nothing listens, so that a lobby service of another run on the default port
cannot answer it. The lines found are printed as "qarnplay SWITCH: LINE", so the
test log shows each result line.

With --protected-state the folder gets a protected initial state first: the switch runs once
without one, which must fail its check of that file after writing the manual state file, and that
file then becomes the protected one.
"""
import argparse
import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import time


def start_lobby(binary, work):
    out = open(os.path.join(work, "lobby.out"), "w+")
    lobby = subprocess.Popen([binary, "--port", "0"], stdout=out, stderr=subprocess.STDOUT)
    for _ in range(1200):  # up to a minute on a loaded machine; done as soon as it listens
        out.seek(0)
        m = re.search(r"^listening on (\d+)$", out.read(), re.M)
        if m:
            return lobby, m.group(1)
        if lobby.poll() is not None:
            break
        time.sleep(0.05)
    lobby.kill()
    raise SystemExit("lobby service did not start")


PROTECTED_MISSING = "ERROR: F5 preserves protected initial state: no protected state file"


def read_log(folder):
    logs = [os.path.join(folder, "qarn-selftest", n) for n in ("modern.log", "modern-gpu-test.log")]
    return "".join(open(n, errors="replace").read() for n in logs if os.path.exists(n))


def lay_protected_state(command, folder, env):
    run = subprocess.run(command, cwd=folder, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                         stderr=subprocess.STDOUT, text=True, timeout=1200)
    log = read_log(folder)
    if run.returncode != 1 or PROTECTED_MISSING not in log.splitlines():
        print("FAIL the run without a protected state file did not fail its check\n--- log ---\n" + log)
        return False
    print("qarnplay without a protected state file: " + PROTECTED_MISSING)
    state = os.path.join(folder, "qarn-selftest")
    os.replace(os.path.join(state, "estado-manual.qarnstate"),
               os.path.join(state, "estado-inicial-protegido.qarnstate"))
    return True


def main():
    p = argparse.ArgumentParser()
    p.add_argument("support")
    p.add_argument("--switch", required=True)
    p.add_argument("--xvfb", action="store_true")
    p.add_argument("--lobby")
    p.add_argument("--no-disc", action="store_true")
    p.add_argument("--core")
    p.add_argument("--protected-state", action="store_true")
    p.add_argument("--status", type=int, default=0)
    p.add_argument("--expect", action="append", default=[])
    p.add_argument("--expect-re", action="append", default=[])
    a = p.parse_args()

    work = tempfile.mkdtemp(prefix="qarn-switch-")
    folder = os.path.join(work, "Support")
    shutil.copytree(a.support, folder, symlinks=True)
    if a.no_disc:
        for name in os.listdir(folder):
            if name.endswith(".chd"):
                os.remove(os.path.join(folder, name))
    if a.core:
        shutil.copy(a.core, os.path.join(folder, "qarn-selftest", "qarn_wide_v5.so"))
    env = dict(os.environ, SDL_AUDIODRIVER="dummy")
    lobby = None
    closed = None
    try:
        if not a.lobby:
            # Bound for the whole run and never listened on: connections to it are refused.
            closed = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
            closed.bind(("127.0.0.1", 0))
            env["QARN_LOBBY"] = "127.0.0.1:%d" % closed.getsockname()[1]
        if a.lobby:
            lobby, port = start_lobby(a.lobby, work)
            env.update(QARN_LOBBY="127.0.0.1:" + port, QARN_ACCOUNT="76561190000000101", QARN_PERSONA="Ana",
                       QARN_FRIENDS="")
        command = ["./qarnplay", a.switch]
        if a.xvfb:
            # The display libraries (X11, D-Bus, Mesa's drivers) keep allocations to the end; the
            # program's own leaks are checked in the runs without a window.
            env["ASAN_OPTIONS"] = ":".join(filter(None, [env.get("ASAN_OPTIONS"), "detect_leaks=0"]))
            command = ["xvfb-run", "-a", "-s", "-screen 0 1920x1080x24"] + command
        if a.protected_state and not lay_protected_state(command, folder, env):
            return 1
        run = subprocess.run(command, cwd=folder, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                             stderr=subprocess.STDOUT, text=True, timeout=1200)
        log = read_log(folder)
        lines = log.splitlines()
        failures = []
        if run.returncode != a.status:
            failures.append("exit status %d, expected %d" % (run.returncode, a.status))
        for expect in [re.escape(e) for e in a.expect] + a.expect_re:
            found = [l for l in lines if re.fullmatch(expect, l)]
            if found:
                print("qarnplay %s: %s" % (a.switch, found[0]))
            else:
                failures.append("no line matches %r" % expect)
        if failures:
            print("\n".join("FAIL " + f for f in failures))
            print("--- log ---\n" + log + "--- output ---\n" + run.stdout)
            return 1
        return 0
    finally:
        if closed:
            closed.close()
        if lobby:
            lobby.kill()
            lobby.wait()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
