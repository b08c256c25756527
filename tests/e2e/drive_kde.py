#!/usr/bin/python3
"""Drives the built program under KDE's own compositor, KWin, on Wayland, in a KDE session, as a
user of Plasma has it: KDE's theme for Qt where it is installed for Qt 6 (plasma-integration),
which would give KDE's own Open dialog. Qt's own dialog shows instead, the main window's child:
KDE's names the icons of its recent files by reading them as it is made, on the program's
user-interface thread. Keys go through the X server KWin draws into; what shows is read from the
program's protocol log (WAYLAND_DEBUG) and through the accessibility bus:

- a font in a folder below the home folder, typed as `Fonts/test.89y` with a file the filter hides
  beside it, opened twice: 65 gives 1114 both times (KDE's dialog crashed on its second show),
  and Ctrl+Q ends the program with 0; nothing is left in the program's home folder;
- a font opened from a medium of the tests' own (harness.slow_medium) that then stops answering,
  and Ctrl+O in a new run: the dialog shows within 5 s, the program's main thread is never in a
  wait the kernel cannot interrupt (state D) meanwhile, and Escape and Ctrl+Q end it with 0.

Usage: drive_kde.py PATH_TO_GLYPHWRIGHT
"""

import os
import re
import sys
import time
from pathlib import Path

from harness import TITLE, Failure, check_exit, in_scratch, left_in, own_home, wait_for
from harness.kde import KWinSession, theme_for_qt6
from harness.slow_medium import SlowMedium
from harness.wayland import ClientLog
from harness.x11 import Desktop

DIALOG_BOUND = 5.0  # seconds from Ctrl+O to the Open dialog, the medium stopped answering
FONT = "test.89y"  # in the folder Fonts of the home folder: glyph 65 at 1114
# What KDE's theme for Qt 6 makes in the home folder as any Qt program starts, which the README
# names: the folder for settings, and the shader cache of Mesa, in which the theme makes an OpenGL
# context.
THEMES_OWN = re.compile(r"\.config|\.cache|\.cache/mesa_shader_cache(_db)?(/.*)?")


