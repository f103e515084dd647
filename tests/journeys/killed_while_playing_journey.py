#!/usr/bin/env python3
"""Trouble: the program is killed (SIGKILL) while a live channel plays. The
user starts it again and the same channel plays, through the local proxy,
without a key pressed; the stores open whole.

Usage: killed_while_playing_journey.py ORVEL_BINARY FIXTURE_BINARY ARTEFACT_ROOT
"""
import os
import re
import signal
import sys

from journey import Journey, add_playlist_from_first_run, is_green, share_of, video_box
from orvel_run import wait_for

PLAYLIST = "Fixture Playlist"
PROXIED = re.compile(r"Using local IPTV proxy at http://127\.0\.0\.1:\d+/live/\d+/(\d+)")



def main():
    orvel, fixture, artefacts = (os.path.abspath(a) for a in sys.argv[1:4])
    with Journey("killed_while_playing", orvel, fixture, artefacts) as j:
        playlist = j.session.fixture.provider(PLAYLIST)
        j.start()
        j.wait_log("No providers found, setting bodyWidget to FirstTime.")
        add_playlist_from_first_run(j, playlist)
        j.keys("Left")
        j.wait_log("LIST_LEVELS top list")
        mark = j.log_mark()
        j.keys("Right", "Right", "Down", "Return")  # the guide panel's second channel: green
        played = wait_for("the second channel through the proxy", lambda: PROXIED.search(j.log_since(mark)))
        channel = played.group(1)
        j.step("The second channel plays: green", lambda shot: share_of(shot, video_box(shot), is_green) > 0.8)
        # Its playback state is saved while it plays.
        j.wait_log_since(mark, "PlaybackService: Saved complete state.")

        j.run.process.send_signal(signal.SIGKILL)
        j.run.process.wait()
        j.session.stop_orvel()

        run = j.start()
        wait_for("the start-up's restore decision", lambda: "initState: Playback restored." in run.text() or
                 "No valid playback state found to restore." in run.text())
        assert "initState: Playback restored." in run.text(), "nothing restored after the kill"
        again = wait_for("the channel handed to the proxy again", lambda: PROXIED.search(run.text()))
        assert again.group(1) == channel, "restored channel %s, played %s" % (again.group(1), channel)
        j.step("Started again after the kill: the same channel plays",
               lambda shot: share_of(shot, video_box(shot), is_green) > 0.8)
        j.sweep()
    print("killed-while-playing journey: OK")


if __name__ == "__main__":
    main()
