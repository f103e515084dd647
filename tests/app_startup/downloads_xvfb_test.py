#!/usr/bin/env python3
"""A movie downloaded by keys in the real program under Xvfb, watched while
it is in progress, paused, resumed and played once finished. The fixture
sends the movie file slowly (--movie-rate), so the transfer lasts long
enough to be seen. From the browse lists: Movies, the first category, the
grid, the first movie's page; Right and Select on its Download button. Back
twice returns to the lists, Left to the top list and four steps down is
"Downloads". On the page: the Queue tab shows the card with its progress
bar part filled; Pause stops it (the card's "Resume" button filled green,
the bar grey and no longer growing); Resume goes on from the bytes held
(the bar never shorter than at the pause); once finished the Downloaded tab
lists it and its Play starts the file, seen as the movie's orange once Back
has closed the page (which stays open above the player). Screenshots are
kept in the artefacts folder.

Usage: downloads_xvfb_test.py ORVEL_BINARY FIXTURE_BINARY ARTEFACT_DIR
"""
import os
import re
import sys
import time

from fixture_session import PANEL, FixtureSession
from orvel_run import pixels_of, wait_for
from page_shots import PageShots, share_near
from xvfb_keys import changed, focus_now, press, press_in_lists

ACCENT = (0, 170, 255)           # the page's accent: selected tab, active bar
GREEN = (76, 175, 80)            # the filled Resume button
GREY_BAR = (170, 178, 190)       # a paused download's bar
PAGE = (18, 22, 28)              # the page's background
ORANGE = (0xFF, 0x80, 0x00)      # the fixture's movie
KBPS = 32                        # the movie file's pace: about 50 s for its 1.5 MB


def bar_fill(path, colour):
    """The filled share of the queue card's progress bar (its row of pixels
    at y 436 from x 48 to 1223 in the 1280 px window)."""
    width, _, pixel = pixels_of(path)
    x0, x1 = 48, width - 57
    filled = sum(1 for x in range(x0, x1, 2) if all(abs(a - b) <= 30 for a, b in zip(pixel(x, 436), colour)))
    return filled / len(range(x0, x1, 2))


def main():
    orvel, fixture, artefacts = (os.path.abspath(a) for a in sys.argv[1:4])
    with FixtureSession(orvel, fixture, artefacts, providers=(PANEL,),
                        fixture_args=("--movie-rate", str(KBPS))) as session:
        run = session.start_with_lists_settled()
        shots = PageShots(session)
        width, height = shots.size
        assert (width, height) == (1280, 720), "the window is %dx%d" % (width, height)

        press_in_lists(session, "Down")                  # TV -> Movies
        shots.keys("Right", "Right", gap=1.5)            # its categories, the first category's grid
        shots.key("Return", "downloads_movie_page.png",
                  lambda s: share_near(s, ORANGE, (16, 80, 136, 250), tolerance=30) > 0.8, "the movie's page")
        shots.keys("Right", "Return", gap=0.7)           # Download
        wait_for("the download queued", lambda: "enqueue - pumping queue" in run.text())

        shots.keys("Escape", "Escape", gap=1.2)          # the page, the grid
        shots.keys("Left", "Down", "Down", "Down", "Down", gap=0.7)
        shots.key("Return", "downloads_page.png",
                  lambda s: share_near(s, PAGE, (0, 400, width, height), tolerance=4) > 0.8 and
                  share_near(s, ACCENT, (40, 145, 620, 180), tolerance=20) > 0.8, "the downloads page")

        press(session, "Right")
        progress = shots.key("Return", "downloads_in_progress.png",
                             lambda s: share_near(s, ACCENT, (660, 145, 1240, 180), tolerance=20) > 0.8 and
                             0.02 < bar_fill(s, ACCENT) < 0.98, "the queue with the download in progress")
        started = bar_fill(progress, ACCENT)

        # Down to the "+" stepper, Down to the card's Delete. Its dialog's
        # Cancel, while the progress rebuilds the page under the dialog,
        # gives the focus back to the card's Delete (it used to go to the
        # tab row, so that the next Enter switched tabs).
        shots.keys("Down", "Down", gap=0.7)
        assert focus_now(run).startswith("Delete:"), focus_now(run)
        press(session, "Return")
        wait_for("the delete dialog on Cancel", lambda: focus_now(run) == "Cancel" or None)
        under = session.screenshot("downloads_delete_dialog.png")
        wait_for("the page rebuilt under the dialog", lambda: changed(
            under, session.screenshot("downloads_delete_dialog_later.png"), (48, 400, width - 57, 440)) > 2 or None)
        assert focus_now(run) == "Cancel", "the rebuild under the dialog took its focus: " + focus_now(run)
        shots.key("Return", "downloads_after_cancel.png",
                  lambda s: focus_now(run).startswith("Delete:") or None, "the focus back on the card's Delete")
        assert focus_now(run).startswith("Delete:"), focus_now(run)
        # Left to Pause.
        shots.keys("Left", gap=0.7)
        paused = shots.key("Return", "downloads_paused.png",
                           lambda s: share_near(s, GREEN, (1068, 372, 1140, 408), tolerance=20) > 0.6, "Resume shown")
        held = wait_for("the paused bar", lambda: bar_fill(session.screenshot("downloads_paused.png"), GREY_BAR) or None)
        assert held >= started - 0.01, "the bar went back at the pause: %.3f < %.3f" % (held, started)
        time.sleep(3)
        still = bar_fill(session.screenshot("downloads_paused_later.png"), GREY_BAR)
        assert abs(still - held) < 0.01, "the paused download went on: %.3f -> %.3f" % (held, still)
        assert 0.02 < held < 0.98, "paused at %.3f" % held

        # The focus stays in the card, on the Resume in Pause's place.
        resumed = shots.key("Return", "downloads_resumed.png",
                            lambda s: bar_fill(s, ACCENT) >= held - 0.01 and bar_fill(s, ACCENT) > 0.02,
                            "the download going on")
        assert bar_fill(resumed, ACCENT) >= held - 0.01, "resumed from the start"

        # Finished: the queue empties; the Downloaded tab lists the file.
        wait_for("the download finished", lambda: share_near(
            session.screenshot("downloads_queue_empty.png"), (34, 40, 50), (32, 356, 1240, 452), tolerance=4) < 0.2
            or None, timeout=240)
        shots.keys("Up", "Up", "Left", gap=0.7)
        shots.key("Return", "downloads_finished.png",
                  lambda s: share_near(s, ACCENT, (40, 145, 620, 180), tolerance=20) > 0.8 and
                  share_near(s, ACCENT, (1090, 250, 1142, 290), tolerance=20) > 0.6, "the finished download")
        shots.keys("Down", gap=0.7)
        press(session, "Return")                          # Play
        wait_for("the file handed to the player", lambda: re.search(
            r'Sending media data: \{URL: "file://[^"]*/downloads/Action_Movies_1_\d+\.mp4"', run.text()))
        shots.key("Escape", "downloads_playing.png",
                  lambda s: share_near(s, ORANGE, (width // 6, height // 3, 5 * width // 6, 5 * height // 6),
                                       tolerance=40) > 0.8, "the downloaded movie playing")
    print("downloads page under Xvfb: OK")


if __name__ == "__main__":
    main()
