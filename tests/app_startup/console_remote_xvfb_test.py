#!/usr/bin/env python3
"""The console's remote in headless Chromium drives the TV as its keys do,
over the real program under Xvfb and the fixture panel whose channels are
clips of one colour each:

- the guide's first channel played by keys (red); Left opens the lists on
  the guide, and the guide's preview shows the channel's colour itself (the
  lists used to lie over a dark layer that dimmed the preview);
- Down on the TV focuses the guide's next row; OK pressed in the console's
  Remote Control page (as a phone does) selects that row: its channel plays
  and its colour fills the video (OK used to pause the video).

Usage: console_remote_xvfb_test.py ORVEL_BINARY FIXTURE_BINARY NODE CHROMIUM ARTEFACT_DIR
"""
import os
import re
import sys

from back_focus_xvfb_test import play_the_guides_first_channel, wait_lists_on_the_guide
from catch_up_xvfb_test import share_near
from console_phone import ConsolePhone, local_server_port
from fixture_session import PANEL, FixtureSession
from orvel_run import pixels_of, wait_for

PASSCODE = "rc34"
PRIMARY = (0x19, 0x76, 0xD2)  # the theme's primary colour: the guide's focused cell


BAND = 30  # the window's own menu band above the UI


def preview_box(width, height):
    """The middle of the guide's preview: at the UI's top left, 35 % of its
    height high and 16/9 of that wide; the picture is scaled into it with
    its own shape, so only the middle is sure to be the picture."""
    high = (height - BAND) * 0.35
    wide = high * 16 / 9
    return (int(wide * 0.2), BAND + int(high * 0.2), int(wide * 0.8), BAND + int(high * 0.8))


def focused_cell_y(path):
    """The mean y of the focused cell's fill in the guide's rows, or None."""
    width, height, pixel = pixels_of(path)
    ys = [y for y in range(BAND + int((height - BAND) * 0.35) + 40, height, 2) for x in range(0, width, 8)
          if all(abs(a - b) <= 30 for a, b in zip(pixel(x, y), PRIMARY))]
    return sum(ys) / len(ys) if len(ys) > 20 else None


def main():
    orvel, fixture, node, chromium, artefacts = (os.path.abspath(a) for a in sys.argv[1:6])
    with FixtureSession(orvel, fixture, artefacts, providers=(PANEL,)) as session:
        first, second = session.fixture.provider(PANEL)["live_categories"][0]["first"][:2]
        run = session.start_with_lists_settled()
        phone = ConsolePhone(node, chromium, local_server_port(run), PASSCODE, artefacts)
        keys = play_the_guides_first_channel(session, run, "console_remote_video.png")

        keys.press("Left")
        wait_lists_on_the_guide(keys, "the lists opened by Left, the guide holding the focus")
        shot = keys.shot("console_remote_preview.png")
        box = preview_box(*pixels_of(shot)[:2])
        assert share_near(shot, first["rgb"], box, tolerance=30) > 0.9, \
            ("the preview does not show the channel's own colour", pixels_of(shot)[2](box[0] + 50, box[1] + 50))

        row = wait_for("the playing row focused", lambda: focused_cell_y(keys.shot("console_remote_row_1.png")))
        keys.press("Down")
        wait_for("the guide's next row focused", lambda: (
            focused_cell_y(keys.shot("console_remote_row_2.png")) or 0) > row + 20 or None)
        mark = len(run.text())
        assert phone("remote", "Select")["pressed"] == [{"action": "select"}]
        wait_for("the console's OK carried out",
                 lambda: 'remote_action payload={"action":"select"' in run.text()[mark:] or None)
        wait_for("the focused row's channel handed to the player", lambda: re.search(
            r"launchVideoURL: Using local IPTV proxy at http://127\.0\.0\.1:\d+/live/\d+/%d\b" % second["stream_id"],
            run.text()[mark:]))

        def video_share(name):
            path = keys.shot(name)
            width, height, _ = pixels_of(path)
            return share_near(path, second["rgb"], (width // 4, height // 5, 3 * width // 4, height // 2))
        wait_for("%s's colour in the video" % second["name"],
                 lambda: video_share("console_remote_selected.png") > 0.8 or None)
    print("console remote: OK")


if __name__ == "__main__":
    main()
