#!/usr/bin/env python3
"""Phone: a new user adds an Xtream panel, opens the right drawer's Web
Provision and reads the QR code on screen with a phone (zbarimg); the phone
signs in from 127.0.0.2 with the code shown, and its remote keys move the
program's focus (back closes the drawer, left opens the browse lists and
back closes them);
"play" of a channel from the phone plays it in the window.

Usage: phone_journey.py ORVEL_BINARY FIXTURE_BINARY ARTEFACT_ROOT
"""
import http.client
import json
import os
import re
import subprocess
import sys
import time

from journey import Journey, add_panel_from_first_run, clip_colour, size_of, video_box
from orvel_run import TIMEOUT, wait_for
from xvfb_keys import changed

PANEL = "Fixture Panel"
PHONE = "127.0.0.2"
LISTS = (0, 80, 580, 400)


def read_qr(path):
    result = subprocess.run(["zbarimg", "--raw", "-q", path], capture_output=True, text=True, timeout=TIMEOUT)
    return result.stdout.strip() or None


class Phone:
    """The web console's requests as a phone on the network sends them."""

    def __init__(self, host, port):
        # A phone reaches the address in the QR code: it names that host. The
        # bytes still go to loopback, from another loopback address.
        self.host = "%s:%d" % (host, port)
        self.port = port
        self.token = None

    def send(self, method, path, body=None):
        connection = http.client.HTTPConnection("127.0.0.1", self.port, timeout=10, source_address=(PHONE, 0))
        headers = {"Content-Type": "application/json", "Host": self.host}
        if self.token:
            headers["Authorization"] = "Bearer " + self.token
        connection.request(method, path, None if body is None else json.dumps(body), headers)
        response = connection.getresponse()
        data = response.read()
        connection.close()
        try:
            return response.status, json.loads(data or b"{}")
        except ValueError:
            return response.status, {"raw": data.decode("utf-8", "replace")}

    def sign_in(self, code):
        status, answer = self.send("POST", "/api/auth", {"code": code})
        assert status == 200 and answer.get("token"), (status, answer)
        self.token = answer["token"]

    def press(self, action):
        status, answer = self.send("POST", "/api/remote/press", {"action": action})
        assert status == 200 and answer.get("success") is True, (action, status, answer)


def main():
    orvel, fixture, artefacts = (os.path.abspath(a) for a in sys.argv[1:4])
    with Journey("phone", orvel, fixture, artefacts) as j:
        panel = j.session.fixture.provider(PANEL)
        j.start()
        j.wait_log("No providers found, setting bodyWidget to FirstTime.")
        add_panel_from_first_run(j, panel, open_lists=False)
        video = j.step("The panel added: the video area")
        width, height = size_of(video)
        right = (int(width * 0.62), 40, width - 10, height - 40)
        j.keys("Right")
        j.step("Right opens the right drawer", lambda shot: changed(video, shot, right) > 1000)
        mark = j.log_mark()
        j.keys("Down", "Return")
        j.wait_log_since(mark, "WebServerDisplayWidget: Using LocalVodProxy at http://")
        shot = j.step("Web Provision: the console's address and its QR code", read_qr)
        address = read_qr(shot)
        match = re.fullmatch(r"http://([0-9a-zA-Z.\-]+):(\d+)\?code=([a-z0-9]{4})", address)
        assert match, address
        phone = Phone(match.group(1), int(match.group(2)))
        assert phone.send("POST", "/api/remote/press", {"action": "left"})[0] in (401, 403), \
            "a phone without the code was let in"
        phone.sign_in(match.group(3))

        # Back to the video by the phone's own remote keys, then the lists.
        # Each picture is taken once the program has carried out every key
        # sent before it: a picture between two keys shows a passing state.
        def press(*actions):
            mark = j.log_mark()
            for action in actions:
                phone.press(action)
            wait_for("the program to carry out %s" % ", ".join(actions),
                     lambda: j.log_since(mark).count('remote_action payload={"action":"') >= len(actions), TIMEOUT)

        before = j.step("Signed in from the phone")
        press("back", "back", "back")
        closed = j.step("The phone's back keys close the drawer", lambda s: changed(before, s, right) > 1000)
        press("left")
        opened = j.step("The phone's left opens the browse lists", lambda s: changed(closed, s, LISTS) > 500)
        press("back")
        j.step("The phone's back closes them", lambda s: changed(opened, s, LISTS) > 500)

        channel = panel["live_categories"][0]["first"][1]
        mark = j.log_mark()
        status, answer = phone.send("POST", "/api/play", {"provider": "My Panel", "type": "live",
                                                         "streamId": channel["stream_id"]})
        assert status == 200 and answer.get("success") is True, (status, answer)
        j.wait_log_since(mark, "executePlayContent live launched")
        j.step("Play from the phone: %s plays in the window" % channel["name"],
               lambda s: clip_colour(s, video_box(s)) == channel["colour"])

        # The phone's OK is the TV's Select on what the TV shows focused: the
        # lists open with the guide on the playing row; Down, then OK plays
        # the next row (it used to pause the video).
        following = panel["live_categories"][0]["first"][2]
        mark = j.log_mark()
        phone.press("left")
        held = {"since": None}

        def guide_focused():
            found = re.findall(r"Primary focus: (\S+)", j.log_since(mark))
            if not found or not found[-1].startswith("Guide"):
                held["since"] = None
                return None
            held["since"] = held["since"] or time.monotonic()
            return time.monotonic() - held["since"] >= 1.0 or None
        wait_for("the lists open, the guide holding the focus", guide_focused, TIMEOUT)
        j.step("The phone's left opens the lists on the guide")
        press("down", "select")
        j.step("The phone's OK plays the guide's focused row: %s" % following["name"],
               lambda s: clip_colour(s, video_box(s)) == following["colour"])
        assert match.group(3) not in re.findall(r"code=(\w+)", j.log()), "the passcode was logged"
        # The passcode, set by Web Provision and used by the phone, lies in
        # no file under the home in clear (the core seals it with the
        # database key; the preferences file never gets it).
        j.sweep([phone.token, match.group(3)])
    print("phone journey: OK")


if __name__ == "__main__":
    main()
