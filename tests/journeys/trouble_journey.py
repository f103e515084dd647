#!/usr/bin/env python3
"""Trouble: a new user adds an Xtream panel of another machine and plays a
channel; then the panel goes down (the fixture stops: its streams with it).
The panel is reached through a relay on 127.0.0.2, so the program treats it
as remote: its channel and every retry of it go through the local proxy. The user closes
the window and starts the program again with the panel still down: the
restored channel is dead, and its retries end in a clear state (given up,
no spinner left), not an endless spinner;
the sync fails, and the catalogue of the last sync is still there to
browse.

Usage: trouble_journey.py ORVEL_BINARY FIXTURE_BINARY ARTEFACT_ROOT
"""
import os
import re
import sys
from urllib.parse import urlsplit

from loopback_relay import LoopbackRelay
from journey import PALETTE, Journey, add_panel_from_first_run, cached_pixels, clip_colour, near, share_of, size_of, video_box
from orvel_run import wait_for

PANEL = "Fixture Panel"
PROXIED = re.compile(r"Using local IPTV proxy at http://127\.0\.0\.1:\d+/live/\d+/(\d+)")
def clip_colour_of(p):
    return next((name for name, rgb in PALETTE.items() if near(p, rgb)), None)


# The retries' end; its toast only when no cause was told before it.
GAVE_UP = re.compile(r"videoRetryIfAppropriate: \d+ retries within 45 s, giving up")


def main():
    orvel, fixture, artefacts = (os.path.abspath(a) for a in sys.argv[1:4])
    with Journey("trouble", orvel, fixture, artefacts) as j:
        panel = j.session.fixture.provider(PANEL)
        first = panel["live_categories"][0]["first"][0]
        address = urlsplit(panel["url"])
        relay = LoopbackRelay((address.hostname, address.port))
        j.cleanups.append(relay.stop)
        j.start()
        j.wait_log("No providers found, setting bodyWidget to FirstTime.")
        add_panel_from_first_run(j, dict(panel, url=relay.url))
        j.step("The panel added: the browse lists")
        mark = j.log_mark()
        j.keys("Right", "Right", "Return")
        played = wait_for("the first channel through the proxy", lambda: PROXIED.search(j.log_since(mark)), 60)
        assert int(played.group(1)) == first["stream_id"], played.group(0)
        j.step("The first channel plays", lambda shot: clip_colour(shot, video_box(shot)) == first["colour"])

        # The panel and its streams go down while the channel plays; the user
        # closes the window and starts the program again the next day.
        j.session.fixture.stop()
        relay.stop()
        j.step("The panel gone down while its channel played")
        j.close_window()
        run = j.start()
        j.wait_log("[CatalogBootstrap] Loaded 4 TV categories", timeout=60)

        # The restored channel is dead now: the retries end in a clear state.
        wait_for("the player giving up", lambda: GAVE_UP.search(run.text()), 100)
        assert "relaunchLastVideoURL: Relaunching" in run.text(), "no retry before giving up"
        # The retries took the remote panel's road, through the local proxy.
        assert "NativeAppCommunication: Using native IPTV proxy" in run.text(), "a retry skipped the proxy"

        def settled(shot):
            # No spinner over the middle of the video once the retries end.
            width, height = size_of(shot)
            centre = (width // 2 - 60, height // 2 - 60, width // 2 + 60, height // 2 + 60)
            _, _, pixel = cached_pixels(shot)
            ground = pixel(centre[0], centre[1])
            return share_of(shot, centre, lambda p: near(p, ground, 30), step=4) > 0.97
        j.step("The dead channel given up: a clear message, no endless spinner", settled, timeout=20)
        relaunches = run.text().count("relaunchLastVideoURL: Relaunching")

        j.open_lists()
        def channels_listed(shot):
            # The guide's channel column: the logos of the last sync's channels.
            height = size_of(shot)[1]
            return share_of(shot, (16, height // 3, 56, height - 20),
                            lambda p: clip_colour_of(p) is not None, step=4) > 0.3
        j.step("Left with the panel down: its channels from the last sync, in the guide", channels_listed)
        assert run.text().count("relaunchLastVideoURL: Relaunching") == relaunches, "retried after giving up"
        j.sweep()
    print("trouble journey: OK")


if __name__ == "__main__":
    main()
