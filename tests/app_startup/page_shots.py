"""Screenshots of pages reached by keys in the real program, checked by
pixels: a page counts as shown once a screenshot taken after the key passes
the page's own pixel check (its colours in their places), so a test waits
for what it means to see, not for a fixed time.

    shots = PageShots(session)
    shots.key("Right", "drawer.png", lambda shot: share_near(shot, DRAWER, box) > 0.5)
"""
import os
import time

from orvel_run import pixels_of, wait_for
from xvfb_keys import press

# The window's colours that most pages share.
HEADER = (0x21, 0x21, 0x21)      # the small page header
CARD = (0x26, 0x2C, 0x36)        # the theme's card colour (form tiles)
FOCUS = (0x19, 0x76, 0xD2)       # the theme's primary colour (focus rings, ticks)


def share_near(path, colour, box, tolerance=12, step=4):
    """The share (0..1) of sampled pixels inside `box` close to `colour`."""
    width, height, pixel = pixels_of(path)
    x0, y0, x1, y1 = box
    seen = near = 0
    for y in range(max(0, y0), min(height, y1), step):
        for x in range(max(0, x0), min(width, x1), step):
            seen += 1
            if all(abs(a - b) <= tolerance for a, b in zip(pixel(x, y), colour)):
                near += 1
    return near / seen if seen else 0.0


class PageShots:
    def __init__(self, session):
        self.session = session
        self.size = pixels_of(session.screenshot("page_shots_start.png"))[:2]
        os.remove(os.path.join(session.artefacts, "page_shots_start.png"))

    def wait(self, name, check, what=None):
        """Takes screenshots into `name` until `check(path)` holds; returns the path."""
        def shown():
            shot = self.session.screenshot(name)
            return shot if check(shot) else None
        return wait_for(what or name, shown)

    def key(self, key, name, check, what=None):
        press(self.session, key)
        return self.wait(name, check, what)

    def keys(self, *keys, gap=1.0):
        """Presses `keys` a user's pace apart: lists that move on a key take
        the next one only once they have settled."""
        for key in keys:
            press(self.session, key)
            time.sleep(gap)
