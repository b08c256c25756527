"""weston nested in an X server of a test's own, and the Wayland protocol read back: from weston's
log, and from what libwayland logs of a program's (WAYLAND_DEBUG=1)."""

import os
import re
from pathlib import Path

from harness.x11 import XSession


# A message between a client and weston, as weston's protocol log writes it: its time, the
# client, whether it is a request or an event, the object and its interface, the message's name
# and its arguments. weston 14 names the client's process too.
PROTOCOL_LINE = re.compile(r"^\[([^]]+)\]\[proto\] client (\w+)(?: \(PID \d+\))? "
                           r"(rq|ev) (\w+)@(\d+)\.(\w+)\((.*)\)$")


def protocol_message(line):
    """(time, client, 'rq' or 'ev', interface, object id, name, arguments) of a line of weston's
    protocol log, or None for a line that holds no message."""
    match = PROTOCOL_LINE.match(line)
    return match.groups() if match else None


# A message as libwayland logs it on a program's side: its time, from libwayland 1.22 on the queue
# that carried it, "->" for a request, the object and its interface, the message's name and its
# arguments. An object is interface@id, or from libwayland 1.23 on interface#id.
CLIENT_LINE = re.compile(r"^\[ *[\d.]+\] +(?:\{[^}]*\} +)?(-> +)?(\w+)[@#](\d+)\.(\w+)\((.*)\)$")
# An object named among a message's arguments: its interface and id.
OBJECT = re.compile(r"(\w+)[@#](\d+)")
# When libwayland logged a message: milliseconds of the real-time clock, with microseconds, of a
# count of microseconds that wraps at 2**32.
TIME = re.compile(r"^\[ *([\d.]+)\]")


def microseconds(time):
    """The count of microseconds a TIME match gives."""
    return round(float(time[1]) * 1000)


def waited(sent, answered):
    """The seconds from one logged time to a later one, in microseconds. The count wraps, and a
    real-time clock the system sets back a little can log an answer before its question: no
    wait at all."""
    wait = (answered - sent) % 2**32
    return 0.0 if wait >= 2**31 else wait / 1e6


def client_message(line):
    """('rq' or 'ev', interface, object id, name, arguments) of a line that libwayland logs for a
    program, or None for a line that holds no message."""
    match = CLIENT_LINE.match(line)
    if not match:
        return None
    request, *message = match.groups()
    return ("rq" if request else "ev", *message)


class ClientLog:
    """What programs logged of their Wayland protocol (WAYLAND_DEBUG=1) into one file, from byte
    `start` on: several connections may write to it, each naming objects as its own."""

    def __init__(self, path, start=0):
        self.path = path
        self.start = start

    @classmethod
    def from_now(cls, path):
        """What is logged from now on."""
        return cls(path, os.path.getsize(path))

    def messages(self):
        with open(self.path, errors="replace") as log:
            log.seek(self.start)
            for line in log:
                message = client_message(line.rstrip("\n"))
                if message:
                    yield message

    def said(self, lines=40):
        """The last lines logged that are no protocol message: what the program wrote itself."""
        with open(self.path, errors="replace") as log:
            log.seek(self.start)
            own = [line for line in log if not client_message(line.rstrip("\n"))]
        return "".join(own[-lines:])

    def windows(self):
        """The toplevels by title, each as (its surface, its toplevel, the toplevel its set_parent
        named last or None); the handles of exported surfaces, by surface; and the handles
        imported and made the parent of a surface."""
        surfaces, toplevels, parents, titles = {}, {}, {}, {}
        exports, handles, imports, attached = {}, {}, {}, set()
        for kind, interface, obj, name, args in self.messages():
            ids = [number for _, number in OBJECT.findall(args)]
            text = re.findall(r'"([^"]*)"', args)
            if kind == "rq" and name == "get_xdg_surface":
                surfaces[ids[0]] = ids[1]
            elif kind == "rq" and name == "get_toplevel" and obj in surfaces:
                toplevels[ids[0]] = surfaces[obj]
            elif kind == "rq" and name == "set_parent" and interface == "xdg_toplevel":
                parents[obj] = ids[0] if ids else None
            elif kind == "rq" and name == "set_title" and obj in toplevels:
                titles[text[0]] = obj
            elif kind == "rq" and name in ("export_toplevel", "export"):
                exports[ids[0]] = ids[1]
            elif kind == "ev" and name == "handle" and obj in exports:
                handles[exports[obj]] = text[0]
            elif kind == "rq" and name in ("import_toplevel", "import"):
                imports[ids[0]] = text[0]
            elif kind == "rq" and name == "set_parent_of" and obj in imports:
                attached.add(imports[obj])
        windows = {title: (toplevels[toplevel], toplevel, parents.get(toplevel))
                   for title, toplevel in titles.items()}
        return windows, handles, attached

    def globals(self):
        """The interfaces the compositor announced to the program's registries."""
        return {re.findall(r'"([^"]*)"', args)[0] for kind, interface, _, name, args
                in self.messages() if (kind, interface, name) == ("ev", "wl_registry", "global")}

    def frames_pending(self):
        """The frame callbacks asked for whose id the compositor has not yet released: it does
        once it has sent the callback's done, or dropped the callback with its surface."""
        pending = set()
        for kind, interface, obj, name, args in self.messages():
            if kind == "rq" and interface == "wl_surface" and name == "frame":
                pending.add(OBJECT.findall(args)[0][1])
            elif kind == "ev" and interface == "wl_display" and name == "delete_id":
                pending.discard(args.strip())
        return pending

    def popups(self):
        """The surfaces made popups (menus)."""
        surfaces, popups = {}, set()
        for kind, _, obj, name, args in self.messages():
            ids = [number for _, number in OBJECT.findall(args)]
            if kind == "rq" and name == "get_xdg_surface":
                surfaces[ids[0]] = ids[1]
            elif kind == "rq" and name == "get_popup" and obj in surfaces:
                popups.add(surfaces[obj])
        return popups

    def keyboard(self):
        """The surfaces that have the keyboard, as the log says last: one a connection at most. A
        surface destroyed has it no longer: the leave that follows names no surface, and a new
        surface may take its id before the keyboard reaches it."""
        focused = set()
        for kind, interface, obj, name, args in self.messages():
            if kind == "rq" and interface == "wl_surface" and name == "destroy":
                focused.discard(obj)
            elif kind == "ev" and interface == "wl_keyboard" and name in ("enter", "leave"):
                surface = next((number for kind, number in OBJECT.findall(args)
                                if kind == "wl_surface"), None)
                if name == "enter" and surface:
                    focused.add(surface)
                elif surface:
                    focused.discard(surface)
        return focused


