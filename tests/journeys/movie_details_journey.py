#!/usr/bin/env python3
"""A movie's page, opened twice from its grid: the user with an Xtream panel
goes to Movies in the browse lists, its first category's grid and the first
movie. The page shows what the panel's get_vod_info answer says of it (plot,
cast, director, genre, release date, duration) and its rating. Back to the grid and
the same movie again: the page shows all of it again, not an error. Play
it, Back from the playing movie to the grid it came from, and the next
movie's page shows its details too.

Usage: movie_details_journey.py ORVEL_BINARY FIXTURE_BINARY ARTEFACT_ROOT
"""
import os
import re
import sys

from journey import Journey, near, share_of, size_of, video_box
from orvel_run import wait_for

PANEL = "Fixture Panel"
SHOWN = re.compile(r"StreamDetails: showing rating ([\d.]+) and (.*)")
ORANGE = (0xFF, 0x80, 0x00)  # the fixture movies' picture


def is_focus_yellow(p):
    return p[0] > 200 and p[1] > 170 and p[2] < 130


def is_text(p):
    # The sections' white and grey text on the page's black.
    return min(p) > 150


def sections_drawn(shot):
    # The sections fill the page's lower half with lines of text.
    width, height = size_of(shot)
    return share_of(shot, (16, height // 2, width // 2, height - 40), is_text, step=3) > 0.004


def open_movie_page(j, caption):
    mark = j.log_mark()
    j.keys("Return")
    wait_for("the page's details or its error", lambda: SHOWN.search(j.log_since(mark)) or
             "Fetch returned null." in j.log_since(mark) or None)
    assert "Fetch returned null." not in j.log_since(mark), "the page says \"Could not load details.\""
    rating, sections = SHOWN.findall(j.log_since(mark))[-1]
    assert rating == "7.5", "the page shows the rating %r, not the panel's 7.5" % rating
    assert sections == "Plot, Cast, Director, Genre, Released, Duration", "the page shows %r" % sections
    j.step(caption, sections_drawn)


def main():
    orvel, fixture, artefacts = (os.path.abspath(a) for a in sys.argv[1:4])
    with Journey("movie_details", orvel, fixture, artefacts, providers=(PANEL,)) as j:
        j.run = j.session.start_with_lists_settled()
        j.step("The browse lists after the first sync")
        j.keys("Down")
        j.step("Movies in the top list")
        j.keys("Right", "Right")
        j.step("The grid of the first movie category, its first tile framed",
               lambda shot: share_of(shot, (16, 90, 224, 424), is_focus_yellow, step=2) > 0.02)
        open_movie_page(j, "The movie's page: the panel's plot, cast, director, genre, date, duration and rating")

        j.keys("Escape")
        j.step("Back on the grid",
               lambda shot: share_of(shot, (16, 90, 224, 424), is_focus_yellow, step=2) > 0.02)
        open_movie_page(j, "The same movie again: its page shows the same details")

        j.keys("Return")  # Play, focused first
        j.step("The movie plays",
               lambda shot: share_of(shot, video_box(shot), lambda p: near(p, ORANGE)) > 0.8)
        j.keys("Escape")
        j.step("Back from the playing movie: the grid it was picked in",
               lambda shot: share_of(shot, (16, 90, 224, 424), is_focus_yellow, step=2) > 0.02)
        j.keys("Right")
        open_movie_page(j, "The next movie's page, opened from that grid: its details too")
        j.sweep()
    print("movie details journey: OK")


if __name__ == "__main__":
    main()
