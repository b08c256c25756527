#!/usr/bin/python3
"""Tries both Windows packages in a Wine prefix of their own: the portable zip, unpacked, starts
and quits; the installer installs the program, which is driven in a real X server as a user
does (keys through xdotool, the message read back through the clipboard), and its uninstaller
removes it again.

Usage: drive_wine.py PACKAGES VERSION STYLE, PACKAGES being the packages' path without .zip or
.exe, STYLE the style plugin the packages hold (its path in the program's folder)
"""

import re
import shutil
import signal
import struct
import subprocess
import sys
import zipfile
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1]))
from drive_window import TITLE, check_exit  # noqa: E402
from x_session import WAIT, Failure, XSession, run, run_in_scratch, wait_for  # noqa: E402

# The portable zip: the program, the Qt it needs and MinGW's runtime, as Qt's deployment tool
# lays them out, and the style plugin of the Qt it was built with.
PORTABLE = {"glyphwright.exe", "Qt6Core.dll", "Qt6Gui.dll", "Qt6Widgets.dll",
            "platforms/qwindows.dll", "libstdc++-6.dll", "libgcc_s_seh-1.dll",
            "libwinpthread-1.dll", "LICENSE.txt"}
SETUP = 120  # seconds for Wine to make its prefix, or to install

# What each answer at Pick Glyph's prompt gives after the font is open: the message's text, or
# None where the command ends without one. The last row ends with a message.
ANSWERS = [
    ("an empty answer asks again, then 65", ["", "65"], "1114"),
    ("letters end the command silently", ["abc"], None),
    ("2.5 gives glyph 2", ["2.5"], "610"),
]


class Wine:
    """A Wine prefix of its own in the X session, and the program installed into it."""

    def __init__(self, session, prefix):
        self.session = session
        self.prefix = prefix
        self.env = dict(session.env, WINEPREFIX=str(prefix), WINEDEBUG="-all",
                        # No .NET or browser engine to install, no menu entries in the host's home.
                        WINEDLLOVERRIDES="mscoree=;mshtml=;winemenubuilder.exe=d")
        self.program_dir = prefix / "drive_c" / "Program Files" / "Glyphwright"
        self.start_menu = (prefix / "drive_c" / "ProgramData" / "Microsoft" / "Windows" /
                           "Start Menu" / "Programs" / "Glyphwright")

    def run(self, *argv, timeout=SETUP):
        return run(list(argv), timeout=timeout, env=self.env)

    def make_prefix(self):
        self.run("wineboot", "--init")
        self.settle()
        for font in Path("/usr/share/wine/fonts").glob("tahoma*.ttf"):
            shutil.copy(font, self.prefix / "drive_c" / "windows" / "Fonts")

    def settle(self):
        """Waits until Wine has ended every program and written its registry to disk."""
        self.run("wineserver", "--wait")

    def registry_names_program(self):
        return "Glyphwright" in (self.prefix / "system.reg").read_text(errors="replace")

    def stop(self):
        run(["wineserver", "--kill"], check=False, env=self.env)

    def xdotool(self, *args):
        return run(["xdotool", *args], env=self.session.env).stdout

    def active_window(self):
        """The X window with the keyboard, and its title."""
        window = run(["xdotool", "getactivewindow"], check=False,
                     env=self.session.env).stdout.strip()
        if not window:
            return None, None
        name = run(["xdotool", "getwindowname", window], check=False, env=self.session.env)
        return int(window), name.stdout.rstrip("\n")

    def wait_active(self, title):
        """The window titled `title`, once it has the keyboard."""
        def probe():
            window, name = self.active_window()
            return window if name == title else None
        return wait_for(f"the window {title!r} with the keyboard", probe)

    def visible(self, title):
        return run(["xdotool", "search", "--onlyvisible", "--name", f"^{re.escape(title)}$"],
                   check=False, env=self.session.env).stdout.split()

    def start(self, folder=None):
        """The program in `folder` (the installed one if not given), started as its Start menu
        entry starts it, and its main window. Wine's `start` returns at once for a shortcut, so
        the program is started itself, to wait for its exit status."""
        exe = (folder or self.program_dir) / "glyphwright.exe"
        program = self.session.spawn(["wine", str(exe)], env=self.env)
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
        return self.repeat_until(lambda: self.xdotool("key", "--clearmodifiers", keys), what,
                                 probe)

    def clipboard(self):
        return run(["xclip", "-o", "-selection", "clipboard"], check=False,
                   env=self.session.env).stdout

    def message(self):
        """The title and text of the message in front, copied as Windows copies a message box."""
        def probe():
            parts = [part.strip() for part in re.split(r"^-+$", self.clipboard(), flags=re.M)
                     if part.strip()]
            return parts if len(parts) == 3 else None
        title, text, _buttons = self.press_until("ctrl+c", "the message on the clipboard", probe)
        self.clear_clipboard()
        return title, text

    def type_answer(self, text):
        """Types `text` into the prompt in front. Wine can drop a new window's first keys, so a
        mark is typed and copied back first, until the copy shows that the prompt takes keys."""
        self.repeat_until(lambda: self.xdotool("key", "ctrl+a", "x", "ctrl+a", "ctrl+c"),
                          "the prompt to take keys", lambda: self.clipboard() == "x")
        self.clear_clipboard()
        # The mark is selected: the answer replaces it, and an empty answer deletes it.
        if text:
            self.xdotool("type", "--delay", "10", text)
        else:
            self.xdotool("key", "BackSpace")
        self.xdotool("key", "Return")

    def clear_clipboard(self):
        """Empties the clipboard, so that a copy that did not happen cannot pass for the next
        message. xclip stays behind to serve it until the X server ends, so its output is not
        waited for."""
        subprocess.run(["xclip", "-i", "-selection", "clipboard"], input="", text=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=self.session.env,
                       timeout=WAIT, check=True)


