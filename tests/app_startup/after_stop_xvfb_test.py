#!/usr/bin/env python3
"""After every way a playback stops, the program still has a screen to be
on and keys that work: the real program under Xvfb over the fixture panel,
its player and its core, driven by keys and by the phone's routes.

Ways to stop, by mode:
- "sheet":  the guide's first channel played by keys, then the live sheet's
            Stop; a movie started from the phone (/api/play), then the
            movie sheet's Stop; the phone's movie again, stopped from the
            phone (/api/playback/stop); and once more, played to its end
            (a seek from the phone near its end).
- "failed": the first movie's address answers 404: Play on its page says
            "Playback Error", then the phone's Stop.
- "offer":  the first series' first episode by keys, moved near its end
            from the phone; the "Next Episode" offer is cancelled (Back)
            and the episode plays out.

After each: 2 s later a screenshot (the video area black, or a page the
user came from: never the last picture frozen), the node that holds the
focus (never none); then Back leads to the bare video, and there Left, Down,
Right and Back each do what they do on the bare video (the browse lists or
the grid browsed last, the sheet, the right-hand menu, the browse lists),
each undone by Back. A table of the results is printed.

Usage: after_stop_xvfb_test.py ORVEL_BINARY FIXTURE_BINARY ARTEFACT_DIR sheet|failed|offer
"""
import os
import re
import sys
import time

from back_focus_xvfb_test import Keys, play_the_guides_first_channel
from dead_stream_xvfb_test import colour_share, phone, play_a_dead_movie, rgb_of, wait_told
from fixture_session import PANEL, FixtureSession
from orvel_run import count_near, pixels_of, wait_for
from playback_record_xvfb_test import wait_picture
from xvfb_keys import press, press_in_lists

SCAFFOLD = "MyHomePageScaffoldFocus"
BLACK = (0, 0, 0)
RED = (0xFF, 0x00, 0x00)             # the guide's first channel
PURPLE = (0x7F, 0x00, 0xFE)          # the first episode
FOCUS_FILL = (0x19, 0x76, 0xD2)      # the theme's primary colour: a focused header
ORANGE = (0xFF, 0x80, 0x00)          # the fixture's movies and their posters
EPISODE_URL = re.compile(r"Saved complete state\. URL: http://127\.0\.0\.1:\d+/series/[^/]+/[^/]+/(\d+)\.\w+")
# What each key on the bare video logs, and where the focus must go.
BARE_KEYS = (("Left", "*** handleLeftArrow CALLED ***"),
             ("Down", "openBottomSheet START"),
             ("Right", None),
             ("Escape", "*** handleLeftArrow CALLED ***"))


