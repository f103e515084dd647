#!/usr/bin/env python3
"""A zap ends only the zapping player's session, in the real program under
Xvfb over the fixture panel.

The program plays the panel's channel B from the guide and ffmpeg joins it
through the program's local server for 60 s; the program zaps by keys to A,
then from A to C and back to A. ffmpeg reads its 60 s to the end without an
error, on the one upstream connection of B; each zap plays the next
channel's colour, and ends the session the program left when nobody else
reads it (its debug route is gone).

Usage: zap_beside_reader_xvfb_test.py ORVEL_BINARY FIXTURE_BINARY ARTEFACT_DIR
"""
import os
import re
import subprocess
import sys
import time
import urllib.error
import urllib.request

from back_focus_xvfb_test import SHEET_CLOSED, play_the_guides_first_channel
from dead_stream_xvfb_test import back_into_guide, colour_share, core_port, requests_for, rgb_of, video_box
from fixture_session import PANEL, FixtureSession
from orvel_run import wait_for
from xvfb_keys import press

READ_SECONDS = 60
LAUNCHED = re.compile(r"launchVideoURL: Using local IPTV proxy at http://127\.0\.0\.1:\d+/live/(\d+)/(\d+)")


def session_alive(run, provider_id, stream_id):
    """The local server still runs the session: its debug route answers its
    statistics (without it, the web console's page answers the path)."""
    url = "http://127.0.0.1:%d/debug/live/%d_%d" % (core_port(run), provider_id, stream_id)
    try:
        with urllib.request.urlopen(url, timeout=10) as answer:
            return answer.read().startswith(b'{"state":')
    except urllib.error.HTTPError:
        return False


def zap(session, run, key, rows, channel, shot):
    """From the bare video: the guide, `rows` presses of `key`, Select; waits
    for `channel` handed to the player and its colour in the video area."""
    back_into_guide(session, run)
    for _ in range(rows):
        press(session, key)
        time.sleep(0.6)
    mark = len(run.text())
    press(session, "Return")
    wait_for("channel %d handed to the player" % channel["stream_id"], lambda: any(
        int(found[1]) == channel["stream_id"] for found in LAUNCHED.findall(run.text()[mark:])) or None, 20)
    path = os.path.join(session.artefacts, shot)
    wait_for("channel %d's colour in the video area" % channel["stream_id"], lambda: colour_share(
        session.screenshot(shot), rgb_of(channel["rgb"]), video_box(path)) > 0.8 or None, 60)
    # The start's compact sheet holds the keys until it closes by itself.
    wait_for("the start's sheet closed", lambda: SHEET_CLOSED in run.text()[mark:] or None, 60)


def main():
    orvel, fixture, artefacts = (os.path.abspath(a) for a in sys.argv[1:4])
    reader = None
    with FixtureSession(orvel, fixture, artefacts, providers=(PANEL,)) as session:
        try:
            run = session.start_with_lists_settled()
            a, b, c = session.fixture.provider(PANEL)["live_categories"][0]["first"][:3]
            play_the_guides_first_channel(session, run, "zap_reader_a.png")
            provider_id = int(LAUNCHED.findall(run.text())[-1][0])
            assert int(LAUNCHED.findall(run.text())[-1][1]) == a["stream_id"]

            # B: the program plays it, ffmpeg joins it through the local server.
            zap(session, run, "Down", 1, b, "zap_reader_b.png")
            reader_url = "http://127.0.0.1:%d/live/%d/%d" % (core_port(run), provider_id, b["stream_id"])
            asked = "Handling HTTP request: /live/%d/%d" % (provider_id, b["stream_id"])
            before = run.text().count(asked)
            # The picture only: the fixture's clip loops, and its sound's
            # time stamps repeat where it starts over.
            reader = subprocess.Popen(["timeout", str(READ_SECONDS + 90), "ffmpeg", "-v", "error", "-nostdin",
                                       "-progress", "pipe:1", "-i", reader_url, "-map", "0:v", "-t",
                                       str(READ_SECONDS), "-f", "null", "-"],
                                      stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
            wait_for("ffmpeg reading B", lambda: run.text().count(asked) > before or None, 30)
            time.sleep(3)  # well into its reading

            # The program leaves B to ffmpeg, then zaps A -> C -> A.
            zap(session, run, "Up", 1, a, "zap_reader_back_to_a.png")
            assert session_alive(run, provider_id, b["stream_id"]), "the zap from B ended ffmpeg's session"
            zap(session, run, "Down", 2, c, "zap_reader_c.png")
            wait_for("A's session ended by the zap", lambda: not session_alive(run, provider_id, a["stream_id"])
                     or None, 20)
            zap(session, run, "Up", 2, a, "zap_reader_a_again.png")
            wait_for("C's session ended by the zap", lambda: not session_alive(run, provider_id, c["stream_id"])
                     or None, 20)
            assert session_alive(run, provider_id, b["stream_id"]), "the zaps ended ffmpeg's session of B"
            assert reader.poll() is None, "ffmpeg ended early: " + reader.communicate()[1][:2000]

            progress, errors = reader.communicate(timeout=READ_SECONDS + 120)
            read = max([int(t) for t in re.findall(r"out_time_us=(\d+)", progress)] or [0]) / 1e6
            b_requests = requests_for(session, "live", b["stream_id"])
            print("reader of B: exit %s, %.1f s read, errors %r; panel requests for B %d"
                  % (reader.returncode, read, errors.strip()[:500], b_requests))
            assert reader.returncode == 0 and not errors.strip(), \
                "ffmpeg reading B beside the zaps: exit %s, %s" % (reader.returncode, errors.strip()[:2000])
            assert read >= READ_SECONDS - 1, "ffmpeg's stream of B ended after %.1f s" % read
            assert b_requests == 1, "B's upstream was opened %d times: its session was cut" % b_requests
            # Its last reader gone, the session the program left ends too.
            wait_for("B's session ended after ffmpeg", lambda: not session_alive(run, provider_id, b["stream_id"])
                     or None, 20)
            # The next key still works: the lists open over the playing channel.
            back_into_guide(session, run)
            session.screenshot("zap_reader_guide_after.png")
        finally:
            if reader and reader.poll() is None:
                reader.kill()
    print("zap beside a reader: OK")


if __name__ == "__main__":
    main()
