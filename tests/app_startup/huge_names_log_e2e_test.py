#!/usr/bin/env python3
"""Names of a megabyte and a provider that cannot sync, in the real program,
and the size of its log.

The real Orvel under Xvfb over two loopback M3U playlists: one whose second
channel has a 1 MB name in a 1 MB group, one whose only line is too long to
take (its every sync fails). The first start holds only the failing provider
(so nothing is listed for a while); then the phone's route is asked to store
a provider with a 1 MB name (refused: 400, nothing stored) and the playlist
of huge names (taken). The second start runs with a maintenance pass every
few seconds and the catalogue always expired, so every pass syncs both
again; the third is watched for 20 s, as after the next start in the first
report. For each start the log's size and its longest line are printed and
checked: no line over the cap on a line, at most 256 KB a start (a name
written whole takes megabytes a pass; an empty catalogue asked for again at
every redraw took 700 KB in 13 s).

Usage: huge_names_log_e2e_test.py ORVEL_BINARY ARTEFACT_DIR [MAINTENANCE_SECONDS]
"""
import http.server
import json
import os
import shutil
import sqlite3
import sys
import tempfile
import threading
import time
import urllib.request

from console_phone import local_server_port, post_provider, provider_names
from fixture_session import write_legacy_providers
from orvel_run import TIMEOUT, Folders, OrvelRun, start_display, wait_for

MEGABYTE = 1000 * 1000
HUGE_PROVIDER = "Huge Names Playlist"
FAILING_PROVIDER = "Overlong Line Playlist"
PASS_SECONDS = 5
# The core cuts a message at 2048 bytes; a line adds its level, time and component.
LONGEST_LINE = 2600
# Per start: the program's own lines and those of a dozen syncs (about 175 KB in 60 s here).
MOST_GROWTH = 256 * 1024
SETTINGS_FILE = "settings_native_v2.sqlite"


class Playlists:
    """Two loopback M3U playlists. "huge": a channel with a plain name and
    one with a name of a megabyte in a group of a megabyte. "overlong": one
    entry whose line is longer than a playlist line may be (a 3 MB name), so
    its provider's every sync fails."""

    def __init__(self):
        self.requests = {}
        owner = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                owner.requests[self.path] = owner.requests.get(self.path, 0) + 1
                body = owner.bodies.get(self.path, b"")
                self.send_response(200 if body else 404)
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

            def log_message(self, *args):
                pass

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.base = "http://127.0.0.1:%d" % self.server.server_address[1]

        def entry(tvg_id, group, name):
            return '#EXTINF:-1 tvg-id="%s" group-title="%s",%s\n%s/%s.ts\n' % (tvg_id, group, name, self.base, tvg_id)
        self.bodies = {
            "/huge.m3u": ("#EXTM3U\n" + entry("plain", "Plain Group", "Plain Channel") +
                          entry("huge", "G" * MEGABYTE, "N" * MEGABYTE)).encode(),
            "/overlong.m3u": ("#EXTM3U\n" + entry("long", "Long Group", "L" * (3 * MEGABYTE))).encode(),
        }
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def url(self, path):
        return self.base + path

    def asked(self, path):
        return self.requests.get(path, 0)

    def close(self):
        self.server.shutdown()
        self.server.server_close()


def lines_of(path):
    with open(path, "rb") as f:
        return f.read().split(b"\n")


def figures(path):
    lines = lines_of(path)
    return os.path.getsize(path), len(lines), max(len(line) for line in lines)


def total_channels(port):
    with urllib.request.urlopen("http://127.0.0.1:%d/api/v1/catalog/stats" % port, timeout=TIMEOUT) as answer:
        return json.loads(answer.read()).get("totalChannels")


def set_core_settings(folders, values):
    found = [os.path.join(top, SETTINGS_FILE) for top, _, files in os.walk(folders.root) if SETTINGS_FILE in files]
    assert len(found) == 1, "settings databases: %s" % found
    with sqlite3.connect(found[0]) as db:
        db.executemany("INSERT OR REPLACE INTO settings (key, value) VALUES (?, ?);", list(values.items()))


