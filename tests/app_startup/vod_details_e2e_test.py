#!/usr/bin/env python3
"""A movie by keys in the real program under Xvfb: from the browse lists'
top list, Down picks Movies, Right its first category, Right the grid, and
Select opens the movie's page ("/stream_details"); Select on its Play button
plays the fixture's orange movie through the core's proxy over the whole
window (not in the guide preview's box the TV lists had given the video).
Down then opens the movie sheet: all of it inside the window, its timeline
showing the cached ranges of the core's report. The screenshots are kept.

Usage: vod_details_e2e_test.py ORVEL_BINARY FIXTURE_BINARY ARTEFACT_DIR
"""
import os
import re
import sys

from fixture_session import PANEL, FixtureSession
from orvel_run import count_near, pixels_of, wait_for
from xvfb_keys import changed, press, press_in_lists

ORANGE = (0xFF, 0x80, 0x00)
# A cached range on the timeline: the cache colour at half opacity over the
# bar's track, over the sheet's dark panel.
CACHED = (90, 102, 108)
SHEET_HEIGHT = 165


def share_near(path, colour, box, tolerance=40):
    x0, y0, x1, y1 = box
    total = len(range(y0, y1, 2)) * len(range(x0, x1, 2))
    return count_near(path, colour, box, tolerance) / total


def press_and_settle(session, key, name):
    """Presses `key` and waits until the window has changed and then holds
    still for one more screenshot."""
    path = os.path.join(session.artefacts, name)
    before = session.screenshot(name + ".before.png")
    press(session, key)
    width, height, _ = pixels_of(before)
    box = (0, 30, width, height)
    state = {"moved": False, "last": before}

    def still():
        shot = session.screenshot(name)
        moved = changed(state["last"], shot, box) > 0
        state["moved"] = state["moved"] or changed(before, shot, box) > 0
        os.replace(shot, path + ".last.png")
        state["last"] = path + ".last.png"
        return (state["moved"] and not moved) or None
    wait_for("the window after %s" % key, still)
    os.replace(state["last"], path)
    os.remove(before)


def main():
    orvel, fixture, artefacts = (os.path.abspath(a) for a in sys.argv[1:4])
    with FixtureSession(orvel, fixture, artefacts, providers=(PANEL,)) as session:
        run = session.start_with_lists_settled()
        press_in_lists(session, "Down")                              # TV -> Movies
        press_and_settle(session, "Right", "vod_details_categories.png")  # -> its categories
        press_and_settle(session, "Right", "vod_details_grid.png")   # -> the first category's grid
        press(session, "Return")  # the first movie's page
        details = os.path.join(artefacts, "vod_details_page.png")

        def page_shown():
            session.screenshot("vod_details_page.png")
            width, height, _ = pixels_of(details)
            # The poster (the movie's orange logo) at the page's top left.
            return count_near(details, ORANGE, (0, 30, width // 3, height // 2)) > 500 or None
        wait_for("the movie's page", page_shown)
        press(session, "Return")  # Play, focused first
        wait_for("the movie handed to the player", lambda: re.search(
            r"Sending media data: \{URL: \"http://127\.0\.0\.1:\d+/movie/\d+/\d+\"", run.text()))
        video = os.path.join(artefacts, "vod_details_video.png")

        def playing_full():
            session.screenshot("vod_details_video.png")
            width, height, _ = pixels_of(video)
            return share_near(video, ORANGE, (width // 6, height // 3, 5 * width // 6, 5 * height // 6)) > 0.8 or None
        wait_for("the orange movie over the whole window", playing_full)

        press(session, "Down")
        sheet = os.path.join(artefacts, "vod_details_sheet.png")

        def timeline_cached():
            session.screenshot("vod_details_sheet.png")
            width, height, _ = pixels_of(sheet)
            # The timeline's bar lies 18 px into the timeline, 6 px below the
            # sheet's top edge: a sheet hanging below the window puts it lower.
            top = height - SHEET_HEIGHT
            bar = (40, top + 22, width - 40, top + 30)
            return share_near(sheet, CACHED, bar, tolerance=25) > 0.5 or None
        wait_for("cached ranges on the sheet's timeline", timeline_cached)
    print("movie details end-to-end: OK")


if __name__ == "__main__":
    main()
