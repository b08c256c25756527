"""GNOME's own compositor, mutter: headless on Wayland, typed into through its RemoteDesktop D-Bus
API; on Wayland nested in an X server of a test's own, whose pictures show what it draws; or as the
window manager of an X server of a test's own."""

import os
import pathlib
import time

from gi.repository import Gio, GLib

from harness import WAIT, Session, run, wait_for
from harness.x11 import XSession

# Linux's key codes (input-event-codes.h) of what the tests type, on the US keyboard that mutter
# starts with; a character typed with Shift is marked so.
KEYS = {
    **{letter: code for code, letter in enumerate("qwertyuiop", 16)},
    **{letter: code for code, letter in enumerate("asdfghjkl", 30)},
    **{letter: code for code, letter in enumerate("zxcvbnm", 44)},
    **{digit: code for code, digit in enumerate("1234567890", 2)},
    "-": 12, ".": 52, "/": 53, "escape": 1, "tab": 15, "return": 28, "ctrl": 29, "shift": 42,
    "alt": 56, "f4": 62, "up": 103, "down": 108,
}
SHIFTED = {"_": "-"}

# The platform themes a GNOME user's Qt programs may have, and what sets each.
GNOME = {"XDG_CURRENT_DESKTOP": "GNOME"}
PLATFORM_THEMES = [
    ("no platform theme", {}),
    ("GTK's theme", GNOME),
    ("the portal's theme", {**GNOME, "QT_QPA_PLATFORMTHEME": "xdgdesktopportal"}),
]


class MutterSession(Session):
    """mutter headless on Wayland, with one virtual monitor, in a runtime folder and on a session
    bus of its own, as GNOME runs: programs started with `env` run on it. What the bus starts
    (the portal, its backends, the accessibility bus) knows the session for a Wayland one, as
    GNOME's portal backend needs, and writes into `services_log`, with `services_env` added to
    its environment. With `protocol_log`, mutter logs its Wayland protocol into the file
    `protocol_log` names."""

    DISPLAY = "glyphwright-gnome"

    def __init__(self, scratch, services_env=None, protocol_log=False):
        super().__init__(scratch)
        self.services_env = services_env or {}
        self.services_log = scratch / "services.log"
        self.protocol_log = scratch / "mutter.log" if protocol_log else None

    def _start(self):
        runtime = self.scratch / "runtime"
        runtime.mkdir(mode=0o700)
        self.env = dict(os.environ, XDG_RUNTIME_DIR=str(runtime), WAYLAND_DISPLAY=self.DISPLAY,
                        XDG_SESSION_TYPE="wayland", QT_QPA_PLATFORM="wayland")
        for name in ("DISPLAY", "XDG_CURRENT_DESKTOP", "QT_QPA_PLATFORMTHEME", "WAYLAND_DEBUG"):
            self.env.pop(name, None)
        with open(self.services_log, "wb") as log:
            self.env["DBUS_SESSION_BUS_ADDRESS"] = self.start_bus(
                dict(self.env, **self.services_env), output=log)
        mutter = ["mutter", "--headless", "--wayland", "--no-x11", "--virtual-monitor",
                  "1280x1024", "--wayland-display", self.DISPLAY]
        if self.protocol_log:
            with open(self.protocol_log, "wb") as log:
                self.spawn(mutter, env=dict(self.env, WAYLAND_DEBUG="1"), stderr=log)
        else:
            self.spawn(mutter, env=self.env)
        socket = runtime / self.DISPLAY
        self.wait_for("mutter's socket", socket.exists)
        self.keyboard = RemoteKeyboard(self.env["DBUS_SESSION_BUS_ADDRESS"])

    def key(self, combination):
        self.keyboard.key(combination)

    def type(self, text):
        for character in text:
            self.keyboard.key(f"shift+{SHIFTED[character]}" if character in SHIFTED
                              else character)


