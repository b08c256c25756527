#!/usr/bin/python3
"""A session's end, as the harness ends it: once the session has ended, so has every process of
each group it started, the group's leader and the others too, whether one of them takes a moment
to end on SIGTERM (as the document portal, which unmounts its folder first) or ignores it.

Usage: check_sessions.py
"""

import sys
import tempfile
from pathlib import Path

from harness import Session, exit_status, fail_on, group_alive, wait_for

# (what, the trap of the group's second process on SIGTERM, the file it leaves once it has ended)
MEMBERS = [
    ("a process that takes a moment to end", "trap 'sleep 1; echo > ended; exit' TERM", "ended"),
    ("a process that ignores SIGTERM", "trap '' TERM", None),
]


class Group(Session):
    """A process group: a shell and the shell it starts, which says when its trap is set."""

    def __init__(self, scratch, trap):
        super().__init__(scratch)
        self.trap = trap

    def _start(self):
        self.leader = self.spawn(
            ["sh", "-c", f"({self.trap}; echo > started; while :; do sleep 0.1; done) & wait"],
            cwd=self.scratch)
        wait_for("the group's second process", lambda: (self.scratch / "started").exists())


def main():
    failures = []
    for what, trap, left in MEMBERS:
        with tempfile.TemporaryDirectory() as scratch:
            with Group(Path(scratch), trap) as group:
                pass
            if group_alive(group.leader.pid):
                failures.append(f"{what}: still running once the session has ended")
            elif left and not (Path(scratch) / left).exists():
                failures.append(f"{what}: the session ended before it did")
            else:
                print(f"{what}: ended with the session")
    fail_on(failures)


if __name__ == "__main__":
    sys.exit(exit_status(main))
