"""Keys and screenshots for Xvfb tests of the real program, as a person would
press them: the window gets the X input focus (no window manager runs under
Xvfb), then xdotool types the key.
"""
import os
import re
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


def root_window(display):
    info = subprocess.run(["xwininfo", "-display", display, "-root"], capture_output=True, text=True,
                          timeout=TIMEOUT).stdout
    return info.split("Window id:", 1)[1].split()[0]


def press(session, key):
    window = session.run.window_id()[0]
    # No window manager under Xvfb: give the window the input focus directly.
    # Qt activates its window only on a focus change it is told of, not on a
    # focus that follows the pointer (Xvfb starts with the pointer over the
    # window) nor on one the window already has: the first press of a run
    # moves the pointer aside and the focus away and back.
    if getattr(session.run, "keys_focused", None) != window:
        xdotool(session.display, "mousemove", "--sync", "1910", "1070")
        xdotool(session.display, "windowfocus", "--sync", root_window(session.display))
        session.run.keys_focused = window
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




def press_in_lists(session, key, quiet_box=(0, 40, 580, 300)):
    """The first key of a run in the browse lists: the window gets the
    keyboard only now, after the first sync has opened and redrawn the lists
    while it had none; the lists must take the key at once. Only the lists'
    rows count as a change (toasts show lower down)."""
    before = session.run.screenshot(os.path.join(session.artefacts, "lists_before_first_key.png"))

    def moved():
        shot = session.run.screenshot(os.path.join(session.artefacts, "lists_after_first_key.png"))
        return changed(before, shot, quiet_box) > 20 or None
    press(session, key)
    wait_for("the lists to take %s" % key, moved)


# The top list of one panel: TV, Movies, TV Series, Search, Watch History, Downloads, Settings.
WATCH_HISTORY_ROW = 4
DOWNLOADS_ROW = 5
FOCUS_LINE = re.compile(r"Primary focus: (.+)")


def focus_now(run):
    """The node the window's log last named as holding the focus."""
    found = FOCUS_LINE.findall(run.text())
    return found[-1].strip() if found else ""


def open_top_row(session, run, row, from_video=True):
    """The browse lists' top list with its `row` focused. Left on the bare
    video (unless not `from_video`) opens the lists, or the grid of the movie
    or series category browsed last; from there Back returns to the lists
    and Left walks to the top list. Up goes to its first row (Up there
    stays), then Down `row` times."""
    if from_video:
        press(session, "Left")
    for attempt in range(8):
        time.sleep(1.5)
        session.screenshot("top_row_%d.png" % attempt)
        focus = focus_now(run)
        if focus.startswith("TopListFocus"):
            break
        press(session, "Left" if focus.startswith(("FirstListFocus", "SecondListFocus", "Guide")) else "Escape")
    assert focus_now(run).startswith("TopListFocus"), "the top list never took the focus: " + focus_now(run)
    for key in ["Up"] * 6 + ["Down"] * row:
        press(session, key)
        time.sleep(0.7)
