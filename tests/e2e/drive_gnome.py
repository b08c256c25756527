#!/usr/bin/python3
"""Drives the built program under GNOME's own compositor, mutter, with each platform theme a GNOME
user may have: none (Qt's own Open dialog), GTK's, and the portal's (with the portal and GNOME's
backend of it on the session's bus). The theme's dialog must show, GTK's or the portal's, except on
Wayland where it could not be tied to the window (Qt before 6.8.2, or a compositor without
xdg-foreign's exporter), where Qt's own must; and whichever shows, it must be the main window's
child:

- on Wayland (mutter headless), as the program's protocol log (WAYLAND_DEBUG) says, and for the
  portal's dialog also the log of the processes the session's bus starts: the dialog's toplevel
  names the main window as its parent (Qt's own), or the main window is exported and the export
  imported as the parent of a surface (xdg-foreign), by the program (GTK's) or by the portal's
  processes (the portal's); a dialog with no parent fails. Then the font, opened through the
  dialog, gives 1114 for 65, read through the accessibility bus, and Ctrl+Q ends the program with
  0;
- on X11 (--x11: mutter as the window manager of an X server), the dialog's WM_TRANSIENT_FOR is
  the main window; Escape ends Open, and Ctrl+Q the program with 0.

First, with the portal's theme and a portal that answers at once, before Qt listens, as one does
where no backend of it offers a file chooser: a file chosen is opened, any other answer ends Open
as Cancel does (or Qt's own dialog shows instead), answers to requests not the program's Qt's
(GTK's in it, another program's) are left alone, and Ctrl+Q still ends the program with 0. On
X11, last, a portal that answers a second late, as a real one can answer after its dialog has
gone: Ctrl+Q pressed before the answer counts.

Usage: drive_gnome.py [--x11] --qt X.Y.Z [--no-compositor-module] PATH_TO_GLYPHWRIGHT
  --qt: the version of the Qt the program runs with
  --no-compositor-module: the program was built without the module that asks the compositor
"""

import argparse
import os
import sys

from harness import TITLE, Failure, check_exit, fail_on, run, run_in_scratch, wait_for
from harness.hasty_portal import hasty_portal
from harness.gnome import GNOME, PLATFORM_THEMES, MutterSession, MutterX11Session
from harness.wayland import ClientLog
from harness.x11 import Desktop, X11Desktop

# (what, the program's environment, whose Open dialog it gives where the desktop's may show)
THEMES = [(what, env, dialog) for (what, env), dialog
          in zip(PLATFORM_THEMES, ("Qt's own", "GTK's", "the portal's"))]
PORTAL = THEMES[2][1]
# What the portal answers at once: (what, its response, whether it names the font chosen, whether
# it first answers requests not the program's Qt's). Open gives the font where it is named, and
# ends otherwise.
HASTY_ANSWERS = [
    ("fails", 2, False, False),
    ("cancels", 1, False, False),
    ("chooses the font", 0, True, False),
    ("answers requests not the program's Qt's, then chooses the font", 0, True, True),
]
# The oldest Qt that ties the desktop's dialog to the window on Wayland, where the compositor
# offers xdg-foreign's exporter.
TIES_ON_WAYLAND = (6, 8, 2)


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

    def close_with(self, key):
        """Presses `key`, which closes a window, once the compositor has shown every frame the
        program asked for: Qt 6.4 can abort as it hides a window while its own thread handles
        that window's frame callback, which keys that come within a frame of a change, as the
        harness types them, make likely, and a user's hardly ever."""
        wait_for("the program's frames shown", lambda: not self.log.frames_pending())
        self.session.key(key)

    def desktop_dialogs(self, ties):
        """Whether the desktop's dialog can show, tied to the window: the program can tie it
        (`ties`: its Qt exports the window, and it can ask the compositor), and the compositor it
        runs on lets it."""
        return ties and "zxdg_exporter_v2" in self.log.globals()

    def tied_dialog(self):
        """Whose Open dialog is tied to the main window, as the logs say: Qt's own, whose toplevel
        names the main window as its parent; GTK's, which the program's other connection ties
        to the main window's export (xdg-foreign); the portal's, which the portal's processes
        tie to it. None while none is."""
        if self.own_dialog():
            return "Qt's own"
        windows, handles, attached = self.log.windows()
        handle = handles.get(windows.get(TITLE, (None,))[0])
        if handle in attached:
            return "GTK's"
        if handle in self.services.windows()[2]:
            return "the portal's"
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


