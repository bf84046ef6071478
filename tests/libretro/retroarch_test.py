#!/usr/bin/env python3
"""The core in a real libretro host: RetroArch, headless under Xvfb, on the demo disc.

  retroarch_test.py demo|error|states|runahead|unlisted|readonly|symlink|fifo|gamemode --retroarch EXE
                    --xvfb-run EXE --dbus-run-session EXE --core SO --info FILE --disc CUE --system DIR
                    [--state-ref EXE] [--message-spy SO] [--gamemode SO] --work DIR

The core lies in a cores folder and its description in an info folder of its own, under the name
RetroArch looks for, as the README tells users to lay them out. RetroArch runs with an X server
(Xvfb) and a D-Bus session bus of its own, whatever the machine has or lacks (see command()).

demo      runs a few hundred frames with the stand-in BIOS in the system folder: the log shows the
          driver started at 59.59 Hz with no error, the last frame's screenshot is 426 x 224 and not
          one colour.
error     runs without the BIOS archives: the screenshot is the 640 x 480 error screen.
states    has RetroArch save a state, load it, and save again later (network commands), then
          compares both images byte for byte with those a plain host (--state-ref) makes at the same
          frames; the NVRAM file of the disc is written at exit.
runahead  runs the demo for 600 frames with run-ahead of 2 frames in one instance: RetroArch does
          not refuse run-ahead, and the picture is the demo's, as in demo.
unlisted  loads mslug.zip (an archive of our own: the row has no ROM list here): the log says why
          the row does not start and what to do, nothing says "report it", and the screenshot is the
          error screen that a plain host (--state-ref) gets for the same load.
readonly  runs the demo with a save folder it cannot write (as root too: the host runs without the
          capabilities that pass permission checks): the NVRAM file written by an earlier session is
          read, the save at exit fails with an error line naming the file, the same text goes to
          RetroArch's on-screen messages (seen through --message-spy, since RetroArch logs nothing
          of a message meant for its screen alone), and the file stays byte for byte as it was.
symlink   runs the demo with the disc's NVRAM file a symbolic link to a file in another folder: the
          file is read through the link, and at exit the link is still there, pointing where it
          did, and its target is replaced by the save; nothing is left beside either.
fifo      runs the demo with a named pipe in the place of the disc's NVRAM file (which holds its
          memory card): nothing opens the pipe, RetroArch runs its frames and exits normally, the
          log names the pipe, and the pipe stays with nothing beside it.
gamemode  runs the demo with a stand-in for GameMode's client library (--gamemode; Debian's
          retroarch recommends the real one, libgamemode0) on RetroArch's library path, whatever the
          machine's session bus: RetroArch loads it and it asks for the session bus, as the real one
          does at start; it finds one, which is neither autolaunched nor the machine's, and the
          picture is the demo's. Without a bus, libdbus would abort RetroArch (exit 134).
Exit 77 (skipped) when the state images carry no machine state yet; then only the first image and
the frame counters are checked; when no read-only folder can be made here; and when there is no
dbus-run-session to give RetroArch a session bus of its own.
"""
import argparse
import os
import shutil
import socket
import stat
import struct
import subprocess
import sys
import threading
import time
import zipfile
import zlib

SKIPPED = 77
# The images carry the 68000's program RAM (2 MiB) once the machine's scan reports it.
MACHINE_STATE_BYTES = 0x200000


def fail(message):
    print("FAIL: " + message)
    sys.exit(1)


def free_udp_port():
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