class RemoteKeyboard:
    """A keyboard of mutter's RemoteDesktop API, as a remote desktop client has one."""

    SERVICE = "org.gnome.Mutter.RemoteDesktop"

    def __init__(self, address):
        self.bus = Gio.DBusConnection.new_for_address_sync(
            address, Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT |
            Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION, None, None)
        self.session = wait_for("mutter's remote desktop", self._create_session)
        self._call(self.session, "Start")
        # mutter makes its virtual keyboard on the first key, which is lost: a key that does
        # nothing goes first.
        self.key("shift")

    def _create_session(self):
        try:
            return self._call("/org/gnome/Mutter/RemoteDesktop", "CreateSession",
                              interface=self.SERVICE)[0]
        except GLib.Error:
            return None  # mutter has not taken its name on the bus yet

    def _call(self, path, method, arguments=None, interface=SERVICE + ".Session"):
        return self.bus.call_sync(self.SERVICE, path, interface, method, arguments, None,
                                  Gio.DBusCallFlags.NONE, WAIT * 1000, None).unpack()

    def key(self, combination):
        """Presses the keys of a combination such as "ctrl+o" in turn, and lets them go in the
        reverse order."""
        codes = [KEYS[name] for name in combination.lower().split("+")]
        for code, pressed in [(code, True) for code in codes] + \
                             [(code, False) for code in reversed(codes)]:
            self._call(self.session, "NotifyKeyboardKeycode", GLib.Variant("(ub)", (code, pressed)))
        # Key repeat would begin after 0.5 s of a key held; each key is let go long before.
        time.sleep(0.02)


class MutterX11Session(XSession):
    """An X server of a test's own with mutter as its window manager, as GNOME on X11 runs: the
    services its bus starts know the session for an X11 one (GNOME's portal backend offers only
    settings to a session it does not know)."""

    def __init__(self, scratch, bus_env=None):
        super().__init__(scratch, window_manager=False,
                         bus_env={"XDG_SESSION_TYPE": "x11", **(bus_env or {})})

    def _start(self):
        super()._start()
        self.spawn(["mutter", "--x11", "--replace"], env=self.env)
        self.wait_for("mutter on X11", lambda: self.window_manager_name() == "Mutter")

    def window_manager_name(self):
        """The name the running window manager gives itself, if one runs."""
        x = self.connection()
        check = x.intern_atom("_NET_SUPPORTING_WM_CHECK")
        found = x.screen().root.get_full_property(check, 0)
        if not found:
            return None
        window = x.create_resource_object("window", found.value[0])
        name = window.get_full_property(x.intern_atom("_NET_WM_NAME"), 0)
        return name.value.decode() if name else None


class MutterNestedSession(XSession):
    """mutter on Wayland, drawing its screen into a window of an X server of the test's own, as a
    monitor of the X server's size: programs started with `program_env` run on its Wayland
    display, keys typed into the X server (`xdotool`) reach the window mutter gives them to, and
    `picture` shows its screen."""

    DISPLAY = "glyphwright-nested"

    def __init__(self, scratch):
        super().__init__(scratch, window_manager=False, bus_env={"XDG_SESSION_TYPE": "wayland"},
                         screen="1280x1024")
        self.program_env = None

    def _start(self):
        super()._start()
        width, height = self.size()
        # Without the animations of windows coming and going, a picture shows a window whole or
        # not at all.
        self.spawn(["mutter", "--nested", "--wayland", "--no-x11", "--wayland-display",
                    self.DISPLAY],
                   env=dict(self.env, MUTTER_DEBUG_DUMMY_MODE_SPECS=f"{width}x{height}",
                            MUTTER_DEBUG_DISABLE_ANIMATIONS="1"))
        socket = pathlib.Path(self.env["XDG_RUNTIME_DIR"]) / self.DISPLAY
        self.wait_for("mutter's socket", socket.exists)
        self.program_env = dict(self.env, WAYLAND_DISPLAY=self.DISPLAY, QT_QPA_PLATFORM="wayland",
                                XDG_SESSION_TYPE="wayland")
        del self.program_env["DISPLAY"]
        # The pointer out of the way, in the screen's bottom right corner, which no window
        # reaches and `picture` paints over.
        self.xdotool("mousemove", str(width - 1), str(height - 1))

    def size(self):
        screen = self.connection().screen()
        return screen.width_in_pixels, screen.height_in_pixels

    def picture(self, name):
        """A picture of mutter's screen, the pointer painted over: its path."""
        width, height = self.size()
        path = self.scratch / f"{name}.png"
        run(["import", "-window", "root", "-crop", f"{width}x{height}+0+0", "+repage", str(path)],
            env=self.env)
        run(["convert", str(path), "-fill", "black", "-draw",
             f"rectangle {width - 40},{height - 40} {width},{height}", str(path)])
        return path
