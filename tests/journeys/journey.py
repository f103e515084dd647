"""A person's journey through the real program, for tests/journeys.

A Journey starts the fixture peers on loopback, a private Xvfb display
(1920x1080) and Orvel in a fresh home (its own XDG folders, no preferences),
and drives the program only through X key events and what a person sees.
Each step keeps a screenshot; the journey's folder gets an index.html that
shows them in order, with the step's caption.

    with Journey("first_run", orvel, fixture, artefacts) as j:
        j.step("the first-run screen", wait=lambda shot: ...)
        j.keys("Return")
"""
import html
import os
import re
import sys
import time
import urllib.request

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "app_startup"))

from fixture_session import FixtureSession  # noqa: E402
from orvel_run import TIMEOUT, pixels_of, wait_for  # noqa: E402
from xvfb_keys import press, settled_after, xdotool  # noqa: E402

# Keys follow one another as a person's would: the program has time to
# take each before the next arrives.
KEY_GAP_SECONDS = 0.25


class Journey:
    def __init__(self, name, orvel, fixture_binary, artefacts_root, providers=(), fixture_args=()):
        self.name = name
        self.folder = os.path.join(artefacts_root, "journeys", name)
        os.makedirs(self.folder, exist_ok=True)
        for old in os.listdir(self.folder):
            if old.endswith((".png", ".log")) or old == "index.html":
                os.remove(os.path.join(self.folder, old))
        self.session = FixtureSession(orvel, fixture_binary, self.folder, providers=providers,
                                      fixture_args=fixture_args)
        self.steps = []
        self.run = None
        # Called at the end, after the program and the fixture have stopped.
        self.cleanups = []

    # ---------------------------------------------------------------- the program
    def start(self, environment=None):
        # A working folder and a temporary folder of its own: what the program
        # leaves there is written outside its XDG folders (see sweep()).
        # `environment`: more variables for the program (a peer's address).
        root = self.session.folders.root
        for name in ("work", "tmp"):
            os.makedirs(os.path.join(root, name), mode=0o700, exist_ok=True)
        os.chdir(os.path.join(root, "work"))
        self.run = self.session.start_orvel(dict(environment or {}, TMPDIR=os.path.join(root, "tmp")))
        self.run.wait_line("Home shell first frame painted")
        return self.run

    def log(self):
        return self.run.text()

    def wait_log(self, needle, timeout=TIMEOUT):
        return self.run.wait_line(needle, timeout)

    def log_mark(self):
        """A mark in the log: log_since(mark) is what the program logged after it."""
        return len(self.run.text())

    def log_since(self, mark):
        return self.run.text()[mark:]

    def wait_log_since(self, mark, needle, timeout=TIMEOUT):
        return wait_for(repr(needle), lambda: needle in self.log_since(mark), timeout)

    # ---------------------------------------------------------------- a person's input
    def keys(self, *names):
        for name in names:
            press(self.session, name)
            time.sleep(KEY_GAP_SECONDS)

    def open_lists(self, tries=3, each=20):
        """Left on the video opens the browse lists. A Left that reaches the
        window while the lists are still being built by the catalogue's load
        is taken by that build and opens nothing; a person presses again."""
        for attempt in range(tries):
            mark = self.log_mark()
            self.keys("Left")
            try:
                return self.wait_log_since(mark, "LIST_LEVELS top list", timeout=each)
            except AssertionError:
                if attempt == tries - 1:
                    raise

    def type_text(self, text):
        window = self.run.window_id()[0]
        xdotool(self.session.display, "windowfocus", "--sync", window)
        xdotool(self.session.display, "type", "--delay", "40", text)
        time.sleep(KEY_GAP_SECONDS)

    def click(self, x, y):
        """A left click at (x, y) of the window, as a person's mouse would."""
        window = self.run.window_id()[0]
        xdotool(self.session.display, "mousemove", "--window", window, str(x), str(y))
        xdotool(self.session.display, "click", "1")
        time.sleep(KEY_GAP_SECONDS)

    def close_window(self, timeout=60):
        """Clicks the title band's close button and waits until the program has ended."""
        width = int(self.run.window_id()[1])
        self.click(width - 22, 15)
        wait_for("the program to end", lambda: self.run.process.poll() is not None, timeout)
        self.session.stop_orvel()

    def fill_form(self, values):
        """Types each value into its field of a provider form, from the focused field down."""
        for value in values:
            self.keys("Return")          # the field's edit dialog
            self.keys("ctrl+a")
            self.type_text(value)
            self.keys("Return", "Down")  # OK, then the next field

    # ---------------------------------------------------------------- what a person sees
    def step(self, caption, seen=None, timeout=TIMEOUT):
        """Screenshots until `seen(shot)` holds (a path; True or a value when
        the screen shows what the step expects), keeps the last one as the
        step's picture and returns its path."""
        index = len(self.steps) + 1
        file_name = "%02d.png" % index
        path = os.path.join(self.folder, file_name)

        def shown():
            self.session.screenshot(file_name)
            return True if seen is None else (seen(path) or None)
        try:
            wait_for(caption, shown, timeout)
        finally:
            self.steps.append((file_name, caption))
            self.write_page()
        return path

    def write_page(self):
        rows = "\n".join(
            '<figure><img src="%s" width="640"><figcaption>%d. %s</figcaption></figure>'
            % (html.escape(f), i + 1, html.escape(c)) for i, (f, c) in enumerate(self.steps))
        with open(os.path.join(self.folder, "index.html"), "w") as page:
            page.write("<!doctype html><meta charset=utf-8><title>%s</title><h1>%s</h1>\n%s\n"
                       % (html.escape(self.name), html.escape(self.name), rows))

    # ---------------------------------------------------------------- after the journey
    def files_holding(self, secrets):
        """Files under the program's home that hold any of `secrets` in the
        clear: {path: [secret, ...]}. The encrypted stores never match."""
        found = {}
        for root, _, files in os.walk(self.session.folders.root):
            for file_name in files:
                path = os.path.join(root, file_name)
                # The fixture's own manifest and log hold its accounts. The
                # program's standard output and error (the orvel-*.log
                # captures) are swept like its files.
                if path.startswith(self.folder) or file_name.startswith("catalog_fixture-"):
                    continue
                try:
                    with open(path, "rb") as f:
                        data = f.read()
                except OSError:
                    continue
                hits = [s for s in secrets if s and s.encode() in data]
                if hits:
                    found[os.path.relpath(path, self.session.folders.root)] = hits
        return found

    def diagnostic_log(self):
        """The live diagnostic log as /debug/iptv/logs answers it from this
        machine, while the program runs; None when no port of the program
        answered it. The program's ports are the loopback ones its log names
        (the fixture's answer the route with 404); never a default port, which
        another test's program may hold."""
        if not self.run or self.run.process.poll() is not None:
            return None
        ports = []
        for port in re.findall(r"127\.0\.0\.1:(\d+)", self.run.text()):
            if port not in ports:
                ports.append(port)
        for port in ports[:12]:
            try:
                with urllib.request.urlopen("http://127.0.0.1:%s/debug/iptv/logs" % port, timeout=5) as answer:
                    body = answer.read().decode("utf-8", "replace")
                if body.lstrip().startswith(("[", "{")):
                    return body
            except (OSError, ValueError):
                continue
        return None

    def sweep(self, secrets=()):
        """After the journey, with the program stopped: no fixture password
        (nor any of `secrets`) in the clear in any file under the home (the
        program's standard output and error included) nor in the live
        diagnostic log it answered just before, the content, guide and
        history stores encrypted, and nothing left in the working or
        temporary folder the program was started with."""
        diagnostic = self.diagnostic_log()
        self.session.stop_orvel()
        manifest = self.session.fixture.manifest
        secrets = [p["password"] for p in manifest["providers"] if p.get("password")] + list(secrets)
        leaks = self.files_holding(secrets)
        if diagnostic is not None:
            shown = [s for s in secrets if s and s in diagnostic]
            if shown:
                leaks["/debug/iptv/logs"] = shown
        swept = [f for f in os.listdir(self.session.folders.root) if f.startswith("orvel-") and f.endswith(".log")]
        print("swept for %d secrets: %d program log(s), the diagnostic log %s" % (
            len(secrets), len(swept), "(%d bytes)" % len(diagnostic) if diagnostic is not None else "not answered"))
        assert not leaks, "secrets in the clear: %s" % leaks
        root = self.session.folders.root
        for name in ("work", "tmp"):
            left = [os.path.join(d, f) for d, _, files in os.walk(os.path.join(root, name)) for f in files]
            assert not left, "the program wrote outside its XDG folders: %s" % left
        names = [c["name"] for p in manifest["providers"] for cat in p["live_categories"] for c in cat["first"][:2]]
        stores = [os.path.join(d, f) for top in ("data", "cache") for d, _, files in os.walk(os.path.join(root, top))
                  for f in files if f.startswith(("catalog_native", "epg_native", "history"))]
        assert stores, "no content, guide or history store under the home"
        for path in stores:
            with open(path, "rb") as f:
                data = f.read()
            assert not data.startswith(b"SQLite format 3"), "%s is a plain database" % path
            shown = [n for n in names if n.encode() in data]
            assert not shown, "%s holds channel names in the clear: %s" % (path, shown)

    def close(self, check_crashes=True):
        try:
            self.session.close(check_crashes)
        finally:
            for cleanup in reversed(self.cleanups):
                cleanup()

    def __enter__(self):
        return self

    def __exit__(self, exc_type, *exc):
        self.close(check_crashes=exc_type is None)


