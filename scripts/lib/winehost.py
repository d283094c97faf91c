"""Running ZELKOR.OCX in zelkor-host.exe under Wine on an X display, for the demo."""
import os
import re
import signal
import subprocess
import sys
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent.parent
BUILD = ROOT / "build"
# A prefix of its own: the tests' prefix has no display.
PREFIX = BUILD / "wineprefix-desktop"
HOST = BUILD / "win" / "host" / "zelkor-host.exe"


def say(text):
    print(f"demo: {text}", flush=True)


def fail(text):
    print(f"demo: {text}", file=sys.stderr, flush=True)
    sys.exit(1)


def win_path(path):
    """A Linux path as drive Z: sees it."""
    return "Z:" + str(path).replace("/", "\\")


class Processes:
    """What was started, stopped again in reverse order whatever happens."""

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


def open_display(use_xvfb, started, xvfb_options=()):
    """The user's X display when it answers (unless use_xvfb), else a private Xvfb started with
    xvfb_options as well."""
    current = os.environ.get("DISPLAY")
    if current and not use_xvfb:
        answered = subprocess.run(["xdpyinfo"], env=dict(os.environ, DISPLAY=current), stdout=subprocess.DEVNULL,
                                  stderr=subprocess.DEVNULL).returncode == 0
        if answered:
            say(f"windows show on your display {current}")
            return current
        say(f"display {current} does not answer; using a private Xvfb")
    read_end, write_end = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x800x24", "-nolisten", "tcp",
                             *xvfb_options],
                            pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    started.add(terminate(xvfb, "Xvfb"))
    with os.fdopen(read_end) as numbers:
        number = numbers.readline().strip()
    if not number:
        fail("Xvfb did not start")
    say(f"windows show on a private Xvfb, display :{number}")
    return f":{number}"


class Wine:
    """The project's Wine settings with a prefix that draws on the given display."""

    def __init__(self, display, started):
        # WenQuanYi Micro Hei stands in for SimSun here: it has no bitmap strikes, so small
        # Chinese texts on screen read as they do on Windows.
        self.env = dict(os.environ, ZELKOR_ROOT=str(ROOT), ZELKOR_WINEPREFIX=str(PREFIX),
                        ZELKOR_WINE_GRAPHICS="x11", ZELKOR_WINE_CJK_FONT="WenQuanYi Micro Hei", DISPLAY=display)
        self._prepare()
        started.add(lambda: self.start("wineserver", "-k").wait())

    def start(self, *command, **kwargs):
        script = '. "$ZELKOR_ROOT/scripts/wine-env"; zelkor_wine_prefix; exec "$@"'
        return subprocess.Popen(["sh", "-c", script, "sh", *command], env=self.env, **kwargs)

    def _prepare(self):
        # Wine draws the window frames itself, so pictures show the captions also where no
        # window manager runs; dialogs in Western fonts (Times New Roman, Tahoma) borrow the
        # CJK font for Chinese, as Windows links them to SimSun.
        link = r"HKLM\Software\Microsoft\Windows NT\CurrentVersion\FontLink\SystemLink"
        script = ('. "$ZELKOR_ROOT/scripts/wine-env" && zelkor_wine_prefix && zelkor_wine_fonts && '
                  r'wine reg add "HKCU\Software\Wine\X11 Driver" /v Managed /d N /f >/dev/null 2>&1 && '
                  'for font in "Times New Roman" Tahoma "MS Sans Serif" "Microsoft Sans Serif"; do '
                  f'wine reg add "{link}" /v "$font" /t REG_MULTI_SZ /d "wqy-microhei.ttc,WenQuanYi Micro Hei" /f '
                  '>/dev/null 2>&1 || exit 1; done')
        if subprocess.run(["sh", "-c", script], env=self.env).returncode != 0:
            fail("the Wine prefix could not be made")

    def register(self, ocx):
        if self.start("wine", "regsvr32", "/s", win_path(ocx)).wait() != 0:
            fail(f"regsvr32 could not register {ocx.name}")


class Host:
    """zelkor-host.exe reading commands from a pipe; its output is read back line by line."""

    def __init__(self, wine, output, title):
        self.output_path = output
        with open(output, "wb") as out:
            self.process = wine.start("wine", str(HOST), "--title", title, "-", stdin=subprocess.PIPE, stdout=out,
                                      stderr=subprocess.DEVNULL)
        self.reader = open(output, "rb")
        self.pending = b""

    def send(self, *commands):
        """Commands are code page 936 text, like the control's own texts."""
        for command in commands:
            self.process.stdin.write(command.encode("gbk") + b"\r\n")
        self.process.stdin.flush()

    def lines(self, until, timeout):
        """Yields output lines until one matches the regular expression `until`."""
        deadline = time.monotonic() + timeout
        while True:
            chunk = self.reader.read()
            self.pending += chunk
            while b"\n" in self.pending:
                raw, self.pending = self.pending.split(b"\n", 1)
                line = raw.rstrip(b"\r").decode("gbk", errors="replace")
                yield line
                if re.search(until, line):
                    return
            if not chunk and self.process.poll() is not None:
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
        self.reader.close()
