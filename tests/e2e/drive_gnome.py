#!/usr/bin/python3
"""Drives the built program under GNOME's own compositor, mutter, with each platform theme a GNOME
user may have: none (Qt's own Open dialog), GTK's, and the portal's (with the portal and GNOME's
backend of it on the session's bus). Whichever dialog shows, it must be the main window's child:

- on Wayland (mutter headless), as the program's protocol log (WAYLAND_DEBUG) says, and for the
  portal's dialog also the log of the processes the session's bus starts: the dialog's toplevel
  names the main window as its parent, or the main window is exported and the export imported as
  the parent of a surface (xdg-foreign); a dialog with no parent fails. Then the font, opened
  through the dialog, gives 1114 for 65, read through the accessibility bus, and Ctrl+Q ends the
  program with 0;
- on X11 (--x11: mutter as the window manager of an X server), the dialog's WM_TRANSIENT_FOR is
  the main window; Escape ends Open, and Ctrl+Q the program with 0.

First, with the portal's theme and a portal whose file chooser fails at once, as where no backend
of the portal offers one: Open ends as Cancel does (or Qt's own dialog shows instead), and Ctrl+Q
still ends the program with 0.

Usage: drive_gnome.py [--x11] PATH_TO_GLYPHWRIGHT
"""

import os
import sys

from harness import TITLE, Failure, check_exit, fail_on, run, run_in_scratch, wait_for
from harness.failing_portal import failing_portal
from harness.gnome import MutterSession, MutterX11Session
from harness.wayland import ClientLog
from harness.x11 import Desktop, X11Desktop

GNOME = {"XDG_CURRENT_DESKTOP": "GNOME"}
PORTAL = {**GNOME, "QT_QPA_PLATFORMTHEME": "xdgdesktopportal"}
# (what, the program's environment)
THEMES = [
    ("no platform theme", {}),
    ("GTK's theme", GNOME),
    ("the portal's theme", PORTAL),
]


def stop(program):
    """Ends a program that a failed case left running, so that the next case has the session."""
    if program.poll() is None:
        program.kill()
        program.wait()


def open_dialog_ended(desktop):
    """Whether the program's Open dialog, once made, shows no longer, as the program tells the
    accessibility bus: a desktop's dialog that another program draws stays a hidden one there."""
    atspi = desktop.atspi
    dialogs = [dialog for dialog in desktop.accessibles(atspi.ROLE_DIALOG, atspi.ROLE_FILE_CHOOSER)
               if dialog.name == "Open"]
    return dialogs and not any(dialog.getState().contains(atspi.STATE_SHOWING)
                               for dialog in dialogs)


# Wayland


