"""The demo: ZELKOR.OCX uploads a folder (or files) to zelkor-server, driven as a person would.

It installs what is missing and builds (scripts/setup, scripts/build), starts zelkor-server
on loopback with a fresh storage folder, registers ZELKOR.OCX with Wine's regsvr32 in a
prefix that shows windows (on $DISPLAY when there is one, else on a private Xvfb), opens
zelkor-host.exe with the control's panel, configures it as a web page would, chooses the
folder through the path box's browse button and the folder picker, starts the upload,
answers the replace question for the one file the server already has, prints every event
with each file's size and a summary, compares the server's copies byte for byte, saves
pictures of the panel under build/demo/ and stops everything it started.
"""
import argparse
import os
import re
import shutil
import signal
import subprocess
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from bmp2png import bmp_to_png  # noqa: E402
from winehost import BUILD, HOST, PREFIX, ROOT, Host, Processes, Wine, fail, open_display, say, terminate, win_path  # noqa: E402,E501

OUT = BUILD / "demo"
SERVER = BUILD / "native" / "server" / "zelkor-server"
OCX = BUILD / "win" / "control" / "ZELKOR.OCX"
# The folder picker browses the Wine drives (it cannot reach Z:), so the folders it offers
# live on the prefix's drive C.
DRIVE_C_FOLDER = "zelkor-demo"
REPLACE_BUTTON = 217  # the replace question's "replace" button
SAMPLE = "\u793a\u4f8b\u8d44\u6599"  # "sample material"
# name -> size in bytes: sub-folders and Chinese names, one larger file so the bars move.
SAMPLE_FILES = {
    "\u8bf4\u660e.txt": 2_000,  # "read me"
    "\u7b2c\u4e00\u7ae0/\u8bb2\u4e49.pdf": 300_000,  # "chapter one/lecture notes"
    "\u7b2c\u4e00\u7ae0/\u63d2\u56fe/\u5c01\u9762.png": 60_000,  # "chapter one/figures/cover"
    "\u7b2c\u4e8c\u7ae0/\u8bfe\u5802\u5f55\u50cf.mp4": 48 * 1024 * 1024,  # "chapter two/class recording"
    "\u7b2c\u4e8c\u7ae0/\u7ec3\u4e60\u9898.doc": 40_000,  # "chapter two/exercises"
    "\u9644\u5f55/\u53c2\u8003\u8d44\u6599.zip": 1_500_000,  # "appendix/references"
}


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
                   help="how the control reports to its host: sync (events sent during the upload) or "
                   "async (the nonsynchronous mode: events posted); default sync")
    p.add_argument("--callback", action="store_true", help="also register the host's native callback and print its calls")
    p.add_argument("--xvfb", action="store_true", help="show the windows on a private Xvfb even when $DISPLAY is set")
    p.add_argument("--keep-open", type=float, default=0, metavar="SECONDS",
                   help="leave the panel on screen this long after the run (default 0)")
    p.add_argument("--no-build", action="store_true", help="skip scripts/setup and scripts/build")
    args = p.parse_args()
    if args.server_root and not args.server:
        p.error("--server-root goes with --server")
    if not 0 <= args.port <= 65535:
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


