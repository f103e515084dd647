#!/usr/bin/env python3
"""Multiview: a new user adds an Xtream panel and plays a channel; Down opens
the live sheet, its Multi-View card turns the video into tiles; three more
channels are added through the tiles' panel ("Add Program": the browse
lists, the guide, Select). Four tiles show, each with its channel's colour;
Right makes the next tile the active one and its sound the one heard;
Back and "Exit" leave multiview for one channel over the whole window.

Usage: multiview_journey.py ORVEL_BINARY FIXTURE_BINARY ARTEFACT_ROOT
"""
import os
import re
import sys

from journey import Journey, add_panel_from_first_run, clip_colour, size_of, video_box
from orvel_run import wait_for

PANEL = "Fixture Panel"
ACTIVE_SOUND = re.compile(r"\[UpdateActiveAudio\] Player (\d+) handle=\S+ \(activeIndex=(\d+), isActive=YES\) "
                          r"setting volume=100")


def quadrants(path):
    """The colour of each of the four tiles (2 x 2, reading order), by the middle of each cell."""
    width, height = size_of(path)
    top = 30  # the title band
    cells = []
    for row in range(2):
        for column in range(2):
            x0, y0 = column * width // 2, top + row * (height - top) // 2
            w, h = width // 2, (height - top) // 2
            cells.append(clip_colour(path, (x0 + w // 4, y0 + h // 4, x0 + 3 * w // 4, y0 + 3 * h // 4)))
    return cells


def main():
    orvel, fixture, artefacts = (os.path.abspath(a) for a in sys.argv[1:4])
    with Journey("multiview", orvel, fixture, artefacts) as j:
        panel = j.session.fixture.provider(PANEL)
        channels = panel["live_categories"][0]["first"][:4]
        colours = [c["colour"] for c in channels]
        j.start()
        j.wait_log("No providers found, setting bodyWidget to FirstTime.")
        add_panel_from_first_run(j, panel)
        j.keys("Right", "Right", "Return")
        j.step("The first channel plays", lambda shot: clip_colour(shot, video_box(shot)) == colours[0])

        mark = j.log_mark()
        j.keys("Down")
        j.step("Down opens the live sheet")
        j.keys("Down", "Right", "Right", "Right", "Right")
        j.step("The action row's Multi-View card")
        j.keys("Return")
        j.wait_log_since(mark, "[MV] enableMultiViewMode called")
        j.step("Multiview: one tile", lambda shot: clip_colour(shot, video_box(shot)) == colours[0])

        for added in range(1, 4):
            mark = j.log_mark()
            # Down from a tile of the bottom row brings up the tiles' panel;
            # from the top row it first moves to the tile below.
            for _ in range(2):
                j.keys("Down")
                try:
                    j.wait_log_since(mark, "[MV] _showPanel called", timeout=4)
                    break
                except AssertionError:
                    pass
            j.wait_log_since(mark, "[MV] _showPanel called", timeout=4)
            j.step("The tiles' panel: Add Program")
            j.keys("Return")
            j.wait_log_since(mark, "LIST_LEVELS top list")
            j.keys("Right", "Right", *(["Down"] * added))
            j.step("The guide's channel %d chosen for a new tile" % (added + 1))
            j.keys("Return")
            j.wait_log_since(mark, "Multiview operation - isReplace: false")
            # A tile's start shows the compact live sheet for 2 s; the panel
            # comes up once it has gone.
            wait_for("the compact sheet over the tiles gone", lambda: "Preparing to close" in j.log_since(mark).split(
                "openBottomSheet START (fullSize: false", 1)[-1] and "openBottomSheet START (fullSize: false" in
                j.log_since(mark))
            j.step("%d tiles" % (added + 1))

        j.step("Four tiles, each with its channel's colour",
                      lambda shot: sorted(c for c in quadrants(shot) if c) == sorted(colours))
        mark = j.log_mark()
        j.keys("Right")
        sound = wait_for("the next tile's sound", lambda: ACTIVE_SOUND.findall(j.log_since(mark)) or None)
        assert any(int(player) == int(active) != 0 for player, active in sound), sound
        j.step("Right: the next tile is the active one, its sound heard")

        j.keys("Escape")
        j.step("Back asks: Exit Multi-View?")
        mark = j.log_mark()
        j.keys("Left", "Return")
        j.step("Exit: one channel over the whole window", lambda shot: clip_colour(shot, video_box(shot)) in colours and
               len(set(c for c in quadrants(shot) if c)) == 1)
        j.sweep()
    print("multiview journey: OK")


if __name__ == "__main__":
    main()
