#!/usr/bin/python3
"""The scripts that fetch Debian sources stop with a clear message when dpkg cannot tell the
installed package's version, as where it knows the package by a name the release has dropped
and prints an empty version without failing, instead of going on with no version; and Qt for
Windows is not built from a Qt older than the one Windows releases are built against.

Usage: check_unknown_version.py SOURCE_DIR
"""

import os
import sys
from pathlib import Path

from harness import fail_on, in_scratch, run

# A dpkg-query that prints the version it is given, or nothing, which is how it tells of none.
FAKE_DPKG_QUERY = "#!/bin/sh\nprintf '%s' \"$FAKE_VERSION\"\n"
DEBIAN_12_QT = "6.4.2+dfsg-10"

# (script, its arguments, the version dpkg-query prints, what the script's message says)
CASES = [
    ("scripts/windows-qt.sh", [], "", "cannot tell the version of the installed Qt"),
    ("scripts/windows-qt.sh", [], DEBIAN_12_QT, "Windows releases are built against 6.8 or later"),
    # Asked whether it would build, it answers with its exit status alone.
    ("scripts/windows-qt.sh", ["--check"], DEBIAN_12_QT, ""),
    ("scripts/debian-source.sh", ["qt6-base-dev", "{scratch}/source"], "", "version is unknown"),
    ("scripts/qtwayland-headers.sh", ["--fetch"], "", "qt6-wayland-dev is not installed"),
]


def main():
    source = Path(sys.argv[1]).resolve()

    def test(scratch):
        (scratch / "bin").mkdir()
        (scratch / "bin" / "dpkg-query").write_text(FAKE_DPKG_QUERY)
        (scratch / "bin" / "dpkg-query").chmod(0o755)
        cache = scratch / "cache"
        env = dict(os.environ, PATH=f"{scratch / 'bin'}:{os.environ['PATH']}",
                   GLYPHWRIGHT_CACHE=str(cache))
        failures = []
        for script, arguments, version, message in CASES:
            arguments = [a.format(scratch=scratch) for a in arguments]
            result = run([str(source / script), *arguments], check=False,
                         env=dict(env, FAKE_VERSION=version))
            made = sorted(p.name for p in cache.iterdir()) if cache.exists() else []
            made = [name for name in made if not name.startswith(".")]
            silent = not message and result.stderr
            if result.returncode == 0 or message not in result.stderr or made or result.stdout \
                    or silent:
                failures.append(f"{script}: exit {result.returncode}, printed "
                                f"{result.stdout!r}, made {made}, said {result.stderr!r}")
            else:
                print(f"{script} {' '.join(arguments)}: "
                      f"{result.stderr.strip() or f'exit {result.returncode}'}")
        fail_on(failures)
    return in_scratch("glyphwright-version-", test)


if __name__ == "__main__":
    sys.exit(main())
