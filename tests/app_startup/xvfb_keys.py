"""Keys and screenshots for Xvfb tests of the real program, as a person would
press them: the window gets the X input focus (no window manager runs under
Xvfb), then xdotool types the key.
"""
import os
import subprocess
import time

from orvel_run import TIMEOUT, pixels_of, wait_for


def changed(before, after, box):
    """How many pixels inside `box` differ between two screenshots."""
    _, _, a = pixels_of(before)
    _, _, b = pixels_of(after)
    x0, y0, x1, y1 = box
    return sum(1 for y in range(y0, y1, 4) for x in range(x0, x1, 4)
               if sum(abs(p - q) for p, q in zip(a(x, y), b(x, y))) > 30)


def xdotool(display, *args):
    subprocess.run(["xdotool", *args], env=dict(os.environ, DISPLAY=display), check=True, timeout=TIMEOUT)


def press(session, key):
    window = session.run.window_id()[0]
    # No window manager under Xvfb: give the window the input focus directly.
    xdotool(session.display, "windowfocus", "--sync", window)
    xdotool(session.display, "key", key)


def settled_after(run, needle, quiet=1.5):
    """Waits until `needle` has not been logged again for `quiet` seconds."""
    last = [run.text().count(needle), time.monotonic()]

    def quiet_now():
        count = run.text().count(needle)
        if count != last[0]:
            last[:] = [count, time.monotonic()]
        return time.monotonic() - last[1] >= quiet or None
    wait_for("no more %r" % needle, quiet_now)


