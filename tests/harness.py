"""What the end-to-end tests, the packaging tests and the start-up benchmark share: an X server of
their own, with a window manager (or a Wayland compositor in it) and a session bus as on a
desktop; windows found by title and keys typed into them; Wine prefixes; waits that always end;
scratch folders; and one way to report a failure. CTest hands this folder on in PYTHONPATH."""

import importlib
import os
import pwd
import re
import select
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
from pathlib import Path

from Xlib import X, display, protocol

WAIT = 20  # seconds for any one thing to happen
SKIP = 77  # the exit status with which CTest counts a test as skipped
TITLE = "Glyphwright by Tarmelly"  # the main window's
QUIT_BOUND = 10  # seconds a program has to end once asked to
QUIT_RUNS = 40  # programs started afresh and ended, for each way of ending one


class Failure(Exception):
    pass


class Skip(Exception):
    """The test cannot run here; it says why."""


def run(argv, timeout=WAIT, check=True, **kwargs):
    try:
        result = subprocess.run(argv, stdin=subprocess.DEVNULL, capture_output=True, text=True,
                                timeout=timeout, **kwargs)
    except subprocess.TimeoutExpired:
        raise Failure(f"{argv[0]} did not finish within {timeout} s") from None
    if check and result.returncode != 0:
        raise Failure(f"{' '.join(map(str, argv))} exited with {result.returncode}:\n"
                      f"{result.stdout}{result.stderr}")
    return result


def wait_for(what, probe, timeout=WAIT):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = probe()
        if value:
            return value
        time.sleep(0.05)
    raise Failure(f"timed out waiting for {what}")


def exit_status(test):
    """Runs `test()`; the exit status for the test runner, its failure or skip printed. Stopped
    by the runner's timeout, the test still stops what it started and removes its scratch."""
    signal.signal(signal.SIGTERM, lambda *_: sys.exit("FAIL: stopped from outside"))
    try:
        test()
    except Skip as skip:
        print(f"skipped: {skip}")
        return SKIP
    except Failure as failure:
        print(f"FAIL: {failure}", file=sys.stderr)
        return 1
    return 0


def fail_on(failures):
    """Fails with every failed case of a table, if any failed."""
    if failures:
        raise Failure("\n".join([f"{len(failures)} cases failed:", *failures]))


def in_scratch(prefix, test):
    """Runs `test(scratch)` with a scratch folder of its own, removed after; the exit status for
    the test runner."""
    scratch = Path(tempfile.mkdtemp(prefix=prefix))
    try:
        return exit_status(lambda: test(scratch))
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


def run_in_scratch(prefix, test):
    """Runs `test(scratch, font)` with a scratch folder of its own, removed after, holding a
    300-byte font file whose glyph 65 lies at 1114; the exit status for the test runner."""
    def with_font(scratch):
        font = scratch / "font.89y"
        header = bytearray(b"\xa5" * 300)
        header[176], header[178] = 8, 0
        font.write_bytes(header)
        test(scratch, font)
    return in_scratch(prefix, with_font)


def wait_for_exit(process, what):
    """The exit status of a process that should end within the wait."""
    try:
        return process.wait(timeout=WAIT)
    except subprocess.TimeoutExpired:
        raise Failure(f"{what}: still running {WAIT} s later") from None


def check_exit(program, what):
    status = wait_for_exit(program, what)
    if status != 0:
        raise Failure(f"{what}: the program ended with {status}")
    print(f"{what}: ended with 0")


def quit_loop(runs, ways, where=lambda process: ""):
    """Ends the program `runs` times in each of `ways`, a name for each way and a function that
    starts the program afresh, asks it to end that way and returns the process and the time it
    asked. Fails unless every run ended with 0 within QUIT_BOUND seconds; `where` tells where a
    program that did not end hangs."""
    times, failures = {how: [] for how in ways}, []
    for number in range(runs):
        for how, start_and_end in ways.items():
            process, asked = start_and_end()
            what = f"{how}, run {number + 1}"
            try:
                status = process.wait(timeout=QUIT_BOUND)
            except subprocess.TimeoutExpired:
                failures.append(f"{what}: still running {QUIT_BOUND} s later{where(process)}")
                process.kill()
                process.wait()
                continue
            if status != 0:
                failures.append(f"{what}: the program ended with {status}")
            else:
                times[how].append(time.monotonic() - asked)
    for how, seconds in times.items():
        print(f"{how}: {len(seconds)} of {runs} runs ended with 0, slowest after "
              f"{max(seconds, default=0):.2f} s")
    if failures:
        raise Failure(f"{len(failures)} runs did not end with 0: {failures}")


