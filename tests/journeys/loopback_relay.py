"""A TCP relay from another loopback address (127.0.0.2) to a fixture on
127.0.0.1: a panel the program sees as being on another machine, so that it
takes the road of a remote panel (its streams and their retries through the
local proxy), while every byte stays on loopback.

    relay = LoopbackRelay(("127.0.0.1", 8080))
    relay.url          # "http://127.0.0.2:P/"
    relay.stop()       # the panel gone: its connections close, new ones are refused

`rate` (bytes a second) paces what the panel sends on each connection, as a
slow panel in the evening does: LoopbackRelay(target, rate=200_000).
"""
import socket
import threading
import time


class LoopbackRelay:
    def __init__(self, target, address="127.0.0.2", rate=None):
        self.target = target
        self.rate = rate
        self.listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.listener.bind((address, 0))
        self.listener.listen(64)
        self.address, self.port = self.listener.getsockname()
        self.url = "http://%s:%d/" % (self.address, self.port)
        self.lock = threading.Lock()
        self.sockets = set()
        self.threads = []
        self.stopped = False
        self._spawn(self._accept_loop)

    def _spawn(self, target, *args):
        thread = threading.Thread(target=target, args=args, daemon=True)
        with self.lock:
            self.threads.append(thread)
        thread.start()

    def _track(self, sock):
        with self.lock:
            if self.stopped:
                sock.close()
                return False
            self.sockets.add(sock)
            return True

    def _accept_loop(self):
        while True:
            try:
                client, _ = self.listener.accept()
            except OSError:
                return
            if not self._track(client):
                return
            try:
                upstream = socket.create_connection(self.target, timeout=10)
                upstream.settimeout(None)
            except OSError:
                self._close(client)
                continue
            if not self._track(upstream):
                self._close(client)
                return
            self._spawn(self._pump, client, upstream)
            self._spawn(self._pump, upstream, client, self.rate)

    def _pump(self, source, sink, rate=None):
        # Paced in pieces of a tenth of a second's worth, each followed by its share of time.
        piece = max(1024, rate // 10) if rate else 65536
        try:
            while True:
                data = source.recv(piece)
                if not data:
                    break
                sink.sendall(data)
                if rate:
                    time.sleep(len(data) / rate)
        except OSError:
            pass
        # One side ended: so does the other (a panel's answer ends with its connection).
        self._close(source)
        self._close(sink)

    def _close(self, sock):
        with self.lock:
            self.sockets.discard(sock)
        try:
            sock.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
        sock.close()

    def stop(self):
        with self.lock:
            if self.stopped:
                return
            self.stopped = True
            open_sockets = list(self.sockets)
        try:
            self.listener.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
        self.listener.close()
        for sock in open_sockets:
            self._close(sock)
        with self.lock:
            threads = list(self.threads)
        for thread in threads:
            thread.join(timeout=10)
