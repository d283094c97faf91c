"""The demo: ZELKOR.OCX uploads a folder (or files) to zelkor-server, driven as a person would.

It installs what is missing and builds (scripts/setup, scripts/build), starts zelkor-server
on loopback with a fresh storage folder, registers ZELKOR.OCX with Wine's regsvr32 in a
prefix of its own that shows windows (on $DISPLAY when there is one, else on a private
Xvfb), opens zelkor-host.exe with the control's panel, configures it as a web page would,
chooses the folder through the path box's browse button and the folder picker, starts the
upload, answers the replace question for the one file the server already has, prints every
event with each file's size and a summary, compares the server's copies byte for byte,
saves pictures of the panel under build/demo/ and stops everything it started.
"""
import argparse
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent.parent
sys.path.insert(0, str(Path(__file__).resolve().parent))
from bmp2png import bmp_to_png  # noqa: E402

BUILD = ROOT / "build"
OUT = BUILD / "demo"
PREFIX = BUILD / "wineprefix-desktop"
SERVER = BUILD / "native" / "server" / "zelkor-server"
OCX = BUILD / "win" / "control" / "ZELKOR.OCX"
HOST = BUILD / "win" / "host" / "zelkor-host.exe"
# The folder picker browses the Wine drives (it cannot reach Z:), so the files it offers
# live on the prefix's drive C.
DRIVE_C_FOLDER = "zelkor-demo"
REPLACE_BUTTON = 217  # the replace question's "replace" button
SAMPLE = "示例资料"
# name -> size in bytes; sub-folders and Chinese names, one larger file so the bars move.
SAMPLE_FILES = {
    "说明.txt": 2_000,
    "第一章/讲义.pdf": 300_000,
    "第一章/插图/封面.png": 60_000,
    "第二章/课堂录像.mp4": 48 * 1024 * 1024,
    "第二章/练习题.doc": 40_000,
    "附录/参考资料.zip": 1_500_000,
}


def say(text):
    print(f"demo: {text}", flush=True)


def fail(text):
    print(f"demo: {text}", file=sys.stderr, flush=True)
    sys.exit(1)


def win_path(path):
    """A Linux path as drive Z: sees it."""
    return "Z:" + str(path).replace("/", "\\")


def parse_args():
    p = argparse.ArgumentParser(
        prog="scripts/demo",
        description="Upload a folder or files through ZELKOR.OCX (hosted under Wine) to zelkor-server "
        "and show that every file arrived byte for byte. Without options it generates a sample "
        "folder with sub-folders and Chinese names, starts its own server and answers one replace "
        "question.",
    )
    what = p.add_mutually_exclusive_group()
    what.add_argument("--folder", type=Path, help="upload this folder (with its sub-folders) instead of the sample")
    what.add_argument("--files", type=Path, nargs="+", metavar="FILE",
                      help="upload these files (all in one folder), chosen in the file dialog")
    p.add_argument("--server", metavar="ADDRESS",
                   help="use this running server (IPv4 address or host name) instead of starting one; "
                   "the byte comparison then needs --server-root")
    p.add_argument("--port", type=int, default=0,
                   help="the server's port (default: a free one for the demo's own server, 10001 with --server)")
    p.add_argument("--server-root", type=Path, help="the storage folder of the server given by --server")
    p.add_argument("--dest", default="courses", help="destination path on the server (default: courses)")
    p.add_argument("--notify", choices=("sync", "async"), default="sync",
                   help="how the control reports to its host: sync (events sent from the upload) or "
                   "async (the nonsynchronous mode, events posted); default sync")
    p.add_argument("--callback", action="store_true", help="also register the host's native callback and print its calls")
    p.add_argument("--xvfb", action="store_true", help="show the windows on a private Xvfb even when $DISPLAY is set")
    p.add_argument("--keep-open", type=float, default=0, metavar="SECONDS",
                   help="leave the panel on screen this long after the run (default 0)")
    p.add_argument("--no-build", action="store_true", help="skip scripts/setup and scripts/build")
    args = p.parse_args()
    if args.server_root and not args.server:
        p.error("--server-root goes with --server")
    if args.port < 0 or args.port > 65535:
        p.error("--port must be 0 to 65535")
    if args.server and not args.port:
        args.port = 10001
    for f in args.files or []:
        if not f.is_file():
            p.error(f"{f} is not a file")
    if args.files and len({f.resolve().parent for f in args.files}) != 1:
        p.error("--files: the file dialog chooses files of one folder; put them in one folder")
    if args.folder and not args.folder.is_dir():
        p.error(f"{args.folder} is not a folder")
    return args


