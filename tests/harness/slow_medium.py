"""A medium of the tests' own, as a USB stick or a network share can be: a FUSE file system that
serves font files at a set rate and, while a flag is set, holds every read from an offset on, as
a share whose network has dropped. Its server is this file run as a program, in a process of its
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
        self.reads = scratch / "reads.log"

    def _start(self):
        if not Path("/dev/fuse").exists() or os.geteuid() != 0:
            self.cannot("FUSE needs /dev/fuse and root")
        self.mount.mkdir()
        self.server = self.spawn([sys.executable, __file__, str(self.mount), str(self.flag),
                                  str(self.reads), str(self.rate), "deaf" if self.deaf else "hears",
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

    def go_on(self):
        self.flag.unlink(missing_ok=True)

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


def serve(mount, flag, reads, rate, hears, files):
    from fusepy import FUSE, FuseOSError, Operations, _libfuse

    sizes = {"/" + name: int(size) for name, size in (file.split("=") for file in files)}
    # One lock held across each read's wait, so that the rate is the medium's whatever the count
    # of threads that FUSE reads with.
    medium = threading.Lock()
    log = open(reads, "a", buffering=1)

    def stalled(offset, size):
        try:
            return offset + size > int(Path(flag).read_text())
        except (FileNotFoundError, ValueError):
            return False

    class Medium(Operations):
        use_ns = True

        def getattr(self, path, fh=None):
            now = time.time_ns()
            times = {"st_atime": now, "st_mtime": now, "st_ctime": now}
            if path == "/":
                return {"st_mode": stat.S_IFDIR | 0o755, "st_nlink": 2, **times}
            if path in sizes:
                return {"st_mode": stat.S_IFREG | 0o444, "st_nlink": 1, "st_size": sizes[path],
                        **times}
            raise FuseOSError(errno.ENOENT)

        def readdir(self, path, fh):
            return [".", "..", *(name[1:] for name in sizes)]

        def read(self, path, size, offset, fh):
            size = max(0, min(size, sizes[path] - offset))
            while stalled(offset, size):
                if hears and _libfuse.fuse_interrupted():
                    raise FuseOSError(errno.EINTR)
                time.sleep(0.02)
            with medium:
                time.sleep(size / rate)
            log.write(f"{size}\n")
            return font_bytes(offset, size)

    # Every read reaches the medium, none the page cache: a second read is as slow as the first.
    FUSE(Medium(), mount, foreground=True, ro=True, direct_io=True)


if __name__ == "__main__":
    serve(sys.argv[1], sys.argv[2], sys.argv[3], float(sys.argv[4]), sys.argv[5] == "hears",
          sys.argv[6:])
