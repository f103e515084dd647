#!/usr/bin/env python3
"""Trouble: the upstream of the playing channel is cut for a few seconds (the
fixture closes its viewers' connections and answers 503 meanwhile). The user
sees the picture stop, and it plays again once the upstream is back, without
a key pressed: the proxy holds the player over the cut and refills, or the
program retries the channel (with the retry look). It must not freeze for
good, nor give up.

Usage: upstream_cut_journey.py ORVEL_BINARY FIXTURE_BINARY ARTEFACT_ROOT
"""
import os
import re
import sys
import time
import urllib.request

from journey import Journey, add_playlist_from_first_run, clip_colour, share_of, size_of, video_box
from orvel_run import TIMEOUT, wait_for

PLAYLIST = "Fixture Playlist"
PROXIED = re.compile(r"Using local IPTV proxy at http://127\.0\.0\.1:\d+/live/\d+/\d+")
PLAYING = re.compile(r"control_status updated: is_playing=true position=(\d+)")
RETRIED = re.compile(r"relaunchLastVideoURL: Relaunching: [^,]+")
# The player's buffer full again after a stall: it plays on.
REFILLED = re.compile(r"onBuffering level: 100%, isActivelyBuffering: false")
CUT_MS = 6000
# The picture back within 10 s of the upstream's return: the proxy's
# reconnect and refill, or the program's retry.
BACK_WITHIN_S = 10
# The player's clock, as the web console reads it, is pushed about once a
# second and only moves some seconds after the player's own refill: a bound
# for it running again, not a speed figure.
CLOCK_WITHIN_S = 30


def retry_look(shot):
    """The retry panel below the middle of the video ("Retrying (n/7)..."): dark over the clip."""
    width, height = size_of(shot)
    box = (width // 2 - 120, int(height * 0.585), width // 2 + 120, int(height * 0.635))
    return share_of(shot, box, lambda p: p[0] < 120 and p[1] < 60 and p[2] < 60, step=4) > 0.6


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
        wait_for("the first channel through the proxy", lambda: PROXIED.search(j.log_since(mark)), 60)
        j.step("The first channel plays: %s" % first["colour"],
               lambda shot: clip_colour(shot, video_box(shot)) == first["colour"])

        # The channel's upstream goes down for a while, then comes back.
        mark = j.log_mark()
        cut = urllib.request.urlopen(j.session.fixture.manifest["control"] + "cut?colour=%s&ms=%d"
                                     % (first["colour"], CUT_MS), timeout=TIMEOUT)
        cut.read()
        cut_at = time.monotonic()
        j.step("The upstream cut: the picture stops")
        wait_for("the cut over", lambda: time.monotonic() - cut_at > CUT_MS / 1000.0 or None, CUT_MS / 1000.0 + 5)
        back = j.log_mark()

        # Back, without a key pressed: the channel's colour on the screen, no
        # retry look, and the player playing on (its buffer refilled after
        # the stall, or its clock already running again); then its clock
        # running (the program's status, as its web console reads it).
        def clock_runs():
            positions = [int(p) for p in PLAYING.findall(j.log_since(back))]
            return any(b > a for a, b in zip(positions, positions[1:]))

        def playing_again(shot):
            return ((REFILLED.search(j.log_since(back)) or clock_runs()) and not retry_look(shot) and
                    clip_colour(shot, video_box(shot)) == first["colour"])
        j.step("The upstream back: the channel plays again", playing_again, timeout=BACK_WITHIN_S)
        print("picture back %.1f s after the upstream returned" % (time.monotonic() - cut_at - CUT_MS / 1000.0))
        wait_for("the player's clock running again", lambda: clock_runs() or None, CLOCK_WITHIN_S)
        log = j.log_since(mark)
        assert "giving up" not in log, "the program gave up on a channel that came back"
        # The proxy held the player over the cut, or the program retried it
        # (with the retry look); either way no key was pressed.
        retried = RETRIED.search(log)
        print("recovered %s" % ("by the program's retry: " + retried.group(0) if retried else "through the proxy's reconnect"))
        j.sweep()
    print("upstream cut journey: OK")


if __name__ == "__main__":
    main()