def legacy_m3u(name, url):
    return {"n": name, "url": "", "u": "", "p": "", "3": url, "x": "",
            "m": False, "v": True, "e": True, "h": "", "epg": True, "af": True}


def main():
    orvel, artefacts = (os.path.abspath(a) for a in sys.argv[1:3])
    maintenance_seconds = int(sys.argv[3]) if len(sys.argv) > 3 else 60
    os.makedirs(artefacts, exist_ok=True)
    folders = Folders(tempfile.mkdtemp(prefix="orvel-huge-names-"))
    playlists = Playlists()
    xvfb, display = start_display()
    runs, report, measured = [], [], []
    try:
        # The home starts with the provider that cannot sync: a catalogue without a category.
        write_legacy_providers(folders, [legacy_m3u(FAILING_PROVIDER, playlists.url("/overlong.m3u"))])

        def start():
            run = OrvelRun(orvel, folders, display)
            runs.append(run)
            run.wait_line("Home shell first frame painted")
            return run

        def finish(run, what, started):
            run.stop()
            size, count, longest = figures(run.log_path)
            report.append("%s: %d bytes, %d lines in %.0f s, longest line %d bytes"
                          % (what, size, count, time.monotonic() - started, longest))
            print(report[-1], flush=True)
            measured.append((what, size, longest))

        # The first start: the failing sync, a while with nothing to list, then the phone's
        # provider with a 1 MB name (refused) and the playlist of huge names (taken).
        started = time.monotonic()
        run = start()
        run.wait_line("Sync failed for provider: " + FAILING_PROVIDER, TIMEOUT * 2)
        time.sleep(10)  # a soak of fixed length: what an empty catalogue writes meanwhile
        port = local_server_port(run)
        status, answer = post_provider(port, {"name": "P" * (1 << 20), "type": "m3u",
                                              "m3u_url": playlists.url("/huge.m3u")})
        assert status == 400, (status, answer[:200])
        assert provider_names(port) == [FAILING_PROVIDER], provider_names(port)[:3]
        status, answer = post_provider(port, {"name": HUGE_PROVIDER, "type": "m3u",
                                              "m3u_url": playlists.url("/huge.m3u")})
        assert status < 300, (status, answer[:200])
        wait_for("the huge names' channels", lambda: total_channels(port) == 2, TIMEOUT * 2)
        # The lists take the new provider's categories after their empty spell.
        run.wait_line("LIST_LEVELS top entries: %s | %s | TV (2)" % (FAILING_PROVIDER, HUGE_PROVIDER), TIMEOUT)
        time.sleep(2)  # the frame after it
        run.screenshot(os.path.join(artefacts, "huge_names_first_start.png"))
        finish(run, "first start (a failing sync, 1 MB provider name refused, huge names synced)", started)

        # The second: a maintenance pass every few seconds, each one syncing both again.
        set_core_settings(folders, {"sync.maintenance_interval_sec": str(PASS_SECONDS),
                                    "sync.content_expiration_hours": "0"})
        asked = playlists.asked("/huge.m3u")
        started = time.monotonic()
        run = start()
        time.sleep(maintenance_seconds)  # a soak of fixed length: the passes are what is measured
        passes = playlists.asked("/huge.m3u") - asked
        finish(run, "second start (%d s of maintenance passes, %d syncs of the huge names)"
               % (maintenance_seconds, passes), started)
        assert passes >= 3, "only %d syncs in %d s of maintenance" % (passes, maintenance_seconds)

        # The third start, watched for 20 s as in the first report.
        started = time.monotonic()
        run = start()
        time.sleep(20)
        finish(run, "third start (20 s)", started)

        for what, size, longest in measured:
            assert longest <= LONGEST_LINE, "%s: a line of %d bytes" % (what, longest)
            assert size <= MOST_GROWTH, "%s: %d bytes of log" % (what, size)
    finally:
        for run in runs:
            run.stop()
            shutil.copy(run.log_path, artefacts)
        playlists.close()
        xvfb.terminate()
        xvfb.wait()
        shutil.rmtree(folders.root, ignore_errors=True)
    print("huge names: OK\n" + "\n".join(report))


if __name__ == "__main__":
    main()
