#!/usr/bin/env python3
"""A live channel on a machine without working sound, in the real program
under Xvfb: no sound server answers and ALSA names no device, so the
player's sound output never plays a buffer while the pictures go on. The
channel is played by keys and watched for a minute: its colour fills the
video area all along, the player reports no error, and the window never
relaunches the stream.

"hls": a live HLS channel that ffmpeg writes in real time (1 s segments,
       a sliding playlist), listed in an M3U playlist; both served on
       127.0.0.1.
"ts":  the fixture playlist's first channel, an endless MPEG-TS relay.

Usage: no_sound_live_e2e_test.py ORVEL_BINARY FIXTURE_BINARY ARTEFACT_DIR hls|ts
"""
import os
import re
import shutil
import sys
import time

from fixture_session import PLAYLIST, FixtureSession, write_legacy_providers
from live_hls_source import LiveHlsChannel, LiveHlsSource
from orvel_run import pixels_of, wait_for
from xvfb_keys import press

WATCH_SECONDS = 60
LIME = (0, 255, 0)
LAUNCH = "launchVideoURL: Proceeding with internal player."
RELAUNCH = "relaunchLastVideoURL: Relaunching"
PLAYER_ERROR = "NativeAppCommunication: Player error:"


def no_sound_environment(root):
    """What a player finds on a machine without working sound."""
    folder = os.path.join(root, "no-sound")
    os.makedirs(folder, exist_ok=True)
    alsa = os.path.join(folder, "alsa.conf")
    open(alsa, "w").close()
    return {"PULSE_SERVER": "unix:" + os.path.join(folder, "nothing-listens-here"), "ALSA_CONFIG_PATH": alsa}


def share_near(path, rgb, box, tolerance=60):
    _, _, pixel = pixels_of(path)
    x0, y0, x1, y1 = box
    points = [(x, y) for y in range(y0, y1, 8) for x in range(x0, x1, 8)]
    return sum(1 for x, y in points if all(abs(a - b) <= tolerance for a, b in zip(pixel(x, y), rgb))) / len(points)


def video_box(path):
    """The right part of the video area: clear of the browse lists a start may open."""
    width, height, _ = pixels_of(path)
    return (int(width * 0.62), height // 5, int(width * 0.92), height // 2)


def rgb_of(hex_text):
    value = hex_text.lstrip("#")
    return tuple(int(value[i:i + 2], 16) for i in (0, 2, 4))


def main():
    orvel, fixture, artefacts = (os.path.abspath(a) for a in sys.argv[1:4])
    mode = sys.argv[4]
    hls = LiveHlsSource([LiveHlsChannel("soundless.hls", "Soundless HLS", "lime")], group="Sound Test",
                        provider="Sound Test Playlist") if mode == "hls" else None
    try:
        with FixtureSession(orvel, fixture, artefacts, providers=() if hls else (PLAYLIST,)) as session:
            if hls:
                write_legacy_providers(session.folders, [hls.details()])
                colour = LIME
            else:
                first = session.fixture.provider(PLAYLIST)["live_categories"][0]["first"][0]
                colour = rgb_of(first["rgb"])
            from xvfb_keys import settled_after
            run = session.start_orvel(no_sound_environment(session.folders.root))
            run.wait_line("Home shell first frame painted")
            run.wait_line("Received catalog phase 'fullReady'")
            settled_after(run, "Categories loaded - auto-opening list_levels")
            press(session, "Right")  # top list -> categories
            press(session, "Right")  # categories -> the channels
            for attempt in range(3):
                press(session, "Return")
                try:
                    wait_for("the channel handed to the player", lambda: LAUNCH in run.text(), 20)
                    break
                except AssertionError:
                    if attempt == 2:
                        raise
            shot_name = "no_sound_%s.png" % mode
            shot = os.path.join(artefacts, shot_name)

            def shows_colour():
                session.screenshot(shot_name)
                return share_near(shot, colour, video_box(shot)) > 0.8 or None
            wait_for("the channel's colour in the video area", shows_colour, 60)
            launches = run.text().count(LAUNCH)

            # A minute of watching, a look every few seconds.
            looks, wrong = 0, []
            end = time.monotonic() + WATCH_SECONDS
            while time.monotonic() < end:
                looked_at = time.monotonic()
                session.screenshot(shot_name)
                looks += 1
                share = share_near(shot, colour, video_box(shot))
                if share <= 0.8:
                    wrong.append("%.0f s: %.2f" % (looked_at - (end - WATCH_SECONDS), share))
                    shutil.copy(shot, os.path.join(artefacts, "no_sound_%s_wrong_%d.png" % (mode, looks)))
                time.sleep(max(0.0, 3.0 - (time.monotonic() - looked_at)))
            text = run.text()
            assert looks >= 10, "only %d looks in a minute" % looks
            assert not wrong, "the channel's colour was gone at %s" % ", ".join(wrong)
            assert PLAYER_ERROR not in text, "the player reported an error: " + \
                re.findall(re.escape(PLAYER_ERROR) + ".*", text)[0]
            assert RELAUNCH not in text, "the window relaunched the stream"
            assert text.count(LAUNCH) == launches, "the stream was launched again"
            assert "Playback issue detected" not in text
    finally:
        if hls:
            hls.close()
    print("no-sound live %s: OK (%d looks)" % (mode, looks))


if __name__ == "__main__":
    main()
