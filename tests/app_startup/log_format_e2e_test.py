#!/usr/bin/env python3
"""Every line of the real program's log in the one line format.

The real Orvel under Xvfb, from a first start to its home shell, and then a
second start of the same user while the first runs (it asks the first for a
window and ends). The log of each process (its standard output and error, as
the host's log keeps them) is read whole: every line is
"[LEVEL][context] message", and the run holds lines of the core (its server
and stores), of the binding ("Zenthra") and of the toolkit ("Toolkit"), each
of the three through its own path.

Usage: log_format_e2e_test.py ORVEL_BINARY ARTEFACT_DIR
"""
import os
import re
import shutil
import sys

from orvel_run import Folders, OrvelRun, end_runs, start_display, wait_for

LINE = re.compile(r"^\[(DEBUG|INFO|WARN|ERROR|PERF)\]\[([^\]\n]*)\] ")
# A line of each deliverable, by its context and a text of its own path.
EXPECTED = [
    ("the core's server", "VodProxy", "Started on http://127.0.0.1:"),
    ("the core's stores", "ContentStore", ""),
    ("the binding before the core is open", "Zenthra", "Zenthra.initialize() START"),
    ("the binding through the core's sink", "Zenthra", "Zenthra.initialize() SUCCESS"),
    ("the toolkit", "Toolkit", "GamepadInput: "),
    ("the UI", "App", "Home shell first frame painted"),
]


def faults_of(text):
    lines = text.split("\n")
    if lines and lines[-1] == "":
        lines.pop()
    return [(n + 1, line) for n, line in enumerate(lines) if not LINE.match(line)]


def main():
    orvel, artefacts = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    os.makedirs(artefacts, exist_ok=True)
    folders = Folders()
    xvfb = first = second = None
    try:
        xvfb, display = start_display()
        first = OrvelRun(orvel, folders, display)
        first.wait_line("Home shell first frame painted")
        wait_for("the core's server and the game-pad reader", lambda: all(
            "][%s] " % context in first.text() and text in first.text() for _, context, text in EXPECTED))
        second = OrvelRun(orvel, folders, display)
        assert second.process.wait(timeout=60) == 0, "the second start did not hand over to the first"
        second.stop()
        first.stop()

        text = first.text()
        for name, context, needle in EXPECTED:
            assert any(LINE.match(line) and LINE.match(line).group(2) == context and needle in line
                       for line in text.splitlines()), "no line of %s ([%s] ... %s)" % (name, context, needle)
        for run, name in ((first, "first start"), (second, "second start")):
            faults = faults_of(run.text())
            shutil.copy(run.log_path, os.path.join(artefacts, "log_format_%s.log" % name.replace(" ", "_")))
            assert not faults, "%s: %d lines outside the format, the first: %s" % (name, len(faults), faults[:5])
        print("log format: %d lines of the first start and %d of the second, all in the format"
              % (len(text.splitlines()), len(second.text().splitlines())))
    finally:
        end_runs(xvfb, folders, second, first)


if __name__ == "__main__":
    main()