class Processes:
    """What the demo started, stopped again in reverse order whatever happens."""

    def __init__(self):
        self.stops = []

    def add(self, stop):
        self.stops.append(stop)

    def stop_all(self):
        while self.stops:
            try:
                self.stops.pop()()
            except Exception as error:  # keep stopping the rest
                print(f"demo: while stopping: {error}", file=sys.stderr)


def terminate(process, name):
    def stop():
        if process.poll() is None:
            process.send_signal(signal.SIGTERM)
            try:
                process.wait(10)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()
        say(f"stopped {name}")
    return stop


def display_for(args, started):
    """The user's X display when it answers, else a private Xvfb."""
    current = os.environ.get("DISPLAY")
    if current and not args.xvfb:
        if subprocess.run(["xdpyinfo"], env=dict(os.environ, DISPLAY=current), stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL).returncode == 0:
            say(f"windows show on your display {current}")
            return current
        say(f"display {current} does not answer; using a private Xvfb")
    read_end, write_end = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x800x24", "-nolisten", "tcp"],
                            pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    started.add(terminate(xvfb, "Xvfb"))
    with os.fdopen(read_end) as numbers:
        number = numbers.readline().strip()
    if not number:
        fail("Xvfb did not start")
    say(f"windows show on a private Xvfb, display :{number}")
    return f":{number}"


def wine_env(display):
    # WenQuanYi Micro Hei stands in for SimSun here: it has no bitmap strikes, so small
    # Chinese texts on screen read as they do on Windows.
    return dict(os.environ, ZELKOR_ROOT=str(ROOT), ZELKOR_WINEPREFIX=str(PREFIX), ZELKOR_WINE_GRAPHICS="x11",
                ZELKOR_WINE_CJK_FONT="WenQuanYi Micro Hei", DISPLAY=display)


def wine(env, *command, **kwargs):
    """Runs a command in the demo's prefix (made on first use) with the project's Wine settings."""
    script = '. "$ZELKOR_ROOT/scripts/wine-env"; zelkor_wine_prefix; exec "$@"'
    return subprocess.Popen(["sh", "-c", script, "sh", *command], env=env, **kwargs)


def prepare_prefix(env):
    # Wine draws the window frames itself, so the pictures show the captions even where no
    # window manager runs.
    # Dialogs in Western fonts (Times New Roman, Tahoma) borrow the CJK font for Chinese,
    # as Windows links them to SimSun.
    link = 'HKLM\\Software\\Microsoft\\Windows NT\\CurrentVersion\\FontLink\\SystemLink'
    script = ('. "$ZELKOR_ROOT/scripts/wine-env" && zelkor_wine_prefix && zelkor_wine_fonts && '
              'wine reg add "HKCU\\Software\\Wine\\X11 Driver" /v Managed /d N /f >/dev/null 2>&1 && '
              'for font in "Times New Roman" Tahoma "MS Sans Serif" "Microsoft Sans Serif"; do '
              f'wine reg add "{link}" /v "$font" /t REG_MULTI_SZ /d "wqy-microhei.ttc,WenQuanYi Micro Hei" /f '
              '>/dev/null 2>&1 || exit 1; done')
    if subprocess.run(["sh", "-c", script], env=env).returncode != 0:
        fail("the Wine prefix could not be made")


