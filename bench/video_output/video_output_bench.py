#!/usr/bin/env python3
"""video_output_bench.py PLAYER_BINARY ROUNDS SECONDS

One live channel (ffmpeg's HLS of a looped H.264 clip, served by nginx on
127.0.0.1) played under a private Xvfb 1920x1080 by this program's video path
(orvel_bench_video_output; ORVEL_VIDEO_OUTPUT chooses the path: "opengl" the
GPU path, "swscale" the software fall-back, "painter" the RGB painter they
replace, the "before"), by VLC with its X11 output
(cvlc --vout=xcb_x11, as an ordinary user: VLC refuses root) and by mpv
(--vo=x11), at 1080p50 and 2160p25, alone full-screen and as four at a
quarter of the window each (four processes for the peers, four tiles for
this program). The players are interleaved in ROUNDS rounds with the load
printed. Each run: a warm-up, then SECONDS measured: the processes' CPU
seconds a minute, the share of it in Mesa's llvmpipe threads (per thread
from /proc), and the frames shown of the frames due (the channel's rate
times the time; this program: pictures handed to each surface, and on the
GPU path no more than the pictures it drew; VLC: its
"frames displayed"; mpv: due less its dropped frames), the worst tile's
for four."""
import json
import os
import pwd
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "..", "host", "tests"))
from orvel_e2e_test import wait_for  # noqa: E402
from xvfb import start_xvfb  # noqa: E402

WARM_UP = 6
CHANNELS = {"1080p50": (1920, 1080, 50, "8M"), "2160p25": (3840, 2160, 25, "16M")}
PEER_USER = "orvelbench"
TICKS = os.sysconf("SC_CLK_TCK")
QUARTERS = [(0, 0), (960, 0), (0, 540), (960, 540)]


def stop(processes, timeout=15):
    for p in processes:
        if p.poll() is None:
            p.terminate()
    for p in processes:
        try:
            p.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            p.kill()
            p.wait()


def make_clip(folder, name):
    """A 10 s loop of the channel (one key frame a second), made once."""
    width, height, rate, bitrate = CHANNELS[name]
    path = os.path.join(folder, "%s.mp4" % name)
    if not os.path.exists(path):
        subprocess.run(["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                        "testsrc2=size=%dx%d:rate=%d" % (width, height, rate), "-t", "10",
                        "-c:v", "libx264", "-preset", "veryfast", "-b:v", bitrate, "-maxrate", bitrate,
                        "-bufsize", bitrate, "-g", str(rate), "-keyint_min", str(rate), "-pix_fmt", "yuv420p",
                        path + ".part.mp4"], check=True, timeout=600)
        os.rename(path + ".part.mp4", path)
    return path


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class LiveChannel:
    """ffmpeg writing live HLS of `clip` (1 s segments, six listed) into a folder nginx serves."""

    def __init__(self, clip, folder):
        self.folder = folder
        os.makedirs(os.path.join(folder, "www"), exist_ok=True)
        self.writer = subprocess.Popen(
            ["ffmpeg", "-v", "error", "-re", "-stream_loop", "-1", "-i", clip, "-c", "copy", "-f", "hls",
             "-hls_time", "1", "-hls_list_size", "6", "-hls_flags", "delete_segments+omit_endlist",
             os.path.join(folder, "www", "index.m3u8")], stdin=subprocess.DEVNULL)
        for attempt in range(5):
            self.port = free_port()
            conf = os.path.join(folder, "nginx.conf")
            with open(conf, "w") as f:
                f.write("daemon off; worker_processes 1; pid %s/nginx.pid; error_log %s/error.log;\n"
                        "events { worker_connections 64; }\n"
                        "http { access_log off; types { application/vnd.apple.mpegurl m3u8; video/mp2t ts; }\n"
                        " server { listen 127.0.0.1:%d; root %s/www; } }\n" % (folder, folder, self.port, folder))
            self.server = subprocess.Popen(["nginx", "-c", conf, "-p", folder], stdin=subprocess.DEVNULL,
                                           stderr=subprocess.DEVNULL)
            time.sleep(0.3)
            if self.server.poll() is None:
                break
        self.url = "http://127.0.0.1:%d/index.m3u8" % self.port
        wait_for("three live segments", lambda: self._segments() >= 3, 60)

    def _segments(self):
        try:
            with open(os.path.join(self.folder, "www", "index.m3u8")) as f:
                return f.read().count("#EXTINF")
        except OSError:
            return 0

    def close(self):
        stop((self.server, self.writer))


def peer_user():
    """An ordinary user for VLC, made once when the machine has none of that name."""
    try:
        entry = pwd.getpwnam(PEER_USER)
    except KeyError:
        subprocess.run(["useradd", "--system", "--no-create-home", "--shell", "/usr/sbin/nologin", PEER_USER],
                       check=True)
        entry = pwd.getpwnam(PEER_USER)
    return entry.pw_uid, entry.pw_gid


