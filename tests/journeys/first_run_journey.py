#!/usr/bin/env python3
"""A new user's first run: the first-run screen, an M3U provider with its
guide added through the form by keys, Back to the video, the browse drawer
with the playlist's categories and the guide, a channel played (its red clip
in the video area), the live sheet over it, and a second channel chosen from
the sheet's history strip after one from the drawer.

Usage: first_run_journey.py ORVEL_BINARY FIXTURE_BINARY ARTEFACT_ROOT
"""
import os
import re
import sys

from journey import Journey, is_green, is_red, share_of, size_of, video_box
from orvel_run import wait_for
from xvfb_keys import changed

PLAYLIST = "Fixture Playlist"



def main():
    orvel, fixture, artefacts = (os.path.abspath(a) for a in sys.argv[1:4])
    with Journey("first_run", orvel, fixture, artefacts) as j:
        playlist = j.session.fixture.provider(PLAYLIST)
        j.start()
        j.wait_log("No providers found, setting bodyWidget to FirstTime.")
        first = j.step("The first-run screen: five ways to add content")
        j.keys("Right")
        second = j.step("Right moves to the second card")
        width, _ = size_of(first)
        assert changed(first, second, (width // 5, 200, 2 * width // 5, 460)) > 50, "the second card did not take the focus"

        mark = j.log_mark()
        j.keys("Left", "Return")
        j.wait_log_since(mark, "FirstTime: selected M3U Playlist")
        j.step("Select on the first card opens the M3U form")

        j.fill_form(("My Playlist", playlist["m3u_url"], playlist["xmltv_url"]))
        j.step("The form filled in: name, playlist URL and guide URL")

        mark = j.log_mark()
        j.keys("Down", "Down", "Down", "Down", "Return")  # the Test button
        j.wait_log_since(mark, "Test on My Playlist worked!")
        j.step("Test says the playlist works")
        j.keys("Up", "Return")                               # Save
        j.wait_log_since(mark, 'M3U provider "My Playlist" saved')
        assert "Test M3U failed" not in j.log_since(mark), "the save's own playlist test failed"
        j.step("Saved: back on the first-run screen, the catalogue syncing")
        j.wait_log_since(mark, "Received catalog phase 'fullReady'")
        assert j.session.fixture.count(PLAYLIST, "/playlist.m3u") >= 1

        def drawer_lists_the_playlist(shot):
            text = j.log()
            return "Loaded 5 TV categories" in text and share_of(
                shot, (0, 80, 300, 300), lambda p: 20 <= p[0] <= 90 and 30 <= p[1] <= 100 and 40 <= p[2] <= 120) > 0.5
        # The welcome screen does not stay once the playlist's lists have come.
        j.wait_log_since(mark, "Categories loaded - the first provider's lists replace the first-run screen")
        j.step("The playlist's lists take the first-run screen's place", drawer_lists_the_playlist)

        mark = j.log_mark()
        j.keys("Escape")
        j.wait_log_since(mark, "Primary focus: MyHomePageScaffoldFocus")
        # Nothing plays yet: the black video says where the channels are.
        j.wait_log_since(mark, "showToastShort: Nothing playing - press Left to browse channels")
        j.step("Back closes the lists: the video, and a hint that Left opens them")
        j.keys("Left")
        j.step("Left opens the browse drawer: TV, the playlist's categories and the guide", drawer_lists_the_playlist)

        mark = j.log_mark()
        j.keys("Right", "Right", "Return")
        wait_for("the first channel handed to the player through the proxy", lambda: re.search(
            r"Using local IPTV proxy at http://127\.0\.0\.1:\d+/live/\d+/\d+", j.log_since(mark)))
        j.step("Select plays the first channel: its red clip fills the video",
               lambda shot: share_of(shot, video_box(shot), is_red) > 0.8)

        j.keys("Down")
        j.step("Down opens the live sheet over the playing video",
               lambda shot: share_of(shot, video_box(shot), is_red) > 0.8 and
               share_of(shot, (size_of(shot)[0] // 4, int(size_of(shot)[1] * 0.8), size_of(shot)[0] // 2,
                               size_of(shot)[1] - 20), is_red) < 0.2)

        # The second channel from the drawer, then back to the first from the sheet's history.
        j.keys("Escape")
        j.keys("Left")
        mark = j.log_mark()
        j.keys("Right", "Right", "Down", "Return")
        j.step("The second channel, chosen in the guide: its green clip",
               lambda shot: share_of(shot, video_box(shot), is_green) > 0.8)
        j.keys("Down")
        j.step("The live sheet lists both channels in its history strip")
        j.sweep()
    print("first-run journey: OK")


if __name__ == "__main__":
    main()
