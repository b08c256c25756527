"""What every test script and the start-up benchmark share: commands run with a bound, waits that
always end, scratch folders, sessions whose processes all end with them, and one way to report a
failure. The desktops they run on are in modules of their own: x11 (an X server, its window
manager, the accessibility bus), wayland (weston, and the protocol logs of weston and of
programs), gnome (GNOME's compositor, mutter) and wine (prefixes, the registry, program headers).
CTest puts the folder above this package on PYTHONPATH."""

import os
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time
from pathlib import Path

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


def own_home(env, home):
    """`env` with the folder `home` as the home folder, and the XDG folders for configuration,
    data, caches and state in it, where the user sets none."""
    env = dict(env, HOME=str(home))
    for name in ("XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"):
        env.pop(name, None)
    return env


def left_in(home):
    """Every file and folder under a home folder of a test's own, as paths relative to it."""
    return sorted(str(path.relative_to(home)) for path in Path(home).rglob("*"))


class Session:
    """Processes started for a test, each in a process group of its own, stopped with everything
    they started when the session ends; `_start` starts them."""

    def __init__(self, scratch):
        self.processes = []
        self.scratch = scratch

    def __enter__(self):
        try:
            self._start()
        except BaseException:
            self.__exit__(None, None, None)
            raise
        return self

    def _start(self):
        raise NotImplementedError

    def spawn(self, argv, **kwargs):
        """Starts a process in a process group of its own, so that what it starts in turn
        (the bus activates services) is stopped with it."""
        for stream in ("stdin", "stdout", "stderr"):
            kwargs.setdefault(stream, subprocess.DEVNULL)
        process = subprocess.Popen(argv, start_new_session=True, **kwargs)
        self.processes.append(process)
        return process

    def start_bus(self, env, output=subprocess.DEVNULL):
        """Starts a session bus, as a desktop has one; its address. The services it starts get
        `env`, and write to `output`."""
        read_end, write_end = os.pipe()
        self.spawn(["dbus-daemon", "--session", "--nofork", "--nosyslog",
                    f"--print-address={write_end}"], pass_fds=(write_end,), env=env,
                   stdout=output, stderr=output)
        os.close(write_end)
        return self.first_line(read_end, "dbus-daemon")

    @staticmethod
    def first_line(fd, what):
        with os.fdopen(fd) as pipe:
            ready, _, _ = select.select([pipe], [], [], WAIT)
            line = pipe.readline().strip() if ready else ""
        if not line:
            raise Failure(f"{what} did not start")
        return line

    @staticmethod
    def wait_for(what, probe):
        return wait_for(what, probe)

    def __exit__(self, *_):
        for process in reversed(self.processes):
            if process.returncode is not None:
                continue  # reaped already, its group id may no longer be ours
            for sig in (signal.SIGTERM, signal.SIGKILL):
                try:
                    os.killpg(process.pid, sig)
                except ProcessLookupError:
                    break
                if group_ended(process, timeout=5):
                    break


def group_ended(leader, timeout):
    """Whether the leader of a process group and every other process of the group ended within
    `timeout` seconds. What a bus started outlives the bus a moment: the document portal, for one,
    still has its folder in the scratch folder mounted."""
    deadline = time.monotonic() + timeout
    try:
        leader.wait(timeout=timeout)
    except subprocess.TimeoutExpired:
        return False
    while group_alive(leader.pid):
        if time.monotonic() > deadline:
            return False
        time.sleep(0.05)
    return True


def group_alive(group):
    """Whether a process of the group runs still; a zombie, ended already, does not count."""
    for stat in Path("/proc").glob("[0-9]*/stat"):
        try:
            # After the name in parentheses: state, parent, group.
            state, _, member_of = stat.read_text().rsplit(")", 1)[1].split()[:3]
        except (OSError, IndexError):
            continue  # ended while being read
        if state != "Z" and int(member_of) == group:
            return True
    return False


def wait_for_exit(process, what):
    """The exit status of a process that should end within the wait."""
    try:
        return process.wait(timeout=WAIT)
    except subprocess.TimeoutExpired:
        raise Failure(f"{what}: still running {WAIT} s later") from None


def check_exit(program, what, said=lambda: ""):
    """Fails unless the program ends with 0; `said` gives what it wrote of its own, for the
    failure to show."""
    status = wait_for_exit(program, what)
    if status != 0:
        raise Failure(f"{what}: the program ended with {status}\n{said()}".rstrip())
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
