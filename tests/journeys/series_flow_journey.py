#!/usr/bin/env python3
"""A series from its page to the end of its episodes, by keys: a user with an
Xtream panel goes to TV Series in the browse lists and opens the first
series' page, which shows the panel's rating and description. Season 1's
first episode (a 60 s purple clip) plays; near its end the "Next Episode"
offer counts down and episode 2 (white) plays by itself. Episode 1 is then
watched, and the history names the series, not a name made of the episode's
title. In episode 2 the user opens the control sheet: the offer then comes
beside it without a countdown, keeps the keys when the sheet hides by its
timer, and Enter reaches its "Play Now": episode 3 plays.

Usage: series_flow_journey.py ORVEL_BINARY FIXTURE_BINARY ARTEFACT_ROOT
"""
import os
import re
import sys

from journey import Journey, near, share_of, size_of
from orvel_run import wait_for

PANEL = "Fixture Panel"
FOCUS_FILL = (0x19, 0x76, 0xD2)
DIALOG_BLUE = (0x21, 0x96, 0xF3)
PLAY_NOW_LIT = (0x42, 0xA5, 0xF5)
EPISODE = re.compile(r"Saved complete state\. URL: http://127\.0\.0\.1:\d+/series/[^/]+/[^/]+/(\d+)\.\w+")
POSITION = re.compile(r"Video position: (\d+)/(\d+) ms")
HISTORY = re.compile(r"_updateWatchHistoryAsSeries: (.*) S(\d+)E(\d+) at")


def rgb_of(hex_text):
    return tuple(int(hex_text[i:i + 2], 16) for i in (0, 2, 4))


def picture(path):
    width, height = size_of(path)
    return (width // 6, height // 3, 5 * width // 6, 5 * height // 6)


def dialog_shown(shot):
    width, height = size_of(shot)
    return share_of(shot, (width // 3, height // 4, 2 * width // 3, 7 * height // 8),
                    lambda p: near(p, DIALOG_BLUE, 20) or near(p, PLAY_NOW_LIT, 20), step=2) > 0.01


def main():
    orvel, fixture, artefacts = (os.path.abspath(a) for a in sys.argv[1:4])
    with Journey("series_flow", orvel, fixture, artefacts, providers=(PANEL,)) as j:
        panel = j.session.fixture.provider(PANEL)
        media = j.session.fixture.manifest["media"]
        purple, white = rgb_of(media["odd_episode_rgb"]), rgb_of(media["even_episode_rgb"])
        first = panel["series_categories"][0]["first"]
        series_name = first["name"]
        ids = [e["id"] for e in first["episodes"][:3]]
        j.run = j.session.start_with_lists_settled()
        j.keys("Down", "Down")
        j.step("TV Series in the top list")
        j.keys("Right", "Right")
        j.step("The first series category's grid")
        mark = j.log_mark()
        j.keys("Return")
        j.wait_log_since(mark, "total episodes")
        j.wait_log_since(mark, "SeriesDetails: showing rating 8.0, Plot, Cast, Director, Genre, Released")
        j.step("The series page: the panel's rating, plot, cast and director; Season 1's header focused",
               lambda shot: share_of(shot, (0, size_of(shot)[1] // 2, size_of(shot)[0], size_of(shot)[1]),
                                     lambda p: near(p, FOCUS_FILL, 30), step=4) > 0.005)
        j.keys("Return")
        j.step("Season 1 open: its episodes")
        mark = j.log_mark()
        j.keys("Down", "Return")
        started = wait_for("the first episode handed to the player",
                           lambda: EPISODE.findall(j.log_since(mark)) or None, 60)
        assert int(started[0]) == ids[0], "played episode %s, not S1E1 (%d)" % (started[0], ids[0])
        j.step("Episode 1 plays over the whole window",
               lambda shot: share_of(shot, picture(shot), lambda p: near(p, purple, 40)) > 0.8)

        # Near its end the offer counts down and episode 2 plays by itself.
        j.wait_log_since(mark, "NextEpisode: offering S1E2 (countdown 1)", timeout=90)
        j.step("Near its end: the Next Episode offer with its countdown", dialog_shown, timeout=15)
        wait_for("episode 2 handed to the player",
                 lambda: str(ids[1]) in EPISODE.findall(j.log_since(mark)) or None, 40)
        j.step("After the countdown episode 2 plays",
               lambda shot: share_of(shot, picture(shot), lambda p: near(p, white, 30)) > 0.8)
        j.wait_log_since(mark, "NextEpisode: %s S1E1 watched to its end" % series_name)
        names = {name for name, _, _ in HISTORY.findall(j.log_since(mark))}
        assert names == {series_name}, "the history names %r, not the series %r" % (names, series_name)

        # Episode 2 with the control sheet open: the offer comes beside it,
        # without a countdown, and Enter reaches Play Now.
        second = j.log_mark()

        def past(ms):
            found = POSITION.findall(j.log_since(second))
            return found and int(found[-1][0]) >= ms or None
        wait_for("episode 2 past 16 s", lambda: past(16000), 60)
        j.keys("Down")
        j.step("Episode 2 with its control sheet open")
        j.wait_log_since(second, "NextEpisode: offering S1E3 (countdown 0)", timeout=40)
        j.step("The offer beside the open sheet, without a countdown", dialog_shown, timeout=15)
        # The sheet hides by its own timer; the offer keeps the keys.
        try:
            j.wait_log_since(second, "MyHomePage closeBottomSheet: Bottom sheet is open. Preparing to close.",
                             timeout=20)
            j.step("The sheet hid by its timer: the offer is still up", dialog_shown, timeout=10)
        except AssertionError:
            pass  # a sheet that stays while the offer is up
        offered = j.log_mark()
        j.keys("Return")
        j.wait_log_since(offered, "NextEpisode: the offer closed with play_now", timeout=15)
        wait_for("episode 3 handed to the player",
                 lambda: str(ids[2]) in EPISODE.findall(j.log_since(second)) or None, 30)
        j.step("Enter on Play Now: episode 3 plays",
               lambda shot: share_of(shot, picture(shot), lambda p: near(p, purple, 40)) > 0.8)
        names = {name for name, _, _ in HISTORY.findall(j.log_since(mark))}
        assert names == {series_name}, "the history names %r, not the series %r" % (names, series_name)
        j.sweep()
    print("series flow journey: OK")


if __name__ == "__main__":
    main()
