#!/usr/bin/env python3
"""A provider form keeps the focus where it is drawn, in the real program
under Xvfb, driven by keys: the add-provider dialog opens the M3U form, Down
walks its fields to the last button (Test), and one Down more leaves the
focus on Test: it used to wrap onto the header's back arrow, which drew no
ring and whose Enter asks to leave the form. Up from the first field reaches
the arrow, and the arrow then shows a ring; the next Down is back in the
form. The first field's editor then opens over the form with an opaque
surface (the form's tiles used to show through it). The focus log and the
screenshots are kept.

Usage: form_focus_xvfb_test.py ORVEL_BINARY FIXTURE_BINARY ARTEFACT_DIR
"""
import os
import sys
import time

from back_focus_xvfb_test import Keys
from fixture_session import PANEL, FixtureSession
from orvel_run import count_near, wait_for
from page_shots import PageShots, share_near

QUESTION = "Are you sure you want to exit without saving?"
ARROW_BOX = (0, 30, 70, 100)  # the page header's back arrow, below the title band
WHITE = (255, 255, 255)
BLACK = (0, 0, 0)
EDITOR = (0x12, 0x12, 0x12)  # the shared dialogs' surface


def main():
    orvel, fixture, artefacts = (os.path.abspath(a) for a in sys.argv[1:4])
    with FixtureSession(orvel, fixture, artefacts, providers=(PANEL,)) as session:
        run = session.start_with_lists_settled()
        shots = PageShots(session)
        width, height = shots.size
        shots.key("Escape", "form_focus_home.png",
                  lambda shot: share_near(shot, BLACK, (10, 40, width - 10, height - 10), tolerance=8) > 0.97,
                  "the home screen")
        # The right drawer's "Add Provider", its dialog's second entry: the M3U form.
        shots.key("Right", "form_focus_drawer.png",
                  lambda shot: share_near(shot, BLACK, (width * 2 // 3, 60, width - 10, height - 40), tolerance=8) < 0.5,
                  "the right drawer")
        shots.keys("Up")
        keys = Keys(session, run)
        keys.press("Return")
        time.sleep(1.0)
        keys.press("Down")
        time.sleep(1.0)
        keys.press("Return")
        run.wait_line("navigating to AddM3U")
        first = "name"  # the playlist's name, the form's first field
        wait_for("the form's first field holding the focus", lambda: keys.focus() == first or None)
        keys.shot("form_focus_first_field.png")

        assert keys.press_until("Down", "Test", tries=12, pause=0.8), "Down never reached Test: %s" % keys.focus()
        keys.shot("form_focus_test_button.png")
        keys.press("Down")
        time.sleep(1.5)  # bounded: the time a wrap would take to be logged
        assert keys.focus() in (None, "Test"), "Down on the last button moved the focus to %s" % keys.focus()
        keys.shot("form_focus_after_one_down_too_many.png")
        keys.press("Up", "Save", "the next key still moving in the form")

        # The arrow is reachable from the top, and drawn when focused.
        assert keys.press_until("Up", first, tries=12, pause=0.8), "Up never reached the first field"
        unfocused = count_near(keys.shot("form_focus_arrow_unfocused.png"), WHITE, ARROW_BOX, tolerance=30)
        keys.press("Up", "Back", "the header's back arrow")
        focused_shot = keys.shot("form_focus_arrow_focused.png")
        focused = count_near(focused_shot, WHITE, ARROW_BOX, tolerance=30)
        assert focused > unfocused + 40, "the focused back arrow draws no ring (%d white vs %d)" % (focused, unfocused)
        assert QUESTION not in run.text(), "the form asked to be left"
        keys.press("Down", first, "the next Down back in the form")

        # The field's editor over the form: its surface is opaque.
        keys.press("Return")
        width, height = shots.size
        box = (width // 2 - 150, 30 + (height - 30) // 2 - 60, width // 2 + 150, 30 + (height - 30) // 2 + 60)
        shots.wait("form_focus_field_editor.png", lambda shot: share_near(shot, EDITOR, box, tolerance=3) > 0.3,
                   "the field editor's opaque surface")
        keys.press("Escape", first, "Back to close the editor")
        keys.press("Down", "m3uUrl", "the next key moving in the form")
    print("the form keeps its focus drawn: OK")


if __name__ == "__main__":
    main()