class CompositorLog(ClientLog):
    """What a compositor logged of its Wayland protocol (WAYLAND_DEBUG=1), in the same form as a
    program's: there the events it sends are marked as a program's requests are, and the other
    way round."""

    def pings(self):
        """Each ping the compositor sent, from byte `start` on, as (its serial, the seconds until
        the pong came or None where none has)."""
        sent, answered = {}, {}
        with open(self.path, errors="replace") as log:
            log.seek(self.start)
            for line in log:
                message, time = client_message(line.rstrip("\n")), TIME.match(line)
                if not message or not time or message[1] != "xdg_wm_base":
                    continue
                kind, _, _, name, serial = message
                if kind == "rq" and name == "ping":
                    sent[serial] = microseconds(time)
                elif kind == "ev" and name == "pong" and serial in sent:
                    answered.setdefault(serial, microseconds(time))
        return [(serial, waited(at, answered[serial]) if serial in answered else None)
                for serial, at in sent.items()]

    def destroyed(self, title):
        """Whether the program's toplevel titled `title` last has been destroyed."""
        titled, gone = None, set()
        for kind, interface, obj, name, args in self.messages():
            if kind != "ev" or interface != "xdg_toplevel":
                continue
            if name == "set_title" and re.findall(r'"([^"]*)"', args) == [title]:
                titled = obj
                gone.discard(obj)
            elif name == "destroy":
                gone.add(obj)
        return titled is not None and titled in gone


class WestonSession(XSession):
    """weston nested in an X server of its own, with a session bus: programs started with
    `wayland_env` run on Wayland. Its X window at the screen's top left corner shows weston's
    whole output, so X pointer positions are output positions."""

    SOCKET = "glyphwright-wayland"
    OUTPUT = (1000, 740)

    def __init__(self, scratch):
        super().__init__(scratch, window_manager=False)

    def _start(self):
        super()._start()
        config = self.scratch / "weston.ini"
        # No panel: nothing on the output but what the tests start.
        config.write_text("[core]\nidle-time=0\n[shell]\npanel-position=none\n")
        width, height = self.OUTPUT
        # Its log holds the protocol of every client, as weston sees it.
        self.protocol_log = self.scratch / "weston.log"
        self.spawn(["weston", "--backend=x11-backend.so", f"--width={width}",
                    f"--height={height}", "--use-pixman",
                    f"--socket={self.SOCKET}", f"--config={config}", "--debug",
                    "--logger-scopes=log,proto", f"--log={self.protocol_log}"], env=self.env)
        socket = Path(self.env["XDG_RUNTIME_DIR"]) / self.SOCKET
        self.wait_for("weston's socket", socket.exists)
        self.weston_window = self.wait_for("weston's window", lambda: self.xdotool(
            "search", "--class", "^Weston Compositor$", check=False).split())[0]
        # Keys go to weston wherever the pointer is, not to the window under it.
        self.xdotool("windowfocus", "--sync", self.weston_window)
        # The pointer starts inside weston's window, where weston does not know it yet: it learns
        # where the pointer is when it comes in.
        self.xdotool("mousemove", str(width + 10), str(height + 10))
        self.xdotool("mousemove", "--window", self.weston_window, str(width // 2),
                     str(height // 2))
        # In the C locale, whatever the tester's, so that Qt's own words are as the tests read them.
        self.wayland_env = dict(self.env, WAYLAND_DISPLAY=self.SOCKET, QT_QPA_PLATFORM="wayland",
                                LC_ALL="C.UTF-8")
        for name in ("DISPLAY", "LANGUAGE"):
            self.wayland_env.pop(name, None)
