#!/usr/bin/env python3
"""What played last comes back at the next start of the real program under
Xvfb, over the fixture panel on loopback.

"live":  the first channel (a red clip) is played by keys; the saved playback
         state holds no panel password; the next start plays the channel
         again through the core's proxy without a key, red in the video area.
"movie": a saved movie at 90 s (stored with the credential placeholders)
         resumes at 90 s and shows the movie's colour; then a saved channel
         the panel does not have says "Channel not available (404)" once,
         with the spinner gone and no relaunch at all.

Usage: playback_restore_e2e_test.py ORVEL_BINARY FIXTURE_BINARY ARTEFACT_DIR live|movie
"""
import json
import os
import re
import subprocess
import sys
import time
import urllib.request

from fixture_session import PANEL, FixtureSession, preferences_path, read_preferences
from orvel_run import pixels_of, wait_for
from xvfb_keys import press

# Longer than the player's 5 s network cache and the 5 s in which it calls
# its input dry, so that report comes during the cut; far shorter than
# the retries that give up take when each waits for its buffering time-out.
CUT_MS = 15000
PROXY_LIVE = r"launchVideoURL: Using local IPTV proxy at http://127\.0\.0\.1:\d+/live/\d+/\d+"


def share_near(path, rgb, box, tolerance=60):
    """The share of sampled pixels inside `box` close to `rgb`."""
    _, _, pixel = pixels_of(path)
    x0, y0, x1, y1 = box
    points = [(x, y) for y in range(y0, y1, 8) for x in range(x0, x1, 8)]
    near = sum(1 for x, y in points if all(abs(a - b) <= tolerance for a, b in zip(pixel(x, y), rgb)))
    return near / len(points)


