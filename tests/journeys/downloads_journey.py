#!/usr/bin/env python3
"""Downloads: a new user adds an Xtream panel, opens a movie's details page
and presses Download; on the Downloads page (from the browse lists) the
download is seen in progress on the Queue tab, paused (the file stops
growing) and resumed; it completes with the whole file under the downloads
folder; the panel is then stopped and the movie plays from the Downloaded
tab, from the file alone (its colour over the window).

The fixture sends the movie slowly, so that each state lasts long enough
to be seen.

Usage: downloads_journey.py ORVEL_BINARY FIXTURE_BINARY ARTEFACT_ROOT
"""
import os
import sys
import time
import urllib.request

from journey import Journey, add_panel_from_first_run, near, share_of, size_of
from orvel_run import wait_for

PANEL = "Fixture Panel"
# Kilobytes a second of the movie file (1.5 MB): it takes about 50 s to arrive, so
# that a loaded machine still reaches Pause well before its end.
MOVIE_RATE_KBPS = "30"
# The downloads page's accent: the selected tab and the progress bar.
ACCENT = (0x03, 0xA9, 0xF4)


def FOCUS_YELLOW(p):
    return p[0] > 200 and p[1] > 170 and p[2] < 130


def is_orange(p):
    return p[0] > 220 and 100 <= p[1] <= 160 and p[2] < 60


def whole_window(path):
    width, height = size_of(path)
    return (width // 10, height // 10, 9 * width // 10, 9 * height // 10)


def part_of(path, x0, y0, x1, y1):
    """A box given as fractions of the screenshot's width and height."""
    width, height = size_of(path)
    return (int(x0 * width), int(y0 * height), int(x1 * width), int(y1 * height))


def downloads_folder(j):
    return os.path.join(j.session.folders.root, "home", "Documents", "downloads")


def files_in(folder):
    found = []
    for root, _, names in os.walk(folder):
        found += [os.path.join(root, n) for n in names]
    return found


def steady_size(path, quiet=1.5):
    """The file's size once it has not changed for `quiet` seconds, else None."""
    before = size_of_file(path)
    time.sleep(quiet)
    return before if size_of_file(path) == before else None


def size_of_file(path):
    try:
        return os.path.getsize(path)
    except OSError:
        return -1


def movie_file(j):
    """The fixture's movie, fetched unpaced (the bytes the download must hold)."""
    with urllib.request.urlopen(j.session.fixture.manifest["media"]["movie"], timeout=30) as answer:
        return answer.read()


def open_downloads_page(j):
    """From the browse lists' top list, its focus on Movies: down to Downloads."""
    j.keys("Down", "Down", "Down", "Down", "Return")
    return j.step("Downloads in the browse lists opens the Downloads page")


def download_the_first_movie(j, panel):
    """A new user's start: the panel added from the first-run screen, then
    Movies, the first category's grid, the first movie's page and its
    Download, until the download is queued."""
    j.start()
    j.wait_log("No providers found, setting bodyWidget to FirstTime.")
    add_panel_from_first_run(j, panel)
    j.step("The panel added: the browse lists")
    j.keys("Down", "Right", "Return")
    j.step("The grid of the first movie category, its first tile framed",
           lambda shot: share_of(shot, (16, 90, 224, 424), FOCUS_YELLOW, step=2) > 0.02)
    j.keys("Return")
    j.step("The movie's details page: Play and Download")
    mark = j.log_mark()
    j.keys("Right", "Return")  # Download
    j.wait_log_since(mark, "enqueue - pumping queue")


def main():
    orvel, fixture, artefacts = (os.path.abspath(a) for a in sys.argv[1:4])
    with Journey("downloads", orvel, fixture, artefacts, fixture_args=("--movie-rate", MOVIE_RATE_KBPS)) as j:
        panel = j.session.fixture.provider(PANEL)
        expected = movie_file(j)
        folder = downloads_folder(j)
        download_the_first_movie(j, panel)
        j.step("Download pressed: the button says Downloading")
        movie = wait_for("the movie's file in the downloads folder",
                         lambda: [f for f in files_in(folder) if f.endswith(".mp4")] or None, 30)[0]

        # Back to the lists (the grid, then the categories), then the top list.
        j.keys("Escape")
        j.step("Back: the movie grid")
        j.keys("Escape", "Left")
        j.step("Back in the browse lists")
        open_downloads_page(j)
        j.keys("Right", "Return")  # the Queue tab
        growing = size_of_file(movie)
        j.step("The Queue tab: the movie in progress, its bar",
               lambda shot: size_of_file(movie) > growing and share_of(
                   shot, part_of(shot, 0.04, 0.59, 0.95, 0.62), lambda p: near(p, ACCENT, 40), step=2) > 0.05)
        assert size_of_file(movie) < len(expected), "the download ended before it could be paused"

        # Pause: the card's Pause (the tab, then +, then Delete, then Pause).
        j.keys("Down", "Down", "Left", "Return")
        paused = wait_for("the file to stop growing", lambda: steady_size(movie), 30)
        j.step("Paused: the card offers Resume")
        time.sleep(2)
        assert size_of_file(movie) == paused, "the file grew while paused"
        assert paused < len(expected), "paused after the whole file had arrived"

        # Resume: the focus stays in the card, on the Resume that took Pause's place.
        j.keys("Return")
        wait_for("the file to grow again", lambda: size_of_file(movie) > paused or None, 30)
        j.step("Resumed: in progress again")

        wait_for("the whole movie", lambda: size_of_file(movie) >= len(expected) or None, 90)
        j.keys("Left", "Return")  # the Downloaded tab
        j.step("Completed: the movie on the Downloaded tab, its Play button",
               lambda shot: share_of(shot, part_of(shot, 0.85, 0.35, 0.89, 0.40), lambda p: near(p, ACCENT, 40),
                                     step=2) > 0.5)
        with open(movie, "rb") as f:
            assert f.read() == expected, "the downloaded file differs from the movie"
        assert os.path.dirname(movie) == folder, "the movie is not in the downloads folder: %s" % movie

        # With the panel gone, the movie plays from its file.
        j.session.fixture.stop()
        mark = j.log_mark()
        j.keys("Down", "Return")  # the card's Play
        j.wait_log_since(mark, "Saved complete state. URL: file://" + movie)
        j.keys("Escape")  # the page stays open above the player until it is closed
        j.step("Play on the Downloaded tab, the page closed: the movie fills the window",
               lambda shot: share_of(shot, whole_window(shot), is_orange) > 0.8)
        j.sweep()
    print("downloads journey: OK")


if __name__ == "__main__":
    main()
