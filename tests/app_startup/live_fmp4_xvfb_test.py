#!/usr/bin/env python3
"""A live fMP4 (CMAF) HLS channel in the real program under Xvfb, played by
keys through the program's own proxy: its colour fills the video area when
the program is its only viewer, and again when the program comes back to it
as a second viewer, long after the proxy's buffer has moved past the
channel's initialisation section (the channel runs at 2 MB/s). Between the
two, the program zaps to another channel and ffmpeg takes the fMP4 channel up
through the program's proxy; 20 s later the program zaps back and joins it,
and ffmpeg reads its 30 s without an error. The answer says it is MP4.

Usage: live_fmp4_xvfb_test.py ORVEL_BINARY FIXTURE_BINARY ARTEFACT_DIR
"""
import os
import re
import subprocess
import sys
import time
import urllib.request

from fixture_session import FixtureSession, write_legacy_providers
from live_hls_source import LiveHlsChannel, LiveHlsSource
from no_sound_live_e2e_test import share_near, video_box
from orvel_run import wait_for
from xvfb_keys import press, settled_after

MAGENTA = (255, 0, 255)
LIME = (0, 255, 0)
PROXY_URL = re.compile(r"launchVideoURL: Using local IPTV proxy at (http://127\.0\.0\.1:\d+/live/\S+)")
PLAYER_ERROR = "NativeAppCommunication: Player error:"


def start_on_the_channels(session, source):
    """Starts the program on `source`'s playlist alone and walks to its
    channels, the first focused: answers the run."""
    write_legacy_providers(session.folders, [source.details()])
    run = session.start_orvel()
    run.wait_line("Home shell first frame painted")
    run.wait_line("Received catalog phase 'fullReady'")
    settled_after(run, "Categories loaded - auto-opening list_levels")
    press(session, "Right")  # top list -> categories
    press(session, "Right")  # categories -> the channels, the first focused
    return run


def play_focused_channel(session, run):
    """Return on the focused channel, until the program hands one to its
    player through its proxy: answers the proxy's address of that channel."""
    seen = len(PROXY_URL.findall(run.text()))
    for attempt in range(3):
        press(session, "Return")
        try:
            return wait_for("a channel handed to the player",
                            lambda: (PROXY_URL.findall(run.text())[seen:] or [None])[0], 20)
        except AssertionError:
            if attempt == 2:
                raise


def open_channels(session, run, tries=3):
    """Left on the video opens the browse lists on the playing channel's row
    (a Left that the lists' own build takes opens nothing: press again)."""
    for attempt in range(tries):
        seen = run.text().count("LIST_LEVELS top list")
        press(session, "Left")
        try:
            wait_for("the browse lists", lambda: run.text().count("LIST_LEVELS top list") > seen or None, 20)
            break
        except AssertionError:
            if attempt == tries - 1:
                raise
    settled_after(run, "LIST_LEVELS top list")
    session.screenshot("live_fmp4_lists.png")


def wait_for_colour(session, name, colour, what):
    shot = os.path.join(session.artefacts, name)

    def shows():
        session.screenshot(name)
        return share_near(shot, colour, video_box(shot)) > 0.8 or None
    wait_for(what, shows, 60)


def main():
    orvel, fixture, artefacts = (os.path.abspath(a) for a in sys.argv[1:4])
    source = LiveHlsSource([LiveHlsChannel("fmp4.live", "Fmp4 Channel", "magenta", segments="fmp4", bitrate="16M",
                                           sound=False),
                            LiveHlsChannel("ts.live", "Ts Channel", "lime", sound=False)],
                           group="Live Kinds", provider="Live Kinds Playlist")
    joiner = None
    try:
        with FixtureSession(orvel, fixture, artefacts, providers=()) as session:
            run = start_on_the_channels(session, source)

            # Alone: the program is the channel's only viewer.
            fmp4_url = play_focused_channel(session, run)
            played_at = time.monotonic()
            wait_for_colour(session, "live_fmp4_alone.png", MAGENTA, "the fMP4 channel's colour, alone")
            with urllib.request.urlopen(fmp4_url, timeout=30) as answer:
                kind = answer.headers.get("Content-Type")
            assert kind == "video/mp4", "the live fMP4 channel is answered as %r" % kind

            # The program zaps away; ffmpeg takes the channel up through the
            # program's proxy and reads 30 s.
            open_channels(session, run)
            press(session, "Down")
            ts_url = play_focused_channel(session, run)
            assert ts_url != fmp4_url, "Down and Return played the same channel again"
            wait_for_colour(session, "live_fmp4_other_channel.png", LIME, "the other channel's colour")
            joiner = subprocess.Popen(["timeout", "90", "ffmpeg", "-v", "error", "-nostdin", "-i", fmp4_url,
                                       "-t", "30", "-f", "null", "-"],
                                      stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
            joined_at = time.monotonic()
            # The program comes back 20 s later as the second viewer, the
            # proxy's buffer long past the section.
            wait_for("20 s of ffmpeg reading", lambda: time.monotonic() - joined_at >= 20 or None, 30)
            assert joiner.poll() is None, "ffmpeg ended early: " + joiner.communicate()[0][:2000]
            open_channels(session, run)
            press(session, "Up")
            again = play_focused_channel(session, run)
            assert again == fmp4_url, "Up and Return played %s, not the fMP4 channel" % again
            wait_for_colour(session, "live_fmp4_second_viewer.png", MAGENTA,
                            "the fMP4 channel's colour, as the second viewer")

            output, _ = joiner.communicate(timeout=120)
            assert joiner.returncode == 0 and not output.strip(), \
                "ffmpeg joining at 20 s: exit %s, %s" % (joiner.returncode, output.strip()[:2000])
            text = run.text()
            assert PLAYER_ERROR not in text, "the player reported an error: " + \
                re.findall(re.escape(PLAYER_ERROR) + ".*", text)[0]
            assert "Playback issue detected" not in text
    finally:
        if joiner and joiner.poll() is None:
            joiner.kill()
        source.close()
    print("live fMP4: OK")


if __name__ == "__main__":
    main()
