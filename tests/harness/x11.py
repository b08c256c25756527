"""An X server of a test's own, with a small window manager and a session bus, as on a desktop;
windows found by title, keys typed into them through xdotool, and their words read by OCR; the
program seen through the accessibility bus. The only module that talks to X or AT-SPI itself."""

import importlib
import os
import select
import subprocess
import threading
import time

from Xlib import X, display, error, protocol

from harness import TITLE, WAIT, Failure, Session, own_home, run, wait_for


class XSession(Session):
    """An X server of its own with a small window manager and a session bus, as on a desktop;
    everything started in it is stopped on exit. `bus_env` is added to what the bus's services
    get. `screen` is the server's size."""

    def __init__(self, scratch, window_manager=True, bus_env=None, screen="1024x768"):
        super().__init__(scratch)
        self.screen = screen
        self.window_manager = window_manager
        self.bus_env = bus_env or {}
        self.x = None  # the tests' own connection to the server, once opened

    def _start(self):
        read_end, write_end = os.pipe()
        self.spawn(["Xvfb", "-displayfd", str(write_end), "-screen", "0", f"{self.screen}x24",
                    "-nolisten", "tcp"], pass_fds=(write_end,))
        os.close(write_end)
        number = self.first_line(read_end, "Xvfb")
        runtime = self.scratch / "runtime"
        runtime.mkdir(mode=0o700)
        self.env = dict(os.environ, DISPLAY=f":{number}", QT_QPA_PLATFORM="xcb",
                        XDG_RUNTIME_DIR=str(runtime))
        self.env.pop("WAYLAND_DISPLAY", None)
        # A session bus of its own, as a desktop has: Qt asks it for the accessibility bus, and
        # without one libdbus leaks on the error path, which the sanitizers report. The services
        # it starts get the session's own runtime folder: without it the accessibility bus would
        # lie in the home folder, where every other session's would too.
        self.env["DBUS_SESSION_BUS_ADDRESS"] = self.start_bus(dict(self.env, **self.bus_env))
        if self.window_manager:
            self.spawn(["openbox", "--sm-disable"], env=self.env)
            self.wait_for("the window manager", lambda: "window id" in run(
                ["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], env=self.env).stdout)

    def close_window(self, window):
        """Asks the window manager to close `window`, as its close box does. The request has
        reached the server when this returns; the connection stays open until the session ends,
        since a request still buffered in a connection that closes is lost."""
        if not self.window_manager:
            raise Failure("there is no window manager to close a window")
        target = self.connection().create_resource_object("window", window)
        # Source 2: the request comes from the user, as through a close box or a pager.
        request = protocol.event.ClientMessage(
            window=target, client_type=self.x.intern_atom("_NET_CLOSE_WINDOW"),
            data=(32, [X.CurrentTime, 2, 0, 0, 0]))
        self.x.screen().root.send_event(
            request, event_mask=X.SubstructureRedirectMask | X.SubstructureNotifyMask)
        self.x.sync()

    def connection(self):
        """The tests' own connection to the server, opened on first use."""
        if self.x is None:
            self.x = display.Display(self.env["DISPLAY"])
        return self.x

    def xdotool(self, *args, check=True):
        """Runs xdotool in the session: keys, the pointer, windows. Its output; with `check`
        false, empty where it failed."""
        return run(["xdotool", *args], check=check, env=self.env).stdout

    # mutter from 44 on draws the frames around windows in a program of its own, whose windows
    # bear the title of the window they frame.
    FRAMES = ("mutter-x11-frames", "mutter-x11-frames")

    def windows(self, title):
        """The mapped windows of programs whose title is exactly `title`, read as window managers
        read it, from _NET_WM_NAME in UTF-8 (xdotool finds only titles that its C locale can
        hold); not the window manager's frames."""
        x = self.connection()
        net_wm_name, utf8 = x.intern_atom("_NET_WM_NAME"), x.intern_atom("UTF8_STRING")
        found = []

        def walk(window):
            try:
                name = window.get_full_property(net_wm_name, utf8)
                name = name.value.decode(errors="replace") if name else window.get_wm_name()
                if (name == title and window.get_attributes().map_state == X.IsViewable and
                        window.get_wm_class() != self.FRAMES):
                    found.append(str(window.id))
                children = window.query_tree().children
            except error.XError:
                return  # gone while it was read
            for child in children:
                walk(child)
        walk(x.screen().root)
        return found

    def clipboard(self):
        """What the clipboard holds: empty where nothing does."""
        return run(["xclip", "-o", "-selection", "clipboard"], check=False, env=self.env).stdout

    def copy(self, text):
        """Puts `text` on the clipboard. xclip stays behind to serve it until the X server ends,
        so its output is not waited for."""
        subprocess.run(["xclip", "-i", "-selection", "clipboard"], input=text, text=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=self.env,
                       timeout=WAIT, check=True)

    def read_text(self, window):
        """The words drawn in `window`, as tesseract's OCR reads them from a picture of it taken
        at three times its size, for programs whose words reach no accessibility bus here."""
        picture = self.scratch / "ocr.png"
        run(["import", "-window", str(window), "-resize", "300%", str(picture)], env=self.env)
        return run(["tesseract", str(picture), "-"], timeout=60).stdout

    def made_by_gtk(self, window):
        """Whether GTK made `window`: GTK marks each of its windows with its theme's variant."""
        return "_GTK_THEME_VARIANT(" in run(["xprop", "-id", str(window), "_GTK_THEME_VARIANT"],
                                            env=self.env).stdout

    def find_window(self, title):
        """The window whose title is exactly `title`, once it is mapped."""
        return int(wait_for(f"the window {title!r}", lambda: self.windows(title))[0])

    def __exit__(self, *_):
        if self.x is not None:
            self.x.close()
            self.x = None
        super().__exit__()


class Desktop:
    """The session seen as a screen reader sees it: the program's objects on the accessibility
    bus."""

    def __init__(self, session):
        self.session = session
        # The accessibility library finds its bus through the session's, when first used.
        os.environ.update(session.env)
        self.atspi = importlib.import_module("pyatspi")

    def accessibles(self, *roles, within=None, program="glyphwright"):
        """The program's accessible objects in these roles, or with `program` None every
        program's; with `within`, only those in its window (frame or dialog) of that name."""
        windows = (self.atspi.ROLE_FRAME, self.atspi.ROLE_DIALOG, self.atspi.ROLE_ALERT,
                   self.atspi.ROLE_FILE_CHOOSER)

        def walk(accessible, inside):
            inside = inside or (accessible.name == within and accessible.getRole() in windows)
            if inside and accessible.getRole() in roles:
                yield accessible
            for child in accessible:
                if child is not None:
                    yield from walk(child, inside)
        # GTK's dialogs, where Qt shows them, come as an application of the same name.
        return [accessible for app in self.atspi.Registry.getDesktop(0)
                if app is not None and program in (None, app.name)
                for accessible in walk(app, within is None)]

    def names(self, *roles, within=None, program="glyphwright"):
        """The names of the program's accessible objects in these roles, as `accessibles`."""
        return [accessible.name
                for accessible in self.accessibles(*roles, within=within, program=program)]

    def focused_text(self, program="glyphwright"):
        """The text of the entry that has the keyboard, in the program or, with `program` None,
        in any; None where no entry has it."""
        for entry in self.accessibles(self.atspi.ROLE_TEXT, program=program):
            if entry.getState().contains(self.atspi.STATE_FOCUSED):
                return entry.queryText().getText(0, -1)
        return None


class X11Desktop(Desktop):
    """The X session as a user meets it: the program started from its menu entry, windows given
    the keyboard by the window manager."""

    def start_program(self, binary, desktop=None, extra_env=None, home=None):
        """The program and its main window, started as on the desktop named (as
        XDG_CURRENT_DESKTOP names it), or else as on none, with Qt's own file dialog; in the C
        locale, whatever the tester's, unless `extra_env`, added to its environment, says
        otherwise; with the home folder `home`, if one is given."""
        env = dict(self.session.env, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", LC_ALL="C.UTF-8")
        for name in ("XDG_CURRENT_DESKTOP", "QT_QPA_PLATFORMTHEME", "LANGUAGE"):
            env.pop(name, None)
        env.update(extra_env or {})
        if home:
            env = own_home(env, home)
        if desktop:
            env["XDG_CURRENT_DESKTOP"] = desktop
        program = self.session.spawn([binary], env=env)
        return program, self.session.find_window(TITLE)

    def activate(self, window):
        """Gives `window` the keyboard, and returns once the window manager says it has it."""
        self.session.xdotool("windowactivate", "--sync", str(window))

    def quit(self, window):
        self.activate(window)
        self.session.xdotool("key", "--clearmodifiers", "ctrl+q")

    def answer_prompt(self, answer, position):
        """Answers Pick Glyph's prompt and reads the position back from the message, through
        the accessibility bus; then closes the message."""
        atspi = self.atspi
        prompt = self.session.find_window("Pick Glyph")
        wait_for("the prompt through the accessibility bus",
                 lambda: "Pick Glyph" in self.names(atspi.ROLE_DIALOG))
        self.activate(prompt)
        self.session.xdotool("type", "--delay", "10", answer)
        self.session.xdotool("key", "Return")

        message = self.session.find_window("Glyphwright")
        wait_for("the message through the accessibility bus",
                 lambda: "Glyphwright" in self.names(atspi.ROLE_DIALOG, atspi.ROLE_ALERT))
        wait_for("the message's text through the accessibility bus",
                 lambda: position in self.names(atspi.ROLE_LABEL))
        print(f"message read through the accessibility bus: {position}")
        self.activate(message)
        self.session.xdotool("key", "Return")
        wait_for("the message to close", lambda: not self.session.windows("Glyphwright"))


class MapWatch:
    """The windows mapped in a session, as the X server reports them, on a connection of its own."""

    def __init__(self, session):
        self.x = display.Display(session.env["DISPLAY"])
        self.x.screen().root.change_attributes(event_mask=X.SubstructureNotifyMask)
        self.x.sync()

    def forget(self):
        """Drops what was reported so far."""
        while self.x.pending_events():
            self.x.next_event()

    def next_map(self, deadline):
        """Whether a window that is not a menu or tooltip is mapped before `deadline`, a time of
        time.perf_counter()."""
        while time.perf_counter() < deadline:
            if not self.x.pending_events():
                select.select([self.x.fileno()], [], [], max(0, deadline - time.perf_counter()))
                continue
            event = self.x.next_event()
            if event.type == X.MapNotify and not event.override:
                return True
        return False


class Pings:
    """Pings a window as window managers do (_NET_WM_PING), every `every` seconds from a thread
    of its own on a connection of its own, while it is entered, and times each answer."""

    def __init__(self, session, window, every=0.25):
        self.session, self.window, self.every = session, window, every
        self.sent, self.answered = {}, {}
        self.stopping = threading.Event()

    def __enter__(self):
        self.thread = threading.Thread(target=self._ping)
        self.thread.start()
        return self

    def __exit__(self, *_):
        self.stopping.set()
        self.thread.join()

    def _ping(self):
        x = display.Display(self.session.env["DISPLAY"])
        root = x.screen().root
        # Qt answers to the root window with StructureNotify, Wine with SubstructureNotify.
        root.change_attributes(event_mask=X.StructureNotifyMask | X.SubstructureNotifyMask)
        protocols, ping = x.intern_atom("WM_PROTOCOLS"), x.intern_atom("_NET_WM_PING")
        target = x.create_resource_object("window", self.window)
        stamp = 0
        while not self.stopping.is_set():
            stamp += 1
            target.send_event(protocol.event.ClientMessage(
                window=target, client_type=protocols,
                data=(32, [ping, stamp, self.window, 0, 0])))
            self.sent[stamp] = time.monotonic()
            x.flush()
            deadline = self.sent[stamp] + self.every
            while (left := deadline - time.monotonic()) > 0:
                if not x.pending_events():
                    select.select([x.fileno()], [], [], left)
                    continue
                event = x.next_event()
                if (event.type == X.ClientMessage and event.client_type == protocols and
                        event.data[1][0] == ping and event.data[1][1] in self.sent):
                    self.answered.setdefault(event.data[1][1], time.monotonic())
        x.close()

    def longest(self):
        """The longest a ping waited for its answer, counting those still unanswered until now;
        and how many were sent."""
        now = time.monotonic()
        waits = [self.answered.get(stamp, now) - sent for stamp, sent in list(self.sent.items())]
        return max(waits, default=0), len(waits)
