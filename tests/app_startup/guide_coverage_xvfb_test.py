#!/usr/bin/env python3
"""The guide's coverage once the first sync has stored the panel's guide, in
the real program under Xvfb, by keys: `GET /api/v1/epg/coverage` answers the
panel's channels with guide data under "providerCoverage", the right
drawer's model reads the same counts, and its provider row and the Provider
Stats page show them (screenshots kept).

Usage: guide_coverage_xvfb_test.py ORVEL_BINARY FIXTURE_BINARY ARTEFACT_DIR
"""
import json
import os
import re
import sys
import urllib.request

from catalog_e2e_test import server_port
from fixture_session import PANEL, FixtureSession
from orvel_run import wait_for
from page_shots import PageShots, share_near
from provider_save_xvfb_test import home_drawer_dialog

STATS_HEADING = (0x90, 0xCA, 0xF9)
DRAWER_COVERAGE = re.compile(r"RightDrawer: .*catalog EPG data coverage for (\d+) providers")


def panel_coverage(port):
    with urllib.request.urlopen("http://127.0.0.1:%d/api/v1/epg/coverage" % port, timeout=30) as answer:
        document = json.loads(answer.read())
    return (document.get("providerCoverage") or {}).get(PANEL)


def drawer_providers(text):
    counts = [int(n) for n in DRAWER_COVERAGE.findall(text)]
    return counts[-1] if counts else None


def main():
    orvel, fixture, artefacts = (os.path.abspath(a) for a in sys.argv[1:4])
    with FixtureSession(orvel, fixture, artefacts, providers=(PANEL,)) as session:
        channels = session.fixture.provider(PANEL)["live_channels"]
        run = session.start_with_lists_settled()
        port = server_port(run)
        entry = wait_for("the panel's coverage from the route",
                         lambda: (lambda e: e if e and e.get("channelsWithEpgData") == channels else None)(
                             panel_coverage(port)))
        assert entry["totalChannels"] == channels and entry["coverage"] == 100, entry

        shots = PageShots(session)
        width, height = shots.size
        home, drawer, dialog = home_drawer_dialog(width, height)

        shots.key("Escape", "coverage_home.png", home, "the home screen")
        # While the guide is still being written (its stamp under 3 s old) the
        # core answers its last count, from before the guide: a drawer opened
        # in those seconds reads that, and the next opening the new one.
        for _ in range(10):
            mark = len(run.text())
            shots.key("Right", "coverage_drawer.png", drawer, "the right drawer")
            wait_for("the drawer's coverage read", lambda: drawer_providers(run.text()[mark:]) is not None or None)
            if drawer_providers(run.text()[mark:]) == 1:
                break
            shots.key("Escape", "coverage_home.png", home, "the home screen")
        assert drawer_providers(run.text()) == 1, "the drawer never read the panel's coverage"
        shots.wait("coverage_drawer.png", drawer, "the drawer with the panel's coverage")
        # Provider Stats: the provider's third action; the next key still works.
        shots.key("Return", "coverage_actions.png", dialog, "the provider's actions")
        shots.keys("Down", "Down")
        shots.key("Return", "coverage_stats.png",
                  lambda s: share_near(s, STATS_HEADING, (20, 110, width - 40, 132), tolerance=40, step=1) > 0.008,
                  "the statistics page")
        shots.key("Escape", "coverage_home_again.png", home, "the home screen again")
    print("coverage: %s" % json.dumps(entry))


if __name__ == "__main__":
    main()
