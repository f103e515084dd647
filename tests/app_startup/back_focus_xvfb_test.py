#!/usr/bin/env python3
"""Back and focus by keys in the real program under Xvfb, over the fixture
panel whose first channel keeps a day of archive. Back goes one step back
from every screen and sheet, never to a screen the user did not come from:

- the full live sheet opens with its history strip's first card focused,
  drawn with a white ring, and keeps the keys while the user walks its
  transport row for longer than the compact sheet's two seconds;
- the Program History dialog opened from the sheet closes on Back (it used
  to hand the focus to the sheet behind it and stay on screen) and the focus
  is on the sheet's history button again;
- Back on the sheet closes the sheet and nothing opens in its place;
- Back on the bare video opens the browse lists (the shell's rule); Back
  in their guide folds it onto the categories, and Back there closes them;
- a second opening of the sheet starts on the same card.

The app's log names the node that holds the focus after every key; the
screenshots are kept and show the same.

Usage: back_focus_xvfb_test.py ORVEL_BINARY FIXTURE_BINARY ARTEFACT_DIR
"""
import os
import re
import sys
import time

from fixture_session import PANEL, FixtureSession
from orvel_run import pixels_of, wait_for
from xvfb_keys import press, press_in_lists

FOCUS_LINE = re.compile(r"Primary focus: (.+)")
SHEET_CLOSED = "closeBottomSheet: Bottom sheet is open"
FULL_SHEET = "openBottomSheet START (fullSize: true"
# The theme's primary colour: the selected card's fill.
SELECTED_FILL = (0x19, 0x76, 0xD2)


def red_share(path, box):
    """The share of sampled pixels inside `box` that are the clip's red."""
    _, _, pixel = pixels_of(path)
    x0, y0, x1, y1 = box
    points = [(x, y) for y in range(y0, y1, 8) for x in range(x0, x1, 8)]
    red = sum(1 for x, y in points if pixel(x, y)[0] > 200 and pixel(x, y)[1] < 60 and pixel(x, y)[2] < 60)
    return red / len(points)


def ring_is_white(path, box):
    """Whether the card filled with the theme's primary colour inside `box`
    has a white edge: the pixels just outside its fill, on all four sides."""
    _, _, pixel = pixels_of(path)
    x0, y0, x1, y1 = box
    fill = [(x, y) for y in range(y0, y1) for x in range(x0, x1)
            if all(abs(a - b) <= 20 for a, b in zip(pixel(x, y), SELECTED_FILL))]
    if len(fill) < 500:
        return False
    left, right = min(x for x, _ in fill), max(x for x, _ in fill)
    top, bottom = min(y for _, y in fill), max(y for _, y in fill)
    mid_x, mid_y = (left + right) // 2, (top + bottom) // 2

    def white_near(points):
        return any(min(pixel(x, y)) > 200 for x, y in points)
    return all(white_near(points) for points in (
        [(mid_x, y) for y in range(top - 3, top + 1)], [(mid_x, y) for y in range(bottom, bottom + 4)],
        [(x, mid_y) for x in range(left - 3, left + 1)], [(x, mid_y) for x in range(right, right + 4)]))


class Keys:
    """Presses keys and reads, from the log written since, where the focus went."""

    def __init__(self, session, run):
        self.session = session
        self.run = run
        self.mark = len(run.text())

    def since(self):
        return self.run.text()[self.mark:]

    def focus(self):
        found = FOCUS_LINE.findall(self.since())
        return found[-1].strip() if found else None

    def press(self, key, focus=None, what=None):
        """Presses `key`; with `focus`, waits until that node holds the focus."""
        self.mark = len(self.run.text())
        press(self.session, key)
        if focus:
            wait_for(what or "%s to focus %s" % (key, focus), lambda: self.focus() == focus or None)

    def press_until(self, key, focus, tries, pause):
        """Presses `key` until `focus` holds the focus, at most `tries` times,
        `pause` seconds apart; answers whether it got there."""
        for _ in range(tries):
            if self.focus() == focus:
                return True
            self.press(key)
            time.sleep(pause)
        return self.focus() == focus

    def shot(self, name):
        return self.session.screenshot(name)


