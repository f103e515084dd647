#!/usr/bin/env python3
"""A click on the window's own band never takes the keys from the screen, in
the real program under Xvfb: on the first-run screen (no provider) the first
card has the focus frame; a click on the band's maximise button (full
screen) and then Right move the frame to the second card, and
Down opens no sheet over the welcome screen. The screenshots are kept.

Usage: band_click_focus_xvfb_test.py ORVEL_BINARY FIXTURE_BINARY ARTEFACT_DIR
"""
import os
import sys
import time

from fixture_session import FixtureSession
from orvel_run import pixels_of, wait_for
from settings_first_run_e2e_test import CARD_FRAME, bands, edges
from xvfb_keys import changed, press, xdotool

MAXIMISE_FROM_RIGHT = 67  # the band's maximise button: 45 px wide, 90..45 px from the right edge
BAND_MIDDLE = 16


def main():
    orvel, fixture, artefacts = (os.path.abspath(a) for a in sys.argv[1:4])
    with FixtureSession(orvel, fixture, artefacts, providers=()) as session:
        run = session.start_orvel()
        run.wait_line("No providers found, setting bodyWidget to FirstTime.")
        window, w, h, x, y = run.window_id()
        xdotool(session.display, "windowfocus", "--sync", window)

        def frame_on_card(name):
            def found():
                shot = session.screenshot(name)
                width, height, _ = pixels_of(shot)
                frame = edges(shot, CARD_FRAME, 50, (0, 200, width, height - 60), 100)
                return (width, frame[bands(frame)[0][0]]) if len(bands(frame)) == 2 else None
            return found
        width, (x0, x1) = wait_for("the first card's focus frame", frame_on_card("band_click_0_first_run.png"))
        first = os.path.join(artefacts, "band_click_0_first_run.png")
        assert x1 < width // 4, "the frame is not on the first card: %r" % ((x0, x1),)

        # The maximise button, as a desktop user clicks it.
        xdotool(session.display, "mousemove", "--sync", str(int(x) + int(w) - MAXIMISE_FROM_RIGHT),
                str(int(y) + BAND_MIDDLE))
        xdotool(session.display, "click", "1")
        # Without a window manager on the display the window keeps its size;
        # full screen shows as the band's controls hiding once the pointer has
        # left the band (the window's bottom right corner: no control there).
        xdotool(session.display, "mousemove", "--sync", str(int(x) + int(w) - 4), str(int(y) + int(h) - 4))
        controls = (int(w) - 410, 3, int(w), 28)  # the volume, the search box, the three buttons
        wait_for("the band's controls hidden: full screen", lambda: changed(
            first, session.screenshot("band_click_1_maximised.png"), controls) > 20 or None)

        press(session, "Right")
        width, (x0, x1) = wait_for("the frame on the second card", lambda: (lambda r: r if r and r[1][0] > r[0] // 5
                                                                              else None)(
            frame_on_card("band_click_2_right.png")()))
        assert x0 < width * 2 // 5, "the frame skipped past the second card: %r" % ((x0, x1),)
        before = session.screenshot("band_click_2_right.png")
        sheets = run.text().count("openBottomSheet START")
        press(session, "Down")
        time.sleep(1.0)  # bounded: a sheet would be up within it; nothing is awaited
        shot = session.screenshot("band_click_3_down.png")
        width, height, _ = pixels_of(shot)
        assert run.text().count("openBottomSheet START") == sheets, "Down opened the sheet"
        assert changed(before, shot, (0, height * 2 // 3, width, height)) < 200, \
            "the lower part changed: a sheet over the first-run screen"
        print("band click keeps the keys: OK (%s)" % shot)


if __name__ == "__main__":
    main()
