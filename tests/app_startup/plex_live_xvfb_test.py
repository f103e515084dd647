#!/usr/bin/env python3
"""Plex live TV in the real program under Xvfb, by keys: the server linked
by the wizard (Live TV ticked), its live TV page from the browse lists as a
grid of channel tiles whose guide says what is on now and next, a channel's
sheet, Play Live tuning the channel (the fixture's HLS movie plays), the
full live sheet's history strip (Down) whose card of the channel, Plex
badge and all, tunes it afresh by Select, and after a restart of the
program the saved channel tuned afresh (another tune, a new session's URL)
rather than its stale URL relaunched.

Usage: plex_live_xvfb_test.py ORVEL_BINARY CATALOG_FIXTURE PLEX_FIXTURE ARTEFACT_DIR
"""
import re
import time

from orvel_run import wait_for
from page_shots import PageShots, share_near
from plex_xvfb_test import (ACCENT, DIALOG, LIVE, plex_environment, query, rgb, run_with_plex,
                            start_and_link_by_keys, to_top_list)
from xvfb_keys import press

TUNE = "/livetv/dvrs/5/channels/k2/tune"
SENT = r"Sending media data: \{URL: \"([^\"]*)\""
PRIMARY = (0x19, 0x76, 0xD2)  # the theme's primary colour: the selected history card


def main():
    run_with_plex(journey, "plex_live")


def journey(session, plex, artefacts):
    run, shots = start_and_link_by_keys(session, plex, artefacts, "plex_live", live_tv=True)
    width, height = shots.size

    # The browse lists, down to the server's Live TV, Right: the page.
    press(session, "Left")
    time.sleep(1.5)
    to_top_list(session, required=False)
    shots.keys(*["Up"] * 6)
    shots.keys("Down", "Down", "Down", "Down")
    mark = len(plex.requests("media", "/livetv/dvrs"))
    shots.keys("Right")
    if len(plex.requests("media", "/livetv/dvrs")) <= mark:
        press(session, "Return")
    wait_for("the first tuner's channels", lambda: plex.requests("media", "/livetv/dvrs/5/channels") or None)
    # Harbour News ("2", the first tile) has a guide: its tile's now and next.
    run.wait_line("[PlexLiveTvPanel] Guide loaded for dvr-1|k2 (2 programmes)")
    grid = (10, 60, width - 10, height - 10)
    shots.wait("plex_live_tiles.png",
               lambda s: share_near(s, ACCENT, grid, tolerance=30, step=1) > 0.0005 and
               share_near(s, (0x26, 0x26, 0x26), grid, tolerance=4) > 0.05,
               "the channel tiles, the first one's line in the accent colour")
    guides = plex.requests("media", "/livetv/dvrs/5/grid")
    assert {query(r["target"], "channelGridKey") for r in guides} == {"k2", "k10"}, guides

    # The first tile's sheet, Play Live (focused): tuned, handed to the player.
    press(session, "Return")
    lower = (10, height // 4, width - 10, height - 10)
    shots.wait("plex_live_sheet.png", lambda s: share_near(s, DIALOG, lower, tolerance=6) > 0.15,
               "the channel sheet")
    press(session, "Return")
    wait_for("the channel tuned", lambda: plex.requests("media", TUNE) or None)
    first = wait_for("the tuned channel handed to the player", lambda: re.search(SENT, run.text()))
    wait_for("the stream fetched", lambda: plex.requests("media", "/video/:/transcode/universal/start.m3u8") or None)
    live = rgb(plex.manifest["live_rgb"])
    video = (width // 6, height // 3, 5 * width // 6, 5 * height // 6)
    shots.wait("plex_live_playing.png", lambda s: share_near(s, live, video, tolerance=40) > 0.8,
               "the tuned channel's picture over the window")
    played_url = first.group(1)
    played_url = history_strip(session, plex, shots, live, video, played_url)

    # A restart: the saved channel is tuned again, not relaunched from its URL.
    session.stop_orvel()
    tunes = len(plex.requests("media", TUNE))
    run = session.start_orvel(plex_environment(plex))
    run.wait_line("Home shell first frame painted")
    run.wait_line("[plex_history] Restoring Plex Live TV channel Harbour News")
    wait_for("the channel tuned again", lambda: len(plex.requests("media", TUNE)) > tunes or None)
    again = wait_for("the restored channel handed to the player", lambda: re.search(SENT, run.text()))
    assert plex.manifest["token"] not in run.text(), "the Plex token was logged"
    assert again.group(1) != played_url, "the restored channel reused the old session's URL"
    shots = PageShots(session)
    shots.wait("plex_live_restored.png", lambda s: share_near(s, live, video, tolerance=40) > 0.8,
               "the restored channel's picture")
    print("first start %s, restored %s" % (played_url, again.group(1)), flush=True)


def history_strip(session, plex, shots, live, video, played_url):
    """Down opens the full live sheet over the channel, its history strip's
    one card (the playing channel, with its Plex badge) selected; Select on
    it tunes the channel afresh on its server and tuner and plays the new
    session's URL. Returns that URL."""
    run = session.run
    width, height = shots.size
    run.wait_line("closeBottomSheet: Bottom sheet is open")  # the start's compact sheet goes by itself
    time.sleep(1.0)
    press(session, "Down")
    strip = (0, int(height * 0.6), width // 3, height - 40)
    shots.wait("plex_live_history_strip.png",
               lambda s: share_near(s, live, (width // 4, height // 5, 3 * width // 4, height // 2), tolerance=40) > 0.8
               and share_near(s, PRIMARY, strip, tolerance=20, step=2) > 0.002
               and share_near(s, LIVE, strip, tolerance=30, step=1) > 0.0003,
               "the full sheet, the history card selected with its Plex badge")
    tunes = len(plex.requests("media", TUNE))
    sent = len(re.findall(SENT, run.text()))
    fetched = len(plex.requests("media", "/video/:/transcode/universal/start.m3u8"))
    press(session, "Return")
    wait_for("the channel tuned again from the strip", lambda: len(plex.requests("media", TUNE)) > tunes or None)
    urls = wait_for("the strip's channel handed to the player",
                    lambda: (re.findall(SENT, run.text())[sent:] or None))
    assert urls[-1] != played_url, "the strip relaunched the old session's URL"
    assert plex.manifest["token"] not in run.text(), "the Plex token was logged"
    wait_for("the new session's stream fetched", lambda: len(
        plex.requests("media", "/video/:/transcode/universal/start.m3u8")) > fetched or None)
    # Playing, not buffering: the indicator in the middle has gone.
    middle = (width * 3 // 8, height * 3 // 8, width * 5 // 8, height * 5 // 8)
    shots.wait("plex_live_from_history.png", lambda s: share_near(s, live, video, tolerance=40) > 0.8 and
               share_near(s, live, middle, tolerance=40) > 0.97,
               "the channel playing again from the history strip")
    return urls[-1]


if __name__ == "__main__":
    main()