class WaylandRun:
    """One run of the program on mutter, its protocol logged."""

    def __init__(self, session, binary, env, name, folder):
        self.session = session
        self.log = ClientLog(session.scratch / f"{name}.log")
        # What the portal's processes say of this run's dialog, from now on.
        self.services = ClientLog.from_now(session.services_log)
        program_env = dict(session.env, **env, WAYLAND_DEBUG="1", LC_ALL="C.UTF-8",
                           QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1")
        with open(self.log.path, "wb") as output:
            # Where the program starts, Qt's own dialog does.
            self.process = session.spawn([binary], env=program_env, cwd=folder, stderr=output)

    def with_keyboard(self, title):
        """Waits until the program's window `title` has the keyboard."""
        def probe():
            windows = self.log.windows()[0]
            return title in windows and windows[title][0] in self.log.keyboard()
        wait_for(f"the window {title!r} with the keyboard", probe)

    def own_dialog(self):
        """The program's Open dialog if it is Qt's own, which names its parent itself."""
        windows = self.log.windows()[0]
        dialog = windows.get("Open")
        return dialog if dialog and TITLE in windows and dialog[2] == windows[TITLE][1] else None

    def tie(self):
        """How the Open dialog is tied to the main window, as the logs say: None while it is
        not."""
        if self.own_dialog():
            return "its toplevel names the main window as its parent"
        windows, handles, attached = self.log.windows()
        surface = windows.get(TITLE, (None,))[0]
        if handles.get(surface) in attached | self.services.windows()[2]:
            return ("the main window is exported, and the export imported as its parent "
                    "(xdg-foreign)")
        return None

    def untied(self):
        """What the logs say of an Open dialog that is not tied to the main window."""
        windows, handles, attached = self.log.windows()
        dialog = windows.get("Open")
        surface = windows.get(TITLE, (None,))[0]
        return "; ".join([
            f"the program's dialog names {dialog[2] or 'no'} toplevel as its parent" if dialog
            else "the program shows no dialog of its own",
            f"the main window exported as {handles[surface]!r}" if surface in handles
            else "the main window not exported",
            f"handles imported as a parent: {sorted(attached | self.services.windows()[2])}"])

    def dialog_has_keyboard(self):
        """Whether the Open dialog has the keyboard: Qt's own or GTK's, in the program, or else
        the portal's, in the processes the session's bus started."""
        dialog = self.log.windows()[0].get("Open")
        return dialog[0] in self.log.keyboard() if dialog else bool(self.services.keyboard())


def font_cells(desktop, font):
    """What shows the font in a dialog's list of files, in whichever program draws it."""
    atspi = desktop.atspi
    return [cell for cell in desktop.accessibles(atspi.ROLE_TABLE_CELL, atspi.ROLE_LIST_ITEM,
                                                 program=None) if cell.name == font.name]


def wayland_main_path(session, desktop, binary, font, what, env):
    """Ctrl+O, the font through the dialog, 65: 1114; then Ctrl+Q."""
    program = WaylandRun(session, binary, env, what, font.parent)
    try:
        program.with_keyboard(TITLE)
        session.key("ctrl+o")
        try:
            how = wait_for("the Open dialog tied to the main window", program.tie)
        except Failure:
            raise Failure(f"the Open dialog is not tied to the main window: "
                          f"{program.untied()}") from None
        print(f"Wayland, {what}: the Open dialog shows, and {how}")
        wait_for("the Open dialog with the keyboard", program.dialog_has_keyboard)
        if program.own_dialog():
            session.type(font.name)  # in the folder where the program started
        else:
            # GTK's dialog and the portal's list the folder they start in, the program's, and
            # take keys once they have: Down selects the font, the one file there.
            wait_for("the dialog to list the font's folder", lambda: font_cells(desktop, font))
            session.key("down")
            wait_for("the font selected", lambda: any(
                cell.getState().contains(desktop.atspi.STATE_SELECTED)
                for cell in font_cells(desktop, font)))
        session.key("return")
        program.with_keyboard("Pick Glyph")
        session.type("65")
        session.key("return")
        program.with_keyboard("Glyphwright")
        wait_for("the message's text through the accessibility bus",
                 lambda: "1114" in desktop.names(desktop.atspi.ROLE_LABEL))
        session.key("return")
        program.with_keyboard(TITLE)
        session.key("ctrl+q")
        check_exit(program.process, f"Wayland, {what}: 65 gives 1114, and Ctrl+Q",
                   program.log.said)
    finally:
        stop(program.process)


def wayland_failing_portal(session, desktop, binary, folder):
    """Ctrl+O with a portal that fails at once: Open ends, or Qt's own dialog shows and Escape
    ends it; then Ctrl+Q."""
    with failing_portal(session) as asked:
        program = WaylandRun(session, binary, PORTAL, "failing portal", folder)
        try:
            program.with_keyboard(TITLE)
            session.key("ctrl+o")
            wait_for("the portal asked, or Qt's own dialog",
                     lambda: asked() or program.own_dialog())
            if program.own_dialog():
                program.with_keyboard("Open")
                session.key("escape")
                how = "Qt's own dialog shows instead, and Escape ends it"
            else:
                wait_for("the Open dialog to end", lambda: open_dialog_ended(desktop))
                how = "the portal fails at once, and Open ends"
            program.with_keyboard(TITLE)
            if "Pick Glyph" in program.log.windows()[0]:
                raise Failure("Open went on to the prompt")
            session.key("ctrl+q")
            check_exit(program.process, f"Wayland, a failing portal: {how}; Ctrl+Q",
                       program.log.said)
        finally:
            stop(program.process)


def on_wayland(scratch, binary, font):
    # The portal picks GNOME's backend for the GNOME desktop, and what the bus starts logs its
    # protocol.
    with MutterSession(scratch, services_env={**GNOME, "WAYLAND_DEBUG": "1"}) as session:
        desktop = Desktop(session)
        failures = each_case(
            lambda: wayland_failing_portal(session, desktop, binary, font.parent),
            lambda what, env: wayland_main_path(session, desktop, binary, font, what, env))
    fail_on(failures)


# X11


def made_by(session, window, program):
    """Whose dialog `window` is: Qt's own, GTK's in the program, or another program's."""
    pid = run(["xprop", "-id", str(window), "_NET_WM_PID"], env=session.env).stdout.strip()
    if not pid.endswith(f" {program.pid}"):
        return f"another program's dialog ({pid})"
    return "GTK's dialog" if session.made_by_gtk(window) else "Qt's own dialog"


def x11_transient_dialog(session, desktop, binary, what, env):
    """Ctrl+O: the dialog's WM_TRANSIENT_FOR is the main window; Escape, then Ctrl+Q."""
    program, window = desktop.start_program(binary, extra_env=env)
    try:
        desktop.activate(window)
        session.xdotool("key", "--clearmodifiers", "ctrl+o")
        dialog = session.find_window("Open")
        transient_for = session.connection().create_resource_object(
            "window", dialog).get_wm_transient_for()
        if transient_for is None or transient_for.id != window:
            raise Failure(f"the dialog's WM_TRANSIENT_FOR is "
                          f"{transient_for and hex(transient_for.id)}, not the main window "
                          f"{hex(window)}")
        print(f"X11, {what}: {made_by(session, dialog, program)}, whose WM_TRANSIENT_FOR is the "
              f"main window")
        desktop.activate(dialog)
        session.xdotool("key", "Escape")
        wait_for("the dialog to close", lambda: str(dialog) not in session.windows("Open"))
        desktop.quit(window)
        check_exit(program, f"X11, {what}: Escape, and Ctrl+Q")
    finally:
        stop(program)


def x11_failing_portal(session, desktop, binary):
    """Ctrl+O with a portal that fails at once: Open ends; then Ctrl+Q."""
    with failing_portal(session) as asked:
        program, window = desktop.start_program(binary, extra_env=PORTAL)
        try:
            desktop.activate(window)
            session.xdotool("key", "--clearmodifiers", "ctrl+o")
            wait_for("the portal asked", asked)
            wait_for("the Open dialog to end", lambda: open_dialog_ended(desktop))
            if session.windows("Pick Glyph"):
                raise Failure("Open went on to the prompt")
            desktop.quit(window)
            check_exit(program, "X11, a failing portal: Open ends; Ctrl+Q")
        finally:
            stop(program)


def on_x11(scratch, binary):
    with MutterX11Session(scratch, bus_env=GNOME) as session:
        desktop = X11Desktop(session)
        failures = each_case(
            lambda: x11_failing_portal(session, desktop, binary),
            lambda what, env: x11_transient_dialog(session, desktop, binary, what, env))
    fail_on(failures)


def each_case(failing_portal_case, theme_case):
    """Runs the failing portal's case, then a case for each theme; the cases that failed. The
    failing portal goes first, before the real one is started on the bus."""
    failures = []
    cases = [("a failing portal", failing_portal_case)]
    cases += [(what, lambda what=what, env=env: theme_case(what, env)) for what, env in THEMES]
    for what, case in cases:
        try:
            case()
        except Failure as failure:
            failures.append(f"{what}: {failure}")
    return failures


def main():
    x11 = sys.argv[1] == "--x11"
    binary = os.path.abspath(sys.argv[-1])

    def test(scratch, font):
        fonts = scratch / "fonts"
        fonts.mkdir()
        font = font.rename(fonts / font.name)
        session = scratch / "session"
        session.mkdir()
        if x11:
            on_x11(session, binary)
        else:
            on_wayland(session, binary, font)
    return run_in_scratch("glyphwright-gnome-", test)


if __name__ == "__main__":
    sys.exit(main())
