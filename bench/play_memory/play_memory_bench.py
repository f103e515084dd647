#!/usr/bin/env python3
"""play_memory_bench.py ORVEL FIXTURE PLAYS SECONDS

One instance of the real program under Xvfb over the fixture panel plays a
live channel PLAYS times in a row: each play zaps by keys to the guide
panel's neighbouring channel (Left, Right, Right, Down or Up, Select), waits
for that channel's colour on the screen, lets it play SECONDS, then reads
the process's resident memory and the CPU it took during the play. Prints
one line per play and the growth from the first play to the last (target:
within 10 %), with the machine's load.
"""
import os
import shutil
import sys
import tempfile
import time

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "zap_keys"))
sys.path.insert(0, os.path.join(here, "..", "..", "tests", "app_startup"))
from fixture_session import PANEL, FixtureSession  # noqa: E402
from orvel_run import wait_for  # noqa: E402
from xvfb_keys import press  # noqa: E402
from zap_keys_bench import ScreenProbe, play_first_channel, to_neighbour, wait_sheet_closed  # noqa: E402

TICKS = os.sysconf("SC_CLK_TCK")


def resident_mb(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) / 1024.0
    return float("nan")


def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as f:
        stat = f.read()
    fields = stat[stat.rindex(")") + 2:].split()
    return (int(fields[11]) + int(fields[12])) / TICKS


def load():
    with open("/proc/loadavg") as f:
        return " ".join(f.read().split()[:3])


def zap(session, run, probe, down):
    """Zaps to the neighbouring channel; True once a new colour is on the screen."""
    before = probe.current()
    if not to_neighbour(session, down):
        return False
    mark = len(run.text())
    pressed = time.monotonic()
    press(session, "Return")
    if probe.first_after(pressed, lambda name: name is not None and name != before) is None:
        return False
    wait_sheet_closed(run, mark)
    return True


def main():
    orvel, fixture = sys.argv[1:3]
    plays, seconds = int(sys.argv[3]), float(sys.argv[4])
    artefacts = tempfile.mkdtemp(prefix="play-memory-")
    rows, ok = [], True
    try:
        with FixtureSession(orvel, fixture, artefacts, providers=(PANEL,)) as session:
            run = session.start_with_lists_settled()
            pid = run.process.pid
            print("load before: %s" % load())
            probe = ScreenProbe(session.display, run.window_id())
            try:
                for play in range(1, plays + 1):
                    if play == 1:
                        play_first_channel(session)
                        wait_for("a channel on the screen", lambda: probe.current() or None, 60)
                        wait_sheet_closed(run, 0)
                        shown = True
                    else:
                        wait_for("a settled colour", lambda: probe.current() or None, 30)
                        shown = zap(session, run, probe, down=play % 2 == 0)
                    cpu = cpu_seconds(pid)
                    time.sleep(seconds)
                    cpu = cpu_seconds(pid) - cpu
                    rows.append((play, resident_mb(pid), cpu * 60.0 / seconds, shown, probe.current()))
                    print("play %2d: RSS %7.1f MB, CPU %5.1f s/min, %s (%s), load %s"
                          % (play, rows[-1][1], rows[-1][2], "shown" if shown else "NOT SHOWN", rows[-1][4],
                             load()), flush=True)
                    ok = ok and shown
            finally:
                probe.stop()
    finally:
        shutil.rmtree(artefacts, ignore_errors=True)
    if len(rows) >= 2:
        growth = (rows[-1][1] - rows[0][1]) / rows[0][1] * 100.0
        met = growth <= 10.0
        print("memory after play %d: %.1f MB, after play 1: %.1f MB: %+.1f %% (target within 10 %%: %s)"
              % (rows[-1][0], rows[-1][1], rows[0][1], growth, "met" if met else "MISSED"))
        ok = ok and met
    sys.exit(0 if ok else 1)


if __name__ == "__main__":
    main()
