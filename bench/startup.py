#!/usr/bin/python3
"""Times launch to first map of the main window, for glyphwright and for the least Qt program that
shows the same window, in interleaved runs under one Xvfb, and prints the medians and their ratio.

Usage: startup.py GLYPHWRIGHT BASELINE [RUNS]
"""

import os
import select
import statistics
import subprocess
import sys
import time

from Xlib import X, display


def start_x():
    read_end, write_end = os.pipe()
    server = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0",
                               "1024x768x24", "-nolisten", "tcp"], pass_fds=(write_end,))
    os.close(write_end)
    with os.fdopen(read_end) as pipe:
        if not select.select([pipe], [], [], 20)[0]:
            server.kill()
            raise RuntimeError("Xvfb did not start")
        os.environ["DISPLAY"] = ":" + pipe.readline().strip()
    return server


def time_to_map(x, program):
    root = x.screen().root
    root.change_attributes(event_mask=X.SubstructureNotifyMask)
    x.sync()
    while x.pending_events():
        x.next_event()
    start = time.perf_counter()
    process = subprocess.Popen([program], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL, env=dict(os.environ, QT_QPA_PLATFORM="xcb"))
    try:
        deadline = start + 20
        while time.perf_counter() < deadline:
            if not x.pending_events():
                select.select([x.fileno()], [], [], max(0.0, deadline - time.perf_counter()))
                continue
            event = x.next_event()
            if event.type == X.MapNotify and not event.override:
                return time.perf_counter() - start
        raise RuntimeError(f"{program} showed no window")
    finally:
        process.kill()
        process.wait()


def main():
    programs = {"glyphwright": sys.argv[1], "baseline": sys.argv[2]}
    runs = int(sys.argv[3]) if len(sys.argv) > 3 else 30
    server = start_x()
    try:
        x = display.Display()
        times = {name: [] for name in programs}
        for name, program in programs.items():  # warm the caches
            time_to_map(x, program)
        for _ in range(runs):
            for name, program in programs.items():
                times[name].append(time_to_map(x, program))
    finally:
        server.kill()
        server.wait()
    medians = {name: statistics.median(values) * 1000 for name, values in times.items()}
    print(f"launch to first map over {runs} interleaved runs each (median):")
    for name, median in medians.items():
        print(f"  {name:12} {median:7.1f} ms")
    print(f"ratio {medians['glyphwright'] / medians['baseline']:.3f} (goal <= 1.05)")


if __name__ == "__main__":
    main()
