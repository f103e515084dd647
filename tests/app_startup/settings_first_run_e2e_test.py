#!/usr/bin/env python3
"""End-to-end test of the first-run screen and the app settings in the real
program under Xvfb, keys sent by xdotool.

With no provider the program opens on the first-run screen with its first
card focused: that card alone carries the focus frame. With the fixture's
panel, the right drawer's "App Settings" opens the settings page with the
network-cache slider focused, and two steps down move the focus to the
sort switch: the page's accent frame leaves the slider's row and shows
around a row further down. Screenshots are kept in ARTEFACT_DIR.

Usage: settings_first_run_e2e_test.py ORVEL_BINARY FIXTURE_BINARY ARTEFACT_DIR
"""
import os
import sys

from fixture_session import PANEL, FixtureSession
from orvel_run import pixels_of, wait_for
from xvfb_keys import changed, press, xdotool

ACCENT = (0x19, 0x76, 0xD2)  # the default theme's primary colour
CARD_FRAME = (0x20, 0x99, 0xFF)  # a focused first-run card: the accent lightened


def near(p, colour, tolerance):
    return all(abs(a - b) <= tolerance for a, b in zip(p, colour))


def edges(path, colour, tolerance, box, min_run):
    """{y: (x0, x1)} for each row inside `box` whose longest horizontal run of
    pixels close to `colour` is at least `min_run` long: frame edges."""
    _, _, pixel = pixels_of(path)
    x0, y0, x1, y1 = box
    found = {}
    for y in range(y0, y1):
        run_start, best = None, (0, 0)
        for x in range(x0, x1 + 1):
            if x < x1 and near(pixel(x, y), colour, tolerance):
                run_start = x if run_start is None else run_start
                continue
            if run_start is not None and x - run_start > best[1] - best[0]:
                best = (run_start, x)
            run_start = None
        if best[1] - best[0] >= min_run:
            found[y] = best
    return found


def bands(rows):
    """Consecutive y values merged into (first, last) bands."""
    out = []
    for y in sorted(rows):
        if out and y - out[-1][1] <= 2:
            out[-1] = (out[-1][0], y)
        else:
            out.append((y, y))
    return out


def first_run(orvel, fixture, artefacts):
    with FixtureSession(orvel, fixture, artefacts, providers=()) as session:
        run = session.start_orvel()
        run.wait_line("No providers found, setting bodyWidget to FirstTime.")
        # No window manager under Xvfb: the window gets the input focus as a
        # person's click would give it.
        xdotool(session.display, "windowfocus", "--sync", run.window_id()[0])
        width, height, _ = pixels_of(session.screenshot("first_run.png"))
        box = (0, 200, width, height - 60)

        def framed():
            shot = session.screenshot("first_run.png")
            found = edges(shot, CARD_FRAME, 50, box, 100)
            return (shot, found) if len(bands(found)) == 2 else None
        shot, found = wait_for("a focus frame on one first-run card", framed)
        top, bottom = bands(found)
        # Five cards side by side: the frame is the first card's alone.
        x0, x1 = found[top[0]]
        assert x1 < width // 4, "the frame is not on the first card: %r" % ((x0, x1),)
        assert bottom[0] - top[1] > 150, (top, bottom)


def app_settings(orvel, fixture, artefacts):
    with FixtureSession(orvel, fixture, artefacts, providers=(PANEL,)) as session:
        run = session.start_with_lists_settled()
        press(session, "Escape")
        before = session.screenshot("settings_0_home.png")
        width, height, _ = pixels_of(before)
        press(session, "Right")
        right = (int(width * 0.62), 40, width - 10, height - 40)
        area = ((right[2] - right[0]) // 4) * ((right[3] - right[1]) // 4)
        wait_for("the right drawer", lambda: changed(before, session.screenshot("settings_1_drawer.png"), right)
                 > area // 2 or None)
        press(session, "Down")  # Web Provision
        press(session, "Down")  # App Settings
        press(session, "Return")
        run.wait_line("Focus: NetworkCacheSlider hasFocus: true")
        box = (0, 90, width - 20, height)
        wide = width // 2

        def slider_framed():
            shot = session.screenshot("settings_2_slider_focused.png")
            found = edges(shot, ACCENT, 40, box, wide)
            return (shot, found) if len(bands(found)) >= 2 else None
        slider_shot, slider = wait_for("the accent frame on the slider", slider_framed)
        press(session, "Down")
        press(session, "Down")
        run.wait_line("Focus: SortCategoriesSwitch hasFocus: true")

        def moved():
            shot = session.screenshot("settings_3_sort_switch_focused.png")
            found = edges(shot, ACCENT, 40, box, wide)
            return (shot, found) if set(bands(found)) != set(bands(slider)) else None
        switch_shot, switch = wait_for("the accent frame on the sort switch", moved)
        # The slider's frame: the edges gone after the move, around the
        # slider's accent track (shorter, split by the thumb). The switch's:
        # the edges that came, further down, around no track.
        gone = [b for b in bands(slider) if b not in bands(switch)]
        came = [b for b in bands(switch) if b not in bands(slider)]
        assert len(gone) == 2 and len(came) == 2, (bands(slider), bands(switch))
        assert came[0][0] > gone[1][1], "the sort switch's frame is not below the slider's"

        def tracks(shot, frame):
            inside = (box[0], frame[0][1] + 3, box[2], frame[1][0] - 2)
            return bands(edges(shot, ACCENT, 40, inside, 300))
        assert tracks(slider_shot, gone), "no slider track inside the first frame"
        assert tracks(switch_shot, gone), "the slider's track went with the focus"
        assert not tracks(switch_shot, came), "the switch's frame holds a slider track"


def main():
    orvel, fixture, artefacts = (os.path.abspath(a) for a in sys.argv[1:4])
    first_run(orvel, fixture, artefacts)
    app_settings(orvel, fixture, artefacts)
    print("settings and first run end-to-end: OK")


if __name__ == "__main__":
    main()
