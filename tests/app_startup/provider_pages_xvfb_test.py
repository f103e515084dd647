#!/usr/bin/env python3
"""The provider forms and the statistics page in the real program under
Xvfb, every page reached by keys as a user reaches it: the right drawer's
provider entry opens its actions (Edit Provider, Provider Stats), its "Add
Provider" entry the add-provider dialog (XStream API, M3U URL, HDHomeRun
Tuner). Each page's screenshot is kept in the artefacts folder and checked by
pixels: a form shows the dark page header, its field tiles in the card colour
down the middle with the focus ring on the first, and, walked down by keys,
its green Save and blue Test buttons (an edited provider's red Delete too),
the margins beside the tiles in the theme's opaque background;
the statistics page shows its blue heading row and its two buttons. Leaving
an untouched form asks first ("No" has the focus: Right, Select leaves).

Usage: provider_pages_xvfb_test.py ORVEL_BINARY FIXTURE_BINARY ARTEFACT_DIR
"""
import os
import sys

from fixture_session import PANEL, FixtureSession
from page_shots import CARD, FOCUS, HEADER, PageShots, share_near


SAVE = (0x43, 0xA0, 0x47)
TEST = (0x1E, 0x88, 0xE5)
DELETE = (0xE5, 0x39, 0x35)
STATS_HEADING = (0x90, 0xCA, 0xF9)
STATS_BUTTON = (0x42, 0x42, 0x42)
BLACK = (0, 0, 0)
BACKGROUND = (0x0F, 0x14, 0x19)      # the theme's background: the page is opaque over the video
DIALOG_CHOICE = (0x11, 0x4B, 0x7A)   # the focused option of a dialog


def main():
    orvel, fixture, artefacts = (os.path.abspath(a) for a in sys.argv[1:4])
    with FixtureSession(orvel, fixture, artefacts, providers=(PANEL,)) as session:
        run = session.start_with_lists_settled()
        shots = PageShots(session)
        width, height = shots.size
        # The window's layout: the title bar above, the page below it.
        header = (width // 8, 36, width - 20, 80)
        column = (width * 3 // 10, 100, width * 7 // 10, height - 20)
        margins = (10, 100, width // 5, height - 20)

        def home(shot):
            return share_near(shot, BLACK, (10, 40, width - 10, height - 10), tolerance=8) > 0.97

        def drawer(shot):
            return share_near(shot, BLACK, (width * 2 // 3, 60, width - 10, height - 40), tolerance=8) < 0.5

        def form_top(shot, tiles=0.4):
            return (share_near(shot, HEADER, header, tolerance=6) > 0.6 and
                    share_near(shot, CARD, column, tolerance=8) > tiles and
                    share_near(shot, BACKGROUND, margins, tolerance=8) > 0.95 and
                    # the focus ring's top edge on the first tile
                    share_near(shot, FOCUS, (width // 4, 100, width * 3 // 4, 112), tolerance=20, step=1) > 0.05)

        def dialog(shot):
            return share_near(shot, DIALOG_CHOICE, (width // 4, height // 4, width * 3 // 4, height * 3 // 4),
                              tolerance=10) > 0.02

        def question(shot):
            # The back question dims the form: its tiles leave the card colour.
            return share_near(shot, CARD, column, tolerance=8) < 0.1

        def leave_untouched_form():
            shots.key("Escape", "provider_form_back_question.png", question, "the back question")
            shots.keys("Right", "Return")
            shots.wait("provider_home.png", home, "the home screen again")

        shots.key("Escape", "provider_home.png", home, "the home screen")

        # Edit Provider on the panel: the Xtream form with its account.
        shots.key("Right", "provider_drawer.png", drawer, "the right drawer")
        shots.key("Return", "provider_actions.png", dialog, "the provider's actions")
        shots.key("Return", "provider_form_edit_xtream.png", form_top, "the Xtream edit form")
        shots.keys(*["Down"] * 9)   # name, URL, user, password and five switches: Save
        shots.key("Down", "provider_form_edit_xtream_buttons.png",
                  lambda s: (share_near(s, SAVE, column) > 0.02 and share_near(s, TEST, column) > 0.02 and
                             share_near(s, DELETE, column) > 0.02), "Save, Test and Delete")
        assert "password=fixture-pass-1" not in run.text() and "fixture-pass-1" not in run.text(), \
            "the panel's password was logged"
        leave_untouched_form()

        # Provider Stats: the third action.
        shots.key("Right", "provider_drawer.png", drawer, "the right drawer")
        shots.key("Return", "provider_actions.png", dialog, "the provider's actions")
        shots.keys("Down", "Down")
        shots.key("Return", "provider_stats.png",
                  lambda s: (share_near(s, STATS_HEADING, (20, 110, width - 40, 132), tolerance=40, step=1) > 0.008 and
                             share_near(s, STATS_BUTTON, (20, height - 70, width - 20, height - 15), tolerance=8)
                             > 0.15), "the statistics page")
        shots.key("Escape", "provider_home.png", home, "the home screen again")

        # The add-provider dialog's three forms, each left untouched.
        # The tuner form has two tiles and its Save in view.
        def tuner_form(shot):
            return form_top(shot, tiles=0.08) and share_near(shot, SAVE, column) > 0.03

        for downs, name, line, check in ((0, "provider_form_add_xtream.png", "navigating to AddXstream", form_top),
                                         (1, "provider_form_add_m3u.png", "navigating to AddM3U", form_top),
                                         (2, "provider_form_add_homerun.png", "navigating to AddHomerun",
                                          tuner_form)):
            shots.key("Right", "provider_drawer.png", drawer, "the right drawer")
            shots.keys("Up")        # from the provider to "Add Provider"
            shots.key("Return", "provider_add_dialog.png", dialog, "the add-provider dialog")
            shots.keys(*["Down"] * downs)
            shots.key("Return", name, check, name)
            run.wait_line(line)
            leave_untouched_form()
    print("provider pages under Xvfb: OK")


if __name__ == "__main__":
    main()
