#!/usr/bin/env python3
"""A key on multiview's hidden controls only shows them, in the real program
under Xvfb, by keys: a channel played from the guide, the live sheet's
"Multi-View" card turns it into tiles with the tiles' panel shown; once the
panel has hidden by its own time, Select brings the panel back and acts on no
tile (it used to say "Play/Pause on active tile"). The same after an add:
the panel's Add Program opens the lists on a channel no tile shows, Select
adds it, the panel stays put away, and the first key shows it. The screenshots are kept.

Usage: multiview_panel_xvfb_test.py ORVEL_BINARY FIXTURE_BINARY ARTEFACT_DIR
"""
import os
import re
import sys

from back_focus_xvfb_test import play_the_guides_first_channel, wait_lists_on_the_guide
from fixture_session import PANEL, FixtureSession
from orvel_run import wait_for
from xvfb_keys import changed, press

MULTI_VIEW_CARD = "ActionItem_4"  # Search, Favorite, Audio, CC, Multi-View
PANEL_SHOWN = "[MV] _showPanel called"
TILE_ACTION = "Play/Pause on active tile"
PANEL_BOX = (200, 36, 1080, 108)  # the panel across the tiles' top
ADDED = re.compile(r"showToastShort: Added (\S.*)")
PLAYING = "News 1"  # the guide's first channel, on the first tile


def enter_multiview(keys, session, run):
    """From the playing video, by keys: the full sheet, its Multi-View card,
    Select; returns once multiview shows its panel."""
    keys.press("Down", "HistoryItem_0", "the full sheet")
    keys.press("Down", "ActionItem_0", "the sheet's first card")
    for index in range(1, 5):
        keys.press("Right", "ActionItem_%d" % index)
    assert keys.focus() == MULTI_VIEW_CARD
    mark = len(run.text())
    press(session, "Return")
    wait_for("multiview with its panel", lambda: PANEL_SHOWN in run.text()[mark:] or None)


def main():
    orvel, fixture, artefacts = (os.path.abspath(a) for a in sys.argv[1:4])
    with FixtureSession(orvel, fixture, artefacts, providers=(PANEL,)) as session:
        run = session.start_with_lists_settled()
        keys = play_the_guides_first_channel(session, run, "multiview_video.png")

        enter_multiview(keys, session, run)
        shown = wait_for("the panel drawn", lambda: (lambda s: s if changed(
            os.path.join(artefacts, "multiview_video.png"), s, (0, 30, 1280, 720)) > 100 else None)(
            keys.shot("multiview_panel_shown.png")))

        # The panel goes by itself (6 s): the picture changes back.
        wait_for("the panel hidden by its time", lambda: changed(
            shown, keys.shot("multiview_panel_hidden.png"), PANEL_BOX) > 100 or None, timeout=60)
        hidden = os.path.join(artefacts, "multiview_panel_hidden.png")

        mark = len(run.text())
        press(session, "Return")
        wait_for("the key shows the panel", lambda: PANEL_SHOWN in run.text()[mark:] or None)
        again = keys.shot("multiview_panel_again.png")
        assert TILE_ACTION not in run.text()[mark:], "the key on the hidden panel acted on the tile"
        assert changed(hidden, again, PANEL_BOX) > 100, "the panel is not drawn again"

        # Add Program (the panel's first action): the lists open to pick a
        # channel, Select adds it and the panel stays put away; the first
        # key then shows it and acts on no tile (it used to play/pause).
        mark = keys.mark = len(run.text())
        press(session, "Return")
        wait_lists_on_the_guide(keys, "the lists open for the pick, the guide holding the focus")
        keys.shot("multiview_pick_starts.png")
        press(session, "Return")
        added_line = wait_for("the channel added", lambda: ADDED.search(run.text()[mark:]) or None)
        # The picker started past the channel the first tile shows: Select
        # adds another one (it used to add the playing channel a second time).
        assert added_line.group(1).strip() != PLAYING, "the pick added the channel already shown"
        wait_for("the tiles holding the keys again", lambda: keys.focus() == "MVTopKeyCapture" or None)
        added = keys.shot("multiview_after_add.png")
        mark = len(run.text())
        press(session, "Return")
        wait_for("the key after the add shows the panel", lambda: PANEL_SHOWN in run.text()[mark:] or None)
        assert TILE_ACTION not in run.text()[mark:], "the key after the add acted on the tile"
        assert changed(added, keys.shot("multiview_panel_after_add.png"), PANEL_BOX) > 100, \
            "the panel is not drawn after the add"
        print("a key on multiview's hidden panel only shows it, after a timeout and an add: OK (%s)" % again)


if __name__ == "__main__":
    main()
