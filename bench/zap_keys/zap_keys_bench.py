#!/usr/bin/env python3
"""zap_keys_bench.py ORVEL FIXTURE ZAPS CHANNELS STARTS [WARM_PEER]

1. Zap by keys: the real program under Xvfb over the fixture panel plays a
   channel; each zap opens the browse lists (Left), goes to the guide panel
   (Right, Right), to the neighbouring channel (Down or Up) and presses
   Select. From Select to the first frame of the other channel's colour on
   the screen, read by ffmpeg's x11grab of a small square of the video area.
   Beside it, cvlc opening the proxy's URL of a channel cold (spawn to its
   first decoded picture), a warm LibVLC player switching to that URL
   (bench/zap_keys/warm_vlc_peer, the program's options) and cvlc on the
   channel's upstream. Median and p95 of ZAPS each, every run counted (a
   failed one is named and fails the bench), and the median of each step of
   the zap from the app's log lines (the step table).
2. Cold start: a CHANNELS catalogue; a channel played and the program
   stopped; then process spawn to the restored channel's first frame on the
   screen (STARTS runs), beside cvlc on the proxy's URL of that run.
"""
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "app_startup"))
from fixture_session import PANEL, FixtureSession  # noqa: E402
from orvel_run import wait_for  # noqa: E402
from xvfb_keys import press, press_in_lists, xdotool  # noqa: E402

PROXIED = re.compile(r"Using local IPTV proxy at (http://127\.0\.0\.1:\d+/live/\d+/(\d+)\S*)")
PALETTE = {"red": (255, 0, 0), "green": (0, 255, 0), "blue": (0, 0, 255),
           "yellow": (255, 255, 0), "magenta": (255, 0, 255), "cyan": (0, 255, 255)}
SQUARE = 16
LIMIT_S = 20


def colour_name(rgb):
    for name, ref in PALETTE.items():
        if all(abs(a - b) <= 60 for a, b in zip(rgb, ref)):
            return name
    return None


