"""Live HLS channels that ffmpeg writes in real time into a folder that a
loopback HTTP server serves, beside an M3U playlist (and a guide) listing
them, for Xvfb tests of the real program.

    source = LiveHlsSource([LiveHlsChannel("soundless.hls", "Soundless HLS", "lime")],
                           group="Sound Test", provider="Sound Test Playlist")
    write_legacy_providers(session.folders, [source.details()])
    ...
    source.close()

A channel's segments are MPEG-TS ("ts") or fragmented MP4 ("fmp4"), 1 s
each on a sliding playlist; `bitrate` (e.g. "16M") makes ffmpeg write at
a constant rate, padding a plain picture with filler, so a test can move a
live channel's data past a reader's buffer in seconds.
"""
import functools
import http.server
import os
import shutil
import subprocess
import tempfile
import threading

from orvel_run import wait_for


class QuietHandler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass


class LiveHlsChannel:
    def __init__(self, tvg_id, name, colour, segments="ts", bitrate=None, sound=True):
        self.tvg_id, self.name, self.colour = tvg_id, name, colour
        self.segments, self.bitrate, self.sound = segments, bitrate, sound


class LiveHlsSource:
    def __init__(self, channels, group, provider):
        self.channels = channels
        self.provider = provider
        self.folder = tempfile.mkdtemp(prefix="orvel-live-hls-")
        self.server = http.server.ThreadingHTTPServer(
            ("127.0.0.1", 0), functools.partial(QuietHandler, directory=self.folder))
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self.thread.start()
        base = "http://127.0.0.1:%d/" % self.server.server_address[1]
        self.encoders = []
        playlist = ['#EXTM3U']
        guide = ['<?xml version="1.0" encoding="UTF-8"?>', '<tv>']
        for number, channel in enumerate(channels):
            folder = "live%d" % number if number else "live"
            channel.folder = os.path.join(self.folder, folder)
            os.makedirs(channel.folder)
            channel.url = "%s%s/index.m3u8" % (base, folder)
            playlist.append('#EXTINF:-1 tvg-id="%s" tvg-name="%s" group-title="%s",%s\n%s'
                            % (channel.tvg_id, channel.name, group, channel.name, channel.url))
            guide.append('<channel id="%s"><display-name>%s</display-name></channel>' % (channel.tvg_id, channel.name))
            self.encoders.append(self._encode(channel, channel.folder))
        guide.append('</tv>')
        with open(os.path.join(self.folder, "playlist.m3u"), "w") as f:
            f.write("\n".join(playlist) + "\n")
        with open(os.path.join(self.folder, "guide.xml"), "w") as f:
            f.write("\n".join(guide) + "\n")
        self.m3u_url = base + "playlist.m3u"
        self.xmltv_url = base + "guide.xml"
        try:
            for number in range(len(channels)):
                wait_for("ffmpeg's live playlist %d" % number, functools.partial(self._ready, number), 60)
        except BaseException:
            self.close()
            raise

    @staticmethod
    def _encode(channel, folder):
        video = ["-c:v", "libx264", "-preset", "ultrafast", "-tune", "zerolatency", "-g", "25", "-pix_fmt", "yuv420p"]
        if channel.bitrate:
            video += ["-b:v", channel.bitrate, "-minrate", channel.bitrate, "-maxrate", channel.bitrate,
                      "-bufsize", "2M", "-x264-params", "nal-hrd=cbr"]
        sound = ["-re", "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000"] if channel.sound else []
        audio = ["-c:a", "aac", "-b:a", "64k"] if channel.sound else []
        segment = "segment%d.m4s" if channel.segments == "fmp4" else "segment%d.ts"
        kind = ["-hls_segment_type", "fmp4"] if channel.segments == "fmp4" else []
        return subprocess.Popen(
            ["ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin",
             "-re", "-f", "lavfi", "-i", "color=c=%s:size=640x360:rate=25" % channel.colour] + sound + video + audio +
            ["-f", "hls", "-hls_time", "1", "-hls_list_size", "6", "-hls_flags", "delete_segments"] + kind +
            ["-hls_segment_filename", os.path.join(folder, segment), os.path.join(folder, "index.m3u8")],
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def _ready(self, number):
        encoder = self.encoders[number]
        if encoder.poll() is not None:
            raise AssertionError("ffmpeg ended (%s)" % encoder.returncode)
        path = os.path.join(self.channels[number].folder, "index.m3u8")
        if not os.path.exists(path):
            return None
        with open(path) as f:
            return f.read().count("#EXTINF") >= 3 or None

    def details(self):
        return {"n": self.provider, "url": "", "u": "", "p": "", "3": self.m3u_url, "x": self.xmltv_url,
                "m": False, "v": True, "e": True, "h": "", "epg": True, "af": True}

    def close(self):
        for encoder in self.encoders:
            if encoder.poll() is None:
                encoder.terminate()
                try:
                    encoder.wait(timeout=10)
                except subprocess.TimeoutExpired:
                    encoder.kill()
                    encoder.wait()
        self.server.shutdown()
        self.server.server_close()
        shutil.rmtree(self.folder, ignore_errors=True)
