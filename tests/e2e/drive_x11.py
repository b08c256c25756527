#!/usr/bin/python3
"""Drives the built program in a real X server as a user does: keys through xdotool, the
message's text read back through the accessibility bus, Qt's own words in German and English,
and every Quit and every close box ending the program, QUIT_RUNS times each.

Usage: drive_x11.py PATH_TO_GLYPHWRIGHT [QUIT_RUNS]
"""

import os
import re
import sys
import time
from pathlib import Path

from harness import (QUIT_RUNS, TITLE, Failure, check_exit, left_in, quit_loop, run,
                     run_in_scratch, wait_for)
from harness.x11 import X11Desktop, XSession


def check_fixed_size(desktop, window):
    hints = run(["xprop", "-id", str(window), "WM_NORMAL_HINTS"], env=desktop.session.env).stdout
    minimum = re.search(r"minimum size: (\d+) by (\d+)", hints)
    maximum = re.search(r"maximum size: (\d+) by (\d+)", hints)
    if not minimum or not maximum or minimum.groups() != maximum.groups():
        raise Failure(f"the window can be resized: {hints}")
    width, height = map(int, minimum.groups())
    if width != 433 or not 322 < height < 322 + 60:
        raise Failure(f"the window is {width} x {height}, not 433 wide with 322 below the menu")
    print(f"fixed size: minimum = maximum = {width} x {height}")


def check_no_wayland(program):
    """Nothing of Wayland is loaded on X11: the program's frame for Wayland is a plugin that only
    Qt's Wayland platform loads."""
    maps = Path(f"/proc/{program.pid}/maps").read_text()
    loaded = sorted({line.split()[-1] for line in maps.splitlines() if "wayland" in line.lower()})
    if loaded:
        raise Failure(f"on X11 the program has loaded {loaded}")
    print("on X11, after the main path: no Wayland library loaded")


def open_and_pick(desktop, binary, font, home):
    """The main path, in a home folder of the program's own, where it must leave nothing: it
    keeps no settings, and Qt's own dialog would keep the folders it showed."""
    atspi = desktop.atspi
    program, window = desktop.start_program(binary, home=home)
    check_fixed_size(desktop, window)
    entries = wait_for("the menu through the accessibility bus",
                       lambda: desktop.names(atspi.ROLE_MENU_ITEM) or None)
    for entry in ("File", "Pick Glyph"):
        if entry not in entries:
            raise Failure(f"menu entry {entry!r} not visible to screen readers: {entries}")
    if TITLE not in desktop.names(atspi.ROLE_FRAME):
        raise Failure("the window is not visible to screen readers")

    # Each key goes to a window that the window manager has said has the keyboard.
    desktop.activate(window)
    desktop.session.xdotool("key", "--clearmodifiers", "ctrl+o")
    dialog = desktop.session.find_window("Open")
    if desktop.session.made_by_gtk(dialog):
        raise Failure("on no desktop in particular, the Open dialog is GTK's, not Qt's own")
    desktop.activate(dialog)
    desktop.session.xdotool("type", "--delay", "10", font)
    desktop.session.xdotool("key", "Return")

    desktop.answer_prompt("65", "1114")
    check_no_wayland(program)
    desktop.quit(window)
    check_exit(program, "Ctrl+O, path, 65, Enter, Ctrl+Q")
    if left_in(home):
        raise Failure(f"the program left in its home folder: {left_in(home)}")
    print("nothing left in the program's home folder")


# Qt's own words follow the user's language, the program's own do not: (language, its locale
# and LANGUAGE, the Open dialog's title and its and the prompt's Cancel button in it).
LANGUAGES = [
    ("German", "de_DE.UTF-8", "de", "Öffnen", "Abbrechen"),
    ("English", "en_US.UTF-8", "en", "Open", "Cancel"),
]
PROMPT = "Enter character # (1-255):"


def check_language(desktop, binary, font, language, locale, code, open_title, cancel):
    atspi = desktop.atspi
    env = {"LANG": locale, "LC_ALL": locale, "LANGUAGE": code}
    program, window = desktop.start_program(binary, extra_env=env)
    desktop.activate(window)
    desktop.session.xdotool("key", "--clearmodifiers", "ctrl+o")
    dialog = desktop.session.find_window(open_title)
    wait_for(f"the Open dialog's {cancel!r} through the accessibility bus",
             lambda: cancel in desktop.names(atspi.ROLE_PUSH_BUTTON, within=open_title))
    desktop.activate(dialog)
    desktop.session.xdotool("type", "--delay", "10", font)
    desktop.session.xdotool("key", "Return")

    desktop.session.find_window("Pick Glyph")
    wait_for(f"the prompt's {cancel!r} through the accessibility bus",
             lambda: cancel in desktop.names(atspi.ROLE_PUSH_BUTTON, within="Pick Glyph"))
    if PROMPT not in desktop.names(atspi.ROLE_LABEL, within="Pick Glyph"):
        raise Failure(f"in {language}, the prompt does not read {PROMPT!r}: "
                      f"{desktop.names(atspi.ROLE_LABEL, within='Pick Glyph')}")
    desktop.answer_prompt("65", "1114")
    desktop.quit(window)
    check_exit(program, f"in {language}: the Open dialog {open_title!r} and both Cancel buttons "
                        f"{cancel!r}, the prompt {PROMPT!r} under 'Pick Glyph', 65 gives 1114")


def quit_runs(desktop, binary, runs):
    """Starts the program afresh and ends it, `runs` times by Ctrl+Q and as often by the window
    manager's close box."""
    def ending(end):
        def start_and_end():
            program, window = desktop.start_program(binary)
            asked = time.monotonic()
            end(window)
            return program, asked
        return start_and_end
    quit_loop(runs, {"Ctrl+Q": ending(desktop.quit),
                     "close box": ending(desktop.session.close_window)})


def main():
    binary = os.path.abspath(sys.argv[1])
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else QUIT_RUNS

    def test(scratch, font):
        with XSession(scratch) as session:
            desktop = X11Desktop(session)
            home = scratch / "home"
            home.mkdir()
            open_and_pick(desktop, binary, str(font), home)
            for row in LANGUAGES:
                check_language(desktop, binary, str(font), *row)
            quit_runs(desktop, binary, runs)
    return run_in_scratch("glyphwright-e2e-", test)


if __name__ == "__main__":
    sys.exit(main())
