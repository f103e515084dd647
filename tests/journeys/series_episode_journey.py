#!/usr/bin/env python3
"""A series episode near its end: a new user adds an Xtream panel, goes to
TV Series in the browse lists, opens the first series' page, Season 1 and
its first episode (a 60 s purple clip). Near its end the "Next Episode"
dialog shows over the episode; when its countdown ends episode 2 plays
(white).

Usage: series_episode_journey.py ORVEL_BINARY FIXTURE_BINARY ARTEFACT_ROOT
"""
import os
import re
import sys

from journey import Journey, add_panel_from_first_run, near, share_of, size_of
from orvel_run import wait_for

PANEL = "Fixture Panel"
FOCUS_FILL = (0x19, 0x76, 0xD2)
DIALOG_BLUE = (0x21, 0x96, 0xF3)
PLAY_NOW_LIT = (0x42, 0xA5, 0xF5)
EPISODE = re.compile(r"Saved complete state\. URL: http://127\.0\.0\.1:\d+/series/[^/]+/[^/]+/(\d+)\.\w+")


def rgb_of(hex_text):
    return tuple(int(hex_text[i:i + 2], 16) for i in (0, 2, 4))


def picture(path):
    width, height = size_of(path)
    return (width // 6, height // 3, 5 * width // 6, 5 * height // 6)


def main():
    orvel, fixture, artefacts = (os.path.abspath(a) for a in sys.argv[1:4])
    with Journey("series_episode", orvel, fixture, artefacts) as j:
        panel = j.session.fixture.provider(PANEL)
        media = j.session.fixture.manifest["media"]
        purple, white = rgb_of(media["odd_episode_rgb"]), rgb_of(media["even_episode_rgb"])
        episodes = panel["series_categories"][0]["first"]["episodes"]
        first_id, second_id = episodes[0]["id"], episodes[1]["id"]
        j.start()
        j.wait_log("No providers found, setting bodyWidget to FirstTime.")
        add_panel_from_first_run(j, panel)
        j.step("The panel added: the browse lists")

        j.keys("Down", "Down")
        j.step("TV Series in the top list")
        j.keys("Right", "Right")
        j.step("The first series category's grid")
        mark = j.log_mark()
        j.keys("Return")
        j.wait_log_since(mark, "total episodes")
        j.step("The series page, Season 1's header focused", lambda shot: share_of(
            shot, (0, size_of(shot)[1] // 2, size_of(shot)[0], size_of(shot)[1]),
            lambda p: near(p, FOCUS_FILL, 30), step=4) > 0.005)
        j.keys("Return")
        j.step("Season 1 open: its episodes")
        mark = j.log_mark()
        j.keys("Down", "Return")
        started = wait_for("the first episode handed to the player",
                           lambda: EPISODE.findall(j.log_since(mark)) or None, 60)
        assert int(started[0]) == first_id, "played episode %s, not S1E1 (%d)" % (started[0], first_id)
        j.step("Episode 1 plays over the whole window",
               lambda shot: share_of(shot, picture(shot), lambda p: near(p, purple, 40)) > 0.8)

        j.wait_log_since(mark, "NextEpisode: offering S1E2", timeout=90)

        def dialog_shown(shot):
            width, height = size_of(shot)
            blue = share_of(shot, (width // 3, height // 4, 2 * width // 3, 7 * height // 8),
                            lambda p: near(p, DIALOG_BLUE, 20) or near(p, PLAY_NOW_LIT, 20), step=2)
            return blue > 0.01
        j.step("Near its end: the Next Episode dialog over the episode", dialog_shown, timeout=15)

        wait_for("episode 2 handed to the player",
                 lambda: str(second_id) in EPISODE.findall(j.log_since(mark)) or None, 40)
        j.step("After the countdown episode 2 plays",
               lambda shot: share_of(shot, picture(shot), lambda p: near(p, white, 30)) > 0.8)
        j.sweep()
    print("series episode journey: OK")


if __name__ == "__main__":
    main()
