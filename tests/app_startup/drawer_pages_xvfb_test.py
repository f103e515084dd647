#!/usr/bin/env python3
"""The right drawer's update and acknowledgements pages in the real program
under Xvfb, keys sent by xdotool.

With no update site configured, "Check for Updates" opens the update page,
which says so (logged, and painted on the page's dark background). Then
"Acknowledgments" opens the licence texts on a white page; twenty presses
of page down walk them (the text under them changes, and it is still
text). Screenshots are kept in ARTEFACT_DIR.

Usage: drawer_pages_xvfb_test.py ORVEL_BINARY FIXTURE_BINARY ARTEFACT_DIR
"""
import os
import sys

from fixture_session import PANEL, FixtureSession
from orvel_run import count_near, pixels_of, wait_for
from xvfb_keys import changed, press, xdotool

PAGE_BACKGROUND = (18, 22, 28)  # the update page
WHITE = (255, 255, 255)


def open_drawer(session, width, height):
    before = session.screenshot("pages_home.png")
    press(session, "Right")
    right = (int(width * 0.62), 40, width - 10, height - 40)
    area = ((right[2] - right[0]) // 4) * ((right[3] - right[1]) // 4)
    wait_for("the right drawer", lambda: changed(before, session.screenshot("pages_drawer.png"), right)
             > area // 2 or None)


def share(path, colour, box, tolerance=12):
    x0, y0, x1, y1 = box
    # count_near samples every second pixel each way.
    return count_near(path, colour, box, tolerance) / (((x1 - x0) // 2) * ((y1 - y0) // 2))


def main():
    orvel, fixture, artefacts = (os.path.abspath(a) for a in sys.argv[1:4])
    os.environ.pop("ORVEL_UPDATE_SITE", None)
    with FixtureSession(orvel, fixture, artefacts, providers=(PANEL,)) as session:
        run = session.start_with_lists_settled()
        press(session, "Escape")
        width, height, _ = pixels_of(session.screenshot("pages_start.png"))
        body = (0, 120, width, height)

        open_drawer(session, width, height)
        for _ in range(4):  # Web Provision, App Settings, Refresh Guide Data, Check for Updates
            press(session, "Down")
        press(session, "Return")
        run.wait_line("Update check failed: No update site is configured.")
        wait_for("the update page", lambda: share(session.screenshot("pages_update.png"), PAGE_BACKGROUND, body)
                 > 0.8 or None)

        press(session, "Escape")
        wait_for("the update page to close", lambda: share(session.screenshot("pages_update_closed.png"),
                                                          PAGE_BACKGROUND, body) < 0.5 or None)
        open_drawer(session, width, height)
        for _ in range(5):
            press(session, "Down")
        press(session, "Return")
        top = wait_for("the acknowledgements page", lambda: (lambda s: s if share(s, WHITE, body) > 0.6 else None)(
            session.screenshot("pages_licences_top.png")))
        # Dark text on the white page.
        assert count_near(top, (33, 33, 33), body, 90) > 200, "no text on the acknowledgements page"

        # Each press scrolls 300 over 200 ms; slower presses let each one end.
        press(session, "Next")
        xdotool(session.display, "key", "--delay", "260", "--repeat", "19", "Next")
        paged = wait_for("the text to move", lambda: (lambda s: s if changed(top, s, body) > 1000 else None)(
            session.screenshot("pages_licences_paged.png")))
        assert share(paged, WHITE, body) > 0.6, "the page is no longer the white text page"
        assert count_near(paged, (33, 33, 33), body, 90) > 200, "no text twenty pages down"
    print("drawer pages under Xvfb: OK")


if __name__ == "__main__":
    main()
