#!/usr/bin/env python3
"""End-to-end test of Orvel under a private Xvfb display, with the fixture UI
library in place of app.so. The fixture sets an ffmpeg-made clip of one
colour: the player's events onOpening, onPlaying and increasing onTimeChanged
reach the UI in that order, and the screenshot shows the title band above
y = 30, the clip's colour in the video area and the UI's half-transparent
rectangle blended over it. A second start opens a client window in the same
process and exits, closing the windows ends the program (the next start is
the first instance again), and SIGSEGV writes the crash report.

Usage: orvel_e2e_test.py ORVEL_BINARY FIXTURE_LIBRARY
"""
import ctypes
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

from xvfb import start_xvfb

TIMEOUT = 60  # generous: a loaded two-core machine starts Qt slowly
BAND = (70, 70, 95)
CLIP = (32, 80, 200)  # the clip's colour, RGB


def wait_for(what, condition, timeout=TIMEOUT):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = condition()
        if value:
            return value
        time.sleep(0.1)
    raise AssertionError("timed out waiting for " + what)


def screenshot(display):
    ppm = subprocess.run(["import", "-display", display, "-window", "root", "-depth", "8", "ppm:-"],
                         check=True, capture_output=True, timeout=TIMEOUT).stdout
    match = re.match(rb"P6\s+(\d+)\s+(\d+)\s+(\d+)\s", ppm)
    width, height = int(match.group(1)), int(match.group(2))
    assert match.group(3) == b"255", "expected 8-bit samples"
    pixels = ppm[match.end():]

    def pixel(x, y):
        offset = (y * width + x) * 3
        return tuple(pixels[offset:offset + 3])
    return pixel


def window_origin(display, pid_hint):
    out = subprocess.run(["xwininfo", "-display", display, "-name", "Orvel"],
                         capture_output=True, text=True, timeout=TIMEOUT).stdout
    x = re.search(r"Absolute upper-left X:\s+(-?\d+)", out)
    y = re.search(r"Absolute upper-left Y:\s+(-?\d+)", out)
    return (int(x.group(1)), int(y.group(1))) if x and y else None


def top_level_windows(display):
    """(window id, x, y) of every mapped top-level window of Orvel."""
    tree = subprocess.run(["xwininfo", "-display", display, "-root", "-children"],
                          capture_output=True, text=True, timeout=TIMEOUT).stdout
    return [(int(wid, 16), int(x), int(y)) for wid, x, y in
            re.findall(r'(0x[0-9a-f]+) "Orvel": \("Orvel" "Orvel"\)\s+1280x720\+(-?\d+)\+(-?\d+)', tree)]


class XClientMessageEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]


class XEvent(ctypes.Union):
    _fields_ = [("xclient", XClientMessageEvent), ("pad", ctypes.c_long * 24)]


