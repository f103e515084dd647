#!/usr/bin/env python3
"""Trouble: the program is killed (SIGKILL) while a movie downloads, a fifth
of it written. At the next start the download goes on by itself, from where
the file had got to (the panel is asked for the rest, not the whole file
again), and the finished file is byte for byte the panel's movie; the
Downloads page lists it as downloaded.

The fixture sends the movie slowly, so that the kill lands mid-download.

Usage: download_killed_journey.py ORVEL_BINARY FIXTURE_BINARY ARTEFACT_ROOT
"""
import os
import signal
import sys

from downloads_journey import ACCENT, MOVIE_RATE_KBPS, PANEL, download_the_first_movie, downloads_folder, files_in, movie_file, \
    open_downloads_page, part_of, size_of_file
from journey import Journey, near, share_of
from orvel_run import wait_for
from xvfb_keys import settled_after

def movie_requests(j):
    return [r for r in j.session.fixture.requests(PANEL) if r["key"].startswith("/movie/")]


def main():
    orvel, fixture, artefacts = (os.path.abspath(a) for a in sys.argv[1:4])
    with Journey("download_killed", orvel, fixture, artefacts, fixture_args=("--movie-rate", MOVIE_RATE_KBPS)) as j:
        panel = j.session.fixture.provider(PANEL)
        expected = movie_file(j)
        folder = downloads_folder(j)
        download_the_first_movie(j, panel)
        movie = wait_for("the movie's file in the downloads folder",
                         lambda: [f for f in files_in(folder) if f.endswith(".mp4")] or None, 30)[0]
        fifth = len(expected) // 5
        wait_for("a fifth of the movie written", lambda: size_of_file(movie) >= fifth or None, 90)
        j.step("A fifth of the movie downloaded")
        asked_before = len(movie_requests(j))

        j.run.process.send_signal(signal.SIGKILL)
        j.run.process.wait()
        at_kill = size_of_file(movie)
        assert at_kill < len(expected), "the whole movie had arrived before the kill"
        j.session.stop_orvel()

        j.start()
        wait_for("the download to go on by itself", lambda: size_of_file(movie) > at_kill or None, 60)
        wait_for("the whole movie", lambda: size_of_file(movie) >= len(expected) or None, 120)
        with open(movie, "rb") as f:
            assert f.read() == expected, "the downloaded file differs from the panel's movie"
        again = [r for r in movie_requests(j)[asked_before:] if r["method"] == "GET"]
        assert again, "the panel was not asked for the movie again"
        assert all(r["range"].startswith("bytes=") and int(r["range"][6:].split("-")[0]) >= fifth
                   for r in again), "the download started over instead of going on: %s" % again

        # The lists open by themselves at the start, on the top list's first row.
        settled_after(j.run, "Categories loaded - auto-opening list_levels")
        j.step("After the restart: the browse lists")
        j.keys("Down")  # to Movies
        open_downloads_page(j)
        j.keys("Left", "Return")  # the Downloaded tab
        j.step("After the restart: the movie on the Downloaded tab, its Play button",
               lambda shot: share_of(shot, part_of(shot, 0.85, 0.35, 0.89, 0.40), lambda p: near(p, ACCENT, 40),
                                     step=2) > 0.5)
        j.sweep()
    print("download-killed journey: OK")


if __name__ == "__main__":
    main()
