#!/usr/bin/env python3
"""A provider saved while the disk of the program's data is full, in the
real program under Xvfb: the data folder is a small tmpfs of the test's own,
filled to its last byte once the lists have settled. The core's API answers
507 naming the folder, the window's Save says the same in its toast, and
nothing is stored; once the disk has room again the same Save works.

Needs root (the mount); skips otherwise.

Usage: full_disk_xvfb_test.py ORVEL_BINARY FIXTURE_BINARY ARTEFACT_DIR
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile

from console_phone import local_server_port, post_provider, provider_names
from fixture_session import PANEL, PLAYLIST, FixtureSession
from page_shots import PageShots
from provider_save_xvfb_test import add_m3u_by_keys

NAME = "Full Disk Playlist"
SKIP = 77


class SmallDisk:
    """A tmpfs mounted over `folder`, which keeps what it held."""

    def __init__(self, folder, megabytes=64, read_only=False):
        self.folder = folder
        held = tempfile.mkdtemp(prefix="full-disk-held-")
        shutil.copytree(folder, held, dirs_exist_ok=True)
        subprocess.run(["mount", "-t", "tmpfs", "-o", "size=%dm,mode=0700" % megabytes, "tmpfs", folder], check=True)
        shutil.copytree(held, folder, dirs_exist_ok=True)
        shutil.rmtree(held)
        if read_only:
            subprocess.run(["mount", "-o", "remount,ro", folder], check=True)
        self.filler = os.path.join(folder, "filler")

    def fill(self):
        with open(self.filler, "ab", buffering=0) as f:
            for size in (1 << 20, 4096, 1):
                try:
                    while True:
                        f.write(b"f" * size)
                except OSError:
                    pass

    def empty(self):
        os.remove(self.filler)

    def unmount(self):
        subprocess.run(["umount", "-l", self.folder], check=False)


def main():
    if os.geteuid() != 0:
        print("full disk under Xvfb: skipped (needs root for the mount)")
        return SKIP
    orvel, fixture, artefacts = (os.path.abspath(a) for a in sys.argv[1:4])
    with FixtureSession(orvel, fixture, artefacts, providers=(PANEL,)) as session:
        disk = SmallDisk(session.folders.path("data"))
        try:
            run = session.start_with_lists_settled()
            shots = PageShots(session)
            port = local_server_port(run)
            playlist = session.fixture.provider(PLAYLIST)
            before = provider_names(port)
            disk.fill()

            # Through the API: refused with the folder named, nothing stored.
            status, body = post_provider(port, {"name": "API " + NAME, "type": "m3u",
                                                "m3u_url": playlist["m3u_url"], "enabled": False})
            answer = json.loads(body)
            print("API answer on the full disk: %d %s" % (status, json.dumps(answer)))
            assert status == 507, (status, answer)
            assert "the disk holding " + session.folders.path("data") in answer["error"], answer
            assert provider_names(port) == before

            # Through the window: the toast says why.
            add_m3u_by_keys(session, shots, run, NAME, playlist["m3u_url"])
            refusal = 'Provider "%s" was not saved: Could not save the provider: the disk holding ' % NAME
            run.wait_line(refusal)
            session.screenshot("full_disk_toast.png")
            line = [l for l in run.text().splitlines() if refusal in l][-1]
            print("window log: " + line.strip())
            assert "is full" in line, line
            assert provider_names(port) == before

            # Room again: the same Save, pressed again, stores the provider.
            disk.empty()
            shots.keys("Return")
            run.wait_line("CatalogService: Saved provider %s (ID:" % NAME)
            session.screenshot("full_disk_saved_after_room.png")
            assert NAME in provider_names(port)
        finally:
            session.stop_orvel()
            disk.unmount()
    print("full disk under Xvfb: OK")
    return 0


if __name__ == "__main__":
    sys.exit(main())
