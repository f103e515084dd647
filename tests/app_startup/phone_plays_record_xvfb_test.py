#!/usr/bin/env python3
"""What the phone plays is recorded as a start by keys records it: the real
program under Xvfb on a fresh home, the panel added through the core's
route while the first-run screen shows, then from the phone's routes a
movie (/api/play) and an episode (/api/play-episode
with the series, season and number the console sends); then the program is
started again and the phone plays another of each. Before them each time
a channel (/api/play, type live): its history record names the
catalogue's channel, its provider and its category. Each is recorded under
the catalogue's name: the movie's positions under its name, the episode's
under its series with its season and number (its resume point). The Watch History page, which reads the
store, ends the test with a card for each. A table is printed.

Usage: phone_plays_record_xvfb_test.py ORVEL_BINARY FIXTURE_BINARY ARTEFACT_DIR
"""
import os
import re
import sys
import time

from dead_stream_xvfb_test import TOAST, control, open_watch_history, phone
from fixture_session import PANEL, FixtureSession
from orvel_run import wait_for
from xvfb_keys import focus_now

FIRST_RUN = "No providers found, setting bodyWidget to FirstTime."
LISTS_SHOWN = "Categories loaded - the first provider's lists replace the first-run screen"
MOVIE_WRITE = re.compile(r"_updateWatchHistoryAsMovie: (.*) at (\d+) ms")
SERIES_WRITE = re.compile(r"_updateWatchHistoryAsSeries: (.*) S(\d+)E(\d+) at (\d+) ms")
CHANNEL_WRITE = re.compile(r"recordChannelHistory: '(.*)' of '(.*)', category (\S+)")
channels = []


def tracked(run, mark, pattern, what):
    """The first write of `pattern` after `mark` at 3 s or more into the item."""
    return wait_for(what, lambda: [w for w in pattern.findall(run.text()[mark:]) if int(w[-1]) >= 3000] or None,
                    90)[0]


def play_three(session, run, rows, turn):
    """A channel, a movie and an episode of the panel from the phone, `turn`
    (0 or 1) picking which of each."""
    panel = session.fixture.provider(PANEL)
    category = panel["live_categories"][0]
    channel = category["first"][turn]
    mark = len(run.text())
    assert phone(run, "/api/play", {"provider": PANEL, "type": "live", "streamId": channel["stream_id"]})["success"]
    name, provider, filed = wait_for("the channel's history record", lambda: CHANNEL_WRITE.findall(
        run.text()[mark:]) or None, 90)[0]
    rows.append((turn, "channel", "%s in category %s" % (channel["name"], category["id"]),
                 "%s of %s, category %s" % (name, provider, filed)))
    assert (name, provider, filed) == (channel["name"], PANEL, category["id"]), rows[-1]
    channels.append(channel["name"])

    movie = panel["vod_categories"][1]["first"] if turn == 0 else panel["vod_categories"][0]["first"]
    mark = len(run.text())
    assert phone(run, "/api/play", {"provider": PANEL, "type": "movie", "streamId": movie["stream_id"]})["success"]
    name, at = tracked(run, mark, MOVIE_WRITE, "the movie's position written")
    rows.append((turn, "movie", movie["name"], "%s at %s ms" % (name, at)))
    assert name == movie["name"], name

    series = panel["series_categories"][0]["first"]
    episode = series["episodes"][turn]
    mark = len(run.text())
    assert phone(run, "/api/play-episode", {"provider": PANEL, "seriesId": str(series["series_id"]),
                                            "seriesName": series["name"], "episodeId": str(episode["id"]),
                                            "seasonNum": episode["season"], "episodeNum": episode["episode"]})["success"]
    name, season, number, at = tracked(run, mark, SERIES_WRITE, "the episode's position written")
    rows.append((turn, "episode", "%s S%dE%d" % (series["name"], episode["season"], episode["episode"]),
                 "%s S%sE%s at %s ms" % (name, season, number, at)))
    assert (name, int(season), int(number)) == (series["name"], episode["season"], episode["episode"]), rows[-1]
    assert "without its season and number" not in run.text()[mark:]


def failed_starts(session, run):
    """A movie no provider has is refused to the phone at once and the TV
    hears nothing of it; a movie whose address is dead is said on the TV
    once, as a start by keys is. Answers what was seen, for the table."""
    panel = session.fixture.provider(PANEL)
    mark = len(run.text())
    refused = phone(run, "/api/play", {"provider": PANEL, "type": "movie", "streamId": 999999})
    assert refused == {"success": False, "error": "Unknown movie: 999999"}, refused
    assert len(panel["vod_categories"]) > 2, "a third movie category to break"
    dead = panel["vod_categories"][2]["first"]
    control(session, "break?kind=movie&id=%d&how=gone" % dead["stream_id"])
    told_mark = len(run.text())
    assert "control command kind=play_content" not in run.text()[mark:told_mark], "the refused play reached the TV"
    assert phone(run, "/api/play", {"provider": PANEL, "type": "movie", "streamId": dead["stream_id"]})["success"]
    wait_for("the dead movie told on the TV", lambda: "Playback Error" in TOAST.findall(run.text()[told_mark:]) or None,
             60)
    session.screenshot("phone_dead_movie_told.png")
    # Time for the player's further reports of the same failure.
    soon = time.monotonic() + 5
    wait_for("five seconds after the message", lambda: time.monotonic() > soon or None, 10)
    toasts = TOAST.findall(run.text()[told_mark:])
    assert toasts.count("Playback Error") == 1, toasts
    return refused, toasts, focus_now(run)


def main():
    orvel, fixture, artefacts = (os.path.abspath(a) for a in sys.argv[1:4])
    rows = []
    with FixtureSession(orvel, fixture, artefacts, providers=(), keep_home=False) as session:
        run = session.start_orvel()
        run.wait_line(FIRST_RUN)
        panel = session.fixture.provider(PANEL)
        assert phone(run, "/api/v1/providers", {"name": PANEL, "enabled": True, "type": "xtream", "url": panel["url"],
                                                "username": panel["username"], "password": panel["password"],
                                                "vod_enabled": True, "epg_enabled": True})["success"]
        run.wait_line(LISTS_SHOWN)
        play_three(session, run, rows, 0)
        session.stop_orvel()

        run = session.start_orvel()
        run.wait_line("Home shell first frame painted")
        run.wait_line("Proactive catalog preload complete")
        play_three(session, run, rows, 1)
        refused, toasts, focus = failed_starts(session, run)
        # Stopped first: the episode's next-episode offer would take the keys.
        assert phone(run, "/api/playback/stop", {})["success"]
        cards = open_watch_history(session, run)
        session.screenshot("phone_plays_history.png")

    print("| start | kind | the catalogue's name | recorded |")
    for turn, kind, expected, recorded in rows:
        print("| %s | %s | %s | %s |" % ("fresh home" if turn == 0 else "after a restart", kind, expected, recorded))
    print("Watch History cards:", cards)
    print("a movie no provider has: the phone was answered %s; a dead movie from the phone: the TV's toasts %s, "
          "the focus then on %s; Left on the bare video then opened the lists (Watch History reached by keys)"
          % (refused, toasts, focus))
    for turn, kind, expected, _ in rows:
        title = {"episode": expected.split(" S")[0], "channel": "channel '%s'" % expected.split(" in category")[0]}.get(
            kind, expected)
        assert any(title in card for card in cards), "no Watch History card for %s %r: %s" % (kind, title, cards)
    print("phone plays recorded: OK")


if __name__ == "__main__":
    main()