def setup(args, with_bios, extra_settings=None):
    """A private HOME, folders and config; the core in a cores folder, its .info in an info folder."""
    work = args.work
    shutil.rmtree(work, ignore_errors=True)
    names = ("home", "system", "save", "states", "shots", "cores", "info", "content")
    dirs = {name: os.path.join(work, name) for name in names}
    for d in dirs.values():
        os.makedirs(d)
    if with_bios:
        shutil.copytree(os.path.join(args.system, "zyvo"), os.path.join(dirs["system"], "zyvo"))
    core = os.path.join(dirs["cores"], os.path.basename(args.core))
    os.symlink(os.path.abspath(args.core), core)
    # The host finds a core's description by the core's file name up to its last underscore.
    stem = os.path.splitext(os.path.basename(args.core))[0]
    shutil.copy(args.info, os.path.join(dirs["info"], stem.rsplit("_", 1)[0] + ".info"))
    port = free_udp_port()
    settings = {
        "video_driver": "gl", "audio_driver": "sdl2", "input_driver": "null", "joypad_driver": "null",
        "menu_driver": "null", "video_fullscreen": "false", "video_vsync": "false", "audio_sync": "false",
        "video_gpu_screenshot": "false", "auto_screenshot_filename": "true", "pause_nonactive": "false",
        "system_directory": dirs["system"], "savefile_directory": dirs["save"],
        "savestate_directory": dirs["states"], "screenshot_directory": dirs["shots"],
        "libretro_directory": dirs["cores"], "libretro_info_path": dirs["info"],
        "core_info_cache_enable": "false", "config_save_on_exit": "false",
        "savestate_auto_save": "false", "savestate_auto_load": "false",
        "savestate_file_compression": "false", "savestate_thumbnail_enable": "false",
        "network_cmd_enable": "true", "network_cmd_port": str(port), "quit_press_twice": "false",
        "log_verbosity": "true", "libretro_log_level": "0", "frontend_log_level": "1",
        "content_history_path": os.path.join(work, "history.lpl"), "history_list_enable": "false",
    }
    settings.update(extra_settings or {})
    config = os.path.join(work, "retroarch.cfg")
    with open(config, "w") as f:
        for key, value in settings.items():
            f.write('%s = "%s"\n' % (key, value))
    env = dict(os.environ, HOME=dirs["home"], SDL_AUDIODRIVER="dummy", XDG_RUNTIME_DIR=dirs["home"])
    # The session bus is the one command() starts, never one this machine may have.
    env.pop("DBUS_SESSION_BUS_ADDRESS", None)
    return dirs, core, config, env, port


def command(args, core, config, extra, content=None):
    """RetroArch on the demo disc through the "neocd" subsystem, or on other content, in the session
    it is tested in: an X server of its own (xvfb-run) and a D-Bus session bus of its own
    (dbus-run-session). Libraries RetroArch loads ask for the session bus whatever its settings say
    (GameMode's client does, at start), and libdbus aborts the process when a caller mishandles
    the bus it could not get; nor does a developer's own desktop session get RetroArch's calls."""
    load = [content] if content else ["--subsystem", "neocd", args.disc]
    return ([args.dbus_run_session, "--", args.xvfb_run, "-a", args.retroarch, "--config", config, "-v", "-L", core] +
            load + extra)


def run_frames(args, with_bios, frames, settings=None, make_content=None, prepare=None):
    """Runs RetroArch for a number of frames; make_content(dirs) gives content other than the disc,
    prepare(dirs, env) the command RetroArch runs under (a list, may be empty)."""
    dirs, core, config, env, _ = setup(args, with_bios, settings)
    content = make_content(dirs) if make_content else None
    prefix = prepare(dirs, env) if prepare else []
    log_path = os.path.join(args.work, "retroarch.log")
    with open(log_path, "w") as log:
        process = subprocess.Popen(prefix + command(args, core, config, ["--max-frames=%d" % frames, "--max-frames-ss"], content),
                                   stdout=log, stderr=subprocess.STDOUT, env=env)
        try:
            returncode = process.wait(timeout=240)
        except subprocess.TimeoutExpired:
            kill_tree(process)
            fail("RetroArch did not finish within 240 s; log in %s" % log_path)
    with open(log_path, errors="replace") as f:
        text = f.read()
    if returncode != 0:
        fail("RetroArch exited with %d; log in %s" % (returncode, log_path))
    return dirs, text


