#!/usr/bin/env python3
"""Providers added from the phone take a fresh home's first-run screen on,
without a restart: the real program under Xvfb over the fixture catalogue,
the web console in headless Chromium as a phone on the network.

The program starts with no provider ("Welcome to Orvel"). The phone adds
the fixture's M3U playlist: within 5 s of the core's sync of it the TV
shows its lists (the first-run screen gone, the browse lists open with the
playlist's name), and the keys work there. The phone then adds the panel,
which the TV takes on as well. The TV posts neither provider to the core
again. Screenshots of the TV and the phone are kept; the times are printed.

Usage: first_run_phone_xvfb_test.py ORVEL_BINARY FIXTURE_BINARY NODE CHROMIUM ARTEFACT_DIR
"""
import os
import re
import sys
import time

from console_phone import ConsolePhone, local_server_port
from fixture_session import PANEL, PLAYLIST, FixtureSession
from orvel_run import wait_for
from xvfb_keys import focus_now, press

PASSCODE = "fr56"
FIRST_RUN = "No providers found, setting bodyWidget to FirstTime."
LISTS_SHOWN = "Categories loaded - the first provider's lists replace the first-run screen"
SYNCED = re.compile(r"\[SyncEngine\] \[\+(\d+\.\d+)s\] Syncing provider: (.+?) \(")
# A provider posted to the core, by the phone or by the TV's own client.
POSTED = "POST /api/v1/providers -> 200"
AT = r"\[\+(\d+\.\d+)s\] "


def logged_at(text, line):
    found = re.findall(AT + re.escape(line), text)
    return float(found[0]) if found else None


def syncs_of(run, name):
    return [float(at) for at, who in SYNCED.findall(run.text()) if who == name]


def main():
    orvel, fixture, node, chromium, artefacts = (os.path.abspath(a) for a in sys.argv[1:6])
    with FixtureSession(orvel, fixture, artefacts, providers=()) as session:
        run = session.start_orvel()
        run.wait_line(FIRST_RUN)
        phone = ConsolePhone(node, chromium, local_server_port(run), PASSCODE, artefacts)
        session.screenshot("first_run_before.png")
        assert LISTS_SHOWN not in run.text()

        playlist = session.fixture.provider(PLAYLIST)
        added = phone("add-m3u", PLAYLIST, playlist["m3u_url"])
        assert added["added"].get("success") is True, added
        run.wait_line(LISTS_SHOWN)
        wait_for("the playlist's lists open", lambda: "Categories loaded - auto-opening list_levels" in run.text()
                 or None)
        wait_for("the playlist's sync logged", lambda: syncs_of(run, PLAYLIST) or None)
        synced_at = syncs_of(run, PLAYLIST)[0]
        shown_at = logged_at(run.text(), LISTS_SHOWN)
        time.sleep(1.5)
        session.screenshot("first_run_lists_of_the_phones_playlist.png")
        print("playlist: synced at %.2f s, lists shown %.2f s later" % (synced_at, shown_at - synced_at), flush=True)
        assert shown_at - synced_at <= 5.0, "the lists came %.2f s after the sync" % (shown_at - synced_at)

        # The keys work in the lists: Down walks the top list.
        before = focus_now(run)
        press(session, "Down")
        wait_for("Down in the lists", lambda: focus_now(run) != before or None, 30)
        assert focus_now(run).startswith(("TopListFocus", "FirstListFocus", "SecondListFocus", "Guide")), focus_now(run)

        panel = session.fixture.provider(PANEL)
        mark = len(run.text())
        added = phone("add-xtream", PANEL, panel["url"], panel["username"], panel["password"])
        assert added["added"].get("success") is True, added
        wait_for("the panel's sync logged", lambda: syncs_of(run, PANEL) or None)
        wait_for("the TV's providers read again with the panel",
                 lambda: "Loaded 2 providers from native store." in run.text()[mark:] or None)
        wait_for("the panel's lists reaching the TV",
                 lambda: "Received catalog phase 'fullReady'" in run.text()[mark:] or None, 120)
        time.sleep(3.0)
        session.screenshot("first_run_lists_with_the_panel.png")
        # Only the phone posted the providers: the TV, taking them on, asked for no sync of its own.
        assert run.text().count(POSTED) == 2, "providers posted %d times" % run.text().count(POSTED)
        assert "Add a provider first" not in run.text()
    print("first run from the phone: OK")


if __name__ == "__main__":
    main()
