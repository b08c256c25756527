#!/usr/bin/python3
"""Starts the program in an X server of its own with GNOME's window manager, mutter, which frames a
window as its hints ask (a close box only), and takes a picture of its window, frame included,
once it has been mapped and painted.

Usage: screenshot.py PATH_TO_GLYPHWRIGHT PNG
"""

import sys
import tempfile
import time
from pathlib import Path

from harness import TITLE, exit_status, run
from harness.gnome import MutterX11Session


def take(program, png):
    with tempfile.TemporaryDirectory(prefix="glyphwright-screenshot-") as scratch, \
            MutterX11Session(Path(scratch)) as session:
        session.spawn([program], env=session.env)
        window = session.find_window(TITLE)
        # One more moment for the first paint after the map.
        time.sleep(0.5)
        run(["import", "-frame", "-window", str(window), "-strip", png], env=session.env)
    print(f"wrote {png}")


if __name__ == "__main__":
    sys.exit(exit_status(lambda: take(*sys.argv[1:3])))
