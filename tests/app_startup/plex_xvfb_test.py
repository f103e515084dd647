#!/usr/bin/env python3
"""Plex in the real program under Xvfb, by keys as a user goes: the right
drawer's "Add Provider" dialog opens Plex setup (no server linked yet: the
wizard), Select on "Generate PIN" shows the code, the account links it at its
second poll and lists the server, Next tests its connection and loads the
collections, Continue and "Save & Finish" link it. The browse lists then
carry the server's "Films": its grid of posters, a movie's details, Play;
the grid steps aside and the fixture's movie (ffmpeg-made, orange) plays
over the window; the fixture's timeline log
shows buffering, playing reports about 5 s apart with rising positions, and
stopped once another movie starts. Its "Live TV" (ticked in the wizard)
shows the channels of the first of two tuners, the tuner picker and a
channel's sheet with the programme on air marked LIVE. No copy of the fixture's token is left in
the log, the preferences (the linked-server registry lives there) or any
other file of the home but the private token file.

The Plex pair (account service and media server, plain HTTP on loopback)
runs in a process of its own beside the catalogue fixture.

Usage: plex_xvfb_test.py ORVEL_BINARY CATALOG_FIXTURE PLEX_FIXTURE ARTEFACT_DIR
"""
import json
import os
import re
import signal
import stat
import subprocess
import sys
import time
import urllib.request

from fixture_session import FIXTURE_START_TIMEOUT, PANEL, FixtureSession, preferences_path
from orvel_run import TIMEOUT, pixels_of, wait_for
from page_shots import PageShots, share_near
from xvfb_keys import changed, press, settled_after

FOCUSED_BUTTON = (0x4A, 0x3B, 0x10)   # the setup page's focused button
DONE_STEP = (0x4C, 0xAF, 0x50)        # a finished step's tick in the progress row
BLACK = (0, 0, 0)
ACCENT = (0xE5, 0xA0, 0x0D)           # focus frames and focused labels of the Plex pages
DIALOG = (0x1E, 0x1E, 0x1E)           # the picker's and the channel sheet's ground
LIVE = (0xFF, 0x98, 0x00)             # the sheet's LIVE badge and its card's border


class PlexFixtureProcess:
    def __init__(self, binary, folder, options=()):
        self.port_file = os.path.join(folder, "plex_fixture-%d.json" % time.monotonic_ns())
        self.log_path = self.port_file[:-5] + ".log"
        self.log = open(self.log_path, "wb")
        self.process = subprocess.Popen([binary, "--port-file", self.port_file, *options], stdout=self.log,
                                        stderr=subprocess.STDOUT, start_new_session=True)
        try:
            self.manifest = wait_for("the Plex fixture's port file", self._manifest, FIXTURE_START_TIMEOUT)
        except BaseException:
            self.stop()
            raise

    def _manifest(self):
        if self.process.poll() is not None:
            raise AssertionError("plex_fixture ended (%s)" % self.process.returncode)
        if not os.path.exists(self.port_file):
            return None
        with open(self.port_file) as f:
            return json.load(f)

    def requests(self, server=None, path=None):
        with urllib.request.urlopen(self.manifest["control"] + "requests", timeout=TIMEOUT) as answer:
            log = json.load(answer)
        return [r for r in log if (server is None or r["server"] == server) and
                (path is None or r["target"].split("?", 1)[0] == path)]

    def control(self, path):
        """GET one of the fixture's control routes (such as "break-resources")."""
        with urllib.request.urlopen(self.manifest["control"] + path, timeout=TIMEOUT) as answer:
            return answer.read()

    def stop(self):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(timeout=30)
            except subprocess.TimeoutExpired:
                os.killpg(self.process.pid, signal.SIGKILL)
                self.process.wait()
        self.log.close()


def query(target, name):
    for pair in target.split("?", 1)[-1].split("&"):
        if pair.startswith(name + "="):
            return pair[len(name) + 1:]
    return None


def bright_share(path, box):
    """The share of pixels in `box` bright enough to read on the dark page."""
    width, height, pixel = pixels_of(path)
    x0, y0, x1, y1 = box
    seen = bright = 0
    for y in range(y0, y1):
        for x in range(x0, x1):
            seen += 1
            bright += max(pixel(x, y)) > 150
    return bright / seen


def rgb(hex_text):
    return tuple(int(hex_text[i:i + 2], 16) for i in (0, 2, 4))


