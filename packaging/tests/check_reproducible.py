#!/usr/bin/python3
"""Builds the packages of a release twice, from copies of the tree in two folders, by builders
that differ as builders do (time, folder and its filesystem, time zone, language, name, umask),
and compares them byte for byte; on a difference, says what differs, through diffoscope where it
is installed. The first copy lies in the tree's build folder, on the tree's filesystem, the
second in /dev/shm, in memory: filesystems list a folder's files in orders of their own, and
give folders sizes of their own.

Usage: check_reproducible.py SOURCE_DIR RELEASE_COMMAND PACKAGE... (each PACKAGE a glob pattern
of the tree, matching one file that the command makes)
"""

import hashlib
import os
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

from harness import Failure, exit_status, fail_on, run

RELEASE = 1800  # seconds for one build of the packages, the cache of what is built once filled
LANGUAGE = ("de_DE", "UTF-8")  # the second builder's, which sorts otherwise than C: a A b B


def second_builder(scratch):
    """How the second builder differs from the first, beside the folder, the time and the umask.
    Its language is made for the run: a system has only the locales its administrator chose."""
    locales = scratch / "locales"
    locales.mkdir()
    name = ".".join(LANGUAGE)
    run(["localedef", "-i", LANGUAGE[0], "-f", LANGUAGE[1], str(locales / name)], timeout=120)
    builder = {"TZ": "Asia/Tokyo", "LOCPATH": str(locales), "LC_ALL": name, "LANG": name,
               "USER": "someone-else", "LOGNAME": "someone-else"}
    charmap = run(["locale", "charmap"], env=dict(os.environ, **builder)).stdout.strip()
    if charmap != LANGUAGE[1]:
        raise Failure(f"the second builder's language, {name}, is not there: {charmap}")
    return builder


def copy_tree(source, target):
    """The files of the tree that git tracks or would, copied into `target` as a checkout of the
    same commit holds them."""
    listed = run(["git", "ls-files", "-z", "--cached", "--others", "--exclude-standard"],
                 cwd=source).stdout.split("\0")
    for name in filter(None, listed):
        if (source / name).is_file():
            (target / name).parent.mkdir(parents=True, exist_ok=True)
            shutil.copy2(source / name, target / name)


def build(source, tree, command, patterns, builder, umask):
    """The packages the release command makes in a copy of the tree at `tree`, by name."""
    copy_tree(source, tree)
    # What is built once and reused, Qt for Windows say, is the same for both builders.
    cache = run([str(source / "scripts" / "cache-dir.sh")]).stdout.strip()
    env = dict(os.environ, GLYPHWRIGHT_CACHE=cache, **builder)
    print(f"{' '.join(command)} in {tree}", flush=True)
    result = run(command, cwd=tree, env=env, timeout=RELEASE, check=False,
                 preexec_fn=lambda: os.umask(umask))
    if result.returncode != 0:
        raise Failure(f"{command[0]} in {tree} ended with {result.returncode}:\n"
                      f"{result.stdout[-3000:]}{result.stderr[-3000:]}")
    packages = {}
    for pattern in patterns:
        found = sorted(tree.glob(pattern))
        if len(found) != 1:
            raise Failure(f"{command[0]} made {[str(p) for p in found]}, not one {pattern}")
        packages[pattern] = found[0]
    return packages


def explain(first, second):
    """Says how two files differ."""
    if shutil.which("diffoscope"):
        subprocess.run(["diffoscope", "--text", "-", str(first), str(second)],
                       stdin=subprocess.DEVNULL, timeout=600, check=False)
        return
    a, b = first.read_bytes(), second.read_bytes()
    offset = next((i for i, (x, y) in enumerate(zip(a, b)) if x != y), min(len(a), len(b)))
    print(f"{first.name}: {len(a)} and {len(b)} bytes, the first difference at byte {offset} "
          f"(diffoscope, from Debian, would say more)")


def check(source, scratch, command, patterns):
    first = build(source, scratch / "first" / "glyphwright", command, patterns, {}, 0o022)
    with tempfile.TemporaryDirectory(prefix="glyphwright-reproducible-", dir="/dev/shm") as shm:
        second = build(source, Path(shm) / "second" / "deeper" / "glyphwright", command,
                       patterns, second_builder(Path(shm)), 0o077)
        compare(first, second)


def compare(first, second):
    """Fails unless each package of the two builds is the same, byte for byte."""
    differ = []
    for pattern in first:
        digests = [hashlib.sha256(packages[pattern].read_bytes()).hexdigest()
                   for packages in (first, second)]
        print(f"{first[pattern].name}: sha256 {digests[0]}, then {digests[1]}")
        if digests[0] != digests[1]:
            explain(first[pattern], second[pattern])
            differ.append(first[pattern].name)
    fail_on([f"{name} differs between the two builds" for name in differ])


def main():
    source, command, *patterns = sys.argv[1:]
    (Path(source) / "build").mkdir(exist_ok=True)
    with tempfile.TemporaryDirectory(prefix="reproducible-", dir=Path(source) / "build") as scratch:
        return exit_status(lambda: check(Path(source), Path(scratch), [command], patterns))


if __name__ == "__main__":
    sys.exit(main())
