#!/usr/bin/python3
"""Drives the built program on Wayland, in weston, as a user does: keys and clicks through the X
server weston runs in, what the program and weston say read from weston's protocol log, the
message's text read back through the accessibility bus.

Usage: drive_wayland.py PATH_TO_GLYPHWRIGHT [QUIT_RUNS]
       drive_wayland.py --installed-from BUILD_DIR

GLYPHWRIGHT_CLOSE_BUTTON_CENTRE names the program that says where the frame puts its close
button.

It checks the main path, that the window's frame offers no minimize or maximize button and no
resize edge, and that every Quit and every close box ends the program, QUIT_RUNS times each.
With --installed-from it installs the build into a prefix of its own and checks that the program
run from there has its own frame.
"""

import os
import re
import shutil
import subprocess
import sys
import time

from harness import (QUIT_RUNS, TITLE, WAIT, Failure, left_in, own_home, quit_loop, run,
                     run_in_scratch, wait_for)
from harness.wayland import WestonSession, protocol_message
from harness.x11 import Desktop


def close_button_centre(width, height):
    """Where the program's own frame puts the centre of its close button on a window of this
    size, as the frame's own layout says."""
    answer = run([os.environ["GLYPHWRIGHT_CLOSE_BUTTON_CENTRE"], str(width), str(height)]).stdout
    x, y = map(float, answer.split())
    return x, y


class ProtocolLog:
    """What one program and weston said to each other, from weston's protocol log, which leaves
    the program's timing as it is: its toplevel windows by title, where the keyboard and the
    pointer are, and what it asked the compositor."""

    def __init__(self, path, start):
        self.path = path
        self.start = start  # where the log stood when the program started, in bytes
        self.client = None

    def messages(self, since=0):
        """(position, 'rq' or 'ev', interface, id, name, arguments) of the program's messages
        from byte `since` of the log on."""
        with open(self.path, "rb") as log:
            log.seek(self.start)
            data = log.read()
        position = self.start
        for line in data.split(b"\n"):
            at, position = position, position + len(line) + 1
            parsed = protocol_message(line.decode(errors="replace"))
            if not parsed:
                continue
            _, client, *message = parsed
            # The program is the first client to ask for a window after it started.
            if self.client is None and message[1] == "xdg_wm_base":
                self.client = client
            if client == self.client and at >= since:
                yield (at, *message)

    @staticmethod
    def end(path):
        """Where the log ends so far, in bytes."""
        return os.path.getsize(path)

    def state(self):
        """The toplevels by title (surface, window geometry), the surface with the keyboard, and
        the pointer's surface, its position there and where in the log that was said last."""
        xdg_surfaces, toplevels, geometry, titles = {}, {}, {}, {}
        keyboard, pointer = None, None
        for at, kind, interface, obj, name, args in self.messages():
            ids = re.findall(r"(\w+)@(\d+)", args)
            if kind == "rq" and name == "get_xdg_surface":
                xdg_surfaces[ids[0][1]] = ids[1][1]
            elif kind == "rq" and name == "get_toplevel":
                toplevels[ids[0][1]] = xdg_surfaces[obj]
            elif kind == "rq" and name == "set_window_geometry":
                geometry[xdg_surfaces.get(obj)] = tuple(map(int, args.split(", ")))
            elif kind == "rq" and name == "set_title" and obj in toplevels:
                titles[args.strip('"')] = toplevels[obj]
            elif kind == "ev" and interface == "wl_keyboard" and name in ("enter", "leave"):
                keyboard = ids[0][1] if name == "enter" else None
            elif kind == "ev" and interface == "wl_pointer" and name == "enter":
                numbers = args.split(", ")
                pointer = (ids[0][1], float(numbers[2]), float(numbers[3]), at)
            elif kind == "ev" and interface == "wl_pointer" and name == "motion" and pointer:
                numbers = args.split(", ")
                pointer = (pointer[0], float(numbers[1]), float(numbers[2]), at)
            elif kind == "ev" and interface == "wl_pointer" and name == "leave":
                pointer = None
        windows = {title: (surface, geometry.get(surface)) for title, surface in titles.items()}
        return windows, keyboard, pointer

    def requests(self, names, since=0):
        """The program's requests named in `names` from byte `since` of the log on, as (name,
        arguments)."""
        return [(name, args) for _, kind, _, _, name, args in self.messages(since)
                if kind == "rq" and name in names]


