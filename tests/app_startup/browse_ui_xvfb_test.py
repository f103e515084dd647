#!/usr/bin/env python3
"""The browse screens' drawing and the Search entry in the real program
under Xvfb, over the fixture panel, by keys as a remote sends them.

The top list draws each entry's icon beside its label; with the focus in
the categories (Right) it narrows to 120 px and shows the icons alone: the
TV, Movies and TV Series rows show three different shapes, each centred in
the column (first letters would make TV and TV Series alike). Back on the
top list, Down to "Search" and Select open the search screen itself (its
start is logged), not a titled stand-in. From Movies a category opens the
grid, whose app bar shows the back, A-to-Z and update icons, the current
sort's in the accent colour; the pointer resting on the Back button shows
its tooltip. The screenshots are kept in the artefacts folder.

Usage: browse_ui_xvfb_test.py ORVEL_BINARY FIXTURE_BINARY ARTEFACT_DIR
"""
import os
import subprocess
import sys

from fixture_session import PANEL, FixtureSession
from orvel_run import TIMEOUT, count_near, pixels_of, wait_for
from xvfb_keys import press, xdotool

SELECTION = (0x45, 0x5A, 0x64)
BACKGROUND = (0x0F, 0x14, 0x19)
ACCENT = (0xFF, 0xD5, 0x4F)
MOVIE_POSTER = (0xFF, 0x80, 0x00)
ROW = 50
COLLAPSED = 120
SEARCH_STARTED = "[Search] Results cache cleared on init - fresh start"


def near(p, colour, tolerance):
    return all(abs(a - b) <= tolerance for a, b in zip(p, colour))


def selection_top(path, x0, x1):
    """The first scan line of the top list whose pixels are mostly the selection fill."""
    _, height, pixel = pixels_of(path)
    for y in range(0, height):
        if sum(1 for x in range(x0, x1, 4) if near(pixel(x, y), SELECTION, 12)) * 4 > (x1 - x0) * 0.8:
            return y
    return None


def ink(path, top, x1):
    """The bright (text-coloured) pixels of the 50 px row starting at `top`, as (x, y in the row)."""
    _, _, pixel = pixels_of(path)
    return {(x, y) for y in range(ROW) for x in range(x1) if min(pixel(x, top + y)) > 170}


def main():
    orvel, fixture, artefacts = (os.path.abspath(a) for a in sys.argv[1:4])
    with FixtureSession(orvel, fixture, artefacts, providers=(PANEL,)) as session:
        run = session.start_with_lists_settled()
        width, height, _ = pixels_of(session.screenshot("ui_0_start.png"))
        # The panel's TV entry is current: its row carries the selection fill.
        tv = wait_for("the selected TV row", lambda: selection_top(session.screenshot("ui_1_top_list.png"),
                                                                    10, width // 4 - 10), TIMEOUT)
        expanded = os.path.join(artefacts, "ui_1_top_list.png")
        rows = {"TV": tv, "Movies": tv + ROW, "TV Series": tv + 2 * ROW}
        for name, top in rows.items():
            drawn = ink(expanded, top, width // 4)
            assert len(drawn) > 40, (name, "icon and label drawn", len(drawn))

        press(session, "Right")  # the categories take the focus: the top list collapses
        run.wait_line("LIST_LEVELS top list: width=%d" % COLLAPSED)

        def icons_alone():
            """Each row's ink once the column has narrowed: an icon centred in it."""
            collapsed = session.screenshot("ui_2_collapsed.png")
            found = {}
            for name, top in rows.items():
                drawn = ink(collapsed, top, COLLAPSED)
                xs = [x for x, _ in drawn]
                if len(drawn) <= 20 or min(xs) < COLLAPSED // 2 - 12 or max(xs) > COLLAPSED // 2 + 12:
                    return None
                found[name] = drawn
            return found
        shapes = wait_for("the icons alone in the narrow column", icons_alone, TIMEOUT)
        names = list(shapes)
        for i, a in enumerate(names):
            for b in names[i + 1:]:
                overlap = len(shapes[a] & shapes[b]) / len(shapes[a] | shapes[b])
                assert overlap < 0.6, ("different icons", a, b, overlap)

        # Back to the top list, Down to Search (after Movies and TV Series), Select.
        press(session, "Left")
        for _ in range(3):
            press(session, "Down")
        started = run.text().count(SEARCH_STARTED)
        press(session, "Return")
        wait_for("the search screen", lambda: run.text().count(SEARCH_STARTED) > started or None, TIMEOUT)
        # The search screen covers the lists: the top list's selection is gone from the left column.
        wait_for("the search screen shown", lambda: selection_top(session.screenshot("ui_3_search.png"),
                                                                  10, width // 4 - 10) is None or None, TIMEOUT)
        press(session, "Escape")

        # Movies, its first category: the grid.
        press(session, "Left")
        wait_for("the drawer again", lambda: selection_top(session.screenshot("ui_4_drawer.png"),
                                                           10, width // 4 - 10), TIMEOUT)
        press(session, "Down")
        press(session, "Right")
        press(session, "Return")
        grid = wait_for("the movie grid", lambda: count_near(session.screenshot("ui_5_grid.png"), MOVIE_POSTER,
                                                            (0, 0, width, height), tolerance=40) > 1500
                        and os.path.join(artefacts, "ui_5_grid.png"), TIMEOUT)
        _, _, pixel = pixels_of(grid)
        page_top = next(y for y in range(height) if near(pixel(5, y), BACKGROUND, 6) and near(pixel(width - 5, y), BACKGROUND, 6))
        bar = page_top + 8
        back, sort_name, sort_time = (8, bar, 48, bar + 40), (width - 104, bar, width - 64, bar + 40), \
            (width - 56, bar, width - 16, bar + 40)
        assert count_near(grid, (255, 255, 255), back, tolerance=30) > 10, "the back icon"
        assert count_near(grid, (255, 255, 255), sort_name, tolerance=30) > 10, "the A-to-Z icon, white"
        assert count_near(grid, ACCENT, sort_time, tolerance=30) > 10, "the update icon in the accent: its sort is current"

        # The pointer resting on Back: its tooltip, a window of its own beside the pointer.
        window = run.window_id()
        wx, wy = int(window[3]), int(window[4])
        xdotool(session.display, "mousemove", "--sync", str(wx + 28), str(wy + bar + 20))
        before = os.path.join(artefacts, "ui_6_tooltip_before.png")
        subprocess.run(["import", "-display", session.display, "-window", "root", before], check=True, timeout=TIMEOUT)

        def tooltip():
            path = os.path.join(artefacts, "ui_6_tooltip.png")
            subprocess.run(["import", "-display", session.display, "-window", "root", path], check=True,
                           timeout=TIMEOUT)
            _, _, a = pixels_of(path)
            box = range(wx + 20, wx + 140, 2), range(wy + bar + 20, wy + bar + 80, 2)
            _, _, b = pixels_of(before)
            changed = sum(1 for y in box[1] for x in box[0] if sum(abs(p - q) for p, q in zip(a(x, y), b(x, y))) > 60)
            return changed > 50 or None
        wait_for("the Back tooltip", tooltip, TIMEOUT)
        print("browse ui: ok")


if __name__ == "__main__":
    main()
