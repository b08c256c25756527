"""KDE's own compositor, KWin, on Wayland, in a KDE session: drawing its screen into a window of an
X server of a test's own, whose pictures show what it draws and whose keys reach the window KWin
gives them to."""

import re
import shutil
from pathlib import Path

from harness import Failure, run
from harness.x11 import XSession


class KWinSession(XSession):
    """KWin on Wayland, its screen the size of the X server's, in a session that names itself
    KDE's as Plasma's does: programs started with `program_env` run on it as under Plasma.
    `version` is the major version of the KDE installed."""

    DISPLAY = "glyphwright-kde"

    def __init__(self, scratch):
        super().__init__(scratch, window_manager=False, screen="1280x1024")
        self.program_env = None

    def _start(self):
        installed = shutil.which("kwin_wayland")
        if not installed:
            raise Failure("KWin is not installed: scripts/deps.sh test installs it")
        # KWin carries a file capability, which a container may refuse to grant: a copy carries
        # none. It keeps its name, by which it finds its own platform plugin.
        kwin = self.scratch / "kwin" / "kwin_wayland"
        kwin.parent.mkdir()
        shutil.copy(installed, kwin)
        self.version = int(re.search(r"(\d+)\.", run([str(kwin), "--version"]).stdout)[1])
        self.desktop = {"XDG_CURRENT_DESKTOP": "KDE", "KDE_SESSION_VERSION": str(self.version),
                        "KDE_FULL_SESSION": "true", "XDG_SESSION_TYPE": "wayland"}
        self.bus_env = self.desktop
        super()._start()
        width, height = (int(size) for size in self.screen.split("x"))
        self.log = self.scratch / "kwin.log"
        with open(self.log, "wb") as log:
            self.spawn([str(kwin), "--x11-display", self.env["DISPLAY"], "--socket", self.DISPLAY,
                        "--width", str(width), "--height", str(height), "--no-lockscreen",
                        "--no-global-shortcuts"],
                       env=dict(self.env, **self.desktop), stdout=log, stderr=log)
        socket = Path(self.env["XDG_RUNTIME_DIR"]) / self.DISPLAY
        self.wait_for("KWin's socket", socket.exists)
        self.program_env = dict(self.env, **self.desktop, WAYLAND_DISPLAY=self.DISPLAY,
                                QT_QPA_PLATFORM="wayland")
        for name in ("DISPLAY", "QT_QPA_PLATFORMTHEME", "LANGUAGE"):
            self.program_env.pop(name, None)

    def picture(self, path):
        """A picture of KWin's screen, at `path`."""
        run(["import", "-window", "root", str(path)], env=self.env)
        return path


def theme_for_qt6():
    """Whether KDE's own platform theme for Qt 6 is installed, which gives KDE's own dialogs."""
    plugins = Path(run(["qtpaths6", "--query", "QT_INSTALL_PLUGINS"]).stdout.strip())
    return any((plugins / "platformthemes").glob("KDEPlasmaPlatformTheme*"))
