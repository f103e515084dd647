#!/usr/bin/env python3
"""The open browse lists follow the window when it changes size, in the real
program under Xvfb over the fixture panel: the lists open at start (nothing
plays, so the video behind them is black). The window grown to 1900x1060,
as a maximise does, is covered by the lists and their guide to its right
edge, the top list a quarter of the new width; shrunk to 900x600 the top
list, the categories and the guide are laid out for that width. They used to keep the width they opened with and
cover only the left part of a grown window. The screenshots are kept.

Usage: lists_resize_xvfb_test.py ORVEL_BINARY FIXTURE_BINARY ARTEFACT_DIR
"""
import os
import sys

from fixture_session import PANEL, FixtureSession
from orvel_run import count_near, wait_for
from xvfb_keys import xdotool

SELECTION = (0x45, 0x5A, 0x64)  # the highlighted top-list row's fill
BLACK = (0, 0, 0)


def main():
    orvel, fixture, artefacts = (os.path.abspath(a) for a in sys.argv[1:4])
    with FixtureSession(orvel, fixture, artefacts, providers=(PANEL,)) as session:
        run = session.start_with_lists_settled()
        session.screenshot("lists_resize_0_opened.png")
        window = run.window_id()[0]

        def resized(width, height, name, check):
            xdotool(session.display, "windowsize", "--sync", window, str(width), str(height))
            return wait_for("the lists laid out for %dx%d" % (width, height),
                            lambda: (lambda shot: check(shot) or None)(session.screenshot(name)))

        def covers_the_grown_window(shot):
            right = (1320, 320, 1880, 1000)  # beyond the 1280 px the lists opened with
            samples = ((right[2] - right[0]) // 2) * ((right[3] - right[1]) // 2)
            return (count_near(shot, BLACK, right, tolerance=8) < samples // 4
                    and count_near(shot, SELECTION, (420, 60, 470, 300), tolerance=12) > 100)
        resized(1900, 1060, "lists_resize_1_grown.png", covers_the_grown_window)

        def laid_out_for_the_small_window(shot):
            # The guide's preview (black: nothing plays) starts at 225 + 198,
            # where the 1280 px layout had its category list.
            preview = (440, 50, 560, 180)
            samples = ((preview[2] - preview[0]) // 2) * ((preview[3] - preview[1]) // 2)
            return (count_near(shot, SELECTION, (150, 60, 215, 300), tolerance=12) > 100
                    and count_near(shot, BLACK, preview, tolerance=8) > samples * 3 // 4)
        resized(900, 600, "lists_resize_2_shrunk.png", laid_out_for_the_small_window)
    print("lists follow the window: OK")


if __name__ == "__main__":
    main()
