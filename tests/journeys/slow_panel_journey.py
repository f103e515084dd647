#!/usr/bin/env python3
"""A new user adds an Xtream panel of another machine on a slow evening: the
panel sends 200 KB/s on each connection and its guide is about 44 MB.

First with a wrong password: the form's Test and then its Save say "Wrong
user name or password for Slow Panel" within 5 s, each once (the sync that
the Save starts says it no more), and the browse lists show the panel as
failed, never as loading, with an empty text beside it in place of
placeholder rows. The panel is not asked about the refused account again by
a sync nobody asked for, also after the back-off's 30 s. Then the password is mended through
the right drawer's Edit Provider: live channels, movies and series each
become browsable as soon as they are stored, long before the guide has
arrived, and the drawer's status row moves with the sync (three screenshots).

Every run writes slow_panel_times.json into its folder: the seconds from the
Save to each kind's first count in the browse lists. With --measure-only the
journey skips the wrong password and every check, and waits for the whole
sync: the same times from a build that has no such mending.

Usage: slow_panel_journey.py ORVEL_BINARY FIXTURE_BINARY ARTEFACT_ROOT [--measure-only]
"""
import json
import os
import re
import sys
import time
import urllib.request
from urllib.parse import urlsplit

from journey import Journey
from loopback_relay import LoopbackRelay
from orvel_run import wait_for

PANEL = "Fixture Panel"
NAME = "Slow Panel"
REFUSED = "Wrong user name or password for " + NAME
RATE = 200_000  # bytes a second on each connection
# 10,000 channels, half of them the panel's, with 19 hours of half-hour
# programmes: a guide of about 44 MB, a live list of about 1.4 MB.
FIXTURE_ARGS = ("--channels", "10000", "--guide-hours", "6,13")
TOP = re.compile(r"LIST_LEVELS top entries: (.*)")
KINDS = (("live", re.compile(r"TV \(([\d,]+)\)")), ("movies", re.compile(r"Movies \(([\d,]+)\)")),
         ("series", re.compile(r"TV Series \(([\d,]+)\)")))


def entries_of(j, mark):
    """The browse lists' entries of the panel, as logged since `mark`, oldest first."""
    return [line.split(" | Search")[0] for line in TOP.findall(j.log_since(mark))]


def core_counts(port):
    """Items per kind ("live", "vod", "series") the core's own catalogue offers, as its summaries answer."""
    try:
        with urllib.request.urlopen("http://127.0.0.1:%d/api/v1/catalog/summaries" % port, timeout=5) as answer:
            summaries = json.loads(answer.read())
    except (OSError, ValueError):
        return {}
    counts = {}
    for kind in ("live", "vod", "series"):
        counts[kind] = sum(int(entry.get("channelCount") or entry.get("itemCount") or entry.get("count") or 0)
                           for entry in summaries.get(kind) or [] if isinstance(entry, dict))
    return counts


def logins(j):
    """The account checks the panel has answered (each with the password of its moment)."""
    return sum(1 for request in j.session.fixture.requests(PANEL) if request["key"] == "login")


def toasts_of(j, mark, text):
    return [line for line in j.log_since(mark).splitlines() if "showToastLong: " in line and text in line]


def fill_from_edit(j, password):
    """From the right drawer's provider entry: its menu, Edit Provider, a new
    password, down to Save (not pressed: the caller marks the moment first)."""
    j.keys("Return")
    j.step("The provider's menu")
    j.keys("Return")
    j.step("Edit Provider: the Xtream form with the stored account")
    j.keys("Down", "Down", "Down")
    j.fill_form((password,))
    j.keys("Down", "Down", "Down", "Down", "Down")  # from HLS down to Save


