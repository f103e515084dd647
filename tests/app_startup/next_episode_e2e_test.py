#!/usr/bin/env python3
"""The next-episode offer in the real program under Xvfb. By keys from the
browse lists' top list: Down twice picks TV Series, Right its first category,
Right the grid, Select opens the first series' page ("/series_details");
Select opens Season 1, Down and Select play its first episode (a 60 s
purple clip on loopback, through the core's proxy). With 20 s left the
"Next Episode" dialog shows over the video with its countdown; when the
countdown ends the second episode goes to the player and plays (a white
clip). The screenshots are kept.

Usage: next_episode_e2e_test.py ORVEL_BINARY FIXTURE_BINARY ARTEFACT_DIR
"""
import os
import re
import sys

from fixture_session import PANEL, FixtureSession
from orvel_run import count_near, pixels_of, wait_for
from vod_details_e2e_test import press_and_settle, share_near
from xvfb_keys import press, press_in_lists

PURPLE = (0x7F, 0x00, 0xFE)
WHITE = (0xFF, 0xFF, 0xFF)
FOCUS_FILL = (0x19, 0x76, 0xD2)
# The dialog's "Play Now" button and season badge.
DIALOG_BLUE = (0x21, 0x96, 0xF3)
PLAY_NOW_LIT = (0x42, 0xA5, 0xF5)
# An episode start: the proxy route of the episode, and the episode's own
# stream URL as the playback state records it (credentials masked).
EPISODE_URL = re.compile(r"Saved complete state\. URL: http://127\.0\.0\.1:\d+/series/[^/]+/[^/]+/(\d+)\.\w+")


def main():
    orvel, fixture, artefacts = (os.path.abspath(a) for a in sys.argv[1:4])
    with FixtureSession(orvel, fixture, artefacts, providers=(PANEL,)) as session:
        run = session.start_with_lists_settled()
        press_in_lists(session, "Down")
        press_and_settle(session, "Down", "next_episode_top_2.png")      # TV Series
        press_and_settle(session, "Right", "next_episode_categories.png")
        press_and_settle(session, "Right", "next_episode_grid.png")
        press(session, "Return")  # the first series' page
        run.wait_line("total episodes")
        page = os.path.join(artefacts, "next_episode_page.png")

        def first_season_focused():
            # The page focuses Season 1's header after its short delay: the
            # header takes the focus fill.
            session.screenshot("next_episode_page.png")
            width, height, _ = pixels_of(page)
            return count_near(page, FOCUS_FILL, (0, height // 2, width, height), 30) > 1000 or None
        wait_for("Season 1's header focused", first_season_focused)
        press_and_settle(session, "Return", "next_episode_season.png")  # open Season 1
        press_and_settle(session, "Down", "next_episode_first.png")     # its first episode
        press(session, "Return")

        def episodes_started():
            return [int(i) for i in EPISODE_URL.findall(run.text())]
        first = wait_for("the first episode handed to the player", lambda: episodes_started() or None)[0]
        video = os.path.join(artefacts, "next_episode_playing.png")

        def purple():
            session.screenshot("next_episode_playing.png")
            width, height, _ = pixels_of(video)
            return share_near(video, PURPLE, (width // 6, height // 3, 5 * width // 6, 5 * height // 6)) > 0.8 or None
        wait_for("the purple episode over the whole window", purple)

        # Near the end (20 s left of 60 s) the offer comes with its countdown.
        run.wait_line("NextEpisode: offering S1E2 (countdown 1)", timeout=90)
        dialog = os.path.join(artefacts, "next_episode_dialog.png")

        def dialog_shown():
            # One conversion per screenshot: the dialog is up for 10 s only.
            session.screenshot("next_episode_dialog.png")
            width, height, pixel = pixels_of(dialog)

            def near(p, colour):
                return all(abs(a - b) <= 20 for a, b in zip(p, colour))
            blue = sum(1 for y in range(height // 4, 7 * height // 8, 2) for x in range(width // 3, 2 * width // 3, 2)
                       if near(pixel(x, y), DIALOG_BLUE) or near(pixel(x, y), PLAY_NOW_LIT))
            # The episode still plays beside the dialog, darkened by its barrier.
            r, g, b = pixel(width // 12, height // 2)
            return (blue > 400 and b > 2 * max(g, 1) and r > g) or None
        wait_for("the Next Episode dialog over the episode", dialog_shown)

        # After the countdown the second episode goes to the player and plays.
        second = wait_for("the next episode handed to the player",
                          lambda: [i for i in episodes_started() if i != first] or None, timeout=40)[0]
        assert second != first
        # Not before the countdown's 10 ticks, by the program's own clock.
        text = run.text()
        offered = float(re.search(r"\[\+(\d+\.\d+)s\] NextEpisode: offering S1E2", text).group(1))
        started = [float(t) for t, i in re.findall(r"\[\+(\d+\.\d+)s\] PlaybackService: Saved complete state\. "
                                                   r"URL: http://127\.0\.0\.1:\d+/series/[^/]+/[^/]+/(\d+)\.", text)
                   if int(i) == second]
        assert started[0] - offered >= 9.5, "the next episode started %.1f s after the offer" % (started[0] - offered)
        white = os.path.join(artefacts, "next_episode_second.png")

        def second_playing():
            session.screenshot("next_episode_second.png")
            width, height, _ = pixels_of(white)
            return share_near(white, WHITE, (width // 6, height // 3, 5 * width // 6, 5 * height // 6), 30) > 0.8 or None
        wait_for("the second (white) episode over the whole window", second_playing)
    print("next episode end-to-end: OK")


if __name__ == "__main__":
    main()
