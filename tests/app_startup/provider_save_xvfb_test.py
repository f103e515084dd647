#!/usr/bin/env python3
"""Adding an M3U provider by keys in the real program under Xvfb, beside
the fixture's panel: the form's Save writes it once, the core syncs it once
(the playlist is asked for twice, by the Save's test, which reads only its
head, and by the sync) and the panel is neither written nor synced again,
also not by the catalogue's restart for the longer list that the home
refresh starts. The home lists then show the new provider's categories.

Usage: provider_save_xvfb_test.py ORVEL_BINARY FIXTURE_BINARY ARTEFACT_DIR
"""
import os
import sys
import time

from fixture_session import PANEL, PLAYLIST, FixtureSession
from orvel_run import wait_for
from page_shots import CARD, HEADER, PageShots, share_near
from xvfb_keys import settled_after, xdotool

BLACK = (0, 0, 0)
DIALOG_CHOICE = (0x11, 0x4B, 0x7A)   # the focused option of a dialog
NAME = "Saved Playlist"


def home_drawer_dialog(width, height):
    """Checks of a screenshot of a `width` x `height` window: the bare home,
    the right drawer open, a dialog's focused choice showing."""
    def home(shot):
        return share_near(shot, BLACK, (10, 40, width - 10, height - 10), tolerance=8) > 0.97

    def drawer(shot):
        return share_near(shot, BLACK, (width * 2 // 3, 60, width - 10, height - 40), tolerance=8) < 0.5

    def dialog(shot):
        return share_near(shot, DIALOG_CHOICE, (width // 4, height // 4, width * 3 // 4, height * 3 // 4),
                          tolerance=10) > 0.02
    return home, drawer, dialog


def add_m3u_by_keys(session, shots, run, name, url):
    """From the settled home, through the right drawer's "Add Provider" and
    the M3U form, to the press of its Save."""
    width, height = shots.size
    home, drawer, dialog = home_drawer_dialog(width, height)

    def form(shot):
        return (share_near(shot, HEADER, (width // 8, 36, width - 20, 80), tolerance=6) > 0.6 and
                share_near(shot, CARD, (width * 3 // 10, 100, width * 7 // 10, height - 20), tolerance=8) > 0.3)

    def enter(text):
        """Select on the focused text tile, replace its text, confirm."""
        shots.keys("Return")
        xdotool(session.display, "key", "ctrl+a")
        xdotool(session.display, "type", "--delay", "5", text)
        time.sleep(0.5)
        shots.keys("Return")

    shots.key("Escape", "save_home.png", home, "the home screen")
    shots.key("Right", "save_drawer.png", drawer, "the right drawer")
    shots.keys("Up")        # from the provider to "Add Provider"
    shots.key("Return", "save_add_dialog.png", dialog, "the add-provider dialog")
    shots.keys("Down")
    shots.key("Return", "save_form.png", form, "the M3U form")
    run.wait_line("navigating to AddM3U")
    enter(name)
    shots.keys("Down")
    enter(url)
    shots.keys(*["Down"] * 5)   # guide URL and three switches: Save
    shots.keys("Return")


def main():
    orvel, fixture, artefacts = (os.path.abspath(a) for a in sys.argv[1:4])
    with FixtureSession(orvel, fixture, artefacts, providers=(PANEL,)) as session:
        run = session.start_with_lists_settled()
        shots = PageShots(session)
        playlist = session.fixture.provider(PLAYLIST)
        playlist_key = "/" + playlist["m3u_url"].rsplit("/", 1)[1]
        panel_lives = session.fixture.count(PANEL, "get_live_streams")
        assert session.fixture.count(PLAYLIST, playlist_key) == 0
        add_m3u_by_keys(session, shots, run, NAME, playlist["m3u_url"])
        run.wait_line("CatalogService: Saved provider %s (ID:" % NAME)
        run.wait_line("DEBUG: globals.pds keys: [%s, %s]" % (PANEL, NAME))
        # The home lists show the new provider's categories beside the panel's.
        run.wait_line("TV categories for 2 providers")
        session.screenshot("save_home_after.png")

        # The sync's download, then quiet: no further run asks for anything.
        wait_for("the sync's download of the playlist",
                 lambda: session.fixture.count(PLAYLIST, playlist_key) >= 2 or None)
        settled_after(run, "Syncing provider:", quiet=5)
        assert session.fixture.count(PLAYLIST, playlist_key) == 2, session.fixture.requests(PLAYLIST)
        assert session.fixture.count(PANEL, "get_live_streams") == panel_lives, \
            "the panel was synced again: %s" % session.fixture.requests(PANEL)
        text = run.text()
        assert text.count("CatalogService: Saved provider %s (ID:" % NAME) == 1
        assert "Synced 2 providers to native store" not in text, "the save wrote the list through the store"
        assert text.count("Syncing provider: %s " % NAME) == 1, "the new provider was synced more than once"
        assert text.count("Syncing provider: %s " % PANEL) == text[:text.index("Saved provider")].count(
            "Syncing provider: %s " % PANEL), "the panel was synced again"
    print("provider save under Xvfb: OK")


if __name__ == "__main__":
    main()
