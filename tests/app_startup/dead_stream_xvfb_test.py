#!/usr/bin/env python3
"""Streams that cannot play, in the real program under Xvfb over the fixture
panel, whose request log counts every attempt.

"channel": the guide's first channel (red) plays by keys; then the user
           zaps from the guide, one row down each time, to a channel whose
           upstream answers 404, one that sends the player to a closed port
           and one that takes the connection and never answers, each
           followed by a working channel. Each dead one says why once
           ("Channel not available (404)", "The server refused the
           connection", "No answer from the server"), within 2 s (the
           silent one within the probe's time-out), with one toast (the
           refused one's retries run out and add none); the
           user is left in the guide; the next zap by keys plays the working
           channel below it; the panel saw no more requests for the dead one
           than the retry back-off allows (none again after a 404), and none
           after the user zapped on.
"movie":   the first movie's address answers 404 at the panel: Play on its
           page says "Playback Error" within 2 s; the panel is asked for it
           at most 3 times, never again after Stop; Watch History has no
           card for it.

The measured times and counts are printed.

Usage: dead_stream_xvfb_test.py ORVEL_BINARY FIXTURE_BINARY ARTEFACT_DIR channel|movie
"""
import json
import os
import re
import subprocess
import sys
import time
import urllib.request

from back_focus_xvfb_test import Keys, play_the_guides_first_channel
from fixture_session import PANEL, FixtureSession
from orvel_run import TIMEOUT, pixels_of, wait_for
from xvfb_keys import WATCH_HISTORY_ROW, focus_now, open_top_row, press, press_in_lists

# The panel's first live category, from its second row on: dead and working
# channels in turn (the first row, red, is played first).
DEAD_CHANNELS = (("gone", 1, "Channel not available (404)", 2.0),
                 ("refused", 3, "The server refused the connection", 2.0),
                 # The local server ends a player it never fed once its
                 # upstream has been silent for 10 s; the probe that says
                 # why waits 4 s for an answer.
                 ("silent", 5, "No answer from the server", 16.0))
TOAST = re.compile(r"showToast(?:Long|Short)?: (.*)")
GAVE_UP = "retries within 45 s, giving up"
TIMED_TOAST = re.compile(r"\[\+(\d+\.\d+)s\] showToast(Long|Short): (.*)")
TOAST_SECONDS = {"Long": 5.0, "Short": 3.0}   # how long the overlay shows each kind
# The back-offs: the player's first try and at most six retries within
# 45 s, each failure probed once at the upstream; and the local server's one
# session of the channel, whose reconnects double from 0.5 s (at most five
# in the retries' 8 s).
MOST_LIVE_ATTEMPTS = 2 * 7 + 5
ORANGE = (0xFF, 0x80, 0x00)          # the fixture's movie poster
POSTER = (16, 80, 136, 250)          # the movie page's poster in a 1280x720 window


def colour_share(path, rgb, box, tolerance=60):
    _, _, pixel = pixels_of(path)
    x0, y0, x1, y1 = box
    points = [(x, y) for y in range(y0, y1, 8) for x in range(x0, x1, 8)]
    return sum(1 for x, y in points if all(abs(a - b) <= tolerance for a, b in zip(pixel(x, y), rgb))) / len(points)


def rgb_of(hex_text):
    value = hex_text.lstrip("#")
    return tuple(int(value[i:i + 2], 16) for i in (0, 2, 4))


def control(session, query):
    with urllib.request.urlopen(session.fixture.manifest["control"] + query, timeout=10) as answer:
        assert answer.status == 200, query


def requests_for(session, kind, stream_id):
    panel = session.fixture.provider(PANEL)
    prefix = "/%s/%s/%s/%d." % (kind, panel["username"], panel["password"], stream_id)
    return sum(1 for r in session.fixture.requests(PANEL) if r["key"].startswith(prefix))


def told_since(run, mark):
    return TOAST.findall(run.text()[mark:])


def wait_told(run, mark, text, timeout, started):
    """Seconds from `started` (time.monotonic() before the key) until `text`
    is toasted after `mark` (polled every 50 ms)."""
    deadline = started + timeout + 20
    while time.monotonic() < deadline:
        if any(t.strip() == text for t in told_since(run, mark)):
            return time.monotonic() - started
        time.sleep(0.05)
    raise AssertionError("%r was not told; toasts since the key: %s" % (text, told_since(run, mark)))


def most_on_screen(run, mark):
    """The most toasts shown at once after `mark`, by their log times and the overlay's durations."""
    shown = [(float(at), float(at) + TOAST_SECONDS[kind]) for at, kind, _ in TIMED_TOAST.findall(run.text()[mark:])]
    return max((sum(1 for a, b in shown if a <= start < b) for start, _ in shown), default=0)


