#!/usr/bin/env python3
"""A live channel by keys in the real program under Xvfb: once the first sync
has settled, Right goes from the browse lists' top list to the categories and
on to the guide panel's first channel, and Select plays it through the local
proxy; the fixture's first channel is a red clip, so the video area turns red.
Down then opens the live sheet over the video, with the channel's name. The
screenshots are kept.

Usage: live_play_e2e_test.py ORVEL_BINARY FIXTURE_BINARY ARTEFACT_DIR
"""
import os
import re
import sys

from fixture_session import PANEL, FixtureSession
from orvel_run import pixels_of, wait_for
from xvfb_keys import press, settled_after


def red_share(path, box):
    """The share of sampled pixels inside `box` that are the clip's red."""
    _, _, pixel = pixels_of(path)
    x0, y0, x1, y1 = box
    points = [(x, y) for y in range(y0, y1, 8) for x in range(x0, x1, 8)]
    red = sum(1 for x, y in points if pixel(x, y)[0] > 200 and pixel(x, y)[1] < 60 and pixel(x, y)[2] < 60)
    return red / len(points)


def main():
    orvel, fixture, artefacts = (os.path.abspath(a) for a in sys.argv[1:4])
    with FixtureSession(orvel, fixture, artefacts, providers=(PANEL,)) as session:
        run = session.start_orvel()
        run.wait_line("Home shell first frame painted")
        run.wait_line("Received catalog phase 'fullReady'")
        settled_after(run, "Categories loaded - auto-opening list_levels")
        press(session, "Right")  # top list -> categories
        press(session, "Right")  # categories -> the guide panel's channels
        press(session, "Return")
        wait_for("the channel handed to the player", lambda: re.search(
            r"launchVideoURL: Using local IPTV proxy at http://127\.0\.0\.1:\d+/live/\d+/\d+", run.text()))
        shot = os.path.join(artefacts, "live_play_video.png")

        def playing():
            session.screenshot("live_play_video.png")
            width, height, _ = pixels_of(shot)
            return red_share(shot, (width // 4, height // 5, 3 * width // 4, height // 2)) > 0.8 or None
        wait_for("the red clip in the video area", playing)

        press(session, "Down")
        sheet = os.path.join(artefacts, "live_play_sheet.png")

        def sheet_shown():
            session.screenshot("live_play_sheet.png")
            width, height, _ = pixels_of(sheet)
            # The sheet covers the bottom of the video with its dark panel.
            return red_share(sheet, (width // 4, int(height * 0.75), 3 * width // 4, height - 20)) < 0.2 or None
        wait_for("the live sheet over the video", sheet_shown)
        width, height, _ = pixels_of(sheet)
        assert red_share(sheet, (width // 4, height // 5, 3 * width // 4, height // 2)) > 0.8, \
            "the video stopped when the sheet opened"
    print("live play end-to-end: OK")


if __name__ == "__main__":
    main()