def make_sample(drive_c):
    base = drive_c / DRIVE_C_FOLDER
    shutil.rmtree(base, ignore_errors=True)
    for name, size in SAMPLE_FILES.items():
        path = base / SAMPLE / name
        path.parent.mkdir(parents=True, exist_ok=True)
        if name.endswith(".txt"):
            line = "ZELKOR 示例资料：本文件夹由 scripts/demo 生成。\n".encode("utf-8")
            path.write_bytes((line * (size // len(line) + 1))[:size])
        else:
            with open(path, "wb") as f:
                f.write(os.urandom(size))
    return base, SAMPLE


def link_folder(drive_c, folder):
    """Offers a folder of the user's on drive C, where the folder picker can reach it."""
    base = drive_c / DRIVE_C_FOLDER
    shutil.rmtree(base, ignore_errors=True)
    base.mkdir(parents=True)
    (base / folder.name).symlink_to(folder.resolve(), target_is_directory=True)
    return base, folder.name


def start_server(args, started, storage):
    shutil.rmtree(storage, ignore_errors=True)
    storage.mkdir(parents=True)
    code = access_code()
    env = dict(os.environ, ZELKOR_ACCESS_CODE=code)  # from the environment: on no command line
    log = open(OUT / "server.log", "wb")
    server = subprocess.Popen([str(SERVER), "--root", str(storage), "--port", str(args.port), "--bind", "127.0.0.1"],
                              env=env, stdout=subprocess.PIPE, stderr=log, text=True)
    started.add(terminate(server, "zelkor-server"))
    line = server.stdout.readline().strip()
    match = re.fullmatch(r"listening 127\.0\.0\.1:(\d+)", line)
    if not match:
        fail(f"zelkor-server did not start (see {OUT / 'server.log'})")
    say(f"zelkor-server listening on 127.0.0.1:{match.group(1)}, storage {storage}")
    return int(match.group(1))


def access_code():
    cache = (BUILD / "win" / "CMakeCache.txt").read_text(errors="replace")
    match = re.search(r"^ZELKOR_ACCESS_CODE:[A-Z]*=(.*)$", cache, re.M)
    return match.group(1) if match else ""


def gbk(text):
    return text.encode("gbk")


class Host:
    """zelkor-host.exe reading commands from a pipe; its output is read back line by line."""

    def __init__(self, env, output):
        self.output_path = output
        self.output = open(output, "wb")
        self.process = wine(env, "wine", str(HOST), "--title", "zelkor-host: ZELKOR.OCX", "-", stdin=subprocess.PIPE, stdout=self.output,
                            stderr=subprocess.DEVNULL)
        self.reader = open(output, "rb")
        self.pending = b""

    def send(self, *commands):
        for command in commands:
            self.process.stdin.write(gbk(command) + b"\r\n")
        self.process.stdin.flush()

    def lines(self, until, timeout):
        """Yields output lines (as text) until one matches `until` (a regular expression)."""
        deadline = time.monotonic() + timeout
        while True:
            chunk = self.reader.read()
            if chunk:
                self.pending += chunk
            while b"\n" in self.pending:
                raw, self.pending = self.pending.split(b"\n", 1)
                line = raw.rstrip(b"\r").decode("gbk", errors="replace")
                yield line
                if re.search(until, line):
                    return
            if self.process.poll() is not None and not chunk:
                fail(f"zelkor-host ended early (see {self.output_path})")
            if time.monotonic() > deadline:
                fail(f"no '{until}' from zelkor-host within {timeout} s (see {self.output_path})")
            time.sleep(0.05)

    def finish(self):
        try:
            self.process.stdin.close()
        except BrokenPipeError:
            pass
        try:
            self.process.wait(30)
        except subprocess.TimeoutExpired:
            self.process.kill()


def quoted(text):
    return '"' + text + '"'


def configure(host, args, port):
    """What a web page does on load."""
    server = args.server or "127.0.0.1"
    method = "SetIPPort" if re.fullmatch(r"[0-9.]+", server) else "SetDNSPort"
    host.send(
        "timing on",
        f"call {method} {quoted(server)} {port}",
        f"call SetUploadToServerPath {quoted(args.dest)} 4096",
        "call SetLimitSizeForFile 1024",
        'call SetFilterFileName ".*"',
        "call SetMultiDirSeries -1",
        'call SetUploadTypeName "文件" "文件夹"',
        "call ShowUploadType bool:-1 7",
        f"call SetNotifyType bool:{-1 if args.notify == 'async' else 0}",
    )
    if args.callback:
        host.send("callback on")


def choose(host, base_win, chosen, files):
    """Chooses through the path box's browse button, as a person does."""
    if files:
        host.send("call ShowUploadType bool:0 1", f"path {quoted(base_win)}",
                  "answer " + quoted("names:" + "|".join(f.name for f in files)))
    else:
        folder = base_win + "\\" + chosen
        host.send("call ShowUploadType bool:0 2", f"path {quoted(folder)}", "answer " + quoted("folder:" + folder))
    host.send("browse", "rows")


ROW = re.compile(r'^row \d+ "[^"]*" "(.*)" "[^"]*" "[^"]*"$')
EVENT_FILE = re.compile(r'^event UploadOneByOne bstr\(\d+\):"(.*)" long:(-?\d+)$')
CLOCK = re.compile(r"^clock ([0-9.]+)$")


def local_file(base, item_name, files):
    if files:
        return next((f for f in files if f.name == item_name.rsplit("\\", 1)[-1]), None)
    return base / item_name.replace("\\", "/")


def run(args):
    started = Processes()
    try:
        return demo(args, started)
    finally:
        started.stop_all()


def demo(args, started):
    OUT.mkdir(parents=True, exist_ok=True)
    display = display_for(args, started)
    env = wine_env(display)
    prepare_prefix(env)
    started.add(lambda: wine(env, "wineserver", "-k").wait())

    drive_c = PREFIX / "drive_c"
    files = [f.resolve() for f in args.files] if args.files else None
    if files:
        base, chosen = files[0].parent, ""
        base_win = win_path(base)
    elif args.folder:
        base, chosen = link_folder(drive_c, args.folder)
        base_win = "C:\\" + DRIVE_C_FOLDER
    else:
        base, chosen = make_sample(drive_c)
        base_win = "C:\\" + DRIVE_C_FOLDER
        say(f"sample folder {SAMPLE} with {len(SAMPLE_FILES)} files made in C:\\{DRIVE_C_FOLDER}")
    started.add(lambda: shutil.rmtree(drive_c / DRIVE_C_FOLDER, ignore_errors=True) if not files else None)

    storage = args.server_root
    if args.server:
        port = args.port
        say(f"uploading to {args.server}:{port}")
    else:
        storage = OUT / "storage"
        port = start_server(args, started, storage)

    say("registering ZELKOR.OCX with regsvr32")
    if wine(env, "wine", "regsvr32", "/s", win_path(OCX)).wait() != 0:
        fail("regsvr32 could not register ZELKOR.OCX")

    say("zelkor-host.exe shows the control's panel")
    host = Host(env, OUT / "host.out")
    started.add(host.finish)
    for line in host.lines(r"^host hr=", 120):
        print("  " + line)
        if line.startswith("host hr=") and line != "host hr=0x00000000":
            fail("the control could not be hosted")
    configure(host, args, port)
    choose(host, base_win, chosen, files)
    items = []
    for line in host.lines(r"^rows \d+$", 120):
        print("  " + line)
        match = ROW.match(line)
        if match:
            path = match.group(1)
            items.append(path[len(win_path(base)) + 1:] if files else path[len(base_win) + 1:])
    if not items:
        fail("nothing was added to the list")

    # One file the server has already, in an older version: the run asks whether to replace
    # it. It is the one after the largest, so the picture shows the bars well on their way.
    seeded = None
    if storage and not args.server:
        sizes_now = [local_file(base, item, files).stat().st_size for item in items]
        seeded = items[min(sizes_now.index(max(sizes_now)) + 1, len(items) - 1)]
        older = storage / args.dest / seeded.replace("\\", "/")
        older.parent.mkdir(parents=True, exist_ok=True)
        older.write_bytes(b"an older version of this file\n")
        os.utime(older, (time.time() - 86400 * 30,) * 2)
        say(f"the server already has {seeded} (an older version): the run will ask")

    mid_run = OUT / "panel-mid-run.bmp"
    mid_run.unlink(missing_ok=True)
    # Every question is answered with "replace"; the first one is pictured first.
    host.send(f"answer {REPLACE_BUTTON} snapshot:{win_path(mid_run)}")
    for _ in range(len(items)):
        host.send(f"answer {REPLACE_BUTTON}")
    host.send("clock", "call StartUpload", "wait UploadFinished 1800000")

    sizes, results, times = {}, {}, {}
    start_ms = finish_ms = None
    question_ms = 0.0
    question_shown = last_clock = None
    previous_line = ""
    for line in host.lines(r"^wait UploadFinished", 1900):
        clock = CLOCK.match(line)
        if clock:
            last_clock = float(clock.group(1))
            if start_ms is None:
                start_ms = last_clock
            elif previous_line.startswith("dialog-text") or previous_line.startswith("dialog \""):
                question_shown = last_clock
            elif previous_line.startswith("dialog-answered") and question_shown is not None:
                question_ms += last_clock - question_shown
                question_shown = None
            elif previous_line.startswith("event UploadFinished"):
                finish_ms = last_clock
            elif previous_line.startswith("event UploadOneByOne"):
                match = EVENT_FILE.match(previous_line)
                if match:
                    times[match.group(1)] = last_clock
            previous_line = line
            continue
        match = EVENT_FILE.match(line)
        if match:
            name, status = match.group(1), int(match.group(2))
            path = local_file(base, name.split("\\", 1)[-1] if files else name, files)
            size = path.stat().st_size if path and path.exists() else 0
            sizes[name], results[name] = size, status
            print(f"  {line}   [{size:,} bytes]")
        else:
            print("  " + line)
        previous_line = line
    host.send("call IsUploadSucc", "call GetFilesList", "rows", f"snapshot {win_path(OUT / 'panel-done.bmp')}")
    if args.keep_open:
        host.send(f"pump {int(args.keep_open * 1000)}")
    host.send("quit")
    for line in host.lines(r"^done$", 120 + args.keep_open):
        print("  " + line)
    host.finish()

    pictures = []
    for bmp in (mid_run, OUT / "panel-done.bmp"):
        if bmp.exists():
            png = bmp.with_suffix(".png")
            bmp_to_png(bmp, png)
            bmp.unlink()
            pictures.append(png)
    return report(args, base, files, storage, items, sizes, results, start_ms, finish_ms, question_ms, seeded,
                  pictures)


def report(args, base, files, storage, items, sizes, results, start_ms, finish_ms, question_ms, seeded, pictures):
    status = 0
    sent = [name for name, result in results.items() if result == 1]
    total = sum(sizes[name] for name in sent)
    print()
    say(f"{len(sent)} of {len(items)} files uploaded, {total:,} bytes")
    if start_ms is not None and finish_ms is not None:
        seconds = max(finish_ms - start_ms - question_ms, 0.001) / 1000
        waited = f", not counting the {question_ms:.0f} ms the replace question waited" if seeded else ""
        say(f"{seconds:.2f} s from StartUpload to UploadFinished{waited}: {total / seconds / 1e6:.1f} MB/s")
    else:
        say("the run did not finish")
        status = 1
    if len(sent) != len(items):
        status = 1
    if storage:
        for item in items:
            local = local_file(base, item, files)
            stored = storage / args.dest / (item.rsplit("\\", 1)[-1] if files else item.replace("\\", "/"))
            same = local and stored.exists() and local.read_bytes() == stored.read_bytes()
            note = " (replaced the older version)" if item == seeded else ""
            if same:
                say(f"stored byte for byte: {item}{note}")
            else:
                say(f"NOT stored as sent: {item}")
                status = 1
    else:
        say("no --server-root: the stored files were not compared")
    for picture in pictures:
        say(f"picture of the panel: {picture}")
    if not pictures:
        say("no picture of the panel was saved")
    say("all files arrived intact" if status == 0 else "the upload did not complete as it should")
    return status


def main():
    args = parse_args()
    if not args.no_build:
        subprocess.run([str(ROOT / "scripts" / "setup")], check=True)
        subprocess.run([str(ROOT / "scripts" / "build")], check=True)
    for program in (SERVER, OCX, HOST):
        if not program.exists():
            fail(f"{program} was not built")
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))
    try:
        sys.exit(run(args))
    except KeyboardInterrupt:
        sys.exit(130)


if __name__ == "__main__":
    main()