class Program:
    """The program started in its home folder, where its Open dialog starts."""

    def __init__(self, session, binary, home, name):
        self.session = session
        self.log = ClientLog(session.scratch / f"{name}.log")
        env = own_home(session.program_env, home)
        env.update(WAYLAND_DEBUG="1", LC_ALL="C.UTF-8", QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1")
        with open(self.log.path, "wb") as output:
            self.process = session.spawn([binary], env=env, cwd=home, stderr=output)
        self.desktop = Desktop(session)

    def with_keyboard(self, title):
        """Waits until the program's window `title` has the keyboard."""
        def probe():
            if self.process.poll() is not None:
                raise Failure(f"the program ended with {self.process.returncode}:\n"
                              f"{self.log.said()}")
            windows = self.log.windows()[0]
            return title in windows and windows[title][0] in self.log.keyboard()
        wait_for(f"the window {title!r} with the keyboard", probe)

    def key(self, keys):
        self.session.xdotool("key", keys)

    def type(self, text):
        self.session.xdotool("type", "--delay", "10", text)

    def qt_own_dialog(self):
        """Whether the Open dialog is Qt's own, the main window's child: its toplevel names the
        main window as its parent, and it has Qt's own labels."""
        windows = self.log.windows()[0]
        tied = windows.get("Open", (None, None, None))[2] == windows[TITLE][1]
        return tied and "Look in:" in self.desktop.names(self.desktop.atspi.ROLE_LABEL,
                                                          within="Open")

    def open_typed(self, name):
        """Ctrl+O, and `name` typed into Qt's own Open dialog."""
        self.with_keyboard(TITLE)
        self.key("ctrl+o")
        self.with_keyboard("Open")
        try:
            wait_for("Qt's own Open dialog", self.qt_own_dialog)
        except Failure:
            labels = self.desktop.names(self.desktop.atspi.ROLE_LABEL, within="Open")
            raise Failure(f"the Open dialog is not Qt's own, the main window's child: its labels "
                          f"{labels}") from None
        self.type(name)
        self.key("Return")

    def answer(self, text, position):
        self.with_keyboard("Pick Glyph")
        self.type(text)
        self.key("Return")
        self.with_keyboard("Glyphwright")
        wait_for(f"the message {position!r}",
                 lambda: position in self.desktop.names(self.desktop.atspi.ROLE_LABEL))
        self.key("Return")

    def quit(self, what):
        self.with_keyboard(TITLE)
        self.key("ctrl+q")
        check_exit(self.process, what, self.log.said)


def opened_twice(session, binary, home, kde_theme):
    fonts = home / "Fonts"
    fonts.mkdir()
    font = bytearray(b"\xa5" * 300)
    font[176], font[178] = 8, 0
    (fonts / FONT).write_bytes(font)
    (fonts / "notes.txt").write_text("hidden by the Open dialog's filter\n")
    program = Program(session, binary, home, "twice")
    for _ in range(2):
        program.open_typed(f"Fonts/{FONT}")
        program.answer("65", "1114")
    program.quit(f"Fonts/{FONT} opened twice in Qt's own Open dialog, 65 gives 1114 both times, "
                 "Ctrl+Q")
    left = [path for path in left_in(home) if not path.startswith("Fonts")]
    if [path for path in left if not (kde_theme and THEMES_OWN.fullmatch(path))]:
        raise Failure(f"the program left in its home folder: {left}")
    print(f"left in the program's home folder: {'only what KDE theme makes' if left else 'nothing'}")


def main_thread_state(process):
    """The state of the program's main thread, as the kernel says: D while it waits in a call the
    kernel cannot interrupt."""
    stat = Path(f"/proc/{process.pid}/task/{process.pid}/stat").read_text()
    return stat.rsplit(")", 1)[1].split()[0]


def stalled_recent_font(session, binary, scratch):
    """A font opened from the medium, which then stops answering; Ctrl+O in a new run."""
    home = scratch / "stalled-home"
    (home / "Fonts").mkdir(parents=True)
    (scratch / "slow").mkdir()
    with SlowMedium(scratch / "slow", {FONT: 4096}, 1 << 20) as medium:
        (home / "Fonts" / FONT).symlink_to(medium.path(FONT))
        program = Program(session, binary, home, "from-the-medium")
        program.open_typed(f"Fonts/{FONT}")
        program.answer("65", "1114")
        program.quit("a font opened from the medium, Ctrl+Q")
        medium.stop_answering()
        program = Program(session, binary, home, "medium-stalled")
        program.with_keyboard(TITLE)
        asked = time.monotonic()
        program.key("ctrl+o")
        states = set()
        while "Open" not in program.log.windows()[0]:
            states.add(main_thread_state(program.process))
            if time.monotonic() - asked > DIALOG_BOUND:
                raise Failure(f"with the medium stalled, Ctrl+O showed no dialog within "
                              f"{DIALOG_BOUND} s; the main thread's states {sorted(states)}")
            time.sleep(0.02)
        shown = time.monotonic() - asked
        if "D" in states:
            raise Failure("with the medium stalled, the main thread waited in the kernel (state D) "
                          "before the Open dialog showed")
        print(f"a font opened from the medium, which then stopped answering: the Open dialog "
              f"{shown:.2f} s after Ctrl+O in a new run, the main thread never in state D")
        program.with_keyboard("Open")
        program.key("Escape")
        program.quit("the medium stalled, Ctrl+O, Escape, Ctrl+Q")


def main():
    binary = os.path.abspath(sys.argv[1])

    def test(scratch):
        home = scratch / "home"
        home.mkdir()
        kde_theme = theme_for_qt6()
        with KWinSession(scratch) as session:
            print(f"KDE {session.version}, KDE's theme for Qt 6 "
                  f"{'installed' if kde_theme else 'not installed'}")
            opened_twice(session, binary, home, kde_theme)
            stalled_recent_font(session, binary, scratch)
    return in_scratch("glyphwright-kde-", test)


if __name__ == "__main__":
    sys.exit(main())
