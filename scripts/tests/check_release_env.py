#!/usr/bin/python3
"""What a builder sets reaches no release: the release scripts' environment (release-env.sh)
keeps only where the builder is and keeps things, its proxies and what signing needs, with
Debian's folders for the search path, a fixed language and time zone, and umask 022; and a
release's flags (debian_default_flags.pl, which the release preset takes) are Debian's defaults,
whatever DEB_* settings and buildflags.conf say, while dpkg-buildflags, which other builds read,
takes them.

Usage: check_release_env.py SOURCE_DIR
"""

import json
import os
import shlex
import sys
from pathlib import Path

from harness import fail_on, in_scratch, run

# What a builder's own environment may hold, and what the release's holds of it (None: nothing).
ENVIRONMENT = [
    ("HOME", "/home/someone", "/home/someone"),
    ("GLYPHWRIGHT_CACHE", "/var/cache/someone", "/var/cache/someone"),
    ("GLYPHWRIGHT_SIGN_PASSWORD", "secret word", "secret word"),
    ("https_proxy", "http://proxy.example:3128", "http://proxy.example:3128"),
    ("CI", "true", None),
    ("CXXFLAGS", "-O0 -DPLANTED", None),
    ("LDFLAGS", "-Wl,--planted", None),
    ("CXX", "clang++", None),
    ("CMAKE_TOOLCHAIN_FILE", "/tmp/planted.cmake", None),
    ("DEB_BUILD_OPTIONS", "noopt nostrip", None),
    ("DEB_CXXFLAGS_APPEND", "-DPLANTED", None),
    ("SOURCE_DATE_EPOCH", "1", None),
    ("LANG", "de_DE.UTF-8", None),
    ("LC_ALL", "de_DE.UTF-8", "C.UTF-8"),
    ("TZ", "Asia/Tokyo", "UTC"),
    ("PATH", "/opt/planted/bin:/usr/bin:/bin", "/usr/sbin:/usr/bin:/sbin:/bin"),
    # A shell function that would stand in for a tool, and a name no shell can unset.
    ("BASH_FUNC_cmake%%", "() {  echo planted\n}", None),
    ("odd.name", "planted", None),
]

# How a builder changes what dpkg-buildflags gives: (what, environment, buildflags.conf, a flag
# that the change brings, a flag that it takes away).
BUILDER_SETTINGS = [
    ("a flag appended", {"DEB_CXXFLAGS_APPEND": "-DPLANTED"}, "", "-DPLANTED", None),
    ("flags set", {"DEB_CXXFLAGS_SET": "-DPLANTED"}, "", "-DPLANTED", "-O2"),
    ("no optimisation", {"DEB_BUILD_OPTIONS": "noopt"}, "", "-O0", "-O2"),
    ("the user's buildflags.conf", {}, "APPEND CXXFLAGS -DPLANTED\n", "-DPLANTED", None),
]


def check_environment(source, scratch):
    """The environment a script that sources release-env.sh runs in, started by a builder whose
    umask is 077."""
    probe = scratch / "probe.sh"
    probe.write_text(f"source {shlex.quote(str(source / 'scripts' / 'release-env.sh'))}\n"
                     "umask\nenv -0\n")
    builder = {name: value for name, value, _ in ENVIRONMENT}
    output = run(["/bin/bash", str(probe)], env=builder, preexec_fn=lambda: os.umask(0o077)).stdout
    umask, listing = output.split("\n", 1)
    release = dict(entry.split("=", 1) for entry in listing.split("\0") if entry)
    failures = [f"{name}={release.get(name)!r} in the release's environment, not {kept!r}"
                for name, _, kept in ENVIRONMENT if release.get(name) != kept]
    if umask != "0022":
        failures.append(f"the release's umask is {umask}, not 0022")
    print(f"the release's environment: {sorted(release)}, umask {umask}")
    return failures


def flags(command, kind, scratch, settings, conf):
    config = scratch / "config"
    (config / "dpkg").mkdir(parents=True, exist_ok=True)
    (config / "dpkg" / "buildflags.conf").write_text(conf)
    env = {"PATH": os.environ["PATH"], "HOME": str(scratch), "XDG_CONFIG_HOME": str(config),
           "DEB_BUILD_MAINT_OPTIONS": "hardening=+all", **settings}
    return run([*command, kind], env=env, cwd=scratch).stdout.split()


def check_flags(source, scratch):
    release = ["perl", str(source / "cmake" / "debian_default_flags.pl")]
    builder = ["dpkg-buildflags", "--get"]
    failures = []
    defaults = {kind: flags(builder, kind, scratch, {}, "")
                for kind in ("CPPFLAGS", "CXXFLAGS", "LDFLAGS")}
    for kind, wanted in defaults.items():
        found = flags(release, kind, scratch, {}, "")
        if found != wanted:
            failures.append(f"{kind}: the release's {found}, dpkg-buildflags' {wanted}")
    for what, settings, conf, brought, taken in BUILDER_SETTINGS:
        changed = flags(builder, "CXXFLAGS", scratch, settings, conf)
        found = flags(release, "CXXFLAGS", scratch, settings, conf)
        # The change must reach dpkg-buildflags, or the case shows nothing.
        if (brought and brought not in changed) or (taken and taken in changed):
            failures.append(f"{what}: dpkg-buildflags does not take it: {changed}")
        if found != defaults["CXXFLAGS"]:
            failures.append(f"{what}: the release's CXXFLAGS are {found}, "
                            f"not {defaults['CXXFLAGS']}")
        print(f"{what}: dpkg-buildflags {' '.join(changed)}; the release's {' '.join(found)}")
    return failures


def check_presets(source):
    """The release presets take Debian's defaults alone, and leave no piece out."""
    presets = {preset["name"]: preset for preset in
               json.loads((source / "CMakePresets.json").read_text())["configurePresets"]}
    wanted = {"release": {"GLYPHWRIGHT_BUILDER_FLAGS": "OFF", "GLYPHWRIGHT_ALL_PIECES": "ON"},
              "windows-release": {"GLYPHWRIGHT_ALL_PIECES": "ON"}}
    return [f"the {name} preset sets {variable}={found.get(variable)!r}, not {value!r}"
            for name, variables in wanted.items()
            for found in [presets[name].get("cacheVariables", {})]
            for variable, value in variables.items() if found.get(variable) != value]


def check(source, scratch):
    fail_on(check_environment(source, scratch) + check_flags(source, scratch)
            + check_presets(source))


def main():
    source = Path(sys.argv[1])
    return in_scratch("glyphwright-release-env-", lambda scratch: check(source, scratch))


if __name__ == "__main__":
    sys.exit(main())
