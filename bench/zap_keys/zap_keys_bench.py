#!/usr/bin/env python3
"""zap_keys_bench.py ORVEL FIXTURE ZAPS CHANNELS STARTS

1. Zap by keys: the real program under Xvfb over the fixture panel plays a
   channel; each zap opens the browse lists (Left), goes to the guide panel
   (Right, Right), to the neighbouring channel (Down or Up) and presses
   Select. From Select to the first frame of the other channel's colour on
   the screen, read by ffmpeg's x11grab of a small square of the video area.
   Beside it, cvlc opening the proxy's URL of a channel cold (spawn to its
   first decoded picture). Median and p95 of ZAPS each.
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
from xvfb_keys import press, press_in_lists  # noqa: E402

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


def zaps(orvel, fixture, artefacts, count):
    with FixtureSession(orvel, fixture, artefacts, providers=(PANEL,)) as session:
        run = session.start_with_lists_settled()
        play_first_channel(session)
        probe = ScreenProbe(session.display, run.window_id())
        try:
            try:
                wait_for("a channel on the screen", lambda: probe.current() or None, 30)
            except AssertionError:
                session.screenshot("zap_keys_no_channel.png")
                shutil.copy(os.path.join(artefacts, "zap_keys_no_channel.png"), "/tmp/zap_keys_no_channel.png")
                raise AssertionError("no channel colour at the probe (last %s, %d frames, window %s then %s; "
                                     "screenshot in /tmp/zap_keys_no_channel.png)"
                                     % (probe.last_rgb, len(probe.frames), probe.window, run.window_id()))
            ours, misses = [], 0
            down = True
            for _ in range(count + 5):
                if len(ours) >= count:
                    break
                before = probe.current()
                mark = len(run.text())
                press(session, "Left")
                time.sleep(1.2)
                press(session, "Right")
                press(session, "Right")
                time.sleep(0.6)
                press(session, "Down" if down else "Up")
                time.sleep(0.6)
                pressed = time.monotonic()
                press(session, "Return")
                hit = probe.first_after(pressed, lambda name: name is not None and name != before)
                played = PROXIED.findall(run.text()[mark:])
                if hit is None or not played:
                    misses += 1
                    continue
                ours.append((hit - pressed) * 1000)
                down = not down
                time.sleep(1.0)
            # The proxy answers the channels of its sessions only (the zap
            # ended the others' sessions): cvlc, started cold, opens the
            # playing channel's URL.
            playing = PROXIED.findall(run.text())[-1][0]
            peer = [ms for ms in (cvlc_first_frame_ms(playing) for _ in range(count)) if ms is not None]
            if misses:
                print("zap: %d key runs lost or not shown (not counted)" % misses)
            return report("zap by keys (Select to the next channel's first frame)", ours, peer)
        finally:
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
    artefacts = tempfile.mkdtemp(prefix="zap-keys-")
    try:
        ok = zaps(orvel, fixture, artefacts, count)
        ok = cold_starts(orvel, fixture, artefacts, channels, starts) and ok
    finally:
        shutil.rmtree(artefacts, ignore_errors=True)
    sys.exit(0 if ok else 1)


if __name__ == "__main__":
    main()