def run_with_plex(journey, name, plex_options=()):
    """Runs `journey(session, plex, artefacts)` beside the fixture panel and a
    Plex fixture started with `plex_options`; a failure leaves a screenshot
    `<name>_at_failure.png`. Arguments: ORVEL CATALOG_FIXTURE PLEX_FIXTURE ARTEFACTS."""
    orvel, catalog, plex_binary, artefacts = (os.path.abspath(a) for a in sys.argv[1:5])
    with FixtureSession(orvel, catalog, artefacts, providers=(PANEL,)) as session:
        plex = PlexFixtureProcess(plex_binary, session.folders.root, plex_options)
        try:
            journey(session, plex, artefacts)
        except BaseException:
            if session.run and session.run.process.poll() is None:
                session.screenshot(name + "_at_failure.png")
            raise
        finally:
            session.stop_orvel()
            plex.stop()


def plex_environment(plex):
    return {"CATALOG_PLEX_ACCOUNT_ORIGIN": plex.manifest["account"]}


def start_and_link_by_keys(session, plex, artefacts, name, live_tv):
    """Starts the program against the Plex fixture's account service, waits
    for its first sync, and links the server by keys: Escape to the home
    screen, Right to the drawer, "Add Provider", Plex, the wizard. Returns
    the run and its PageShots."""
    run = session.start_orvel(plex_environment(plex))
    run.wait_line("Home shell first frame painted")
    run.wait_line("Received catalog phase 'fullReady'")
    settled_after(run, "Categories loaded - auto-opening list_levels")
    shots = PageShots(session)
    link_by_keys(session, plex, shots, artefacts, name, live_tv)
    return run, shots


