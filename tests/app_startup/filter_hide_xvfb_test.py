#!/usr/bin/env python3
"""A movie category hidden on the TV disappears at once and stays hidden
after a forced sync, in the real program under Xvfb, by keys.

Right drawer, the panel's row, "Filter Categories / Channels": the dialog
lists the live categories, then the movie categories; Select on the first
movie category hides it, Back and "Save". The browse lists' Movies count
drops by that category's movies without a restart, and the core's
catalogue leaves the category out. Then "Refresh Guide Data (EPG)" in the
drawer starts a forced sync: once it has ended the category is still
hidden, in the lists and in the core. Screenshots are kept.

Usage: filter_hide_xvfb_test.py ORVEL_BINARY FIXTURE_BINARY ARTEFACT_DIR
"""
import json
import os
import re
import sys
import time
import urllib.request

from back_focus_xvfb_test import Keys
from fixture_session import PANEL, FixtureSession
from orvel_run import wait_for

TOP = re.compile(r"LIST_LEVELS top entries: (.*)")
MOVIES = re.compile(r"Movies \(([\d,]+)\)")


def movies_listed(text):
    """The Movies count of the browse lists' top list, as last logged."""
    for line in reversed(TOP.findall(text)):
        found = MOVIES.search(line)
        if found:
            return int(found.group(1).replace(",", ""))
    return None


def core_movie_categories(port):
    with urllib.request.urlopen("http://127.0.0.1:%d/api/v1/catalog/summaries" % port, timeout=10) as answer:
        summaries = json.loads(answer.read())
    return sorted(entry.get("name") or entry.get("categoryName") or "" for entry in summaries.get("vod") or [])


def drawer_entry(keys, label, tries=25):
    """Right from the home screen opens the drawer; Down until `label` has the focus."""
    keys.press("Right")
    time.sleep(1.0)
    if not keys.press_until("Down", label, tries, 0.4):
        raise AssertionError("no %r in the drawer (focus %r)" % (label, keys.focus()))


def main():
    orvel, fixture, artefacts = (os.path.abspath(a) for a in sys.argv[1:4])
    with FixtureSession(orvel, fixture, artefacts, providers=(PANEL,)) as session:
        run = session.start_with_lists_settled()
        port = int(wait_for("the local server's port", lambda: (re.findall(
            r"Proxy ready on http://127\.0\.0\.1:(\d+)", run.text()) or [None])[-1]))
        panel = session.fixture.provider(PANEL)
        category = panel["vod_categories"][0]
        before = movies_listed(run.text())
        assert before and category["name"] in core_movie_categories(port), (before, core_movie_categories(port))

        keys = Keys(session, run)
        keys.press("Escape")
        time.sleep(1.5)
        drawer_entry(keys, "MenuItem:" + PANEL)
        keys.press("Return", "Option:Edit Provider", "the provider's actions")
        keys.press("Down", "Option:Filter Categories / Channels")
        keys.press("Return", "FilterCategoryList", "the filter dialog")
        time.sleep(1.0)
        for _ in panel["live_categories"]:
            keys.press("Down")
            time.sleep(0.3)
        keys.press("Return")
        time.sleep(1.0)
        session.screenshot("filter_movie_category_hidden.png")
        keys.press("Escape")
        assert keys.press_until("Right", "Save", 3, 0.4), keys.focus()
        saved = len(run.text())
        keys.press("Return")

        # At once: the lists hear of it from the core, no restart.
        run.wait_line("[CoreChangeFollower] The core changed its filters")
        expected = before - category["count"]
        wait_for("the Movies count without the category",
                 lambda: movies_listed(run.text()[saved:]) == expected or None)
        heard = time.monotonic()
        assert category["name"] not in core_movie_categories(port), core_movie_categories(port)
        session.screenshot("filter_lists_after_the_hide.png")
        print("Movies in the lists: %d before, %d after hiding %r (%d movies)" % (
            before, expected, category["name"], category["count"]))

        # A forced sync from the drawer, on the TV.
        syncs = run.text().count("Received catalog phase 'fullReady'")
        keys.press("Escape")
        time.sleep(1.5)
        drawer_entry(keys, "MenuItem:Refresh Guide Data (EPG)")
        keys.press("Return")
        wait_for("the forced sync's end", lambda: run.text().count(
            "Received catalog phase 'fullReady'") > syncs or None, timeout=180)
        time.sleep(2.0)  # the lists' reload after the sync; nothing is awaited
        after_sync = movies_listed(run.text())
        session.screenshot("filter_lists_after_the_sync.png")
        print("Movies in the lists after the forced sync: %d (%.0f s after the hide was heard)" % (
            after_sync, time.monotonic() - heard))
        assert after_sync == expected, (after_sync, expected)
        assert category["name"] not in core_movie_categories(port), core_movie_categories(port)
    print("a movie category hidden on the TV: OK")


if __name__ == "__main__":
    main()
