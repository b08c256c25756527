#!/usr/bin/python3
"""Installs the Windows installer silently under Wine, each case in a fresh prefix: for the
current user, for all users, and on Windows too old for Qt 6; reads back what each install wrote
where, and uninstalls it with the command its uninstall entry gives, which must take all of it
away again.

Usage: check_installs.py INSTALLER VERSION PUBLISHER
"""

import re
import shutil
import sys
from pathlib import Path, PureWindowsPath

from harness import Failure, fail_on, in_scratch
from harness.wine import WinePrefix, pe_signature_size

UNINSTALL_PARENT = r"Software\Microsoft\Windows\CurrentVersion\Uninstall"
UNINSTALL_KEY = UNINSTALL_PARENT + r"\Glyphwright"
# What Wine itself rewrites as it starts: the devices it finds (Wine 10 names the control set).
WINE_OWN_KEYS = re.compile(
    r"System\\(CurrentControlSet|ControlSet\d+)\\(Control\\Class|Enum)(\\|$)")
ERROR_OLD_WIN_VERSION = 1150

CASES = [
    # (what, the Windows version Wine reports, the installer's arguments, the install expected:
    # "user" or "machine", or None where it must install nothing)
    ("/S /CurrentUser", "win10", ["/S", "/CurrentUser"], "user"),
    ("/S as an administrator", "win10", ["/S"], "machine"),
    ("/S /AllUsers", "win10", ["/S", "/AllUsers"], "machine"),
    ("/S on Windows 7", "win7", ["/S"], None),
    ("/S on Windows 8.1", "win81", ["/S"], None),
]


# The folders the checks read from the prefix, and where each must lie: in the user's profile, or
# on drive C: outside it. Wine 8 and Wine 10 place the temporary folder differently.
FOLDERS = [
    ("TEMP", "profile"),
    ("LOCALAPPDATA", "profile"),
    ("Programs", "profile"),
    ("ProgramFiles", "drive"),
    ("Common Programs", "drive"),
]


def check_folders(prefix):
    folders = prefix.folders()
    profile = folders["USERPROFILE"]
    failures = []
    if profile.parent.parent != prefix.drive_c or not profile.is_dir():
        failures.append(f"USERPROFILE is {profile}, not a folder of drive C:'s")
    for name, where in FOLDERS:
        folder = folders[name]
        in_profile = profile in folder.parents
        if not folder.is_dir() or prefix.drive_c not in folder.parents or \
                in_profile != (where == "profile"):
            place = "in" if where == "profile" else "outside"
            failures.append(f"{name} is {folder}, not a folder {place} the user's profile")
    if failures:
        raise Failure("; ".join(failures))
    return "the prefix's folders: " + ", ".join(
        f"{name} {folder.relative_to(prefix.drive_c)}" for name, folder in folders.items())


class Install:
    """Where an install of one kind puts the program, its Start menu entry and its uninstall
    entry."""

    def __init__(self, prefix, kind):
        self.folder = prefix.program_folder(kind)
        self.start_menu = prefix.start_menu_folder(kind)
        self.hive = "user" if kind == "user" else "system"
        self.windows_folder = str(PureWindowsPath("C:/", self.folder.relative_to(prefix.drive_c)))


def files(prefix):
    """Every file under drive C:, but the temporary folder's: the uninstaller runs from a copy of
    itself there, which Windows deletes at the next start."""
    temp = prefix.folders()["TEMP"]
    return {path.relative_to(prefix.path) for path in prefix.drive_c.rglob("*")
            if not path.is_dir() and temp not in path.parents}


def state(prefix):
    """The prefix's files and registry, once Wine has ended every program in it."""
    prefix.settle()
    return files(prefix), {hive: prefix.registry(hive) for hive in ("system", "user")}


def changes(before, after):
    """What changed between two states: files and registry keys, each named once."""
    found = [f"file {path}" for path in sorted(before[0] ^ after[0])]
    for hive in ("system", "user"):
        old, new = before[1][hive], after[1][hive]
        for key in sorted(set(old) | set(new)):
            if old.get(key) == new.get(key) or WINE_OWN_KEYS.match(key):
                continue
            values = set(old.get(key, {}).items()) ^ set(new.get(key, {}).items())
            # The uninstaller's copy in the temporary folder, to be deleted at the next start.
            if values and all(name == "PendingFileRenameOperations" for name, _ in values):
                continue
            found.append(f"{hive} key {key}" + (f" values {sorted(values)}" if values else ""))
    return found


def kib(folder):
    return sum(path.stat().st_size for path in folder.rglob("*") if path.is_file()) // 1024


def check_entry(prefix, install, version, publisher):
    """The uninstall entry, as Windows' installed-apps list and quiet uninstall tools read it."""
    entry = prefix.registry(install.hive).get(UNINSTALL_KEY)
    if entry is None:
        raise Failure(f"no uninstall entry in the {install.hive} registry")
    folder = install.windows_folder
    uninstaller = f'"{folder}\\Uninstall.exe"'
    wanted = {
        "DisplayName": "Glyphwright", "DisplayVersion": version, "Publisher": publisher,
        "DisplayIcon": f"{folder}\\glyphwright.exe", "InstallLocation": folder,
        "UninstallString": uninstaller, "QuietUninstallString": f"{uninstaller} /S",
        "NoModify": "dword:00000001", "NoRepair": "dword:00000001",
    }
    failures = [f"{name} is {entry.get(name)}, not {value}" for name, value in wanted.items()
                if entry.get(name) != value]
    size = re.fullmatch(r"dword:([0-9a-f]{8})", entry.get("EstimatedSize", ""))
    # In KiB, as NSIS rounds each file.
    files_kib = kib(install.folder)
    if not size or not files_kib <= int(size[1], 16) <= files_kib + 64:
        failures.append(f"EstimatedSize is {entry.get('EstimatedSize')}, for {files_kib} KiB")
    if failures:
        raise Failure("the uninstall entry: " + "; ".join(failures))
    return entry


