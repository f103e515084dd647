#!/usr/bin/env python3
"""Catch-up by keys in the real program under Xvfb: the fixture panel's first
channel keeps a day of archive; its live stream is the red clip and its
timeshift stream the blue one. Select plays the channel (red), Down opens the
full live sheet, Up and Right reach the rewind button and four presses go two
minutes back. The panel is asked for the channel's timeshift URL and the
video area turns blue: the player shows the archive, not the live picture.
The rewind's toasts name the distance behind live.

Usage: catch_up_xvfb_test.py ORVEL_BINARY FIXTURE_BINARY ARTEFACT_DIR
"""
import os
import re
import sys

from fixture_session import PANEL, FixtureSession
from orvel_run import pixels_of, wait_for
from xvfb_keys import press, press_in_lists


def share_near(path, rgb, box, tolerance=60):
    """The share of sampled pixels inside `box` near the colour `rgb` ("0000ff")."""
    colour = tuple(int(rgb[i:i + 2], 16) for i in (0, 2, 4))
    _, _, pixel = pixels_of(path)
    x0, y0, x1, y1 = box
    points = [(x, y) for y in range(y0, y1, 8) for x in range(x0, x1, 8)]
    near = sum(1 for x, y in points if all(abs(a - b) <= tolerance for a, b in zip(pixel(x, y), colour)))
    return near / len(points)


def main():
    orvel, fixture, artefacts = (os.path.abspath(a) for a in sys.argv[1:4])
    with FixtureSession(orvel, fixture, artefacts, providers=(PANEL,), fixture_args=("--catch-up", "1")) as session:
        channel = session.fixture.provider(PANEL)["live_categories"][0]["first"][0]
        assert channel["archive_days"] == 1, channel
        live_rgb, archive_rgb = channel["rgb"], channel["archive_rgb"]
        assert live_rgb != archive_rgb

        run = session.start_with_lists_settled()
        press_in_lists(session, "Right")  # top list -> categories
        press(session, "Right")  # categories -> the guide panel's channels
        press(session, "Return")
        wait_for("the channel handed to the player", lambda: re.search(
            r"launchVideoURL: Using local IPTV proxy at http://127\.0\.0\.1:\d+/live/\d+/\d+", run.text()))

        def video_share(name, rgb):
            shot = session.screenshot(name)
            width, height, _ = pixels_of(shot)
            return share_near(shot, rgb, (width // 4, height // 5, 3 * width // 4, height // 2))
        wait_for("the live picture", lambda: video_share("catch_up_live.png", live_rgb) > 0.8 or None)

        # The compact sheet the start brought up goes by itself; a Down while
        # it shows is its own key, not the one that opens the full sheet.
        run.wait_line("closeBottomSheet: Bottom sheet is open")
        press(session, "Down")  # the full live sheet, its history strip focused
        run.wait_line("openBottomSheet START (fullSize: true")
        press(session, "Up")  # the transport row's menu button
        press(session, "Right")  # the rewind button
        for _ in range(4):
            press(session, "Return")
        wait_for("the seek of the live session", lambda: "Seeking live stream (TS)" in run.text())
        wait_for("the panel asked for the archive",
                 lambda: session.fixture.count_prefix(PANEL, "/timeshift/fixture/fixture-pass-1/") > 0 or None)
        target = [r["target"] for r in session.fixture.requests(PANEL) if r["key"].startswith("/timeshift/")][-1]
        assert target.endswith("/%d.ts" % channel["stream_id"]), target

        wait_for("the archive's picture on screen",
                 lambda: video_share("catch_up_archive.png", archive_rgb) > 0.8 or None)
        # Four rewinds of 30 s: two minutes behind live, plus the seconds the
        # keys took to arrive on a loaded machine (the distance counts from now).
        assert re.search(r"showToastShort: Rewound 30s \(-2m( [0-9]s)?\)", run.text()), \
            "the rewind's toasts name the distance behind live"
    print("catch-up end-to-end: OK")


if __name__ == "__main__":
    main()
