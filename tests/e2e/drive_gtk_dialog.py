#!/usr/bin/python3
"""Drives the built program as on GNOME (XDG_CURRENT_DESKTOP=GNOME, Qt's GTK theme installed) in
a real X server: the Open dialog is GTK's, titled "Open", its filter named as the program names
it; a file whose name is not ASCII, put into its location entry, opens and 65 gives 1114;
Escape ends Open silently, and Pick Glyph still shows the position of the file held before.

Usage: drive_gtk_dialog.py PATH_TO_GLYPHWRIGHT
"""

import os
import sys

from harness import Failure, check_exit, run_in_scratch, wait_for
from harness.x11 import X11Desktop, XSession

FILTER = "All TI-89 Font Files"


def open_dialog(desktop, window):
    """Ctrl+O in the main window; the Open dialog once it has the keyboard, checked to be GTK's."""
    desktop.activate(window)
    desktop.session.xdotool("key", "--clearmodifiers", "ctrl+o")
    dialog = desktop.session.find_window("Open")
    if not desktop.session.made_by_gtk(dialog):
        raise Failure("on GNOME, the Open dialog titled 'Open' is not GTK's")
    desktop.activate(dialog)
    return dialog


def paste(session, text):
    """Puts `text` on the clipboard, as a user copies it, and pastes it with Ctrl+V. xdotool
    types a character that the keyboard map lacks by changing the map for it, which the program
    may read after the change is undone: under load such characters go missing."""
    session.copy(text)
    wait_for("the clipboard to hold the text", lambda: session.clipboard() == text)
    session.xdotool("key", "--clearmodifiers", "ctrl+v")


def check(desktop, binary, font):
    atspi = desktop.atspi
    program, window = desktop.start_program(binary, desktop="GNOME")
    open_dialog(desktop, window)
    print("Ctrl+O: GTK's dialog, titled 'Open'")
    wait_for("GTK's file chooser through the accessibility bus",
             lambda: desktop.names(atspi.ROLE_FILE_CHOOSER))
    # GTK takes the name as Qt gives it, up to the patterns' parenthesis.
    filters = [name.strip() for name in desktop.names(atspi.ROLE_COMBO_BOX)]
    if filters != [FILTER]:
        raise Failure(f"the dialog's filters are {filters}, not [{FILTER!r}]")
    print(f"its filter: {FILTER!r}")

    # Ctrl+L opens the location entry, where a path goes as in a file manager; keys sent before
    # it has the keyboard would go to the list's search instead.
    desktop.session.xdotool("key", "--clearmodifiers", "ctrl+l")
    wait_for("the location entry to take keys", lambda: desktop.focused_text() is not None)
    paste(desktop.session, font)
    wait_for("the path in the location entry", lambda: desktop.focused_text() == font)
    desktop.session.xdotool("key", "Return")
    desktop.answer_prompt("65", "1114")
    print(f"{os.path.basename(font)} in the location entry: 65 gives 1114")

    dialog = open_dialog(desktop, window)
    desktop.session.xdotool("key", "Escape")
    wait_for("the dialog to close", lambda: str(dialog) not in desktop.session.windows("Open"))
    if desktop.session.windows("Pick Glyph"):
        raise Failure("Escape in the Open dialog went on to the prompt")
    desktop.activate(window)
    desktop.session.xdotool("key", "--clearmodifiers", "alt+p")
    desktop.answer_prompt("65", "1114")
    print("Escape ended Open silently; Pick Glyph then shows 1114 for the file held before")
    desktop.quit(window)
    check_exit(program, "GTK's dialog, Ctrl+Q")


def main():
    binary = os.path.abspath(sys.argv[1])

    def test(scratch, font):
        # A name outside ASCII, as a user's files have them.
        named = font.with_name("Schrift-äöü.89y")
        font.rename(named)
        with XSession(scratch) as session:
            check(X11Desktop(session), binary, str(named))
    return run_in_scratch("glyphwright-gtk-", test)


if __name__ == "__main__":
    sys.exit(main())