def wayland_answer_prompt(session, desktop, program):
    """65 in the prompt of an open font: 1114 in the message; then back to the main window."""
    program.with_keyboard("Pick Glyph")
    session.type("65")
    program.close_with("return")
    program.with_keyboard("Glyphwright")
    wait_for("the message's text through the accessibility bus",
             lambda: "1114" in desktop.names(desktop.atspi.ROLE_LABEL))
    program.close_with("return")
    program.with_keyboard(TITLE)


def wayland_main_path(session, desktop, binary, font, ties, theme):
    """Ctrl+O, the font through the dialog the theme gives, 65: 1114; then Ctrl+Q."""
    what, env, themes_dialog = theme
    program = WaylandRun(session, binary, env, what, font.parent)
    try:
        program.with_keyboard(TITLE)
        expected = themes_dialog if program.desktop_dialogs(ties) else "Qt's own"
        session.key("ctrl+o")
        try:
            shown = wait_for("the Open dialog tied to the main window", program.tied_dialog)
        except Failure:
            raise Failure(f"the Open dialog is not tied to the main window: "
                          f"{program.untied()}") from None
        if shown != expected:
            raise Failure(f"{shown} Open dialog shows, not {expected}")
        print(f"Wayland, {what}: {shown} Open dialog shows, tied to the main window")
        wait_for("the Open dialog with the keyboard", program.dialog_has_keyboard)
        if program.own_dialog():
            session.type(font.name)  # in the folder where the program started
            program.close_with("return")
        else:
            # GTK's dialog and the portal's list the folder they start in, the program's, and
            # take keys once they have: Down selects the font, the one file there.
            wait_for("the dialog to list the font's folder", lambda: font_cells(desktop, font))
            session.key("down")
            wait_for("the font selected", lambda: any(
                cell.getState().contains(desktop.atspi.STATE_SELECTED)
                for cell in font_cells(desktop, font)))
            # Not Qt's window that closes, and the main window under the dialog may wait for
            # its frames for as long as it is covered.
            session.key("return")
        wayland_answer_prompt(session, desktop, program)
        program.close_with("ctrl+q")
        check_exit(program.process, f"Wayland, {what}: 65 gives 1114, and Ctrl+Q",
                   program.log.said)
    finally:
        stop(program.process)


def wayland_hasty_portal(session, desktop, binary, font, ties, answer):
    """Ctrl+O with a portal that answers at once: Open gives the font it names, or ends; or Qt's
    own dialog shows instead and Escape ends it. Then Ctrl+Q."""
    what, response, chosen, other_first = answer
    with hasty_portal(session, response, font.as_uri() if chosen else None,
                      other_first) as asked:
        program = WaylandRun(session, binary, PORTAL, f"a portal that {what}", font.parent)
        try:
            program.with_keyboard(TITLE)
            desktop_dialogs = program.desktop_dialogs(ties)
            session.key("ctrl+o")
            wait_for("the portal asked, or Qt's own dialog",
                     lambda: asked() or program.own_dialog())
            if program.own_dialog():
                if desktop_dialogs:
                    raise Failure("Qt's own dialog shows, not the portal's")
                program.with_keyboard("Open")
                program.close_with("escape")
                how = "Qt's own dialog shows instead, and Escape ends it"
            elif chosen:
                wayland_answer_prompt(session, desktop, program)
                how = "Open gives the font, and 65 gives 1114"
            else:
                wait_for("the Open dialog to end", lambda: open_dialog_ended(desktop))
                if "Pick Glyph" in program.log.windows()[0]:
                    raise Failure("Open went on to the prompt")
                how = "Open ends"
            program.with_keyboard(TITLE)
            program.close_with("ctrl+q")
            check_exit(program.process, f"Wayland, a portal that {what} at once: {how}; Ctrl+Q",
                       program.log.said)
        finally:
            stop(program.process)


def on_wayland(scratch, binary, font, ties):
    # The portal picks GNOME's backend for the GNOME desktop, and what the bus starts logs its
    # protocol.
    with MutterSession(scratch, services_env={**GNOME, "WAYLAND_DEBUG": "1"}) as session:
        desktop = Desktop(session)
        failures = each_case(
            lambda answer: wayland_hasty_portal(session, desktop, binary, font, ties, answer),
            lambda theme: wayland_main_path(session, desktop, binary, font, ties, theme))
    fail_on(failures)


# X11


def made_by(session, window, program):
    """Whose dialog `window` is: Qt's own, GTK's in the program, or another program's, the
    portal's."""
    pid = run(["xprop", "-id", str(window), "_NET_WM_PID"], env=session.env).stdout.strip()
    if not pid.endswith(f" {program.pid}"):
        return "the portal's"
    return "GTK's" if session.made_by_gtk(window) else "Qt's own"


