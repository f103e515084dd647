#!/usr/bin/env python3
"""A multiview tile that never plays says so in its tile, in the real
program under Xvfb over the fixture panel, by keys: the guide's first
channel plays, the live sheet's "Multi-View" card makes it the first tile,
and the panel's Add Program adds the next three rows of the guide; the
third of them is a channel whose server takes the connection and never
answers. Within the tiles' start time-out that tile shows its message and
the three others their colours; the silent channel is in no channel
history (a tile is not a watched channel until it shows a picture), and
the next key still shows the tiles' panel. The screenshots are kept.

Usage: silent_tile_xvfb_test.py ORVEL_BINARY FIXTURE_BINARY ARTEFACT_DIR
"""
import os
import re
import sys
import time

from back_focus_xvfb_test import play_the_guides_first_channel
from dead_stream_xvfb_test import colour_share, control, rgb_of
from fixture_session import PANEL, FixtureSession
from multiview_panel_xvfb_test import MULTI_VIEW_CARD, PANEL_SHOWN, enter_multiview
from orvel_run import pixels_of, wait_for
from xvfb_keys import press

PICKED = re.compile(r"showToast\w*: (Added|Add failed) (.*)")
SILENT_ROW = 3
# The four cells of the grid in the 1280x720 window (the video area starts below the 30 px title bar).
CELLS = ((0, 30, 635, 370), (645, 30, 1280, 370), (0, 380, 635, 720), (645, 380, 1280, 720))
START_TIMEOUT_S = 15


def held(keys, name, seconds):
    """Waits until `name` has held the focus for `seconds` (the compact
    sheet that pops up at a start takes it for 2 s)."""
    since = {"at": None}

    def steady():
        if keys.focus() != name:
            since["at"] = None
            return None
        since["at"] = since["at"] or time.monotonic()
        return time.monotonic() - since["at"] >= seconds or None
    wait_for("%s holding the focus" % name, steady, 60)


def add_next(keys, session, run, panel_shown):
    """The panel's Add Program (its first action) and Select on the row the
    picker opens on (the first channel after the playing one that no tile
    shows yet); answers the toast's channel."""
    if not panel_shown:
        # Up on the first tile shows the panel (the compact sheet that popped
        # up over the tiles after the add leaves a Select acting on the tile).
        mark = len(run.text())
        press(session, "Up")
        wait_for("Up shows the panel", lambda: PANEL_SHOWN in run.text()[mark:] or None)
    mark = len(run.text())
    press(session, "Return")
    wait_for("the lists open for the pick", lambda: (keys.focus() or "").startswith("Guide") or None)
    time.sleep(1.0)
    press(session, "Return")
    picked = wait_for("the pick's answer", lambda: PICKED.search(run.text()[mark:]), 60)
    assert picked.group(1) == "Added", picked.group(0)
    held(keys, "MVTopKeyCapture", 3.0)
    return picked.group(2)


def bright_share(path, box):
    """The share of near-white points in `box` (the message's letters)."""
    _, _, pixel = pixels_of(path)
    x0, y0, x1, y1 = box
    points = [(x, y) for y in range(y0, y1, 2) for x in range(x0, x1, 2)]
    return sum(1 for x, y in points if min(pixel(x, y)) > 200) / len(points)


def recorded_channels(run):
    """The channels the window began a playback record of (what Watch
    History and the recent channels are written from)."""
    return set(re.findall(r"Playback record: channel '(.*)' of ", run.text()))


def main():
    orvel, fixture, artefacts = (os.path.abspath(a) for a in sys.argv[1:4])
    with FixtureSession(orvel, fixture, artefacts, providers=(PANEL,)) as session:
        run = session.start_with_lists_settled()
        category = session.fixture.provider(PANEL)["live_categories"][0]["first"]
        silent = category[SILENT_ROW]
        control(session, "break?kind=live&id=%d&how=silent" % silent["stream_id"])
        keys = play_the_guides_first_channel(session, run, "tile_first.png")
        enter_multiview(keys, session, run)
        added = []
        for row in range(1, 4):
            added.append(add_next(keys, session, run, panel_shown=(row == 1)))
        added_at = time.monotonic()
        assert added[-1].strip().endswith(silent["name"]), "picked %s, not the silent row" % added
        shot = wait_for("the silent tile's message", lambda: (lambda s: s if bright_share(s, CELLS[3]) > 0.002 else None)(
            keys.shot("tile_silent_told.png")), START_TIMEOUT_S + 30)
        told_after = time.monotonic() - added_at
        shares = [colour_share(shot, rgb_of(category[row]["rgb"]), CELLS[row]) for row in range(3)]
        letters = bright_share(shot, CELLS[3])
        names = recorded_channels(run)
        print("tiles %s; silent tile told after %.1f s; colour shares of the playing tiles %s; "
              "message letters in the silent tile %.3f; channels recorded %s"
              % (added, told_after, ["%.2f" % s for s in shares], letters, sorted(names)))
        assert all(s > 0.5 for s in shares), "a playing tile does not show its colour: %s" % shares
        assert letters > 0.002, "no message drawn in the silent tile"
        assert category[0]["name"] in names, "the first channel, watched, has no record: %s" % names
        assert silent["name"] not in names, "the silent tile is recorded as watched"
        mark = len(run.text())
        press(session, "Up")
        wait_for("the next key shows the panel", lambda: PANEL_SHOWN in run.text()[mark:] or None)
        keys.shot("tile_silent_panel_after.png")
    print("a tile that never plays says so in the tile and is not recorded: OK")


if __name__ == "__main__":
    main()
