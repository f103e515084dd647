#!/usr/bin/env python3
"""Runs a test program on a private Xvfb display with Qt's X11 platform.

Usage: run_under_xvfb.py PROGRAM [ARGUMENTS...]
"""
import os
import subprocess
import sys

from xvfb import start_xvfb


def main():
    xvfb, display = start_xvfb()
    try:
        env = dict(os.environ, DISPLAY=display, QT_QPA_PLATFORM="xcb")
        return subprocess.run(sys.argv[1:], env=env, timeout=300).returncode
    finally:
        xvfb.terminate()
        xvfb.wait(timeout=30)


if __name__ == "__main__":
    sys.exit(main())
