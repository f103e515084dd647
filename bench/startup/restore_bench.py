#!/usr/bin/env python3
"""restore_bench.py ORVEL FIXTURE STARTS CHANNELS

Process start to the restored channel's first picture: the real program
under Xvfb over the fixture panel with a CHANNELS catalogue plays a channel by
keys and is stopped; then STARTS starts of the same home each restore that
channel. Each start is read off the program's own log: its stamps are put on
the process's clock by the start-up's line of the home shell's first frame
(which says how long after process start it came), and the picture is the
host's first-picture event ("Vout"). Every start counts: one without the
event, or without its stamps, is named and fails the bench.

Each start begins at a random moment of the live upstream's one-second key-frame
cycle (starts that follow each other in step with it sample one phase only).
Between the starts, interleaved with them so that both see the same load,
cvlc opens the restored channel's proxy URL cold (spawn to its first decoded
picture): the floor of the picture's last part. Each start is printed with
the machine's load, then the medians and the step table (each milestone's
median time after process start and its gap to the one before)."""
import os
import random
import re
import shutil
import statistics
import sys
import tempfile
import time

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "..", "tests", "app_startup"))
sys.path.insert(0, os.path.join(here, "..", "zap_keys"))
from fixture_session import PANEL, FixtureSession  # noqa: E402
from orvel_run import wait_for  # noqa: E402
from xvfb_keys import press, press_in_lists  # noqa: E402
from zap_keys_bench import cvlc_first_frame_ms  # noqa: E402

TARGET_MS = 1000
PROXIED = re.compile(r"Using local IPTV proxy at (http://127\.0\.0\.1:\d+/live/\d+/(\d+)\S*)")
# "[INFO][tag] [+1.234s] text", through the core's log or on the console before it is up.
STAMPED = re.compile(r"^(?:\[[^\]]*\])+ \[\+(\d+)\.(\d{3})s\] (.*)$")
HOME = re.compile(r"Home shell first frame painted (\d+)ms after process start")
PICTURE = "NativeAppCommunication: Vout voutCount:"

# The milestones of a start, each the first app log line holding the text.
MILESTONES = [
    ("app entry", "Vexel main() started"),
    ("loading screen painted", "main: Loading screen first frame painted"),
    ("playback state loaded", "loadPlaybackState() finished"),
    ("stores open", "NativeWorker initialized and stores synced"),
    ("catalogue service ready", "loadCatalogState() finished"),
    ("start-up sequence done", "initializeApp() finished"),
    ("switch to the main application", "_switchToMainApp: Switching to main application"),
    ("home shell painted", "Home shell first frame painted"),
    ("restore started", "restoreSavedPlayback: Restoring the saved playback state"),
    ("launch (play URL step)", "launchVideoURL: Proceeding with internal player."),
    ("local server ready", "LocalVodProxyManager: Proxy ready on"),
    ("live session started", "launchVideoURL: Using local IPTV proxy at"),
    ("setMedia sent", "NativeAppCommunication: Sending media data"),
    ("setMedia answered by the host", "NativeAppCommunication: setMedia reply"),
    ("playing", "'isPlayingNotifier' changing from false to true"),
    ("first picture (host event)", PICTURE),
]


def stamped_lines(text):
    """(ms since the logger started, message) of each app log line."""
    out = []
    for line in text.splitlines():
        found = STAMPED.match(line)
        if found:
            out.append((int(found.group(1)) * 1000 + int(found.group(2)), found.group(3)))
    return out


def milestones(text):
    """{label: ms after process start} of one start, or the reason it has none."""
    lines = stamped_lines(text)
    anchor = next(((ms, HOME.search(msg)) for ms, msg in lines if HOME.search(msg)), None)
    if not anchor:
        return "no line of the home shell's first frame"
    offset = int(anchor[1].group(1)) - anchor[0]
    seen = {}
    for label, needle in MILESTONES:
        at = next((ms for ms, msg in lines if needle in msg), None)
        if at is not None:
            seen[label] = at + offset
    if MILESTONES[-1][0] not in seen:
        return "no first-picture event"
    return seen


