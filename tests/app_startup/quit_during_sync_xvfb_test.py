#!/usr/bin/env python3
"""Closing the last window while a sync waits on a server that never answers:
the real Orvel under Xvfb, its only provider a playlist on a loopback port
that takes the request and sends nothing. Once the download is under way the
window gets the close a window manager sends (WM_DELETE_WINDOW); the process
ends within 2 s, where it used to wait for the download's 300 s time-out.

Usage: quit_during_sync_xvfb_test.py ORVEL_BINARY CATALOG_FIXTURE_BINARY ARTEFACT_DIR
"""
import os
import socket
import sys
import threading
import time

from fixture_session import PLAYLIST, FixtureSession, write_legacy_providers
from orvel_run import wait_for
from orvel_e2e_test import request_close

QUIT_WITHIN_SECONDS = 2.0


class SilentServer:
    """Accepts connections on a loopback port, reads what comes and never answers."""

    def __init__(self):
        self.socket = socket.socket()
        self.socket.bind(("127.0.0.1", 0))
        self.socket.listen(8)
        self.port = self.socket.getsockname()[1]
        self.requests = []
        self.connections = []
        threading.Thread(target=self._accept, daemon=True).start()

    def _accept(self):
        while True:
            try:
                connection, _ = self.socket.accept()
            except OSError:
                return
            self.connections.append(connection)
            threading.Thread(target=self._read, args=(connection,), daemon=True).start()

    def _read(self, connection):
        try:
            head = connection.recv(65536).decode("latin-1")
            if head:
                self.requests.append(head.split("\r\n", 1)[0])
            while connection.recv(65536):
                pass
        except OSError:
            pass

    def close(self):
        self.socket.close()
        for connection in self.connections:
            connection.close()


def main():
    orvel, fixture, artefacts = (os.path.abspath(a) for a in sys.argv[1:4])
    silent = SilentServer()
    try:
        with FixtureSession(orvel, fixture, artefacts, providers=(PLAYLIST,)) as session:
            details = dict(session.details[0])
            address = "http://127.0.0.1:%d/playlist.m3u" % silent.port
            details.update({"url": address, "3": address, "x": "", "epg": False})
            write_legacy_providers(session.folders, [details])
            run = session.start_orvel()
            run.wait_line("Home shell first frame painted")
            wait_for("the playlist's download under way",
                     lambda: any("/playlist.m3u" in line for line in silent.requests))
            window = wait_for("the Orvel window", run.window_id)
            began = time.monotonic()
            request_close(session.display, int(window[0], 16))
            try:
                run.process.wait(timeout=60)
            except Exception:
                pass
            took = time.monotonic() - began
            code = run.process.poll()
            session.stop_orvel()
            assert code is not None, "Orvel still runs a minute after its last window closed"
            assert code == 0, "Orvel ended with %d, not by the close" % code
            assert "MyHomePageState dispose() called" in run.text(), "the window got no close"
            assert took <= QUIT_WITHIN_SECONDS, "Orvel took %.1f s to end after its last window closed" % took
            print("quit during a stalled sync: the process ended %.2f s after the close" % took)
    finally:
        silent.close()


if __name__ == "__main__":
    main()
