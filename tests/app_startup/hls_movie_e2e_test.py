#!/usr/bin/env python3
"""HLS movies in the real program under Xvfb, by keys from a movie's page.
The fixture's panel (--hls-movies) offers three such movies in its first
category; each address answers 302 to nginx:

1. container "m3u8": ffmpeg's VOD playlist with segments named relative to
   it. Play hands the player the proxy's HLS address; the teal picture fills
   the window while its clock runs; the movie sheet's fast-forward moves it
   a minute on, and the resume position is written to the preferences.
2. container "m3u8" whose playlist names segments that do not exist: it
   never plays a frame. The user is shown the playback error and the movie
   is neither finished nor marked watched, and no position is tracked for it.
3. container "mp4" whose address still answers the playlist: the answer
   tells, and it plays through the HLS context as well.

Usage: hls_movie_e2e_test.py ORVEL_BINARY FIXTURE_BINARY ARTEFACT_DIR
"""
import json
import os
import re
import sys

from fixture_session import PANEL, FixtureSession, read_preferences
from orvel_run import count_near, pixels_of, wait_for
from vod_details_e2e_test import press_and_settle, share_near
from xvfb_keys import press, press_in_lists

ORANGE = (0xFF, 0x80, 0x00)      # the movies' posters
TEAL = (0x00, 0xA0, 0xA0)        # the HLS movie's picture
HLS_SENT = re.compile(r'Sending media data: \{URL: "http://127\.0\.0\.1:\d+/hls/vod1_hls_[0-9a-f]+/master\.m3u8"')
POSITION = re.compile(r"Video position: (\d+)/(\d+) ms")
NOT_PLAYED = "_handleEndReached: ended without playing a frame; not recorded as watched"


def positions(text):
    return [int(p) for p, _ in POSITION.findall(text)]


def resume_position(session):
    state = read_preferences(session.folders).get("playback_state", {}).get("value")
    return json.loads(state).get("positionMs", 0) if state else 0


def movie_page(session, name):
    path = os.path.join(session.artefacts, name)

    def shown():
        session.screenshot(name)
        width, height, _ = pixels_of(path)
        return count_near(path, ORANGE, (0, 30, width // 3, height // 2)) > 500 or None
    wait_for("the movie's page", shown)


def teal_share(path):
    """The share of the window's middle that shows the teal HLS movie."""
    width, height, _ = pixels_of(path)
    return share_near(path, TEAL, (width // 6, height // 3, 5 * width // 6, 5 * height // 6))


def teal_over_window(session, name):
    wait_for("the teal HLS movie over the whole window", lambda: teal_share(session.screenshot(name)) > 0.8 or None)


def play_from_grid(session, run, rights, page_name):
    """From the category's grid on the first tile: `rights` tiles on, its page, Play."""
    for _ in range(rights):
        press(session, "Right")
    press(session, "Return")
    movie_page(session, page_name)
    mark = len(run.text())
    press(session, "Return")  # Play, focused first
    return mark


def back_to_grid(session, name):
    """Escape from the video returns to the grid the movie was picked in."""
    press_and_settle(session, "Escape", name)


def main():
    orvel, fixture, artefacts = (os.path.abspath(a) for a in sys.argv[1:4])
    with FixtureSession(orvel, fixture, artefacts, providers=(PANEL,), fixture_args=("--hls-movies",)) as session:
        run = session.start_with_lists_settled()
        press_in_lists(session, "Down")                                   # TV -> Movies
        press_and_settle(session, "Right", "hls_movie_categories.png")    # -> its categories
        press_and_settle(session, "Right", "hls_movie_grid.png")          # -> the first category's grid

        # 1. The HLS movie: frames, a seek, the resume position.
        mark = play_from_grid(session, run, 0, "hls_movie_page.png")
        wait_for("the HLS address handed to the player", lambda: HLS_SENT.search(run.text(), mark))
        teal_over_window(session, "hls_movie_playing.png")
        wait_for("the movie's clock running", lambda: any(p >= 5000 for p in positions(run.text()[mark:])) or None,
                 60)
        assert "/mp4/" not in run.text()[mark:].split("Sending media data", 1)[1].split("\n", 1)[0]

        press(session, "Down")                                            # the movie sheet
        wait_for("the movie sheet", lambda: "showing VOD bottom sheet UI" in run.text()[mark:] or None)
        # Fast-forward waits for the sheet's first reading of the duration;
        # a press before it does nothing, so the pair is sent again then. A
        # seek shows as two samples of the 5 s position tracking more than
        # 20 s apart.
        def jump_after(offset):
            found = positions(run.text()[mark:])
            older = len(positions(run.text()[mark:offset]))
            for i in range(max(older, 1), len(found)):
                if found[i] - found[i - 1] > 20000:
                    return found[i]
            return None
        jumped_to = None
        for _ in range(4):
            seek_mark = len(run.text())
            press(session, "XF86AudioForward")
            press(session, "XF86AudioForward")                            # a minute on
            try:
                jumped_to = wait_for("the movie sent on", lambda: jump_after(seek_mark), 15)
                break
            except AssertionError:
                continue
        assert jumped_to, "fast-forward never moved the HLS movie"
        # The sheet closes by itself a while after the last key.
        wait_for("the movie sheet closed", lambda: "Bottom sheet is open. Preparing to close." in
                 run.text()[seek_mark:] or None, 60)
        teal_over_window(session, "hls_movie_after_seek.png")
        wait_for("the resume position written", lambda: resume_position(session) >= jumped_to or None, 60)

        # 2. A movie that never plays a frame.
        back_to_grid(session, "hls_movie_grid_again.png")
        mark = play_from_grid(session, run, 1, "hls_broken_page.png")
        sent = wait_for("the broken movie handed to the player", lambda: HLS_SENT.search(run.text(), mark))
        wait_for("the playback error shown", lambda: re.search(
            r"showToastLong: (Playback Error|Media player encountered an error)", run.text()[mark:]), 90)
        # Under the error the video area is black, not the first movie's last picture.
        wait_for("the first movie's picture gone under the error",
                 lambda: teal_share(session.screenshot("hls_broken_error.png")) < 0.1 or None, 15)
        # From the broken movie's start: the first movie's 5 s sample may still
        # come between the key and the new media (it is the first movie's).
        text = run.text()[sent.start():]
        assert "Marking content as watched" not in text, "a movie that never played was marked watched"
        assert "Cleared progress for completed VOD content" not in text, "a movie that never played was finished"
        assert not any(p > 0 for p in positions(text)), "positions tracked for a movie that never played"
        assert NOT_PLAYED in text or "Player error" in text, "the failure went unnoticed"

        # 3. An address that names a file but answers the playlist.
        back_to_grid(session, "hls_movie_grid_third.png")
        press(session, "Left")                                            # back to the first tile
        mark = play_from_grid(session, run, 2, "hls_answer_page.png")
        wait_for("the answer's playlist handed to the player as HLS", lambda: HLS_SENT.search(run.text(), mark))
        teal_over_window(session, "hls_answer_playing.png")

    print("HLS movies end-to-end: OK")


if __name__ == "__main__":
    main()
