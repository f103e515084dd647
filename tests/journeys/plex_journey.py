#!/usr/bin/env python3
"""A new user with a Plex server: the first-run screen's Plex card opens the
setup wizard; the PIN is linked by the account (at its second poll), the
server and its Films saved. The browse lists open on Films; its grid is
walked by keys to the second poster, whose movie plays over the window
(the fixture's orange clip) while the media server's timeline receives
buffering and playing reports. The user closes the window part-way and
starts the program again: the movie comes back at the point it was left,
its token put back from the protected store (the fixture sees it) and its
reports going on from there.

Usage: plex_journey.py ORVEL_BINARY CATALOG_FIXTURE PLEX_FIXTURE ARTEFACT_ROOT
"""
import os
import re
import sys
import time

from journey import Journey, share_of, size_of
from orvel_run import wait_for
from page_shots import PageShots, share_near
from plex_xvfb_test import PlexFixtureProcess, query, rgb, token_only_in_its_file, wizard_by_keys

POSITION = re.compile(r"Video position: (\d+)/(\d+) ms")
LEFT_AT_MS = 20000


def last_position_ms(text):
    found = POSITION.findall(text)
    return int(found[-1][0]) if found else None


def whole_window(path):
    width, height = size_of(path)
    return (width // 10, height // 10, 9 * width // 10, 9 * height // 10)


def reports_of(plex, rating_key, since=0):
    out = []
    for request in plex.requests("media", "/:/timeline")[since:]:
        target = request["target"]
        if query(target, "ratingKey") == rating_key:
            out.append((query(target, "state"), int(query(target, "time") or -1)))
    return out


def main():
    orvel, catalog, plex_binary, artefacts = (os.path.abspath(a) for a in sys.argv[1:5])
    with Journey("plex", orvel, catalog, artefacts) as j:
        plex = PlexFixtureProcess(plex_binary, j.session.folders.root)
        try:
            walk(j, plex)
        finally:
            j.session.stop_orvel()
            plex.stop()
    print("plex journey: OK")


def walk(j, plex):
    token = plex.manifest["token"]
    environment = {"CATALOG_PLEX_ACCOUNT_ORIGIN": plex.manifest["account"]}
    orange = rgb(plex.manifest["movie_rgb"])
    posters = [rgb(h) for h in plex.manifest["poster_rgbs"]]

    def is_orange(p):
        return all(abs(a - b) <= 40 for a, b in zip(p, orange))

    run = j.start(environment)
    j.wait_log("No providers found, setting bodyWidget to FirstTime.")
    j.step("The first-run screen")
    j.keys("Right", "Right", "Right", "Right", "Return")  # the fifth card: Plex
    j.wait_log("FirstTime: selected Plex")
    shots = PageShots(j.session)
    wizard_by_keys(j.session, plex, shots, j.folder, live_tv=False)
    j.step("The wizard saved the server and its Films")

    # Back on the first-run screen (the catalogue has no provider yet):
    # Left opens the lists with the server's Films.
    pages = len(plex.requests("media", "/library/sections/1/all"))
    j.open_lists()
    j.step("Left opens the lists on the server's Films and its views")
    j.keys("Return")  # the first view: every item
    wait_for("the section's first page", lambda: len(plex.requests("media", "/library/sections/1/all")) > pages
             or None)
    width, height = shots.size
    area = (10, 60, width - 10, height - 10)
    j.step("The Films grid: its posters in their colours",
           lambda shot: all(share_near(shot, c, area, tolerance=30) > 0.01 for c in posters[:3]))

    # By keys to the second poster, its details, Play.
    j.keys("Right")
    j.keys("Return")
    wait_for("the second movie's details", lambda: plex.requests("media", "/library/metadata/1001") or None)
    time.sleep(1.5)
    j.step("The second movie's details")
    mark = j.log_mark()
    reports_before = len(plex.requests("media", "/:/timeline"))
    j.keys("Return")  # Play, focused first
    j.step("Play: the grid steps aside and the movie fills the window",
           lambda shot: share_of(shot, whole_window(shot), is_orange) > 0.8)
    wait_for("the movie's reports", lambda: sum(1 for s, _ in reports_of(plex, "1001", reports_before)
                                                if s == "playing") >= 2 or None, 60)
    first = reports_of(plex, "1001", reports_before)
    assert first[0][0] == "buffering", first
    wait_for("%d s of the movie" % (LEFT_AT_MS // 1000),
             lambda: (last_position_ms(j.log_since(mark)) or 0) >= LEFT_AT_MS, 90)
    left_at = last_position_ms(j.log_since(mark))
    j.close_window()

    # The program again: the movie comes back where it was left.
    reports_before = len(plex.requests("media", "/:/timeline"))
    parts_before = len(plex.requests("media", "/library/parts/1001/file.mp4"))
    run = j.start(environment)
    wait_for("the start-up's restore", lambda: "initState: Playback restored." in run.text() or
             "No valid playback state found to restore." in run.text())
    assert "initState: Playback restored." in run.text(), "the Plex movie was not restored"
    wait_for("the movie playing again", lambda: last_position_ms(run.text()) is not None, 60)
    resumed = last_position_ms(run.text())
    j.step("Started again: the movie plays on from %d s" % (resumed // 1000),
           lambda shot: share_of(shot, whole_window(shot), is_orange) > 0.8)
    assert left_at - 6000 <= resumed <= left_at + 15000, (left_at, resumed)
    # The server saw the token again (the saved state holds none) and the
    # reports go on from the point left.
    parts = plex.requests("media", "/library/parts/1001/file.mp4")[parts_before:]
    assert parts and all(query(p["target"], "X-Plex-Token") == token for p in parts[:1]), parts[:1]
    wait_for("the resumed reports", lambda: any(s == "playing" for s, _ in reports_of(plex, "1001", reports_before))
             or None, 60)
    again = reports_of(plex, "1001", reports_before)
    assert again[0][0] == "buffering" and again[0][1] >= left_at - 6000, again

    j.session.stop_orvel()
    token_only_in_its_file(j.session, token)
    j.sweep()


if __name__ == "__main__":
    main()
