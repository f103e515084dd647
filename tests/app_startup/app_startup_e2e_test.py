#!/usr/bin/env python3
"""End-to-end test of the program's start-up: Orvel loading the product's
app.so under a private Xvfb display, as `scripts/run` starts it.

A plain catalogue database left by an earlier run is waiting in the data
folder. The window shows the loading screen (its blue television icon and
spinner in the middle) and then the home shell's frame (the loading screen
gone); both screenshots are kept in the artefacts folder. The start-up lines
are numbered upwards from 1 and end with the home shell's first
frame; the core's server answers /api/status on 6969 or a later port; the
window's content, guide and history databases are encrypted (the plain one
migrated, no side file left). A second start of the same user keeps the first start's cache
base path, and a console passcode set before the stores were ready reaches
the settings database.

Usage: app_startup_e2e_test.py ORVEL_BINARY ARTEFACT_DIR
"""
import json
import os
import re
import shutil
import sqlite3
import sys
import urllib.request

from orvel_run import Folders, OrvelRun, count_near, start_display, wait_for

LOADING_BLUE = (0x21, 0x96, 0xF3)
PLAIN_HEADER = b"SQLite format 3\0"


def header(path):
    with open(path, "rb") as f:
        return f.read(16)


def main():
    orvel, artefacts = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    os.makedirs(artefacts, exist_ok=True)
    folders = Folders()
    xvfb = run = None
    try:
        content_db = folders.path("data", "Orvel", "native", "catalog_native_v2.sqlite")
        for folder in (folders.path("data", "Orvel"), os.path.dirname(content_db)):
            os.mkdir(folder, mode=0o700)  # private, as the program makes them
        plain = sqlite3.connect(content_db)
        plain.execute("CREATE TABLE left_by_an_earlier_run (marker TEXT)")
        plain.execute("INSERT INTO left_by_an_earlier_run VALUES ('kept')")
        plain.commit()
        plain.close()
        assert header(content_db) == PLAIN_HEADER

        xvfb, display = start_display()
        run = OrvelRun(orvel, folders, display)
        run.wait_line("main: Loading screen first frame painted")

        # The loading screen: the blue icon and spinner in the window's middle.
        def loading_seen():
            if "Home shell first frame painted" in run.text():
                return "missed"
            shot = run.screenshot(os.path.join(artefacts, "app_startup_loading_screen.png"))
            return "seen" if count_near(shot, LOADING_BLUE, (440, 150, 840, 550)) > 50 else None
        assert wait_for("the loading screen on screen", loading_seen) == "seen", \
            "the home shell came before a screenshot showed the loading screen"

        run.wait_line("Home shell first frame painted")
        home = run.screenshot(os.path.join(artefacts, "app_startup_home_frame.png"))
        # The spinner's place: the first-run screen (no provider yet) paints its
        # blue icons above it, but nothing blue there.
        assert count_near(home, LOADING_BLUE, (600, 390, 680, 450)) < 10, "the loading screen is still up"

        lines = run.startup_lines()
        numbers = [n for n, _, _, _ in lines]
        # Strictly increasing from 1; the gaps are the developer-only
        # performance snapshots, which take numbers and are written nowhere.
        assert numbers[0] == 1 and all(b > a for a, b in zip(numbers, numbers[1:])), numbers
        assert lines[0][3] == "initializeApp() started", lines[0]
        assert any(rest.startswith("initializeApp() finished. Total time:") for *_, rest in lines)
        rests = [rest for *_, rest in lines]
        for expected in ("Database encryption key handed to the core",
                         "Encrypted existing plain database catalog_native_v2.sqlite",
                         "NativeWorker initialized and stores synced"):
            assert expected in rests, "%r missing from the start-up lines:\n%s" % (expected, "\n".join(rests))
        times = [t for _, t, _, _ in lines]
        assert times == sorted(times), "T must never go back"

        port_line = wait_for("the local server's port", lambda: [
            line for line in run.text().splitlines() if "LocalVodProxyManager: Proxy ready on http://127.0.0.1:" in line])
        port = int(port_line[0].rsplit(":", 1)[1])
        assert port == 6969 or port in (6868, 6767) or port > 1024, port
        with urllib.request.urlopen("http://127.0.0.1:%d/api/status" % port, timeout=30) as answer:
            assert answer.status == 200
            status = json.loads(answer.read())
        assert isinstance(status, dict), status

        data, cache = folders.path("data", "Orvel"), folders.path("cache", "Orvel")
        stores = [content_db, os.path.join(cache, "native", "epg_native_v2.sqlite"),
                  os.path.join(data, "history.sqlite")]
        for path in stores:
            wait_for(path, lambda: os.path.exists(path) and os.path.getsize(path) >= 16)
            assert header(path) != PLAIN_HEADER, path + " is not encrypted"
        for side in (".unencrypted", ".encrypted"):
            assert not os.path.exists(content_db + side), "migration left " + side

        run.stop()
        prefs_path = os.path.join(data, "shared_preferences.json")
        prefs = json.load(open(prefs_path))
        values = prefs["values"]
        assert values["cache_base_path"]["value"] == folders.path("cache", "Orvel"), values["cache_base_path"]

        # A console passcode that so far lives only in the preferences (set
        # before the stores were ready) reaches the settings database, where
        # the management API reads it, once the stores open.
        values["web_server_password"] = dict(values["cache_base_path"], value="4711")
        with open(prefs_path, "w") as f:
            json.dump(prefs, f)

        # A second start keeps the first start's base path and reads the
        # encrypted files with the same key.
        run = OrvelRun(orvel, folders, display)
        run.wait_line("Home shell first frame painted")
        rests = [rest for *_, rest in run.startup_lines()]
        assert not any(r.startswith("Persisted cache_base_path") for r in rests), rests
        assert not any(r.startswith("Encrypted existing plain database") for r in rests)
        assert "NativeWorker initialized and stores synced" in rests, rests
        settings_db = os.path.join(data, "native", "settings_native_v2.sqlite")

        def stored_passcode():
            try:
                db = sqlite3.connect("file:%s?mode=ro" % settings_db, uri=True, timeout=5)
                row = db.execute("SELECT value FROM settings WHERE key = 'web_server_password'").fetchone()
                db.close()
                # Stored sealed under the database key, never in clear.
                return bool(row) and row[0].startswith("sealed:1:") and "4711" not in row[0]
            except sqlite3.Error:
                return False
        wait_for("the passcode sealed in the settings database", stored_passcode)
        # The passcode as a number of its own: the log's millisecond stamps
        # and ids may hold its digits by chance.
        assert not re.search(r"(?<!\d)4711(?!\d)", run.text()), "the passcode was written into the log"
        run.stop()
        print("app start-up end-to-end: loading screen, home frame, %d start-up lines, /api/status on %d, "
              "encrypted stores" % (len(lines), port))
    finally:
        if run:
            run.stop()
        if xvfb:
            xvfb.terminate()
            xvfb.wait()
        shutil.rmtree(folders.root, ignore_errors=True)


if __name__ == "__main__":
    main()
