#!/usr/bin/env python3
"""The free-streams page and its preview in the real program under Xvfb,
reached by keys: Right opens the right drawer, Up reaches "Add Provider",
and the dialog's fourth option is "Free Streams". The core answers the
catalogue from an index file naming one playlist, the fixture's own M3U on
127.0.0.1. Select on its tile opens the preview, Select on the first entry
plays it: the fixture's red clip is seen through the transparent page.
Screenshots are kept in the artefacts folder and checked by pixels.

Usage: free_streams_xvfb_test.py ORVEL_BINARY FIXTURE_BINARY ARTEFACT_DIR
"""
import json
import os
import sys

from fixture_session import PANEL, PLAYLIST, FixtureSession
from page_shots import PageShots, share_near
from xvfb_keys import settled_after

PAGE = (14, 17, 22)              # the free-streams page's background
RED = (254, 0, 0)
DIALOG_CHOICE = (0x11, 0x4B, 0x7A)
BLACK = (0, 0, 0)


def main():
    orvel, fixture, artefacts = (os.path.abspath(a) for a in sys.argv[1:4])
    with FixtureSession(orvel, fixture, artefacts, providers=(PANEL,)) as session:
        playlist = session.fixture.provider(PLAYLIST)["m3u_url"]
        index = session.folders.path("free_streams_index.json")
        entry = {"id": "fixture", "fileName": "fixture.m3u", "countryCode": "US", "countryName": "United States",
                 "displayTitle": "Fixture Channels", "downloadUrl": playlist, "languageCodes": ["en"]}
        with open(index, "w") as f:
            json.dump({"playlists": [entry], "languages": {"en": "English"}}, f)
        run = session.start_orvel({"CATALOG_FREE_STREAMS_INDEX": index, "LANG": "en_US.UTF-8"})
        run.wait_line("Home shell first frame painted")
        run.wait_line("Received catalog phase 'fullReady'")
        settled_after(run, "Categories loaded - auto-opening list_levels")
        shots = PageShots(session)
        width, height = shots.size

        def home(shot):
            return share_near(shot, BLACK, (10, 40, width - 10, height - 10), tolerance=8) > 0.97

        def dialog(shot):
            return share_near(shot, DIALOG_CHOICE, (width // 4, height // 4, width * 3 // 4, height * 3 // 4),
                              tolerance=10) > 0.02

        shots.key("Escape", "free_streams_home.png", home, "the home screen")
        shots.keys("Right", "Up")
        shots.key("Return", "free_streams_add_dialog.png", dialog, "the add-provider dialog")
        shots.keys("Down", "Down", "Down")
        shots.key("Return", "free_streams_page.png",
                  lambda s: share_near(s, PAGE, (0, 36, width, height), tolerance=4) > 0.5, "the free-streams page")
        run.wait_line("Navigating to FreeStreamsPage")
        shots.keys("Return")
        shots.wait("free_streams_preview.png",
                   lambda s: share_near(s, PAGE, (0, 36, width, height), tolerance=4) < 0.5, "the preview")
        shots.keys("Return")
        shots.wait("free_streams_preview_video.png",
                   lambda s: share_near(s, RED, (0, 36, width, height), tolerance=30) > 0.2,
                   "the red clip seen through the preview")
    print("free streams under Xvfb: OK")


if __name__ == "__main__":
    main()