def red_video_share(keys, name):
    """The red clip's share of the video area in a new screenshot `name`."""
    path = keys.shot(name)
    width, height, _ = pixels_of(path)
    return red_share(path, (width // 4, height // 5, 3 * width // 4, height // 2))


def play_the_guides_first_channel(session, run, shot_name):
    """From the settled lists: the guide panel's first channel played by
    keys, its red clip in the video area (the screenshot `shot_name`), and
    the compact sheet of the start gone by itself. Answers the Keys."""
    press_in_lists(session, "Right")  # top list -> categories
    keys = Keys(session, run)
    keys.press("Right", "Guide._ownedFocusNode", "the guide panel's channels")
    keys.press("Return")
    wait_for("the channel handed to the player", lambda: re.search(
        r"launchVideoURL: Using local IPTV proxy at http://127\.0\.0\.1:\d+/live/\d+/\d+", run.text()))
    wait_for("the red clip in the video area", lambda: red_video_share(keys, shot_name) > 0.8 or None)
    run.wait_line(SHEET_CLOSED)  # nobody touched it
    return keys


def wait_lists_on_the_guide(keys, what):
    """Waits, after the key that opens the lists (Left, or Back on the bare
    video), until their guide has held the focus for a second: the opening
    lists hand the focus through the category list before the guide takes
    it back, and a key pressed in between lands on the list."""
    held = {"since": None}

    def settled_in_guide():
        if "handleLeftArrow CALLED" not in keys.since() or not (keys.focus() or "").startswith("Guide"):
            held["since"] = None
            return None
        held["since"] = held["since"] or time.monotonic()
        return time.monotonic() - held["since"] >= 1.0 or None
    wait_for(what, settled_in_guide)


def main():
    orvel, fixture, artefacts = (os.path.abspath(a) for a in sys.argv[1:4])
    with FixtureSession(orvel, fixture, artefacts, providers=(PANEL,), fixture_args=("--catch-up", "1")) as session:
        run = session.start_with_lists_settled()
        keys = play_the_guides_first_channel(session, run, "back_focus_video.png")

        def video_red(name):
            return red_video_share(keys, name)

        # The full sheet: its first card holds the focus, ringed in white.
        keys.press("Down", "HistoryItem_0", "the full sheet's first history card")
        assert FULL_SHEET in keys.since()
        sheet_shot = keys.shot("back_focus_sheet_first_focus.png")
        width, height, _ = pixels_of(sheet_shot)
        assert ring_is_white(sheet_shot, (0, int(height * 0.7), width // 4, height - 60)), \
            "no white focus ring on the focused card"

        # The transport row, one key at a time: every key lands in the sheet,
        # which stays open however long the walk takes.
        walk_mark = len(run.text())
        keys.press("Up", "LiveTV_MenuButton")
        for node in ("LiveTV_RewindButton", "LiveTV_PlayPauseButton", "LiveTV_StopButton",
                     "LiveTV_FastForwardButton", "LiveTV_LiveIcon", "LiveTV_HistoryIcon"):
            keys.press("Right", node)
        walked = run.text()[walk_mark:]
        assert SHEET_CLOSED not in walked, "the sheet hid while the user walked its controls"
        assert "handleRightArrow" not in walked and "handleLeftArrow" not in walked, \
            "a key of the walk reached the shell"

        # Program History, and Back out of it: the dialog goes.
        keys.press("Return", "ProgramRow0", "the Program History dialog's first programme")
        dialog_shot = keys.shot("back_focus_program_history.png")
        assert red_share(dialog_shot, (width // 4, height // 5, 3 * width // 4, height // 2)) < 0.5, \
            "no dialog over the video"
        keys.press("Escape", "LiveTV_HistoryIcon", "Back to close the dialog")

        def dialog_gone():
            # The dialog and its barrier covered the video's middle.
            return video_red("back_focus_program_history_closed.png") > 0.8 or None
        wait_for("the dialog gone from the screen", dialog_gone)
        assert SHEET_CLOSED not in keys.since(), "Back on the dialog closed the sheet too"

        # Back on the sheet: the sheet goes, and nothing opens in its place.
        keys.press("Escape", "MyHomePageScaffoldFocus", "Back to close the sheet")
        assert SHEET_CLOSED in keys.since()
        wait_for("the video bare again", lambda: video_red("back_focus_sheet_closed.png") > 0.8 or None)
        bare = keys.shot("back_focus_sheet_closed.png")
        assert red_share(bare, (width // 4, int(height * 0.8), 3 * width // 4, height - 20)) > 0.8, \
            "something still covers the video's bottom"
        assert "handleLeftArrow" not in keys.since(), "Back on the sheet opened the lists"

        # Back on the bare video: the browse lists (the shell's Back), and
        # Back on them closes them again.
        keys.press("Escape")
        wait_lists_on_the_guide(keys, "the lists opened by Back, the guide holding the focus")
        keys.shot("back_focus_lists.png")
        # Back in the opened guide folds it onto its categories; Back on a
        # list closes the lists.
        keys.press("Escape")
        wait_for("the guide folded onto its categories",
                 lambda: (keys.focus() or "").startswith("FirstListFocus") or None)
        keys.shot("back_focus_lists_categories.png")
        keys.press("Escape", "MyHomePageScaffoldFocus", "Back to close the lists")
        wait_for("the video bare after the lists", lambda: video_red("back_focus_lists_closed.png") > 0.8 or None)
        assert "handleLeftArrow" not in keys.since(), "Back on the lists opened them again"

        # The sheet opened again starts where it did the first time.
        keys.press("Down", "HistoryItem_0", "the second opening's first focus")
        keys.shot("back_focus_sheet_again.png")
    print("back and focus: OK")


if __name__ == "__main__":
    main()
