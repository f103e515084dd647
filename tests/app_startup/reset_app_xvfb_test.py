#!/usr/bin/env python3
"""Favourites and Reset App in the real program under Xvfb, by keys.

A new user links the Plex fixture's server with the wizard, plays the guide's
first channel, and on its sheet presses Favorite: the browse lists show the
Favorites category at once. The user then starts a movie's download (the
fixture sends it slowly, so it is still running) and plays the movie, whose
chunks the local proxy keeps. At the next start the favourite is still
listed, the download goes on and the movie plays again.

Then Reset App from the right drawer (Cancel has the focus: Right, then
Select on "Yes, Reset"): the first-run screen comes at once, nothing plays,
and the home's folders keep nothing of the history, favourites, download,
Plex link or caches. The listing of the home before and after is printed.
Screenshots are kept.

Usage: reset_app_xvfb_test.py ORVEL_BINARY CATALOG_FIXTURE PLEX_FIXTURE ARTEFACT_DIR
"""
import os
import re
import sys
import time

from back_focus_xvfb_test import FOCUS_LINE, Keys, play_the_guides_first_channel
from fixture_session import PANEL, FixtureSession, preferences_path
from orvel_run import pixels_of, wait_for
from page_shots import PageShots, share_near
from plex_xvfb_test import PlexFixtureProcess, link_by_keys, plex_environment
from xvfb_keys import changed, press, settled_after

KBPS = 24                        # the movie file's pace: about a minute for its 1.5 MB
ORANGE = (0xFF, 0x80, 0x00)      # the fixture's movie
RED = (0xFF, 0x00, 0x00)         # the guide's first channel
XDG = ("run", "state", "home", "data", "cache", "config")
FAVORITES_LOADED = re.compile(r"Loaded (\d+) favorites from native")
STATUS = re.compile(r"control_status updated: is_playing=(\w+) position=(\d+)")


def listing(session):
    """Every file of the home's folders as (relative path, bytes), sorted."""
    found = []
    for top in XDG:
        for folder, _, names in os.walk(session.folders.path(top)):
            for name in names:
                path = os.path.join(folder, name)
                if not os.path.islink(path):
                    found.append((os.path.relpath(path, session.folders.root), os.path.getsize(path)))
    return sorted(found)


def print_listing(title, files):
    print("%s: %d files, %d bytes" % (title, len(files), sum(size for _, size in files)))
    for path, size in files:
        print("  %10d  %s" % (size, path))
    sys.stdout.flush()


def under(files, part):
    return [(path, size) for path, size in files if part in path]


def favourites_loaded(text):
    found = FAVORITES_LOADED.findall(text)
    return int(found[-1]) if found else None


