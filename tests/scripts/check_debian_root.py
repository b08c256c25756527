#!/usr/bin/python3
"""scripts/debian-root.sh runs a command in the Debian 13 root with the tree at its own path, and
leaves no mount and no process behind: when the command succeeds, when it fails, and when the
script is stopped by a signal while the command runs. Needs root; skipped inside the root.

Usage: check_debian_root.py SOURCE_DIR
"""

import os
import signal
import subprocess
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1]))
from x_session import WAIT, Failure, run, wait_for  # noqa: E402

RELEASE = "trixie"
SKIP = 77


def leftovers(target):
    mounts = [line.split()[1] for line in Path("/proc/mounts").read_text().splitlines()
              if line.split()[1].startswith(str(target))]
    processes = []
    for process in Path("/proc").iterdir():
        try:
            if process.name.isdigit() and os.readlink(process / "root") == str(target):
                processes.append(process.name)
        except OSError:
            pass
    return mounts, processes


def check_clean(what, target):
    mounts, processes = leftovers(target)
    if mounts or processes:
        raise Failure(f"{what}: left mounts {mounts} and processes {processes}")


def main():
    if os.geteuid() != 0:
        print("skipped: entering a Debian root needs root")
        return SKIP
    if os.environ.get("GLYPHWRIGHT_DEBIAN_ROOT"):
        print("skipped: already inside a Debian root")
        return SKIP
    tree = Path(sys.argv[1]).resolve()
    script = str(tree / "scripts" / "debian-root.sh")
    cache = run([str(tree / "scripts" / "cache-dir.sh")]).stdout.strip()
    target = Path(cache) / f"debian-{RELEASE}"
    try:
        # The tree is inside at its own path; the release is the root's.
        result = run([script, RELEASE, "/bin/sh", "-c",
                      f"test -f '{tree}/scripts/test.sh' && cat /etc/debian_version"],
                     timeout=900)
        if not result.stdout.strip().startswith("13"):
            raise Failure(f"the root is Debian {result.stdout.strip()}, not 13")
        check_clean("a command that succeeds", target)
        print(f"a command that succeeds: ran in Debian {result.stdout.strip()}, nothing left")

        result = run([script, RELEASE, "/bin/false"], check=False, timeout=WAIT)
        if result.returncode != 1:
            raise Failure(f"a command that fails: the script exited {result.returncode}, not 1")
        check_clean("a command that fails", target)
        print("a command that fails: its status, nothing left")

        runner = subprocess.Popen([script, RELEASE, "/bin/sleep", "600"],
                                  stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                  stderr=subprocess.DEVNULL)
        wait_for("the command to run in the root", lambda: leftovers(target)[1])
        runner.send_signal(signal.SIGTERM)
        status = runner.wait(timeout=WAIT)
        if status != 128 + signal.SIGTERM:
            raise Failure(f"stopped by SIGTERM, the script exited {status}")
        check_clean("stopped by a signal", target)
        print("stopped by SIGTERM while its command runs: nothing left")
    except Failure as failure:
        print(f"FAIL: {failure}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