def read_png(path, rows=None):
    """Width, height and the set of colours of an 8-bit RGB or RGBA PNG; its RGB rows go into rows."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        fail("%s is not a PNG" % path)
    pos, idat, width, height, kind = 8, b"", 0, 0, 0
    while pos < len(data):
        length, tag = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if tag == b"IHDR":
            width, height, depth, kind = struct.unpack(">IIBB", body[:10])
            if depth != 8 or kind not in (2, 6):
                fail("unexpected PNG format (depth %d, colour type %d)" % (depth, kind))
        elif tag == b"IDAT":
            idat += body
        pos += 12 + length
    bpp = 3 if kind == 2 else 4
    raw = zlib.decompress(idat)
    stride = width * bpp
    previous = bytearray(stride)
    colours = set()
    for y in range(height):
        line = raw[y * (stride + 1):(y + 1) * (stride + 1)]
        kind_of_filter, row = line[0], bytearray(line[1:])
        for i in range(stride):
            left = row[i - bpp] if i >= bpp else 0
            up = previous[i]
            upleft = previous[i - bpp] if i >= bpp else 0
            if kind_of_filter == 1:
                row[i] = (row[i] + left) & 0xFF
            elif kind_of_filter == 2:
                row[i] = (row[i] + up) & 0xFF
            elif kind_of_filter == 3:
                row[i] = (row[i] + (left + up) // 2) & 0xFF
            elif kind_of_filter == 4:
                p = left + up - upleft
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - upleft)
                row[i] = (row[i] + (left if pa <= pb and pa <= pc else up if pb <= pc else upleft)) & 0xFF
        rgb = b"".join(bytes(row[x:x + 3]) for x in range(0, stride, bpp))
        colours.update(rgb[x:x + 3] for x in range(0, len(rgb), 3))
        if rows is not None:
            rows.append(rgb)
        previous = row
    return width, height, colours


def screenshot(dirs):
    shots = [f for f in os.listdir(dirs["shots"]) if f.endswith(".png")]
    if len(shots) != 1:
        fail("expected one screenshot, found %s" % shots)
    return read_png(os.path.join(dirs["shots"], shots[0]))


def core_errors(log):
    return [line for line in log.splitlines() if line.startswith("[libretro ERROR]")]


def read_ppm(path):
    """Width, height and RGB bytes of a binary PPM as the plain host writes it."""
    with open(path, "rb") as f:
        data = f.read()
    magic, size, depth, pixels = data.split(b"\n", 3)
    if magic != b"P6" or depth != b"255":
        fail("%s is not an 8-bit PPM" % path)
    width, height = size.split()
    return int(width), int(height), pixels


def png_rgb(path):
    """Width, height and RGB bytes of an 8-bit RGB or RGBA PNG."""
    rows = []
    width, height, _ = read_png(path, rows)
    return width, height, b"".join(rows)


def check_demo_picture(dirs, log):
    for text in ("[Zyvo] Driver successfully started", "[Zyvo] Timing set to 59.590000 Hz"):
        if text not in log:
            fail("the log lacks %r" % text)
    if core_errors(log):
        fail("the core logged errors: %s" % core_errors(log))
    width, height, colours = screenshot(dirs)
    if (width, height) != (426, 224):
        fail("screenshot is %d x %d, not 426 x 224" % (width, height))
    if len(colours) < 2:
        fail("the screenshot is one colour")
    return colours


def test_demo(args):
    dirs, log = run_frames(args, True, 300)
    colours = check_demo_picture(dirs, log)
    print("PASS: 426 x 224 picture with %d colours" % len(colours))
    return 0


def test_gamemode(args):
    outer_bus = os.environ.get("DBUS_SESSION_BUS_ADDRESS")

    def prepare(dirs, env):
        # Found before any GameMode client the machine may have.
        folder = os.path.dirname(os.path.abspath(args.gamemode))
        env["LD_LIBRARY_PATH"] = os.pathsep.join(filter(None, [folder, env.get("LD_LIBRARY_PATH")]))
        return []

    dirs, log = run_frames(args, True, 120, prepare=prepare)
    said = [line for line in log.splitlines() if line.startswith("[gamemode stand-in]")]
    if not said:
        fail("RetroArch did not ask the GameMode client on its library path")
    prefix = "[gamemode stand-in] session bus "
    if not said[0].startswith(prefix):
        fail("the GameMode client found no session bus: %s" % said[0])
    address = said[0][len(prefix):]
    if address == "(autolaunched)" or address == outer_bus:
        fail("RetroArch's session bus is not one of its own: %s" % address)
    colours = check_demo_picture(dirs, log)
    print("PASS: GameMode's client found the session bus %s; 426 x 224 picture with %d colours" % (address, len(colours)))
    return 0


def test_runahead(args):
    settings = {"run_ahead_enabled": "true", "run_ahead_frames": "2", "run_ahead_secondary_instance": "false"}
    dirs, log = run_frames(args, True, 600, settings)
    if "lacks deterministic save state support" in log:
        fail("RetroArch refused run-ahead: it did not find the core's description")
    colours = check_demo_picture(dirs, log)
    print("PASS: run-ahead of 2 frames kept; 426 x 224 picture with %d colours" % len(colours))
    return 0


def test_unlisted(args):
    def make_zip(dirs):
        # The row has no ROM list here, so nothing in the archive is looked for.
        path = os.path.join(dirs["content"], "mslug.zip")
        with zipfile.ZipFile(path, "w") as z:
            z.writestr("readme.txt", "not a ROM\n")
        return path

    dirs, log = run_frames(args, True, 30, make_content=make_zip)
    errors = core_errors(log)
    for text in ("[Zyvo] This romset is known but this core holds no ROM list for it",
                 "[Zyvo] Start it from a romdata set that lists its ROMs"):
        if not any(text in line for line in errors):
            fail("the log lacks the error line %r" % text)
    if "report it" in log:
        fail("the log asks to report an expected refusal")
    shots = [f for f in os.listdir(dirs["shots"]) if f.endswith(".png")]
    if len(shots) != 1:
        fail("expected one screenshot, found %s" % shots)
    shown = png_rgb(os.path.join(dirs["shots"], shots[0]))
    reference = os.path.join(args.work, "reference.ppm")
    save = os.path.join(args.work, "refsave")
    os.makedirs(save)
    subprocess.run([args.state_ref, args.core, dirs["system"], save, os.path.join(dirs["content"], "mslug.zip"),
                    "1", reference], check=True, timeout=120)
    if shown[:2] != (640, 480):
        fail("the error screen is %d x %d, not 640 x 480" % shown[:2])
    if shown != read_ppm(reference):
        fail("RetroArch shows another picture than the error screen the core draws for this row")
    print("PASS: mslug.zip refused with its reason in the log and on the error screen")
    return 0


def test_error(args):
    dirs, log = run_frames(args, False, 30)
    if "[Zyvo] Driver successfully started" in log or not core_errors(log):
        fail("without the BIOS the load should fail with error lines")
    width, height, colours = screenshot(dirs)
    if (width, height) != (640, 480):
        fail("error screen is %d x %d, not 640 x 480" % (width, height))
    if len(colours) < 3:
        fail("the error screen shows %d colours" % len(colours))
    print("PASS: error screen 640 x 480")
    return 0


# Root passes every permission check; without the capabilities that let it, a folder without write
# bits is read-only for root too.
UNPRIVILEGED = ["setpriv", "--bounding-set", "-dac_override,-dac_read_search", "--"] if os.geteuid() == 0 else []


def read_only_for_host(folder):
    """Whether the host, run as RetroArch will be, cannot make a file in folder."""
    quiet = {"stdout": subprocess.DEVNULL, "stderr": subprocess.DEVNULL}
    try:
        if subprocess.run(UNPRIVILEGED + ["true"], **quiet).returncode != 0:
            return False
        return subprocess.run(UNPRIVILEGED + ["sh", "-c", 'touch "$1/probe"', "sh", folder], **quiet).returncode != 0
    except OSError:
        return False


def test_readonly(args):
    nvram_bytes = bytes((i * 7 + i // 256) & 0xFF for i in range(0x4000))
    state = {}

    def prepare(dirs, env):
        folder = os.path.join(dirs["save"], "zyvo")
        os.makedirs(folder)
        state["folder"], state["nvram"] = folder, os.path.join(folder, "ngcd_dnmrspec.fs")
        with open(state["nvram"], "wb") as f:
            f.write(nvram_bytes)
        os.chmod(folder, 0o555)
        if not read_only_for_host(folder):
            print("SKIP: no read-only folder can be made here")
            sys.exit(SKIPPED)
        env["LD_PRELOAD"] = os.path.abspath(args.message_spy)
        return UNPRIVILEGED

    try:
        dirs, log = run_frames(args, True, 60, prepare=prepare)
    finally:
        if "folder" in state:
            os.chmod(state["folder"], 0o755)
    line = "[Zyvo] Could not save %s" % state["nvram"]
    if "[Zyvo] EEPROM successfully loaded from %s" % state["nvram"] not in log:
        fail("the NVRAM file of the earlier session was not read")
    if not any(line in e for e in core_errors(log)):
        fail("the log lacks the error line %r" % line)
    shown = [l for l in log.splitlines() if l.startswith("[spy] SET_MESSAGE") and line in l]
    if not shown:
        fail("RetroArch was not given the message for its screen")
    if "target 1 level 3 answer 1:" not in shown[0]:
        fail("the message did not go to RetroArch's screen as an error, or RetroArch refused it: %s" % shown[0])
    with open(state["nvram"], "rb") as f:
        if f.read() != nvram_bytes:
            fail("the NVRAM file changed")
    if os.listdir(state["folder"]) != ["ngcd_dnmrspec.fs"]:
        fail("the save folder holds %s" % os.listdir(state["folder"]))
    print("PASS: %s" % shown[0])
    return 0


def test_symlink(args):
    nvram_bytes = bytes((i * 5 + i // 256) & 0xFF for i in range(0x4000))
    state = {}

    def prepare(dirs, env):
        folder, elsewhere = os.path.join(dirs["save"], "zyvo"), os.path.join(args.work, "elsewhere")
        os.makedirs(folder)
        os.makedirs(elsewhere)
        target = os.path.join(elsewhere, "ngcd_dnmrspec.fs")
        with open(target, "wb") as f:
            f.write(nvram_bytes)
        link = os.path.join(folder, "ngcd_dnmrspec.fs")
        os.symlink(target, link)
        state.update(folder=folder, elsewhere=elsewhere, target=target, link=link, inode=os.stat(target).st_ino)
        return []

    dirs, log = run_frames(args, True, 60, prepare=prepare)
    link, target = state["link"], state["target"]
    for text in ("[Zyvo] EEPROM successfully loaded from %s" % link, "[Zyvo] EEPROM succesfully saved to %s" % link):
        if text not in log:
            fail("the log lacks %r" % text)
    if core_errors(log):
        fail("the core logged errors: %s" % core_errors(log))
    if not os.path.islink(link) or os.readlink(link) != target:
        fail("the link is gone or points elsewhere")
    if os.stat(target).st_ino == state["inode"]:
        fail("the link's target was not replaced by the save")
    if os.path.getsize(target) != len(nvram_bytes):
        fail("the link's target holds %d bytes" % os.path.getsize(target))
    for folder in (state["folder"], state["elsewhere"]):
        if os.listdir(folder) != ["ngcd_dnmrspec.fs"]:
            fail("%s holds %s" % (folder, os.listdir(folder)))
    print("PASS: %s still links to %s, which holds the save" % (link, target))
    return 0


class PipeWatch:
    """Tells whether anything opened a named pipe for reading: a writer's open that does not wait
    gets through only then, and frees the reader it would otherwise hold for good."""

    def __init__(self, path):
        self.path, self.opened, self.stop = path, False, threading.Event()
        self.thread = threading.Thread(target=self.run)
        self.thread.start()

    def run(self):
        while not self.stop.wait(0.005):
            try:
                os.close(os.open(self.path, os.O_WRONLY | os.O_NONBLOCK))
                self.opened = True
            except OSError:
                pass

    def close(self):
        self.stop.set()
        self.thread.join()


def test_fifo(args):
    state = {}

    def prepare(dirs, env):
        folder = os.path.join(dirs["save"], "zyvo")
        os.makedirs(folder)
        state["pipe"] = os.path.join(folder, "ngcd_dnmrspec.fs")
        os.mkfifo(state["pipe"])
        state["watch"] = PipeWatch(state["pipe"])
        return []

    try:
        dirs, log = run_frames(args, True, 60, prepare=prepare)
    finally:
        if "watch" in state:
            state["watch"].close()
    pipe = state["pipe"]
    if state["watch"].opened:
        fail("RetroArch opened the pipe at the card's place for reading")
    line = "[Zyvo] %s is a named pipe (FIFO), not a save file: the game starts without it" % pipe
    if line not in log:
        fail("the log lacks %r" % line)
    if "[Zyvo] Driver successfully started" not in log:
        fail("the game did not start")
    if not stat.S_ISFIFO(os.lstat(pipe).st_mode) or os.listdir(os.path.dirname(pipe)) != ["ngcd_dnmrspec.fs"]:
        fail("the pipe is gone or something was left beside it: %s" % os.listdir(os.path.dirname(pipe)))
    print("PASS: %s" % line)
    return 0


def core_image(path):
    """The core's image inside the host's state file (a tagged container, or the bare image)."""
    with open(path, "rb") as f:
        data = f.read()
    if not data.startswith(b"RASTATE"):
        return data
    pos = 8
    while pos + 8 <= len(data):
        tag, size = data[pos:pos + 4], struct.unpack("<I", data[pos + 4:pos + 8])[0]
        if tag == b"MEM ":
            return data[pos + 8:pos + 8 + size]
        if tag == b"END ":
            break
        pos += 8 + ((size + 7) & ~7)
    fail("%s holds no core image" % path)


def wait_for(predicate, seconds):
    end = time.time() + seconds
    while time.time() < end:
        if predicate():
            return True
        time.sleep(0.05)
    return False


def need(predicate, seconds, what):
    if not wait_for(predicate, seconds):
        fail("timed out waiting for " + what)


def ask(send, text, done, what):
    for _ in range(6):
        send(text)
        if wait_for(done, 5):
            return
    fail("timed out waiting for " + what)


def udp_port_inodes(port):
    """Socket inodes bound to a local UDP port."""
    inodes = set()
    for table in ("/proc/net/udp", "/proc/net/udp6"):
        try:
            with open(table) as f:
                next(f)
                for line in f:
                    fields = line.split()
                    if int(fields[1].rsplit(":", 1)[1], 16) == port:
                        inodes.add(fields[9])
        except OSError:
            pass
    return inodes


def process_tree(pid):
    """pid and every process below it."""
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry) as f:
                parent = int(f.read().rsplit(")", 1)[1].split()[1])
        except (OSError, ValueError, IndexError):
            continue
        children.setdefault(parent, []).append(int(entry))
    tree, todo = [], [pid]
    while todo:
        p = todo.pop()
        tree.append(p)
        todo.extend(children.get(p, []))
    return tree


def tree_holds_udp_port(pid, port):
    """Whether a process of pid's tree (RetroArch runs below xvfb-run) has the port bound."""
    wanted = {"socket:[%s]" % inode for inode in udp_port_inodes(port)}
    for p in process_tree(pid):
        try:
            links = [os.readlink("/proc/%d/fd/%s" % (p, fd)) for fd in os.listdir("/proc/%d/fd" % p)]
        except OSError:
            continue
        if wanted.intersection(links):
            return True
    return False