def add_playlist_from_first_run(j, playlist, name="My Playlist"):
    """From the first-run screen: the M3U card, the form filled with the
    fixture playlist and its guide, Save; back on the video once the
    catalogue has loaded (Back on the first-run screen, as a person would)."""
    mark = j.log_mark()
    j.keys("Return")
    j.wait_log_since(mark, "FirstTime: selected M3U Playlist")
    j.fill_form((name, playlist["m3u_url"], playlist["xmltv_url"]))
    j.keys("Down", "Down", "Down", "Return")  # Save
    j.wait_log_since(mark, 'M3U provider "%s" saved' % name)
    j.wait_log_since(mark, "Received catalog phase 'fullReady'")
    j.keys("Escape")
    j.wait_log_since(mark, "refresh(): Widget type changed from FirstTime to VideoDisplayWrapper")


def add_panel_from_first_run(j, panel, name="My Panel", open_lists=True):
    """From the first-run screen: the Xtream card, the form filled with the
    fixture panel's account, Save; back on the video once the catalogue has
    loaded, and Left opens the browse lists (unless not `open_lists`)."""
    mark = j.log_mark()
    j.keys("Right", "Return")
    j.wait_log_since(mark, "FirstTime: selected XStream API")
    j.fill_form((name, panel["url"], panel["username"], panel["password"]))
    j.keys("Down", "Down", "Down", "Down", "Down", "Return")  # Save
    j.wait_log_since(mark, 'XStream provider "%s" saved Provider verified' % name)
    j.wait_log_since(mark, "Received catalog phase 'fullReady'")
    j.keys("Escape")
    j.wait_log_since(mark, "refresh(): Widget type changed from FirstTime to VideoDisplayWrapper")
    settled_after(j.run, "Categories loaded - auto-opening list_levels")
    if open_lists:
        j.open_lists()


