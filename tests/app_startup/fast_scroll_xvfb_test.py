#!/usr/bin/env python3
"""A held Down in the browse categories of a 100,000-channel catalogue, in the
real program under Xvfb: the panel's four big categories, then 80 categories
of 20 channels ("Extra 1" on). Down is held for 3 s (the X server's key
repeat walks the column, a guide panel built and replaced at every step),
then let go.

No error line is logged from the key on (every error line is a toast) and
no toast is told; the screenshots at once and 5 s on are kept. The category
the walk stopped on shows all its channels: Right goes into its guide and
Down walks its 20 rows, one by one, to "Extra <n> 20"; a further Down stays
there, and Left goes back to the categories.

Usage: fast_scroll_xvfb_test.py ORVEL_BINARY FIXTURE_BINARY ARTEFACT_DIR
"""
import os
import re
import sys
import time

os.environ["TZ"] = "UTC"

from fixture_session import PANEL, FixtureSession  # noqa: E402
from orvel_run import wait_for  # noqa: E402
from xvfb_keys import focus_now, press, xdotool  # noqa: E402

CATEGORIES, CHANNELS_EACH = 80, 20
PANE = re.compile(r"GuideState: updateChannelInformation called for channel (.+?), offset")
ERROR_LINE = re.compile(r"^\[ERROR\].*$", re.M)
TOAST = re.compile(r"showToast(?:Long|Short)?: .*")


def hold(session, key, seconds):
    """`key` held down for `seconds`, as a finger on a remote holds it."""
    press(session, "shift")  # gives the window the keyboard, as every press does; shift moves nothing
    xdotool(session.display, "keydown", key)
    try:
        time.sleep(seconds)
    finally:
        xdotool(session.display, "keyup", key)


def pane_channel(run, mark):
    """The channel the guide's information pane described last since `mark`."""
    found = PANE.findall(run.text()[mark:])
    return found[-1] if found else None


def main():
    orvel, fixture, artefacts = (os.path.abspath(a) for a in sys.argv[1:4])
    with FixtureSession(orvel, fixture, artefacts, providers=(PANEL,), channels=100000,
                        fixture_args=("--extra-categories", "%d,%d" % (CATEGORIES, CHANNELS_EACH))) as session:
        run = session.start_with_lists_settled()
        press(session, "Right")  # top list -> categories, News first
        wait_for("the News guide", lambda: pane_channel(run, 0) == "News 1")

        mark = len(run.text())
        hold(session, "Down", 3.0)
        session.screenshot("fast_scroll_at_once.png")
        time.sleep(5)
        session.screenshot("fast_scroll_5s_on.png")
        stopped = pane_channel(run, mark)
        match = re.fullmatch(r"Extra (\d+) 1", stopped or "")
        assert match, "the walk did not reach the small categories: %r" % stopped
        category = int(match.group(1))
        walked = len(set(PANE.findall(run.text()[mark:])))
        print("held Down 3 s: %d guides shown, stopped on Extra %d" % (walked, category))

        press(session, "Right")  # into the stopped category's guide
        wait_for("the guide holding the focus", lambda: focus_now(run).startswith("Guide") or None)
        for row in range(2, CHANNELS_EACH + 1):
            press(session, "Down")
            wanted = "Extra %d %d" % (category, row)
            wait_for(wanted, lambda: pane_channel(run, mark) == wanted or None)
        session.screenshot("fast_scroll_last_channel.png")
        press(session, "Down")  # the last row: Down stays
        time.sleep(1.5)
        assert pane_channel(run, mark) == "Extra %d %d" % (category, CHANNELS_EACH), pane_channel(run, mark)
        press(session, "Left")
        wait_for("the categories again", lambda: focus_now(run).startswith("FirstListFocus") or None)

        since = run.text()[mark:]
        errors, toasts = ERROR_LINE.findall(since), TOAST.findall(since)
        assert not errors, "error lines (each a toast) after the held key:\n" + "\n".join(errors[:20])
        assert not toasts, "toasts after the held key:\n" + "\n".join(toasts[:20])
        print("Extra %d: all %d channels walked in its guide; no error line, no toast" % (category, CHANNELS_EACH))


if __name__ == "__main__":
    main()