def link_by_keys(session, plex, shots, artefacts, name, live_tv):
    """From the settled browse lists of a run started with plex_environment():
    Escape to the home screen, Right to the drawer, "Add Provider", Plex, the
    wizard, until the server is saved and the setup page closed."""
    width, height = shots.size
    whole = (10, 40, width - 10, height - 10)

    def home(shot):
        return share_near(shot, BLACK, whole, tolerance=8) > 0.97

    def drawer(shot):
        return share_near(shot, BLACK, (width * 2 // 3, 60, width - 10, height - 40), tolerance=8) < 0.5

    shots.key("Escape", name + "_home.png", home, "the home screen")
    shots.key("Right", name + "_right_drawer.png", drawer, "the right drawer")
    shots.keys("Up")  # "Add Provider"
    press(session, "Return")
    time.sleep(1.0)
    shots.keys(*["Down"] * 4)  # XStream API, M3U URL, HDHomeRun Tuner, Free Streams: Plex
    press(session, "Return")
    session.run.wait_line("Dialog closed, opening Plex setup/servers dialog")
    wizard_by_keys(session, plex, shots, artefacts, live_tv=live_tv)


def main():
    run_with_plex(run_journey, "plex")


def run_journey(session, plex, artefacts):
    token = plex.manifest["token"]
    run, shots = start_and_link_by_keys(session, plex, artefacts, "plex", live_tv=True)

    # The browse lists: the server's Films, its first view, the grid.
    # The lists open on the left; the top list names the Plex section.
    os.makedirs(artefacts, exist_ok=True)
    print("the wizard linked the server; on to the library", flush=True)
    posters = [rgb(h) for h in plex.manifest["poster_rgbs"]]
    live_tv(session, plex, shots)
    browse_and_play(session, plex, shots, posters, token)
    token_only_in_its_file(session, token)


def wizard_by_keys(session, plex, shots, artefacts, live_tv):
    """The setup wizard from its first step, by keys: "Generate PIN", linked
    at the second poll, Next through the server and connection steps, the
    collections (Films ticked by default; Live TV ticked too when `live_tv`),
    "Save & Finish"; returns once the registry is saved and the page closed."""
    width, height = shots.size
    whole = (10, 40, width - 10, height - 10)
    navigation = (width // 2, height - 120, width - 10, height - 10)
    # The progress row alone: in a large window the step's first line (the
    # connection step's green success) starts just below it.
    progress = (10, 60, width - 10, 145)

    def done_steps(shot):
        return share_near(shot, DONE_STEP, progress, tolerance=30, step=1)

    # Step 1: "Generate PIN" has the focus.
    shots.wait("plex_wizard_sign_in.png",
               lambda s: share_near(s, FOCUSED_BUTTON, (10, 100, width // 2, height // 2), step=2) > 0.002,
               "the wizard with Generate PIN focused")
    press(session, "Return")
    wait_for("the PIN requested", lambda: plex.requests("account", "/api/v2/pins") or None)
    # Linked at the second poll (3 s apart): the token lists the servers.
    wait_for("the second poll", lambda: len(plex.requests("account", "/api/v2/pins/4242")) >= 2 or None)
    wait_for("the servers listed", lambda: plex.requests("account", "/api/v2/resources") or None)
    shots.wait("plex_wizard_server.png", lambda s: done_steps(s) > 0.0005, "the server step (sign-in ticked)")
    # The server's row reads light on the dark page (its label once drew
    # black on black).
    assert bright_share(os.path.join(artefacts, "plex_wizard_server.png"), (50, 236, 260, 274)) > 0.01, \
        "the server's name is not readable"

    def focus_next(name):
        """Tab until the page's navigation button (bottom right) has the focus."""
        for _ in range(12):
            shot = session.screenshot(name)
            if share_near(shot, FOCUSED_BUTTON, navigation, step=2) > 0.002:
                return shot
            press(session, "Tab")
            time.sleep(0.4)
        raise AssertionError("no focused button in the navigation row (%s)" % name)

    # Step 2 -> 3: Next tests the server's connection.
    focus_next("plex_wizard_server_next.png")
    ticks = done_steps(session.screenshot("plex_wizard_server_next.png"))
    press(session, "Return")
    shots.wait("plex_wizard_connection.png", lambda s: done_steps(s) > ticks * 1.5, "the connection step")
    ticks = done_steps(session.screenshot("plex_wizard_connection.png"))
    # Step 3 -> 4: the collections, Films ticked by default.
    focus_next("plex_wizard_connection_next.png")
    press(session, "Return")
    wait_for("the collections listed", lambda: plex.requests("media", "/library/sections") or None)
    shots.wait("plex_wizard_collections.png", lambda s: done_steps(s) > ticks * 1.2, "the collections step")
    ticks = done_steps(session.screenshot("plex_wizard_collections.png"))
    assert bright_share(os.path.join(artefacts, "plex_wizard_collections.png"), (50, 240, 260, 274)) > 0.01, \
        "the collection's name is not readable"
    # The server has tuners: "Live TV" heads the list, not ticked by
    # default; the user ticks it.
    if live_tv:
        tick_first_collection(session)
    focus_next("plex_wizard_collections_next.png")
    press(session, "Return")
    shots.wait("plex_wizard_save.png", lambda s: done_steps(s) > ticks * 1.1, "the save step")
    focus_next("plex_wizard_save_focused.png")
    press(session, "Return")

    def registry_written():
        prefs = open(preferences_path(session.folders)).read() if os.path.exists(
            preferences_path(session.folders)) else ""
        return "plex.providers" in prefs and "srv-1" in prefs and (not live_tv or "__plex_live_tv__" in prefs) or None
    wait_for("the server saved to the registry with Films and Live TV", registry_written)
    shots.wait("plex_saved_home.png", lambda s: share_near(s, FOCUSED_BUTTON, whole, step=4) < 0.0005,
               "the setup page closed")


def browse_and_play(session, plex, shots, posters, token):
    run = session.run
    width, height = shots.size
    ORANGE = rgb(plex.manifest["movie_rgb"])

    # Left opens the lists; the panel's TV, Movies and TV Series come first,
    # then the server's header and its Films.
    shots.key("Left", "plex_lists.png", lambda s: share_near(s, BLACK, (10, 60, 560, 400), tolerance=8) < 0.9,
              "the browse lists")
    # Left to the top list (they may open there), up to its first entry,
    # then down past Movies and TV Series to the server's Films, Right to
    # its views.
    to_top_list(session, required=False)
    shots.keys(*["Up"] * 10)
    shots.keys("Down", "Down", "Down")
    session.screenshot("plex_lists_films.png")
    shots.keys("Right")
    session.screenshot("plex_lists_views.png")
    press(session, "Return")  # the first view: every item
    wait_for("the section's first page", lambda: plex.requests("media", "/library/sections/1/all") or None)

    def grid(shot):
        area = (10, 60, width - 10, height - 10)
        return all(share_near(shot, colour, area, tolerance=30) > 0.01 for colour in posters[:3])
    shots.wait("plex_grid.png", grid, "the poster grid, three posters in their colours")

    press(session, "Return")  # the first movie's details
    time.sleep(1.5)
    session.screenshot("plex_details.png")
    press(session, "Return")  # Play, focused first (nothing watched yet)
    sent = wait_for("the movie handed to the player", lambda: re.search(
        r"Sending media data: \{URL: \"(http://127\.0\.0\.1:\d+/[^\"]*)\"", run.text()))
    media_url = sent.group(1)
    assert token not in media_url

    # No Back: the grid steps aside for the video by itself.
    def playing(shot):
        return share_near(shot, ORANGE, (width // 6, height // 3, 5 * width // 6, 5 * height // 6),
                          tolerance=40) > 0.8
    shots.wait("plex_video.png", playing, "the orange movie over the window")

    # The fixture's timeline: buffering, then playing about every 5 s with
    # rising positions; each report's arrival noted to half a second.
    seen = []

    def reports():
        timeline = plex.requests("media", "/:/timeline")
        for request in timeline[len(seen):]:
            seen.append((time.monotonic(), query(request["target"], "state"),
                         int(query(request["target"], "time") or -1), query(request["target"], "ratingKey")))
        return sum(1 for s in seen if s[1] == "playing") >= 3 or None
    wait_for_polling("three playing reports", reports, 60)
    states = [s[1] for s in seen]
    assert states[0] == "buffering", seen
    playing_reports = [s for s in seen if s[1] == "playing"]
    positions = [s[2] for s in playing_reports]
    assert positions == sorted(positions) and len(set(positions)) == len(positions), seen
    gaps = [b[0] - a[0] for a, b in zip(playing_reports, playing_reports[1:])]
    assert all(3.5 <= gap <= 8.5 for gap in gaps), (gaps, seen)
    steps = [b - a for a, b in zip(positions, positions[1:])]
    assert all(4000 <= step <= 9000 for step in steps), (steps, seen)
    assert all(s[3] == "1000" for s in seen), seen

    # Another movie ends the first one's session with one stopped report:
    # the lists reopen on Films' views, Select opens the grid again, Right
    # the second movie, Select its details, Select Play.
    pages = len(plex.requests("media", "/library/sections/1/all"))
    press(session, "Left")
    time.sleep(1.5)
    session.screenshot("plex_lists_again.png")
    press(session, "Return")
    wait_for("the grid again", lambda: len(plex.requests("media", "/library/sections/1/all")) > pages or None)
    shots.wait("plex_grid_again.png", grid, "the poster grid again")
    shots.keys("Right")
    press(session, "Return")
    wait_for("the second movie's details", lambda: plex.requests("media", "/library/metadata/1001") or None)
    time.sleep(1.5)
    press(session, "Return")
    wait_for("the second movie started", lambda: "/library/parts/1001/file.mp4" in run.text() or None)

    def stopped():
        timeline = plex.requests("media", "/:/timeline")
        states = [(query(r["target"], "state"), query(r["target"], "ratingKey")) for r in timeline]
        return ("stopped", "1000") in states or None
    wait_for("the first movie's stopped report", stopped)
    timeline = plex.requests("media", "/:/timeline")
    first = [r for r in timeline if query(r["target"], "ratingKey") == "1000"]
    assert query(first[-1]["target"], "state") == "stopped", first[-1]
    assert int(query(first[-1]["target"], "time")) >= playing_reports[-1][2], first[-1]
    print("timeline of the first movie: %s" % [(round(t - seen[0][0], 1), state, position)
                                                for t, state, position, _ in seen], flush=True)
    return media_url, seen


def tick_first_collection(session):
    """Tab to the first collection's box (its label turns the accent colour) and tick it."""
    for _ in range(12):
        shot = session.screenshot("plex_wizard_collection_focus.png")
        if share_near(shot, ACCENT, (40, 225, 420, 290), tolerance=30, step=1) > 0.003:
            press(session, "space")
            time.sleep(0.5)
            session.screenshot("plex_wizard_live_tv_ticked.png")
            return
        press(session, "Tab")
        time.sleep(0.4)
    raise AssertionError("the first collection never took the focus")


def live_tv(session, plex, shots):
    """The server's Live TV from the browse lists: the channel tiles under
    the tuner picker, the picker, and the first channel's sheet with its
    guide (the programme on air marked LIVE)."""
    width, height = shots.size
    press(session, "Left")
    time.sleep(1.5)
    # Left to the top list (they may open there, beside the guide), up to
    # its first entry, then down past Movies, TV Series and Films to Live TV.
    to_top_list(session, required=False)
    shots.keys(*["Up"] * 6)
    shots.keys("Down", "Down", "Down", "Down")
    session.screenshot("plex_lists_live_tv.png")
    mark = len(plex.requests("media", "/livetv/dvrs"))
    shots.keys("Right")
    if len(plex.requests("media", "/livetv/dvrs")) <= mark:
        press(session, "Return")
    wait_for("the tuners listed", lambda: len(plex.requests("media", "/livetv/dvrs")) > mark or None)
    wait_for("the first tuner's channels", lambda: plex.requests("media", "/livetv/dvrs/5/channels") or None)
    rows = (10, 60, width - 10, height // 2)

    def page(shot):
        # The focused tile's or picker's accent over the dark page (the
        # tiles reach a little below the middle).
        return share_near(shot, ACCENT, rows, tolerance=30, step=1) > 0.001 and \
            share_near(shot, BLACK, (10, height * 2 // 3, width - 10, height - 10), tolerance=30) > 0.8
    shots.wait("plex_live_tv.png", page, "the live TV page, the first channel framed")

    # Up to the tuner picker, Select: both tuners in a dialog.
    press(session, "Up")
    time.sleep(0.5)
    press(session, "Return")
    middle = (width // 3, height // 3, 2 * width // 3, 2 * height // 3)
    shots.wait("plex_dvr_picker.png", lambda s: share_near(s, DIALOG, middle, tolerance=6) > 0.04 and
               share_near(s, ACCENT, middle, tolerance=30, step=1) > 0.0005,
               "the tuner picker, the shown tuner framed")
    # The shown tuner again: the picker closes onto its row; Down to the
    # first channel.
    press(session, "Return")
    # (The tiles' text edges come near the dialog's ground; the picker covers
    # over 4 % of the middle when it is up.)
    shots.wait("plex_live_tv_again.png", lambda s: page(s) and share_near(s, DIALOG, middle, tolerance=6) < 0.025,
               "the live TV page again, the picker closed")
    press(session, "Down")
    time.sleep(0.5)

    # Select on the first channel (Harbour News, "2"): its sheet, with the
    # guide's programme on air marked LIVE.
    press(session, "Return")
    wait_for("the channel's guide", lambda: plex.requests("media", "/livetv/dvrs/5/grid") or None)
    lower = (10, height // 4, width - 10, height - 10)
    shots.wait("plex_channel_sheet.png", lambda s: share_near(s, DIALOG, lower, tolerance=6) > 0.15 and
               share_near(s, LIVE, lower, tolerance=25, step=1) > 0.0008,
               "the channel sheet, the programme on air marked LIVE")
    grid = plex.requests("media", "/livetv/dvrs/5/grid")[-1]["target"]
    assert query(grid, "channelGridKey") == "k2", grid
    press(session, "Escape")
    time.sleep(0.8)
    press(session, "Escape")
    time.sleep(0.8)


def to_top_list(session, required=True):
    """Left from the categories to the top list, which then widens. A Left
    that comes too soon after the lists opened is taken by them for the
    opening's own and changes nothing; a person presses again."""
    for attempt in range(4):
        before = session.screenshot("plex_lists_before_left.png")
        press(session, "Left")
        end = time.monotonic() + 3
        while time.monotonic() < end:
            time.sleep(0.3)
            shot = session.screenshot("plex_lists_top.png")
            if changed(before, shot, (0, 80, 120, 330)) > 40:
                time.sleep(0.7)
                return
    if required:
        raise AssertionError("the top list never took the focus")


def wait_for_polling(what, check, timeout):
    """wait_for at a fixed half-second pace, so arrivals are timed alike."""
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        if check():
            return
        time.sleep(0.5)
    raise AssertionError("timed out waiting for " + what)


def token_only_in_its_file(session, token):
    """No copy of `token` in the log or any file of the home but one private (0600) token file."""
    assert token not in session.run.text(), "the Plex token was logged"
    holders = []
    for folder, _, files in os.walk(session.folders.root):
        for name in files:
            path = os.path.join(folder, name)
            if name.startswith(("plex_fixture", "catalog_fixture")) or os.path.islink(path):
                continue
            try:
                with open(path, "rb") as f:
                    if token.encode() in f.read():
                        holders.append(path)
            except OSError:
                continue
    assert len(holders) <= 1, holders
    for path in holders:
        assert stat.S_IMODE(os.stat(path).st_mode) == 0o600, oct(os.stat(path).st_mode)
        assert "prefer" not in os.path.basename(path), path


if __name__ == "__main__":
    main()
