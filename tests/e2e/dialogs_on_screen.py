#!/usr/bin/env python3
"""The modal dialogs as a person sees them on an X display.

ZELKOR.OCX in zelkor-host on a private Xvfb (Wine's x11 driver, the demo's prefix) opens the
About box and then the replace question for a file the server already has. While each one is
up, the picture is taken from the screen itself (the frame buffer Xvfb keeps in a file, not a
redraw that the program is asked for) and the dialog's rectangle on it must show its face and
its texts. Then a key pressed on the X display answers the dialog, as a person would.

Not `xwd -root`: for Wine's windows it gives a top-level window lying wholly inside another
as black even while the screen shows it painted.
"""
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "scripts" / "lib"))
from winehost import ROOT, Host, Processes, Wine, open_display, terminate, win_path  # noqa: E402

SERVER = ROOT / "build" / "native" / "server" / "zelkor-server"
OCX = ROOT / "build" / "win" / "control" / "ZELKOR.OCX"
ABOUT_CAPTION = "About Zelkor Control"
REPLACE_CAPTION = "\u786e\u8ba4\u6587\u4ef6\u66ff\u6362"  # "confirm file replacement", as X names the window
NO_OP_ANSWER = "9999"  # a command no dialog knows: the host leaves the dialog to the person


def fail(text):
    print(f"dialogs_on_screen: {text}", file=sys.stderr, flush=True)
    sys.exit(1)


def read_screen(fbdir):
    """The screen as Xvfb holds it: an XWD image of 32-bit pixels. Returns (width, rows of RGB)."""
    data = Path(fbdir, "Xvfb_screen0").read_bytes()
    header = struct.unpack_from(">25I", data, 0)
    header_size, width, height = header[0], header[4], header[5]
    byte_order, bits, line, colours = header[7], header[11], header[12], header[19]
    if bits != 32 or byte_order != 0:
        fail(f"unexpected frame buffer format: {bits} bits, byte order {byte_order}")
    start = header_size + colours * 12
    rows = []
    for y in range(height):
        row = data[start + y * line:start + y * line + width * 4]
        rows.append([(row[x + 2], row[x + 1], row[x]) for x in range(0, width * 4, 4)])
    return width, rows


def window_rect(display, caption):
    """Position and size of the top-level X window with this name, or None."""
    listing = subprocess.run(["xwininfo", "-root", "-children"], env=dict(os.environ, DISPLAY=display),
                             capture_output=True, text=True, encoding="utf-8", errors="replace").stdout
    for text in listing.splitlines():
        m = re.search(r'"(.*?)": \(.*\)\s+(\d+)x(\d+)\+(-?\d+)\+(-?\d+)', text)
        if m and m.group(1) == caption:
            w, h, x, y = (int(v) for v in m.group(2, 3, 4, 5))
            return x, y, w, h
    return None


def painted(fbdir, rect):
    """What the dialog's client area shows: (share of its face colour, number of text pixels)."""
    _, rows = read_screen(fbdir)
    x, y, w, h = rect
    # Inside the frame and below the caption bar.
    area = [rows[j][i] for j in range(y + 30, y + h - 6) for i in range(x + 6, x + w - 6)]
    face = max(set(area), key=area.count)
    face_share = area.count(face) / len(area)
    text = sum(1 for p in area if max(p) < 110 and face[0] > 150)
    return face_share, text


def check_dialog(display, fbdir, caption, what):
    """Waits (bounded) for the dialog on the screen and checks its face and texts."""
    deadline = time.monotonic() + 20
    rect, face_share, text = None, 0.0, 0
    while time.monotonic() < deadline:
        rect = window_rect(display, caption)
        if rect:
            face_share, text = painted(fbdir, rect)
            if face_share >= 0.5 and text >= 40:
                print(f"dialogs_on_screen: {what} on screen at {rect[0]},{rect[1]} {rect[2]}x{rect[3]}: "
                      f"{face_share:.0%} face, {text} text pixels", flush=True)
                return
        time.sleep(0.1)
    fail(f"{what} does not show on the screen: window {rect}, {face_share:.0%} face, {text} text pixels")


def press(display, key):
    subprocess.run(["xdotool", "key", key], env=dict(os.environ, DISPLAY=display), check=True)


def main():
    for needed in (SERVER, OCX):
        if not needed.exists():
            fail(f"{needed} is missing: build both trees first (scripts/build)")
    started = Processes()
    work = Path(tempfile.mkdtemp(prefix="zelkor-dialogs-"))
    started.add(lambda: shutil.rmtree(work, ignore_errors=True))
    try:
        fbdir = work / "fb"
        fbdir.mkdir()
        # The frame buffer in a file: the screen's own pixels, read while a dialog is up.
        display = open_display(True, started, xvfb_options=("-fbdir", str(fbdir)))
        wine = Wine(display, started)
        wine.register(OCX)

        # A server that already has the file: the upload asks whether to replace it.
        root = work / "root"
        (root / "shots").mkdir(parents=True)
        (root / "shots" / "same.txt").write_bytes(b"server copy\n")
        local = work / "local"
        local.mkdir()
        (local / "same.txt").write_bytes(b"local copy, longer\n")
        server_out = open(work / "server.out", "w+")
        server = subprocess.Popen([str(SERVER), "--root", str(root), "--port", "0", "--bind", "127.0.0.1"],
                                  stdout=server_out, stderr=subprocess.STDOUT)
        started.add(terminate(server, "zelkor-server"))
        port = None
        deadline = time.monotonic() + 20
        while port is None and time.monotonic() < deadline:
            server_out.seek(0)
            m = re.search(r"listening 127\.0\.0\.1:(\d+)", server_out.read())
            port = m and m.group(1)
            if port is None:
                time.sleep(0.05)
        if port is None:
            fail("zelkor-server did not start")

        host = Host(wine, work / "host.out", "dialogs")
        started.add(host.finish)
        host.send(f"answer {NO_OP_ANSWER}", "about")
        for _ in host.lines(f"dialog-answered {NO_OP_ANSWER}", 60):
            pass
        check_dialog(display, str(fbdir), ABOUT_CAPTION, "the About box")
        press(display, "Return")
        for _ in host.lines(r"result AboutBox hr=0x00000000", 20):
            pass

        host.send(f"call SetIPPort 127.0.0.1 {port}", "call SetUploadPath shots", "call SetFilterFileName .txt",
                  f'path "{win_path(local / "same.txt")}"', "answer names:same.txt", "browse",
                  f"answer {NO_OP_ANSWER}", "call StartUpload", "wait UploadFinished 60000")
        for _ in host.lines(f"dialog-answered {NO_OP_ANSWER}", 60):
            pass
        check_dialog(display, str(fbdir), REPLACE_CAPTION, "the replace question")
        press(display, "Return")  # the default button: replace
        for _ in host.lines(r"wait UploadFinished ok", 30):
            pass
        if (root / "shots" / "same.txt").read_bytes() != (local / "same.txt").read_bytes():
            fail("the answer given on the screen did not replace the server's copy")
        host.send("quit")
        print("dialogs_on_screen: both dialogs showed their texts and took the keys", flush=True)
    finally:
        started.stop_all()


if __name__ == "__main__":
    main()
