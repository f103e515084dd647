#!/usr/bin/env python3
"""The live sheet stays while its Audio dialog is open, in the real program
under Xvfb, driven by keys: a channel played from the guide, Down opens the
full sheet, Down and Right reach its "Audio" card and Select opens the track
list. A minute later the sheet and the dialog are both still on screen and no
close of the sheet was logged; Back closes the dialog alone, and the sheet's
long wait then runs from that key: still open 10 s later, gone within the
wait and a margin for a loaded machine. The screenshots are kept.

Usage: sheet_dialog_xvfb_test.py ORVEL_BINARY FIXTURE_BINARY ARTEFACT_DIR
"""
import os
import re
import sys
import time

from back_focus_xvfb_test import SHEET_CLOSED, play_the_guides_first_channel, red_share
from fixture_session import PANEL, FixtureSession
from orvel_run import pixels_of, wait_for

AUDIO_CARD = "ActionItem_2"  # Search, Favorite, Audio: a channel without archive
HELD = 60                    # seconds with the dialog open
LONG_WAIT = 15               # the sheet's wait after the user's last key


def main():
    orvel, fixture, artefacts = (os.path.abspath(a) for a in sys.argv[1:4])
    with FixtureSession(orvel, fixture, artefacts, providers=(PANEL,)) as session:
        run = session.start_with_lists_settled()
        keys = play_the_guides_first_channel(session, run, "sheet_dialog_video.png")

        keys.press("Down", "HistoryItem_0", "the full sheet")
        keys.press("Down", "ActionItem_0", "the sheet's first card")
        keys.press("Right", "ActionItem_1")
        keys.press("Right", AUDIO_CARD, "the Audio card")
        opened = len(run.text())
        keys.press("Return")
        wait_for("the Audio dialog holding the focus",
                 lambda: (keys.focus() or AUDIO_CARD) != AUDIO_CARD or None)
        dialog_focus = keys.focus()
        keys.shot("sheet_dialog_open.png")

        time.sleep(HELD)  # bounded: the time the sheet must stay; nothing is awaited
        held = keys.shot("sheet_dialog_after_a_minute.png")
        assert SHEET_CLOSED not in run.text()[opened:], "the sheet closed under its open Audio dialog"
        width, height, _ = pixels_of(held)
        assert red_share(held, (width // 4, int(height * 0.8), 3 * width // 4, height - 20)) < 0.5, \
            "the sheet's bottom part no longer covers the video"
        assert keys.focus() in (None, dialog_focus), "the focus left the dialog: %s" % keys.focus()

        keys.press("Escape", AUDIO_CARD, "Back to close the dialog alone")
        closed_at = time.monotonic()
        assert SHEET_CLOSED not in keys.since(), "Back on the dialog closed the sheet too"
        time.sleep(10)  # bounded: inside the long wait from the Back key
        assert SHEET_CLOSED not in keys.since(), "the sheet did not wait its time from the dialog's end"
        keys.shot("sheet_dialog_closed_sheet_stays.png")
        wait_for("the sheet gone after its long wait", lambda: SHEET_CLOSED in keys.since() or None,
                 timeout=LONG_WAIT + 30)
        assert time.monotonic() - closed_at >= LONG_WAIT - 1, "the sheet closed before its wait"
        keys.shot("sheet_dialog_sheet_gone.png")
    print("the sheet stays under its dialog: OK")


if __name__ == "__main__":
    main()
