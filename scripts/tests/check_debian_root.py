#!/usr/bin/python3
"""scripts/debian-root.sh runs a command in the Debian 13 root with the tree at its own path; its
mounts never reach the host, and it leaves no mount and no process behind: when the command
succeeds, when it fails, and when the script is stopped by a signal while the command runs. What
signing needs reaches the command: the certificate, read-only, and the password, which no command
line holds, inside the root or outside. Needs root; skipped inside the root, and while another
run holds it.

Usage: check_debian_root.py SOURCE_DIR
"""

import fcntl
import hashlib
import os
import secrets
import signal
import subprocess
import sys
import tempfile
from pathlib import Path

from harness import WAIT, Failure, Skip, exit_status, run, wait_for

RELEASE = "trixie"
# Long enough to be stopped, and told apart from anything else in the root.
SLEEPER = ["/bin/sleep", "613"]


def host_mounts(target):
    return [line.split()[1] for line in Path("/proc/mounts").read_text().splitlines()
            if line.split()[1].startswith(str(target))]


def processes(target, argv=None):
    """The processes whose root is the Debian root; those running `argv` if given."""
    found = []
    for process in Path("/proc").iterdir():
        try:
            if not process.name.isdigit() or os.readlink(process / "root") != str(target):
                continue
            command = (process / "cmdline").read_bytes().split(b"\0")[:-1]
        except OSError:
            continue
        if argv is None or command == [a.encode() for a in argv]:
            found.append(process.name)
    return found


def check_clean(what, target):
    mounts, left = host_mounts(target), processes(target)
    if mounts or left:
        raise Failure(f"{what}: left mounts {mounts} and processes {left}")


def busy(lock):
    """Whether another run holds the root now."""
    with open(lock, "a") as file:
        try:
            fcntl.flock(file, fcntl.LOCK_EX | fcntl.LOCK_NB)
        except BlockingIOError:
            return True
    return False


# Run in the root, by bash, with what a root just made has: what the command finds of the
# certificate and the password, on one line, and then it waits to be stopped. The password is
# read from the environment by builtins alone, so that the probe puts it on no command line.
SIGNING_PROBE = r"""
pfx=$(sha256sum < "$GLYPHWRIGHT_SIGN_PFX" | cut -d' ' -f1)
if (: >> "$GLYPHWRIGHT_SIGN_PFX") 2>/dev/null; then mode=writable; else mode=read-only; fi
password=$(printf %s "$GLYPHWRIGHT_SIGN_PASSWORD" | sha256sum | cut -d' ' -f1)
holding=0
for line in /proc/[0-9]*/cmdline; do
    while IFS= read -r -d '' argument; do
        [[ $argument == *"$GLYPHWRIGHT_SIGN_PASSWORD"* ]] && holding=$((holding + 1))
    done < "$line" 2>/dev/null
done
echo "$pfx $mode $password $holding"
exec sleep 613
"""


def command_lines_holding(text):
    """The processes of this machine whose command line holds `text`."""
    found = []
    for path in Path("/proc").glob("[0-9]*/cmdline"):
        try:
            if text.encode() in path.read_bytes():
                found.append(path.parent.name)
        except OSError:
            pass  # gone while it was read
    return found


def check_signing(script, target):
    """The certificate and its password, given to the script as a release engineer gives them,
    reach the command in the root."""
    token = secrets.token_hex(8)
    password = f"pass word '$(touch /tmp/ran-{token})' \n{token}"
    with tempfile.TemporaryDirectory() as scratch:
        pfx = Path(scratch) / "signer.pfx"
        pfx.write_bytes(secrets.token_bytes(512))
        env = dict(os.environ, GLYPHWRIGHT_SIGN_PFX=str(pfx), GLYPHWRIGHT_SIGN_PASSWORD=password)
        runner = subprocess.Popen([script, RELEASE, "bash", "-c", SIGNING_PROBE], env=env,
                                  stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                  stderr=subprocess.DEVNULL, text=True)
        try:
            found = runner.stdout.readline().split()
            outside = command_lines_holding(token)
            wanted = [hashlib.sha256(pfx.read_bytes()).hexdigest(), "read-only",
                      hashlib.sha256(password.encode()).hexdigest(), "0"]
            if found != wanted:
                raise Failure(f"in the root, the certificate, its mount and the password, and the "
                              f"command lines holding it: {found}, not {wanted}")
            if outside:
                raise Failure(f"outside the root, processes {outside} hold the password on "
                              f"their command lines")
            runner.send_signal(signal.SIGTERM)
            runner.wait(timeout=WAIT)
        finally:
            if runner.poll() is None:
                runner.kill()
                runner.wait()
    check_clean("signing", target)
    print("signing: the certificate read-only in the root, the password there whole, and on no "
          "command line inside or outside; nothing left")


def check(tree):
    if os.geteuid() != 0:
        raise Skip("entering a Debian root needs root")
    if os.environ.get("GLYPHWRIGHT_DEBIAN_ROOT"):
        raise Skip("already inside a Debian root")
    script = str(tree / "scripts" / "debian-root.sh")
    cache = Path(run([str(tree / "scripts" / "cache-dir.sh")]).stdout.strip()).resolve()
    target = cache / f"debian-{RELEASE}"
    if busy(cache / f".debian-{RELEASE}.lock"):
        raise Skip("another run is in the Debian root")
    try:
        # The tree is inside at its own path; the release is the root's. Its standard output is
        # the command's alone, also when the root is made first.
        result = run([script, RELEASE, "/bin/sh", "-c",
                      f"test -f '{tree}/scripts/test.sh' && cat /etc/debian_version"],
                     timeout=900)
        if not result.stdout.startswith("13") or result.stdout.count("\n") != 1:
            raise Failure(f"the root says it is Debian {result.stdout!r}, not 13")
        check_clean("a command that succeeds", target)
        print(f"a command that succeeds: ran in Debian {result.stdout.strip()}, nothing left")

        result = run([script, RELEASE, "/bin/false"], check=False, timeout=WAIT)
        if result.returncode != 1:
            raise Failure(f"a command that fails: the script exited {result.returncode}, not 1")
        check_clean("a command that fails", target)
        print("a command that fails: its status, nothing left")

        # While it runs, the host still sees its own build folder and no mount of the root's.
        marker = tree / "build" / ".host"
        marker.parent.mkdir(exist_ok=True)
        marker.touch()
        runner = subprocess.Popen([script, RELEASE, *SLEEPER], stdin=subprocess.DEVNULL,
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            wait_for("the command to run in the root", lambda: processes(target, SLEEPER))
            if not marker.exists() or host_mounts(target):
                raise Failure(f"the root's mounts reach the host: {host_mounts(target)}, the "
                              f"host's build folder {'seen' if marker.exists() else 'covered'}")
            runner.send_signal(signal.SIGTERM)
            status = runner.wait(timeout=WAIT)
        finally:
            marker.unlink(missing_ok=True)
            if runner.poll() is None:
                runner.kill()
                runner.wait()
        if status != 128 + signal.SIGTERM:
            raise Failure(f"stopped by SIGTERM, the script exited {status}")
        check_clean("stopped by a signal", target)
        print("while it runs, its mounts stay off the host; stopped by SIGTERM: nothing left")
        check_signing(script, target)
    except subprocess.TimeoutExpired as timeout:
        raise Failure(str(timeout)) from None


def main():
    return exit_status(lambda: check(Path(sys.argv[1]).resolve()))


if __name__ == "__main__":
    sys.exit(main())
