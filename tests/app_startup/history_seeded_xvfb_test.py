#!/usr/bin/env python3
"""Watch history over a history the real program wrote itself, under Xvfb.
A movie is played first by keys (Movies, the first category's grid, the
first movie's page, Play: the fixture's orange movie over the window), which
puts it into the history store. Back twice returns to the lists with the
movie still playing behind them; Left and three steps down is "Watch
History". Its screenshot shows the movie's card on the Movies row over the
page's own black background: the playing movie does not show through it.
Down selects the card (the theme's primary colour around it) and Select
reopens the movie's page from the catalogue (its orange poster), whose
first button plays the movie again. Screenshots are kept in the artefacts
folder.

Usage: history_seeded_xvfb_test.py ORVEL_BINARY FIXTURE_BINARY ARTEFACT_DIR
"""
import os
import re
import sys
import time

from fixture_session import PANEL, FixtureSession
from page_shots import FOCUS, HEADER, PageShots, share_near
from xvfb_keys import press, press_in_lists
from orvel_run import wait_for

ORANGE = (0xFF, 0x80, 0x00)      # the fixture's movie and its poster
CARD = (48, 48, 48)              # a history card's fill
MOVIE_CARD = (21, 403, 199, 521)   # the Movies row's first card in a 1280x720 window
MOVIE_URL = re.compile(r'Sending media data: \{URL: "http://127\.0\.0\.1:\d+/movie/\d+/\d+"')


def main():
    orvel, fixture, artefacts = (os.path.abspath(a) for a in sys.argv[1:4])
    with FixtureSession(orvel, fixture, artefacts, providers=(PANEL,)) as session:
        run = session.start_with_lists_settled()
        shots = PageShots(session)
        width, height = shots.size
        assert (width, height) == (1280, 720), "the window is %dx%d" % (width, height)
        full = (width // 6, height // 3, 5 * width // 6, 5 * height // 6)

        def poster(shot):
            return share_near(shot, ORANGE, (16, 80, 136, 250), tolerance=30) > 0.8

        press_in_lists(session, "Down")                  # TV -> Movies
        shots.keys("Right", "Right", gap=1.5)            # its categories, the first category's grid
        shots.key("Return", "history_seeded_movie_page.png", poster, "the movie's page")
        shots.key("Return", "history_seeded_playing.png",
                  lambda s: share_near(s, ORANGE, full, tolerance=40) > 0.8, "the movie playing")
        wait_for("the movie handed to the player", lambda: MOVIE_URL.search(run.text()))
        time.sleep(3)                                    # a few seconds watched

        shots.keys("Escape", "Escape", gap=1.5)          # the grid, then the lists over the movie
        shots.keys("Left", "Down", "Down", "Down", gap=0.7)

        def history(shot):
            return (share_near(shot, HEADER, (width // 4, 36, width // 2, 80), tolerance=40) > 0.3 and
                    share_near(shot, CARD, MOVIE_CARD, tolerance=6) > 0.5)
        page = shots.key("Return", "history_seeded_page.png", history, "the watch history with the movie")
        # The page's own background hides the movie playing behind it.
        behind = share_near(page, ORANGE, (0, 100, width, height), tolerance=40)
        assert behind < 0.01, "the playing movie shows through the history page (%.2f orange)" % behind

        # The page scrolls the selected row into view: the ring is sought along
        # the card's right edge at any height (the row titles end far left of it).
        ring = (MOVIE_CARD[2] - 4, 90, MOVIE_CARD[2] + 2, height)
        shots.key("Down", "history_seeded_selected.png",
                  lambda s: share_near(s, FOCUS, ring, tolerance=40, step=1) > 0.03, "the movie card selected")
        shots.key("Return", "history_seeded_reopened.png", poster, "the movie's page reopened from the history")
        before = len(MOVIE_URL.findall(run.text()))
        press(session, "Return")                         # its first button plays the movie
        wait_for("the movie handed to the player again", lambda: len(MOVIE_URL.findall(run.text())) > before)
        shots.wait("history_seeded_replaying.png",
                   lambda s: share_near(s, ORANGE, full, tolerance=40) > 0.8, "the movie playing again")
    print("watch history over a seeded history under Xvfb: OK")


if __name__ == "__main__":
    main()