def video_box(path):
    width, height, _ = pixels_of(path)
    return (width // 4, height // 5, 3 * width // 4, height // 2)


def somewhere(focus):
    return bool(focus) and focus not in ("none", SCAFFOLD)


def back_to_bare(keys, what):
    """Back until the shell's scaffold holds the focus (the bare video);
    every Back must leave the focus on something."""
    for _ in range(6):
        if keys.focus() == SCAFFOLD:
            return
        keys.press("Escape")
        wait_for("%s: Back handled" % what, lambda: keys.focus() or None)
        time.sleep(1.5)
        assert keys.focus() != "none", "%s: Back left no focus" % what
    assert keys.focus() == SCAFFOLD, "%s: Back never reached the bare video (focus %s)" % (what, keys.focus())


def bare_key(keys, key, logged, way):
    """`key` on the bare video: its log line and a focused node that is not
    the scaffold, then Back to the bare video. Answers the node."""
    keys.press(key)
    held = {"node": None, "since": None}

    def settled():
        focus = keys.focus()
        if (logged and logged not in keys.since()) or not somewhere(focus):
            held.update(node=None, since=None)
            return None
        if focus != held["node"]:
            held.update(node=focus, since=time.monotonic())
        return time.monotonic() - held["since"] >= 1.0 or None
    wait_for("%s: %s on the bare video" % (way, key), settled, 30)
    node = keys.focus()
    keys.shot("after_stop_%s_%s.png" % (way, key.lower()))
    back_to_bare(keys, "%s after %s" % (way, key))
    return node


def after_stop(session, run, way, rows, picture):
    """The screen 2 s after the stop (`picture`: the colour that played, if any),
    its focus, then the bare video's keys."""
    keys = Keys(session, run)
    keys.mark = max(0, run.text().rfind("Primary focus:"))
    time.sleep(2.0)
    shot = keys.shot("after_stop_%s.png" % way)
    focus = keys.focus()
    frozen = picture is not None and colour_share(shot, picture, video_box(shot)) > 0.5
    assert somewhere(focus) or focus == SCAFFOLD, "%s: the focus after the stop is %s" % (way, focus)
    back_to_bare(keys, way)
    bare = keys.shot("after_stop_%s_bare.png" % way)
    black = colour_share(bare, BLACK, video_box(bare), tolerance=24)
    results = [bare_key(keys, key, logged, way) for key, logged in BARE_KEYS]
    rows.append((way, shot, focus, black, results))
    print("%s: 2 s after: %s, focus %s; bare video %.0f %% black; Left -> %s, Down -> %s, Right -> %s, Back -> %s"
          % (way, shot, focus, 100 * black, *results), flush=True)
    assert not frozen, "%s: the last picture stayed in the video area" % way
    assert black > 0.9, "%s: the bare video after the stop is not black (%.0f %%)" % (way, 100 * black)
    return keys


def phone_movie(session, run, movie, what):
    mark = len(run.text())
    answer = phone(run, "/api/play", {"provider": PANEL, "type": "movie", "streamId": movie["stream_id"]})
    assert answer.get("success") is True, answer
    wait_picture(session, "after_stop_playing.png", rgb_of(session.fixture.manifest["media"]["movie_rgb"]), what)
    return mark


def sheet(session):
    run = session.start_with_lists_settled()
    rows = []
    keys = play_the_guides_first_channel(session, run, "after_stop_channel_playing.png")
    keys.press("Down", "HistoryItem_0", "the live sheet")
    keys.press("Up", "LiveTV_MenuButton")
    assert keys.press_until("Right", "LiveTV_StopButton", 6, 0.8), keys.focus()
    keys.press("Return")
    after_stop(session, run, "channel_sheet_stop", rows, RED)

    movie = session.fixture.provider(PANEL)["vod_categories"][1]["first"]
    phone_movie(session, run, movie, "the phone's movie playing")
    keys = Keys(session, run)
    keys.press("Down")
    wait_for("the movie sheet", lambda: (keys.focus() or "").startswith("VOD_") or None)
    assert keys.press_until("Down", "VOD_PlayPause_Button", 3, 0.8) or \
        keys.press_until("Right", "VOD_Stop_Button", 6, 0.8), keys.focus()
    assert keys.press_until("Right", "VOD_Stop_Button", 6, 0.8), keys.focus()
    keys.press("Return")
    after_stop(session, run, "movie_sheet_stop", rows, ORANGE)

    phone_movie(session, run, movie, "the phone's movie playing again")
    assert phone(run, "/api/playback/stop", {}).get("success") is True
    after_stop(session, run, "phone_stop", rows, ORANGE)

    mark = phone_movie(session, run, movie, "the phone's movie playing once more")
    duration = session.fixture.manifest["media"]["movie_seconds"]
    phone(run, "/api/playback/seek", {"position": duration - 8})
    wait_for("the movie played to its end", lambda: "_handleEndReached" in run.text()[mark:] or None, 60)
    after_stop(session, run, "movie_end", rows, ORANGE)
    return rows


def failed(session):
    _, run, mark, started = play_a_dead_movie(session, "after_stop_dead_page.png")
    wait_told(run, mark, "Playback Error", 2.0, started)
    assert phone(run, "/api/playback/stop", {}).get("success") is True
    rows = []
    after_stop(session, run, "dead_movie_stop", rows, None)  # it never showed a picture
    return rows


def offer(session):
    run = session.start_with_lists_settled()
    press_in_lists(session, "Down")
    for key in ("Down", "Right", "Right"):       # TV Series, its first category, the grid
        press(session, key)
        time.sleep(1.5)
    press(session, "Return")                     # the first series' page
    run.wait_line("total episodes")

    def first_season_focused():
        # The page focuses Season 1's header after its short delay: the header takes the focus fill.
        page = session.screenshot("after_stop_series_page.png")
        width, height, _ = pixels_of(page)
        return count_near(page, FOCUS_FILL, (0, height // 2, width, height), 30) > 1000 or None
    wait_for("Season 1's header focused", first_season_focused)
    for key in ("Return", "Down", "Return"):     # Season 1, its first episode, Play
        time.sleep(1.5)
        press(session, key)
    wait_for("the first episode handed to the player", lambda: EPISODE_URL.search(run.text()))
    duration = session.fixture.manifest["media"]["episode_seconds"]
    time.sleep(3.0)
    mark = len(run.text())
    phone(run, "/api/playback/seek", {"position": duration - 22})
    run.wait_line("NextEpisode: offering S1E2", timeout=60)
    time.sleep(1.0)
    press(session, "Escape")                     # Cancel
    wait_for("the episode played to its end", lambda: "_handleEndReached" in run.text()[mark:] or None, 60)
    rows = []
    after_stop(session, run, "cancelled_offer_end", rows, PURPLE)
    return rows


def main():
    orvel, fixture, artefacts = (os.path.abspath(a) for a in sys.argv[1:4])
    mode = sys.argv[4]
    with FixtureSession(orvel, fixture, artefacts, providers=(PANEL,)) as session:
        rows = {"sheet": sheet, "failed": failed, "offer": offer}[mode](session)
    print("| way | 2 s after | focus | bare video black | Left | Down | Right | Back |")
    for way, shot, focus, black, results in rows:
        print("| %s | %s | %s | %.0f %% | %s |" % (way, os.path.basename(shot), focus, 100 * black, " | ".join(results)))
    print("after stop (%s): OK" % mode)


if __name__ == "__main__":
    main()
