#!/usr/bin/env python3
"""The browse drawer in the real program: Orvel under a private Xvfb display
over the fixture catalogue (its three providers on 127.0.0.1). With
providers, the home shell opens the drawer at start; its screenshot is kept
in the artefacts folder.

The pixels show the selection fill of the theme ("Orvel Blue": #455A64) on
the highlighted top-list row, and the top list's panel colour (#262C36) at
alpha 230 over the black video behind the drawer's barrier.

Usage: browse_drawer_xvfb_test.py ORVEL_BINARY CATALOG_FIXTURE_BINARY ARTEFACT_DIR
"""
import sys

from fixture_session import FixtureSession
from orvel_run import TIMEOUT, count_near, pixels_of, wait_for

SELECTION = (0x45, 0x5A, 0x64)
PANEL = (0x26, 0x2C, 0x36)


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
        # barrier (black at 204) over the black video.
        panel_box = (10, height - 60, width // 4 - 10, height - 20)
        expected = blend(PANEL, 230, (0, 0, 0))
        assert count_near(shot, expected, panel_box, tolerance=10) > 200, (expected, pixels_of(shot)[2](20, height - 40))
        print("browse drawer: ok")


if __name__ == "__main__":
    main()
