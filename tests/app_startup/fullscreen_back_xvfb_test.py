#!/usr/bin/env python3
"""Escape in full screen closes what is open above the video first, in the
real program under Xvfb, driven by keys: a channel played from the guide,
F11 makes the window cover the screen, the full sheet's Audio card opens the
track dialog. Escape closes the dialog alone and the window stays full
screen; Escape then closes the sheet, still full screen; only Escape on the
bare video leaves full screen, and the window comes back to its frame. After
every Escape the next key still works. The focus log and the screenshots
are kept; the open dialog's surface shows none of the red picture behind.

Usage: fullscreen_back_xvfb_test.py ORVEL_BINARY FIXTURE_BINARY ARTEFACT_DIR
"""
import os
import sys

from back_focus_xvfb_test import SHEET_CLOSED, play_the_guides_first_channel
from fixture_session import PANEL, FixtureSession
from orvel_run import wait_for
from page_shots import share_near

AUDIO_CARD = "ActionItem_2"  # Search, Favorite, Audio: a channel without archive
SCAFFOLD = "MyHomePageScaffoldFocus"
# The UI's answer to the host's question on each Escape in full screen.
TAKEN = "BackKeyOwner: back key taken by the UI"
LEFT_TO_HOST = "BackKeyOwner: back key left to the host"
FULL = (1920, 1080)
AUDIO_SURFACE = (20, 20, 20)


def window_size(run):
    found = run.window_id()
    return (int(found[1]), int(found[2])) if found else None


def main():
    orvel, fixture, artefacts = (os.path.abspath(a) for a in sys.argv[1:4])
    with FixtureSession(orvel, fixture, artefacts, providers=(PANEL,)) as session:
        run = session.start_with_lists_settled()
        keys = play_the_guides_first_channel(session, run, "fullscreen_back_video.png")
        framed = window_size(run)

        keys.press("F11")
        wait_for("the window covering the screen", lambda: window_size(run) == FULL or None)

        keys.press("Down", "HistoryItem_0", "the full sheet")
        keys.press("Down", "ActionItem_0", "the sheet's first card")
        keys.press("Right", "ActionItem_1")
        keys.press("Right", AUDIO_CARD, "the Audio card")
        keys.press("Return")
        wait_for("the Audio dialog holding the focus",
                 lambda: (keys.focus() or AUDIO_CARD) != AUDIO_CARD or None)
        opened = keys.shot("fullscreen_back_dialog_open.png")
        # The dialog's own surface is opaque: the red picture does not tint it.
        assert share_near(opened, AUDIO_SURFACE, (FULL[0] // 2 - 180, FULL[1] // 2 - 100,
                                                  FULL[0] // 2 + 180, FULL[1] // 2 + 100), tolerance=3) > 0.5, \
            "the video runs through the Audio dialog"

        # The dialog takes the first Escape; the window stays full screen.
        keys.press("Escape", AUDIO_CARD, "Escape to close the dialog alone")
        assert TAKEN in keys.since(), "the host did not ask the UI before leaving full screen"
        assert SHEET_CLOSED not in keys.since(), "Escape over the dialog closed the sheet too"
        assert window_size(run) == FULL, "Escape over the dialog left full screen"
        keys.shot("fullscreen_back_dialog_closed.png")
        keys.press("Left", "ActionItem_1", "the next key still moving in the sheet")

        # The sheet takes the second one.
        keys.press("Escape", SCAFFOLD, "Escape to close the sheet")
        assert TAKEN in keys.since() and SHEET_CLOSED in keys.since()
        assert window_size(run) == FULL, "Escape on the sheet left full screen"
        keys.shot("fullscreen_back_sheet_closed.png")

        # Nothing is open above the video: Escape leaves full screen.
        keys.press("Escape")
        run.wait_line(LEFT_TO_HOST)
        wait_for("the window back in its frame", lambda: window_size(run) == framed or None)
        assert "handleLeftArrow" not in keys.since(), "Escape on the bare video also opened the lists"
        keys.shot("fullscreen_back_left.png")
        keys.press("Down", "HistoryItem_0", "the next key opening the full sheet")
    print("Escape closes what is open before it leaves full screen: OK")


if __name__ == "__main__":
    main()