def windows_path(path):
    """The path on Wine's drive Z:, the host's root."""
    return "Z:" + str(path).replace("/", "\\")


def answer(wine, answers):
    """Types each answer at the prompt in turn; the message's text, or None if none came. That
    none came shows when Pick Glyph, chosen again, asks again: a message in front would take the
    key instead. The prompt is left open then, for the next answers."""
    for text in answers:
        prompt = wine.wait_active("Pick Glyph")
        wine.type_answer(text)
        # Each question is a window of its own: this one goes before the next is asked.
        wait_for("the prompt to close", lambda: wine.active_window()[0] != prompt)
    wait_for("the prompt to close", lambda: not wine.visible("Pick Glyph"))

    def outcome():
        if wine.visible("Glyphwright"):
            return "message"
        return "asked again" if wine.active_window()[1] == "Pick Glyph" else None
    if wine.press_until("alt+p", "a message, or Pick Glyph asking again", outcome) != "message":
        return None
    wine.wait_active("Glyphwright")
    title, text = wine.message()
    if title != "Glyphwright":
        raise Failure(f"the message's title is {title!r}")
    wine.xdotool("key", "Return")
    wine.wait_active(TITLE)
    return text


def open_and_pick(wine, font):
    program, main = wine.start()

    # Windows' own dialog, which leaves its title empty (Qt's own would read "Open").
    def open_dialog():
        window, title = wine.active_window()
        return window not in (None, main) and title == ""
    wine.press_until("ctrl+o", "the Open dialog", open_dialog)
    wine.xdotool("type", "--delay", "10", windows_path(font))
    wine.xdotool("key", "Return")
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
    wine.xdotool("key", "--clearmodifiers", "ctrl+q")
    check_exit(program, "Ctrl+Q")


def close_box(wine):
    """Closes the window through the window manager's close box, which Wine turns into Windows'
    close command."""
    program, window = wine.start()
    wine.repeat_until(lambda: wine.session.close_window(window), "the program to end",
                      lambda: program.poll() is not None)
    check_exit(program, "the close box")


def install(wine, installer):
    wine.run("wine", str(installer), "/S")
    wine.settle()
    link = wine.start_menu / "Glyphwright.lnk"
    missing = [path for path in (wine.program_dir / "glyphwright.exe",
                                 wine.program_dir / "platforms" / "qwindows.dll",
                                 wine.program_dir / "Uninstall.exe", link) if not path.exists()]
    if missing or not wine.registry_names_program():
        raise Failure(f"the installer left out {missing or 'its uninstall entry'}")
    # A shortcut holds its target's path, in the system's code page or in UTF-16.
    target = "\\Program Files\\Glyphwright\\glyphwright.exe"
    data = link.read_bytes()
    if target.encode() not in data and target.encode("utf-16-le") not in data:
        raise Failure(f"the Start menu entry does not start C:{target}")
    print("installed with /S: the program, its Qt plugins, a Start menu entry, an uninstaller")