class XSession:
    """An X server of its own with a small window manager and a session bus, as on a desktop;
    everything started in it is stopped on exit."""

    def __init__(self, scratch, window_manager=True):
        self.processes = []
        self.scratch = scratch
        self.window_manager = window_manager
        self.x = None  # the tests' own connection to the server, once opened

    def __enter__(self):
        try:
            self._start()
        except BaseException:
            self.__exit__(None, None, None)
            raise
        return self

    def _start(self):
        read_end, write_end = os.pipe()
        self.spawn(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1024x768x24",
                    "-nolisten", "tcp"], pass_fds=(write_end,))
        os.close(write_end)
        number = self.first_line(read_end, "Xvfb")
        # A session bus of its own, as a desktop has: Qt asks it for the accessibility bus, and
        # without one libdbus leaks on the error path, which the sanitizers report.
        read_end, write_end = os.pipe()
        self.spawn(["dbus-daemon", "--session", "--nofork", "--nosyslog",
                    f"--print-address={write_end}"], pass_fds=(write_end,))
        os.close(write_end)
        bus = self.first_line(read_end, "dbus-daemon")
        runtime = self.scratch / "runtime"
        runtime.mkdir(mode=0o700)
        self.env = dict(os.environ, DISPLAY=f":{number}", DBUS_SESSION_BUS_ADDRESS=bus,
                        QT_QPA_PLATFORM="xcb", XDG_RUNTIME_DIR=str(runtime))
        self.env.pop("WAYLAND_DISPLAY", None)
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
        if self.x is None:
            self.x = display.Display(self.env["DISPLAY"])
        target = self.x.create_resource_object("window", window)
        # Source 2: the request comes from the user, as through a close box or a pager.
        request = protocol.event.ClientMessage(
            window=target, client_type=self.x.intern_atom("_NET_CLOSE_WINDOW"),
            data=(32, [X.CurrentTime, 2, 0, 0, 0]))
        self.x.screen().root.send_event(
            request, event_mask=X.SubstructureRedirectMask | X.SubstructureNotifyMask)
        self.x.sync()

    def xdotool(self, *args, check=True):
        """Runs xdotool in the session: keys, the pointer, windows. Its output; with `check`
        false, empty where it failed."""
        return run(["xdotool", *args], check=check, env=self.env).stdout

    def windows(self, title):
        """The mapped windows whose title is exactly `title`."""
        return self.xdotool("search", "--onlyvisible", "--name", f"^{re.escape(title)}$",
                            check=False).split()

    def find_window(self, title):
        """The window whose title is exactly `title`, once it is mapped."""
        return int(wait_for(f"the window {title!r}", lambda: self.windows(title))[0])

    @staticmethod
    def first_line(fd, what):
        with os.fdopen(fd) as pipe:
            ready, _, _ = select.select([pipe], [], [], WAIT)
            line = pipe.readline().strip() if ready else ""
        if not line:
            raise Failure(f"{what} did not start")
        return line

    def spawn(self, argv, **kwargs):
        """Starts a process in a process group of its own, so that what it starts in turn
        (the bus activates services) is stopped with it."""
        kwargs.setdefault("stdout", subprocess.DEVNULL)
        kwargs.setdefault("stderr", subprocess.DEVNULL)
        process = subprocess.Popen(argv, stdin=subprocess.DEVNULL, start_new_session=True,
                                   **kwargs)
        self.processes.append(process)
        return process

    @staticmethod
    def wait_for(what, probe):
        return wait_for(what, probe)

    def __exit__(self, *_):
        if self.x is not None:
            self.x.close()
            self.x = None
        for process in reversed(self.processes):
            if process.returncode is not None:
                continue  # reaped already, its group id may no longer be ours
            for sig in (signal.SIGTERM, signal.SIGKILL):
                try:
                    os.killpg(process.pid, sig)
                    process.wait(timeout=5)
                    break
                except ProcessLookupError:
                    break
                except subprocess.TimeoutExpired:
                    pass


