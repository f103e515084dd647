#!/usr/bin/env python3
"""startup_bench.py ORVEL STORES_BENCH GENERATOR RUNS CHANNELS

Time from process start to the first painted frame of the home shell, read
from the start-up lines ("Home shell first frame painted <ms>ms after process
start"), for a user with no providers and for one whose catalogue holds
CHANNELS channels, each beside the time a small program needs to open the
same databases with the same key (from its spawn to all five open). Medians of
RUNS warm starts; one cold first start per user prepares the files."""
import os
import re
import shutil
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "app_startup"))
from orvel_run import Folders, OrvelRun, start_display  # noqa: E402

TOTAL_LINE = re.compile(r"initializeApp\(\) finished\. Total time: (\d+)ms")
HOME_LINE = re.compile(r"Home shell first frame painted (\d+)ms after process start \(epoch (\d+)ms\)")


def start_once(orvel, folders, display):
    run = OrvelRun(orvel, folders, display)
    try:
        run.wait_line("Home shell first frame painted", timeout=120)
        run.wait_line("NativeWorker initialized and stores synced", timeout=120)
        match = HOME_LINE.search(run.text())
        wall = int(match.group(2)) - run.started_epoch_ms
        return int(match.group(1)), wall, int(TOTAL_LINE.search(run.text()).group(1))
    finally:
        run.stop()


def paths(folders):
    data, cache = folders.path("data", "Orvel"), folders.path("cache", "Orvel")
    return [os.path.join(data, "native", "catalog_native_v2.sqlite"),
            os.path.join(cache, "native", "epg_native_v2.sqlite"),
            os.path.join(data, "history.sqlite"),
            os.path.join(data, "native", "settings_native_v2.sqlite"),
            os.path.join(cache, "native", "http_cache_v2.sqlite"),
            os.path.join(cache, "http_cache")]


def open_alone(stores_bench, folders):
    key = folders.path("data", "Orvel", "db.key")
    spawned = time.time() * 1000
    out = subprocess.run([stores_bench, "open", key] + paths(folders), check=True, capture_output=True,
                         text=True, timeout=120).stdout
    done = int(re.search(r"done_epoch_ms=(\d+)", out).group(1))
    return done - spawned


def measure(label, orvel, stores_bench, folders, display, runs, prepare=None):
    start_once(orvel, folders, display)  # the cold start makes the key and the files
    if prepare:
        prepare(folders)
    ours, walls, sequences, peers = [], [], [], []
    for _ in range(runs):
        from_start, wall, sequence = start_once(orvel, folders, display)
        ours.append(from_start)
        walls.append(wall)
        sequences.append(sequence)
        peers.append(open_alone(stores_bench, folders))
    m_ours, m_wall, m_peer = statistics.median(ours), statistics.median(walls), statistics.median(peers)
    print("%s: process start to home shell frame %d ms (spawn to frame %d ms, of which the start-up sequence "
          "%d ms and the fixed 500 ms pause before the switch); the same databases opened alone %d ms; "
          "ratio %.1fx" % (label, m_ours, m_wall, statistics.median(sequences), m_peer, m_ours / max(m_peer, 1)))


def main():
    orvel, stores_bench, generator = sys.argv[1:4]
    runs, channels = int(sys.argv[4]), int(sys.argv[5])
    xvfb, display = start_display()
    users = []
    try:
        users.append(Folders())
        measure("no providers", orvel, stores_bench, users[-1], display, runs)

        def seed(folders):
            playlist = folders.path("playlist.m3u")
            subprocess.run([sys.executable, generator, str(channels), playlist], check=True)
            subprocess.run([stores_bench, "seed", folders.path("data", "Orvel", "db.key"), paths(folders)[0],
                            playlist], check=True, timeout=600)
        users.append(Folders())
        measure("%d channels" % channels, orvel, stores_bench, users[-1], display, runs, seed)
    finally:
        xvfb.terminate()
        xvfb.wait()
        for folders in users:
            shutil.rmtree(folders.root, ignore_errors=True)


if __name__ == "__main__":
    main()
