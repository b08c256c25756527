#!/usr/bin/python3
"""Drives the built program in a real X server as a user does: keys through xdotool, the
message's text read back through the accessibility bus. Run under dbus-run-session.

Usage: drive_window.py PATH_TO_GLYPHWRIGHT
"""

import os
import re
import select
import shutil
import subprocess
import sys
import tempfile
import time

import pyatspi
from Xlib import X, display, protocol

TITLE = "Glyphwright by Tarmelly"
WAIT = 15  # seconds for anything to appear


class Failure(Exception):
    pass


def wait_for(what, probe, timeout=WAIT):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = probe()
        if value:
            return value
        time.sleep(0.05)
    raise Failure(f"timed out waiting for {what}")


class Session:
    """An X server with a small window manager, and every process started in it."""

    def __init__(self):
        self.processes = []
        try:
            self.open_display()
        except BaseException:
            self.close()
            raise

    def open_display(self):
        read_end, write_end = os.pipe()
        self.start(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1024x768x24",
                    "-nolisten", "tcp"], pass_fds=(write_end,))
        os.close(write_end)
        with os.fdopen(read_end) as pipe:
            if not select.select([pipe], [], [], WAIT)[0]:
                raise Failure("Xvfb did not start")
            number = pipe.readline().strip()
        if not number:
            raise Failure("Xvfb did not start")
        os.environ["DISPLAY"] = ":" + number
        self.x = display.Display()
        self.start(["openbox", "--sm-disable"])
        root = self.x.screen().root
        check = self.x.intern_atom("_NET_SUPPORTING_WM_CHECK")
        wait_for("the window manager", lambda: root.get_full_property(check, X.AnyPropertyType))

    def start(self, argv, **kwargs):
        process = subprocess.Popen(argv, stdin=subprocess.DEVNULL, **kwargs)
        self.processes.append(process)
        return process

    def close(self):
        for process in reversed(self.processes):
            if process.poll() is None:
                process.terminate()
                try:
                    process.wait(timeout=5)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()


def xdotool(*args):
    return subprocess.run(["xdotool", *args], check=True, capture_output=True, text=True,
                          timeout=WAIT).stdout


def find_window(name):
    """The window whose title is exactly `name`, once it is mapped."""
    def probe():
        found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", f"^{re.escape(name)}$"],
                               capture_output=True, text=True, timeout=WAIT).stdout.split()
        return int(found[0]) if found else None
    return wait_for(f"the window {name!r}", probe)


def accessible_tree(app_name):
    for app in pyatspi.Registry.getDesktop(0):
        if app is not None and app.name == app_name:
            return app
    return None


def walk(accessible):
    yield accessible
    for child in accessible:
        if child is not None:
            yield from walk(child)


def accessible_names(app_name, role):
    app = accessible_tree(app_name)
    if app is None:
        return []
    return [a.name for a in walk(app) if a.getRole() == role]


def start_program(session, binary):
    env = dict(os.environ, QT_QPA_PLATFORM="xcb", QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1")
    # Qt's own file dialog, which a desktop setting could swap for the platform's.
    for name in ("XDG_CURRENT_DESKTOP", "QT_QPA_PLATFORMTHEME"):
        env.pop(name, None)
    program = session.start([binary], env=env)
    window = find_window(TITLE)
    return program, window


def wait_for_exit(program):
    try:
        return program.wait(timeout=WAIT)
    except subprocess.TimeoutExpired:
        raise Failure("the program did not end") from None


def check_fixed_size(window):
    hints = subprocess.run(["xprop", "-id", str(window), "WM_NORMAL_HINTS"], capture_output=True,
                           text=True, timeout=WAIT).stdout
    minimum = re.search(r"minimum size: (\d+) by (\d+)", hints)
    maximum = re.search(r"maximum size: (\d+) by (\d+)", hints)
    if not minimum or not maximum or minimum.groups() != maximum.groups():
        raise Failure(f"the window can be resized: {hints}")
    width, height = map(int, minimum.groups())
    if width != 433 or not 322 < height < 322 + 60:
        raise Failure(f"the window is {width} x {height}, not 433 wide with 322 below the menu")
    print(f"fixed size: minimum = maximum = {width} x {height}")


def open_and_pick(session, binary, font):
    program, window = start_program(session, binary)
    check_fixed_size(window)
    names = wait_for("the menu through the accessibility bus",
                     lambda: accessible_names("glyphwright", pyatspi.ROLE_MENU_ITEM) or None)
    for entry in ("File", "Pick Glyph"):
        if entry not in names:
            raise Failure(f"menu entry {entry!r} not visible to screen readers: {names}")
    if TITLE not in accessible_names("glyphwright", pyatspi.ROLE_FRAME):
        raise Failure("the window is not visible to screen readers")

    xdotool("windowactivate", "--sync", str(window))
    xdotool("key", "--clearmodifiers", "ctrl+o")
    dialog = find_window("Open")
    xdotool("windowactivate", "--sync", str(dialog))
    xdotool("type", "--delay", "10", font)
    xdotool("key", "Return")

    find_window("Pick Glyph")
    wait_for("the prompt through the accessibility bus",
             lambda: "Pick Glyph" in accessible_names("glyphwright", pyatspi.ROLE_DIALOG))
    xdotool("type", "--delay", "10", "65")
    xdotool("key", "Return")

    find_window("Glyphwright")
    wait_for("the message through the accessibility bus",
             lambda: "Glyphwright" in accessible_names("glyphwright", pyatspi.ROLE_DIALOG)
             + accessible_names("glyphwright", pyatspi.ROLE_ALERT))
    texts = wait_for("the message's text through the accessibility bus",
                     lambda: [n for n in accessible_names("glyphwright", pyatspi.ROLE_LABEL)
                              if n == "1114"] or None)
    print(f"message read through the accessibility bus: {texts[0]}")
    xdotool("key", "Return")
    wait_for("the message to close",
             lambda: not subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^Glyphwright$"],
                                        capture_output=True, timeout=WAIT).stdout)
    xdotool("windowactivate", "--sync", str(window))
    xdotool("key", "--clearmodifiers", "ctrl+q")
    status = wait_for_exit(program)
    if status != 0:
        raise Failure(f"Ctrl+Q: the program ended with {status}")
    print("Ctrl+O, path, 65, Enter, Ctrl+Q: ended with 0")


def close_box(session, binary):
    program, window = start_program(session, binary)
    x = session.x
    target = x.create_resource_object("window", window)
    protocols = x.intern_atom("WM_PROTOCOLS")
    delete = x.intern_atom("WM_DELETE_WINDOW")
    event = protocol.event.ClientMessage(window=target, client_type=protocols,
                                         data=(32, [delete, X.CurrentTime, 0, 0, 0]))
    target.send_event(event)
    x.flush()
    status = wait_for_exit(program)
    if status != 0:
        raise Failure(f"close box: the program ended with {status}")
    print("WM_DELETE_WINDOW: ended with 0")


def main():
    binary = os.path.abspath(sys.argv[1])
    folder = tempfile.mkdtemp(prefix="glyphwright-e2e-")
    font = os.path.join(folder, "font.89y")
    header = bytearray(b"\xa5" * 300)
    header[176], header[178] = 8, 0
    with open(font, "wb") as out:
        out.write(header)

    session = None
    try:
        session = Session()
        open_and_pick(session, binary, font)
        close_box(session, binary)
    except Failure as failure:
        print(f"FAIL: {failure}", file=sys.stderr)
        return 1
    finally:
        if session:
            session.close()
        shutil.rmtree(folder, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
