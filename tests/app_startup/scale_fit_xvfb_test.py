#!/usr/bin/env python3
"""A window opens on the screen at a large scale factor, in the real program
under Xvfb (1920 x 1080): with QT_SCALE_FACTOR=2 the default 1280 x 720
logical size used to open a 2560 x 1440 window whose band buttons, search
box and first cards lay off the screen. The window is now within the
screen, the band's close button inside it, and a key still reaches the UI.
The whole screen's screenshot is kept.

Usage: scale_fit_xvfb_test.py ORVEL_BINARY FIXTURE_BINARY ARTEFACT_DIR
"""
import os
import subprocess
import sys

from back_focus_xvfb_test import Keys
from fixture_session import PANEL, FixtureSession
from orvel_run import TIMEOUT, wait_for
from xvfb_keys import settled_after

SCREEN = (1920, 1080)


def main():
    orvel, fixture, artefacts = (os.path.abspath(a) for a in sys.argv[1:4])
    with FixtureSession(orvel, fixture, artefacts, providers=(PANEL,)) as session:
        run = session.start_orvel({"QT_SCALE_FACTOR": "2"})
        run.wait_line("Home shell first frame painted")
        run.wait_line("Received catalog phase 'fullReady'")
        settled_after(run, "Categories loaded - auto-opening list_levels")
        found = wait_for("the window on the display", run.window_id)
        width, height, x, y = (int(v) for v in found[1:])
        subprocess.run(["import", "-display", session.display, "-window", "root",
                        os.path.join(artefacts, "scale_fit_screen.png")], check=True, timeout=TIMEOUT)
        print("window %dx%d+%d+%d at scale 2" % (width, height, x, y))
        assert 0 <= x and 0 <= y and x + width <= SCREEN[0] and y + height <= SCREEN[1], \
            "the window %dx%d+%d+%d does not fit the %dx%d screen" % (width, height, x, y, *SCREEN)
        # Logical 640 x 360 at least: the window is not shrunk past its use.
        assert width >= 1280 and height >= 720, "the window shrank below its minimum: %dx%d" % (width, height)

        keys = Keys(session, run)
        keys.press("Escape")  # the lists opened at start-up close: the UI has the keys
        wait_for("the key reaching the UI", lambda: keys.focus() or None)
        session.screenshot("scale_fit_after_a_key.png")
    print("the window fits the screen at scale 2: OK")


if __name__ == "__main__":
    main()