def video_box(path):
    width, height, _ = pixels_of(path)
    return (width // 4, height // 5, 3 * width // 4, height // 2)


def in_guide(run):
    return (focus_now(run) or "").startswith("Guide")


def back_into_guide(session, run):
    """From the bare video: Left opens the browse lists with the guide
    holding the focus on the channel played last (held for a second, as the
    lists hand the focus through the categories while they open)."""
    mark = len(run.text())
    press(session, "Left")
    held = {"since": None}

    def settled():
        if "handleLeftArrow CALLED" not in run.text()[mark:] or not in_guide(run):
            held["since"] = None
            return None
        held["since"] = held["since"] or time.monotonic()
        return time.monotonic() - held["since"] >= 1.0 or None
    wait_for("the guide holding the focus again", settled)


def zap_down(session, run):
    """One row down in the guide and Select; answers the log's mark and the
    time before Select."""
    press(session, "Down")
    time.sleep(0.6)
    mark, started = len(run.text()), time.monotonic()
    press(session, "Return")
    return mark, started


def launched_stream(run, mark):
    found = re.findall(r"launchVideoURL: Using local IPTV proxy at http://127\.0\.0\.1:\d+/live/\d+/(\d+)",
                       run.text()[mark:])
    return int(found[0]) if found else None


def channel(session):
    run = session.start_with_lists_settled()
    category = session.fixture.provider(PANEL)["live_categories"][0]["first"]
    for how, row, _, _ in DEAD_CHANNELS:
        control(session, "break?kind=live&id=%d&how=%s" % (category[row]["stream_id"], how))
    play_the_guides_first_channel(session, run, "dead_channel_first.png")
    table = []
    for how, row, text, within in DEAD_CHANNELS:
        dead, working = category[row], category[row + 1]
        back_into_guide(session, run)
        before = requests_for(session, "live", dead["stream_id"])
        mark, started = zap_down(session, run)
        seconds = wait_told(run, mark, text, within, started)
        wait_for("the dead channel handed to the player", lambda: launched_stream(run, mark) or None, 10)
        assert launched_stream(run, mark) == dead["stream_id"], "zapped to %s, not the dead row %d" % (
            launched_stream(run, mark), row)
        shot = session.screenshot("dead_channel_%s_told.png" % how)
        # A few seconds of what follows: the retries the back-off allows, the focus.
        settle_until = time.monotonic() + 6
        wait_for("six seconds after the message", lambda: time.monotonic() > settle_until or None, 10)
        if how == "refused":
            # Its retries run out within seconds: their end adds no second word.
            wait_for("the refused channel's retries given up",
                     lambda: GAVE_UP in run.text()[mark:] or None, 60)
        session.screenshot("dead_channel_%s_after.png" % how)
        at_once = most_on_screen(run, mark)
        focus = focus_now(run)
        attempts = requests_for(session, "live", dead["stream_id"]) - before
        launches = run.text()[mark:].count("NativeAppCommunication: Sending media data")
        probes = run.text()[mark:].count("Stream failure probe:")
        reconnects = run.text()[mark:].count("[1_%d][StreamEngine] Reconnect attempt" % dead["stream_id"])

        # The next zap, by keys from where the user was left.
        if not in_guide(run):
            back_into_guide(session, run)
        next_mark, _ = zap_down(session, run)
        wait_for("the working channel below handed to the player",
                 lambda: launched_stream(run, next_mark) == working["stream_id"] or None, 20)
        wait_for("the working channel's colour in the video area", lambda: colour_share(
            session.screenshot("dead_channel_%s_next.png" % how), rgb_of(working["rgb"]),
            video_box(os.path.join(session.artefacts, "dead_channel_%s_next.png" % how))) > 0.8 or None, 60)
        at_zap = requests_for(session, "live", dead["stream_id"])
        quiet_until = time.monotonic() + 5
        wait_for("five seconds on the working channel", lambda: time.monotonic() > quiet_until or None, 10)
        after_zap = requests_for(session, "live", dead["stream_id"]) - at_zap
        # Every toast from the zap to the dead channel until the next zap's.
        toasts = TOAST.findall(run.text()[mark:next_mark])
        table.append((how, text, seconds, at_once, focus, attempts, "%d / %d / %d" % (launches, probes, reconnects),
                      after_zap))
        print("%-8s told %r after %.2f s; toasts %s (at most %d on screen at once); focus %s; panel requests %d "
              "(player launches %d, probes %d, local server reconnects %d); after the next zap %d"
              % (how, text, seconds, toasts, at_once, focus, attempts, launches, probes, reconnects, after_zap))
        assert shot
        assert seconds <= within, "%s told after %.2f s (at most %.1f s)" % (how, seconds, within)
        # The one message, and nothing more when the retries the back-off allows run out.
        assert toasts == [text], "%s: toasts %s" % (how, toasts)
        assert at_once <= 1, "%s: %d toasts on screen at once: %s" % (how, at_once, toasts)
        assert focus and focus.startswith("Guide"), "%s: the focus went to %s, not the guide" % (how, focus)
        if how == "gone":
            # The local server's request and the probe's; no retry.
            assert attempts <= 2 and launches == 1, "a channel that is gone was tried again: %d requests, %d " \
                "launches" % (attempts, launches)
        else:
            assert attempts <= MOST_LIVE_ATTEMPTS, "%s: %d requests" % (how, attempts)
        assert after_zap == 0, "%s: %d requests after the user zapped on" % (how, after_zap)

    print("| upstream | message | told after | toasts at once | focus after | panel requests | player launches / "
          "probes / local server reconnects | after the next zap |")
    for how, text, seconds, toasts, focus, attempts, split, after_zap in table:
        print("| %s | %s | %.2f s | %d | %s | %d | %s | %d |" % (how, text, seconds, toasts, focus, attempts,
                                                               split, after_zap))


def core_port(run):
    return int(wait_for("the local server's port", lambda: (re.findall(
        r"Proxy ready on http://127\.0\.0\.1:(\d+)", run.text()) or [None])[-1]))


def phone(run, path, body=None):
    """A request as the web console sends it; answers its JSON."""
    args = ["curl", "-s", "--max-time", "10", "http://127.0.0.1:%d%s" % (core_port(run), path)]
    if body is not None:
        args[1:1] = ["-X", "POST", "-H", "Content-Type: application/json", "-d", json.dumps(body)]
    answer = subprocess.run(args, capture_output=True, text=True, timeout=TIMEOUT, check=True)
    return json.loads(answer.stdout or "{}")


def open_watch_history(session, run):
    """From the bare video to the lists' top list, then Watch History.
    Answers the card lines the page logged."""
    open_top_row(session, run, WATCH_HISTORY_ROW)
    mark = len(run.text())
    press(session, "Return")
    wait_for("the page's cards logged", lambda: "Final series history count" in run.text()[mark:] or None)
    time.sleep(0.5)
    return re.findall(r"WatchHistoryDialog: Card: (.*)", run.text()[mark:])


def play_a_dead_movie(session, page_shot):
    """The panel's first movie made dead, its page opened by keys from the
    settled lists (screenshot `page_shot`), and Play pressed. Answers the
    movie, the run, and the log mark and time taken just before Play."""
    first = session.fixture.provider(PANEL)["vod_categories"][0]["first"]
    control(session, "break?kind=movie&id=%d&how=gone" % first["stream_id"])
    run = session.start_with_lists_settled()
    press_in_lists(session, "Down")              # TV -> Movies
    for key in ("Right", "Right"):               # its categories, the first category's grid
        press(session, key)
        time.sleep(1.5)
    press(session, "Return")                     # the first movie's page, its orange poster
    wait_for("the movie's page", lambda: colour_share(session.screenshot(page_shot), ORANGE,
                                                      POSTER, tolerance=30) > 0.8 or None, 30)
    time.sleep(1.0)
    mark, started = len(run.text()), time.monotonic()
    press(session, "Return")                     # Play
    return first, run, mark, started


def movie(session):
    first, run, mark, started = play_a_dead_movie(session, "dead_movie_page.png")
    seconds = wait_told(run, mark, "Playback Error", 2.0, started)
    session.screenshot("dead_movie_told.png")
    # Time for whatever else would ask the panel for it.
    soon = time.monotonic() + 5
    wait_for("five seconds after the message", lambda: time.monotonic() > soon or None, 10)
    asked = requests_for(session, "movie", first["stream_id"])
    toasts = told_since(run, mark)
    session.screenshot("dead_movie_after.png")
    cards = open_watch_history(session, run)
    session.screenshot("dead_movie_history.png")
    phone(run, "/api/playback/stop", {})
    run.wait_line("LocalVodProxyManager: control command kind=playback_control")
    at_stop = requests_for(session, "movie", first["stream_id"])
    later = time.monotonic() + 10
    wait_for("ten seconds after Stop", lambda: time.monotonic() > later or None, 15)
    after_stop = requests_for(session, "movie", first["stream_id"]) - at_stop
    writes = re.findall(r"_updateWatchHistoryAsMovie: (.*) at (\d+) ms", run.text())
    print("dead movie %r: \"Playback Error\" after %.2f s; toasts %s; panel requests %d, at Stop %d, in the 10 s "
          "after Stop %d; history writes %s; Watch History cards %s"
          % (first["name"], seconds, toasts, asked, at_stop, after_stop, writes, cards))
    assert seconds <= 2.0, "told after %.2f s" % seconds
    assert toasts == ["Playback Error"], toasts
    assert at_stop <= 3, "the panel was asked %d times for the dead movie" % at_stop
    assert after_stop == 0, "%d requests after Stop" % after_stop
    assert not writes, "history written for a movie that never played: %s" % writes
    assert not [c for c in cards if first["name"] in c], "a Watch History card for the dead movie: %s" % cards


def main():
    orvel, fixture, artefacts = (os.path.abspath(a) for a in sys.argv[1:4])
    mode = sys.argv[4]
    with FixtureSession(orvel, fixture, artefacts, providers=(PANEL,)) as session:
        {"channel": channel, "movie": movie}[mode](session)
    print("dead stream (%s): OK" % mode)


if __name__ == "__main__":
    main()