def kill_tree(process):
    """Ends RetroArch; xvfb-run then takes its X server down. Whatever is left is killed."""
    for last_resort in (False, True):
        for p in process_tree(process.pid):
            try:
                with open("/proc/%d/comm" % p) as f:
                    name = f.read().strip()
                if last_resort or (p != process.pid and name != "Xvfb"):
                    os.kill(p, 9)
            except OSError:
                pass
        try:
            process.wait(timeout=60)
            return
        except subprocess.TimeoutExpired:
            pass


def start_with_commands(args, log_path):
    """RetroArch running the demo with its command port its own. The port is found free before
    the host binds it; when another program takes it meanwhile, the host starts again on
    another."""
    for _ in range(3):
        dirs, core, config, env, port = setup(args, True)
        log = open(log_path, "w")
        process = subprocess.Popen(command(args, core, config, ["--max-frames=200000"]), stdout=log,
                                   stderr=subprocess.STDOUT, env=env)
        try:
            need(lambda: log_has(log_path, "[Zyvo] Driver successfully started"), 60, "the driver")
            need(lambda: log_has(log_path, "bringing_up_command_interface_at_port %d" % port), 60,
                 "the command interface")
            if wait_for(lambda: tree_holds_udp_port(process.pid, port), 10):
                return dirs, process, log, port
            print("note: port %d went to another program; starting again" % port)
        except SystemExit:
            kill_tree(process)
            log.close()
            raise
        kill_tree(process)
        log.close()
    fail("no command port of its own in three starts")


