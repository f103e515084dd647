#!/usr/bin/env python3
"""The Plex wizard's last steps fit the window, in the real program under
Xvfb, by keys, against the project's Plex stand-in, in a window of
1280 x 720 and of 1920 x 1080: the connection step's green "Connection
Successful!" lies whole above the "Using: ..." line (it was cut through its
middle and ran into it); the collections step starts with the focus on its
forward action at the bottom right (it started on "Back"); the save step's
one "Save & Finish" is the navigation row's (a second one stood in the
page's middle) and its count line is whole. The wizard then links the
server. The screenshots of both sizes are kept.

Usage: plex_wizard_sizes_xvfb_test.py ORVEL CATALOG_FIXTURE PLEX_FIXTURE ARTEFACT_DIR
"""
import os
import sys

from orvel_run import pixels_of, wait_for
from page_shots import PageShots, share_near
from plex_xvfb_test import DONE_STEP, FOCUSED_BUTTON, link_by_keys, plex_environment, run_with_plex
from xvfb_keys import settled_after, xdotool

BUTTON = (0x33, 0x33, 0x33)  # the setup page's buttons


def rows_with(path, predicate, box):
    """The y of every row of `box` holding a pixel for which `predicate` holds."""
    _, _, pixel = pixels_of(path)
    x0, y0, x1, y1 = box
    return {y for y in range(y0, y1) if any(predicate(pixel(x, y)) for x in range(x0, x1, 2))}


def check_steps(artefacts, width, height):
    body = (width // 4, 140, 3 * width // 4, height - 120)
    # Step 3: the green line's rows, then the white "Using:" rows below them.
    shot = os.path.join(artefacts, "plex_wizard_connection.png")
    green = rows_with(shot, lambda p: p[1] > 140 and p[0] < 110 and p[2] < 120, body)
    white = rows_with(shot, lambda p: min(p) > 200, (body[0], max(green, default=body[1]) - 40, body[2], body[3]))
    assert len(green) >= 16, "the success line is cut (%d rows)" % len(green)
    assert white and min(white) > max(green), "the success line runs into the \"Using:\" line"
    # Step 4: the focus on the forward action, bottom right, not on "Back".
    shot = os.path.join(artefacts, "plex_wizard_collections.png")
    assert share_near(shot, FOCUSED_BUTTON, (width // 2, height - 120, width - 10, height - 10), step=2) > 0.002, \
        "the collections step did not start on its forward action"
    assert share_near(shot, FOCUSED_BUTTON, (10, height - 120, width // 2, height - 10), step=2) == 0, \
        "the collections step started on Back"
    # Step 5: no button in the page's middle, the count line whole.
    shot = os.path.join(artefacts, "plex_wizard_save.png")
    assert share_near(shot, BUTTON, body, tolerance=4, step=2) < 0.001 and \
        share_near(shot, FOCUSED_BUTTON, body, step=2) == 0, "a second Save & Finish stands in the page"
    text = sorted(rows_with(shot, lambda p: min(p) > 200, body))
    assert text and text[-1] - text[0] >= 40, "the save step's lines are squeezed"


def journey_at(size):
    def journey(session, plex, artefacts):
        run = session.start_orvel(plex_environment(plex))
        run.wait_line("Home shell first frame painted")
        run.wait_line("Received catalog phase 'fullReady'")
        settled_after(run, "Categories loaded - auto-opening list_levels")
        if size != (1280, 720):
            # The window resized as a user's drag would, its title band kept.
            xdotool(session.display, "windowsize", session.run.window_id()[0], *(str(v) for v in size))
            wait_for("the window at %dx%d" % size,
                     lambda: tuple(int(v) for v in session.run.window_id()[1:3]) == size or None)
        shots = PageShots(session)
        link_by_keys(session, plex, shots, artefacts, "plex", live_tv=False)
        check_steps(artefacts, *shots.size)
    return journey


def main():
    base = os.path.abspath(sys.argv[4])
    for size in ((1280, 720), (1920, 1080)):
        folder = "%dx%d" % size
        sys.argv[4] = os.path.join(base, folder)
        run_with_plex(journey_at(size), "plex_" + folder)
        print("the wizard fits at %s: OK" % folder, flush=True)


if __name__ == "__main__":
    main()