def video_box(path):
    """The right part of the video area: clear of the browse lists a start may open."""
    width, height, _ = pixels_of(path)
    return (int(width * 0.62), height // 5, int(width * 0.92), height // 2)


def wait_colour(session, name, rgb, what):
    shot = os.path.join(session.artefacts, name)

    def shown():
        session.screenshot(name)
        return share_near(shot, rgb, video_box(shot)) > 0.8 or None
    wait_for(what, shown)


def saved_state(session):
    entry = read_preferences(session.folders).get("playback_state")
    return json.loads(entry["value"]) if entry and entry.get("value") else None


def write_state(session, state):
    """Stores `state` as the saved playback document (the program is not running)."""
    values = read_preferences(session.folders)
    values["playback_state"] = {"type": "string", "value": json.dumps(state)}
    path = preferences_path(session.folders)
    with open(path + ".part", "w") as f:
        json.dump({"format": "orvel-preferences", "version": 1, "values": values}, f)
    os.replace(path + ".part", path)


def first_start(session):
    run = session.start_with_lists_settled()
    return run


def play_first_channel(session):
    """Plays the guide's first channel (red) by keys, as a user would."""
    first_start(session)
    press(session, "Right")
    press(session, "Right")
    # On a loaded machine a key can arrive while the guide rebuilds its rows
    # and be lost; Select again on the same channel plays the same channel.
    run = session.run
    for attempt in range(3):
        press(session, "Return")
        try:
            wait_for("the channel handed to the player", lambda: re.search(PROXY_LIVE, run.text()), 20)
            break
        except AssertionError:
            if attempt == 2:
                raise
    wait_colour(session, "restore_live_first.png", (255, 0, 0), "the red channel playing")


def live(session):
    panel = session.fixture.provider(PANEL)
    play_first_channel(session)
    state = wait_for("the saved live channel", lambda: (saved_state(session) or {}).get("isLiveStream") and
                     saved_state(session).get("streamId", -1) > 0 and saved_state(session))
    text = json.dumps(state)
    assert panel["password"] not in text, "the saved state holds the panel's password: " + text
    session.stop_orvel()

    run = session.start_orvel()
    run.wait_line("Home shell first frame painted")
    wait_for("the restored channel through the proxy", lambda: re.search(PROXY_LIVE, run.text()))
    assert "initState: Playback restored." in run.text() or run.wait_line("initState: Playback restored.")
    wait_colour(session, "restore_live.png", (255, 0, 0), "the restored red channel in the video area")
    # The log says which video output shows the picture.
    forced = os.environ.get("ORVEL_VIDEO_OUTPUT")
    # (a reason for the choice may come first; the last line names the path)
    said = re.findall(r"^\[INFO\]\[Host\] Video output: (.*)$", run.text(), re.M)
    assert said and said[-1].startswith(("OpenGL, YUV planes", "software, YUV planes", "RGB pictures")), said
    if forced == "opengl" and not any(line.startswith("no OpenGL context") for line in said):
        assert said[-1].startswith("OpenGL, YUV planes converted and scaled in a shader"), said
    restored_start(session, run)
    client_window_restores_nothing(session, run)


def in_order(text, *needles):
    """The offsets of `needles`' first occurrences, each after the one before; asserts they are there."""
    at, offsets = 0, []
    for needle in needles:
        found = text.find(needle, at)
        assert found >= 0, "%r missing after %r" % (needle, offsets and needles[len(offsets) - 1])
        offsets.append(found)
        at = found
    return offsets


def restored_start(session, run):
    """The restore ran beside the start-up: it began before the home shell,
    and the shell, whenever it mounted, showed the video as a launch does:
    the compact live sheet came and went, and the keys reach the shell. The
    host told the first picture."""
    run.wait_line("NativeAppCommunication: Vout voutCount: 1")
    text = run.text()
    in_order(text, "Starting the playback restore (unawaited)", "restoreSavedPlayback: Restoring the saved playback",
             "Home shell first frame painted")
    assert "initState: Playback restored." in text
    in_order(text, "MyHomePageState: closeWindowsAndShowVideo() START", "openBottomSheet START (fullSize: false")
    assert text.count("restoreSavedPlayback: Restoring the saved playback") == 1, "restored twice"
    assert text.count("NativeAppCommunication: Sending media data") == 1, "more than one launch"
    wait_for("the compact sheet closed again",
             lambda: "Bottom sheet is open. Preparing to close." in run.text().split("openBottomSheet START")[-1]
             or None, 30)
    # The keys reach the shell: Down at the bare video opens the full sheet.
    mark = len(run.text())
    for attempt in range(3):
        press(session, "Down")
        try:
            wait_for("the full sheet by Down", lambda: "openBottomSheet START (fullSize: true" in run.text()[mark:]
                     or None, 10)
            break
        except AssertionError:
            if attempt == 2:
                raise


def client_window_restores_nothing(session, run):
    """A second start opens a client window in the running program: it never
    restores, so the master's channel is the only one handed to the player."""
    launches = run.text().count("NativeAppCommunication: Sending media data")
    second = subprocess.run([session.orvel], env=session.folders.env(session.display), timeout=60)
    assert second.returncode == 0, "the second start ended with %d" % second.returncode
    run.wait_line("main: Client window detected - using standard startup")
    run.wait_line("restoreSavedPlayback: Skipping playback restoration for client window")
    wait_for("the client's home shell", lambda: run.text().count("Home shell first frame painted") == 2 or None)
    assert run.text().count("NativeAppCommunication: Sending media data") == launches, "the client window played"


def look_box(path):
    """The middle of the video area, where the retry look's spinner and text lie."""
    width, height, _ = pixels_of(path)
    return (width // 2 - 150, int(height * 0.43), width // 2 + 150, int(height * 0.64))


def cut(session):
    """The channel's upstream goes down for a while in the middle of playback:
    the picture stands, the player tells the window its input ran dry, and the
    picture comes back when the upstream does, without giving up on the
    channel."""
    play_first_channel(session)
    run = session.run
    # Well past the player's start, when no buffering of its own is pending:
    # only the player's check for an input that ran dry can see this cut.
    playing_since = time.monotonic()
    wait_for("six seconds of playback", lambda: time.monotonic() - playing_since > 6 or None, 10)
    mark = len(run.text())
    with urllib.request.urlopen(session.fixture.manifest["control"] + "cut?colour=red&ms=%d" % CUT_MS,
                                timeout=10) as answer:
        assert answer.status == 200
    wait_for("the player reporting its input dry",
             lambda: "onBuffering level: 0%" in run.text()[mark:] or None, 30)

    # The user is told: the buffering look stands over the frozen picture.
    def look_shown():
        shot = session.screenshot("cut_retrying.png")
        return share_near(shot, (255, 0, 0), look_box(shot)) < 0.8 or None
    wait_for("the buffering look over the frozen picture", look_shown, 10)

    # Back: the look gone, the channel's picture over the whole video area.
    def back():
        shot = session.screenshot("cut_restored.png")
        return (share_near(shot, (255, 0, 0), look_box(shot)) > 0.9 and
                share_near(shot, (255, 0, 0), video_box(shot)) > 0.8) or None
    wait_for("the red channel back after the cut, the look gone", back, 60)
    assert "giving up" not in run.text(), "gave up on a channel that came back"


def sampled_positions(run):
    return [int(n) for n in re.findall(r"Video position: (\d+)/\d+ ms", run.text())]


def rgb_of(hex_text):
    value = hex_text.lstrip("#")
    return tuple(int(value[i:i + 2], 16) for i in (0, 2, 4))


def without_credentials(url, panel):
    return url.replace("/%s/%s/" % (panel["username"], panel["password"]), "/{username}/{password}/")


def movie(session):
    panel = session.fixture.provider(PANEL)
    first_start(session)
    session.stop_orvel()

    # A movie saved at 90 s, in the stored form without the credentials.
    first = panel["vod_categories"][0]["first"]
    stored = without_credentials(first["url"], panel)
    assert "{password}" in stored, stored
    write_state(session, {"url": stored, "upstreamUrl": stored, "positionMs": 90000, "isLiveStream": False,
                          "providerName": PANEL, "streamId": first["stream_id"],
                          "vodStreamId": str(first["stream_id"]), "listType": "vods", "wasPlaying": True,
                          "streamName": first["name"]})
    run = session.start_orvel()
    run.wait_line("Home shell first frame painted")
    run.wait_line("initialSeekComplete")
    at = wait_for("a sampled position", lambda: sampled_positions(run) or None)
    assert 88000 <= at[0] < 150000, "resumed at %d ms, not at 90 s" % at[0]
    wait_colour(session, "restore_movie.png", rgb_of(session.fixture.manifest["media"]["movie_rgb"]),
                "the resumed movie in the video area")
    session.stop_orvel()

    # A saved channel the panel does not have: the user is told so once, and
    # nothing retries it, since a retry cannot bring back a missing stream.
    channel = panel["live_categories"][0]["first"][0]
    dead = re.sub(r"/\d+(\.\w+)$", r"/987654\1", without_credentials(channel["url"], panel))
    write_state(session, {"url": dead, "upstreamUrl": dead, "positionMs": 0, "isLiveStream": True,
                          "providerName": PANEL, "streamId": 987654, "listType": "tv", "wasPlaying": True,
                          "streamName": "Gone"})
    run = session.start_orvel()
    run.wait_line("Home shell first frame painted")
    told = "showToastLong: Channel not available (404)"
    run.wait_line(told, timeout=120)
    session.screenshot("restore_dead_told.png")
    # Nothing relaunches it later: a retry would follow within the longest
    # back-off (2 s); the core's status line comes about once a second.
    status = "control_status updated"
    seen = run.text().count(status)
    wait_for("three more status lines", lambda: run.text().count(status) >= seen + 3 or None, 60)
    text = run.text()
    assert "relaunchLastVideoURL: Relaunching" not in text, "a channel the panel does not have was retried"
    assert "giving up" not in text, "gave up after retries that cannot help"
    assert text.count(told) == 1, "told %d times" % text.count(told)
    assert "Media player encountered an error" not in text.split(told, 1)[1], "the player's bare text followed"
    # No spinner is left in the middle of the video area (the toasts lie below it).
    shot = session.screenshot("restore_dead_settled.png")
    width, height, _ = pixels_of(shot)
    centre = (width // 2 - 90, height // 2 - 60, width // 2 + 90, height // 2 + 80)
    assert share_near(shot, (0, 0, 0), centre, tolerance=30) > 0.97, "a spinner stays after the failure"

def main():
    orvel, fixture, artefacts = (os.path.abspath(a) for a in sys.argv[1:4])
    mode = sys.argv[4]
    with FixtureSession(orvel, fixture, artefacts, providers=(PANEL,)) as session:
        {"live": live, "movie": movie, "cut": cut}[mode](session)
    print("playback restore end-to-end (%s): OK" % mode)


if __name__ == "__main__":
    main()
