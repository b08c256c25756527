#!/usr/bin/python3
"""Checks how Glyphwright installs and packages as a desktop program.

  install  cmake --install into a staging folder; the tree, and what the validators say of it
  package  the Debian package from cpack: its files, its fields (its Installed-Size as
           dpkg-gencontrol counts it), what lintian says of it, and the program it holds, started
           in an X server
  system   the package installed into this system with apt-get, and /usr/bin's program started;
           only where CI=true, as root (exits 77, skipped, anywhere else)

Usage: check_desktop.py install|package|system --build-dir DIR --source-dir DIR --app-id ID
           --executable NAME --version X.Y.Z --icon-sizes N [N ...] [--plugin PATH ...]
           [--as-debian-builds]
"""

import argparse
import gzip
import os
import re
import struct
import sys
import xml.etree.ElementTree as ET
from pathlib import Path
from urllib.parse import urlparse

from harness import TITLE, Failure, Skip, in_scratch, run, wait_for_exit
from harness.x11 import XSession

# Installs and removes packages as a user does, waiting while another program (another build,
# the system's own upgrades) holds the package database.
APT = ["apt-get", "--yes", "--quiet", "--no-install-recommends", "-o", "DPkg::Lock::Timeout=240"]
APT_ENV = dict(os.environ, DEBIAN_FRONTEND="noninteractive")


def expected_files(args, package=False):
    """What an install puts under its prefix, and with `package` what the package holds there
    beside."""
    icons = "share/icons/hicolor"
    files = {
        f"bin/{args.executable}",
        f"share/applications/{args.app_id}.desktop",
        f"share/metainfo/{args.app_id}.metainfo.xml",
        f"{icons}/scalable/apps/{args.app_id}.svg",
        f"share/doc/{args.executable}/copyright",
        f"share/doc/{args.executable}/changelog.gz",
        f"share/man/man1/{args.executable}.1.gz",
    }
    files |= {f"{icons}/{n}x{n}/apps/{args.app_id}.png" for n in args.icon_sizes}
    files |= set(args.plugin)
    if package:
        files.add(f"share/lintian/overrides/{args.executable}")
    return files


def compare(what, found, wanted):
    missing, extra = sorted(wanted - found), sorted(found - wanted)
    if missing or extra:
        raise Failure(f"{what}: missing {missing}, unexpected {extra}")


def png_size(path):
    data = path.read_bytes()[:24]
    if data[:8] != b"\x89PNG\r\n\x1a\n" or data[12:16] != b"IHDR":
        raise Failure(f"{path} is not a PNG image")
    return struct.unpack(">II", data[16:24])


def read_desktop_entry(path):
    entry, group = {}, None
    for line in path.read_text(encoding="utf-8").splitlines():
        if line.startswith("["):
            group = line.strip("[]")
        elif group == "Desktop Entry" and "=" in line and not line.startswith("#"):
            key, value = line.split("=", 1)
            entry[key.strip()] = value.strip()
    return entry


def validate(argv, path):
    """Runs a validator and fails on anything it reports, hints and notes included."""
    result = run([*argv, str(path)], check=False)
    output = (result.stdout + result.stderr).strip()
    findings = [line for line in output.splitlines() if not line.startswith("✔")]
    if result.returncode != 0 or findings:
        raise Failure(f"{argv[0]} on {path.name} (exit {result.returncode}):\n{output}")
    return output