class Choice:
    """What is uploaded: where it is on Linux and how the panel's dialogs reach it."""

    def __init__(self, args, drive_c):
        self.files = [f.resolve() for f in args.files] if args.files else None
        self.offered = drive_c / DRIVE_C_FOLDER
        if self.files:
            self.base, self.name = self.files[0].parent, ""
            self.base_win = win_path(self.base)
            return
        shutil.rmtree(self.offered, ignore_errors=True)
        self.offered.mkdir(parents=True)
        self.base, self.base_win = self.offered, "C:\\" + DRIVE_C_FOLDER
        if args.folder:
            # The user's folder is offered on drive C, where the folder picker reaches it.
            self.name = args.folder.name
            (self.offered / self.name).symlink_to(args.folder.resolve(), target_is_directory=True)
        else:
            self.name = SAMPLE
            self._make_sample()
            say(f"sample folder {SAMPLE} with {len(SAMPLE_FILES)} files made in {self.base_win}")

    def _make_sample(self):
        for name, size in SAMPLE_FILES.items():
            path = self.offered / SAMPLE / name
            path.parent.mkdir(parents=True, exist_ok=True)
            if name.endswith(".txt"):
                # "ZELKOR sample material: this folder was made by scripts/demo."
                line = "ZELKOR \u793a\u4f8b\u8d44\u6599\uff1a\u672c\u6587\u4ef6\u5939\u7531 scripts/demo \u751f\u6210\u3002\n".encode("utf-8")
                path.write_bytes((line * (size // len(line) + 1))[:size])
            else:
                path.write_bytes(os.urandom(size))

    def remove_offer(self):
        if not self.files:
            shutil.rmtree(self.offered, ignore_errors=True)

    def item_of_row(self, path_text):
        """The item name a list row's full path gives (folder items keep the folder's name)."""
        return path_text.rsplit("\\", 1)[-1] if self.files else path_text[len(self.base_win) + 1:]

    def local(self, item):
        return self.base / item.replace("\\", "/")

    def stored(self, storage, dest, item):
        return storage / dest / item.replace("\\", "/")

    def browse_commands(self):
        """Chooses through the path box's browse button, as a person does."""
        if self.files:
            names = "|".join(f.name for f in self.files)
            return ["call ShowUploadType bool:0 1", f'path "{self.base_win}"', f'answer "names:{names}"', "browse"]
        folder = f"{self.base_win}\\{self.name}"
        return ["call ShowUploadType bool:0 2", f'path "{folder}"', f'answer "folder:{folder}"', "browse"]


def start_server(port, started, storage):
    shutil.rmtree(storage, ignore_errors=True)
    storage.mkdir(parents=True)
    # The access code of the build, from the environment: it shows on no command line.
    env = dict(os.environ, ZELKOR_ACCESS_CODE=access_code())
    with open(OUT / "server.log", "wb") as log:
        server = subprocess.Popen([str(SERVER), "--root", str(storage), "--port", str(port), "--bind", "127.0.0.1"],
                                  env=env, stdout=subprocess.PIPE, stderr=log, text=True)
    started.add(terminate(server, "zelkor-server"))
    match = re.fullmatch(r"listening 127\.0\.0\.1:(\d+)", server.stdout.readline().strip())
    if not match:
        fail(f"zelkor-server did not start (see {OUT / 'server.log'})")
    say(f"zelkor-server listening on 127.0.0.1:{match.group(1)}, storage {storage}")
    return int(match.group(1))


def access_code():
    cache = (BUILD / "win" / "CMakeCache.txt").read_text(errors="replace")
    match = re.search(r"^ZELKOR_ACCESS_CODE:[A-Z]*=(.*)$", cache, re.M)
    return match.group(1) if match else ""


def page_setup(args, port):
    """What a web page does on load."""
    server = args.server or "127.0.0.1"
    method = "SetIPPort" if re.fullmatch(r"[0-9.]+", server) else "SetDNSPort"
    commands = [
        "timing on",
        f'call {method} "{server}" {port}',
        f'call SetUploadToServerPath "{args.dest}" 4096',
        "call SetLimitSizeForFile 1024",
        'call SetFilterFileName ".*"',
        "call SetMultiDirSeries -1",
        'call SetUploadTypeName "\u6587\u4ef6" "\u6587\u4ef6\u5939"',  # "file", "folder"
        "call ShowUploadType bool:-1 7",
        f"call SetNotifyType bool:{-1 if args.notify == 'async' else 0}",
    ]
    return commands + (["callback on"] if args.callback else [])


def seed_older_copy(choice, storage, dest, items):
    """Gives the server an older version of one file, so the run asks whether to replace it.
    It is the file after the largest, so a picture of the question shows the bars on their way."""
    sizes = [choice.local(item).stat().st_size for item in items]
    seeded = items[min(sizes.index(max(sizes)) + 1, len(items) - 1)]
    older = choice.stored(storage, dest, seeded)
    older.parent.mkdir(parents=True, exist_ok=True)
    older.write_bytes(b"an older version of this file\n")
    os.utime(older, (time.time() - 30 * 86400,) * 2)
    say(f"the server already has {seeded} (an older version): the run will ask")
    return seeded


ROW = re.compile(r'^row \d+ "[^"]*" "(.*)" "[^"]*" "[^"]*"$')
EVENT_FILE = re.compile(r'^event UploadOneByOne bstr\(\d+\):"(.*)" long:(-?\d+)$')
CLOCK = re.compile(r"^clock ([0-9.]+)$")


class RunLog:
    """Reads the host's lines of a run: file results, and from the clock lines the run's time
    without the time the replace questions waited for their answers."""

    def __init__(self, choice):
        self.choice = choice
        self.sizes, self.results = {}, {}
        self.start_ms = self.finish_ms = self.shown_ms = None
        self.question_ms, self.questions = 0.0, 0
        self.previous = ""

    def feed(self, line):
        clock = CLOCK.match(line)
        if clock:
            self._clock(float(clock.group(1)))
        else:
            match = EVENT_FILE.match(line)
            if match:
                item, status = match.group(1), int(match.group(2))
                path = self.choice.local(item)
                self.sizes[item] = path.stat().st_size if path.exists() else 0
                self.results[item] = status
                line += f"   [{self.sizes[item]:,} bytes]"
            print("  " + line)
        self.previous = line

    def _clock(self, ms):
        if self.start_ms is None:
            self.start_ms = ms  # the clock asked for just before StartUpload
        elif self.previous.startswith(("dialog-text", 'dialog "')):
            self.shown_ms = ms
        elif self.previous.startswith("dialog-answered") and self.shown_ms is not None:
            self.question_ms += ms - self.shown_ms
            self.questions += 1
            self.shown_ms = None
        elif self.previous.startswith("event UploadFinished"):
            self.finish_ms = ms

    def summary(self, items):
        """Prints the figures; False when not every file was uploaded."""
        sent = [item for item, status in self.results.items() if status == 1]
        total = sum(self.sizes[item] for item in sent)
        print()
        say(f"{len(sent)} of {len(items)} files uploaded, {total:,} bytes")
        if self.start_ms is None or self.finish_ms is None:
            say("the run did not finish")
            return False
        seconds = max(self.finish_ms - self.start_ms - self.question_ms, 1.0) / 1000
        waited = ""
        if self.questions:
            asked = "the replace question" if self.questions == 1 else f"{self.questions} replace questions"
            waited = f", not counting the {self.question_ms:.0f} ms {asked} waited for an answer"
        say(f"{seconds:.2f} s from StartUpload to UploadFinished{waited}: {total / seconds / 1e6:.1f} MB/s")
        return len(sent) == len(items)


def host_panel(wine, args, port, choice):
    """Opens the panel, sets it up and chooses; returns the host and the listed items."""
    say("zelkor-host.exe shows the control's panel")
    host = Host(wine, OUT / "host.out", "zelkor-host: ZELKOR.OCX")
    for line in host.lines(r"^host hr=", 120):
        print("  " + line)
        if line.startswith("host hr=") and line != "host hr=0x00000000":
            fail("the control could not be hosted")
    host.send(*page_setup(args, port), *choice.browse_commands(), "rows")
    items = []
    for line in host.lines(r"^rows \d+$", 120):
        print("  " + line)
        match = ROW.match(line)
        if match:
            items.append(choice.item_of_row(match.group(1)))
    if not items:
        fail("nothing was added to the list")
    return host, items


def upload(host, args, choice, items, mid_run, done):
    """Runs the upload, answering every replace question with "replace" (the first one
    pictured first); returns the run's log."""
    host.send(f"answer {REPLACE_BUTTON} snapshot:{win_path(mid_run)}",
              *[f"answer {REPLACE_BUTTON}"] * len(items),
              "clock", "call StartUpload", "wait UploadFinished 1800000")
    log = RunLog(choice)
    for line in host.lines(r"^wait UploadFinished", 1900):
        log.feed(line)
    host.send("call IsUploadSucc", "call GetFilesList", "rows", f"snapshot {win_path(done)}")
    if args.keep_open:
        host.send(f"pump {int(args.keep_open * 1000)}")
    host.send("quit")
    for line in host.lines(r"^done$", 120 + args.keep_open):
        print("  " + line)
    return log


def compare(choice, storage, dest, items, seeded):
    intact = True
    for item in items:
        local, stored = choice.local(item), choice.stored(storage, dest, item)
        if stored.exists() and local.read_bytes() == stored.read_bytes():
            say(f"stored byte for byte: {item}" + (" (replaced the older version)" if item == seeded else ""))
        else:
            say(f"NOT stored as sent: {item}")
            intact = False
    return intact


def to_png(bmps):
    pictures = []
    for bmp in bmps:
        if bmp.exists():
            png = bmp.with_suffix(".png")
            bmp_to_png(bmp, png)
            bmp.unlink()
            pictures.append(png)
    return pictures


def demo(args, started):
    OUT.mkdir(parents=True, exist_ok=True)
    wine = Wine(open_display(args.xvfb, started), started)
    choice = Choice(args, PREFIX / "drive_c")
    started.add(choice.remove_offer)

    storage = args.server_root
    if args.server:
        port = args.port
        say(f"uploading to {args.server}:{port}")
    else:
        storage = OUT / "storage"
        port = start_server(args.port, started, storage)

    say("registering ZELKOR.OCX with regsvr32")
    wine.register(OCX)
    host, items = host_panel(wine, args, port, choice)
    started.add(host.finish)
    seeded = seed_older_copy(choice, storage, args.dest, items) if not args.server else None

    mid_run, done = OUT / "panel-mid-run.bmp", OUT / "panel-done.bmp"
    for stale in (mid_run, done, mid_run.with_suffix(".png"), done.with_suffix(".png")):
        stale.unlink(missing_ok=True)
    log = upload(host, args, choice, items, mid_run, done)
    host.finish()

    ok = log.summary(items)
    if storage:
        ok = compare(choice, storage, args.dest, items, seeded) and ok
    else:
        say("no --server-root: the stored files were not compared")
    for picture in to_png((mid_run, done)):
        say(f"picture of the panel: {picture}")
    say("all files arrived intact" if ok else "the upload did not complete as it should")
    return 0 if ok else 1


def main():
    args = parse_args()
    if not args.no_build:
        subprocess.run([str(ROOT / "scripts" / "setup")], check=True)
        subprocess.run([str(ROOT / "scripts" / "build")], check=True)
    for program in (SERVER, OCX, HOST):
        if not program.exists():
            fail(f"{program} was not built")
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))
    started = Processes()
    try:
        sys.exit(demo(args, started))
    except KeyboardInterrupt:
        sys.exit(130)
    finally:
        started.stop_all()


if __name__ == "__main__":
    main()
