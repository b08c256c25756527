"""A medium of the tests' own, as a USB stick or a network share can be: a FUSE file system that
serves font files at a set rate and, while a flag is set, holds every read from an offset on, or
every call whatever it asks, as a share whose network has dropped; fails every read from an
offset on, as a failing stick does; or takes its time to open a file, as a distant share does. Its server is this file run as a program, in a process of its
own; `SlowMedium` mounts it and takes it away.

A held read ends when the kernel interrupts it, as the kernel's own network file systems let a
process that is killed go: unless the medium is made `deaf`, as FUSE servers that ignore the
kernel's interrupts are. The kernel then keeps a process that has ended, its threads in a read
of the medium, until the medium answers."""

import errno
import os
import stat
import subprocess
import sys
import threading
import time
from pathlib import Path

from harness import Failure, Session, Skip, run

MiB = 1 << 20


# A served font's bytes: glyph step 8 and base adjustment 0 in its header, so that glyph 65 lies
# at 1114, and elsewhere a pattern that repeats every 256 bytes.
HEADER = {176: 8, 178: 0}
PATTERN = bytes((i * 131) & 0xFF for i in range(256))


def font_bytes(offset, size):
    """The `size` bytes a served font holds from `offset` on."""
    start = offset % 256
    data = bytearray((PATTERN * (size // 256 + 2))[start:start + size])
    for at, value in HEADER.items():
        if offset <= at < offset + size:
            data[at - offset] = value
    return bytes(data)


class SlowMedium(Session):
    """The medium mounted at `scratch/medium`, serving `files` (name: size) at `rate` bytes a
    second in all. Fails where FUSE cannot be mounted and CI=true, else skips the test."""

    def __init__(self, scratch, files, rate, deaf=False):
        super().__init__(scratch)
        self.files, self.rate, self.deaf = files, rate, deaf
        self.mount = scratch / "medium"
        self.flag = scratch / "stalled-from"
        self.failing = scratch / "failing-from"
        self.latency = scratch / "open-takes"
        self.reads = scratch / "reads.log"

    def _start(self):
        if not Path("/dev/fuse").exists() or os.geteuid() != 0:
            self.cannot("FUSE needs /dev/fuse and root")
        self.mount.mkdir()
        self.server = self.spawn([sys.executable, __file__, str(self.mount), str(self.flag),
                                  str(self.failing), str(self.latency), str(self.reads),
                                  str(self.rate),
                                  "deaf" if self.deaf else "hears",
                                  *(f"{name}={size}" for name, size in self.files.items())],
                                 stderr=subprocess.PIPE,
                                 env=dict(os.environ, PYTHONPATH=str(Path(__file__).parents[1])))
        deadline = time.monotonic() + 20
        while not os.path.ismount(self.mount):
            if self.server.poll() is not None or time.monotonic() > deadline:
                self.cannot(f"the medium could not be mounted: {self.server.stderr.read()}")
            time.sleep(0.05)

    @staticmethod
    def cannot(why):
        if os.environ.get("CI") == "true":
            raise Failure(why)
        raise Skip(why)

    def path(self, name):
        return self.mount / name

    def stall(self, offset=0):
        """From now on, reads that reach `offset` wait until `go_on`."""
        self.flag.write_text(str(offset))

    def stop_answering(self):
        """From now on, every call waits until `go_on`: a name looked up, a folder listed, a file
        opened or read."""
        self.flag.write_text("all")

    def fail(self, offset=0):
        """From now on, reads that reach `offset` fail, as a medium's errors make them."""
        self.failing.write_text(str(offset))

    def take(self, seconds):
        """From now on, each file takes `seconds` to open."""
        self.latency.write_text(str(seconds))

    def go_on(self):
        """The medium answers every call again, at once, and serves every read."""
        for flag in (self.flag, self.failing, self.latency):
            flag.unlink(missing_ok=True)

    def served(self):
        """The bytes served so far, over every file."""
        try:
            return sum(int(line) for line in self.reads.read_text().split())
        except FileNotFoundError:
            return 0

    def __exit__(self, *_):
        self.go_on()
        # Lazily: a program the test has not ended yet may hold a file open.
        run(["umount", "--lazy", str(self.mount)], check=False)
        super().__exit__()


def serve(mount, flag, failing, latency, reads, rate, hears, files):
    from fusepy import FUSE, FuseOSError, Operations, _libfuse

    sizes = {"/" + name: int(size) for name, size in (file.split("=") for file in files)}
    # One lock held across each read's wait, so that the rate is the medium's whatever the count
    # of threads that FUSE reads with.
    medium = threading.Lock()
    log = open(reads, "a", buffering=1)

    def reaches(path, offset, size):
        """Whether a read reaches the offset the file `path` holds."""
        try:
            return offset + size > int(Path(path).read_text())
        except (FileNotFoundError, ValueError):
            return False

    def not_answering():
        try:
            return Path(flag).read_text() == "all"
        except FileNotFoundError:
            return False

    def wait_while(stalled):
        while stalled():
            if hears and _libfuse.fuse_interrupted():
                raise FuseOSError(errno.EINTR)
            time.sleep(0.02)

    class Medium(Operations):
        use_ns = True

        def getattr(self, path, fh=None):
            wait_while(not_answering)
            now = time.time_ns()
            times = {"st_atime": now, "st_mtime": now, "st_ctime": now}
            if path == "/":
                return {"st_mode": stat.S_IFDIR | 0o755, "st_nlink": 2, **times}
            if path in sizes:
                return {"st_mode": stat.S_IFREG | 0o444, "st_nlink": 1, "st_size": sizes[path],
                        **times}
            raise FuseOSError(errno.ENOENT)

        def open(self, path, flags):
            try:
                time.sleep(float(Path(latency).read_text()))
            except (FileNotFoundError, ValueError):
                pass
            wait_while(not_answering)
            return 0

        def readdir(self, path, fh):
            wait_while(not_answering)
            return [".", "..", *(name[1:] for name in sizes)]

        def read(self, path, size, offset, fh):
            size = max(0, min(size, sizes[path] - offset))
            wait_while(lambda: not_answering() or reaches(flag, offset, size))
            if reaches(failing, offset, size):
                raise FuseOSError(errno.EIO)
            with medium:
                time.sleep(size / rate)
            log.write(f"{size}\n")
            return font_bytes(offset, size)

    # Every read reaches the medium, none the page cache: a second read is as slow as the first.
    FUSE(Medium(), mount, foreground=True, ro=True, direct_io=True)


if __name__ == "__main__":
    serve(*sys.argv[1:6], float(sys.argv[6]), sys.argv[7] == "hears", sys.argv[8:])
