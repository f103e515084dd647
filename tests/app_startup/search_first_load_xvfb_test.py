#!/usr/bin/env python3
"""A search typed during the first catalogue load finds an existing title,
in the real program under Xvfb.

The fixture panel sits behind a loopback relay that sends 200 KB/s on each
connection, and its guide is about 44 MB, so the first sync stores the
movies within seconds and then goes on for minutes with the guide. As soon
as the program says the movies are stored, the user clicks the title band's
search box and types the first movie's title: the search drawer answers
with rows while the first load still runs (no "fullReady" yet). The
screenshot is kept.

Usage: search_first_load_xvfb_test.py ORVEL_BINARY FIXTURE_BINARY ARTEFACT_DIR
"""
import os
import re
import sys
from urllib.parse import urlsplit

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "journeys"))
from fixture_session import PANEL, FixtureSession, provider_details, write_legacy_providers  # noqa: E402
from loopback_relay import LoopbackRelay  # noqa: E402
from orvel_run import wait_for  # noqa: E402
from xvfb_keys import xdotool  # noqa: E402

RATE = 200_000  # bytes a second on each connection
FIXTURE_ARGS = ("--channels", "10000", "--guide-hours", "6,13")  # a guide of about 44 MB
SEARCH_BOX = (295, 5, 150, 20)  # from the window's right edge: x offset, y, width, height
COMPLETED = re.compile(r"\[searchOperation\] Completed in (\d+)ms with (\d+) results")
FULL = "Received catalog phase 'fullReady'"


def main():
    orvel, fixture, artefacts = (os.path.abspath(a) for a in sys.argv[1:4])
    with FixtureSession(orvel, fixture, artefacts, providers=(PANEL,), fixture_args=FIXTURE_ARGS) as session:
        panel = session.fixture.provider(PANEL)
        address = urlsplit(panel["url"])
        relay = LoopbackRelay((address.hostname, address.port), rate=RATE)
        try:
            write_legacy_providers(session.folders, [provider_details(dict(panel, url=relay.url))])
            title = panel["vod_categories"][-1]["first"]["name"]
            run = session.start_orvel()
            run.wait_line("Home shell first frame painted")
            run.wait_line("Received catalog phase 'vodSeriesReady'", timeout=120)
            assert FULL not in run.text(), "the first load ended before the movies could be searched"

            window, width = session.run.window_id()[:2]
            width = int(width)
            dx, y, w, h = SEARCH_BOX
            mark = len(run.text())
            xdotool(session.display, "windowfocus", "--sync", window)
            xdotool(session.display, "mousemove", "--window", window, str(width - dx + w // 2), str(y + h // 2))
            xdotool(session.display, "click", "1")
            xdotool(session.display, "type", "--delay", "5", title)
            run.wait_line('Search text set externally to: "%s"' % title)
            found = wait_for("the search's answer", lambda: COMPLETED.findall(run.text()[mark:]) or None)
            during = FULL not in run.text()
            session.screenshot("search_first_load_results.png")
            searched = run.text()[mark:]
            print("searched %r during the first load (%s): %s ms, %s results" % (
                title, "no fullReady yet" if during else "the load had ended", found[-1][0], found[-1][1]))
            print("lazy index rebuild logged:", "Rebuilding VOD FTS index" in run.text())
            assert during, "the first load ended before the search answered; nothing shown"
            assert int(found[-1][1]) >= 1, "no results for an existing title:\n" + searched[-3000:]
        finally:
            session.stop_orvel()
            relay.stop()
    print("a search during the first load: OK")


if __name__ == "__main__":
    main()