def pe_field(data, offset, kind):
    """A field of a Windows program's or DLL's headers, `offset` bytes past its PE signature."""
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    return struct.unpack_from(kind, data, pe + offset)[0]


def symbol_count(path):
    """The entries of a Windows program's or DLL's symbol table: 0 once stripped."""
    return pe_field(path.read_bytes(), 4 + 12, "<I")


def portable(wine, zip_path, style, scratch):
    """The zip's layout, stripped, and the program started from the unpacked folder alone."""
    with zipfile.ZipFile(zip_path) as archive:
        names = {name for name in archive.namelist() if not name.endswith("/")}
        archive.extractall(scratch / "portable")
    wanted = PORTABLE | {style}
    if names != wanted:
        raise Failure(f"the zip holds {sorted(names - wanted)} more and "
                      f"{sorted(wanted - names)} less than the program needs")
    folder = scratch / "portable"
    unstripped = [name for name in names if name.endswith((".exe", ".dll"))
                  and symbol_count(folder / name) != 0]
    if unstripped:
        raise Failure(f"not stripped in the zip: {unstripped}")
    program, _ = wine.start(folder)
    wine.press_until("ctrl+q", "the program to end", lambda: program.poll() is not None)
    check_exit(program, "the program from the unpacked zip, Ctrl+Q")
    print(f"portable zip: {len(names)} files laid out as deployed, stripped")


def check_program_file(exe, version):
    """What Windows shows of the installed exe: a GUI program (no console window), with its
    icon and its name and version in its version resource."""
    subsystem = pe_field(exe.read_bytes(), 24 + 68, "<H")
    if subsystem != 2:  # IMAGE_SUBSYSTEM_WINDOWS_GUI
        raise Failure(f"glyphwright.exe is not a GUI program: subsystem {subsystem}")
    resources = run(["wrestool", "--list", str(exe)]).stdout
    if "type=group_icon" not in resources:
        raise Failure(f"glyphwright.exe has no icon: {resources}")
    raw = subprocess.run(["wrestool", "--extract", "--raw", "--type=16", str(exe)],
                         capture_output=True, timeout=WAIT, check=True).stdout
    strings = dict(re.findall(r"(\w+)\x00+([^\x00]+)", raw.decode("utf-16-le", "replace")))
    wanted = {"ProductName": "Glyphwright", "ProductVersion": version, "FileVersion": version,
              "OriginalFilename": "glyphwright.exe"}
    wrong = {key: strings.get(key) for key, value in wanted.items() if strings.get(key) != value}
    if wrong or not strings.get("FileDescription"):
        raise Failure(f"glyphwright.exe's version resource: {wrong or strings}")
    print(f"glyphwright.exe: a GUI program with its icon, {strings['ProductName']} "
          f"{strings['ProductVersion']}, {strings['FileDescription']!r}")


def uninstall(wine):
    # The uninstaller runs on from a copy of itself and returns at once.
    wine.run("wine", str(wine.program_dir / "Uninstall.exe"), "/S")
    wait_for("the uninstaller to finish", lambda: not wine.program_dir.exists())
    wine.settle()
    if wine.start_menu.exists() or wine.registry_names_program():
        raise Failure("the uninstaller left the Start menu entry or the registry entries")
    print("Uninstall.exe /S: the program, its Start menu entry and registry entries are gone")


def main():
    # Stopped by CTest's timeout, it still stops Wine and removes its prefix.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit("FAIL: stopped from outside"))
    packages, version, style = Path(sys.argv[1]).resolve(), sys.argv[2], sys.argv[3]

    def test(scratch, font):
        with XSession(scratch) as session:
            wine = Wine(session, scratch / "prefix")
            try:
                wine.make_prefix()
                portable(wine, packages.with_name(packages.name + ".zip"), style, scratch)
                install(wine, packages.with_name(packages.name + ".exe"))
                check_program_file(wine.program_dir / "glyphwright.exe", version)
                open_and_pick(wine, font)
                close_box(wine)
                uninstall(wine)
            finally:
                wine.stop()
    return run_in_scratch("glyphwright-wine-", test)


if __name__ == "__main__":
    sys.exit(main())
