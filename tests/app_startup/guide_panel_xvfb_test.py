#!/usr/bin/env python3
"""The programme guide in the real program under Xvfb, over the fixture's
guide catalogue (News holds 1,100 channels, a 7-day guide around now): once
the first sync has settled, Right goes from the browse top list to the
categories and Right again into the guide panel. The screenshots are kept.

The pixels show the now line at the x the wall clock gives (within 2 px),
over the header and over the rows, and the focused programme cell in the
theme's primary colour (#1976D2), and the information pane above the grid
describing the focused programme: its details (description and times, light
grey) are drawn, where "Information Unavailable" has none.

Usage: guide_panel_xvfb_test.py ORVEL_BINARY FIXTURE_BINARY ARTEFACT_DIR
"""
import os
import re
import sys
import time

os.environ["TZ"] = "UTC"

from fixture_session import PANEL, FixtureSession  # noqa: E402
from orvel_run import count_near, pixels_of, wait_for  # noqa: E402
from xvfb_keys import press  # noqa: E402

PRIMARY = (0x19, 0x76, 0xD2)
DETAILS_GREY = (0xD0, 0xD0, 0xD0)
CHANNEL_COLUMN = 240
HEADER_HEIGHT = 32
ROW_HEIGHT = 58
SLOT_SECONDS = 1800
GRID_LINE = re.compile(r"Guide grid placed at x=(\d+) y=(\d+) width=(\d+) height=(\d+) slots=(\d+)")


def brightness(p):
    return sum(p[:3])


def clock_x(grid, at):
    """The now line's x for the wall-clock time `at`, in window pixels."""
    x, _, width, _, slots = grid
    start = int(at) // SLOT_SECONDS * SLOT_SECONDS
    return x + CHANNEL_COLUMN + (width - CHANNEL_COLUMN) * (at - start) / (slots * SLOT_SECONDS)


def line_at(pixel, x, y):
    """Whether a column within 2 px of `x` at height `y` is brighter than the ground beside it."""
    x = int(round(x))
    line = max(brightness(pixel(c, y)) for c in range(x - 2, x + 3))
    ground = max(brightness(pixel(x + 9, y)), brightness(pixel(x - 9, y)))
    return line > ground + 24


def main():
    orvel, fixture, artefacts = (os.path.abspath(a) for a in sys.argv[1:4])
    with FixtureSession(orvel, fixture, artefacts, providers=(PANEL,), fixture_args=("--guide-catalogue",)) as session:
        assert session.fixture.provider(PANEL)["live_channels"] == 1700, session.fixture.provider(PANEL)
        run = session.start_with_lists_settled()
        press(session, "Right")  # top list -> categories (News first)
        press(session, "Right")  # categories -> the guide panel's channels
        shot = os.path.join(artefacts, "guide_panel.png")

        def grid():
            lines = GRID_LINE.findall(run.text())
            return tuple(int(v) for v in lines[-1]) if lines else None

        def focused_cells(g):
            """Primary-colour pixels in the first row's grid and in the row below it."""
            left, top, width = g[0], g[1], g[2]
            rows_top = top + HEADER_HEIGHT
            first = count_near(shot, PRIMARY, (left + CHANNEL_COLUMN, rows_top, left + width, rows_top + ROW_HEIGHT),
                               tolerance=40)
            second = count_near(shot, PRIMARY, (left + CHANNEL_COLUMN, rows_top + ROW_HEIGHT, left + width,
                                                rows_top + 2 * ROW_HEIGHT), tolerance=40)
            return first, second

        def shown():
            g = grid()
            if not g:
                return None
            before = time.time()
            session.screenshot("guide_panel.png")
            after = time.time()
            if int(before) // 60 != int(after) // 60:
                return None  # the line moved while the picture was taken
            _, _, pixel = pixels_of(shot)
            x = clock_x(g, (before + after) / 2)
            header = g[1] + HEADER_HEIGHT // 2
            rows = [g[1] + HEADER_HEIGHT + ROW_HEIGHT * k + ROW_HEIGHT // 2 for k in (1, 3, 5)]
            if not all(line_at(pixel, x, y) for y in [header] + rows):
                return None
            # The programmes are in once the focused programme cell is drawn in the primary colour.
            first, second = focused_cells(g)
            return (g, x, first, second) if first > 100 else None

        g, x, focused, other = wait_for("the now line at the clock's x and the focused cell", shown)
        assert other < focused / 4, ("the row below is not focused", focused, other)
        assert "News" in run.text(), "the News category"

        def pane_details():
            """Light-grey detail pixels in the pane above the grid, from its preview on: the text column starts
            just right of the preview, and a short description and time line lie wholly in its left part."""
            session.screenshot("guide_panel_pane.png")
            box = (g[0] + g[2] // 3, max(0, g[1] - 240), g[0] + g[2] - 48, g[1] - 8)
            grey = count_near(os.path.join(artefacts, "guide_panel_pane.png"), DETAILS_GREY, box, tolerance=40)
            return grey if grey > 40 else None

        details = wait_for("the pane's programme details", pane_details)
        print("guide panel: now line at x=%.1f of grid %s; focused cell %d primary pixels; pane details %d grey pixels"
              % (x, g, focused, details))


if __name__ == "__main__":
    main()
