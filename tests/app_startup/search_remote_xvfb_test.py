#!/usr/bin/env python3
"""The search drawer and the web console's remote in the real program under
Xvfb, over the fixture panel.

A query typed into the title band's search box opens the search drawer with
its rows grouped under headers; Down selects the first row, whose fill is the
theme's primary colour at 40 % over the drawer's panel. A remote up sent
with curl to the core's /api/remote/press then moves that selection as the
Up key would. After Escape closes the drawer, a remote /api/play of a
green fixture channel makes the program play it: the URL handed to the
player is a /live/ route of the local proxy that ffprobe decodes, the video
area turns green, the status record says a live channel plays, and a remote
Down opens the live sheet over the video. The screenshots are kept.

Usage: search_remote_xvfb_test.py ORVEL_BINARY FIXTURE_BINARY ARTEFACT_DIR
"""
import json
import os
import re
import subprocess
import sys

from fixture_session import PANEL, FixtureSession
from orvel_run import TIMEOUT, count_near, pixels_of, wait_for
from xvfb_keys import press, settled_after, xdotool

PRIMARY = (0x19, 0x76, 0xD2)  # "Orvel Blue"
CARD = (0x26, 0x2C, 0x36)
BACKGROUND = (0x0F, 0x14, 0x19)
SEARCH_BOX = (295, 5, 150, 20)  # from the window's right edge: x offset, y, width, height
FIELD_WIDTH = 300  # the drawer's field column; rows are to its right


def mix(front, share, behind):
    return tuple(round(f * share + b * (1 - share)) for f, b in zip(front, behind))


# The drawer's panel is the background at 90 % over the black video; the
# selected row's fill is the primary colour at 40 % over that.
PANEL_FILL = mix(BACKGROUND, 0.9, (0, 0, 0))
SELECTION = mix(PRIMARY, 0.4, PANEL_FILL)


def curl(*args):
    answer = subprocess.run(["curl", "-s", "--max-time", "10", *args], capture_output=True, text=True,
                            timeout=TIMEOUT, check=True)
    return json.loads(answer.stdout)


def rows_with(shot, colour, x0, x1, tolerance=10):
    """The y of every scan line (step 2) right of the field where most pixels are `colour`."""
    width, height, pixel = pixels_of(shot)
    lines = []
    for y in range(0, height, 2):
        near = sum(1 for x in range(x0, x1, 8)
                   if all(abs(a - b) <= tolerance for a, b in zip(pixel(x, y), colour)))
        if near * 8 > (x1 - x0) * 0.6:
            lines.append(y)
    return lines


def bands(lines):
    """Runs of neighbouring scan lines as (first, last)."""
    runs = []
    for y in lines:
        if runs and y - runs[-1][1] <= 2:
            runs[-1][1] = y
        else:
            runs.append([y, y])
    return [tuple(r) for r in runs]


def colour_share(path, rgb, box, tolerance=60):
    _, _, pixel = pixels_of(path)
    x0, y0, x1, y1 = box
    points = [(x, y) for y in range(y0, y1, 8) for x in range(x0, x1, 8)]
    near = sum(1 for x, y in points if all(abs(a - b) <= tolerance for a, b in zip(pixel(x, y), rgb)))
    return near / len(points)