def check_tree(prefix, args, package=False):
    """The installed files under prefix (with `package`, those of the package), how they refer
    to each other, and the validators' verdict. Returns the desktop entry."""
    found = {str(p.relative_to(prefix)) for p in prefix.rglob("*") if not p.is_dir()}
    compare(f"files under {prefix}", found, expected_files(args, package))

    program = prefix / "bin" / args.executable
    if not os.access(program, os.X_OK):
        raise Failure(f"{program} is not executable")
    for n in args.icon_sizes:
        icon = prefix / f"share/icons/hicolor/{n}x{n}/apps/{args.app_id}.png"
        if png_size(icon) != (n, n):
            raise Failure(f"{icon} is {png_size(icon)}, not {n}x{n}")
    svg = ET.parse(prefix / f"share/icons/hicolor/scalable/apps/{args.app_id}.svg").getroot()
    if svg.tag != "{http://www.w3.org/2000/svg}svg":
        raise Failure(f"the scalable icon's root element is {svg.tag}")

    # A release without its own changelog entry would ship the last one's as its history.
    changelog = prefix / f"share/doc/{args.executable}/changelog.gz"
    heading = gzip.decompress(changelog.read_bytes()).decode("utf-8").partition("\n")[0]
    if not heading.startswith(f"{args.executable} ({args.version}) "):
        raise Failure(f"the changelog's newest entry is '{heading}', not version {args.version}")

    desktop_path = prefix / f"share/applications/{args.app_id}.desktop"
    entry = read_desktop_entry(desktop_path)
    # The program takes no arguments, so the entry passes none (not even %f or %u).
    if entry.get("Exec") != args.executable:
        raise Failure(f"Exec={entry.get('Exec')}, not the installed {args.executable}")
    if entry.get("Icon") != args.app_id:
        raise Failure(f"Icon={entry.get('Icon')} names no installed icon")
    if not entry.get("StartupWMClass"):
        raise Failure("the desktop entry has no StartupWMClass to match the window with")

    metainfo_path = prefix / f"share/metainfo/{args.app_id}.metainfo.xml"
    component = ET.parse(metainfo_path).getroot()
    facts = {
        "id": component.findtext("id"),
        "launchable": component.findtext("launchable[@type='desktop-id']"),
        "binary": component.findtext("provides/binary"),
        "release": component.find("releases/release").get("version"),
    }
    wanted = {"id": args.app_id, "launchable": desktop_path.name, "binary": args.executable,
              "release": args.version}
    if facts != wanted:
        raise Failure(f"the metainfo says {facts}, the install has {wanted}")
    # Software centres fetch the screenshot from the repository, so it must be there.
    url = component.findtext("screenshots/screenshot/image").strip()
    parts = Path(urlparse(url).path).parts
    if not any((args.source_dir / Path(*parts[i:])).is_file() for i in range(1, len(parts))):
        raise Failure(f"the screenshot {url} names no file in {args.source_dir}")

    validate(["desktop-file-validate"], desktop_path)
    print(validate(["appstreamcli", "validate", "--no-net"], metainfo_path))
    return entry


def smoke(program, entry, scratch):
    """Starts the program as its desktop entry would, checks its window appears and belongs to
    the entry, and quits it with Ctrl+Q."""
    with XSession(scratch) as x:
        log = scratch / "glyphwright.log"
        with open(log, "w") as output:
            app = x.spawn([str(program)], cwd=scratch, env=x.env, stdout=output, stderr=output)

        def window():
            if app.poll() is not None:
                raise Failure(f"{program} ended with {app.returncode} before its window "
                              f"appeared:\n{log.read_text()}")
            found = x.xdotool("search", "--onlyvisible", "--pid", str(app.pid), "--name",
                              f"^{TITLE}$", check=False).split()
            return found[0] if found else None

        window = x.wait_for(f"the window '{TITLE}'", window)
        wm_class = re.findall(r'"([^"]*)"', run(["xprop", "-id", window, "WM_CLASS"],
                                                  env=x.env).stdout)
        if wm_class[-1:] != [entry["StartupWMClass"]]:
            raise Failure(f"the window's WM_CLASS is {wm_class}, the desktop entry expects "
                          f"{entry['StartupWMClass']}")

        x.xdotool("windowactivate", "--sync", window)
        x.xdotool("key", "--clearmodifiers", "ctrl+q")
        status = wait_for_exit(app, f"{program} after Ctrl+Q")
        if status != 0:
            raise Failure(f"{program} exited with {status}:\n{log.read_text()}")
    print(f"{program}: window appeared, Ctrl+Q closed it, exit status 0")


def build_deb(args, scratch):
    out = scratch / "cpack"
    run(["cpack", "-G", "DEB", "--config", str(args.build_dir / "CPackConfig.cmake"), "-B",
         str(out)], timeout=150)
    debs = list(out.glob("*.deb"))
    if len(debs) != 1:
        raise Failure(f"cpack made {[d.name for d in debs]}, not one .deb")
    return debs[0]


