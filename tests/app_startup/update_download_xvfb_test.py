#!/usr/bin/env python3
"""The update download in the real program under Xvfb, keys sent by xdotool.

A fixture update site on loopback (plain http, which the program takes only
for the loopback) offers a newer build, its installer (a Debian package's
first bytes and filler, sent in paced chunks so the download shows) and the
installer's SHA-256 beside it. "Check for Updates", then "Download and
Install Update": the installer lands in the cache folder and is handed to
the desktop's opener, here a recording xdg-open put first on PATH. The page
is opened again while the site serves a tampered installer under the same
digest: it is refused with the page's and the toast's texts, and the opener
is not called again. Screenshots are kept in ARTEFACT_DIR.

Usage: update_download_xvfb_test.py ORVEL_BINARY FIXTURE_BINARY ARTEFACT_DIR
"""
import hashlib
import http.server
import os
import random
import sys
import threading
import time

from fixture_session import PANEL, FixtureSession
from orvel_run import pixels_of, wait_for
from xvfb_keys import changed, press

MISMATCH = "The downloaded installer does not match the SHA-256 the update site publishes."


class UpdateSite:
    """The update site on 127.0.0.1; `tampered` switches the installer it serves."""

    def __init__(self):
        rng = random.Random(63)
        head = b"!<arch>\ndebian-binary   1767225600  0     0     100644  4         `\n2.0\n"
        self.good = head + bytes(rng.randrange(256) for _ in range(192 * 1024))
        bad = bytearray(self.good)
        bad[100000] ^= 0x20
        self.bad = bytes(bad)
        self.tampered = False
        site = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def log_message(self, *args):
                pass

            def do_GET(self):
                path = self.path.split("?", 1)[0]
                if path == "/tv_apk_build_time.txt":
                    return self.answer(b"2099-01-01T00:00:00Z\n")
                if path == "/tv.exe.sha256":
                    return self.answer(hashlib.sha256(site.good).hexdigest().encode() + b"  tv.exe\n")
                if path == "/tv.exe":
                    return self.answer(site.bad if site.tampered else site.good, paced=True)
                self.send_error(404)

            def answer(self, body, paced=False):
                self.send_response(200)
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                step = len(body) // 16 + 1 if paced else len(body)
                for at in range(0, len(body), step):
                    self.wfile.write(body[at:at + step])
                    self.wfile.flush()
                    if paced:
                        time.sleep(0.15)  # the site's pace, so the progress stays on screen a while

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self.thread.start()

    def url(self):
        return "http://127.0.0.1:%d" % self.server.server_address[1]

    def close(self):
        self.server.shutdown()
        self.server.server_close()


def open_update_page(session, width, height):
    before = session.screenshot("update_home.png")
    press(session, "Right")
    right = (int(width * 0.62), 40, width - 10, height - 40)
    area = ((right[2] - right[0]) // 4) * ((right[3] - right[1]) // 4)
    wait_for("the right drawer", lambda: changed(before, session.screenshot("update_drawer.png"), right)
             > area // 2 or None)
    for _ in range(4):  # Web Provision, App Settings, Refresh Guide Data, Check for Updates
        press(session, "Down")
    press(session, "Return")


def main():
    orvel, fixture, artefacts = (os.path.abspath(a) for a in sys.argv[1:4])
    os.makedirs(artefacts, exist_ok=True)
    site = UpdateSite()
    tools = os.path.join(artefacts, "bin")
    os.makedirs(tools, exist_ok=True)
    record = os.path.join(artefacts, "handed-on.txt")
    if os.path.exists(record):
        os.remove(record)
    opener = os.path.join(tools, "xdg-open")
    with open(opener, "w") as f:
        f.write("#!/bin/sh\nprintf '%%s\\n' \"$*\" >> '%s'\n" % record)
    os.chmod(opener, 0o755)
    os.environ["ORVEL_UPDATE_SITE"] = site.url()
    os.environ["PATH"] = tools + os.pathsep + os.environ["PATH"]

    def handed_on():
        if not os.path.exists(record):
            return []
        with open(record) as f:
            return f.read().splitlines()

    try:
        with FixtureSession(orvel, fixture, artefacts, providers=(PANEL,)) as session:
            run = session.start_with_lists_settled()
            press(session, "Escape")
            width, height, _ = pixels_of(session.screenshot("update_start.png"))
            installer = session.folders.path("cache", "Orvel", "update", "orvel-update.deb")

            open_update_page(session, width, height)
            run.wait_line("Update available: Server time")
            session.screenshot("update_available.png")
            press(session, "Return")
            shots = []

            def handed():
                shots.append(session.screenshot("update_progress_%02d.png" % min(len(shots), 20)))
                return handed_on() or None
            wait_for("the installer handed to the desktop", handed)
            run.wait_line("OTA update stream done.")
            assert handed_on() == [installer], handed_on()
            with open(installer, "rb") as f:
                assert f.read() == site.good, "the saved installer is not the site's"
            session.screenshot("update_handed_on.png")

            press(session, "Escape")
            site.tampered = True
            open_update_page(session, width, height)
            wait_for("the second check", lambda: run.text().count("Update available: Server time") >= 2 or None)
            press(session, "Return")
            run.wait_line("Failed to make OTA update. Details: " + MISMATCH)
            session.screenshot("update_refused.png")
            assert handed_on() == [installer], "the tampered installer was handed on: %s" % handed_on()
            left = sorted(os.listdir(os.path.dirname(installer)))
            assert left == ["orvel-update.deb"], "the tampered file stayed: %s" % left
            with open(installer, "rb") as f:
                assert f.read() == site.good, "the tampered download replaced the verified installer"
    finally:
        site.close()
    print("update download under Xvfb: OK")


if __name__ == "__main__":
    main()