def main():
    orvel, fixture, artefacts = (os.path.abspath(a) for a in sys.argv[1:4])
    with FixtureSession(orvel, fixture, artefacts, providers=(PANEL,)) as session:
        run = session.start_with_lists_settled()
        port = int(wait_for("the local server's port", lambda: (re.findall(
            r"Proxy ready on http://127\.0\.0\.1:(\d+)", run.text()) or [None])[-1]))
        base = "http://127.0.0.1:%d" % port

        # Type into the title band's search box as a person would: click it, then type.
        window, width, height = session.run.window_id()[:3]
        width, height = int(width), int(height)
        dx, y, w, h = SEARCH_BOX
        xdotool(session.display, "windowfocus", "--sync", window)
        xdotool(session.display, "mousemove", "--window", window, str(width - dx + w // 2), str(y + h // 2))
        xdotool(session.display, "click", "1")
        # The host sends the text once typing pauses for 500 ms: the word goes in one burst.
        xdotool(session.display, "type", "--delay", "5", "sports")
        run.wait_line('Search text set externally to: "sports"')
        wait_for("the search's rows", lambda: re.search(r"\[searchOperation\] Completed in \d+ms with [1-9]\d* results",
                                                         run.text()))
        settled_after(run, "[searchOperation] Completed")
        x0, x1 = FIELD_WIDTH + 20, width - 40

        headers = wait_for("grouped rows under their headers", lambda: bands(rows_with(
            session.screenshot("search_1_results.png"), CARD, x0, x1)) or None)
        assert any(last - first >= 30 for first, last in headers), headers  # a 40 px header row

        press(session, "Down")  # the field -> the first row under the first header

        def selection():
            found = bands(rows_with(session.screenshot("search_2_selected.png"), SELECTION, x0, x1))
            return [b for b in found if b[1] - b[0] >= 40] or None
        selected = wait_for("the selected row's fill", selection)
        assert len(selected) == 1, selected
        first_row = selected[0]
        header_above = [b for b in headers if b[1] < first_row[0]]
        assert header_above and first_row[0] - header_above[-1][1] <= 4, (headers, first_row)

        # A remote up acts as the Up key in the open drawer: after a second
        # Down by key, it moves the selection back to the first row.
        def at(expected_top, name):
            def check():
                found = bands(rows_with(session.screenshot(name), SELECTION, x0, x1))
                return any(abs(b[0] - expected_top) <= 4 and b[1] - b[0] >= 40 for b in found) or None
            return check
        press(session, "Down")
        wait_for("the second row selected", at(first_row[0] + 60, "search_3_second_row.png"))
        assert curl("-X", "POST", "-H", "Content-Type: application/json", "-d", '{"action":"up"}',
                    base + "/api/remote/press").get("success") is True
        wait_for("the remote up moving the selection back", at(first_row[0], "search_3_remote_up.png"))

        # Escape closes the drawer (from the rows: one Back to the drawer's close).
        press(session, "Escape")
        wait_for("the drawer closed", lambda: not rows_with(session.screenshot("search_4_closed.png"),
                                                            SELECTION, x0, x1) or None)

        category = session.fixture.provider(PANEL)["live_categories"][0]
        channel = next(c for c in category["first"] if c["colour"] == "green")
        rgb = tuple(int(channel["rgb"][i:i + 2], 16) for i in (0, 2, 4))
        answer = curl("-X", "POST", "-H", "Content-Type: application/json", "-d",
                      json.dumps({"provider": PANEL, "type": "live", "streamId": channel["stream_id"]}),
                      base + "/api/play")
        assert answer.get("success") is True, answer
        url = wait_for("the remote play reaching the player", lambda: (re.findall(
            r"executePlayContent live launched (http://127\.0\.0\.1:%d/live/\S+)" % port, run.text()) or [None])[-1])
        probe = subprocess.run(["ffprobe", "-v", "error", "-show_entries", "stream=codec_type,codec_name",
                                "-of", "json", "-rw_timeout", "10000000", url],
                               capture_output=True, text=True, timeout=60)
        streams = json.loads(probe.stdout or "{}").get("streams", [])
        assert {"video", "audio"} <= {s.get("codec_type") for s in streams}, (probe.stdout, probe.stderr)

        video_box = (width // 4, height // 5, 3 * width // 4, height // 2)
        wait_for("the green channel in the video area", lambda: colour_share(
            session.screenshot("search_5_remote_play.png"), rgb, video_box) > 0.8 or None)

        def status_live():
            status = curl(base + "/api/playback/status")
            return (status.get("is_playing") is True and status.get("item_type") == "live") or None
        wait_for("the status record of a playing live channel", status_live)

        curl("-X", "POST", "-H", "Content-Type: application/json", "-d", '{"action":"down"}',
             base + "/api/remote/press")
        sheet_box = (width // 4, int(height * 0.75), 3 * width // 4, height - 20)
        wait_for("the live sheet opened by the remote down", lambda: colour_share(
            session.screenshot("search_6_remote_sheet.png"), rgb, sheet_box) < 0.2 or None)
        assert colour_share(os.path.join(artefacts, "search_6_remote_sheet.png"), rgb, video_box) > 0.8
    print("search and remote end-to-end: OK")


if __name__ == "__main__":
    main()
