#!/usr/bin/env python3
"""Reset App with two downloaded films, in the real program under Xvfb, by keys.

From the browse lists: Movies, the first category's grid, the first movie's
page, Download; back to the grid, the next movie's page, Download. Once both
files are whole, Reset App from the right drawer: the confirmation names the
two films with their count and size (screenshot reset_downloads_confirmation.png).
Yes, Reset: the first-run screen comes, its keys still move the focus, both
files are gone, and the guide store's write-ahead log is empty. The home's
file listing with sizes is printed before and after.

Usage: reset_downloads_xvfb_test.py ORVEL_BINARY CATALOG_FIXTURE ARTEFACT_DIR
"""
import os
import sys
import time

from fixture_session import PANEL, FixtureSession
from orvel_run import wait_for
from page_shots import PageShots, share_near
from reset_app_xvfb_test import downloaded_files, listing, print_listing, reset_by_keys, settled_focus
from xvfb_keys import press_in_lists

ORANGE = (0xFF, 0x80, 0x00)      # the fixture's movie


def download_from_its_page(session, run, shots, count):
    """Right and Select on the open movie page's Download; waits until the
    `count`-th download is queued."""
    shots.key("Return", "reset_downloads_movie_%d.png" % count,
              lambda s: share_near(s, ORANGE, (16, 80, 136, 250), tolerance=30) > 0.8, "the movie's page")
    shots.keys("Right", "Return", gap=0.7)
    wait_for("download %d queued" % count, lambda: run.text().count("enqueue - pumping queue") >= count or None)


def both_whole(session):
    """The two files, once both hold the whole movie (the fixture serves one
    file for every movie) and neither has grown for two seconds."""
    first = downloaded_files(session)
    if len(first) != 2 or len(set(first.values())) != 1:
        return None
    time.sleep(2)
    return first if downloaded_files(session) == first else None


def main():
    orvel, catalog, artefacts = (os.path.abspath(a) for a in sys.argv[1:4])
    with FixtureSession(orvel, catalog, artefacts, providers=(PANEL,)) as session:
        run = session.start_with_lists_settled()
        shots = PageShots(session)
        press_in_lists(session, "Down")               # TV -> Movies
        shots.keys("Right", "Right", gap=1.5)         # its categories, the first category's grid
        download_from_its_page(session, run, shots, 1)
        shots.keys("Escape", "Right", gap=1.2)        # back to the grid, the next movie
        download_from_its_page(session, run, shots, 2)
        files = wait_for("both downloads whole", lambda: both_whole(session), timeout=240)
        print("downloaded: %s" % sorted((os.path.basename(p), size) for p, size in files.items()))
        before = listing(session)
        print_listing("the home before Reset App", before)

        keys = reset_by_keys(session, run, "reset_downloads")
        first_card = settled_focus(keys)
        session.screenshot("reset_downloads_after.png")
        after = listing(session)
        print_listing("the home after Reset App", after)

        assert downloaded_files(session) == {}, downloaded_files(session)
        for path in files:
            assert not os.path.exists(path), path
        guide_logs = [(path, size) for path, size in after if "epg" in path.lower() and path.endswith("-wal")]
        assert all(size == 0 for _, size in guide_logs), guide_logs
        # The next key still works on the first-run screen.
        keys.press("Right")
        wait_for("Right to move the first-run focus",
                 lambda: (keys.focus() or "").startswith("FirstTimeCard:") and keys.focus() != first_card or None)
    print("reset app with two downloads under Xvfb: OK")


if __name__ == "__main__":
    main()
