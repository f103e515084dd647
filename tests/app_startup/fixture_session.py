"""The fixture catalogue beside the real program, for Xvfb tests.

CatalogFixtureProcess runs tests/fixtures' catalog_fixture executable (three
providers on 127.0.0.1: two Xtream panels and an M3U playlist with its XMLTV
guide, ffmpeg-made live TS and MP4) and reads its manifest and request log.
write_legacy_providers puts providers into a fresh home's preferences file
under the old "providerDetails" key, the form the program migrates into its
core at start. FixtureSession ties Xvfb, the fixture, the home and Orvel
together:

    with FixtureSession(orvel, fixture_binary, artefacts) as session:
        run = session.start_orvel()        # legacy preference written first
        run.wait_line("Home shell first frame painted")
        session.fixture.count("Fixture Panel", "get_live_streams")
        session.stop_orvel(); run = session.start_orvel()   # a second start, same home
"""
import json
import os
import shutil
import signal
import socket
import subprocess
import tempfile
import time
import urllib.request

from orvel_run import TIMEOUT, Folders, OrvelRun, start_display, wait_for

PANEL = "Fixture Panel"
PLAYLIST = "Fixture Playlist"
SECOND_PANEL = "Fixture Second Panel"
# The first run of a build makes the media with ffmpeg before serving.
FIXTURE_START_TIMEOUT = 180


class CatalogFixtureProcess:
    """One catalog_fixture process; its manifest is `manifest` (the parsed port file)."""

    def __init__(self, binary, folder, channels=None, extra_args=()):
        self.port_file = os.path.join(folder, "catalog_fixture-%d.json" % time.monotonic_ns())
        self.log_path = self.port_file[:-5] + ".log"
        self.log = open(self.log_path, "wb")
        args = [binary, "--port-file", self.port_file]
        if channels:
            args += ["--channels", str(channels)]
        # A session of its own: stop() can end what is left of it by its group id.
        self.process = subprocess.Popen(args + list(extra_args), stdout=self.log, stderr=subprocess.STDOUT,
                                        start_new_session=True)
        try:
            self.manifest = wait_for("the fixture's port file", self._manifest, FIXTURE_START_TIMEOUT)
        except BaseException:
            self.stop()
            raise

    def _manifest(self):
        if self.process.poll() is not None:
            raise AssertionError("catalog_fixture ended (%s):\n%s" % (self.process.returncode, self.text()))
        if not os.path.exists(self.port_file):
            return None
        with open(self.port_file) as f:
            return json.load(f)

    def text(self):
        with open(self.log_path, "rb") as f:
            return f.read().decode("utf-8", "replace")

    def provider(self, name):
        for provider in self.manifest["providers"]:
            if provider["name"] == name:
                return provider
        raise KeyError(name)

    def requests(self, provider=None):
        """The request log: {provider name: [{"method", "target", "key"}, ...]}, or one provider's list."""
        with urllib.request.urlopen(self.manifest["control"] + "requests", timeout=TIMEOUT) as answer:
            log = json.load(answer)
        return log if provider is None else log[provider]

    def count(self, provider, key):
        return sum(1 for request in self.requests(provider) if request["key"] == key)

    def count_prefix(self, provider, prefix):
        return sum(1 for request in self.requests(provider) if request["key"].startswith(prefix))

    def stop(self):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(timeout=30)
            except subprocess.TimeoutExpired:
                os.killpg(self.process.pid, signal.SIGKILL)
                self.process.wait()
        self.log.close()
        return self.process.returncode


def provider_details(provider, **switches):
    """A manifest provider as the program's stored provider details (short keys).

    `switches` override the defaults by their short keys, e.g. m=True for the
    panel's HLS switch or v=False to leave its movies and series out."""
    details = {"n": provider["name"], "url": provider["url"], "u": provider["username"],
               "p": provider["password"], "3": provider["m3u_url"],
               "x": provider["xmltv_url"] if provider["kind"] == "m3u" else "",
               "m": False, "v": True, "e": True, "h": "", "epg": True, "af": True}
    details.update(switches)
    return details


def preferences_path(folders):
    return folders.path("data", "Orvel", "shared_preferences.json")


