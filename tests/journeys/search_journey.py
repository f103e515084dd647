#!/usr/bin/env python3
"""Search: a new user adds an Xtream panel, clicks the title band's search
box and types a word; the search drawer shows its rows grouped under
headers; Down and Select on the first row play that channel (its clip's
colour in the video area, through the local proxy).

Usage: search_journey.py ORVEL_BINARY FIXTURE_BINARY ARTEFACT_ROOT
"""
import os
import re
import sys

from journey import Journey, add_panel_from_first_run, cached_pixels, clip_colour, near, size_of, video_box
from orvel_run import wait_for

PANEL = "Fixture Panel"
CARD = (0x26, 0x2C, 0x36)         # a group's header row
SEARCH_BOX = (295, 5, 150, 20)     # from the window's right edge: x offset, y, width, height
FIELD_WIDTH = 300                  # the drawer's field column; rows lie to its right
PROXIED = re.compile(r"Using local IPTV proxy at http://127\.0\.0\.1:\d+/live/\d+/(\d+)")


def header_rows(path):
    """Scan lines (step 2) right of the field where most pixels are the header card's colour."""
    width, height, pixel = cached_pixels(path)
    xs = range(FIELD_WIDTH + 20, width - 40, 8)
    return [y for y in range(40, height, 2) if sum(1 for x in xs if near(pixel(x, y), CARD, 10)) > 0.6 * len(xs)]


def main():
    orvel, fixture, artefacts = (os.path.abspath(a) for a in sys.argv[1:4])
    with Journey("search", orvel, fixture, artefacts) as j:
        panel = j.session.fixture.provider(PANEL)
        j.start()
        j.wait_log("No providers found, setting bodyWidget to FirstTime.")
        add_panel_from_first_run(j, panel)
        width = size_of(j.step("The panel added: its catalogue in the browse lists"))[0]
        dx, y, w, h = SEARCH_BOX
        mark = j.log_mark()
        j.click(width - dx + w // 2, y + h // 2)
        # The host hands the text over once typing pauses: one word in one go.
        j.type_text("sports")
        j.wait_log_since(mark, 'Search text set externally to: "sports"')
        wait_for("the search's rows", lambda: re.search(
            r"\[searchOperation\] Completed in \d+ms with [1-9]\d* results", j.log_since(mark)))
        j.step("Typed into the title band's box: rows grouped under their headers",
               lambda shot: len(header_rows(shot)) >= 15)

        mark = j.log_mark()
        j.keys("Down", "Return")
        played = wait_for("the row's channel handed to the player through the proxy",
                          lambda: PROXIED.search(j.log_since(mark)), 60)
        stream_id = int(played.group(1))
        sports = next(c for c in panel["live_categories"] if c["name"].lower().startswith("sports"))
        channel = next((c for c in sports["first"] if c["stream_id"] == stream_id), None)
        assert channel, "the first row played %d, not one of the Sports channels" % stream_id
        j.step("Select on the first row plays its channel: %s, %s" % (channel["name"], channel["colour"]),
               lambda shot: clip_colour(shot, video_box(shot)) == channel["colour"])
        j.sweep()
    print("search journey: OK")


if __name__ == "__main__":
    main()
