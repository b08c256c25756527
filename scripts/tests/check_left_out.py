#!/usr/bin/python3
"""Configure leaves no piece out in silence: a piece this machine cannot build is a warning, and
an error where CI=true, each naming the piece and its switch; switched off on purpose, a piece is
neither. Without CI=true the program still builds. Configure never reaches for the network: the
Wayland frame's headers come from the cache that scripts/deps.sh fills.

Usage: check_left_out.py SOURCE_DIR --qt X.Y.Z
  --qt: the version of the installed Qt, which some pieces need a release of at least
"""

import argparse
import os
import sys
from pathlib import Path

from harness import Failure, in_scratch, run

# An apt that cannot reach its archive, and notes that it was asked.
UNREACHABLE_APT = """#!/bin/sh
echo "$0 $*" >> "$(dirname "$0")/calls"
echo 'E: the archive cannot be reached' >&2
exit 100
"""

# Each piece: its switch, what its message says, the options and environment that take it away
# (an empty cache, where the frame's headers are not; a pkg-config that finds nothing), and the
# oldest Qt that can have it, or None.
PIECES = [
    ("GLYPHWRIGHT_WAYLAND_DECORATION",
     "Wayland decoration left out: Qt Wayland's private headers are not in the cache. Run "
     "scripts/deps.sh run to fetch them", [],
     {"GLYPHWRIGHT_CACHE": "empty-cache"}, None),
    ("GLYPHWRIGHT_WAYLAND_COMPOSITOR",
     "Compositor module left out: it needs Wayland's client library (libwayland-dev)", [],
     {"PKG_CONFIG_LIBDIR": "no-pkg-config"}, (6, 5)),
    ("GLYPHWRIGHT_BENCH", "Benchmark read_bench left out",
     ["-DGLYPHWRIGHT_BENCH=ON", "-DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON"], {}, None),
]


class Configure:
    def __init__(self, source, scratch):
        self.source, self.scratch = source, scratch
        bin_dir = scratch / "bin"
        bin_dir.mkdir()
        (bin_dir / "apt-get").write_text(UNREACHABLE_APT)
        (bin_dir / "apt-get").chmod(0o755)
        self.apt_calls = bin_dir / "calls"
        self.path = f"{bin_dir}:{os.environ['PATH']}"
        self.builds = 0

    def __call__(self, options, ci, env=None):
        """Configures a fresh build folder; its folder, exit status and output. Fails if
        configure asked apt for anything."""
        self.builds += 1
        build = self.scratch / f"build-{self.builds}"
        env = dict(os.environ, PATH=self.path,
                   **{name: str(self.scratch / value) for name, value in (env or {}).items()})
        env.pop("CI", None)
        if ci:
            env["CI"] = "true"
        result = run(["cmake", "-S", str(self.source), "-B", str(build), "-G", "Ninja",
                      "-DBUILD_TESTING=OFF", *options], check=False, timeout=180, env=env)
        if self.apt_calls.exists():
            raise Failure(f"configure reached for the archive: {self.apt_calls.read_text()}")
        # CMake wraps its messages' lines.
        return build, result.returncode, " ".join((result.stdout + result.stderr).split())


def every_other_piece_off(switch):
    return [f"-D{other}=OFF" for other, *_ in PIECES if other != switch]


def check_piece(configure, qt, switch, message, options, env, oldest_qt):
    if oldest_qt and qt < oldest_qt:
        print(f"{switch}: not a piece with Qt {'.'.join(map(str, qt))}")
        return
    options = [*options, *every_other_piece_off(switch)]
    _, status, output = configure(options, ci=True, env=env)
    if status == 0 or message not in output or f"-D{switch}=OFF" not in output:
        raise Failure(f"{switch}: with CI=true, configure exited {status}, not failing with "
                      f"'{message}' and its switch:\n{output}")
    print(f"{switch}: with CI=true, configure fails: {message}")

    build, status, output = configure(options, ci=False, env=env)
    if status != 0 or "CMake Warning" not in output or message not in output:
        raise Failure(f"{switch}: without CI=true, configure exited {status}, not warning with "
                      f"'{message}':\n{output}")
    run(["cmake", "--build", str(build), "--target", "glyphwright"], timeout=900)
    print(f"{switch}: without CI=true, a warning, and the program builds")


def check_frame_from_cache(configure):
    """With the headers in the cache, the frame is configured, and apt is not asked."""
    build, status, output = configure(every_other_piece_off("GLYPHWRIGHT_WAYLAND_DECORATION"),
                                      ci=True)
    if status != 0 or "glyphwright_decoration" not in (build / "build.ninja").read_text():
        raise Failure(f"with the cache, configure exited {status} without the frame "
                      f"(run scripts/deps.sh run first):\n{output}")
    print("the frame's headers in the cache: configured with the frame, apt not asked")


def check_switched_off(configure):
    options = [f"-D{switch}=OFF" for switch, *_ in PIECES]
    _, status, output = configure(options, ci=True)
    if status != 0 or "left out" in output or "CMake Warning" in output:
        raise Failure(f"every piece switched off, CI=true: configure exited {status}:\n{output}")
    print("every piece switched off on purpose, CI=true: configured without a warning")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("source")
    parser.add_argument("--qt", required=True)
    args = parser.parse_args()
    source = Path(args.source).resolve()
    qt = tuple(int(part) for part in args.qt.split("."))

    def test(scratch):
        configure = Configure(source, scratch)
        for piece in PIECES:
            check_piece(configure, qt, *piece)
        check_frame_from_cache(configure)
        check_switched_off(configure)
    return in_scratch("glyphwright-left-out-", test)


if __name__ == "__main__":
    sys.exit(main())
