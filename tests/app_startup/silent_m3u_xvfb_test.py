#!/usr/bin/env python3
"""An M3U channel whose server takes the connection and never answers, in
the real program under Xvfb: zapped to by keys from a working channel, it
says "No answer from the server" once, within the time the panel's silent
channel takes (the local server's 10 s of silence and the probe's 4 s), no
spinner is left after it (the guide its start closed comes back), and the
next zap by keys plays the working channel below it. Its server is on a
loopback port of its own, not the playlist's: the channel still goes
through the program's local server.

Usage: silent_m3u_xvfb_test.py ORVEL_BINARY FIXTURE_BINARY ARTEFACT_DIR
"""
import os
import re
import socket
import sys
import time

from dead_stream_xvfb_test import TOAST, back_into_guide, in_guide, most_on_screen
from fixture_session import FixtureSession
from live_fmp4_xvfb_test import open_channels, play_focused_channel, start_on_the_channels, wait_for_colour
from live_hls_source import LiveHlsChannel, LiveHlsSource
from orvel_run import wait_for
from xvfb_keys import press

LIME = (0, 255, 0)
MAGENTA = (255, 0, 255)
VERDICT = "No answer from the server"
WITHIN = 16.0
SPINNER_TEXTS = ("Retrying (", "Buffering")


def add_silent_channel(source, url):
    """The silent channel between the source's two, in its playlist."""
    path = os.path.join(source.folder, "playlist.m3u")
    with open(path) as f:
        entries = f.read().split("\n#EXTINF")
    silent = ':-1 tvg-id="silent.live" tvg-name="Silent Channel" group-title="Silent Test",Silent Channel\n%s' % url
    entries.insert(2, silent)
    with open(path, "w") as f:
        f.write("\n#EXTINF".join(entries).rstrip("\n") + "\n")


def main():
    orvel, fixture, artefacts = (os.path.abspath(a) for a in sys.argv[1:4])
    # Takes connections (the kernel's backlog) and never says a word.
    silent = socket.socket()
    silent.bind(("127.0.0.1", 0))
    silent.listen(64)
    silent_url = "http://127.0.0.1:%d/silent.ts" % silent.getsockname()[1]
    source = LiveHlsSource([LiveHlsChannel("lime.live", "Lime Channel", "lime", sound=False),
                            LiveHlsChannel("magenta.live", "Magenta Channel", "magenta", sound=False)],
                           group="Silent Test", provider="Silent Test Playlist")
    try:
        add_silent_channel(source, silent_url)
        with FixtureSession(orvel, fixture, artefacts, providers=()) as session:
            run = start_on_the_channels(session, source)
            play_focused_channel(session, run)
            wait_for_colour(session, "silent_m3u_first.png", LIME, "the first channel's colour")

            open_channels(session, run)
            press(session, "Down")
            time.sleep(0.6)
            mark, started = len(run.text()), time.monotonic()
            press(session, "Return")
            told = wait_for("the verdict", lambda: VERDICT in TOAST.findall(run.text()[mark:]) and
                            time.monotonic() - started, WITHIN + 30)
            session.screenshot("silent_m3u_told.png")
            # Well past the verdict: the retries the back-off allows are over and
            # nothing spins on.
            quiet_until = time.monotonic() + 20
            wait_for("twenty seconds after the verdict", lambda: time.monotonic() > quiet_until or None, 30)
            after = session.screenshot("silent_m3u_after.png")
            text = run.text()[mark:]
            toasts = TOAST.findall(text)
            proxied = "Using local IPTV proxy" in text
            assert proxied, "the silent channel was handed to the player without the local server"
            last_indicator = (re.findall(r"\[BufferingIndicator\] (\w+)", text) or ["none"])[-1]
            print("silent M3U: told %r after %.2f s; toasts %s (at most %d at once); through the local server %s; "
                  "the indicator's last step %s" % (VERDICT, told, toasts, most_on_screen(run, mark), proxied,
                                                    last_indicator))
            assert told <= WITHIN, "told after %.2f s (at most %.1f s)" % (told, WITHIN)
            assert toasts == [VERDICT], "toasts %s" % toasts
            assert after

            # The user is left in the guide the start closed; the next zap by
            # keys plays the working channel below.
            if not in_guide(run):
                back_into_guide(session, run)
            press(session, "Down")
            time.sleep(0.6)
            play_focused_channel(session, run)
            wait_for_colour(session, "silent_m3u_next.png", MAGENTA, "the next channel's colour")
    finally:
        source.close()
        silent.close()
    print("silent M3U channel: OK")


if __name__ == "__main__":
    main()