def request_close(display, window):
    """What a window manager's close button sends: WM_DELETE_WINDOW."""
    x11 = ctypes.CDLL("libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XInternAtom.restype = ctypes.c_ulong
    x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
    x11.XFlush.argtypes = x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    connection = x11.XOpenDisplay(display.encode())
    assert connection, "cannot open " + display
    event = XEvent()
    event.xclient.type = 33  # ClientMessage
    event.xclient.window = window
    event.xclient.message_type = x11.XInternAtom(connection, b"WM_PROTOCOLS", 0)
    event.xclient.format = 32
    event.xclient.data[0] = x11.XInternAtom(connection, b"WM_DELETE_WINDOW", 0)
    x11.XSendEvent(connection, window, 0, 0, ctypes.byref(event))
    x11.XFlush(connection)
    x11.XCloseDisplay(connection)


def close_to(colour, expected, tolerance=4):
    return all(abs(a - b) <= tolerance for a, b in zip(colour, expected))


def make_clip(path):
    subprocess.run(["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "color=c=0x%02x%02x%02x:s=640x360:r=25:d=30" % CLIP,
                    "-f", "lavfi", "-i", "sine=frequency=440:duration=30", "-c:v", "mpeg4", "-q:v", "2",
                    "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest", path], check=True, timeout=TIMEOUT)


def blend(under, over, alpha):
    return tuple(round(u * (1 - alpha) + o * alpha) for u, o in zip(under, over))


def main():
    orvel, fixture = [os.path.abspath(a) for a in sys.argv[1:]]
    root = tempfile.mkdtemp(prefix="orvel-e2e-")
    xvfb = orvel_process = None
    try:
        bin_dir = os.path.join(root, "bin")
        os.makedirs(os.path.join(bin_dir, "data"))
        shutil.copy2(orvel, os.path.join(bin_dir, "Orvel"))
        os.symlink(fixture, os.path.join(bin_dir, "data", "app.so"))
        for folder in ("run", "state", "home"):
            os.makedirs(os.path.join(root, folder), mode=0o700)
        log = os.path.join(root, "fixture.log")

        xvfb, display = start_xvfb()
        env = dict(os.environ, DISPLAY=display, QT_QPA_PLATFORM="xcb",
                   XDG_RUNTIME_DIR=os.path.join(root, "run"), XDG_STATE_HOME=os.path.join(root, "state"),
                   HOME=os.path.join(root, "home"), ORVEL_FIXTURE_LOG=log)
        clip = os.path.join(root, "clip.mp4")
        make_clip(clip)
        env["ORVEL_FIXTURE_MEDIA"] = clip

        def log_text():
            return open(log).read() if os.path.exists(log) else ""

        orvel_process = subprocess.Popen([os.path.join(bin_dir, "Orvel")], env=env)
        first = "pid=%d instance=1 reply getWindowInfo {\"isMasterWindow\":true" % orvel_process.pid
        wait_for("the first window's UI", lambda: first in log_text())
        events = "pid=%d instance=1 call " % orvel_process.pid

        def times():
            return [int(t) for t in re.findall(re.escape(events) + r'onTimeChanged "(\d+)"', log_text())]
        wait_for("increasing onTimeChanged", lambda: len(times()) >= 3 and times()[-1] > times()[0])
        assert times() == sorted(times()), times()
        text = log_text()
        opening, playing = text.find(events + "onOpening"), text.find(events + "onPlaying")
        first_time = text.find(events + "onTimeChanged")
        assert 0 <= opening < playing < first_time, "onOpening, onPlaying, onTimeChanged out of order"

        # The band above y = 30, the UI's half-transparent red over the video.
        origin = wait_for("the window on screen", lambda: window_origin(display, orvel_process.pid))
        ox, oy = origin
        band_at, blend_at, video_at = (ox + 640, oy + 10), (ox + 300, oy + 30 + 250), (ox + 900, oy + 30 + 500)

        def composed():
            pixel = screenshot(display)
            tolerance = 12  # the clip went through YUV
            return (close_to(pixel(*band_at), BAND)
                    and close_to(pixel(*blend_at), blend(CLIP, (255, 0, 0), 128 / 255), tolerance)
                    and close_to(pixel(*video_at), CLIP, tolerance) and pixel)
        try:
            wait_for("band, UI layer and video in the screenshot", composed)
        except AssertionError:
            pixel = screenshot(display)
            raise AssertionError("band %s, blend %s, video %s" % (pixel(*band_at), pixel(*blend_at), pixel(*video_at)))

        # A second start opens a client window in the running process and exits.
        second = subprocess.run([os.path.join(bin_dir, "Orvel")], env=env, timeout=TIMEOUT)
        assert second.returncode == 0, "second start exited with %d" % second.returncode
        client = "pid=%d instance=2 reply getWindowInfo {\"isMasterWindow\":false" % orvel_process.pid
        wait_for("the client window's UI in the first process", lambda: client in log_text())
        assert orvel_process.poll() is None, "the first process ended"
        # Two top-level windows of the one process, the second placed beside the first.
        windows = wait_for("two windows on screen", lambda: len(top_level_windows(display)) == 2
                           and top_level_windows(display))
        assert "instance=3" not in log_text()

        # Closing the client leaves the master running and stops the client's UI at once.
        client_window = [w for w in windows if (w[1], w[2]) != (ox, oy)]
        master_window = [w for w in windows if (w[1], w[2]) == (ox, oy)]
        assert len(client_window) == 1 and len(master_window) == 1, windows
        request_close(display, client_window[0][0])
        wait_for("the client's UI to stop", lambda: "pid=%d instance=2 stopped" % orvel_process.pid in log_text())
        assert orvel_process.poll() is None, "closing the client ended the program"

        # Closing the last active window ends the program normally.
        request_close(display, master_window[0][0])
        code = orvel_process.wait(timeout=TIMEOUT)
        assert code == 0, "closing the last window ended with %d" % code

        marker = os.path.join(root, "state", "Orvel", "orvel_windows_fullscreen_native_marker.txt")
        def crash_toasts(process):
            """The UI's "Recovered from crash" toasts in that run."""
            return log_text().count('pid=%d instance=1 call showToast {"message":"Recovered from crash' % process.pid)
        runs = []

        def start():
            """Orvel again, its own log kept; answers (process, log text reader)."""
            path = os.path.join(root, "orvel-%d.log" % len(runs))
            out = open(path, "wb")
            process = subprocess.Popen([os.path.join(bin_dir, "Orvel")], env=env, stdout=out,
                                       stderr=subprocess.STDOUT)
            out.close()
            runs.append(process)
            mine = "pid=%d instance=1 reply getWindowInfo {\"isMasterWindow\":true" % process.pid
            wait_for("the restarted window's UI", lambda: mine in log_text())
            return process, lambda: open(path, "rb").read().decode("utf-8", "replace")

        # A log-out (SIGTERM), Ctrl+C (SIGINT) or a closed terminal (SIGHUP)
        # ends the run as closing the window does: exit code 0, the UI
        # stopped, the run marked as ended cleanly, no crash at the next start.
        for quit_signal in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
            orvel_process, text = start()
            if quit_signal != signal.SIGTERM:
                assert crash_toasts(orvel_process) == 0, "a clean quit read as a crash:\n" + log_text()
            os.kill(orvel_process.pid, quit_signal)
            code = orvel_process.wait(timeout=TIMEOUT)
            assert code == 0, "%s ended the process with %d" % (quit_signal.name, code)
            assert "pid=%d instance=1 stopped" % orvel_process.pid in log_text(), "the UI was not stopped"
            assert "running=0" in open(marker).read(), open(marker).read()

        # A fatal signal writes the crash report and still ends the process.
        orvel_process, text = start()
        assert crash_toasts(orvel_process) == 0, "a clean quit read as a crash:\n" + log_text()
        os.kill(orvel_process.pid, signal.SIGSEGV)
        code = orvel_process.wait(timeout=TIMEOUT)
        assert code == -signal.SIGSEGV, "process ended with %d" % code
        report_path = os.path.join(root, "state", "Orvel", "Orvel_Crash.dmp")
        report = open(report_path).read()
        assert "signal: 11 (SIGSEGV)" in report and "backtrace:" in report, report
        # It says which build crashed, and its frames are named: the
        # program's own main among them. The message says where it is.
        assert re.search(r"\nversion: \d+\.\d+\.\d+\nbuild: \w+, build id [0-9a-f]+\n", report), report
        assert re.search(r"Orvel\+0x[0-9a-f]+ main\+0x", report), report
        wait_for("the crash message", lambda: "A crash report (%s) has been generated." % report_path in text())
        print(report)

        # The crash is reported at the next start, once; a kill no program
        # can catch leaves the run unclosed but wrote no crash report, so it
        # is no crash.
        orvel_process, text = start()
        wait_for("the crash reported", lambda: crash_toasts(orvel_process) > 0)
        assert crash_toasts(orvel_process) == 1, log_text()
        os.kill(orvel_process.pid, signal.SIGKILL)
        orvel_process.wait(timeout=TIMEOUT)
        # The recovery check runs as the window's channel opens; by the time
        # the run's player reports its clock, a crash toast would be in the log.
        orvel_process, text = start()
        playing = "pid=%d instance=1 call onTimeChanged" % orvel_process.pid
        wait_for("the unclosed run playing", lambda: playing in log_text())
        assert crash_toasts(orvel_process) == 0, "a kill was reported as a crash:\n" + log_text()
        os.kill(orvel_process.pid, signal.SIGTERM)
        assert orvel_process.wait(timeout=TIMEOUT) == 0
        orvel_process, text = start()
        assert crash_toasts(orvel_process) == 0, "a crash was reported twice:\n" + log_text()
        os.kill(orvel_process.pid, signal.SIGTERM)
        assert orvel_process.wait(timeout=TIMEOUT) == 0
        print("Orvel end-to-end: window, second start, quit signals and crash report as expected")
    finally:
        if orvel_process and orvel_process.poll() is None:
            orvel_process.kill()
            orvel_process.wait()
        if xvfb:
            xvfb.terminate()
            xvfb.wait()
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    main()
