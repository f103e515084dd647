#!/usr/bin/env python3
"""A live channel by keys in the real program under Xvfb: once the first sync
has settled, Right goes from the browse lists' top list to the categories and
on to the guide panel's first channel, and Select plays it through the local
proxy; the fixture's first channel is a red clip, so the video area turns red.
The compact live sheet that the start of the channel brings up goes by itself
2 s later. Down then opens the full live sheet over the video: the clip's red
stays above it, the history strip's selected card has the theme's primary
fill and the action row shows its cards. The screenshots are kept.

Usage: live_play_e2e_test.py ORVEL_BINARY FIXTURE_BINARY ARTEFACT_DIR
"""
import os
import re
import sys

from fixture_session import PANEL, FixtureSession
from orvel_run import count_near, pixels_of, wait_for
from xvfb_keys import press, press_in_lists


def red_share(path, box):
    """The share of sampled pixels inside `box` that are the clip's red."""
    _, _, pixel = pixels_of(path)
    x0, y0, x1, y1 = box
    points = [(x, y) for y in range(y0, y1, 8) for x in range(x0, x1, 8)]
    red = sum(1 for x, y in points if pixel(x, y)[0] > 200 and pixel(x, y)[1] < 60 and pixel(x, y)[2] < 60)
    return red / len(points)


# The sheet's colours: the selected card's fill (the theme's primary colour)
# and an unselected card's (the theme's card colour).
SELECTED_FILL = (0x19, 0x76, 0xD2)
CARD = (0x26, 0x2C, 0x36)
APP_LINE = re.compile(r"\[\+(\d+\.\d+)s\] (.*)")


def app_times(text, needle):
    """The log's own times (s) of the UI lines that contain `needle`."""
    return [float(t) for t, line in APP_LINE.findall(text) if needle in line]


def main():
    orvel, fixture, artefacts = (os.path.abspath(a) for a in sys.argv[1:4])
    with FixtureSession(orvel, fixture, artefacts, providers=(PANEL,)) as session:
        run = session.start_with_lists_settled()
        press_in_lists(session, "Right")  # top list -> categories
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

        # The compact sheet the start brought up closes 2 s after it opened,
        # by the program's own clock.
        def compact_closed():
            text = run.text()
            opened = app_times(text, "openBottomSheet START (fullSize: false")
            closed = app_times(text, "closeBottomSheet: Bottom sheet is open")
            return (opened, closed[0]) if opened and closed else None
        openings, closed = wait_for("the compact sheet to close by itself", compact_closed)
        # A start shows the video twice (the lists close, then the launch
        # ends): the sheet opens once for both.
        assert len(openings) == 1, "the compact sheet opened %d times" % len(openings)
        opened = openings[0]
        # Not before its 2 s; a loaded machine may fire the timer late.
        assert 1.9 <= closed - opened <= 6.0, "the compact sheet stayed %.3f s" % (closed - opened)
        width, height, _ = pixels_of(session.screenshot("live_play_compact_gone.png"))
        assert count_near(os.path.join(artefacts, "live_play_compact_gone.png"), CARD,
                          (0, height - 60, width // 2, height)) < 50, "a sheet is still on the video"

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

        def strip_and_cards():
            session.screenshot("live_play_sheet.png")
            # The history strip's one card (the playing channel), selected.
            selected = count_near(sheet, SELECTED_FILL, (0, int(height * 0.7), width // 4, height - 60), tolerance=20)
            # The action row along the bottom edge: several cards.
            cards = count_near(sheet, CARD, (0, height - 50, width // 2, height - 5), tolerance=12)
            return (selected > 300 and cards > 1000) or None
        wait_for("the selected card's fill and the action row", strip_and_cards)
    print("live play end-to-end: OK")


if __name__ == "__main__":
    main()
