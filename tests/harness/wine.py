"""Wine prefixes of a test's own, made through the project's runner, their registry read back,
and Windows program headers."""

import os
import re
import shutil
from pathlib import Path, PureWindowsPath

import pefile

from harness import run


# Every Wine command runs through the project's own runner, which makes the prefix on first use.
WINE_SH = Path(__file__).resolve().parents[2] / "packaging" / "windows" / "wine.sh"
WINE_SETUP = 120  # seconds for Wine to make a prefix, or for an installer to install


class WinePrefix:
    """A Wine prefix of a test's own: `make` makes it, or `copy` clones one already made, which
    is faster."""

    def __init__(self, path, env=None):
        self.path = path
        self.env = env or os.environ
        self.drive_c = path / "drive_c"
        self._folders = None

    def folders(self):
        """The prefix's own folders, as its Windows names them, each a host path: from its
        environment the temporary folder ("TEMP"), the user's profile ("USERPROFILE"), their
        local application data ("LOCALAPPDATA") and the programs' folder ("ProgramFiles"); from
        its registry the Start menu's programs of the user ("Programs") and of all users
        ("Common Programs"). Wine versions place them differently."""
        if self._folders is None:
            names = ["TEMP", "USERPROFILE", "LOCALAPPDATA", "ProgramFiles"]
            echoed = self.run("wine", "cmd", "/c", "&".join(f"echo %{name}%" for name in names))
            found = dict(zip(names, echoed.stdout.splitlines()))
            shell_folders = r"Software\Microsoft\Windows\CurrentVersion\Explorer\Shell Folders"
            found["Programs"] = self.registry("user")[shell_folders]["Programs"]
            found["Common Programs"] = self.registry("system")[shell_folders]["Common Programs"]
            self._folders = {name: self.host_path(path.strip()) for name, path in found.items()}
        return self._folders

    def host_path(self, windows_path):
        """Where a path on one of the prefix's drives lies on the host."""
        path = PureWindowsPath(windows_path)
        drive = (self.path / "dosdevices" / path.drive.lower()).resolve()
        return drive.joinpath(*path.parts[1:])

    def program_folder(self, kind):
        """Where the installer puts the program for the current "user" or for the "machine"."""
        if kind == "user":
            return self.folders()["LOCALAPPDATA"] / "Programs" / "Glyphwright"
        return self.folders()["ProgramFiles"] / "Glyphwright"

    def start_menu_folder(self, kind):
        programs = self.folders()["Programs" if kind == "user" else "Common Programs"]
        return programs / "Glyphwright"

    def command(self, *argv):
        """`argv` (wine, wineserver, ...) as it runs in this prefix."""
        return [str(WINE_SH), str(self.path), *map(str, argv)]

    def run(self, *argv, timeout=WINE_SETUP, check=True):
        return run(self.command(*argv), timeout=timeout, check=check, env=self.env)

    def make(self):
        self.settle()
        return self

    def copy(self, path):
        self.settle()
        shutil.copytree(self.path, path, symlinks=True)
        copy = WinePrefix(path, self.env)
        # The same folders, in the copy.
        if self._folders is not None:
            copy._folders = {name: path / folder.relative_to(self.path)
                             for name, folder in self._folders.items()}
        return copy

    def set_windows_version(self, version):
        """The Windows version Wine reports to programs started from now on: win7, win81, win10."""
        self.run("wine", "reg", "add", r"HKCU\Software\Wine", "/v", "Version", "/d", version,
                 "/f")
        self.settle()

    def settle(self):
        """Waits until Wine has ended every program and written its registry to disk."""
        self.run("wineserver", "--wait")

    def stop(self):
        if (self.path / ".ready").exists():
            run(self.command("wineserver", "--kill"), check=False, env=self.env)

    def registry(self, hive):
        """The keys of the machine's ("system") or the user's ("user") registry, each with its
        values: a string as it is, another kind as Wine writes it ("dword:00000001"). What Wine
        keeps of when a key was written is left out."""
        self.settle()
        keys, values, pending = {}, None, ""
        for line in (self.path / f"{hive}.reg").read_text(errors="replace").splitlines():
            line = pending + line
            pending = line[:-1] if line.endswith("\\") else ""
            if pending:
                continue
            if header := re.match(r"^\[(.*)\](?: \d+)?$", line):
                values = keys.setdefault(header[1].replace("\\\\", "\\"), {})
            elif values is not None and (value := re.match(r'^("(?:[^"\\]|\\.)*"|@)=(.*)$', line)):
                values[unquote(value[1])] = unquote(value[2])
        return keys


def unquote(text):
    """A registry file's quoted string as it is; anything else unchanged."""
    if len(text) >= 2 and text[0] == text[-1] == '"':
        return re.sub(r"\\(.)", r"\1", text[1:-1])
    return text


def windows_path(path):
    """The path on Wine's drive Z:, the host's root."""
    return "Z:" + str(path).replace("/", "\\")


def pe_headers(path):
    """The headers of a Windows program or DLL, as pefile reads them."""
    return pefile.PE(data=Path(path).read_bytes(), fast_load=True)


def pe_signature_size(path):
    """The size of a Windows program's Authenticode signature: 0 when it has none."""
    security = pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_SECURITY"]
    return pe_headers(path).OPTIONAL_HEADER.DATA_DIRECTORY[security].Size


def pe_signed_from(signed, unsigned):
    """Whether a Windows program `signed` (bytes) is `unsigned` with an Authenticode signature
    added and nothing else changed: the same bytes but for the header's checksum and its entry
    for the signature, then the zeros that align the signature, then the signature."""
    def bare(data):
        """The program's bytes before its signature, its checksum and signature entry zeroed."""
        pe = pefile.PE(data=data, fast_load=True)
        security = pe.OPTIONAL_HEADER.DATA_DIRECTORY[
            pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_SECURITY"]]
        end = security.VirtualAddress if security.Size else len(data)
        if security.Size and end + security.Size != len(data):
            return None  # a signature that does not end the file
        body = bytearray(data[:end])
        checksum = pe.OPTIONAL_HEADER.get_field_absolute_offset("CheckSum")
        body[checksum:checksum + 4] = bytes(4)
        entry = security.get_file_offset()
        body[entry:entry + 8] = bytes(8)
        return body

    signed_body, unsigned_body = bare(signed), bare(unsigned)
    if signed_body is None or unsigned_body is None:
        return False
    padding = signed_body[len(unsigned_body):]
    return (signed_body[:len(unsigned_body)] == unsigned_body and len(padding) < 8 and
            not any(padding))