class ScreenProbe:
    """The mean colour of a small square of the display, frame by frame, with
    the monotonic time each frame arrived."""

    def __init__(self, display, window):
        # Inside the video area, clear of the lists, the guide and the sheet.
        # Grabbed from the window itself: its visual is not the root's, and a
        # grab of the root reads black where the window is.
        self.window = window
        window_id, width, height, _, _ = window
        point = (int(width) // 2, int(height) // 3)
        self.frames = []
        self.last_rgb = None
        self.lock = threading.Lock()
        self.process = subprocess.Popen(
            ["ffmpeg", "-v", "error", "-f", "x11grab", "-draw_mouse", "0", "-framerate", "200",
             "-window_id", str(int(window_id, 16)), "-grab_x", str(point[0]), "-grab_y", str(point[1]),
             "-video_size", "%dx%d" % (SQUARE, SQUARE), "-i", display,
             # Every grab once, as it comes: a constant output rate would
             # fill with copies of the first frames and lag ever further.
             "-fps_mode", "passthrough",
             "-f", "rawvideo", "-pix_fmt", "rgb24", "-flush_packets", "1", "pipe:1"],
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self.thread = threading.Thread(target=self._read, daemon=True)
        self.thread.start()

    def _read(self):
        size = SQUARE * SQUARE * 3
        while True:
            data = self.process.stdout.read(size)
            if len(data) < size:
                return
            now = time.monotonic()
            n = SQUARE * SQUARE
            rgb = tuple(sum(data[i::3]) // n for i in range(3))
            with self.lock:
                self.last_rgb = rgb
                self.frames.append((now, colour_name(rgb)))
                del self.frames[:-2000]

    def first_after(self, since, test, limit=LIMIT_S):
        """The time of the first frame after `since` whose colour name passes `test`."""
        deadline = time.monotonic() + limit
        while time.monotonic() < deadline:
            with self.lock:
                hit = next((t for t, name in self.frames if t >= since and test(name)), None)
            if hit is not None:
                return hit
            time.sleep(0.005)
        return None

    def current(self):
        with self.lock:
            return self.frames[-1][1] if self.frames else None

    def stop(self):
        self.process.terminate()
        self.process.wait()


def cvlc_first_frame_ms(url):
    """Spawn of cvlc on `url` to its first saved picture."""
    work = tempfile.mkdtemp(prefix="zap-cvlc-")
    os.chmod(work, 0o777)
    as_user = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"] if os.geteuid() == 0 else []
    start = time.monotonic()
    process = subprocess.Popen(as_user + [
        "cvlc", "--intf", "dummy", "--aout=dummy", "--vout=dummy", "--no-video-title-show",
        "--video-filter=scene", "--scene-format=png", "--scene-ratio=1000000", "--scene-path=" + work,
        "--scene-prefix=frame", url], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        while time.monotonic() - start < LIMIT_S:
            if any(name.startswith("frame") for name in os.listdir(work)):
                return (time.monotonic() - start) * 1000
            time.sleep(0.005)
        return None
    finally:
        process.kill()
        process.wait()
        shutil.rmtree(work, ignore_errors=True)


def p95(values):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(round(0.95 * (len(ordered) - 1))))]


def report(label, ours, peer):
    if not ours or not peer:
        print("%s: no figures (ours %d, peer %d)" % (label, len(ours), len(peer)))
        return False
    m, mp = statistics.median(ours), statistics.median(peer)
    print("%s: ours median %.0f ms p95 %.0f ms (n=%d); cvlc cold median %.0f ms p95 %.0f ms (n=%d); "
          "ratio %.2fx (target <= 1.2x: %s)" % (label, m, p95(ours), len(ours), mp, p95(peer), len(peer),
                                                m / mp, "met" if m / mp <= 1.2 else "MISSED"))
    return True


def play_first_channel(session):
    run = session.run
    press_in_lists(session, "Right")
    press(session, "Right")
    press(session, "Return")
    return wait_for("the first channel through the proxy", lambda: PROXIED.search(run.text()), 60)


# The zap's steps, each ended by the first of these app log lines after
# Select, in this order; the last step ends at the first frame on the screen.
STEPS = [
    ("key to launch (key handling, channel record, history, state saved)", "launchVideo: Saved complete playback state"),
    ("launch to the play URL step", "launchVideoURL: Proceeding with internal player."),
    ("live session start (worker and proxy round trips)", "launchVideoURL: Using local IPTV proxy at"),
    ("proxy URL to setMedia sent", "NativeAppCommunication: Sending media data"),
    ("setMedia in the host (previous media stopped, new one played)", "NativeAppCommunication: setMedia reply"),
    ("LibVLC open to playing", "'isPlayingNotifier' changing from false to true"),
]
STAMP = re.compile(r"\[\+(\d+)\.(\d{3})s\] ")


class LogClock:
    """The program's app log lines with the monotonic time each was written:
    its own stamp (time since the logger started) plus an offset, the
    smallest gap seen between a line's arrival in the file and its stamp."""

    def __init__(self, run):
        self.path = run.log_path
        self.lines = []
        self.offset = None
        self.lock = threading.Lock()
        self.running = True
        self.thread = threading.Thread(target=self._tail, daemon=True)
        self.thread.start()

    def _tail(self):
        with open(self.path, "rb") as f:
            rest = b""
            while self.running:
                data = f.read()
                now = time.monotonic()
                if not data:
                    time.sleep(0.002)
                    continue
                rest += data
                *complete, rest = rest.split(b"\n")
                with self.lock:
                    for raw in complete:
                        line = raw.decode("utf-8", "replace")
                        found = STAMP.search(line) if line.startswith("[INFO][") or line.startswith("[DEBUG][") \
                            or line.startswith("[WARN][") or line.startswith("[ERROR][") else None
                        if not found:
                            continue
                        stamp = int(found.group(1)) + int(found.group(2)) / 1000.0
                        self.offset = now - stamp if self.offset is None else min(self.offset, now - stamp)
                        self.lines.append((stamp, line))

    def first_after(self, since, needle):
        with self.lock:
            if self.offset is None:
                return None
            return next((stamp + self.offset for stamp, line in self.lines
                         if stamp + self.offset >= since - 0.002 and needle in line), None)

    def stop(self):
        self.running = False
        self.thread.join()


def step_times(clock, pressed, shown):
    """The end of each step after `pressed` (None where its line is missing
    or out of order), the frame on the screen last."""
    ends, last = [], pressed
    for _, needle in STEPS:
        at = clock.first_after(last, needle)
        if at is not None and at <= shown:
            last = at
        ends.append(at if at is not None and at <= shown else None)
    return ends + [shown]


def print_steps(runs):
    """The median of each step over the runs, from the end of the step
    before it that was seen in the same run."""
    labels = [label for label, _ in STEPS] + ["LibVLC playing to the first frame on the screen"]
    print("zap steps (median over %d key runs):" % len(runs))
    for i, label in enumerate(labels):
        spans = []
        for pressed, ends in runs:
            if ends[i] is None:
                continue
            before = next((e for e in reversed(ends[:i]) if e is not None), pressed)
            spans.append((ends[i] - before) * 1000)
        if spans:
            print("  %-66s %6.0f ms (n=%d)" % (label, statistics.median(spans), len(spans)))
        else:
            print("  %-66s   none" % label)


def press_timed(session, key):
    """Presses `key` and answers the monotonic time just before xdotool sends it."""
    window = session.run.window_id()[0]
    xdotool(session.display, "windowfocus", "--sync", window)
    at = time.monotonic()
    xdotool(session.display, "key", key)
    return at


def warm_peer(binary, url, count, cache_ms):
    """A LibVLC player that stays up, switching to `url` `count` times with
    the network cache the program gave its own player; the ms of each switch
    to its first picture, and the failures' reasons."""
    if not binary or not os.path.exists(binary):
        return [], ["no warm peer binary at %s" % binary]
    process = subprocess.Popen([binary, str(cache_ms)], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                               stderr=subprocess.DEVNULL, text=True, bufsize=1)
    ms, failures = [], []
    try:
        if process.stdout.readline().strip() != "ready":
            return [], ["the warm peer did not start"]
        for _ in range(count):
            process.stdin.write(url + "\n")
            process.stdin.flush()
            answer = process.stdout.readline().split(None, 1)
            if answer and answer[0] == "frame":
                ms.append(float(answer[1]))
            else:
                failures.append(" ".join(answer) or "the warm peer ended")
            time.sleep(0.5)
    finally:
        process.kill()
        process.wait()
    return ms, failures


def wait_guide_focus(run, mark):
    """True once the browse lists opened after `mark` (then given a moment
    to take their focus); False when they did not within 10 s."""
    try:
        wait_for("the browse lists", lambda: "LIST_LEVELS top list" in run.text()[mark:] or None, 10)
    except AssertionError:
        return False
    time.sleep(0.8)
    return True


def wait_sheet_closed(run, mark, limit=10):
    """Waits until the compact live sheet that a channel start opens has
    closed again (or did not open within `limit` s)."""
    opened = "openBottomSheet START (fullSize: false"
    closing = "Bottom sheet is open. Preparing to close."
    deadline = time.monotonic() + limit
    while time.monotonic() < deadline:
        text = run.text()[mark:]
        at = text.find(opened)
        if at >= 0 and closing in text[at:]:
            return
        time.sleep(0.05)


def to_neighbour(session, down):
    """From a playing channel to the guide panel's channel below (or above)
    the playing one, ready for Select; False when the lists did not open."""
    run = session.run
    mark = len(run.text())
    press(session, "Left")
    if not wait_guide_focus(run, mark):
        return False
    press(session, "Right")
    press(session, "Right")
    time.sleep(0.6)
    press(session, "Down" if down else "Up")
    time.sleep(0.6)
    return True


def zaps(orvel, fixture, artefacts, count, peer_binary):
    with FixtureSession(orvel, fixture, artefacts, providers=(PANEL,)) as session:
        run = session.start_with_lists_settled()
        play_first_channel(session)
        wait_sheet_closed(run, 0)
        probe = ScreenProbe(session.display, run.window_id())
        clock = LogClock(run)
        try:
            try:
                wait_for("a channel on the screen", lambda: probe.current() or None, 30)
            except AssertionError:
                session.screenshot("zap_keys_no_channel.png")
                shutil.copy(os.path.join(artefacts, "zap_keys_no_channel.png"), "/tmp/zap_keys_no_channel.png")
                raise AssertionError("no channel colour at the probe (last %s, %d frames, window %s then %s; "
                                     "screenshot in /tmp/zap_keys_no_channel.png)"
                                     % (probe.last_rgb, len(probe.frames), probe.window, run.window_id()))
            ours, failures, steps = [], [], []
            down = True
            for attempt in range(count):
                # The colour must have settled (the previous zap's picture,
                # not a frame of the one before it).
                wait_for("a settled colour", lambda: probe.current() or None, 30)
                before = probe.current()
                if not to_neighbour(session, down):
                    failures.append("run %d: the browse lists did not open" % (attempt + 1))
                    continue
                mark = len(run.text())
                pressed = press_timed(session, "Return")
                hit = probe.first_after(pressed, lambda name: name is not None and name != before)
                played = PROXIED.findall(run.text()[mark:])
                down = not down
                if hit is None:
                    session.screenshot("zap_keys_run_%d.png" % (attempt + 1))
                    failures.append("run %d: no new colour on the screen in %d s (still %s; %s)"
                                    % (attempt + 1, LIMIT_S, probe.current(),
                                       "played " + played[-1][0] if played else "no channel played"))
                    continue
                if not played:
                    failures.append("run %d: the colour changed but no channel went through the proxy"
                                    % (attempt + 1))
                    continue
                ours.append((hit - pressed) * 1000)
                steps.append((pressed, step_times(clock, pressed, hit)))
                # The next zap starts from a steady picture with the compact
                # live sheet, which opens by itself after a channel start,
                # closed again: keys pressed while it shows go to it.
                wait_for("the new channel playing", lambda: "'isPlayingNotifier' changing from false to true"
                         in run.text()[mark:] or None, 30)
                wait_sheet_closed(run, mark)
                time.sleep(0.3)
            # The proxy answers the channels of its sessions only (the zap
            # ended the others' sessions): the peers open the playing
            # channel's URL.
            playing = PROXIED.findall(run.text())[-1][0]
            peer = [ms for ms in (cvlc_first_frame_ms(playing) for _ in range(count)) if ms is not None]
            sent = re.findall(r"Sending media data: .*?networkCacheMs: (\d+)", run.text())
            warm, warm_failures = warm_peer(peer_binary, playing, count, sent[-1] if sent else 5000)
            # A zap opens a new session, which joins the live upstream where
            # it is and waits for its next key frame; the peers above join
            # the playing session and start from the frames it holds. cvlc
            # joining the upstream itself pays what the zap pays.
            panel = session.fixture.provider(PANEL)
            upstream = "%s/live/%s/%s/%s.ts" % (panel["url"].rstrip("/"), panel["username"], panel["password"],
                                                PROXIED.findall(run.text())[-1][1])
            fresh = [ms for ms in (cvlc_first_frame_ms(upstream) for _ in range(count)) if ms is not None]
            print("zap: %d of %d key runs counted" % (len(ours), count))
            for failure in failures + ["warm peer: " + f for f in warm_failures]:
                print("  failed: " + failure)
            if steps:
                print_steps(steps)
            ok = report("zap by keys (Select to the next channel's first frame)", ours, peer)
            if warm:
                m = statistics.median(warm)
                print("  warm LibVLC peer (one player switching media, the same options, cache %s ms): median %.0f ms "
                      "p95 %.0f ms (n=%d); ours %.2fx of it" % (sent[-1] if sent else 5000, m, p95(warm), len(warm),
                                                             statistics.median(ours) / m if ours else float("nan")))
            if fresh:
                m = statistics.median(fresh)
                print("  cvlc cold on the channel's upstream (a fresh join, as a zap's new session): median %.0f ms "
                      "p95 %.0f ms (n=%d); ours %.2fx of it" % (m, p95(fresh), len(fresh),
                                                             statistics.median(ours) / m if ours else float("nan")))
            return ok and not failures and not warm_failures
        finally:
            clock.stop()
            probe.stop()


def cold_starts(orvel, fixture, artefacts, channels, starts):
    with FixtureSession(orvel, fixture, artefacts, providers=(PANEL,), channels=channels) as session:
        run = session.start_with_lists_settled()
        first = play_first_channel(session)
        stream = first.group(2)
        wait_for("the saved state", lambda: "PlaybackService: Saved complete state." in run.text(), 60)
        window = run.window_id()
        session.stop_orvel()
        panel = session.fixture.provider(PANEL)
        colour = next(c["colour"] for cat in panel["live_categories"] for c in cat["first"]
                      if str(c["stream_id"]) == stream)
        probe = ScreenProbe(session.display, window)
        ours, peer = [], []
        try:
            for _ in range(starts):
                spawned = time.monotonic()
                run = session.start_orvel()
                hit = probe.first_after(spawned, lambda name: name == colour, 120)
                if hit is not None:
                    ours.append((hit - spawned) * 1000)
                restored = wait_for("the restored channel through the proxy", lambda: PROXIED.search(run.text()), 60)
                ms = cvlc_first_frame_ms(restored.group(1))
                if ms is not None:
                    peer.append(ms)
                session.stop_orvel()
        finally:
            probe.stop()
        return report("cold start, %d channels, to the restored channel's first frame" % channels, ours, peer)


def main():
    orvel, fixture = sys.argv[1:3]
    count, channels, starts = int(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5])
    peer_binary = sys.argv[6] if len(sys.argv) > 6 else None
    artefacts = tempfile.mkdtemp(prefix="zap-keys-")
    try:
        ok = zaps(orvel, fixture, artefacts, count, peer_binary)
        if starts > 0:
            ok = cold_starts(orvel, fixture, artefacts, channels, starts) and ok
    finally:
        shutil.rmtree(artefacts, ignore_errors=True)
    sys.exit(0 if ok else 1)


if __name__ == "__main__":
    main()
