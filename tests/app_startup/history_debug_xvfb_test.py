#!/usr/bin/env python3
"""Watch history and the debug pages in the real program under Xvfb, reached
by keys. Back closes the browse lists that open at start, Left opens them on
the top list, and four steps down is "Watch History". Its screenshot shows the
movie row's empty state with the icon font's movie glyph (a filled clapper,
not the empty box of a missing glyph). Back twice closes the lists; the right
drawer's "Developer Tools" (the entry above "Exit App") opens Debug Log, EPG
Coverage Debug and Debug Cache, each painting its own dark background (the
window's page layer lies over the video and is itself transparent).
Screenshots are kept in the artefacts folder.

Usage: history_debug_xvfb_test.py ORVEL_BINARY FIXTURE_BINARY ARTEFACT_DIR
"""
import os
import sys

from fixture_session import PANEL, FixtureSession
from page_shots import HEADER, PageShots, share_near


DRAWER = (38, 44, 54)            # the right drawer's card colour
PAGE = (18, 18, 18)              # the debug pages' background
ICON_GREY = (120, 120, 120)      # an empty state's icon (white at 120 of 255 over black)
BLACK = (0, 0, 0)


def main():
    orvel, fixture, artefacts = (os.path.abspath(a) for a in sys.argv[1:4])
    with FixtureSession(orvel, fixture, artefacts, providers=(PANEL,)) as session:
        run = session.start_with_lists_settled()
        shots = PageShots(session)
        width, height = shots.size
        icon = (width // 2 - 22, 438, width // 2 + 22, 474)   # the movie row's empty-state icon

        def home(shot):
            return share_near(shot, BLACK, (10, 40, width - 10, height - 10), tolerance=8) > 0.97

        def history(shot):
            return (share_near(shot, HEADER, (width // 4, 36, width // 2, 80), tolerance=40) > 0.3 and
                    share_near(shot, ICON_GREY, icon, tolerance=40, step=1) > 0.1)

        # Back closes the lists; Left opens them again on the saved channel in
        # the guide panel, and Left twice more walks back to the top list.
        shots.key("Escape", "history_home.png", home, "the home screen")
        shots.keys("Left", "Left", "Left", "Down", "Down", "Down", "Down")
        shot = shots.key("Return", "history_page.png", history, "the watch history page")
        # The clapper's ink fills much of its box; a missing glyph's outline little.
        ink = share_near(shot, ICON_GREY, icon, tolerance=40, step=1)
        assert ink > 0.35, "the movie row's icon is not the movie glyph (ink %.2f)" % ink
        shots.key("Escape", "history_lists.png", lambda s: not history(s), "the browse lists")
        shots.key("Escape", "history_home.png", home, "the home screen")

        def drawer(shot):
            return share_near(shot, DRAWER, (width * 2 // 3, 100, width - 10, height - 20)) > 0.5

        for downs, name in ((1, "debug_log.png"), (2, "debug_epg_coverage.png"), (3, "debug_cache.png")):
            shots.key("Right", "debug_drawer.png", drawer, "the right drawer")
            shots.keys(*["Down"] * 16, "Up", "Return", gap=0.3)   # the last entry is "Exit App"; one above it
            shots.keys(*["Down"] * downs)
            shots.key("Return", name,
                      lambda s: (share_near(s, DRAWER, (width * 2 // 3, 100, width - 10, height - 20)) < 0.1 and
                                 share_near(s, PAGE, (0, 36, width, height), tolerance=4) > 0.1), name)
            shots.key("Escape", "debug_home.png", home, "the home screen after " + name)
    print("history and debug pages under Xvfb: OK")


if __name__ == "__main__":
    main()