def x11_transient_dialog(session, desktop, binary, theme):
    """Ctrl+O: the theme's dialog, whose WM_TRANSIENT_FOR is the main window; Escape, then
    Ctrl+Q."""
    what, env, expected = theme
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
        shown = made_by(session, dialog, program)
        if shown != expected:
            raise Failure(f"{shown} Open dialog shows, not {expected}")
        print(f"X11, {what}: {shown} Open dialog, whose WM_TRANSIENT_FOR is the main window")
        desktop.activate(dialog)
        session.xdotool("key", "Escape")
        wait_for("the dialog to close", lambda: str(dialog) not in session.windows("Open"))
        desktop.quit(window)
        check_exit(program, f"X11, {what}: Escape, and Ctrl+Q")
    finally:
        stop(program)


def x11_hasty_portal(session, desktop, binary, font, answer):
    """Ctrl+O with a portal that answers at once: Open gives the font it names, or ends; then
    Ctrl+Q."""
    what, response, chosen, other_first = answer
    with hasty_portal(session, response, font.as_uri() if chosen else None,
                      other_first) as asked:
        program, window = desktop.start_program(binary, extra_env=PORTAL)
        try:
            desktop.activate(window)
            session.xdotool("key", "--clearmodifiers", "ctrl+o")
            wait_for("the portal asked", asked)
            if chosen:
                desktop.answer_prompt("65", "1114")
                how = "Open gives the font, and 65 gives 1114"
            else:
                wait_for("the Open dialog to end", lambda: open_dialog_ended(desktop))
                if session.windows("Pick Glyph"):
                    raise Failure("Open went on to the prompt")
                how = "Open ends"
            desktop.quit(window)
            check_exit(program, f"X11, a portal that {what} at once: {how}; Ctrl+Q")
        finally:
            stop(program)


def x11_late_portal(session, desktop, binary):
    """Ctrl+O with a portal whose answer, a cancel, comes a second after its dialog has gone, as a
    real portal's can come a moment after: Ctrl+Q pressed once the dialog has gone, before the
    answer, with nothing in between, ends the program."""
    with hasty_portal(session, 1, late=True) as heard:
        program, window = desktop.start_program(binary, extra_env=PORTAL)
        try:
            desktop.activate(window)
            session.xdotool("key", "--clearmodifiers", "ctrl+o")
            wait_for("the portal's dialog to come and go", lambda: heard("the dialog gone"))
            session.xdotool("key", "--clearmodifiers", "ctrl+q")
            check_exit(program, "X11, a portal that answers a second after its dialog has gone: "
                                "Ctrl+Q pressed before the answer")
        finally:
            stop(program)


def on_x11(scratch, binary, font):
    with MutterX11Session(scratch, bus_env=GNOME) as session:
        desktop = X11Desktop(session)
        failures = each_case(
            lambda answer: x11_hasty_portal(session, desktop, binary, font, answer),
            lambda theme: x11_transient_dialog(session, desktop, binary, theme),
            lambda: x11_late_portal(session, desktop, binary))
    fail_on(failures)


def each_case(hasty_portal_case, theme_case, late_portal_case=None):
    """Runs a case for each of the hasty portal's answers and the late portal's, if given, then
    one for each theme; the cases that failed. The portals of the test's own go first, before the
    real one is started on the bus."""
    failures = []
    cases = [(f"a portal that {answer[0]} at once", lambda answer=answer: hasty_portal_case(answer))
             for answer in HASTY_ANSWERS]
    cases += [("a portal that answers late", late_portal_case)] if late_portal_case else []
    cases += [(theme[0], lambda theme=theme: theme_case(theme)) for theme in THEMES]
    for what, case in cases:
        try:
            case()
        except Failure as failure:
            failures.append(f"{what}: {failure}")
    return failures


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--x11", action="store_true")
    parser.add_argument("--qt", required=True)
    parser.add_argument("--no-compositor-module", action="store_true")
    parser.add_argument("binary")
    args = parser.parse_args()
    x11 = args.x11
    qt = tuple(int(part) for part in args.qt.split("."))
    ties = qt >= TIES_ON_WAYLAND and not args.no_compositor_module
    binary = os.path.abspath(args.binary)

    def test(scratch, font):
        fonts = scratch / "fonts"
        fonts.mkdir()
        font = font.rename(fonts / font.name)
        session = scratch / "session"
        session.mkdir()
        if x11:
            on_x11(session, binary, font)
        else:
            on_wayland(session, binary, font, ties)
    return run_in_scratch("glyphwright-gnome-", test)


if __name__ == "__main__":
    sys.exit(main())
