#!/usr/bin/env python3
"""A panel added from the phone is synced once, and the page says nothing wrong.

The real program under Xvfb with one fixture panel; the web console in
headless Chromium signed in from 127.0.0.2 as a phone. The phone adds the
fixture's second panel with the console's Add Provider. The save starts the
panel's sync, so the page asks for no refresh on top: the second panel's
request log holds one login and one set of lists, the page's console no
error, and the TV hears of the new panel.

Usage: phone_panel_sync_once_xvfb_test.py ORVEL_BINARY FIXTURE_BINARY NODE CHROMIUM ARTEFACT_DIR
"""
import os
import sys
import time

from console_phone import ConsolePhone, local_server_port
from fixture_session import PANEL, SECOND_PANEL, FixtureSession
from orvel_run import TIMEOUT, wait_for

PASSCODE = "pn34"
LISTS = ("get_live_categories", "get_live_streams")


def main():
    orvel, fixture, node, chromium, artefacts = (os.path.abspath(a) for a in sys.argv[1:6])
    with FixtureSession(orvel, fixture, artefacts, providers=(PANEL,)) as session:
        run = session.start_with_lists_settled()
        phone = ConsolePhone(node, chromium, local_server_port(run), PASSCODE, artefacts)
        assert session.fixture.requests(SECOND_PANEL) == [], "the second panel was asked before the phone added it"

        panel = session.fixture.provider(SECOND_PANEL)
        mark = len(run.text())
        answer = phone("add-xtream", SECOND_PANEL, panel["url"], panel["username"], panel["password"])
        print("the page sent: %s" % answer["sent"])
        assert answer["added"].get("success") is True, answer
        assert answer["consoleErrors"] == [], answer["consoleErrors"]
        assert not [r for r in answer["sent"] if "/refresh" in r], answer["sent"]

        # The sync the save started runs to its end (the guide is its last step).
        wait_for("the second panel's lists", lambda: all(
            session.fixture.count(SECOND_PANEL, key) >= 1 for key in LISTS) or None, TIMEOUT)
        wait_for("the second panel's sync to end",
                 lambda: "Received catalog phase 'fullReady'" in run.text()[mark:] or None, TIMEOUT)
        time.sleep(5.0)  # bounded: a second sync would start within this
        keys = [r["key"] for r in session.fixture.requests(SECOND_PANEL)]
        print("the second panel's request log: %s" % keys)
        for key in ("login",) + LISTS:
            assert keys.count(key) == 1, "%s asked %d times: %s" % (key, keys.count(key), keys)

        wait_for("the TV to know the new panel", lambda: SECOND_PANEL in run.text()[mark:] or None, TIMEOUT)
        session.screenshot("phone_panel_tv.png")
    print("a panel added from the phone is synced once: OK")


if __name__ == "__main__":
    main()
