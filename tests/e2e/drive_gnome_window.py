#!/usr/bin/python3
"""Drives the built program's window under GNOME's compositor, mutter, on Wayland, nested in an X
server of the test's own, whose pictures show what mutter draws:

- 20 starts in a row: the window comes up at the same place every time, where mutter puts new
  windows, and never at the screen's top left corner, where mutter 43 moved a window whose size
  limits it could not meet;
- the title drawn in the ink of an active window once the window has the keyboard, and still so
  with the File menu open (Alt+F), which takes the keyboard while mutter keeps the window
  activated.

Usage: drive_gnome_window.py PATH_TO_GLYPHWRIGHT
"""

import os
import sys
import time

from harness import TITLE, Failure, fail_on, in_scratch, run, wait_for
from harness.gnome import MutterNestedSession
from harness.wayland import ClientLog

STARTS = 20
# The frame's title bar: its top rows, beside the close button at its right end.
TITLE_BAR_HEIGHT, CLOSE_BUTTON_WIDTH = 30, 40
# The darkest pixel of the title: the window's text colour where active (black in Qt's light
# palettes); the disabled text colour, far lighter, where not.
ACTIVE_INK = 80


def window_rect(picture):
    """Where the window lies in a picture of mutter's screen, as (x, y, width, height): the
    light pixels of Qt's window against mutter's dark background; None while there are none."""
    found = run(["convert", str(picture), "-colorspace", "gray", "-threshold", "70%", "-trim",
                 "-format", "%X %Y %w %h", "info:"]).stdout.split()
    x, y, width, height = (int(value) for value in found)
    # An image with nothing to trim to comes out as a single pixel.
    return None if width <= 1 else (x, y, width, height)


def title_ink(picture, rect):
    """The darkest grey (0 to 255) in the title bar of the window at `rect`."""
    x, y, width, _ = rect
    area = f"{width - CLOSE_BUTTON_WIDTH}x{TITLE_BAR_HEIGHT}+{x}+{y}"
    return int(run(["convert", str(picture), "-crop", area, "+repage", "-colorspace", "gray",
                    "-format", "%[fx:int(minima*255)]", "info:"]).stdout)


class Start:
    """One start of the program in the session, its protocol logged."""

    def __init__(self, session, binary, number):
        self.session = session
        self.log = ClientLog(session.scratch / f"start-{number}.log")
        with open(self.log.path, "wb") as output:
            self.process = session.spawn(
                [binary], env=dict(session.program_env, WAYLAND_DEBUG="1"), stderr=output)

    def shown(self, name):
        """A picture of the screen once the main window has the keyboard and shows, and its
        place there."""
        def probe():
            windows = self.log.windows()[0]
            if TITLE not in windows or windows[TITLE][0] not in self.log.keyboard():
                return None
            picture = self.session.picture(name)
            rect = window_rect(picture)
            return (picture, rect) if rect else None
        return wait_for("the main window shown with the keyboard", probe)

    def stop(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()


def placements(session, binary):
    """Starts the program 20 times: where its window came up each time."""
    places = []
    for number in range(STARTS):
        start = Start(session, binary, number)
        try:
            _, (x, y, _, _) = start.shown(f"start-{number}")
            places.append((x, y))
        finally:
            start.stop()
    return places


def check_placements(places):
    counts = {place: places.count(place) for place in places}
    said = ", ".join(f"{count} at {place}" for place, count in counts.items())
    if (0, 0) in counts or len(counts) > 1:
        raise Failure(f"{STARTS} starts put the window at: {said}")
    print(f"{STARTS} starts: all at {places[0]}, where mutter puts the window")


def menu_keeps_title_active(session, binary):
    start = Start(session, binary, "menu")
    try:
        _, rect = start.shown("before-menu")
        # Qt draws the frame again once it has handled the keyboard's arrival.
        inks = []

        def active():
            inks.append(title_ink(session.picture("before-menu"), rect))
            return inks[-1] < ACTIVE_INK
        try:
            wait_for("the title drawn active", active)
        except Failure:
            raise Failure(f"the title's ink before the menu opened is {inks[-1]}, not active")
        before = inks[-1]
        session.xdotool("key", "alt+f")
        wait_for("the File menu with the keyboard",
                 lambda: start.log.popups() & start.log.keyboard())
        # Qt draws the frame again as soon as it counts the window inactive.
        time.sleep(0.5)
        after = title_ink(session.picture("menu-open"), rect)
        if after >= ACTIVE_INK:
            raise Failure(f"with the File menu open the title's ink is {after}, an inactive "
                          f"window's (before: {before})")
        print(f"the File menu open: the title's ink stays {after} (before: {before})")
    finally:
        start.stop()


def main():
    binary = os.path.abspath(sys.argv[1])

    def test(scratch):
        with MutterNestedSession(scratch) as session:
            failures = []
            for case in (lambda: check_placements(placements(session, binary)),
                         lambda: menu_keeps_title_active(session, binary)):
                try:
                    case()
                except Failure as failure:
                    failures.append(str(failure))
        fail_on(failures)
    return in_scratch("glyphwright-gnome-window-", test)


if __name__ == "__main__":
    sys.exit(main())
