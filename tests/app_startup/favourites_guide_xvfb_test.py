#!/usr/bin/env python3
"""A favourite played from its list, in the real program under Xvfb, by keys.

The user plays the guide's first channel (News 1, red), makes it a favourite
on the live sheet, then plays News 2 (green) from the guide. Back opens the
lists on the guide, Left folds it onto the categories, Up goes to
"Favorites (1)" at their top and Right into its guide: the favourite is its
row, with its programmes (the focused cell in the theme's primary colour),
and Enter plays it: red again in the video area. After each key the next one
still lands where it should. The screenshots are kept.

Usage: favourites_guide_xvfb_test.py ORVEL_BINARY FIXTURE_BINARY ARTEFACT_DIR
"""
import os
import re
import sys

from back_focus_xvfb_test import SHEET_CLOSED, play_the_guides_first_channel, wait_lists_on_the_guide
from fixture_session import PANEL, FixtureSession
from orvel_run import count_near, pixels_of, wait_for
from page_shots import share_near

RED = (0xFF, 0x00, 0x00)
GREEN = (0x00, 0xFF, 0x00)
PRIMARY = (0x19, 0x76, 0xD2)
HEADER_HEIGHT = 32
ROW_HEIGHT = 58
CHANNEL_COLUMN = 240
GRID_LINE = re.compile(r"Guide grid placed at x=(\d+) y=(\d+) width=(\d+) height=(\d+) slots=(\d+)")
FAVOURITES_ROWS = re.compile(r"Favorites: (\d+) channels, (\d+) found in the catalogue")
LAUNCH = re.compile(r"launchVideoURL: Using local IPTV proxy at http://127\.0\.0\.1:\d+/live/\d+/(\d+)")


def video_share(keys, name, colour):
    path = keys.shot(name)
    width, height, _ = pixels_of(path)
    return share_near(path, colour, (width // 4, height // 5, 3 * width // 4, height // 2), tolerance=60)


def launched(keys):
    found = LAUNCH.findall(keys.since())
    return found[-1] if found else None


def main():
    orvel, fixture, artefacts = (os.path.abspath(a) for a in sys.argv[1:4])
    with FixtureSession(orvel, fixture, artefacts, providers=(PANEL,)) as session:
        news = next(c for c in session.fixture.provider(PANEL)["live_categories"] if c["name"] == "News")
        first, second = news["first"][0], news["first"][1]
        run = session.start_with_lists_settled()
        keys = play_the_guides_first_channel(session, run, "favourites_first_channel.png")

        # The sheet's Favorite card (a channel without archive: Search, Favorite).
        keys.press("Down", "HistoryItem_0", "the full sheet")
        keys.press("Down", "ActionItem_0", "the sheet's first card")
        keys.press("Right", "ActionItem_1", "the Favorite card")
        keys.press("Return")
        run.wait_line("Added %s to favorites." % first["name"])

        # Another channel plays: News 2 from the guide.
        keys.press("Escape")
        wait_lists_on_the_guide(keys, "the lists opened on the guide")
        keys.press("Down")
        keys.press("Return")
        wait_for("News 2 handed to the player", lambda: launched(keys) == str(second["stream_id"]) or None)
        wait_for("green in the video area", lambda: video_share(keys, "favourites_second_channel.png", GREEN) > 0.8
                 or None)
        wait_for("the start's compact sheet gone by itself", lambda: SHEET_CLOSED in keys.since() or None)

        # The lists again: the guide folds onto the categories, Up to the
        # Favorites entry at their top, Right into its guide.
        keys.press("Escape")
        wait_lists_on_the_guide(keys, "the lists opened on the guide again")
        keys.press("Left")
        wait_for("the categories", lambda: (keys.focus() or "").startswith("FirstListFocus") or None)
        for _ in range(4):
            keys.press("Up")
        keys.shot("favourites_category.png")
        keys.mark = len(run.text())
        keys.press("Right")
        wait_for("the Favorites guide's rows", lambda: FAVOURITES_ROWS.search(keys.since()))
        rows, known = (int(v) for v in FAVOURITES_ROWS.findall(keys.since())[-1])
        assert (rows, known) == (1, 1), (rows, known)
        wait_for("the Favorites guide holding the focus", lambda: (keys.focus() or "").startswith("Guide") or None)

        def programme_focused():
            lines = GRID_LINE.findall(run.text())
            if not lines:
                return None
            left, top, width = (int(v) for v in lines[-1][:3])
            path = keys.shot("favourites_guide.png")
            rows_top = top + HEADER_HEIGHT
            cell = count_near(path, PRIMARY, (left + CHANNEL_COLUMN, rows_top, left + width, rows_top + ROW_HEIGHT),
                              tolerance=40)
            return cell if cell > 100 else None
        cell = wait_for("the favourite's row with its focused programme", programme_focused)

        keys.press("Return")
        wait_for("the favourite handed to the player", lambda: launched(keys) == str(first["stream_id"]) or None)
        wait_for("red in the video area", lambda: video_share(keys, "favourites_played.png", RED) > 0.8 or None)
        # The next key still works: Down opens the sheet over the favourite.
        wait_for("the compact sheet gone again", lambda: SHEET_CLOSED in keys.since() or None)
        keys.press("Down", "HistoryItem_0", "the sheet over the favourite")
    print("favourites guide: %d row (%d from the catalogue), focused programme %d primary pixels, played %s"
          % (rows, known, cell, first["name"]))


if __name__ == "__main__":
    main()