def main():
    orvel, fixture, artefacts = (os.path.abspath(a) for a in sys.argv[1:4])
    measure_only = "--measure-only" in sys.argv[4:]
    name = "slow_panel_before" if measure_only else "slow_panel"
    with Journey(name, orvel, fixture, artefacts, fixture_args=FIXTURE_ARGS) as j:
        panel = j.session.fixture.provider(PANEL)
        address = urlsplit(panel["url"])
        relay = LoopbackRelay((address.hostname, address.port), rate=RATE)
        j.cleanups.append(relay.stop)
        j.start()
        j.wait_log("No providers found, setting bodyWidget to FirstTime.")
        mark = j.log_mark()
        j.keys("Right", "Return")
        j.wait_log_since(mark, "FirstTime: selected XStream API")

        if not measure_only:
            j.fill_form((NAME, relay.url, panel["username"], "not-the-password"))
            mark, began = j.log_mark(), time.monotonic()
            j.keys("Down", "Down", "Down", "Down", "Down", "Down", "Return")  # Test
            j.wait_log_since(mark, REFUSED, timeout=5)
            test_seconds = time.monotonic() - began
            j.step("Test with a wrong password: the panel refused the account")
            mark, began = j.log_mark(), time.monotonic()
            j.keys("Up", "Return")  # Save
            j.wait_log_since(mark, "saved Test failed: " + REFUSED, timeout=5)
            save_seconds = time.monotonic() - began
            # The sync's own verdict follows (its Failed record): already said by the Save.
            j.wait_log_since(mark, "failed as its Save already said: " + REFUSED, timeout=30)
            refused_at = time.monotonic()
            j.step("Save with a wrong password: the sync ended failed with the panel's verdict")
            assert "lists no channels" not in j.log_since(mark), "the refusal read as an empty list"
            said = toasts_of(j, mark, REFUSED)
            assert len(said) == 1, said
            j.keys("Escape")
            j.wait_log_since(mark, "refresh(): Widget type changed from FirstTime to VideoDisplayWrapper")
            j.keys("Left")
            wait_for("the browse lists with the panel", lambda: entries_of(j, mark) or None, 30)
            j.wait_log_since(mark, "LIST_LEVELS first list: No content available", timeout=10)
            time.sleep(3)
            j.step("The browse lists: the panel failed, not loading, its empty list says so")
            shown = entries_of(j, mark)
            assert not any("loading" in line for line in shown), shown
            assert "Movies (sync failed)" in shown[-1], shown
            j.keys("Escape", "Right")
            j.step("The right drawer: the provider's row says why")
            # A sync nobody asked for (as the maintenance pass's), after the
            # back-off has run out, leaves the refused account alone.
            asked = logins(j)
            wait_for("the end of the back-off", lambda: time.monotonic() - refused_at > 32 or None, 60)
            api = int(re.findall(r"Proxy ready on http://127\.0\.0\.1:(\d+)", j.log())[-1])
            mark = j.log_mark()
            urllib.request.urlopen(urllib.request.Request(
                "http://127.0.0.1:%d/api/v1/sync/trigger?force=false" % api, data=b"{}", method="POST",
                headers={"Content-Type": "application/json"}), timeout=10)
            j.wait_log_since(mark, "Not asking the panel of %s again" % NAME, timeout=30)
            time.sleep(2)
            assert logins(j) == asked, "the refused account was asked again (%d -> %d)" % (asked, logins(j))
            assert not toasts_of(j, mark, REFUSED), toasts_of(j, mark, REFUSED)
            fill_from_edit(j, panel["password"])
        else:
            j.fill_form((NAME, relay.url, panel["username"], panel["password"]))
            j.keys("Down", "Down", "Down", "Down", "Down")  # to Save

        # The sync of a slow panel, from the Save.
        mark, began = j.log_mark(), time.monotonic()
        j.keys("Return")
        j.wait_log_since(mark, 'XStream provider "%s" saved' % NAME, timeout=60)
        if not measure_only:
            j.keys("Escape", "Left")
        port = int(wait_for("the local server's port", lambda: (re.findall(
            r"Proxy ready on http://127\.0\.0\.1:(\d+)", j.log()) or [None])[-1]))
        times, core_times = {}, {}
        shots = []

        def browsable():
            now = round(time.monotonic() - began, 1)
            for line in entries_of(j, mark):
                for kind, pattern in KINDS:
                    if kind not in times and pattern.search(line):
                        times[kind] = now
            for kind, count in core_counts(port).items():
                if count > 0 and kind not in core_times:
                    core_times[kind] = now
            # A build that logs no entries is measured by the core's answers alone.
            return (len(times) == len(KINDS) or (measure_only and len(core_times) == 3 and not times)) or None
        wait_for("live, movies and series in the browse lists", browsable, 420 if measure_only else 150)
        j.step("Live, movies and series browsable (%s)" % ", ".join("%s %.0f s" % kv for kv in times.items()))
        record = {"lists_from_save": times, "core_from_save": core_times, "rate_bytes_per_second": RATE,
                  "fixture": list(FIXTURE_ARGS)}
        if not measure_only:
            record.update(test_seconds=round(test_seconds, 1), save_seconds=round(save_seconds, 1))
            # The right drawer's status row while the guide still comes: three moments.
            j.keys("Escape", "Right")
            for moment in range(3):
                shots.append(j.step("The right drawer while the guide downloads (%d)" % (moment + 1)))
                time.sleep(4)
            # Provider Stats follows the same sync: its first row.
            mark = j.log_mark()
            j.keys("Return")
            j.step("The provider's menu")
            j.keys("Down", "Down", "Return")
            time.sleep(3)
            shots.append(j.step("Provider Stats while the guide downloads: its Sync row"))
        with open(os.path.join(j.folder, "slow_panel_times.json"), "w") as out:
            json.dump(record, out, indent=1)
        print("slow panel:", json.dumps(record))
        if not measure_only:
            assert times["movies"] < 90 and times["series"] < 90, times
            j.sweep(["not-the-password"])
    print("slow panel journey: OK")


if __name__ == "__main__":
    main()
