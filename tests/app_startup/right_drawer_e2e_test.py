#!/usr/bin/env python3
"""End-to-end test of the right drawer in the real program under Xvfb, keys
sent by xdotool: the right arrow opens the drawer over the home shell, the
first provider has the focus, one step down is "Web Provision", and select
shows the web console's address. Both screenshots are kept. The QR code read
from the second screenshot (zbarimg) carries the URL and passcode on screen,
and that passcode signs in to the program's server from 127.0.0.2, as a
phone on the network would; the passcode never appears in the log.

Usage: right_drawer_e2e_test.py ORVEL_BINARY FIXTURE_BINARY ARTEFACT_DIR
"""
import http.client
import json
import os
import re
import subprocess
import sys

from fixture_session import PANEL, FixtureSession
from orvel_run import TIMEOUT, count_near, pixels_of, wait_for
from xvfb_keys import changed, press, settled_after


def read_qr(path):
    result = subprocess.run(["zbarimg", "--raw", "-q", path], capture_output=True, text=True, timeout=TIMEOUT)
    return result.stdout.strip() or None


def sign_in(port, code):
    """POST /api/auth from 127.0.0.2, as another device would."""
    connection = http.client.HTTPConnection("127.0.0.1", port, timeout=10, source_address=("127.0.0.2", 0))
    connection.request("POST", "/api/auth", json.dumps({"code": code}), {"Content-Type": "application/json"})
    response = connection.getresponse()
    body = response.read()
    connection.close()
    return response.status, body


def main():
    orvel, fixture, artefacts = (os.path.abspath(a) for a in sys.argv[1:4])
    with FixtureSession(orvel, fixture, artefacts, providers=(PANEL,)) as session:
        run = session.start_orvel()
        run.wait_line("Home shell first frame painted")
        # Every categories notification of the first sync brings the browse
        # lists up again: wait for the sync to end and its notifications to settle.
        run.wait_line("Received catalog phase 'fullReady'")
        settled_after(run, "Categories loaded - auto-opening list_levels")
        # With providers the home opens on the browse lists: back closes them.
        press(session, "Escape")
        before = session.screenshot("right_drawer_closed.png")
        width, height, _ = pixels_of(before)

        press(session, "Right")
        right = (int(width * 0.62), 40, width - 10, height - 40)

        area = ((right[2] - right[0]) // 4) * ((right[3] - right[1]) // 4)

        def drawer_painted():
            shot = session.screenshot("right_drawer_open.png")
            return shot if changed(before, shot, right) > area // 2 else None
        shot = wait_for("the right drawer on screen", drawer_painted)
        # The drawer lies on the theme's dark card colour (0x262C36), so its
        # white labels read; the window's default light grey must not show.
        empty = (right[0] + 20, height - 90, right[2] - 20, height - 50)
        card = count_near(shot, (0x26, 0x2C, 0x36), empty, tolerance=24)
        cells = len(range(empty[0], empty[2], 2)) * len(range(empty[1], empty[3], 2))  # count_near samples every 2nd
        assert card > cells * 0.9, "the drawer's background is not the card colour (%d of %d)" % (card, cells)

        press(session, "Down")   # from the provider to "Web Provision"
        press(session, "Return")
        run.wait_line("WebServerDisplayWidget: Using LocalVodProxy at http://")

        def qr_read():
            return read_qr(session.screenshot("right_drawer_web_provision.png"))
        address = wait_for("a readable QR code", qr_read)
        match = re.fullmatch(r"http://([0-9a-zA-Z.\-]+):(\d+)\?code=([a-z0-9]{4})", address)
        assert match, address
        host, port, code = match.group(1), int(match.group(2)), match.group(3)
        log = run.text()
        assert "WebServerDisplayWidget: Web console at http://%s:%d" % (host, port) in log, \
            "the URL on screen is not the QR code's"
        assert "code=" + code not in log and "password=" + code not in log, "the passcode was logged"

        status, body = sign_in(port, code)
        assert status == 200 and b"token" in body, (status, body)
        status, body = sign_in(port, "zz" + code[2:] if code[:2] != "zz" else "aa" + code[2:])
        # A wrong code is refused in the body the console page reads (with the
        # attempts left) or by status; either way it carries no token.
        refused = status in (401, 429) or (status == 200 and json.loads(body).get("success") is False)
        assert refused and b"token" not in body, (status, body)
        press(session, "Escape")
    print("right drawer end-to-end: OK")


if __name__ == "__main__":
    main()
