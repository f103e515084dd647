#!/usr/bin/env python3
"""The catalogue as a user upgrading from the old preferences meets it: the
real Orvel under Xvfb over the fixture catalogue (two Xtream panels and an M3U
playlist on loopback), as `scripts/run` starts it.

The home holds the providers only in the old "providerDetails" preference.
The first start migrates them into the core once (the preference is gone
afterwards), syncs every provider from its server and shows the home shell.
A second start of the same home asks no server for its catalogue again, and
the switches stored with a provider (HLS on, VOD off) are the ones the first
start saved. Screenshots of both starts are kept in the artefacts folder.

Usage: catalog_e2e_test.py ORVEL_BINARY CATALOG_FIXTURE_BINARY ARTEFACT_DIR
"""
import json
import os
import sys
import urllib.request

from fixture_session import PANEL, PLAYLIST, SECOND_PANEL, FixtureSession, read_preferences
from orvel_run import count_near, wait_for

# What a full catalogue sync asks each provider's server for.
SYNC_KEYS = {PANEL: "get_live_streams", SECOND_PANEL: "get_live_streams", PLAYLIST: "/playlist.m3u"}


def server_port(run):
    line = wait_for("the local server's port", lambda: [
        line for line in run.text().splitlines() if "LocalVodProxyManager: Proxy ready on http://127.0.0.1:" in line])
    return int(line[-1].rsplit(":", 1)[1])


def core_providers(port):
    with urllib.request.urlopen("http://127.0.0.1:%d/api/v1/providers" % port, timeout=30) as answer:
        document = json.loads(answer.read())
    listed = document.get("providers", document) if isinstance(document, dict) else document
    return {provider["name"]: provider for provider in listed}


def check_home(session, name):
    # The loading screen is gone once the home shell's first frame is painted
    # (waited for); what shows is the title band across the top and the
    # browse panel down the left (the guide beside it has blue channel logos,
    # so the loading screen's blue proves nothing here).
    shot = session.screenshot(name)
    assert count_near(shot, (0x44, 0x47, 0x5A), (300, 0, 800, 28), tolerance=24) > 500, name + ": no title band"
    assert count_near(shot, (0x1B, 0x1E, 0x26), (0, 100, 400, 700), tolerance=24) > 10000, name + ": no panel"


def main():
    orvel, fixture, artefacts = (os.path.abspath(a) for a in sys.argv[1:4])
    switches = {SECOND_PANEL: {"m": True, "v": False}}
    with FixtureSession(orvel, fixture, artefacts, switches=switches) as session:
        run = session.start_orvel()
        run.wait_line("Home shell first frame painted")
        run.wait_line('migrating once from the legacy preference "providerDetails"')
        for provider, key in SYNC_KEYS.items():
            wait_for(provider + " synced", lambda: session.fixture.count(provider, key) == 1)
        run.wait_line("Refresh of all providers complete")
        port = server_port(run)
        providers = wait_for("three providers in the core", lambda: (lambda p: p if len(p) == 3 else None)(
            core_providers(port)))
        assert providers[SECOND_PANEL]["is_m3u8"] is True, providers[SECOND_PANEL]
        assert providers[SECOND_PANEL]["vod_enabled"] is False, providers[SECOND_PANEL]
        assert providers[PANEL]["vod_enabled"] is True, providers[PANEL]
        check_home(session, "catalog_first_start_home.png")
        session.stop_orvel()
        assert "providerDetails" not in read_preferences(session.folders), "the old preference is still there"
        first = {provider: len(session.fixture.requests(provider)) for provider in SYNC_KEYS}

        run = session.start_orvel()
        run.wait_line("Home shell first frame painted")
        run.wait_line("Refresh of all providers complete")
        port = server_port(run)
        providers = core_providers(port)
        assert sorted(providers) == sorted(SYNC_KEYS), providers
        assert providers[SECOND_PANEL]["is_m3u8"] is True and providers[SECOND_PANEL]["vod_enabled"] is False
        assert "migrating once" not in run.text(), "the migration ran again"
        check_home(session, "catalog_second_start_home.png")
        again = {provider: len(session.fixture.requests(provider)) for provider in SYNC_KEYS}
        assert again == first, "the second start asked the servers again: %s then %s" % (first, again)
        session.stop_orvel()
    print("catalogue end-to-end: migrated %d providers, synced once, %s requests" % (len(SYNC_KEYS), first))


if __name__ == "__main__":
    main()
