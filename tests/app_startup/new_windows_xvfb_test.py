#!/usr/bin/env python3
"""Second and third windows, in the real program under Xvfb over the fixture
panel, on a home whose saved playback the first window resumes: a channel
played from the phone, the program closed and started again. Then two more
starts of the program each ask the running one for a new window. Each new
window opens its browse lists at once (the saved playback is the first
window's to resume, not theirs), 3 s after it opens its lists cover a
good part of it (screenshot), and no two windows stand at the same place.
The windows' places and what each new one showed are printed.

Usage: new_windows_xvfb_test.py ORVEL_BINARY FIXTURE_BINARY ARTEFACT_DIR
"""
import os
import re
import subprocess
import sys
import time

from dead_stream_xvfb_test import phone
from fixture_session import PANEL, FixtureSession
from orvel_run import TIMEOUT, pixels_of, wait_for

RESUMING = "Categories loaded - skipping auto-open list_levels (resuming playback)"
LISTS = "Categories loaded - auto-opening list_levels (not resuming)"
WINDOW = re.compile(r'(0x[0-9a-f]+) "Orvel": \("Orvel" "Orvel"\)\s+(\d+)x(\d+)\+(-?\d+)\+(-?\d+)')


def windows(display):
    tree = subprocess.run(["xwininfo", "-display", display, "-root", "-children"], capture_output=True, text=True,
                          timeout=TIMEOUT).stdout
    return [(w, int(width), int(height), int(x), int(y)) for w, width, height, x, y in WINDOW.findall(tree)]


def lit_share(path):
    """The share of the window's pixels that are not black (sampled)."""
    width, height, pixel = pixels_of(path)
    points = [(x, y) for y in range(40, height, 16) for x in range(0, width, 16)]
    return sum(1 for x, y in points if sum(pixel(x, y)) > 60) / len(points)


def open_another(session, run, count):
    """A further start of the program; answers the new window once it has opened its lists."""
    mark = len(run.text())
    before = {w[0] for w in windows(session.display)}
    subprocess.run([session.orvel], env=session.folders.env(session.display), timeout=TIMEOUT,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    new = wait_for("window %d on screen" % count,
                   lambda: [w for w in windows(session.display) if w[0] not in before] or None, 60)[0]
    opened = time.monotonic()
    wait_for("window %d's lists" % count, lambda: LISTS in run.text()[mark:] or None, 60)
    # The first window may log its own skip meanwhile: printed, not judged.
    resumed = RESUMING in run.text()[mark:]
    due = opened + 3
    wait_for("3 s after window %d opened" % count, lambda: time.monotonic() > due or None, 10)
    shot = os.path.join(session.artefacts, "window_%d_after_3s.png" % count)
    subprocess.run(["import", "-display", session.display, "-window", new[0], shot], check=True, timeout=TIMEOUT)
    return new, lit_share(shot), resumed


def main():
    orvel, fixture, artefacts = (os.path.abspath(a) for a in sys.argv[1:4])
    with FixtureSession(orvel, fixture, artefacts, providers=(PANEL,)) as session:
        run = session.start_with_lists_settled()
        channel = session.fixture.provider(PANEL)["live_categories"][0]["first"][0]
        assert phone(run, "/api/play", {"provider": PANEL, "type": "live", "streamId": channel["stream_id"]})["success"]
        run.wait_line("executePlayContent live launched")
        run.wait_line("control_status updated: is_playing=true")
        session.stop_orvel()

        run = session.start_orvel()
        run.wait_line(RESUMING)
        first = wait_for("the first window", lambda: windows(session.display) or None, 30)[0]
        second, second_lit, second_resumed = open_another(session, run, 2)
        third, third_lit, third_resumed = open_another(session, run, 3)
        session.screenshot("window_1_after_the_others.png")

    print("| window | place | lit 3 s after it opened | a skip for playback logged meanwhile |")
    print("| 1 | %d,%d %dx%d | - | yes |" % (first[3], first[4], first[1], first[2]))
    for n, (w, lit, resumed) in ((2, (second, second_lit, second_resumed)), (3, (third, third_lit, third_resumed))):
        print("| %d | %d,%d %dx%d | %.0f %% | %s |" % (n, w[3], w[4], w[1], w[2], lit * 100, "yes" if resumed else "no"))
    places = [(w[3], w[4]) for w in (first, second, third)]
    assert len(set(places)) == 3, "two windows stand at the same place: %s" % places
    for n, lit in ((2, second_lit), (3, third_lit)):
        assert lit > 0.2, "window %d is black 3 s after it opened (%.0f %% lit)" % (n, lit * 100)
    print("new windows: OK")


if __name__ == "__main__":
    main()