class Desktop:
    """The session seen as a screen reader sees it: the program's objects on the accessibility
    bus."""

    def __init__(self, session):
        self.session = session
        # The accessibility library finds its bus through the session's, when first used.
        os.environ.update(session.env)
        self.atspi = importlib.import_module("pyatspi")

    def names(self, *roles):
        """The names of the program's accessible objects in these roles."""
        def walk(accessible):
            yield accessible
            for child in accessible:
                if child is not None:
                    yield from walk(child)
        for app in self.atspi.Registry.getDesktop(0):
            if app is not None and app.name == "glyphwright":
                return [a.name for a in walk(app) if a.getRole() in roles]
        return []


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
        self.wayland_env = dict(self.env, WAYLAND_DISPLAY=self.SOCKET, QT_QPA_PLATFORM="wayland")
        self.wayland_env.pop("DISPLAY")


# Every Wine command runs through the project's own runner, which makes the prefix on first use.
WINE_SH = Path(__file__).resolve().parents[1] / "windows" / "wine.sh"
WINE_SETUP = 120  # seconds for Wine to make a prefix, or for an installer to install


class WinePrefix:
    """A Wine prefix of a test's own: `make` makes it, or `copy` clones one already made, which
    is faster."""

    def __init__(self, path, env=None):
        self.path = path
        self.env = env or os.environ
        self.drive_c = path / "drive_c"
        # Wine names the user's folder after USER.
        user = self.env.get("USER") or pwd.getpwuid(os.getuid()).pw_name
        self.user_dir = self.drive_c / "users" / user

    def program_folder(self, kind):
        """Where the installer puts the program for the current "user" or for the "machine"."""
        if kind == "user":
            return self.user_dir / "AppData" / "Local" / "Programs" / "Glyphwright"
        return self.drive_c / "Program Files" / "Glyphwright"

    def start_menu_folder(self, kind):
        start_menu = Path("Microsoft", "Windows", "Start Menu", "Programs", "Glyphwright")
        if kind == "user":
            return self.user_dir / "AppData" / "Roaming" / start_menu
        return self.drive_c / "ProgramData" / start_menu

    def command(self, *argv):
        """`argv` (wine, wineserver, ...) as it runs in this prefix."""
        return [str(WINE_SH), str(self.path), *map(str, argv)]

    def run(self, *argv, timeout=WINE_SETUP, check=True):
        return run(self.command(*argv), timeout=timeout, check=check, env=self.env)

    def make(self):
        self.settle()
        return self

    def copy(self, path):
        self.settle()
        shutil.copytree(self.path, path, symlinks=True)
        return WinePrefix(path, self.env)

    def set_windows_version(self, version):
        """The Windows version Wine reports to programs started from now on: win7, win81, win10."""
        self.run("wine", "reg", "add", r"HKCU\Software\Wine", "/v", "Version", "/d", version,
                 "/f")
        self.settle()

    def settle(self):
        """Waits until Wine has ended every program and written its registry to disk."""
        self.run("wineserver", "--wait")

    def stop(self):
        if (self.path / ".ready").exists():
            run(self.command("wineserver", "--kill"), check=False, env=self.env)

    def registry(self, hive):
        """The keys of the machine's ("system") or the user's ("user") registry, each with its
        values: a string as it is, another kind as Wine writes it ("dword:00000001"). What Wine
        keeps of when a key was written is left out."""
        self.settle()
        keys, values, pending = {}, None, ""
        for line in (self.path / f"{hive}.reg").read_text(errors="replace").splitlines():
            line = pending + line
            pending = line[:-1] if line.endswith("\\") else ""
            if pending:
                continue
            if header := re.match(r"^\[(.*)\](?: \d+)?$", line):
                values = keys.setdefault(header[1].replace("\\\\", "\\"), {})
            elif values is not None and (value := re.match(r'^("(?:[^"\\]|\\.)*"|@)=(.*)$', line)):
                values[unquote(value[1])] = unquote(value[2])
        return keys


def unquote(text):
    """A registry file's quoted string as it is; anything else unchanged."""
    if len(text) >= 2 and text[0] == text[-1] == '"':
        return re.sub(r"\\(.)", r"\1", text[1:-1])
    return text


def windows_path(path):
    """The path on Wine's drive Z:, the host's root."""
    return "Z:" + str(path).replace("/", "\\")


def pe_field(data, offset, kind):
    """A field of a Windows program's or DLL's headers, `offset` bytes past its PE signature."""
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    return struct.unpack_from(kind, data, pe + offset)[0]


def pe_signature_size(path):
    """The size of a 64-bit Windows program's Authenticode signature: 0 when it has none."""
    # The security entry of the optional header's data directories.
    return pe_field(path.read_bytes(), 24 + 112 + 4 * 8 + 4, "<I")
