#!/usr/bin/env python3
"""A network tuner on a home network: the user, who watches an M3U
playlist, adds the tuner through the right drawer's Add Provider, "HDHomeRun
Tuner" and its form; Save finds the device by broadcast, the tuner's
line-up arrives as a provider of its own, and one of its channels plays
(its colour over the window).

The program, its display, the catalogue fixture and the fixture tuner run
inside the user and network namespace that run_in_private_net.sh makes (lo
and a veth end at 10.77.0.1, the only LAN-like address; nothing leaves
it). The tuner answers discovery on UDP 65001 and its documents at
http://10.77.0.1/; its line-up points at two of the fixture's live clips.
Outside such a namespace the journey skips (77).

Usage: tuner_journey.py ORVEL_BINARY FIXTURE_BINARY ARTEFACT_ROOT FIXTURE_TUNER_BINARY
"""
import json
import os
import subprocess
import sys

from journey import Journey, add_playlist_from_first_run, clip_colour, video_box
from orvel_run import wait_for
from xvfb_keys import settled_after

PLAYLIST = "Fixture Playlist"
TUNER_NAME = "Living Room Tuner"
DEVICE_NAME = "Fixture Tuner"
DEVICE_ID = "1234ABC2"
SKIP = 77


def in_private_namespace():
    """The namespace's address, or None (with the reason on stderr) when this
    process does not run in a namespace of its own that it may change."""
    address = os.environ.get("ORVEL_PRIVATE_NETNS")
    if not address:
        print("tuner journey skipped: not in a private network namespace (run it by its ctest entry)",
              file=sys.stderr)
        return None
    # The program's discovery is a limited broadcast: the namespace routes it
    # over its veth, so the tuner's socket on every address hears it.
    routed = subprocess.run(["ip", "route", "replace", "255.255.255.255/32", "dev", "veth77a"],
                            capture_output=True, text=True)
    if routed.returncode != 0:
        print("tuner journey skipped: no broadcast route in the namespace: " + routed.stderr, file=sys.stderr)
        return None
    return address


class FixtureTuner:
    """The fixture_tuner process, serving the given line-up."""

    def __init__(self, binary, folder, address, lineup):
        self.lineup_path = os.path.join(folder, "tuner-lineup.json")
        with open(self.lineup_path, "w") as f:
            json.dump(lineup, f)
        self.ready_path = os.path.join(folder, "tuner-ready")
        self.log = open(os.path.join(folder, "fixture_tuner.log"), "wb")
        self.process = subprocess.Popen(
            [binary, "--address", address, "--lineup", self.lineup_path, "--ready-file", self.ready_path,
             "--name", DEVICE_NAME, "--device-id", DEVICE_ID], stdout=self.log, stderr=subprocess.STDOUT)

        def ready():
            if self.process.poll() is not None:
                raise AssertionError("fixture_tuner ended (%s)" % self.process.returncode)
            return os.path.exists(self.ready_path) or None
        wait_for("the fixture tuner", ready, 30)

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            self.process.wait(timeout=30)
        self.log.close()


def main():
    orvel, fixture, artefacts, tuner_binary = (os.path.abspath(a) for a in sys.argv[1:5])
    address = in_private_namespace()
    if not address:
        sys.exit(SKIP)
    with Journey("tuner", orvel, fixture, artefacts) as j:
        playlist = j.session.fixture.provider(PLAYLIST)
        # Two of the playlist's clips as the tuner's channels.
        first = playlist["live_categories"][0]["first"]
        channels = [first[1], first[2]]
        lineup = [{"GuideNumber": "5.%d" % (i + 1), "GuideName": "Tuner %s" % c["colour"].title(), "URL": c["url"]}
                  for i, c in enumerate(channels)]
        tuner = FixtureTuner(tuner_binary, j.folder, address, lineup)
        try:
            j.start()
            j.wait_log("No providers found, setting bodyWidget to FirstTime.")
            add_playlist_from_first_run(j, playlist)
            j.step("The playlist added: the video")

            # The right drawer's Add Provider (above the provider), HDHomeRun Tuner.
            j.keys("Right")
            j.step("Right opens the right drawer")
            mark = j.log_mark()
            j.keys("Up", "Return")
            j.step("Add Provider: the kinds of provider")
            j.keys("Down", "Down", "Return")
            j.wait_log_since(mark, "Dialog closed, navigating to AddHomerun")
            j.step("HDHomeRun Tuner: the device form")
            j.fill_form((TUNER_NAME,))
            j.step("The device named")
            j.keys("Down", "Return")  # Save: a discovery on the network first
            j.wait_log_since(mark, "Native discovery found 1 devices")
            j.wait_log_since(mark, 'HDHomeRun provider "%s" saved Device ID: %s.' % (TUNER_NAME, DEVICE_ID))
            j.step("Saved: the tuner found by its broadcast answer")
            j.wait_log_since(mark, "Syncing provider: %s (type: hdhomerun" % TUNER_NAME)
            # The line-up's one category joins the playlist's in the lists.
            j.wait_log_since(mark, "TV categories for 2 providers")
            settled_after(j.run, "Categories loaded - auto-opening list_levels")

            # The browse lists: the tuner's TV under the playlist's.
            j.keys("Left")
            j.step("The browse lists: the tuner's channels beside the playlist's")
            j.keys("Down", "Right")
            j.step("The tuner's TV: its one line-up category")
            j.keys("Right", "Return")
            j.step("Select plays the tuner's first channel: its %s clip" % channels[0]["colour"],
                   lambda shot: clip_colour(shot, video_box(shot)) == channels[0]["colour"])
            j.sweep()
        finally:
            tuner.stop()
    print("tuner journey: OK")


if __name__ == "__main__":
    main()
