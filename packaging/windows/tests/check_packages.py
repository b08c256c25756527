#!/usr/bin/python3
"""Reads the two Windows packages back as Windows and its tools read them: the zip's layout, and
the program's and the installer's headers, version resources and manifests; and finds neither the
builder's clock nor its folders in the program and the DLLs it ships, Qt's among them.

Usage: check_packages.py PACKAGES VERSION STYLE EPOCH OBJDUMP FOLDER..., PACKAGES being the
packages' path without .zip or .exe, STYLE the style plugin the packages hold (its path in the
program's folder), EPOCH the release's time, OBJDUMP MinGW's objdump, and each FOLDER one the
build read from
"""

import re
import subprocess
import sys
import xml.etree.ElementTree as ET
import zipfile
from pathlib import Path

import pefile

from harness import WAIT, fail_on, in_scratch, run
from harness.wine import pe_headers, pe_signature_size

# MinGW's runtime, as Debian's packages of it hold it, built at their own time.
MINGW_RUNTIME = {"libstdc++-6.dll", "libgcc_s_seh-1.dll", "libwinpthread-1.dll"}
# The program, the Qt it needs and MinGW's runtime, as Qt's deployment tool lays them out.
PORTABLE = {"glyphwright.exe", "Qt6Core.dll", "Qt6Gui.dll", "Qt6Widgets.dll",
            "platforms/qwindows.dll", "LICENSE.txt"} | MINGW_RUNTIME

HIGH_ENTROPY_VA, DYNAMIC_BASE, NX_COMPAT, TERMINAL_SERVER_AWARE = (
    pefile.DLL_CHARACTERISTICS[f"IMAGE_DLLCHARACTERISTICS_{name}"]
    for name in ("HIGH_ENTROPY_VA", "DYNAMIC_BASE", "NX_COMPAT", "TERMINAL_SERVER_AWARE"))
IMAGE_SUBSYSTEM_WINDOWS_GUI = pefile.SUBSYSTEM_TYPE["IMAGE_SUBSYSTEM_WINDOWS_GUI"]
WINDOWS_10 = "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"

ASM_V1 = "urn:schemas-microsoft-com:asm.v1"
ASM_V3 = "urn:schemas-microsoft-com:asm.v3"
COMPATIBILITY = "urn:schemas-microsoft-com:compatibility.v1"
SETTINGS_2005 = "http://schemas.microsoft.com/SMI/2005/WindowsSettings"
SETTINGS_2016 = "http://schemas.microsoft.com/SMI/2016/WindowsSettings"


def resource(path, kind):
    """A resource of a Windows program, raw: 16 its version, 24 its manifest."""
    return subprocess.run(["wrestool", "--extract", "--raw", f"--type={kind}", str(path)],
                          capture_output=True, timeout=WAIT, check=True).stdout


def version_strings(path):
    raw = resource(path, 16).decode("utf-16-le", "replace")
    return dict(re.findall(r"(\w+)\x00+([^\x00]+)", raw))


def manifest(path):
    """What the manifest says, by the names the checks use; None where it says nothing."""
    raw = resource(path, 24)
    if not raw:
        return {}
    root = ET.fromstring(raw)

    def text(path):
        node = root.find(path)
        return node.text if node is not None else None

    def attribute(path, name):
        node = root.find(path)
        return node.get(name) if node is not None else None
    settings = f"{{{ASM_V3}}}application/{{{ASM_V3}}}windowsSettings/"
    return {
        "execution level": attribute(f".//{{{ASM_V3}}}requestedExecutionLevel", "level"),
        "supportedOS": {node.get("Id") for node in root.iter(f"{{{COMPATIBILITY}}}supportedOS")},
        "common controls": {
            node.get("version") for node in root.iter(f"{{{ASM_V1}}}assemblyIdentity")
            if node.get("name") == "Microsoft.Windows.Common-Controls"},
        "dpiAware": text(settings + f"{{{SETTINGS_2005}}}dpiAware"),
        "dpiAwareness": text(settings + f"{{{SETTINGS_2016}}}dpiAwareness"),
    }


