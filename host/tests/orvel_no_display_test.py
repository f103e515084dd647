#!/usr/bin/env python3
"""Orvel started where there is no display, or where the display it is given
does not answer: it says so in one line on stderr and exits with a failure
status, and no crash report is written. Each case
gets fresh per-user folders, so the first instance's path is the one taken.

Usage: orvel_no_display_test.py ORVEL_BINARY
"""
import os
import subprocess
import sys
import tempfile

MESSAGE = "Orvel needs a display: no DISPLAY or WAYLAND_DISPLAY is set\n"
DISPLAY_VARIABLES = ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM")
# A display number no X server of this machine listens on.
SILENT = ":64999"
SILENT_MESSAGE = "Orvel needs a display: the display %s does not answer\n" % SILENT
CASES = [
    ("no display variables", {}, MESSAGE),
    ("empty display variables", {"DISPLAY": "", "WAYLAND_DISPLAY": ""}, MESSAGE),
    ("the X11 platform chosen", {"QT_QPA_PLATFORM": "xcb"}, MESSAGE),
    ("a display that does not answer", {"DISPLAY": SILENT}, SILENT_MESSAGE),
    ("a display that does not answer, xcb chosen", {"DISPLAY": SILENT, "QT_QPA_PLATFORM": "xcb"}, SILENT_MESSAGE),
]


def run(orvel, root, extra):
    env = {k: v for k, v in os.environ.items() if k not in DISPLAY_VARIABLES}
    for folder in ("run", "state", "home"):
        os.makedirs(os.path.join(root, folder), mode=0o700)
    env.update(XDG_RUNTIME_DIR=os.path.join(root, "run"), XDG_STATE_HOME=os.path.join(root, "state"),
               HOME=os.path.join(root, "home"), **extra)
    return subprocess.run([orvel], env=env, capture_output=True, text=True, timeout=120)


def main():
    orvel = os.path.abspath(sys.argv[1])
    failures = []
    for what, extra, message in CASES:
        with tempfile.TemporaryDirectory(prefix="orvel-no-display-") as root:
            result = run(orvel, root, extra)
            reports = [os.path.join(d, f) for d, _, files in os.walk(root) for f in files if f.endswith(".dmp")]
            if result.returncode <= 0:
                failures.append("%s: exit status %d (negative: killed by that signal)" % (what, result.returncode))
            if result.stderr != message:
                failures.append("%s: stderr %r" % (what, result.stderr))
            if reports:
                failures.append("%s: crash report written: %s" % (what, reports))
    for failure in failures:
        print(failure, file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