def read_preferences(folders):
    """The program's preferences as {key: {"type": ..., "value": ...}}; {} when there is no file."""
    path = preferences_path(folders)
    if not os.path.exists(path):
        return {}
    with open(path) as f:
        return json.load(f).get("values", {})


def write_legacy_providers(folders, details_list):
    """Stores `details_list` (provider_details() dicts) under "providerDetails"
    as the old list form: [{"providerDetail": "<details as JSON text>"}, ...]."""
    text = json.dumps([{"providerDetail": json.dumps(details)} for details in details_list])
    values = read_preferences(folders)
    values["providerDetails"] = {"type": "string", "value": text}
    path = preferences_path(folders)
    os.makedirs(os.path.dirname(path), mode=0o700, exist_ok=True)
    fd = os.open(path + ".part", os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
    with os.fdopen(fd, "w") as f:
        json.dump({"format": "orvel-preferences", "version": 1, "values": values}, f)
    os.replace(path + ".part", path)


def port_closed(url):
    host_port = url.split("//", 1)[1].split("/", 1)[0]
    host, port = host_port.rsplit(":", 1)
    with socket.socket() as s:
        s.settimeout(2)
        return s.connect_ex((host, int(port))) != 0


class FixtureSession:
    """Xvfb, the fixture, a fresh home holding the fixture's providers in the
    legacy preference, and Orvel runs in that home. Closing stops them all and
    removes the home unless `keep_home`."""

    def __init__(self, orvel, fixture_binary, artefacts, providers=(PANEL, PLAYLIST, SECOND_PANEL),
                 channels=None, switches=None, keep_home=False, fixture_args=()):
        self.orvel = orvel
        self.artefacts = artefacts
        self.keep_home = keep_home
        self.crashed_logs = []
        os.makedirs(artefacts, exist_ok=True)
        self.folders = Folders(tempfile.mkdtemp(prefix="orvel-fixture-"))
        self.xvfb = self.fixture = self.run = None
        try:
            self.fixture = CatalogFixtureProcess(fixture_binary, self.folders.root, channels, fixture_args)
            switches = switches or {}
            self.details = [provider_details(self.fixture.provider(name), **switches.get(name, {}))
                            for name in providers]
            write_legacy_providers(self.folders, self.details)
            self.xvfb, self.display = start_display()
        except BaseException:
            self.close()
            raise

    def start_orvel(self, extra_env=None):
        assert self.run is None or self.run.process.poll() is not None, "Orvel is still running"
        self.run = OrvelRun(self.orvel, self.folders, self.display, extra_env)
        return self.run

    def start_with_lists_settled(self):
        """Starts Orvel and waits until its first sync has ended and the browse
        lists it opens have stopped reopening: the point where keys go to them."""
        from xvfb_keys import settled_after
        run = self.start_orvel()
        run.wait_line("Home shell first frame painted")
        run.wait_line("Received catalog phase 'fullReady'")
        settled_after(run, "Categories loaded - auto-opening list_levels")
        return run

    def stop_orvel(self):
        """Stops the running Orvel and keeps its log in the artefacts folder.
        A run that wrote a crash report is remembered: closing the session
        then fails, since a user would be told of it at the next start."""
        if self.run and not self.run.log.closed:
            self.run.stop()
            shutil.copy(self.run.log_path, self.artefacts)
            if "CRASH DETECTED" in self.run.text():
                self.crashed_logs.append(os.path.join(self.artefacts, os.path.basename(self.run.log_path)))

    def screenshot(self, name):
        return self.run.screenshot(os.path.join(self.artefacts, name))

    def close(self, check_crashes=True):
        self.stop_orvel()
        if self.fixture:
            self.fixture.stop()
        if self.xvfb:
            self.xvfb.terminate()
            self.xvfb.wait()
        if not self.keep_home:
            shutil.rmtree(self.folders.root, ignore_errors=True)
        if check_crashes and self.crashed_logs:
            raise AssertionError("Orvel crashed (crash report written); see " + ", ".join(self.crashed_logs))

    def __enter__(self):
        return self

    def __exit__(self, exc_type, *exc):
        # A failure already on its way is the one to report.
        self.close(check_crashes=exc_type is None)
