#!/usr/bin/env python3
"""What the phone plays is recorded as a start by keys records it: the real
program under Xvfb on a fresh home, the panel added through the core's
route while the first-run screen shows, then from the phone's routes a
movie (/api/play) and an episode (/api/play-episode
with the series, season and number the console sends); then the program is
started again and the phone plays another of each. Each is recorded under
the catalogue's name: the movie's positions under its name, the episode's
under its series with its season and number (its resume point). The Watch History page, which reads the
store, ends the test with a card for each. A table is printed.

Usage: phone_plays_record_xvfb_test.py ORVEL_BINARY FIXTURE_BINARY ARTEFACT_DIR
"""
import os
import re
import sys

from dead_stream_xvfb_test import open_watch_history, phone
from fixture_session import PANEL, FixtureSession
from orvel_run import wait_for

FIRST_RUN = "No providers found, setting bodyWidget to FirstTime."
LISTS_SHOWN = "Categories loaded - the first provider's lists replace the first-run screen"
MOVIE_WRITE = re.compile(r"_updateWatchHistoryAsMovie: (.*) at (\d+) ms")
SERIES_WRITE = re.compile(r"_updateWatchHistoryAsSeries: (.*) S(\d+)E(\d+) at (\d+) ms")


def tracked(run, mark, pattern, what):
    """The first write of `pattern` after `mark` at 3 s or more into the item."""
    return wait_for(what, lambda: [w for w in pattern.findall(run.text()[mark:]) if int(w[-1]) >= 3000] or None,
                    90)[0]


def play_two(session, run, rows, turn):
    """A movie and an episode of the panel from the phone, `turn` (0 or 1)
    picking which of each."""
    panel = session.fixture.provider(PANEL)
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
        play_two(session, run, rows, 0)
        session.stop_orvel()

        run = session.start_orvel()
        run.wait_line("Home shell first frame painted")
        run.wait_line("Proactive catalog preload complete")
        play_two(session, run, rows, 1)
        # Stopped first: the episode's next-episode offer would take the keys.
        assert phone(run, "/api/playback/stop", {})["success"]
        cards = open_watch_history(session, run)
        session.screenshot("phone_plays_history.png")

    print("| start | kind | the catalogue's name | recorded |")
    for turn, kind, expected, recorded in rows:
        print("| %s | %s | %s | %s |" % ("fresh home" if turn == 0 else "after a restart", kind, expected, recorded))
    print("Watch History cards:", cards)
    for turn, kind, expected, _ in rows:
        title = expected.split(" S")[0] if kind == "episode" else expected
        assert any(title in card for card in cards), "no Watch History card for %s %r: %s" % (kind, title, cards)
    print("phone plays recorded: OK")


if __name__ == "__main__":
    main()