def log_has(path, text):
    with open(path, errors="replace") as f:
        return text in f.read()


def test_states(args):
    log_path = os.path.join(args.work, "retroarch.log")
    dirs, process, log, port = start_with_commands(args, log_path)
    sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)

    def send(text):
        sock.sendto(text.encode(), ("127.0.0.1", port))

    first = os.path.join(dirs["states"], "dnmrdemo.state")
    second = os.path.join(dirs["states"], "dnmrdemo.state1")
    try:
        time.sleep(1.0)
        # A save or a load may be asked again (UDP); asking for the next slot may not.
        ask(send, "SAVE_STATE", lambda: log_has(log_path, 'Saving state "%s"' % first), "the first state")
        time.sleep(0.3)
        ask(send, "LOAD_STATE", lambda: log_has(log_path, 'Loading state "%s"' % first), "the load")
        time.sleep(0.5)
        send("STATE_SLOT_PLUS")
        need(lambda: log_has(log_path, "State slot: 1"), 30, "the next slot")
        ask(send, "SAVE_STATE", lambda: log_has(log_path, 'Saving state "%s"' % second), "the second state")
        send("QUIT")
        process.wait(timeout=60)
    finally:
        if process.poll() is None:
            kill_tree(process)
        log.close()
    with open(log_path, errors="replace") as f:
        errors = core_errors(f.read())
    if errors:
        fail("the core logged errors: %s" % errors)
    images = [core_image(first), core_image(second)]
    frames = [struct.unpack("<i", image[:4])[0] for image in images]
    references = []
    for n, frame in enumerate(frames):
        out = os.path.join(args.work, "reference%d.state" % n)
        save = os.path.join(args.work, "refsave%d" % n)
        os.makedirs(save)
        subprocess.run([args.state_ref, args.core, dirs["system"], save, args.disc, str(frame), out], check=True, timeout=120)
        with open(out, "rb") as f:
            references.append(f.read())
    print("states at frames %s, %d bytes" % (frames, len(images[0])))
    if images[0] != references[0]:
        fail("the state RetroArch saved at frame %d differs from a plain run's" % frames[0])
    if frames[1] <= frames[0]:
        fail("the second state (frame %d) is not later than the first (frame %d)" % (frames[1], frames[0]))
    if len(images[0]) < MACHINE_STATE_BYTES:
        print("note: the images carry no machine state yet; the round trip through the host and the "
              "memory card in the NVRAM file wait on it")
        return SKIPPED
    nvram = os.path.join(dirs["save"], "zyvo", "ngcd_dnmrspec.fs")
    if not os.path.isfile(nvram):
        fail("%s was not written at exit" % nvram)
    if images[1] != references[1]:
        fail("after a load, the state at frame %d differs from a plain run's" % frames[1])
    print("PASS: host images equal plain runs at frames %s, across a load; NVRAM file written" % frames)
    return 0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("test", choices=("demo", "error", "states", "runahead", "unlisted", "readonly", "symlink", "fifo",
                                         "gamemode"))
    for name in ("retroarch", "xvfb-run", "dbus-run-session", "core", "info", "disc", "system", "work"):
        parser.add_argument("--" + name, required=True)
    parser.add_argument("--state-ref")
    parser.add_argument("--message-spy")
    parser.add_argument("--gamemode")
    args = parser.parse_args()
    if not os.access(args.dbus_run_session, os.X_OK):
        print("SKIP: no dbus-run-session (Debian's dbus-daemon): RetroArch is run only with a session bus of its own")
        sys.exit(SKIPPED)
    tests = {"demo": test_demo, "error": test_error, "states": test_states, "runahead": test_runahead,
             "unlisted": test_unlisted, "readonly": test_readonly, "symlink": test_symlink, "fifo": test_fifo,
             "gamemode": test_gamemode}
    sys.exit(tests[args.test](args))


if __name__ == "__main__":
    main()
