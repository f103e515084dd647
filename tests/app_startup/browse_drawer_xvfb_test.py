#!/usr/bin/env python3
"""The browse drawer in the real program: Orvel under a private Xvfb display
over the fixture catalogue (its three providers on 127.0.0.1). With
providers, the home shell opens the drawer at start; its screenshot is kept
in the artefacts folder.

The pixels show the selection fill of the theme ("Orvel Blue": #455A64) on
the highlighted top-list row, and the top list's panel colour (#262C36) at
alpha 230 over the black video behind the drawer.

Then by keys, as a remote sends them: Back closes the drawer and Left opens
it again; Down walks the top list (the fill moves one 50 px row), Right
enters the categories and Right again the guide panel (its focused cell in
the primary colour, #1976D2); from Movies and TV Series, Select on a
category opens the grid, whose tiles show the catalogue's posters (the
fixture's orange movie and purple series pictures), and Back returns to the
drawer.

Usage: browse_drawer_xvfb_test.py ORVEL_BINARY CATALOG_FIXTURE_BINARY ARTEFACT_DIR
"""
import sys

from fixture_session import FixtureSession
from orvel_run import TIMEOUT, count_near, pixels_of, wait_for
from xvfb_keys import press, settled_after

SELECTION = (0x45, 0x5A, 0x64)
PANEL = (0x26, 0x2C, 0x36)
PRIMARY = (0x19, 0x76, 0xD2)
MOVIE_POSTER = (0xFF, 0x80, 0x00)
SERIES_POSTER = (0x80, 0x00, 0xFF)


def blend(front, alpha, behind):
    return tuple(round(f * alpha / 255 + b * (255 - alpha) / 255) for f, b in zip(front, behind))


def main():
    orvel, fixture_binary, artefacts = sys.argv[1:4]
    with FixtureSession(orvel, fixture_binary, artefacts) as session:
        run = session.start_orvel()
        run.wait_line("Home shell first frame painted")
        # The catalogue's providers reach the top list once their categories are in.
        wait_for("the first sync", lambda: session.fixture.count("Fixture Panel", "get_live_categories") > 0,
                 TIMEOUT)
        run.wait_line("LIST_LEVELS top list")
        width, height, _ = pixels_of(session.screenshot("browse_0_home.png"))
        top_rows = (10, 40, width // 4 - 10, 160)

        def selection_shown():
            shot = session.screenshot("browse_1_drawer.png")
            return count_near(shot, SELECTION, top_rows, tolerance=12) > 200

        wait_for("the selection fill on the highlighted row", selection_shown, TIMEOUT)
        shot = session.screenshot("browse_1_drawer.png")
        # Below the last row of the top list only the panel shows, over the
        # black video (the drawers lay no dark scrim of their own).
        panel_box = (10, height - 60, width // 4 - 10, height - 20)
        expected = blend(PANEL, 230, (0, 0, 0))
        assert count_near(shot, expected, panel_box, tolerance=10) > 200, (expected, pixels_of(shot)[2](20, height - 40))
        walk_by_keys(session, width, height)
        print("browse drawer: ok")


def selection_rows(path, box):
    """The mean y of the selection fill inside `box`, or None without any."""
    _, _, pixel = pixels_of(path)
    x0, y0, x1, y1 = box
    ys = [y for y in range(y0, y1, 2) for x in range(x0, x1, 8)
          if all(abs(a - b) <= 12 for a, b in zip(pixel(x, y), SELECTION))]
    return sum(ys) / len(ys) if len(ys) > 20 else None


def walk_by_keys(session, width, height):
    column = width // 4  # the top list's width when the drawer spans the window
    top_list = (10, 40, column - 10, height - 80)
    step = [0]

    def shot_until(what, check):
        def done():
            step[0] += 1
            path = session.screenshot("browse_keys_%02d.png" % step[0])
            return check(path) or None
        return wait_for(what, done, TIMEOUT)

    guide = (width // 3, height // 3, width, height)
    # Until the first sync ends every categories notification brings the drawer up again.
    session.run.wait_line("Received catalog phase 'fullReady'")
    settled_after(session.run, "Categories loaded - auto-opening list_levels")
    press(session, "Escape")
    shot_until("the drawer closed by Back", lambda p: count_near(p, SELECTION, top_list, tolerance=12) < 20)
    # Left opens it again on the saved category and channel: the guide panel has the focus.
    press(session, "Left")
    shot_until("the drawer reopened by Left on the guide panel",
               lambda p: count_near(p, PRIMARY, guide, tolerance=30) > 100)
    press(session, "Left")  # the guide gives the focus back to the categories
    press(session, "Left")  # and they to the top list
    first = shot_until("the top list at its full width", lambda p: selection_rows(p, top_list))
    press(session, "Down")  # the panel's TV -> its Movies
    moved = shot_until("the highlight one row down", lambda p: (selection_rows(p, top_list) or 0) > first + 40
                       and selection_rows(p, top_list))
    assert abs(moved - first - 50) < 8, ("one 50 px row", first, moved)

    # Movies: the categories beside the top list, Select opens the grid with posters.
    press(session, "Right")
    press(session, "Return")
    shot_until("the movie grid with its posters",
               lambda p: count_near(p, MOVIE_POSTER, (0, 0, width, height), tolerance=40) > 1500)
    press(session, "Escape")
    shot_until("back in the drawer", lambda p: count_near(p, MOVIE_POSTER, (0, 0, width, height), tolerance=40) < 50
               and count_near(p, SELECTION, (0, 40, width // 2, height), tolerance=12) > 100)

    # TV Series the same way.
    press(session, "Left")
    press(session, "Down")
    press(session, "Right")
    press(session, "Return")
    shot_until("the series grid with its covers",
               lambda p: count_near(p, SERIES_POSTER, (0, 0, width, height), tolerance=40) > 1500)
    press(session, "Escape")
    shot_until("back in the drawer again",
               lambda p: count_near(p, SERIES_POSTER, (0, 0, width, height), tolerance=40) < 50)

    # Live TV: Up twice to the panel's TV, Right into its categories and Right into the guide panel.
    press(session, "Left")
    press(session, "Up")
    press(session, "Up")
    press(session, "Right")
    press(session, "Right")
    # The guide panel takes the window's width once it has the focus.
    shot_until("the guide panel's focused cell in the primary colour",
               lambda p: count_near(p, PRIMARY, (0, height // 3, width, height), tolerance=30) > 100)


if __name__ == "__main__":
    main()