# The fixture's clip colours; a channel's colour is its position's in the palette.
PALETTE = {"red": (255, 0, 0), "green": (0, 255, 0), "blue": (0, 0, 255),
           "yellow": (255, 255, 0), "magenta": (255, 0, 255), "cyan": (0, 255, 255)}


def near(p, colour, tolerance=60):
    return all(abs(a - b) <= tolerance for a, b in zip(p, colour))


def clip_colour(path, box):
    """The palette colour covering most of `box` (over 80 %), else None."""
    for name, rgb in PALETTE.items():
        if share_of(path, box, lambda p, rgb=rgb: near(p, rgb)) > 0.8:
            return name
    return None


_last_pixels = {}


def cached_pixels(path):
    """pixels_of(path), converted once per version of the file: a step's
    checks look at one screenshot several times."""
    stat = os.stat(path)
    key = (path, stat.st_mtime_ns, stat.st_size)
    if key not in _last_pixels:
        _last_pixels.clear()
        _last_pixels[key] = pixels_of(path)
    return _last_pixels[key]


def share_of(path, box, test, step=8):
    """The share of sampled pixels inside `box` (x0, y0, x1, y1) for which
    `test((r, g, b))` holds."""
    _, _, pixel = cached_pixels(path)
    x0, y0, x1, y1 = box
    points = [(x, y) for y in range(y0, y1, step) for x in range(x0, x1, step)]
    return sum(1 for x, y in points if test(pixel(x, y))) / max(1, len(points))


def is_red(p):
    return p[0] > 200 and p[1] < 60 and p[2] < 60


def is_green(p):
    return p[1] > 200 and p[0] < 60 and p[2] < 60


def video_box(path):
    """The middle of the video area, clear of the sheet and the drawers' edges."""
    width, height = size_of(path)
    return (width // 4, height // 5, 3 * width // 4, height // 2)


def size_of(path):
    width, height, _ = cached_pixels(path)
    return width, height
