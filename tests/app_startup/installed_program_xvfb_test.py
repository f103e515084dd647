#!/usr/bin/env python3
"""The program as `cmake --install` lays it out, started from the prefix.

The build is installed into a temporary prefix; the program, its two
libraries, the free-streams notice, the desktop entry, the icon and the
metainfo are where a Linux desktop looks, no installed file names the build
tree, and the desktop entry and metainfo pass desktop-file-validate and
appstreamcli validate. bin/Orvel, started on a private Xvfb display with a
fresh home, maps its UI library and core from the prefix (not from the
build), paints its first screen (kept in the artefacts folder), moves its
focus on a key and serves the web console that is built into the core. Last, removing the files that the
install manifest lists, as the README says, leaves no file in the prefix.

Usage: installed_program_xvfb_test.py CMAKE BUILD_DIR ARTEFACT_DIR
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import types
import urllib.request

from orvel_run import TIMEOUT, Folders, OrvelRun, count_near, end_runs, start_display, wait_for
from xvfb_keys import changed, press

APP_ID = "org.orvel.Orvel"
LOADING_BLUE = (0x21, 0x96, 0xF3)
PROGRAM_DIR = os.path.join("lib", "orvel")
EXPECTED_FILES = (
    os.path.join("bin", "Orvel"),
    os.path.join(PROGRAM_DIR, "Orvel"),
    os.path.join(PROGRAM_DIR, "libzenthra.so"),
    os.path.join(PROGRAM_DIR, "data", "app.so"),
    os.path.join(PROGRAM_DIR, "data", "free_streams_notice.html"),
    os.path.join("share", "applications", APP_ID + ".desktop"),
    os.path.join("share", "icons", "hicolor", "scalable", "apps", APP_ID + ".svg"),
    os.path.join("share", "metainfo", APP_ID + ".metainfo.xml"),
)


def run_checked(args):
    done = subprocess.run(args, capture_output=True, text=True, timeout=TIMEOUT)
    assert done.returncode == 0, "%s failed (%d):\n%s%s" % (args, done.returncode, done.stdout, done.stderr)
    return done.stdout + done.stderr


def runpath(path):
    dynamic = run_checked(["readelf", "-d", path])
    found = re.findall(r"\((?:RUNPATH|RPATH)\)\s+Library r(?:un)?path: \[(.*)\]", dynamic)
    return found[0] if found else ""


def check_layout(prefix, build_dir):
    missing = [f for f in EXPECTED_FILES if not os.path.lexists(os.path.join(prefix, f))]
    assert not missing, "not installed: %s" % missing
    link = os.path.join(prefix, "bin", "Orvel")
    assert os.path.islink(link) and not os.path.isabs(os.readlink(link)), "bin/Orvel is no relative link"
    assert os.path.samefile(link, os.path.join(prefix, PROGRAM_DIR, "Orvel"))
    # app.so opens the core by bare name: its RUNPATH must lead to the
    # installed core, and nothing may still search the build tree.
    assert runpath(os.path.join(prefix, PROGRAM_DIR, "data", "app.so")) == "$ORIGIN/.."
    for binary in ("Orvel", "libzenthra.so"):
        assert build_dir not in runpath(os.path.join(prefix, PROGRAM_DIR, binary)), binary


def check_validators(prefix):
    run_checked(["desktop-file-validate", os.path.join(prefix, "share", "applications", APP_ID + ".desktop")])
    report = run_checked(["appstreamcli", "validate", "--no-net",
                          os.path.join(prefix, "share", "metainfo", APP_ID + ".metainfo.xml")])
    assert "Validation was successful" in report, report


def mapped_paths(pid):
    with open("/proc/%d/maps" % pid) as maps:
        return {line.split(None, 5)[5].strip() for line in maps if len(line.split(None, 5)) == 6}


def check_started_program(prefix, build_dir, artefacts):
    folders = Folders()
    xvfb = run = None
    try:
        xvfb, display = start_display()
        # Started from elsewhere, so that nothing relative to the working
        # folder can stand in for the installed files.
        run = OrvelRun(os.path.join(prefix, "bin", "Orvel"), folders, display)
        run.wait_line("No providers found, setting bodyWidget to FirstTime.")
        shot_path = os.path.join(artefacts, "installed_first_screen.png")

        # The first-run screen (no provider yet) with its blue icons.
        def first_screen():
            shot = run.screenshot(shot_path)
            return count_near(shot, LOADING_BLUE, (0, 40, 1280, 720)) > 50
        wait_for("the first-run screen's blue icons in " + shot_path, first_screen)
        # The installed UI takes keys: Right moves the focus frame onto the
        # second card (its box changes; it is the XStream card).
        press(types.SimpleNamespace(run=run, display=display), "Right")
        moved_path = os.path.join(artefacts, "installed_first_screen_right.png")
        wait_for("the focus on the second card", lambda: changed(
            shot_path, run.screenshot(moved_path), (276, 228, 512, 444)) > 20 or None)

        mapped = mapped_paths(run.process.pid)
        for library in (os.path.join(PROGRAM_DIR, "data", "app.so"), os.path.join(PROGRAM_DIR, "libzenthra.so")):
            assert os.path.join(prefix, library) in mapped, "%s not loaded from the prefix" % library
        from_build = sorted(p for p in mapped if p.startswith(build_dir + os.sep))
        assert not from_build, "loaded from the build tree: %s" % from_build

        port_line = wait_for("the local server's port", lambda: [
            line for line in run.text().splitlines() if "LocalVodProxyManager: Proxy ready on http://127.0.0.1:" in line])
        port = int(port_line[0].rsplit(":", 1)[1])
        with urllib.request.urlopen("http://127.0.0.1:%d/" % port, timeout=TIMEOUT) as answer:
            page = answer.read().decode("utf-8", "replace")
        assert answer.status == 200 and '<script src="app.js"></script>' in page, page[:400]
        with urllib.request.urlopen("http://127.0.0.1:%d/app.js" % port, timeout=TIMEOUT) as answer:
            assert answer.status == 200 and len(answer.read()) > 1000
        return port
    finally:
        end_runs(xvfb, folders, run)


def uninstall(prefix, manifest):
    """The README's uninstall: remove what the manifest lists."""
    with open(manifest) as f:
        for path in f.read().split("\n"):
            if path and os.path.lexists(path):
                os.remove(path)
    left = [os.path.join(root, name) for root, _, names in os.walk(prefix) for name in names]
    assert not left, "left after the uninstall: %s" % left


def main():
    cmake, build_dir, artefacts = sys.argv[1], os.path.realpath(sys.argv[2]), os.path.abspath(sys.argv[3])
    os.makedirs(artefacts, exist_ok=True)
    prefix = os.path.realpath(tempfile.mkdtemp(prefix="orvel-prefix-"))
    try:
        run_checked([cmake, "--install", build_dir, "--prefix", prefix, "--component", "orvel"])
        check_layout(prefix, build_dir)
        check_validators(prefix)
        port = check_started_program(prefix, build_dir, artefacts)
        uninstall(prefix, os.path.join(build_dir, "install_manifest_orvel.txt"))
        print("installed program: %d files in %s, validators passed, first screen painted, console on %d, "
              "uninstalled" % (len(EXPECTED_FILES), prefix, port))
    finally:
        shutil.rmtree(prefix, ignore_errors=True)


if __name__ == "__main__":
    main()