def export_time(path):
    """The time in a DLL's export table; None where it exports nothing."""
    headers = pe_headers(path)
    headers.parse_data_directories(
        directories=[pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_EXPORT"]])
    exports = getattr(headers, "DIRECTORY_ENTRY_EXPORT", None)
    return exports.struct.TimeDateStamp if exports else None


def gzip_times(path, objdump):
    """The time in the header of each gzip stream that begins a section of a Windows binary, by
    section: Qt's core keeps its mime database so."""
    times = {}
    data = path.read_bytes()
    for line in run([objdump, "--section-headers", str(path)]).stdout.splitlines():
        fields = line.split()
        if len(fields) == 7 and fields[0].isdigit():
            start = int(fields[5], 16)
            if data[start:start + 2] == b"\x1f\x8b":
                times[fields[1]] = int.from_bytes(data[start + 4:start + 8], "little")
    return times


def folders_named(path, folders):
    """The folders that a binary names, as 8-bit or as UTF-16 text."""
    data = path.read_bytes()
    return [folder for folder in folders
            if folder.encode() in data or folder.encode("utf-16-le") in data]


def qt_translations():
    """Qt's translations of its base, as the packages carry them in translations/: every one that
    Debian's package of them holds."""
    listing = run(["dpkg-query", "--listfiles", "qt6-translations-l10n"]).stdout.split()
    return {f"translations/{Path(path).name}" for path in listing
            if re.fullmatch(r"qtbase_\w+\.qm", Path(path).name)}


def check(packages, version, style, epoch, objdump, folders, scratch):
    zip_path = packages.with_name(packages.name + ".zip")
    installer = packages.with_name(packages.name + ".exe")
    with zipfile.ZipFile(zip_path) as archive:
        names = [name for name in archive.namelist() if not name.endswith("/")]
        archive.extractall(scratch)
    folder = f"Glyphwright-{version}/"
    in_folder = {name.removeprefix(folder) for name in names if name.startswith(folder)}
    # Wherever the zip holds it, so that a wrong layout still lets the other checks run.
    program = next(scratch.rglob("glyphwright.exe"))
    binaries = [scratch / name for name in names if name.endswith((".exe", ".dll"))]
    built = [path for path in binaries if path.name not in MINGW_RUNTIME]

    headers = pe_headers(program)
    flags = headers.OPTIONAL_HEADER.DllCharacteristics
    strings = version_strings(program)
    program_manifest = manifest(program)
    installer_strings = version_strings(installer)
    installer_manifest = manifest(installer)
    cases = [
        # (what, what the packages hold, what they should)
        ("the zip holds one folder", {name.split("/")[0] for name in names}, {folder[:-1]}),
        ("the zip's folder holds the program and all it needs", in_folder,
         PORTABLE | {style} | qt_translations()),
        ("the zip carries Qt's own words in German", "translations/qtbase_de.qm" in in_folder,
         True),
        ("every program and DLL in the zip is stripped",
         [path.name for path in binaries if pe_headers(path).FILE_HEADER.NumberOfSymbols], []),
        ("glyphwright.exe is a GUI program, with no console window",
         headers.OPTIONAL_HEADER.Subsystem, IMAGE_SUBSYSTEM_WINDOWS_GUI),
        ("glyphwright.exe has its icon",
         "type=group_icon" in run(["wrestool", "--list", str(program)]).stdout, True),
        ("glyphwright.exe runs as the user who starts it",
         program_manifest.get("execution level"), "asInvoker"),
        ("glyphwright.exe is written for Windows 10 and 11",
         program_manifest.get("supportedOS"), {WINDOWS_10}),
        ("glyphwright.exe uses Common Controls 6", program_manifest.get("common controls"),
         {"6.0.0.0"}),
        ("glyphwright.exe is per-monitor v2 DPI aware", program_manifest.get("dpiAwareness"),
         "PerMonitorV2"),
        ("glyphwright.exe is per-monitor DPI aware before Windows 10 1607",
         program_manifest.get("dpiAware"), "true/pm"),
        ("glyphwright.exe is Terminal-Server-aware, with ASLR, high-entropy ASLR and DEP",
         hex(flags & (TERMINAL_SERVER_AWARE | DYNAMIC_BASE | HIGH_ENTROPY_VA | NX_COMPAT)),
         hex(TERMINAL_SERVER_AWARE | DYNAMIC_BASE | HIGH_ENTROPY_VA | NX_COMPAT)),
        *((f"glyphwright.exe's {key}", strings.get(key), value) for key, value in {
            "FileDescription": "Glyphwright", "ProductName": "Glyphwright",
            "ProductVersion": version, "FileVersion": version,
            "OriginalFilename": "glyphwright.exe"}.items()),
        ("the installer is DPI aware", installer_manifest.get("dpiAware"), "true"),
        ("the installer asks for elevation only where the user can give it",
         installer_manifest.get("execution level"), "highestAvailable"),
        *((f"the installer's {key}", installer_strings.get(key), value) for key, value in {
            "ProductName": "Glyphwright", "ProductVersion": version,
            "FileDescription": "Glyphwright Setup", "CompanyName": strings.get("CompanyName"),
        }.items()),
        ("the company is named", bool(strings.get("CompanyName")), True),
        # The release's time, whoever builds it and whenever: Qt for Windows too.
        ("every program and DLL holds the release's time in its header",
         [path.name for path in binaries if pe_headers(path).FILE_HEADER.TimeDateStamp != epoch],
         []),
        ("every DLL built for the release holds its time in its export table",
         [path.name for path in built if export_time(path) not in (None, epoch)], []),
        ("no compressed stream in a program or DLL built for the release holds a time",
         [f"{path.name} {section}: {time}" for path in built
          for section, time in gzip_times(path, objdump).items() if time not in (0, epoch)], []),
        ("no program or DLL names a folder the build read from",
         [f"{path.name}: {folder}" for path in binaries for folder in folders_named(path, folders)],
         []),
        # Made without GLYPHWRIGHT_SIGN_PFX: nothing is signed.
        ("neither package is signed",
         [path.name for path in (program, installer) if pe_signature_size(path)], []),
    ]
    failures = [f"{what}: {actual!r}, not {wanted!r}" for what, actual, wanted in cases
                if actual != wanted]
    fail_on(failures)
    print(f"{len(cases)} checks of the zip, glyphwright.exe and the installer passed")


def main():
    packages, version, style, epoch, objdump, *folders = sys.argv[1:]
    return in_scratch("glyphwright-packages-",
                      lambda scratch: check(Path(packages).resolve(), version, style, int(epoch),
                                            objdump, folders, scratch))


if __name__ == "__main__":
    sys.exit(main())
