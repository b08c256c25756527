#!/usr/bin/python3
"""Tries both Windows packages in a Wine prefix of their own: the portable zip, unpacked, starts
and quits; the installer installs the program, which is driven in a real X server as a user
does (keys through xdotool, the message read back through the clipboard), also with a font on a
medium of the tests' own that is slow and then stalls, reached through Wine's drive Z:.

Usage: drive_wine.py PACKAGES VERSION, PACKAGES being the packages' path without .zip or .exe
"""

import re
import sys
import time
import zipfile
from pathlib import Path

from harness import TITLE, WAIT, Failure, check_exit, run_in_scratch, wait_for
from harness.slow_medium import MiB, SlowMedium
from harness.wine import WinePrefix, windows_path
from harness.x11 import Pings, XSession

# What each answer at Pick Glyph's prompt gives after the font is open: the message's text, or
# None where the command ends without one. The last row ends with a message.
ANSWERS = [
    ("an empty answer asks again, then 65", ["", "65"], "1114"),
    ("letters end the command silently", ["abc"], None),
    ("66 after the silent end", ["66"], "1122"),
]


class Wine(WinePrefix):
    """A Wine prefix of its own in the X session, and the program installed into it."""

    def __init__(self, session, prefix):
        super().__init__(prefix, session.env)
        self.session = session

    @property
    def program_dir(self):
        return self.program_folder("machine")

    def active_window(self):
        """The X window with the keyboard, and its title."""
        # Either can fail while no window has the keyboard.
        window = self.session.xdotool("getactivewindow", check=False).strip()
        if not window:
            return None, None
        return int(window), self.session.xdotool("getwindowname", window, check=False).rstrip("\n")

    def wait_active(self, title):
        """The window titled `title`, once it has the keyboard."""
        def probe():
            window, name = self.active_window()
            return window if name == title else None
        return wait_for(f"the window {title!r} with the keyboard", probe)

    def start(self, folder=None, env=None):
        """The program in `folder` (the installed one if not given), started as its Start menu
        entry starts it, with `env` added to its environment, and its main window. Wine's
        `start` returns at once for a shortcut, so the program is started itself, to wait for its
        exit status."""
        exe = (folder or self.program_dir) / "glyphwright.exe"
        program = self.session.spawn(self.command("wine", exe), env=dict(self.env, **(env or {})))
        window = self.wait_active(TITLE)
        return program, window

    @staticmethod
    def repeat_until(action, what, probe):
        """Does `action` until `probe` holds, every 2 s within the wait. Just after the window
        manager has activated a new window, Wine can still drop a key or a close request before
        it has made the window Windows' foreground."""
        for _ in range(WAIT // 2):
            action()
            try:
                return wait_for(what, probe, timeout=2)
            except Failure:
                pass
        raise Failure(f"timed out waiting for {what}")

    def press_until(self, keys, what, probe):
        return self.repeat_until(lambda: self.session.xdotool("key", "--clearmodifiers", keys),
                                 what, probe)

    def message(self):
        """The title and text of the message in front, copied as Windows copies a message box."""
        def probe():
            parts = [part.strip() for part in re.split(r"^-+$", self.session.clipboard(), flags=re.M)
                     if part.strip()]
            return parts if len(parts) == 3 else None
        title, text, _buttons = self.press_until("ctrl+c", "the message on the clipboard", probe)
        self.clear_clipboard()
        return title, text

    def type_answer(self, text):
        """Types `text` into the prompt in front. Wine can drop a new window's first keys, so a
        mark is typed and copied back first, until the copy shows that the prompt takes keys."""
        self.repeat_until(lambda: self.session.xdotool("key", "ctrl+a", "x", "ctrl+a", "ctrl+c"),
                          "the prompt to take keys", lambda: self.session.clipboard() == "x")
        self.clear_clipboard()
        # The mark is selected: the answer replaces it, and an empty answer deletes it.
        if text:
            self.session.xdotool("type", "--delay", "10", text)
        else:
            self.session.xdotool("key", "BackSpace")
        self.session.xdotool("key", "Return")

    def clear_clipboard(self):
        """Empties the clipboard, so that a copy that did not happen cannot pass for the next
        message."""
        self.session.copy("")


def answer(wine, answers):
    """Types each answer at the prompt in turn; the message's text, or None if none came. That
    none came shows when Pick Glyph, chosen again, asks again: a message in front would take the
    key instead. The prompt is left open then, for the next answers."""
    for text in answers:
        prompt = wine.wait_active("Pick Glyph")
        wine.type_answer(text)
        # Each question is a window of its own: this one goes before the next is asked.
        wait_for("the prompt to close", lambda: wine.active_window()[0] != prompt)
    wait_for("the prompt to close", lambda: not wine.session.windows("Pick Glyph"))

    def outcome():
        if wine.session.windows("Glyphwright"):
            return "message"
        return "asked again" if wine.active_window()[1] == "Pick Glyph" else None
    if wine.press_until("alt+p", "a message, or Pick Glyph asking again", outcome) != "message":
        return None
    wine.wait_active("Glyphwright")
    title, text = wine.message()
    if title != "Glyphwright":
        raise Failure(f"the message's title is {title!r}")
    wine.session.xdotool("key", "Return")
    wine.wait_active(TITLE)
    return text


def open_dialog(wine, main):
    """Ctrl+O, until Windows' own Open dialog has the keyboard, titled as Windows titles it; its
    window."""
    def probe():
        window, title = wine.active_window()
        return window if window not in (None, main) and title == "Open" else None
    return wine.press_until("ctrl+o", "the Open dialog", probe)


def dialog_as_windows_shows_it(wine, main):
    """Windows' own Open dialog, titled as Windows titles it, lists the fonts with their pattern
    once, as "All TI-89 Font Files (*.89y)": Windows matches names without regard to case. Its
    list of kinds is read dropped down, where a kind shows whole. Escape ends the dialog."""
    open_dialog(wine, main)
    wine.session.xdotool("key", "Tab")  # from the name to the kinds of file
    wine.session.xdotool("key", "alt+Down")
    shown = "All TI-89 Font Files (*.89"

    def dropped_down():
        words = wine.session.read_text("root")
        return words if shown in words else None
    try:
        words = wait_for("the kinds of file dropped down", dropped_down)
    except Failure:
        raise Failure(f"the Open dialog lists no {shown!r}...: "
                      f"{wine.session.read_text('root')!r}") from None
    if re.search(r"\.89\S*\s+\S*\.89", words):
        raise Failure(f"the Open dialog lists the fonts' pattern more than once: {words!r}")
    wine.repeat_until(lambda: wine.session.xdotool("key", "Escape"), "the Open dialog to end",
                      lambda: wine.active_window()[0] == main)
    print("Ctrl+O: Windows' own Open dialog, titled 'Open', lists 'All TI-89 Font Files (*.89y)'; "
          "Escape ends it")


def registry_left(wine):
    """The keys of the user's registry that the program or Qt wrote for it."""
    return [key for key in wine.registry("user")
            if re.match(r"software\\(glyphwright|qtproject)\b", key, re.I)]


def open_and_pick(wine, font):
    program, main = wine.start()
    dialog_as_windows_shows_it(wine, main)
    open_dialog(wine, main)
    wine.session.xdotool("type", "--delay", "10", windows_path(font))
    wine.session.xdotool("key", "Return")
    text = answer(wine, ["65"])
    if text != "1114":
        raise Failure(f"Ctrl+O, the font, 65: the message reads {text!r}, not '1114'")
    print("Ctrl+O, the font's path in Windows' Open dialog, 65: the message is "
          "'Glyphwright', '1114'")
    asking = False
    for what, answers, expected in ANSWERS:
        if not asking:
            wine.press_until("alt+p", "Pick Glyph's prompt",
                             lambda: wine.active_window()[1] == "Pick Glyph")
        text = answer(wine, answers)
        asking = text is None
        if text != expected:
            raise Failure(f"Pick Glyph, {what}: the message reads {text!r}, not {expected!r}")
        print(f"Pick Glyph, {what}: {expected or 'no message'}")
    wine.session.xdotool("key", "--clearmodifiers", "ctrl+q")
    check_exit(program, "Ctrl+Q")
    if left := registry_left(wine):
        raise Failure(f"after Open and Quit, the user's registry holds {left}")
    print("after Open and Quit: no key of the program's or Qt's in the user's registry")


def slow_medium(wine, scratch):
    """A 48 MiB font at 6 MiB/s on Z:, the medium stalled half way: the window answers every ping
    within a second while the font is read, its progress dialog ("Open", Qt's word) comes, Escape
    cancels it and Open ends, and Ctrl+Q ends the program with 0 while the medium is stalled."""
    (scratch / "slow").mkdir()
    with SlowMedium(scratch / "slow", {"slow.89y": 48 * MiB}, 6 * MiB) as medium:
        medium.stall(24 * MiB)
        program, main = wine.start()
        open_dialog(wine, main)
        wine.session.xdotool("type", "--delay", "10", windows_path(medium.path("slow.89y")))
        with Pings(wine.session, main) as pings:
            asked = time.monotonic()
            wine.session.xdotool("key", "Return")
            wine.wait_active("Open")
            shown_after = time.monotonic() - asked
            wait_for("the read up to the stall", lambda: medium.served() >= 24 * MiB)
        longest, count = pings.longest()
        print(f"a font on a slow medium through Z:: the progress dialog after {shown_after:.2f} "
              f"s; {count} pings while 24 MiB were read, the longest answered after "
              f"{longest * 1000:.1f} ms")
        if count < 4 or longest > 1:
            raise Failure(f"{count} pings, the longest answered after {longest:.2f} s")
        if shown_after > 2:
            raise Failure(f"the progress dialog came {shown_after:.2f} s after the Open dialog's OK")
        wine.repeat_until(lambda: wine.session.xdotool("key", "Escape"),
                          "the progress dialog to close", lambda: not wine.session.windows("Open"))
        wine.wait_active(TITLE)
        if wine.session.windows("Pick Glyph"):
            raise Failure("after Cancel, Open went on to the prompt")
        asked = time.monotonic()
        wine.session.xdotool("key", "--clearmodifiers", "ctrl+q")
        check_exit(program, "the medium stalled, Escape in the progress dialog, Ctrl+Q")
        print(f"the medium stalled: Ctrl+Q ended the program after {time.monotonic() - asked:.2f} s")


def close_box(wine):
    """Closes the window through the window manager's close box, which Wine turns into Windows'
    close command."""
    program, window = wine.start()
    wine.repeat_until(lambda: wine.session.close_window(window), "the program to end",
                      lambda: program.poll() is not None)
    check_exit(program, "the close box")


def install(wine, installer):
    """Installs for all users, as an administrator's double click does; what the install writes
    is checked in the packages' own tests."""
    wine.run("wine", str(installer), "/S")
    wine.settle()
    if not (wine.program_dir / "glyphwright.exe").exists():
        raise Failure("the installer did not install glyphwright.exe")
    print("installed with /S")


def portable(wine, zip_path, version, scratch):
    """The program started from the unpacked zip's folder alone."""
    with zipfile.ZipFile(zip_path) as archive:
        archive.extractall(scratch / "portable")
    folder = scratch / "portable" / f"Glyphwright-{version}"
    program, _ = wine.start(folder)
    wine.press_until("ctrl+q", "the program to end", lambda: program.poll() is not None)
    check_exit(program, "the program from the unpacked zip, Ctrl+Q")
    print("portable zip: the program starts from the unpacked folder and ends")
    return folder


def in_german(wine, folder):
    """Qt's own words follow Windows' language, which Wine takes from the locale: the prompt's
    Cancel button reads "Abbrechen", while the program's own prompt stays as it is written."""
    german = {"LANG": "de_DE.UTF-8", "LC_ALL": "de_DE.UTF-8", "LANGUAGE": "de"}
    program, _ = wine.start(folder, env=german)
    wine.press_until("alt+p", "Pick Glyph's prompt",
                     lambda: wine.active_window()[1] == "Pick Glyph")
    words = wine.session.read_text(wine.wait_active("Pick Glyph"))
    for wanted in ("Abbrechen", "Enter character"):
        if wanted not in words:
            raise Failure(f"in German, the prompt does not read {wanted!r}: {words!r}")
    # Letters end the command; the prompt would come back after Cancel.
    wine.type_answer("abc")
    wait_for("the prompt to close", lambda: not wine.session.windows("Pick Glyph"))
    wine.press_until("ctrl+q", "the program to end", lambda: program.poll() is not None)
    check_exit(program, "in German, the zip's program: the prompt's Cancel reads 'Abbrechen', "
                        "its own words unchanged; Ctrl+Q")


def main():
    packages, version = Path(sys.argv[1]).resolve(), sys.argv[2]

    def test(scratch, font):
        with XSession(scratch) as session:
            wine = Wine(session, scratch / "prefix")
            try:
                wine.make()
                folder = portable(wine, packages.with_name(packages.name + ".zip"), version,
                                  scratch)
                in_german(wine, folder)
                install(wine, packages.with_name(packages.name + ".exe"))
                open_and_pick(wine, font)
                close_box(wine)
                slow_medium(wine, scratch)
            finally:
                wine.stop()
    return run_in_scratch("glyphwright-wine-", test)


if __name__ == "__main__":
    sys.exit(main())