def play_first_channel(session):
    """Plays the guide's first channel by keys; answers its proxy URL match."""
    run = session.run
    press_in_lists(session, "Right")
    press(session, "Right")
    for attempt in range(3):
        press(session, "Return")
        try:
            return wait_for("the first channel through the proxy", lambda: PROXIED.search(run.text()), 30)
        except AssertionError:
            if attempt == 2:
                raise


def start_until_first_picture(session):
    """Starts Orvel and waits (at most 60 s) for its first picture and home shell; a start without them is
    left for its milestones to tell."""
    run = session.start_orvel()
    try:
        wait_for("the first picture", lambda: PICTURE in run.text() and
                 "Home shell first frame painted" in run.text() or None, 60)
    except AssertionError:
        pass
    return run


def load():
    return "%.2f %.2f %.2f" % os.getloadavg()


def print_steps(runs):
    labels = [label for label, _ in MILESTONES]
    rows = []
    for label in labels:
        values = [r[label] for r in runs if label in r]
        if values:
            rows.append((statistics.median(values), label, len(values)))
    rows.sort()
    print("steps (median ms after process start over %d starts; gap to the row before):" % len(runs))
    before = 0
    for at, label, n in rows:
        print("  %-34s %6.0f ms  +%5.0f ms  (n=%d)" % (label, at, at - before, n))
        before = at


def main():
    orvel, fixture = sys.argv[1:3]
    starts, channels = int(sys.argv[3]), int(sys.argv[4])
    artefacts = tempfile.mkdtemp(prefix="restore-bench-")
    ok = True
    try:
        with FixtureSession(orvel, fixture, artefacts, providers=(PANEL,), channels=channels) as session:
            run = session.start_with_lists_settled()
            play_first_channel(session)
            wait_for("the saved state", lambda: "PlaybackService: Saved complete state." in run.text(), 60)
            session.stop_orvel()
            ours, peer, runs, failures = [], [], [], []
            for n in range(1, starts + 1):
                # The live upstream sends a key frame each second and the
                # starts would otherwise follow each other in step with it:
                # each begins at a random moment of that cycle, as a user's does.
                time.sleep(random.uniform(0, 1))
                before = load()
                run = start_until_first_picture(session)
                seen = milestones(run.text())
                restored = PROXIED.search(run.text())
                cvlc = cvlc_first_frame_ms(restored.group(1)) if restored else None
                session.stop_orvel()
                if isinstance(seen, str):
                    failures.append("start %d: %s" % (n, seen))
                    print("start %d: failed (%s); load %s" % (n, seen, before))
                    continue
                picture = seen[MILESTONES[-1][0]]
                ours.append(picture)
                runs.append(seen)
                if cvlc is not None:
                    peer.append(cvlc)
                print("start %d: first picture %d ms after process start (home shell %s ms); cvlc cold on the "
                      "proxy URL %s; load %s" % (n, picture, seen.get("home shell painted", "?"),
                                                 "%.0f ms" % cvlc if cvlc is not None else "failed", before))
            print("cold start, %d channels: %d of %d starts counted" % (channels, len(ours), starts))
            for failure in failures:
                print("  failed: " + failure)
            if runs:
                print_steps(runs)
            if ours:
                m = statistics.median(ours)
                print("cold start to the restored channel's first picture: median %.0f ms (min %.0f, max %.0f; "
                      "target <= %d ms: %s)%s" % (m, min(ours), max(ours), TARGET_MS,
                                                  "met" if m <= TARGET_MS else "MISSED",
                                                  "; cvlc cold on the proxy URL median %.0f ms" %
                                                  statistics.median(peer) if peer else ""))
            ok = bool(ours) and not failures
    finally:
        shutil.rmtree(artefacts, ignore_errors=True)
    sys.exit(0 if ok else 1)


if __name__ == "__main__":
    main()