class Program:
    """One run of the program on weston, its protocol logged."""

    def __init__(self, session, binary, accessible=False, folder=None, home=None):
        """With `accessible`, the program talks to screen readers over the session bus; else it
        runs without a bus, which leaves the Wayland plugin's teardown its own timing. It runs in
        `folder`, where its Open dialog starts, and with the home folder `home`, if given."""
        self.session = session
        self.log = ProtocolLog(session.protocol_log, ProtocolLog.end(session.protocol_log))
        env = dict(session.wayland_env)
        for name in ("XDG_CURRENT_DESKTOP", "QT_QPA_PLATFORMTHEME", "QT_WAYLAND_DECORATION",
                     "WAYLAND_DEBUG"):
            env.pop(name, None)
        if accessible:
            env["QT_LINUX_ACCESSIBILITY_ALWAYS_ON"] = "1"
        else:
            env.pop("DBUS_SESSION_BUS_ADDRESS")
        if home:
            env = own_home(env, home)
        self.process = session.spawn([binary], env=env, cwd=folder)

    def window(self, title):
        """The surface and window geometry of the toplevel `title`, once it has the keyboard."""
        def probe():
            if self.process.poll() is not None:
                raise Failure(f"the program ended with {self.process.returncode}")
            windows, keyboard, _ = self.log.state()
            found = windows.get(title)
            return found if found and found[1] and keyboard == found[0] else None
        try:
            return wait_for(f"the window {title!r} with the keyboard", probe)
        except Failure as failure:
            windows, keyboard, _ = self.log.state()
            focused = [name for name, (surface, _) in windows.items() if surface == keyboard]
            raise Failure(f"{failure}: the program's windows are {sorted(windows)}, the keyboard "
                          f"is on {focused or 'none of them'}") from None

    def locate(self, title):
        """The window's surface, and where it lies on weston's output: the pointer is moved over
        the output in steps smaller than the window until the program reports it on the window,
        and once more, towards the window's middle, to be sure the report was of that move. A
        pointer off the window tells the program nothing, so each step waits only a short while
        for it; on a machine too busy to answer that soon, the search is made again with longer
        waits."""
        surface, (_, _, width, height) = self.window(title)
        out_width, out_height = self.session.OUTPUT
        for patience in (0.5, 2, 8):
            for y in range(height // 3, out_height, height - 20):
                for x in range(width // 3, out_width, width - 20):
                    first = self.pointer_at(surface, x, y, patience)
                    if not first:
                        continue
                    step = 5 if first[0] < width / 2 else -5
                    if self.pointer_at(surface, x + step, y, WAIT) == (first[0] + step, first[1]):
                        return surface, x - first[0], y - first[1], width, height
        raise Failure(f"the pointer never came onto the window {title!r}")

    def pointer_at(self, surface, x, y, patience):
        """Moves the pointer to (x, y) of the output; its position on `surface` if the program
        hears of it there within `patience` seconds."""
        since = ProtocolLog.end(self.log.path)
        self.point(x, y)
        try:
            return wait_for("the pointer", lambda: self.pointer_on(surface, since),
                            timeout=patience)
        except Failure:
            return None

    def pointer_on(self, surface, since):
        """The pointer's position on `surface`, if the program heard of it from byte `since` of
        the log on."""
        _, _, pointer = self.log.state()
        if pointer and pointer[0] == surface and pointer[3] >= since:
            return pointer[1], pointer[2]
        return None

    def cursor_requests(self, since):
        """The program's cursor requests from byte `since` of the log on: how many answered the
        pointer coming onto a surface, where a program must always set one, and the others. A
        cursor is set by an image (wl_pointer) or, where the compositor offers it, by its shape's
        name (wp_cursor_shape_device_v1)."""
        answers, changes, entered = 0, [], False
        for _, kind, interface, _, name, args in self.log.messages(since):
            if kind == "ev" and interface == "wl_pointer" and name == "enter":
                entered = True
            elif kind == "rq" and name in ("set_cursor", "set_shape"):
                if entered:
                    answers += 1
                else:
                    changes.append((name, args))
                entered = False
        return answers, changes

    def moved_since(self, since):
        """Where in the log the program first asked to be moved from byte `since` on, if it has."""
        return next((at for at, kind, _, _, name, _ in self.log.messages(since)
                     if kind == "rq" and name == "move"), None)

    def pressed_since(self, since):
        """Whether the program has heard of a button press from byte `since` of the log on."""
        return any(kind == "ev" and interface == "wl_pointer" and name == "button" and
                   args.endswith(", 1")
                   for _, kind, interface, _, name, args in self.log.messages(since))

    def point(self, x, y):
        """Moves the pointer to (x, y) of weston's output."""
        self.session.xdotool("mousemove", "--window", self.session.weston_window, str(int(x)),
                             str(int(y)))

    def end(self, what):
        """Fails unless the program ends with 0 within the wait."""
        try:
            status = self.process.wait(timeout=WAIT)
        except subprocess.TimeoutExpired:
            where = main_thread(self.process.pid)
            self.process.kill()
            self.process.wait()
            raise Failure(f"{what}: still running {WAIT} s later, in {where}") from None
        if status != 0:
            raise Failure(f"{what}: the program ended with {status}")


def main_thread(pid):
    """The innermost functions of a program's main thread, as far as gdb can tell."""
    if not shutil.which("gdb"):
        return "a place gdb is not here to show"
    trace = run(["gdb", "-p", str(pid), "-batch", "-ex", "thread apply 1 bt"],
                check=False, timeout=60).stdout
    return " <- ".join(re.findall(r" in ([\w:~]+) ?\(", trace)[:8]) or "an unknown place"


def main_path(session, binary, font, home):
    """The font is picked by its name in the folder where the Open dialog starts, which holds
    nothing else. Qt on Wayland loses a key that reaches the dialog's completion list as the list
    closes, and the list closes wherever it has no name to offer for what is typed so far, also
    while it is still reading a folder: a whole path typed into it loses a letter now and then.
    In a home folder of its own, the program must leave nothing there: it keeps no settings."""
    program = Program(session, binary, accessible=True, folder=font.parent, home=home)
    program.window(TITLE)
    program.session.xdotool("key", "ctrl+o")
    program.window("Open")
    program.session.xdotool("type", "--delay", "10", font.name)
    program.session.xdotool("key", "Return")
    program.window("Pick Glyph")
    program.session.xdotool("type", "--delay", "10", "65")
    program.session.xdotool("key", "Return")
    program.window("Glyphwright")
    desktop = Desktop(session)
    wait_for("the message's text through the accessibility bus",
             lambda: "1114" in desktop.names(desktop.atspi.ROLE_LABEL))
    print("Ctrl+O, the font's name, 65: the message reads 1114")
    program.session.xdotool("key", "Return")
    program.window(TITLE)
    program.session.xdotool("key", "ctrl+q")
    program.end("the main path's Ctrl+Q")
    if left_in(home):
        raise Failure(f"the program left in its home folder: {left_in(home)}")
    print("nothing left in the program's home folder")


def fixed_frame(session, binary):
    """Hovers and clicks where Qt's own frame has its buttons and resize edges."""
    program = Program(session, binary)
    surface, left, top, width, height = program.locate(TITLE)

    def at(x, y):
        """Moves the pointer to (x, y) of the window, and waits until the program hears of it."""
        if program.pointer_on(surface, 0) == (x, y):
            return
        since = ProtocolLog.end(program.log.path)
        program.point(left + x, top + y)
        wait_for(f"the pointer at ({x}, {y}) of the window",
                 lambda: program.pointer_on(surface, since) == (x, y))

    def click(x, y):
        at(x, y)
        since = ProtocolLog.end(program.log.path)
        program.session.xdotool("click", "1")
        wait_for(f"the click at ({x}, {y}) of the window", lambda: program.pressed_since(since))
        return since

    # A press on the title bar asks to move the window, once the program has handled every
    # pointer event before it: from there on, along the border and into the corners, a resize
    # edge would change the cursor.
    pressed = click(width // 2, 15)
    start = wait_for("the press on the title bar to move the window",
                     lambda: program.moved_since(pressed))
    def asked_to_change():
        return program.log.requests(
            {"set_minimized", "set_maximized", "set_fullscreen", "resize"}, start)
    try:
        for x, y in ((1, height // 2), (width // 2, height - 1), (width - 1, height - 1),
                     (width - 1, height // 2), (width // 2, 15)):
            at(x, y)
        # Clicks where Qt's own frame has its minimize and maximize buttons, and a press and
        # release on the bottom right corner, which would resize.
        for x, y in ((width - 63, 15), (width - 40, 15), (width - 1, height - 1)):
            click(x, y)
        # Whatever the program asked for in answer to the pointer is in the log once it has
        # ended.
        program.session.xdotool("key", "ctrl+q")
        program.end("the frame check's Ctrl+Q")
    except Failure as failure:
        # A window minimized on the way takes the pointer and the keyboard with it.
        raise Failure(f"{failure}; the frame asked for {asked_to_change()}") from None
    if not program.cursor_requests(0)[0]:
        raise Failure("the program set no cursor on entering its window: its cursor requests "
                      "are not where the log is read")
    cursors = program.cursor_requests(start)[1]
    changes = asked_to_change()
    sizes = dict(program.log.requests({"set_min_size", "set_max_size"}))
    if cursors:
        raise Failure(f"the cursor changed on the window's border: {cursors}")
    if changes:
        raise Failure(f"the window's frame minimized, maximized or resized it: {changes}")
    if sizes.get("set_min_size") != sizes.get("set_max_size"):
        raise Failure(f"the window asked for a size range, not a fixed size: {sizes}")
    print(f"frame of {width} x {height}: the cursor keeps its shape on the border, clicks on it "
          f"only move the window; fixed size {sizes['set_min_size']}")


def quit_runs(session, binary, runs):
    """Starts the program afresh and ends it, `runs` times by Ctrl+Q and as often by the close
    box of its frame."""
    def by_keys():
        program = Program(session, binary)
        program.window(TITLE)
        asked = time.monotonic()
        program.session.xdotool("key", "ctrl+q")
        return program.process, asked

    def by_close_box():
        program = Program(session, binary)
        _, left, top, width, height = program.locate(TITLE)
        x, y = close_button_centre(width, height)
        program.point(left + x, top + y)
        asked = time.monotonic()
        program.session.xdotool("click", "1")
        return program.process, asked
    quit_loop(runs, {"Ctrl+Q": by_keys, "close box": by_close_box},
              where=lambda process: f", in {main_thread(process.pid)}")


def main():
    if sys.argv[1] == "--installed-from":
        build = os.path.abspath(sys.argv[2])

        def test(scratch, _font):
            prefix = scratch / "prefix"
            run(["cmake", "--install", build, "--prefix", str(prefix)], timeout=60)
            with WestonSession(scratch) as session:
                fixed_frame(session, str(prefix / "bin" / "glyphwright"))
        return run_in_scratch("glyphwright-wayland-installed-", test)

    binary = os.path.abspath(sys.argv[1])
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else QUIT_RUNS

    def test(scratch, font):
        fonts, home = scratch / "fonts", scratch / "home"
        fonts.mkdir()
        home.mkdir()
        with WestonSession(scratch) as session:
            main_path(session, binary, font.rename(fonts / font.name), home)
            fixed_frame(session, binary)
            quit_runs(session, binary, runs)
    return run_in_scratch("glyphwright-wayland-", test)


if __name__ == "__main__":
    sys.exit(main())
