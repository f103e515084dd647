"""One run of the real program (Orvel loading the product's app.so) on a
private Xvfb display with private XDG folders, its log collected: shared by
the start-up end-to-end test and the start-up benchmark."""
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "host", "tests"))
from orvel_e2e_test import TIMEOUT, wait_for  # noqa: E402,F401  (shared with the host's test)
from xvfb import start_xvfb  # noqa: E402

STARTUP_LINE = re.compile(r"STARTUP: (\d+) - \(T\+(\d+)ms, D\+(\d+)ms\) - (.*)")


class Folders:
    """The XDG folders of one user; kept across runs to see a second start."""

    def __init__(self, root=None):
        self.root = root or tempfile.mkdtemp(prefix="orvel-app-")
        for name in ("run", "state", "home", "data", "cache", "config"):
            os.makedirs(os.path.join(self.root, name), mode=0o700, exist_ok=True)

    def path(self, *parts):
        return os.path.join(self.root, *parts)

    def env(self, display):
        return dict(os.environ, DISPLAY=display, QT_QPA_PLATFORM="xcb",
                    XDG_RUNTIME_DIR=self.path("run"), XDG_STATE_HOME=self.path("state"),
                    HOME=self.path("home"), XDG_DATA_HOME=self.path("data"),
                    XDG_CACHE_HOME=self.path("cache"), XDG_CONFIG_HOME=self.path("config"))


class OrvelRun:
    def __init__(self, orvel, folders, display, extra_env=None):
        self.log_path = folders.path("orvel-%d.log" % time.monotonic_ns())
        self.log = open(self.log_path, "wb")
        self.started_epoch_ms = time.time() * 1000
        env = dict(folders.env(display), **(extra_env or {}))
        self.process = subprocess.Popen([orvel], env=env, stdout=self.log,
                                        stderr=subprocess.STDOUT)
        self.display = display

    def text(self):
        with open(self.log_path, "rb") as f:
            return f.read().decode("utf-8", "replace")

    def startup_lines(self):
        return [(int(n), int(t), int(d), rest) for n, t, d, rest in STARTUP_LINE.findall(self.text())]

    def wait_line(self, needle, timeout=TIMEOUT):
        return wait_for(repr(needle), lambda: needle in self.text(), timeout)

    def window_id(self):
        tree = subprocess.run(["xwininfo", "-display", self.display, "-root", "-children"],
                              capture_output=True, text=True, timeout=TIMEOUT).stdout
        found = re.findall(r'(0x[0-9a-f]+) "Orvel": \("Orvel" "Orvel"\)\s+(\d+)x(\d+)\+(-?\d+)\+(-?\d+)', tree)
        return found[0] if found else None

    def screenshot(self, path):
        window = self.window_id()
        assert window, "no Orvel window on screen"
        subprocess.run(["import", "-display", self.display, "-window", window[0], path],
                       check=True, timeout=TIMEOUT)
        return path

    def stop(self):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.log.close()


def pixels_of(path):
    """(width, height, pixel(x, y)) of an image file, through ImageMagick's PPM."""
    ppm = subprocess.run(["convert", path, "-depth", "8", "ppm:-"], check=True, capture_output=True,
                         timeout=TIMEOUT).stdout
    match = re.match(rb"P6\s+(\d+)\s+(\d+)\s+(\d+)\s", ppm)
    width, height = int(match.group(1)), int(match.group(2))
    data = ppm[match.end():]

    def pixel(x, y):
        offset = (y * width + x) * 3
        return tuple(data[offset:offset + 3])
    return width, height, pixel


def count_near(path, colour, box, tolerance=40):
    """How many pixels inside `box` (x0, y0, x1, y1) are close to `colour`."""
    width, height, pixel = pixels_of(path)
    x0, y0, x1, y1 = box
    n = 0
    for y in range(max(0, y0), min(height, y1), 2):
        for x in range(max(0, x0), min(width, x1), 2):
            if all(abs(a - b) <= tolerance for a, b in zip(pixel(x, y), colour)):
                n += 1
    return n


def start_display():
    return start_xvfb()


def end_runs(xvfb, folders, *runs):
    """Stops the runs (any may be None), then the display, and removes the
    user's folders."""
    for run in runs:
        if run:
            run.stop()
    if xvfb:
        xvfb.terminate()
        xvfb.wait()
    shutil.rmtree(folders.root, ignore_errors=True)
