#!/usr/bin/python3
"""Builds the packages of a release twice, from copies of the tree, as two builders would who differ
as independent rebuilders do: each with a home and a project cache of its own, the second at
another time, in a deeper folder whose name holds a blank and a '+' and that it reaches through a
symbolic link, on another filesystem, with another umask, time zone, language and name. Compares
the files byte for byte; on a difference, diffoscope says what differs. The first copy lies in
the tree's build folder, on the tree's filesystem, the second in /dev/shm, in memory: filesystems
list a folder's files in orders of their own, and give folders sizes of their own.

Usage: check_reproducible.py [--shared-cache] SOURCE_DIR RELEASE_COMMAND FILE...
  FILE: a glob pattern of the tree, matching one file that the command makes
  --shared-cache: both builders take what is built once (Qt for Windows, the Debian 13 root) from
  the machine's project cache, rather than each building its own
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
# Where each builder keeps things, which the builders' own settings would otherwise choose.
CACHE_SETTINGS = ("GLYPHWRIGHT_CACHE", "XDG_CACHE_HOME")


def builder(home, shared_cache):
    """What a builder's environment says of itself: its home and its project cache, the one
    under its home unless both builders share `shared_cache`."""
    home.mkdir(parents=True)
    env = {name: value for name, value in os.environ.items() if name not in CACHE_SETTINGS}
    env["HOME"] = str(home)
    if shared_cache:
        env["GLYPHWRIGHT_CACHE"] = shared_cache
    return env


def second_builder(scratch):
    """How the second builder differs from the first, beside its folder, home, time and umask.
    Its language is made for the run: a system has only the locales its administrator chose."""
    locales = scratch / "locales"
    locales.mkdir()
    name = ".".join(LANGUAGE)
    run(["localedef", "-i", LANGUAGE[0], "-f", LANGUAGE[1], str(locales / name)], timeout=120)
    settings = {"TZ": "Asia/Tokyo", "LOCPATH": str(locales), "LC_ALL": name, "LANG": name,
                "USER": "someone-else", "LOGNAME": "someone-else"}
    charmap = run(["locale", "charmap"], env=dict(os.environ, **settings)).stdout.strip()
    if charmap != LANGUAGE[1]:
        raise Failure(f"the second builder's language, {name}, is not there: {charmap}")
    return settings


def copy_tree(source, target):
    """The files of the tree that git tracks or would, copied into `target` as a checkout of the
    same commit holds them."""
    listed = run(["git", "ls-files", "-z", "--cached", "--others", "--exclude-standard"],
                 cwd=source).stdout.split("\0")
    for name in filter(None, listed):
        if (source / name).is_file():
            (target / name).parent.mkdir(parents=True, exist_ok=True)
            shutil.copy2(source / name, target / name)


def build(source, tree, command, patterns, env, umask):
    """The files the release command makes in a copy of the tree at `tree`, by pattern. The
    command starts in the folder as named, links and all, as a shell that went there would."""
    copy_tree(source, tree)
    print(f"{' '.join(command)} in {tree}, HOME={env['HOME']}", flush=True)
    result = run(command, cwd=tree, env=dict(env, PWD=str(tree)), timeout=RELEASE, check=False,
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


def check(source, scratch, command, patterns, shared_cache):
    if shared_cache:
        shared_cache = run([str(source / "scripts" / "cache-dir.sh")]).stdout.strip()
    first = build(source, scratch / "first" / "glyphwright", command, patterns,
                  builder(scratch / "first" / "home", shared_cache), 0o022)
    with tempfile.TemporaryDirectory(prefix="glyphwright-reproducible-", dir="/dev/shm") as shm:
        real = Path(shm) / "c++ builds"
        real.mkdir()
        link = Path(shm) / "second c++ builder"
        link.symlink_to(real.name)
        env = dict(builder(link / "home", shared_cache), **second_builder(Path(shm)))
        second = build(source, link / "deeper" / "glyphwright", command, patterns, env, 0o077)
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
    arguments = sys.argv[1:]
    shared_cache = arguments[0] == "--shared-cache"
    source, command, *patterns = arguments[shared_cache:]
    source = Path(source)
    (source / "build").mkdir(exist_ok=True)
    with tempfile.TemporaryDirectory(prefix="reproducible-", dir=source / "build") as scratch:
        return exit_status(lambda: check(source, Path(scratch), [command], patterns,
                                         shared_cache))


if __name__ == "__main__":
    sys.exit(main())