def check_install(prefix, install, before, version, publisher):
    for path in (install.folder / "glyphwright.exe", install.folder / "platforms" / "qwindows.dll",
                 install.folder / "translations" / "qtbase_de.qm",
                 install.folder / "Uninstall.exe", install.start_menu / "Glyphwright.lnk"):
        if not path.exists():
            raise Failure(f"{path.relative_to(prefix.path)} was not installed")
    # A shortcut holds its target's path, in the system's code page or in UTF-16.
    target = install.windows_folder[2:] + "\\glyphwright.exe"
    link = (install.start_menu / "Glyphwright.lnk").read_bytes()
    if target.encode() not in link and target.encode("utf-16-le") not in link:
        raise Failure(f"the Start menu entry does not start C:{target}")
    entry = check_entry(prefix, install, version, publisher)
    # The entry's parent key may be new too, and empty.
    elsewhere = [change for change in changes(before, state(prefix))
                 if not change.startswith((f"file {install.folder.relative_to(prefix.path)}/",
                                           f"file {install.start_menu.relative_to(prefix.path)}/",
                                           f"{install.hive} key {UNINSTALL_KEY}"))
                 and change != f"{install.hive} key {UNINSTALL_PARENT}"]
    if elsewhere:
        raise Failure(f"the install wrote outside its own places: {elsewhere}")
    signed = [name for name in ("glyphwright.exe", "Uninstall.exe")
              if pe_signature_size(install.folder / name)]
    if signed:
        raise Failure(f"signed, though no signing was asked for: {signed}")
    return entry


def uninstall(prefix, entry):
    """Runs the entry's quiet uninstall command, as tools that uninstall quietly do."""
    program, arguments = re.fullmatch(r'"([^"]+)"(.*)', entry["QuietUninstallString"]).groups()
    prefix.run("wine", program, *arguments.split())
    # The uninstaller goes on from a copy of itself; Wine's server ends when it has.
    prefix.settle()


def check_case(base, scratch, version, publisher, case):
    what, windows, arguments, kind = case
    prefix = base.copy(scratch / re.sub(r"\W+", "-", what))
    try:
        if windows != "win10":
            prefix.set_windows_version(windows)
        before = state(prefix)
        status = prefix.run("wine", str(base.installer), *arguments, check=False).returncode
        prefix.settle()
        if kind is None:
            left = changes(before, state(prefix))
            # Wine hands on the exit status's low 8 bits.
            if status != ERROR_OLD_WIN_VERSION % 256 or left:
                raise Failure(f"ended with {status}, and wrote {left or 'nothing'}")
            return f"{what}: refused with {status}, nothing written"
        if status != 0:
            raise Failure(f"the installer ended with {status}")
        install = Install(prefix, kind)
        entry = check_install(prefix, install, before, version, publisher)
        uninstall(prefix, entry)
        left = changes(before, state(prefix))
        if left:
            raise Failure(f"uninstalling left {left}")
        return (f"{what}: into {install.windows_folder}, entry in the {kind}'s registry; "
                "uninstalled without a trace")
    finally:
        prefix.stop()


def check_side_by_side(base, scratch):
    """An install for all users and, beside it, a per-user one whose entry is gone (another
    user's, say): the per-user folder's uninstaller takes away its files and leaves the all-users
    install as it was, and the shortcuts it cannot tell as its own; then the all-users one is
    uninstalled."""
    prefix = base.copy(scratch / "side-by-side")
    try:
        before = state(prefix)
        prefix.run("wine", str(base.installer), "/S", "/AllUsers")
        machine_only = state(prefix)
        prefix.run("wine", str(base.installer), "/S", "/CurrentUser")
        prefix.run("wine", "reg", "delete", "HKCU\\" + UNINSTALL_PARENT, "/f")
        uninstall(prefix, {"QuietUninstallString":
                           f'"{Install(prefix, "user").windows_folder}\\Uninstall.exe" /S'})
        shortcuts = Install(prefix, "user").start_menu
        left = changes(machine_only, state(prefix))
        if left != [f"file {(shortcuts / name).relative_to(prefix.path)}"
                    for name in ("Glyphwright.lnk", "Uninstall.lnk")]:
            raise Failure(f"the per-user folder's uninstaller changed more than its files: {left}")
        shutil.rmtree(shortcuts)
        uninstall(prefix, prefix.registry("system")[UNINSTALL_KEY])
        left = changes(before, state(prefix))
        if left:
            raise Failure(f"uninstalling both left {left}")
        return ("a per-user folder without its entry, beside an all-users install: its "
                "uninstaller took its files alone")
    finally:
        prefix.stop()


def check(installer, version, publisher, scratch):
    base = WinePrefix(scratch / "base").make()
    base.installer = installer
    cases = [("folders", lambda: check_folders(base))]
    cases += [(case[0], lambda case=case: check_case(base, scratch, version, publisher, case))
              for case in CASES]
    cases.append(("side by side", lambda: check_side_by_side(base, scratch)))
    failures = []
    try:
        for what, check_one in cases:
            try:
                print(check_one())
            except Failure as failure:
                failures.append(f"{what}: {failure}")
    finally:
        base.stop()
    fail_on(failures)


def main():
    installer, version, publisher = Path(sys.argv[1]).resolve(), sys.argv[2], sys.argv[3]
    return in_scratch("glyphwright-installs-",
                      lambda scratch: check(installer, version, publisher, scratch))


if __name__ == "__main__":
    sys.exit(main())
