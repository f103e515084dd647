#!/usr/bin/env python3
"""A Plex show in the real program under Xvfb, by keys: the server (its
Films and Shows linked by the wizard) lists "Harbour Lights" in its Shows
grid; Select opens the children dialog of its one season, Select the season's
twelve episodes, which Down scrolls to the last row and Up back to the first;
Select on the first episode (left 25 s in) opens its item details dialog,
its long summary cut at six lines, the focused Resume button in sight on
a window lower than a television's, the dialog scrolled by Up and back by
Down. Resume plays the
episode (the fixture's purple file, one minute long) from 25 s; with 20 s
left the "Next Episode" dialog is offered, once however many position
samples follow, and its focused "Play Now" plays the next episode (the white
file) from its start.

The search box of the title band then finds the server's episodes by a word
of their titles: rows from Plex under the search drawer's Plex header, each
with its episode's still (purple and white). Last, with the account's server
list broken, opening the Films grid shows "Failed to Load Plex Content",
whose "OK" closes it by Select.

Usage: plex_shows_xvfb_test.py ORVEL_BINARY CATALOG_FIXTURE PLEX_FIXTURE ARTEFACT_DIR
"""
import re
import time

from orvel_run import wait_for
from page_shots import share_near
from plex_xvfb_test import ACCENT, BLACK, DIALOG, rgb, run_with_plex, start_and_link_by_keys, to_top_list
from xvfb_keys import changed, press, xdotool

SEARCH_BOX = (295, 5, 150, 20)  # from the window's right edge: x offset, y, width, height
OFFER = "[PlexNextEpisode] Offering the next episode"
PANEL_GREY = (0x2A, 0x2A, 0x2A)  # the item details and children dialogs' panel


def main():
    run_with_plex(journey, "plex_shows", ("--shows", "1"))


def journey(session, plex, artefacts):
    _, shots = start_and_link_by_keys(session, plex, artefacts, "plex_shows", live_tv=False)

    show_dialogs(session, plex, shots)
    next_episode(session, plex, shots)
    search_rows(session, plex, shots)
    error_dialog(session, plex, shots)


def open_section(session, plex, shots, downs, path):
    """The browse lists from wherever: the top list's first entry, `downs`
    rows down (past the panel's TV, Movies and TV Series), Right to the
    section's views, Select on the first view; returns once the section's
    first page was asked for."""
    press(session, "Left")
    time.sleep(1.5)
    to_top_list(session, required=False)
    shots.keys(*["Up"] * 8)
    shots.keys(*["Down"] * downs)
    session.screenshot("plex_shows_lists_%d.png" % downs)
    shots.keys("Right")
    mark = len(plex.requests("media", path))
    press(session, "Return")
    return mark


