#!/usr/bin/python3
"""Times launch to the first map of the main window, and reads the memory the process holds at
that moment, for glyphwright and for the least Qt program that shows the same window, in
interleaved runs: on X11 (Xvfb, no window manager) and on Wayland (weston in Xvfb, where the
least program has Qt's own frame). Prints the medians and their ratios.

Usage: startup.py GLYPHWRIGHT BASELINE [PAIRS]
"""

import re
import statistics
import subprocess
import sys
import tempfile
import time
from datetime import datetime
from pathlib import Path

from harness import WAIT
from harness.wayland import WestonSession, protocol_message
from harness.x11 import MapWatch, XSession

GOALS = {"X11": (1.02, 1.01), "Wayland": (1.05, None)}  # start-up, memory


def resident_kib(pid):
    status = Path(f"/proc/{pid}/status").read_text()
    return int(re.search(r"^VmRSS:\s+(\d+) kB", status, re.M).group(1))


def launch(program, env):
    # Neither talks to a session bus, which would time the bus as well.
    env = {k: v for k, v in env.items() if k not in ("DBUS_SESSION_BUS_ADDRESS",
                                                      "QT_WAYLAND_DECORATION")}
    return subprocess.Popen([program], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL, env=env)


def stop(process):
    process.kill()
    process.wait()


class OnX11:
    """The first map of a window that is not a menu or tooltip, as the X server reports it."""

    def __init__(self, session):
        self.env = session.env
        self.maps = MapWatch(session)

    def run(self, program):
        self.maps.forget()
        start = time.perf_counter()
        process = launch(program, self.env)
        try:
            if self.maps.next_map(start + WAIT):
                return time.perf_counter() - start, resident_kib(process.pid)
            raise RuntimeError(f"{program} showed no window on X11")
        finally:
            stop(process)


class OnWayland:
    """The first buffer on the program's toplevel, which maps it, as weston's protocol log says
    and dates it."""

    def __init__(self, session):
        self.env = session.wayland_env
        self.log = session.protocol_log

    def run(self, program):
        offset = self.log.stat().st_size
        start = time.time()
        process = launch(program, self.env)
        try:
            deadline = time.monotonic() + WAIT
            while time.monotonic() < deadline:
                mapped = self.first_map(offset)
                if mapped:
                    return mapped - start, resident_kib(process.pid)
                time.sleep(0.002)
            raise RuntimeError(f"{program} showed no window on Wayland")
        finally:
            stop(process)

    def first_map(self, offset):
        """When the first client to ask for a toplevel from `offset` on gave it a buffer."""
        with open(self.log, "rb") as log:
            log.seek(offset)
            lines = log.read().decode(errors="replace").splitlines()
        client = None
        for line in lines:
            message = protocol_message(line)
            if not message or message[2] != "rq":
                continue
            stamp, who, _, _, _, request, args = message
            if client is None and request == "get_toplevel":
                client = who
            elif who == client and request == "attach" and args.startswith("wl_buffer@"):
                return datetime.strptime(stamp, "%Y-%m-%d %H:%M:%S.%f").timestamp()
        return None


def measure(platform, programs, pairs):
    times = {name: [] for name in programs}
    memory = {name: [] for name in programs}
    for name, program in programs.items():  # warm the caches
        platform.run(program)
    for _ in range(pairs):
        for name, program in programs.items():
            seconds, kib = platform.run(program)
            times[name].append(seconds)
            memory[name].append(kib)
    return ({name: statistics.median(values) for name, values in times.items()},
            {name: statistics.median(values) for name, values in memory.items()})


def report(title, pairs, times, memory, goals):
    print(f"{title}: launch to first map, and memory then, over {pairs} interleaved pairs "
          f"(medians):")
    for name in times:
        print(f"  {name:12} {times[name] * 1000:7.1f} ms {memory[name] / 1024:7.1f} MiB")
    start_goal, memory_goal = goals
    line = (f"  start-up ratio {times['glyphwright'] / times['baseline']:.3f} "
            f"(goal <= {start_goal}), memory ratio "
            f"{memory['glyphwright'] / memory['baseline']:.3f}")
    print(line + (f" (goal <= {memory_goal})" if memory_goal else ""))


def main():
    programs = {"glyphwright": sys.argv[1], "baseline": sys.argv[2]}
    pairs = int(sys.argv[3]) if len(sys.argv) > 3 else 25
    with tempfile.TemporaryDirectory(prefix="glyphwright-startup-") as scratch:
        for title, session_type, platform_type in (("X11", XSession, OnX11),
                                                   ("Wayland", WestonSession, OnWayland)):
            folder = Path(scratch) / title
            folder.mkdir()
            kwargs = {"window_manager": False} if session_type is XSession else {}
            with session_type(folder, **kwargs) as session:
                times, memory = measure(platform_type(session), programs, pairs)
            report(title, pairs, times, memory, GOALS[title])


if __name__ == "__main__":
    main()
