"""The web console in headless Chromium as a phone on the network uses it,
for the Xvfb tests of the real program: the page at the TV's own address,
signed in from 127.0.0.2 with a passcode the test sets through the local
server (shared_native/tests/web_console/phone.mjs does one action a run).
"""
import json
import os
import re
import subprocess
import urllib.error
import urllib.request

from orvel_run import TIMEOUT, wait_for

PHONE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "shared_native", "tests", "web_console",
                     "phone.mjs")


def curl(*args):
    answer = subprocess.run(["curl", "-s", "--max-time", "10", *args], capture_output=True, text=True,
                            timeout=TIMEOUT, check=True)
    return json.loads(answer.stdout)


def local_server_port(run):
    """The port of the program's local server, as its log names it."""
    return int(wait_for("the local server's port", lambda: (re.findall(
        r"Proxy ready on http://127\.0\.0\.1:(\d+)", run.text()) or [None])[-1]))


def post_provider(port, body):
    """POST /api/v1/providers from the machine itself: answers the status and the raw body."""
    request = urllib.request.Request("http://127.0.0.1:%d/api/v1/providers" % port, data=json.dumps(body).encode(),
                                     headers={"Content-Type": "application/json"}, method="POST")
    try:
        with urllib.request.urlopen(request, timeout=TIMEOUT) as answer:
            return answer.status, answer.read()
    except urllib.error.HTTPError as refused:
        return refused.code, refused.read()


def provider_names(port):
    """The names of the providers the core stores, in its order."""
    with urllib.request.urlopen("http://127.0.0.1:%d/api/v1/providers" % port, timeout=TIMEOUT) as answer:
        document = json.loads(answer.read())
    listed = document.get("providers", document) if isinstance(document, dict) else document
    return [provider["name"] for provider in listed]


class ConsolePhone:
    """Runs phone.mjs against the program's console with passcode `code`,
    which it sets first."""

    def __init__(self, node, chromium, port, code, artefacts):
        self.node, self.chromium, self.port, self.code, self.artefacts = node, chromium, port, code, artefacts
        answer = curl("-X", "POST", "-H", "Content-Type: application/json", "-d",
                      json.dumps({"web_server_password": code}), "http://127.0.0.1:%d/api/v1/settings" % port)
        assert answer.get("success") is True, answer

    def __call__(self, *action):
        """One action of phone.mjs; answers the JSON line it printed."""
        answer = subprocess.run([self.node, PHONE, "--browser", self.chromium, "--base",
                                 "http://127.0.0.2:%d" % self.port, "--code", self.code, "--shots", self.artefacts,
                                 *action], capture_output=True, text=True, timeout=TIMEOUT * 2)
        assert answer.returncode == 0, answer.stderr
        return json.loads(answer.stdout.strip().splitlines()[-1])