def ticks_of(stat):
    fields = stat[stat.rindex(")") + 2:].split()
    return int(fields[11]) + int(fields[12])


def cpu_ticks(pid):
    """(process ticks, llvmpipe thread ticks); the process's own count keeps
    the time of threads that ended (a decoder restarted)."""
    gl = 0
    try:
        with open("/proc/%d/stat" % pid) as f:
            total = ticks_of(f.read())
        tasks = os.listdir("/proc/%d/task" % pid)
    except OSError:
        return 0, 0
    for task in tasks:
        try:
            with open("/proc/%d/task/%s/stat" % (pid, task)) as f:
                stat = f.read()
        except OSError:
            continue
        if stat[stat.index("(") + 1:stat.rindex(")")].startswith("llvmpipe"):
            gl += ticks_of(stat)
    return total, gl


class Run:
    """Processes of one measured case, their CPU and frame counts."""

    def __init__(self, kind, url, count, display, scratch, binary, rate, seconds):
        self.kind, self.rate, self.seconds = kind, rate, seconds
        self.env = dict(os.environ, DISPLAY=display, QT_QPA_PLATFORM="xcb")
        self.env.pop("WAYLAND_DISPLAY", None)
        self.procs, self.sockets = [], []
        if kind.startswith("orvel"):
            self.env["ORVEL_VIDEO_OUTPUT"] = kind.split("-", 1)[1]
            p = subprocess.Popen([binary, url, str(count), str(WARM_UP), str(seconds)], env=self.env,
                                 stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True, cwd=scratch)
            self.procs.append(p)
        else:
            for i in range(count):
                sock = os.path.join(scratch, "%s-%d.sock" % (kind, i))
                if os.path.exists(sock):
                    os.unlink(sock)
                self.sockets.append(sock)
                self.procs.append(self._peer(kind, url, count, i, sock))

    def _peer(self, kind, url, count, index, sock):
        x, y = QUARTERS[index]
        if kind == "mpv":
            place = ["--fs"] if count == 1 else ["--geometry=960x540+%d+%d" % (x, y), "--no-border"]
            return subprocess.Popen(["mpv", "--vo=x11", "--no-audio", "--no-config", "--really-quiet",
                                     "--input-ipc-server=" + sock] + place + [url],
                                    env=self.env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                    stderr=subprocess.DEVNULL)
        uid, gid = peer_user()
        place = ["--fullscreen"] if count == 1 else ["--no-fullscreen", "--width=960", "--height=540",
                                                     "--video-x=%d" % x, "--video-y=%d" % y,
                                                     "--no-video-deco"]
        home = os.path.dirname(sock)
        env = dict(self.env, HOME=home)
        # setpriv runs VLC in this process's place (its pid is VLC's).
        return subprocess.Popen(["setpriv", "--reuid=%d" % uid, "--regid=%d" % gid, "--clear-groups", "--",
                                 "vlc", "-I", "dummy", "--extraintf=oldrc", "--rc-unix=" + sock,
                                 "--rc-fake-tty", "--vout=xcb_x11", "--no-audio", "--no-video-title-show",
                                 "--no-osd", "--network-caching=1000"] + place + [url],
                                env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL)

    def _ask(self, sock, text):
        with socket.socket(socket.AF_UNIX) as s:
            s.settimeout(5)
            s.connect(sock)
            s.sendall(text.encode())
            data = b""
            try:
                while True:
                    chunk = s.recv(65536)
                    if not chunk:
                        break
                    data += chunk
                    if self.kind == "mpv" and data.endswith(b"\n"):
                        break
                    if self.kind == "vlc" and b"end of statistical info" in data:
                        break
            except socket.timeout:
                pass
            return data.decode("utf-8", "replace")

    def _frames(self):
        """Per process: VLC's displayed pictures, mpv's dropped frames."""
        out = []
        for sock in self.sockets:
            if self.kind == "mpv":
                drops = 0
                for prop in ("frame-drop-count", "decoder-frame-drop-count"):
                    answer = json.loads(self._ask(sock, json.dumps({"command": ["get_property", prop]}) + "\n")
                                        .splitlines()[0])
                    drops += int(answer.get("data") or 0)
                out.append(drops)
            else:
                text = self._ask(sock, "stats\n")
                shown = [int(line.split(":")[1]) for line in text.splitlines() if "frames displayed" in line]
                out.append(shown[0] if shown else 0)
        return out

    def _line(self, what):
        line = self.procs[0].stdout.readline()
        if not line:
            raise AssertionError("the bench player ended before " + what)
        return line.strip()

    def _measure_program(self):
        """CPU and pictures between the player's own "mark" and "end"."""
        ready = wait_for("the program's first pictures", lambda: self._line("its first pictures"), 90)
        if not ready.startswith("ready"):
            raise AssertionError("the bench player: " + ready)
        self.output = ready.split()[-1]
        while self._line("its mark") != "mark":
            pass
        cpu0, t0 = cpu_ticks(self.procs[0].pid), time.monotonic()
        while self._line("its end") != "end":
            pass
        cpu1, elapsed = cpu_ticks(self.procs[0].pid), time.monotonic() - t0
        shown = []
        while (line := self._line("its counts")) != "done":
            # "surface N shown S painted P": on the GPU path the pictures drawn count.
            words = line.split()
            delivered, painted = int(words[3]), int(words[5])
            shown.append(min(delivered, painted) if self.output == "opengl" else delivered)
        return [cpu0], [cpu1], elapsed, shown, self.rate * self.seconds

    def _measure_peers(self):
        wait_for("the peers' control sockets", lambda: all(os.path.exists(s) for s in self.sockets), 60)
        time.sleep(WARM_UP)
        frames0 = self._frames()
        cpu0, t0 = [cpu_ticks(p.pid) for p in self.procs], time.monotonic()
        time.sleep(self.seconds)
        cpu1, elapsed = [cpu_ticks(p.pid) for p in self.procs], time.monotonic() - t0
        frames1 = self._frames()
        due = self.rate * elapsed
        if self.kind == "vlc":
            shown = [b - a for a, b in zip(frames0, frames1)]
        else:
            shown = [due - (b - a) for a, b in zip(frames0, frames1)]
        return cpu0, cpu1, elapsed, shown, due

    def measure(self):
        measured = self._measure_program if self.kind.startswith("orvel") else self._measure_peers
        cpu0, cpu1, elapsed, shown, due = measured()
        total = sum(b[0] - a[0] for a, b in zip(cpu0, cpu1)) / TICKS
        gl = sum(b[1] - a[1] for a, b in zip(cpu0, cpu1)) / TICKS
        worst = min(shown) if shown else 0
        return {"cpu_min": total * 60 / elapsed, "gl_share": gl / total if total else 0.0,
                "shown": min(1.0, worst / due) if due else 0.0, "count": len(shown)}

    def close(self):
        stop(self.procs)


