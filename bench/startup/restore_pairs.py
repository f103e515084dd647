#!/usr/bin/env python3
"""restore_pairs.py ORVEL_A ORVEL_B FIXTURE PAIRS CHANNELS

Two builds side by side on the restored channel's first picture, in pairs
that meet the live channel at the same point of its key-frame cycle.

A start's picture waits for the upstream's next key frame, so the starts of
one build spread over a whole second (the fixture's GOP) and the medians of
two builds differ by more than most changes are worth. The fixture's channel
is a clip looped in real time, so two starts one loop apart meet the same key
frame phase: each pair starts A and B one loop apart (which goes first
alternates), at a random point of the cycle, and the pair's difference keeps
only what the builds do differently.

The home is made once with ORVEL_A (the first channel played by keys, then
stopped); both builds restore that channel. Prints each pair, each build's
median, the median of B - A and the load; a pair with a start that has no
first-picture event is named and fails the bench."""
import os
import random
import shutil
import statistics
import sys
import tempfile
import time

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "..", "tests", "app_startup"))
sys.path.insert(0, here)
from fixture_session import PANEL, FixtureSession  # noqa: E402
from orvel_run import wait_for  # noqa: E402
from restore_bench import MILESTONES, milestones, play_first_channel, start_until_first_picture  # noqa: E402

# The fixture's live clip: 6 s at 25 fps with a key frame a second, looped by
# ffmpeg at its container duration.
LOOP_S = 6.0213


def first_picture_ms(session, orvel, at):
    session.orvel = orvel
    while time.monotonic() < at:
        time.sleep(0.0005)
    run = start_until_first_picture(session)
    session.stop_orvel()
    seen = milestones(run.text())
    return seen if isinstance(seen, str) else seen[MILESTONES[-1][0]]


def main():
    orvel_a, orvel_b, fixture = sys.argv[1:4]
    pairs, channels = int(sys.argv[4]), int(sys.argv[5])
    artefacts = tempfile.mkdtemp(prefix="restore-pairs-")
    a_ms, b_ms, differences, failures = [], [], [], []
    try:
        with FixtureSession(orvel_a, fixture, artefacts, providers=(PANEL,), channels=channels) as session:
            run = session.start_with_lists_settled()
            play_first_channel(session)
            wait_for("the saved state", lambda: "PlaybackService: Saved complete state." in run.text(), 60)
            session.stop_orvel()
            for n in range(1, pairs + 1):
                order = (orvel_a, orvel_b) if n % 2 else (orvel_b, orvel_a)
                start = time.monotonic() + random.uniform(0, 1)
                first = first_picture_ms(session, order[0], start)
                second = first_picture_ms(session, order[1], start + LOOP_S)
                a, b = (first, second) if order[0] == orvel_a else (second, first)
                if isinstance(a, str) or isinstance(b, str):
                    failures.append("pair %d: %s" % (n, a if isinstance(a, str) else b))
                    print("pair %d: failed (%s)" % (n, failures[-1]))
                    continue
                a_ms.append(a)
                b_ms.append(b)
                differences.append(b - a)
                print("pair %d: A %d ms, B %d ms (B - A %+d ms); load %.2f" % (n, a, b, b - a, os.getloadavg()[0]))
    finally:
        shutil.rmtree(artefacts, ignore_errors=True)
    for failure in failures:
        print("  failed: " + failure)
    if differences:
        print("restored channel's first picture over %d pairs: A median %.0f ms, B median %.0f ms; "
              "B - A median %+.0f ms (min %+.0f, max %+.0f); load %.2f %.2f %.2f" % (
                  len(differences), statistics.median(a_ms), statistics.median(b_ms),
                  statistics.median(differences), min(differences), max(differences), *os.getloadavg()))
    sys.exit(0 if differences and not failures else 1)


if __name__ == "__main__":
    main()
