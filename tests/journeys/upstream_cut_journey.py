#!/usr/bin/env python3
"""Trouble: the upstream of the playing channel is cut for a few seconds (the
fixture closes its viewers' connections and answers 503 meanwhile). The user
sees the picture stop, and it plays again once the upstream is back, on the
same connection to the local proxy, without a key pressed.

Usage: upstream_cut_journey.py ORVEL_BINARY FIXTURE_BINARY ARTEFACT_ROOT
"""
import json
import os
import re
import sys
import time
import urllib.request

from journey import Journey, add_playlist_from_first_run, clip_colour, video_box
from orvel_run import TIMEOUT, wait_for

PLAYLIST = "Fixture Playlist"
PROXIED = re.compile(r"Using local IPTV proxy at (http://127\.0\.0\.1:(\d+))/live/(\d+)/(\d+)")
CUT_MS = 6000
# The picture is back within this long of the upstream's return.
BACK_WITHIN_S = 10


def fetch_json(url):
    with urllib.request.urlopen(url, timeout=TIMEOUT) as answer:
        return json.load(answer)


def main():
    orvel, fixture, artefacts = (os.path.abspath(a) for a in sys.argv[1:4])
    with Journey("upstream_cut", orvel, fixture, artefacts) as j:
        playlist = j.session.fixture.provider(PLAYLIST)
        first = playlist["live_categories"][0]["first"][0]
        j.start()
        j.wait_log("No providers found, setting bodyWidget to FirstTime.")
        add_playlist_from_first_run(j, playlist)
        j.keys("Left")
        j.wait_log("LIST_LEVELS top list")
        mark = j.log_mark()
        j.keys("Right", "Right", "Return")
        played = wait_for("the first channel through the proxy", lambda: PROXIED.search(j.log_since(mark)), 60)
        proxy, session = played.group(1), "%s_%s" % (played.group(3), played.group(4))
        j.step("The first channel plays: %s" % first["colour"],
               lambda shot: clip_colour(shot, video_box(shot)) == first["colour"])
        stats_url = "%s/debug/live/%s" % (proxy, session)
        wait_for("the session steady", lambda: fetch_json(stats_url)["state"] == "STEADY", 30)

        # The channel's upstream goes down for a while, then comes back.
        host_mark = j.log_mark()
        cut = urllib.request.urlopen(j.session.fixture.manifest["control"] + "cut?colour=%s&ms=%d"
                                     % (first["colour"], CUT_MS), timeout=TIMEOUT)
        cut.read()
        cut_at = time.monotonic()
        received = fetch_json(stats_url)["total_bytes_received"]
        j.step("The upstream cut: the picture stops")
        wait_for("the cut over", lambda: time.monotonic() - cut_at > CUT_MS / 1000.0 or None, CUT_MS / 1000.0 + 5)

        # Back: the proxy reconnects on its own and the same player plays on.
        def playing_again(shot):
            stats = fetch_json(stats_url)
            return (stats["state"] == "STEADY" and stats["total_bytes_received"] > 0 and
                    clip_colour(shot, video_box(shot)) == first["colour"])
        j.step("The upstream back: the channel plays again", playing_again, timeout=BACK_WITHIN_S)
        log = j.log_since(host_mark)
        assert "relaunchLastVideoURL" not in log or "Using local IPTV proxy" not in log, log[-2000:]
        print("received before the cut %d, stats now %s" % (received, fetch_json(stats_url)))
        j.sweep()
    print("upstream cut journey: OK")


if __name__ == "__main__":
    main()
