#!/usr/bin/env python3
"""A provider deleted from the phone while its movie plays on the TV: the
real program under Xvfb over two fixture panels. The phone starts the
second panel's first movie; once its position has been written, the phone
deletes that panel (DELETE /api/v1/providers/NAME). The TV stops the movie
(its status says nothing plays), writes no more positions for it in the
next 10 s, and the keys still work: Left on the bare video opens the lists,
and Watch History, reached by keys, names the removed panel on the movie's
card, which the remaining panel's copy of the same movie would not be told
apart from otherwise. What was seen is printed.

Usage: deleted_provider_xvfb_test.py ORVEL_BINARY FIXTURE_BINARY ARTEFACT_DIR
"""
import os
import re
import subprocess
import sys
import time
import urllib.parse

from dead_stream_xvfb_test import core_port, open_watch_history, phone
from fixture_session import PANEL, SECOND_PANEL, FixtureSession
from orvel_run import TIMEOUT, wait_for
from xvfb_keys import focus_now

MOVIE_WRITE = re.compile(r"_updateWatchHistoryAsMovie: (.*) at (\d+) ms")
STOPPED = "stopWhatPlaysFrom: provider %s was removed, its playback stops"


def delete_provider(run, name):
    url = "http://127.0.0.1:%d/api/v1/providers/%s" % (core_port(run), urllib.parse.quote(name))
    answer = subprocess.run(["curl", "-s", "--max-time", "10", "-X", "DELETE", "-H", "Content-Type: application/json",
                             "-d", "{}", url], capture_output=True, text=True, timeout=TIMEOUT, check=True)
    return answer.stdout


def main():
    orvel, fixture, artefacts = (os.path.abspath(a) for a in sys.argv[1:4])
    with FixtureSession(orvel, fixture, artefacts, providers=(PANEL, SECOND_PANEL)) as session:
        run = session.start_with_lists_settled()
        movie = session.fixture.provider(SECOND_PANEL)["vod_categories"][0]["first"]
        mark = len(run.text())
        assert phone(run, "/api/play", {"provider": SECOND_PANEL, "type": "movie",
                                        "streamId": movie["stream_id"]})["success"]
        wait_for("the movie's position written", lambda: [w for w in MOVIE_WRITE.findall(run.text()[mark:])
                                                         if int(w[1]) >= 3000] or None, 90)
        session.screenshot("deleted_provider_playing.png")

        answer = delete_provider(run, SECOND_PANEL)
        assert '"success":true' in answer, answer
        run.wait_line(STOPPED % SECOND_PANEL)
        deleted = len(run.text())
        later = time.monotonic() + 10
        wait_for("ten seconds after the deletion", lambda: time.monotonic() > later or None, 15)
        writes_after = MOVIE_WRITE.findall(run.text()[deleted:])
        status = phone(run, "/api/playback/status")
        session.screenshot("deleted_provider_stopped.png")
        focus = focus_now(run)
        cards = open_watch_history(session, run)
        session.screenshot("deleted_provider_history.png")

    print("movie %r of %r; after the deletion: status is_playing=%s item=%r, position writes %s, focus %s"
          % (movie["name"], SECOND_PANEL, status["is_playing"], status["item_name"], writes_after, focus))
    print("Watch History cards:", cards)
    assert not status["is_playing"], status
    assert not writes_after, "positions written for a removed provider: %s" % writes_after
    named = [c for c in cards if c.startswith("movie '") and movie["name"] in c]
    assert named and all(SECOND_PANEL in c for c in named), "the removed panel's card is not named: %s" % cards
    print("deleted provider: OK")


if __name__ == "__main__":
    main()
