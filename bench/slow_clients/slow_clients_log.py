#!/usr/bin/env python3
"""slow_clients_log.py ORVEL [SECONDS] [CONNECTIONS]

The real program's local server beside CONNECTIONS (550) connections that
hold it without finishing a request, half silent and half sending a
request's head one byte every few seconds; each one the server closes is
opened again at once, as an attacker would, for SECONDS (70). Meanwhile
100 ordinary requests are made at an even pace. Printed: how many of them
were answered, how many connections the server closed, and what the
program's log took in that time (bytes, lines, and the lines about shed
connections). Loopback only; bounded in connections and time."""
import os
import selectors
import shutil
import socket
import sys
import threading
import time
import urllib.request

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "app_startup"))
from orvel_run import Folders, OrvelRun, start_display, wait_for  # noqa: E402

REQUESTS = 100
DRIP_SECONDS = 3
HEAD = b"GET /api/v1/providers HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: " + b"a" * 4000


def core_port(run):
    line = wait_for("the local server's port", lambda: [
        line for line in run.text().splitlines() if "LocalVodProxyManager: Proxy ready on http://127.0.0.1:" in line],
        120)
    return int(line[-1].rsplit(":", 1)[1])


class Flood:
    def __init__(self, port, connections):
        self.port = port
        self.selector = selectors.DefaultSelector()
        self.closed_by_server = 0
        for number in range(connections):
            self.open(slow=number % 2 == 1)

    def open(self, slow):
        s = socket.socket()
        s.setblocking(False)
        s.connect_ex(("127.0.0.1", self.port))
        self.selector.register(s, selectors.EVENT_READ, {"slow": slow, "sent": 0})

    def drip(self):
        for key in list(self.selector.get_map().values()):
            state = key.data
            if state["slow"] and state["sent"] < len(HEAD):
                try:
                    state["sent"] += key.fileobj.send(HEAD[state["sent"]:state["sent"] + 1])
                except OSError:
                    pass

    def run(self, seconds):
        end = time.monotonic() + seconds
        last_drip = time.monotonic()
        while time.monotonic() < end:
            for key, _ in self.selector.select(timeout=0.2):
                try:
                    data = key.fileobj.recv(4096)
                except BlockingIOError:
                    continue
                except OSError:
                    data = b""
                if not data:
                    self.selector.unregister(key.fileobj)
                    key.fileobj.close()
                    self.closed_by_server += 1
                    self.open(key.data["slow"])
            if time.monotonic() - last_drip >= DRIP_SECONDS:
                self.drip()
                last_drip = time.monotonic()

    def close(self):
        for key in list(self.selector.get_map().values()):
            key.fileobj.close()
        self.selector.close()


def ordinary_requests(port, seconds, answered):
    for _ in range(REQUESTS):
        started = time.monotonic()
        try:
            with urllib.request.urlopen("http://127.0.0.1:%d/api/v1/providers" % port, timeout=10) as answer:
                if answer.status == 200:
                    answered.append(time.monotonic() - started)
        except OSError:
            pass
        time.sleep(max(0.0, seconds / REQUESTS - (time.monotonic() - started)))


def main():
    orvel = os.path.abspath(sys.argv[1])
    seconds = int(sys.argv[2]) if len(sys.argv) > 2 else 70
    connections = int(sys.argv[3]) if len(sys.argv) > 3 else 550
    folders = Folders()
    xvfb, display = start_display()
    run = OrvelRun(orvel, folders, display)
    try:
        run.wait_line("Home shell first frame painted", 120)
        port = core_port(run)
        time.sleep(5)  # the start's own lines first
        before = os.path.getsize(run.log_path)
        flood = Flood(port, connections)
        answered = []
        asker = threading.Thread(target=ordinary_requests, args=(port, seconds * 0.9, answered))
        asker.start()
        flood.run(seconds)
        asker.join()
        flood.close()
        with open(run.log_path, "rb") as f:
            f.seek(before)
            grown = f.read()
        lines = grown.split(b"\n")
        shed = [line for line in lines if b"Dropped" in line or b"shed" in line.lower() or b"[Server]" in line]
        print("%d connections for %d s: %d of %d requests answered (slowest %.2f s); the server closed %d "
              "connections" % (connections, seconds, len(answered), REQUESTS, max(answered or [0]),
                               flood.closed_by_server))
        print("log meanwhile: %d bytes, %d lines, %d about shed connections" % (len(grown), len(lines) - 1, len(shed)))
        for line in shed[:8]:
            print("  " + line.decode("utf-8", "replace")[:200])
    finally:
        run.stop()
        xvfb.terminate()
        xvfb.wait()
        shutil.rmtree(folders.root, ignore_errors=True)


if __name__ == "__main__":
    main()