def deb_fields(deb):
    fields, key = {}, None
    for line in run(["dpkg-deb", "-f", str(deb)]).stdout.splitlines():
        if not line.strip():
            continue
        if line.startswith(" ") and key:
            fields[key] += "\n" + line
        else:
            key, value = line.split(":", 1)
            fields[key] = value.strip()
    return fields


def package_names(relation):
    return {re.split(r"[\s(:]", alternative.strip())[0]
            for part in relation.split(",") for alternative in part.split("|")}


def check_deb(deb, args):
    print(f"{deb.name}:")
    listing = run(["dpkg-deb", "-c", str(deb)]).stdout
    print(listing, end="")
    files = set()
    for line in listing.splitlines():
        perms, owner, _size, _date, _time, name = line.split(maxsplit=5)
        if owner != "root/root":
            raise Failure(f"{name} is owned by {owner}")
        if not (name == "./" or name.startswith("./usr/")):
            raise Failure(f"{name} lies outside /usr")
        if perms.startswith("d"):
            continue
        path = name.removeprefix("./usr/")
        wanted = "-rwxr-xr-x" if path.startswith("bin/") else "-rw-r--r--"
        if perms != wanted:
            raise Failure(f"{name} has mode {perms}, not {wanted}")
        files.add(path)
    compare(f"files in {deb.name}", files, expected_files(args, package=True))

    fields = deb_fields(deb)
    print("Depends:", fields.get("Depends"))
    arch = run(["dpkg", "--print-architecture"]).stdout.strip()
    if fields.get("Version") != args.version or fields.get("Architecture") != arch:
        raise Failure(f"Version {fields.get('Version')} for {fields.get('Architecture')}, "
                      f"expected {args.version} for {arch}")
    if not re.fullmatch(r"[^<>]+ <[^@\s<>]+@[^@\s<>]+>", fields.get("Maintainer", "")):
        raise Failure(f"Maintainer is {fields.get('Maintainer')!r}, not Name <address>")
    if "CPack" in fields.get("Description", ""):
        raise Failure(f"Description is CPack's placeholder:\n{fields['Description']}")
    # Qt loads the X platform plugin at run time, so the linker never sees the package that
    # holds it; the package must still depend on it.
    plugin_owner = run(["dpkg", "-S", "*/qt6/plugins/platforms/libqxcb.so"]).stdout
    needed = {"libqt6widgets6", plugin_owner.split(":")[0]}
    if not needed <= package_names(fields.get("Depends", "")):
        raise Failure(f"Depends: {fields.get('Depends')} lacks {needed}")
    # Qt's Wayland platform, GTK's Open dialog on the desktops built on GTK, and Qt's own words
    # in the user's language.
    recommended = {"qt6-wayland", "qt6-gtk-platformtheme", "qt6-translations-l10n"}
    print("Recommends:", fields.get("Recommends"))
    if not recommended <= package_names(fields.get("Recommends", "")):
        raise Failure(f"Recommends: {fields.get('Recommends')} lacks {recommended}")
    return fields


# Tags of any level that a package built as Debian builds its own has none of: its binaries
# hardened, and stripped of what the compiler notes of itself.
AS_DEBIAN_BUILDS = re.compile(r"^\w: \S+: (hardening-\S+|binary-has-unneeded-section)", re.M)


def lint(deb, as_debian_builds):
    """Fails on any error or warning lintian finds in the package, and, where it is built as
    Debian builds, on any tag that says its binaries are not built and stripped as Debian's."""
    result = run(["lintian", "--fail-on", "error,warning", "--display-info", "--pedantic",
                  str(deb)], check=False, timeout=120)
    tags = result.stdout.strip()
    print(f"lintian on {deb.name}: exit {result.returncode}" + (f"\n{tags}" if tags else ""))
    if result.returncode != 0:
        raise Failure(f"lintian found errors or warnings in {deb.name}:\n{tags}{result.stderr}")
    if as_debian_builds and (found := AS_DEBIAN_BUILDS.findall(tags)):
        raise Failure(f"{deb.name} is not built as Debian builds: {sorted(set(found))}")


