#!/usr/bin/env python3
"""A provider added from the phone reaches the TV, and its channel plays.

The real program under Xvfb with the fixture panel; the web console in
headless Chromium (shared_native/tests/web_console/phone.mjs) signed in from
127.0.0.2 as a phone on the network. The phone adds the fixture's M3U
playlist: the core syncs it and says so on its socket, and the running
program lists the new provider (its providers list and its drawer) without a
restart. The phone then finds one of the playlist's channels with the
console's search and plays it: the id it sends is the channel's 64-bit id to
the last digit (a JavaScript number would round it), and the program plays
that channel through its local proxy. Screenshots of both sides are kept.

Usage: phone_provider_xvfb_test.py ORVEL_BINARY FIXTURE_BINARY NODE CHROMIUM ARTEFACT_DIR
"""
import json
import os
import re
import subprocess
import sys

from console_phone import ConsolePhone, local_server_port
from fixture_session import PANEL, PLAYLIST, FixtureSession
from orvel_run import TIMEOUT, pixels_of, wait_for
from xvfb_keys import changed, press, settled_after

PASSCODE = "ph12"


def main():
    orvel, fixture, node, chromium, artefacts = (os.path.abspath(a) for a in sys.argv[1:6])
    with FixtureSession(orvel, fixture, artefacts, providers=(PANEL,)) as session:
        run = session.start_with_lists_settled()
        port = local_server_port(run)
        base = "http://127.0.0.1:%d" % port
        phone = ConsolePhone(node, chromium, port, PASSCODE, artefacts)

        playlist = session.fixture.provider(PLAYLIST)
        added = phone("add-m3u", PLAYLIST, playlist["m3u_url"])
        assert added["added"].get("success") is True, added

        # The TV reads its providers again when the core says they changed,
        # and once more when the new provider's sync has ended.
        run.wait_line("[CoreChangeFollower] The core changed its providers")
        wait_for("the TV's provider list with the phone's provider",
                 lambda: "Loaded 2 providers from native store." in run.text() or None)
        wait_for("the playlist's sync reaching the TV", lambda: run.text().count(
            "Received catalog phase 'fullReady'") >= 2 or None)
        settled_after(run, "[CoreChangeFollower]")
        settled_after(run, "Categories loaded - auto-opening list_levels")
        session.screenshot("tv_1_lists_with_the_phones_provider.png")
        press(session, "Escape")
        width, height, _ = pixels_of(session.screenshot("tv_2_home.png"))
        before = os.path.join(artefacts, "tv_2_home.png")
        press(session, "Right")  # the menu drawer: a row per provider
        right = (int(width * 0.62), 40, width - 10, height - 40)
        area = ((right[2] - right[0]) // 4) * ((right[3] - right[1]) // 4)
        wait_for("the right drawer", lambda: changed(
            before, session.screenshot("tv_2_drawer_with_the_phones_provider.png"), right) > area // 2 or None)
        press(session, "Escape")

        # A channel of the playlist from the phone's search, by the id it sent.
        channel = playlist["live_categories"][0]["first"][0]["name"]
        sent = phone("play-search", channel, channel, PLAYLIST)["play"]
        assert sent.get("provider") == PLAYLIST, sent
        stored = subprocess.run(["curl", "-s", "--max-time", "10", "-X", "POST", "-H", "Content-Type: application/json",
                                 "-d", json.dumps({"query": channel, "contentTypes": ["live"]}),
                                 base + "/api/v1/search"], capture_output=True, text=True, timeout=TIMEOUT).stdout
        exact = re.findall(r'"sourceStreamId":\s*(\d+)', stored)
        assert exact and str(sent["id"]) in exact, (sent, stored)
        url = wait_for("the phone's channel reaching the player", lambda: (re.findall(
            r"executePlayContent live launched (http://127\.0\.0\.1:%d/live/\S+)" % port, run.text()) or [None])[-1])
        assert str(sent["id"]) in url, (url, sent)
        assert "No URL found" not in run.text()
        session.screenshot("tv_3_playing_the_phones_channel.png")
        print("channel id sent by the phone:", sent["id"], "(beyond 2^53: %s)" % (int(sent["id"]) > 2 ** 53))
    print("phone provider end-to-end: OK")


if __name__ == "__main__":
    main()