def main():
    # Ended from outside, it still stops its players, servers and display.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    binary, rounds, seconds = os.path.abspath(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3])
    kinds = os.environ.get("PLAYERS", "orvel-opengl orvel-swscale orvel-painter vlc mpv").split()
    cases = os.environ.get("CASES", "1080p50x1 2160p25x1 1080p50x4 2160p25x4").split()
    cache = os.environ.get("CLIP_CACHE") or os.path.join(tempfile.gettempdir(), "orvel-video-output-clips")
    os.makedirs(cache, exist_ok=True)
    scratch = tempfile.mkdtemp(prefix="orvel-video-output-")
    os.chmod(scratch, 0o777)  # VLC's control sockets, as the peer user
    xvfb, display = start_xvfb()
    channels = {}
    results = {}
    try:
        for case in cases:
            name = case.split("x")[0]
            if name not in channels:
                channels[name] = LiveChannel(make_clip(cache, name), os.path.join(scratch, name))
        print("%-9s %-3s %-14s %10s %9s %8s %6s" % ("round", "", "player", "CPU-s/min", "llvmpipe", "shown",
                                                   "load"))
        for r in range(1, rounds + 1):
            for case in cases:
                name, count = case.split("x")
                for kind in kinds:
                    run = Run(kind, channels[name].url, int(count), display, scratch, binary,
                              CHANNELS[name][2], seconds)
                    try:
                        m = run.measure()
                    except (AssertionError, OSError, ValueError) as error:
                        print("%d %s %s: failed: %s" % (r, case, kind, error))
                        continue
                    finally:
                        run.close()
                    results.setdefault((case, kind), []).append(m)
                    print("%-9s %-3s %-14s %10.1f %8.0f%% %7.1f%% %6.2f" % (
                        "%d %s" % (r, name), "x" + count, kind, m["cpu_min"], 100 * m["gl_share"],
                        100 * m["shown"], os.getloadavg()[0]), flush=True)
        print("\nmedians over %d rounds; CPU outside llvmpipe = CPU x (1 - llvmpipe share)" % rounds)
        for case in cases:
            row = []
            for kind in kinds:
                ms = sorted(results.get((case, kind), []), key=lambda m: m["cpu_min"])
                if not ms:
                    continue
                m = ms[len(ms) // 2]
                row.append("%s %.1f (outside GL %.1f, shown %.1f%%)" % (
                    kind, m["cpu_min"], m["cpu_min"] * (1 - m["gl_share"]), 100 * min(x["shown"] for x in ms)))
            print("%-10s %s" % (case, "; ".join(row)))
    finally:
        for channel in channels.values():
            channel.close()
        xvfb.terminate()
        xvfb.wait(timeout=30)
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    main()
