#!/usr/bin/env python3
"""Dialogs and the search page keep the video out of their text, in the real
program under Xvfb, driven by keys over the fixture panel's red channel: the
Program History dialog opened from the live sheet, and the search page
opened from the sheet's Search card, its field column and its results
panel, show none of
the red picture behind them (their surfaces used to be translucent, the
channel's big label running through their titles). Back closes each and the
next key still works. The screenshots are kept.

Usage: dialog_surface_xvfb_test.py ORVEL_BINARY FIXTURE_BINARY ARTEFACT_DIR
"""
import os
import sys

from back_focus_xvfb_test import play_the_guides_first_channel, red_share
from fixture_session import PANEL, FixtureSession
from orvel_run import pixels_of, wait_for
from page_shots import share_near

BLACK = (0, 0, 0)
BACKGROUND = (0x0F, 0x14, 0x19)  # the theme's background: the search page's panel
FIELD_WIDTH = 300                # the search page's field column


def main():
    orvel, fixture, artefacts = (os.path.abspath(a) for a in sys.argv[1:4])
    with FixtureSession(orvel, fixture, artefacts, providers=(PANEL,), fixture_args=("--catch-up", "1")) as session:
        run = session.start_with_lists_settled()
        keys = play_the_guides_first_channel(session, run, "dialog_surface_video.png")
        width, height, _ = pixels_of(keys.shot("dialog_surface_video.png"))

        # Program History from the sheet's transport row.
        keys.press("Down", "HistoryItem_0", "the full sheet")
        keys.press("Up", "LiveTV_MenuButton")
        for node in ("LiveTV_RewindButton", "LiveTV_PlayPauseButton", "LiveTV_StopButton",
                     "LiveTV_FastForwardButton", "LiveTV_LiveIcon", "LiveTV_HistoryIcon"):
            keys.press("Right", node)
        keys.press("Return", "ProgramRow0", "the Program History dialog")
        centre_x, centre_y = width // 2, 30 + (height - 30) // 2
        box = (centre_x - 250, centre_y - 200, centre_x + 250, centre_y + 200)

        def history_shown():
            shot = keys.shot("dialog_surface_program_history.png")
            return shot if red_share(shot, box) < 0.5 else None
        shot = wait_for("the Program History dialog on screen", history_shown)
        assert share_near(shot, BLACK, box, tolerance=6) > 0.4, "the video runs through Program History"
        assert red_share(shot, box) < 0.01, "the red picture shows inside Program History"
        keys.press("Escape", "LiveTV_HistoryIcon", "Back to close the dialog")

        # The search page from the sheet's Search card.
        keys.press("Escape", "MyHomePageScaffoldFocus", "Back to close the sheet")
        keys.press("Down", "HistoryItem_0", "the full sheet again")
        keys.press("Down", "ActionItem_0", "the Search card")
        keys.press("Return")
        # The page fills the window: the field's column on the left, the
        # results beside it (below the loading rows: the bare panel).
        column = (10, 120, FIELD_WIDTH - 10, height - 40)
        panel = (FIELD_WIDTH + 20, height * 2 // 3, width - 30, height - 40)

        def search_shown():
            shot = keys.shot("dialog_surface_search.png")
            return shot if red_share(shot, (width // 4, height // 5, 3 * width // 4, height // 2)) < 0.5 else None
        shot = wait_for("the search page on screen", search_shown)
        assert red_share(shot, column) < 0.01, "the video runs through the search page's field column"
        for what, box in (("field column", column), ("results panel", panel)):
            assert share_near(shot, BACKGROUND, box, tolerance=6) > 0.8, "the search page's %s is not opaque" % what
        keys.press("Escape")
        wait_for("the search page gone", lambda: red_share(keys.shot("dialog_surface_search_closed.png"), (
            width // 4, height // 5, 3 * width // 4, height // 2)) > 0.8 or None)
        keys.press("Down", "HistoryItem_0", "the next key opening the full sheet")
    print("dialogs and the search page are opaque: OK")


if __name__ == "__main__":
    main()
