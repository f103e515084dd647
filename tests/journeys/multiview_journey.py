#!/usr/bin/env python3
"""Multiview: a new user adds an Xtream panel and plays a channel; Down opens
the live sheet, its Multi-View card turns the video into tiles; three more
channels are added through the tiles' panel ("Add Program": the browse
lists, the guide, Select). Four tiles show, each with its channel's colour;
Right makes the next tile the active one (its frame moves);
Back and "Exit" leave multiview for one channel over the whole window.

Usage: multiview_journey.py ORVEL_BINARY FIXTURE_BINARY ARTEFACT_ROOT
"""
import os
import sys
import time

from journey import Journey, add_panel_from_first_run, cached_pixels, clip_colour, near, share_of, size_of, video_box
from orvel_run import wait_for

PANEL = "Fixture Panel"
ACTIVE_FRAME = (0x29, 0xB6, 0xF6)


def cells(path):
    width, height = size_of(path)
    top = 30  # the title band
    w, h = width // 2, (height - top) // 2
    return [(column * w, top + row * h, column * w + w, top + row * h + h) for row in range(2) for column in range(2)]


GUIDE_FOCUS = (0x19, 0x76, 0xD2)
GUIDE_TOP, GUIDE_ROW = 303, 58  # the first channel row of the full guide, and a row's height


def guide_row(path):
    """The full guide's selected channel row (0 for the first), by its focused cell's fill."""
    _, height, pixel = cached_pixels(path)
    for y in range(GUIDE_TOP, height, 4):
        if near(pixel(300, y), GUIDE_FOCUS, 30):
            return (y - GUIDE_TOP) // GUIDE_ROW
    return None


def framed_tile(path):
    """The tile (reading order) whose cell holds the active frame's colour, or None."""
    counts = [share_of(path, cell, lambda p: near(p, ACTIVE_FRAME, 20), step=2) for cell in cells(path)]
    best = max(range(4), key=lambda i: counts[i])
    return best if counts[best] > 0.002 else None


def quadrants(path):
    """The colour of each of the four tiles (2 x 2, reading order), by the middle of each cell."""
    found = []
    for x0, y0, x1, y1 in cells(path):
        w, h = x1 - x0, y1 - y0
        found.append(clip_colour(path, (x0 + w // 4, y0 + h // 4, x0 + 3 * w // 4, y0 + 3 * h // 4)))
    return found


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
        j.wait_log_since(mark, "[MV] _showPanel called")
        panel_shown_at = time.monotonic()
        j.step("Multiview: one tile", lambda shot: clip_colour(shot, video_box(shot)) == colours[0])

        for added in range(1, 4):
            mark = j.log_mark()
            # The tiles' panel shows for 6 s when multiview starts; a pick puts
            # it away, and the next key brings it back (and does nothing else).
            if added > 1:
                j.keys("Up")
                j.wait_log_since(mark, "[MV] _showPanel called", timeout=20)
            elif time.monotonic() - panel_shown_at > 4:
                time.sleep(max(0.0, panel_shown_at + 6.5 - time.monotonic()))
                mark = j.log_mark()
                # From a tile of the bottom row the first Up moves to the one above.
                for _ in range(2):
                    j.keys("Up")
                    try:
                        j.wait_log_since(mark, "[MV] _showPanel called", timeout=4)
                        break
                    except AssertionError:
                        pass
                j.wait_log_since(mark, "[MV] _showPanel called", timeout=4)
            j.step("The tiles' panel: Add Program")
            j.keys("Return")
            j.wait_log_since(mark, "LIST_LEVELS top list")
            j.keys("Right", "Right")
            # On a loaded machine a key can arrive while the guide rebuilds its
            # rows; a person looks where the selection is and presses again.
            for _ in range(6):
                row = guide_row(j.step("The guide's channel %d chosen for a new tile" % (added + 1),
                                       lambda shot: guide_row(shot) is not None))
                if row == added:
                    break
                j.keys("Down" if row < added else "Up")
            assert row == added, "the guide's selection stays on row %s" % row
            j.keys("Return")
            try:
                j.wait_log_since(mark, "Multiview operation - isReplace: false", timeout=10)
            except AssertionError:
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
        shot = j.step("The active tile framed", lambda shot: framed_tile(shot) is not None)
        active = framed_tile(shot)
        # The last pick put the panel away by itself: the next key only brings
        # it back, and Back puts it away; the arrows then move the active tile.
        mark = j.log_mark()
        j.keys("Up")
        j.wait_log_since(mark, "[MV] _showPanel called", timeout=20)
        j.keys("Escape")
        # The sound follows the active tile (the host sets the volumes; no
        # sound device under Xvfb to hear it): the frame shows which one.
        for _ in range(3):
            j.keys("Right")
            try:
                j.step("Right: the next tile is the active one",
                       lambda shot: framed_tile(shot) == (active + 1) % 4, timeout=6)
                break
            except AssertionError:
                pass
        else:
            raise AssertionError("Right never moved the active frame from tile %d" % active)

        def one_channel(shot):
            return clip_colour(shot, video_box(shot)) in colours and len(set(c for c in quadrants(shot) if c)) == 1

        # On a loaded machine the question's keys can arrive while a tile's
        # retry look takes the screen; a person sees the tiles still there
        # and asks again.
        for attempt in range(3):
            j.keys("Escape")
            j.step("Back asks: Exit Multi-View?")
            j.keys("Left", "Return")
            try:
                j.step("Exit: one channel over the whole window", one_channel, **({"timeout": 20} if attempt < 2 else {}))
                break
            except AssertionError:
                if attempt == 2:
                    raise
        j.sweep()
    print("multiview journey: OK")


if __name__ == "__main__":
    main()
