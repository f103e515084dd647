#!/usr/bin/env python3
"""An Xtream panel added by a new user: a wrong password first (the form says
so clearly), mended through the right drawer's Edit Provider; then a movie
from the browse drawer's grid, its details page and Play. The movie fills
the window (not the guide's preview rectangle); the user closes the window
at 90 s, starts the program again, opens the movie and resumes it at 90 s.

Usage: xtream_movie_journey.py ORVEL_BINARY FIXTURE_BINARY ARTEFACT_ROOT
"""
import os
import re
import sys

from journey import Journey, share_of, size_of
from orvel_run import wait_for

PANEL = "Fixture Panel"
POSITION = re.compile(r"Video position: (\d+)/(\d+) ms")


def is_orange(p):
    return p[0] > 220 and 100 <= p[1] <= 160 and p[2] < 60


def is_focus_yellow(p):
    return p[0] > 200 and p[1] > 170 and p[2] < 130


def whole_window(path):
    width, height = size_of(path)
    return (width // 10, height // 10, 9 * width // 10, 9 * height // 10)


def last_position_ms(text):
    found = POSITION.findall(text)
    return int(found[-1][0]) if found else None


def open_first_movie(j):
    """From the video: Left, Movies, the first category, its grid, the first movie's page."""
    j.keys("Left")
    j.wait_log("LIST_LEVELS top list")
    j.keys("Down", "Right", "Return")
    j.step("The grid of the first movie category, its first tile framed",
           lambda shot: share_of(shot, (16, 90, 224, 424), is_focus_yellow, step=2) > 0.02)
    j.keys("Return")
    return j.step("The movie's details page")


def main():
    orvel, fixture, artefacts = (os.path.abspath(a) for a in sys.argv[1:4])
    with Journey("xtream_movie", orvel, fixture, artefacts) as j:
        panel = j.session.fixture.provider(PANEL)
        j.start()
        j.wait_log("No providers found, setting bodyWidget to FirstTime.")
        j.keys("Right", "Return")
        j.wait_log("FirstTime: selected XStream API")
        j.step("The Xtream form")
        j.fill_form(("My Panel", panel["url"], panel["username"], "not-the-password"))
        mark = j.log_mark()
        j.keys("Down", "Down", "Down", "Down", "Down", "Return")  # Save
        j.wait_log_since(mark, "Wrong user name or password for My Panel")
        assert "Provider verified" not in j.log_since(mark), "a refused account read as verified"
        j.step("A wrong password: the save says the panel refused the account")

        # Mended through the right drawer: the provider's entry, Edit Provider, the password.
        j.keys("Escape")
        j.wait_log_since(mark, "refresh(): Widget type changed from FirstTime to VideoDisplayWrapper")
        j.keys("Right")
        j.step("Right opens the right drawer with the provider")
        j.keys("Return")
        j.step("The provider's menu")
        j.keys("Return")
        j.step("Edit Provider opens the Xtream form with the stored account")
        j.keys("Down", "Down", "Down")
        j.fill_form((panel["password"],))
        mark = j.log_mark()
        j.keys("Down", "Down", "Down", "Down", "Down", "Return")  # from HLS down to Save
        j.wait_log_since(mark, 'XStream provider "My Panel" saved Provider verified')
        j.wait_log_since(mark, "Received catalog phase 'fullReady'")
        j.step("Saved with the right password: the catalogue loads")

        open_first_movie(j)
        mark = j.log_mark()
        j.keys("Return")  # Play
        j.step("Play: the movie fills the window", lambda shot: share_of(shot, whole_window(shot), is_orange) > 0.8)
        wait_for("90 s of the movie", lambda: (last_position_ms(j.log_since(mark)) or 0) >= 90000, 150)
        j.close_window()

        run = j.start()
        mark = 0
        wait_for("the start-up's restore decision", lambda: "initState: Playback restored." in run.text() or
                 "No valid playback state found to restore." in run.text())
        restored = "initState: Playback restored." in run.text()
        if not restored:
            open_first_movie(j)
            j.keys("Return")
            j.step("Play on a movie watched to 90 s offers to resume")
            j.keys("Return")  # Resume
        wait_for("the movie playing again", lambda: last_position_ms(j.log_since(mark)) is not None, 60)
        resumed = last_position_ms(j.log_since(mark))
        j.step("Resumed at %d s" % (resumed // 1000),
               lambda shot: share_of(shot, whole_window(shot), is_orange) > 0.8)
        assert 88000 <= resumed <= 100000, "resumed at %d ms, not near 90 s" % resumed

        leaks = j.files_holding([panel["password"], "not-the-password"])
        assert not leaks, "the panel's password in the clear: %s" % leaks
        j.sweep(["not-the-password"])
    print("xtream movie journey: OK")


if __name__ == "__main__":
    main()
