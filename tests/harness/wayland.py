"""weston nested in an X server of a test's own, and weston's protocol log read back."""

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
