#!/usr/bin/python3
"""Lines of weston's protocol log as each weston release writes them, read into their parts.

Usage: check_weston_log.py
"""

import sys

from harness import exit_status, fail_on
from harness.wayland import protocol_message

# (what, the line, its parts: time, client, 'rq' or 'ev', interface, id, name, arguments)
CASES = [
    ("weston 10, a request",
     "[2026-12-23 18:20:33.030][proto] client 0x55766a5ce9b0 rq wl_surface@17.attach("
     "wl_buffer@20, 0, 0)",
     ("2026-12-23 18:20:33.030", "0x55766a5ce9b0", "rq", "wl_surface", "17", "attach",
      "wl_buffer@20, 0, 0")),
    ("weston 10, an event",
     "[2026-12-23 18:20:33.031][proto] client 0x55766a5ce9b0 ev wl_callback@21.done(1234)",
     ("2026-12-23 18:20:33.031", "0x55766a5ce9b0", "ev", "wl_callback", "21", "done", "1234")),
    ("weston 14 names the client's process",
     "[2026-12-23 18:30:16.419][proto] client 0x55cd339008f0 (PID 10723) rq wl_surface@19.attach("
     "wl_buffer@23, 0, 0)",
     ("2026-12-23 18:30:16.419", "0x55cd339008f0", "rq", "wl_surface", "19", "attach",
      "wl_buffer@23, 0, 0")),
    ("weston 14, an event without arguments",
     "[2026-12-23 18:30:11.586][proto] client 0x556113a70890 (PID 10255) ev wl_output@13.done()",
     ("2026-12-23 18:30:11.586", "0x556113a70890", "ev", "wl_output", "13", "done", "")),
    ("a line of another scope", "[2026-12-23 18:20:33.030][log] Output 'X1' enabled", None),
    ("a message cut short", "[2026-12-23 18:20:33.030][proto] client 0x5 rq wl_surface@17.", None),
]


def main():
    failures = []
    for what, line, parts in CASES:
        found = protocol_message(line)
        if found != parts:
            failures.append(f"{what}: read {found}, not {parts}")
        else:
            print(f"{what}: {'read' if parts else 'no message'}")
    fail_on(failures)


if __name__ == "__main__":
    sys.exit(exit_status(main))