def video_share(session, name, colour):
    path = session.screenshot(name)
    width, height, _ = pixels_of(path)
    return share_near(path, colour, (width // 6, height // 3, 5 * width // 6, 5 * height // 6), tolerance=40)


def downloaded_files(session):
    """The movie files in the downloads folder (its database aside): {path: bytes}."""
    folder = session.folders.path("home", "Documents", "downloads")
    if not os.path.isdir(folder):
        return {}
    return {os.path.join(folder, name): os.path.getsize(os.path.join(folder, name))
            for name in os.listdir(folder) if not name.startswith("downloads.db")}


def focus_to(keys, key, prefix):
    """Presses `key` and waits until a node whose name starts with `prefix` holds the focus."""
    keys.press(key)
    wait_for("%s to focus %s" % (key, prefix), lambda: (keys.focus() or "").startswith(prefix) or None)


def settled_focus(keys, quiet=1.5):
    """The focus once it has stayed on one node for `quiet` seconds (the
    lists move it by themselves while they open)."""
    def current():
        found = FOCUS_LINE.findall(keys.run.text())
        return found[-1].strip() if found else None
    last = [current(), time.monotonic()]

    def still():
        now = current()
        if now != last[0]:
            last[:] = [now, time.monotonic()]
        return time.monotonic() - last[1] >= quiet or None
    wait_for("the focus to settle", still)
    return last[0] or ""


def walk_to_top_list(keys):
    """Left until the browse lists' top list holds the focus, each key once
    the focus has settled."""
    for _ in range(4):
        if settled_focus(keys).startswith("TopListFocus"):
            break
        keys.press("Left")
    assert settled_focus(keys).startswith("TopListFocus"), keys.focus()


def lists_on_tv(keys, shots):
    """Back opens the browse lists (from the bare video) or returns to them
    (from a page); Left until their top list has the focus, then up to its
    first entry, the panel's TV, whose categories show beside it."""
    keys.press("Escape")
    walk_to_top_list(keys)
    shots.keys(*["Up"] * 10, gap=0.3)
    time.sleep(1.5)


def first_run(session, plex, artefacts):
    """Plex linked, a channel played and made a favourite, a download running, the movie playing."""
    run = session.start_orvel(plex_environment(plex))
    run.wait_line("Home shell first frame painted")
    run.wait_line("Received catalog phase 'fullReady'")
    settled_after(run, "Categories loaded - auto-opening list_levels")
    shots = PageShots(session)
    link_by_keys(session, plex, shots, artefacts, "reset", live_tv=False)

    # The lists again, on their first entry: the panel's TV. The opening
    # lists restore the category browsed last and move the focus there by
    # themselves, later on a loaded machine: Left walks to the top list only
    # once the focus has settled.
    shots.key("Left", "reset_lists.png", lambda s: share_near(s, (0, 0, 0), (10, 60, 560, 400), tolerance=8) < 0.9,
              "the browse lists")
    walk_to_top_list(Keys(session, run))
    shots.keys(*["Up"] * 10)
    keys = play_the_guides_first_channel(session, run, "reset_channel.png")

    # The sheet's Favorite card (a channel without archive: Search, Favorite).
    keys.press("Down", "HistoryItem_0", "the full sheet")
    keys.press("Down", "ActionItem_0", "the sheet's first card")
    keys.press("Right", "ActionItem_1", "the Favorite card")
    keys.press("Return")
    run.wait_line("to favorites.")
    wait_for("the favourite read back from the core", lambda: favourites_loaded(keys.since()) == 1 or None)
    # Back on the bare video opens the lists; from their top list, the TV's
    # categories: the Favorites category is there now.
    time.sleep(1.0)
    lists_on_tv(keys, shots)
    session.screenshot("reset_favourite_in_the_lists.png")

    # Movies, the first category's grid, the first movie's page: Download,
    # then Play beside it.
    before = session.screenshot("reset_top_list_tv.png")
    press(session, "Down")
    wait_for("the top list on Movies", lambda: changed(
        before, session.screenshot("reset_top_list_movies.png"), (0, 40, 380, 400)) > 20 or None)
    time.sleep(1.0)
    focus_to(keys, "Right", "FirstListFocus")
    time.sleep(1.0)
    shots.keys("Right", gap=1.5)
    shots.key("Return", "reset_movie_page.png",
              lambda s: share_near(s, ORANGE, (16, 80, 136, 250), tolerance=30) > 0.8, "the movie's page")
    mark = len(run.text())
    shots.keys("Right", "Return", gap=0.7)
    wait_for("the download queued", lambda: "enqueue - pumping queue" in run.text()[mark:])
    shots.keys("Left", "Return", gap=0.7)
    wait_for("the movie playing", lambda: video_share(session, "reset_movie_playing.png", ORANGE) > 0.8 or None)
    wait_for("movie chunks kept by the proxy",
             lambda: under(listing(session), "vod_cache") or None)
    session.stop_orvel()


def second_start(session, plex):
    """The favourite still listed, the download going on, then Reset App by keys."""
    run = session.start_orvel(plex_environment(plex))
    run.wait_line("Home shell first frame painted")
    run.wait_line("Received catalog phase 'fullReady'")
    settled_after(run, "Categories loaded - auto-opening list_levels")
    assert favourites_loaded(run.text()) == 1, "the favourite is gone after the restart"
    # The download goes on by itself: its file grows.
    held = downloaded_files(session)
    assert held, "no download's file after the restart"
    wait_for("the download going on", lambda: any(
        size > held.get(path, 0) for path, size in downloaded_files(session).items()) or None)
    run.wait_line("restoreSavedPlayback: Restoring the saved playback state")
    wait_for("the movie handed to the player again", lambda: "Sending media data" in run.text() or None)
    # The start reopened the movie's grid above the player; back from it to
    # the lists, where the favourite is still listed.
    lists_on_tv(Keys(session, run), PageShots(session))
    session.screenshot("reset_favourite_after_restart.png")
    return run


def reset_by_keys(session, run, shots="reset"):
    """Back to the home screen, the right drawer's Reset App, the
    confirmation (screenshots `shots`_drawer.png and `shots`_confirmation.png),
    Yes, Reset; answers the Keys once the first-run screen has the focus."""
    keys = Keys(session, run)
    # Back from wherever the start restored the user to, to the home screen.
    for _ in range(6):
        if settled_focus(keys) == "MyHomePageScaffoldFocus":
            break
        keys.press("Escape")
    keys.press("Right")
    assert keys.press_until("Down", "MenuItem:Reset App", 20, 0.5), keys.focus()
    session.screenshot(shots + "_drawer.png")
    keys.press("Return", "Cancel", "the confirmation, Cancel focused")
    time.sleep(1.0)  # its fade-in
    session.screenshot(shots + "_confirmation.png")
    keys.press("Right", "Yes, Reset")
    keys.press("Return")
    run.wait_line("resetApp: Cleared globals")
    # The first-run screen at once: its first card takes the focus.
    wait_for("the first-run screen's first card", lambda: "Primary focus: FirstTimeCard:" in keys.since() or None)
    return keys


def main():
    orvel, catalog, plex_binary, artefacts = (os.path.abspath(a) for a in sys.argv[1:5])
    with FixtureSession(orvel, catalog, artefacts, providers=(PANEL,),
                        fixture_args=("--movie-rate", str(KBPS))) as session:
        plex = PlexFixtureProcess(plex_binary, session.folders.root)
        token = plex.manifest["token"]
        try:
            first_run(session, plex, artefacts)
            run = second_start(session, plex)
            before = listing(session)
            print_listing("the home before Reset App", before)
            for part in ("/vod_cache/", "/http_cache/", "Documents/downloads/", "Orvel/images/", "plex_token"):
                assert under(before, part), "nothing under %s before the reset" % part

            reset_mark = len(run.text())
            reset_by_keys(session, run)
            time.sleep(3.0)  # the reset's last steps and a repaint; nothing is awaited
            shot = session.screenshot("reset_after_first_run_screen.png")
            after = listing(session)
            print_listing("the home after Reset App", after)

            width, height, _ = pixels_of(shot)
            assert share_near(shot, ORANGE, (0, 0, width, height), tolerance=40) < 0.01, "the movie still shows"
            # Nothing plays: the player reports itself stopped, its position
            # still, and no media was handed to it after the reset.
            since = run.text()[reset_mark:]
            assert "'isPlayingNotifier' changing from true to false" in since, since[-2000:]
            assert "Sending media data" not in since, since[-2000:]
            reports = STATUS.findall(run.text()[reset_mark:])
            assert reports and reports[-1][0] == "false", reports[-3:]
            print("the player after the reset: %s" % (reports[-1],))
            # The download stopped: its file is gone and stays gone.
            time.sleep(5.0)  # bounded: a transfer still running would write again
            assert downloaded_files(session) == {}, downloaded_files(session)
            assert [p for p, _ in under(after, "Documents/downloads/") if "/downloads.db" not in p] == [], after
            # The cache folders' files (their index databases stay, emptied).
            for part in ("/vod_cache/", "/http_cache/", "Orvel/images/"):
                assert under(after, part) == [], under(after, part)
            assert not os.path.exists(session.folders.path("data", "Orvel", "plex_token"))
            prefs = open(preferences_path(session.folders)).read() if os.path.exists(
                preferences_path(session.folders)) else ""
            assert "plex.providers" not in prefs, prefs
            for folder, _, names in os.walk(session.folders.root):
                for name in names:
                    path = os.path.join(folder, name)
                    if name.startswith(("plex_fixture", "catalog_fixture")) or os.path.islink(path) or \
                            not os.path.isfile(path):
                        continue
                    with open(path, "rb") as f:
                        assert token.encode() not in f.read(), "the Plex token is left in " + path
        except BaseException:
            if session.run and session.run.process.poll() is None:
                session.screenshot("reset_at_failure.png")
            raise
        finally:
            session.stop_orvel()
            plex.stop()
    print("reset app under Xvfb: OK")


if __name__ == "__main__":
    main()