def middle_box(width, height):
    return (width // 4, height // 4, 3 * width // 4, 3 * height // 4)


def show_dialogs(session, plex, shots):
    width, height = shots.size
    show = rgb(plex.manifest["show_rgb"])
    purple, white = (rgb(h) for h in plex.manifest["episode_rgbs"])
    whole = (10, 60, width - 10, height - 10)
    mark = open_section(session, plex, shots, 4, "/library/sections/2/all")  # Films, then Shows
    wait_for("the Shows grid's first page",
             lambda: len(plex.requests("media", "/library/sections/2/all")) > mark or None)
    shots.wait("plex_shows_grid.png", lambda s: share_near(s, show, whole, tolerance=30) > 0.005,
               "the show's poster in the grid")

    # The show: its one season in a children dialog.
    press(session, "Return")
    wait_for("the show's children", lambda: plex.requests("media", "/library/metadata/3000/children") or None)
    shots.wait("plex_shows_seasons.png", lambda s: share_near(s, PANEL_GREY, middle_box(width, height), tolerance=6) > 0.3,
               "the seasons dialog")
    # The season: its twelve episodes, each with its still.
    press(session, "Return")
    wait_for("the season's children", lambda: plex.requests("media", "/library/metadata/3100/children") or None)
    list_area = (64, height // 4, width - 64, height - 40)

    def episodes(shot):
        return share_near(shot, purple, list_area, tolerance=30, step=2) > 0.003 and \
            share_near(shot, white, list_area, tolerance=10, step=2) > 0.003
    first = shots.wait("plex_shows_episodes.png", episodes, "the episodes dialog with the stills")
    # Down to the last row scrolls the list; Up back to the first.
    shots.keys(*["Down"] * 11, gap=0.4)
    time.sleep(1.0)
    last = session.screenshot("plex_shows_episodes_end.png")
    assert changed(first, last, list_area) > 400, "Down did not scroll the episodes"
    shots.keys(*["Up"] * 11, gap=0.4)
    time.sleep(1.0)
    top = session.screenshot("plex_shows_episodes_top.png")
    assert changed(first, top, list_area) < changed(first, last, list_area) / 4, \
        "Up did not bring the first rows back"

    # The first episode: its details, the summary scrolled by Down and Up.
    press(session, "Return")
    wait_for("the episode's details", lambda: plex.requests("media", "/library/metadata/3101") or None)
    details = shots.wait("plex_shows_details.png",
                         lambda s: share_near(s, PANEL_GREY, (width // 10, height // 2, 9 * width // 10, height - 40),
                                              tolerance=6) > 0.3 and
                         share_near(s, ACCENT, whole, tolerance=30, step=2) > 0.0005,
                         "the item details dialog, Resume framed")
    # The window is lower than a television's: the focused Resume button
    # (filled in the accent colour) is scrolled into sight at once.
    # (Opened at its top, the dialog showed only the button's upper edge.)
    buttons = (width // 10 + 20, height - 100, width // 2 - 20, height - 60)
    assert share_near(details, ACCENT, buttons, tolerance=30, step=2) > 0.5, "the focused button is out of sight"
    text_area = (width // 10, height // 2, 9 * width // 10, height - 40)
    press(session, "Up")
    time.sleep(1.0)
    scrolled = session.screenshot("plex_shows_details_scrolled.png")
    assert changed(details, scrolled, text_area) > 100, "Up did not scroll the details"
    press(session, "Down")
    time.sleep(1.0)
    back = session.screenshot("plex_shows_details_again.png")
    assert changed(scrolled, back, text_area) > 100 and \
        share_near(back, ACCENT, buttons, tolerance=30, step=2) > 0.5, "Down did not scroll the details back"


def next_episode(session, plex, shots):
    run = session.run
    width, height = shots.size
    purple, white = (rgb(h) for h in plex.manifest["episode_rgbs"])
    video = (width // 6, height // 3, 5 * width // 6, 5 * height // 6)
    press(session, "Return")  # Resume (0m)
    wait_for("the first episode handed to the player", lambda: "/library/parts/3101/file.mp4" in run.text() or None)
    shots.wait("plex_shows_episode_1.png", lambda s: share_near(s, purple, video, tolerance=40) > 0.8,
               "the first episode (purple) playing")
    # Resumed 25 s into a one-minute episode: the offer comes with 20 s left.
    run.wait_line(OFFER, timeout=90)
    dialog = (width // 3, height // 3, 2 * width // 3, 2 * height // 3)
    shots.wait("plex_shows_next_episode.png",
               lambda s: share_near(s, DIALOG, dialog, tolerance=6) > 0.3 and
               share_near(s, ACCENT, dialog, tolerance=30, step=1) > 0.002,
               "the Next Episode dialog, Play Now framed")
    # The next position sample (5 s on) offers nothing more; the episode
    # still has over 10 s to go.
    time.sleep(6.0)
    assert run.text().count(OFFER) == 1, "the next episode was offered %d times" % run.text().count(OFFER)
    press(session, "Return")  # Play Now
    wait_for("the next episode handed to the player", lambda: "/library/parts/3102/file.mp4" in run.text() or None)
    wait_for("the next episode's file fetched", lambda: plex.requests("media", "/library/parts/3102/file.mp4") or None)
    middle = (width * 3 // 8, height * 3 // 8, width * 5 // 8, height * 5 // 8)
    shots.wait("plex_shows_episode_2.png", lambda s: share_near(s, white, video, tolerance=30) > 0.8 and
               share_near(s, white, middle, tolerance=30) > 0.97,
               "the second episode (white) playing, no dialog or indicator over it")
    assert "[PlexNextEpisode] Advancing to Tide 02 (ratingKey=3102)" in run.text()
    assert run.text().count(OFFER) == 1
    timeline = plex.requests("media", "/:/timeline")
    assert any("ratingKey=3102" in r["target"] for r in timeline) or \
        wait_for("the second episode's reports", lambda: any(
            "ratingKey=3102" in r["target"] for r in plex.requests("media", "/:/timeline")) or None)


def search_rows(session, plex, shots):
    run = session.run
    width, height = shots.size
    purple, white = (rgb(h) for h in plex.manifest["episode_rgbs"])
    window = run.window_id()[0]
    dx, y, w, h = SEARCH_BOX
    mark = len(plex.requests("media", "/hubs/search"))
    xdotool(session.display, "windowfocus", "--sync", window)
    xdotool(session.display, "mousemove", "--window", window, str(width - dx + w // 2), str(y + h // 2))
    xdotool(session.display, "click", "1")
    xdotool(session.display, "type", "--delay", "5", "tide")
    run.wait_line('Search text set externally to: "tide"')
    wait_for("the server searched", lambda: len(plex.requests("media", "/hubs/search")) > mark or None)
    wait_for("an episode's still fetched", lambda: plex.requests("media", "/library/metadata/3101/thumb") or None)
    rows = (320, 60, width - 40, height - 10)
    shots.wait("plex_shows_search.png",
               lambda s: share_near(s, purple, rows, tolerance=30, step=2) > 0.001 and
               share_near(s, white, rows, tolerance=10, step=2) > 0.001,
               "the Plex rows with their stills")
    query = [r["target"] for r in plex.requests("media", "/hubs/search")][-1]
    assert "query=tide" in query, query
    press(session, "Escape")
    time.sleep(1.0)
    press(session, "Escape")
    time.sleep(1.0)


def error_dialog(session, plex, shots):
    run = session.run
    width, height = shots.size
    plex.control("break-resources")
    mark = len(plex.requests("account", "/api/v2/resources"))
    open_section(session, plex, shots, 3, "/library/sections/1/all")  # Films
    wait_for("the servers asked for again", lambda: len(plex.requests("account", "/api/v2/resources")) > mark or None)
    run.wait_line("ERROR opening Plex grid")
    middle = middle_box(width, height)
    shown = shots.wait("plex_shows_error.png", lambda s: share_near(s, BLACK, middle, tolerance=8) < 0.9,
                       "the Failed to Load Plex Content dialog")
    press(session, "Return")  # OK
    time.sleep(1.5)
    closed = session.screenshot("plex_shows_error_closed.png")
    assert changed(shown, closed, middle) > 200, "OK did not close the dialog"
    assert "Failed to Load Plex Content" in run.text() or re.search(r"ERROR opening Plex grid: .*srv-1", run.text()), \
        "the error names no server"


if __name__ == "__main__":
    main()