def check_installed_size(deb, stage, scratch):
    """The package's Installed-Size is what dpkg-gencontrol, which Debian's packages are made
    with, counts for the files it holds, unpacked at `stage`."""
    debian = scratch / "gencontrol" / "debian"
    debian.mkdir(parents=True)
    (debian / "control").write_text(
        "Source: glyphwright\nMaintainer: Nobody <nobody@example.org>\n\n"
        "Package: glyphwright\nArchitecture: any\nDescription: the package's files\n .\n")
    (debian / "changelog").write_text(
        "glyphwright (1.0-1) unstable; urgency=medium\n\n  * Counted.\n\n"
        " -- Nobody <nobody@example.org>  Thu, 01 Jan 2026 00:00:00 +0000\n")
    control = run(["dpkg-gencontrol", "-pglyphwright", f"-P{stage}", "-O"],
                  cwd=debian.parent).stdout
    counted = re.search(r"^Installed-Size: (\d+)$", control, re.M)
    found = deb_fields(deb).get("Installed-Size")
    print(f"Installed-Size: {found}; dpkg-gencontrol counts {counted and counted[1]}")
    if not counted or found != counted[1]:
        raise Failure(f"Installed-Size is {found}, dpkg-gencontrol counts:\n{control}")


def check_no_runpath(program):
    dynamic = run(["readelf", "-d", str(program)]).stdout
    if re.search(r"\((RPATH|RUNPATH)\)", dynamic):
        raise Failure(f"{program} keeps a run path:\n{dynamic}")


def test_install(args, scratch):
    stage = scratch / "stage"
    run(["cmake", "--install", str(args.build_dir), "--prefix", "/usr"],
        env=dict(os.environ, DESTDIR=str(stage)), timeout=60)
    found = {p.name for p in stage.iterdir()}
    if found != {"usr"}:
        raise Failure(f"the install wrote {sorted(found)} at the top of DESTDIR")
    check_tree(stage / "usr", args)


def test_package(args, scratch):
    deb = build_deb(args, scratch)
    check_deb(deb, args)
    lint(deb, args.as_debian_builds)
    stage = scratch / "unpacked"
    run(["dpkg-deb", "-x", str(deb), str(stage)])
    check_installed_size(deb, stage, scratch)
    entry = check_tree(stage / "usr", args, package=True)
    program = stage / "usr/bin" / args.executable
    check_no_runpath(program)
    smoke(program, entry, scratch)


def test_system(args, scratch):
    if os.environ.get("CI") != "true":
        raise Skip("installs into the system only where CI=true")
    if os.geteuid() != 0:
        raise Failure("CI=true, but installing the package needs root")
    deb = build_deb(args, scratch)
    name = deb_fields(deb)["Package"]
    status = run(["dpkg-query", "-W", "-f=${db:Status-Status}", name], check=False).stdout
    was_installed = status == "installed"
    run([*APT, "install", str(deb)], timeout=300, env=APT_ENV)
    try:
        listed = set(run(["dpkg", "-L", name]).stdout.splitlines())
        missing = {f"/usr/{f}" for f in expected_files(args, package=True)} - listed
        if missing:
            raise Failure(f"dpkg -L {name} lacks {sorted(missing)}")
        entry = read_desktop_entry(Path(f"/usr/share/applications/{args.app_id}.desktop"))
        smoke(Path("/usr/bin") / args.executable, entry, scratch)
    finally:
        if not was_installed:
            run([*APT, "remove", name], timeout=300, env=APT_ENV)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("what", choices=["install", "package", "system"])
    parser.add_argument("--build-dir", type=Path, required=True)
    parser.add_argument("--source-dir", type=Path, required=True)
    parser.add_argument("--app-id", required=True)
    parser.add_argument("--executable", required=True)
    parser.add_argument("--version", required=True)
    parser.add_argument("--icon-sizes", type=int, nargs="+", required=True)
    parser.add_argument("--plugin", action="append", default=[],
                        help="a plugin of the program's own, under the prefix")
    parser.add_argument("--as-debian-builds", action="store_true",
                        help="the build is hardened as Debian's, and its package must say so")
    args = parser.parse_args()
    test = {"install": test_install, "package": test_package, "system": test_system}[args.what]
    return in_scratch(f"glyphwright-{args.what}-", lambda scratch: test(args, scratch))


if __name__ == "__main__":
    sys.exit(main())
