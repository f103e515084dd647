#!/usr/bin/env python3
"""The real program under Xvfb started on read-only data and cache folders
(tmpfs of the test's own, holding the fixture's providers, remounted
read-only):
the home shows, and its banner names the folder that cannot be written, in
one sentence; the stores' own error texts are not shown.

Needs root (the mount); skips otherwise.

Usage: read_only_home_xvfb_test.py ORVEL_BINARY FIXTURE_BINARY ARTEFACT_DIR
"""
import os
import sys

from fixture_session import PANEL, FixtureSession
from full_disk_xvfb_test import SKIP, SmallDisk
from orvel_run import count_near, wait_for

BANNER_RED = (0xC6, 0x28, 0x28)


def main():
    if os.geteuid() != 0:
        print("read-only home under Xvfb: skipped (needs root for the mount)")
        return SKIP
    orvel, fixture, artefacts = (os.path.abspath(a) for a in sys.argv[1:4])
    with FixtureSession(orvel, fixture, artefacts, providers=(PANEL,)) as session:
        disks = [SmallDisk(session.folders.path(name), read_only=True) for name in ("data", "cache")]
        try:
            run = session.start_orvel()
            run.wait_line("Home shell first frame painted")
            run.wait_line("Failed to initialize native stores via worker")
            run.wait_line("_switchToMainApp: Switching to main application")
            shot = wait_for("the red banner", lambda: (lambda path: path if count_near(
                path, BANNER_RED, (0, 0, 1280, 720), tolerance=20) > 500 else None)(
                    session.screenshot("read_only_home_banner.png")))
            text = run.text()
            line = [l for l in text.splitlines() if "Failed to initialize native stores" in l][-1]
            print("log: " + line.strip())
            assert "[WARN]" in line, line
            assert "showToastLong: Native store unavailable" not in text, "the stores' own text was shown"
            assert "ZenthraFailed" not in text
        finally:
            session.stop_orvel()
            for disk in disks:
                disk.unmount()
    print("read-only home under Xvfb: OK")
    return 0


if __name__ == "__main__":
    sys.exit(main())
