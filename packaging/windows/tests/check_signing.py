#!/usr/bin/python3
"""Makes the Windows packages again, signed with a certificate made for the test, and checks the
signatures: on the installer, on the program in the zip, and on the program and the uninstaller
the installer installs under Wine. The signed zip differs from the unsigned one by the
program's signature alone. The password must appear in no output and no file of the build, and a
timestamp server that cannot be reached must fail the packaging.

Usage: check_signing.py CPACK BUILD PACKAGES, BUILD being the build folder that holds
CPackConfig.cmake, PACKAGES the packages' file name without .zip or .exe
"""

import os
import secrets
import sys
import tempfile
import zipfile
from pathlib import Path

from harness import Failure, exit_status, fail_on, run
from harness.wine import WinePrefix, pe_signed_from

# Shell syntax that must reach the signing tool as text: run, it would make MARKER.
TOKEN = secrets.token_hex(8)
MARKER = Path(tempfile.gettempdir()) / f"glyphwright-signing-ran-{TOKEN}"
PASSWORD = f"pass word '$(touch {MARKER}) {TOKEN}"
# Nothing listens on the discard port of this machine.
UNREACHABLE = "http://127.0.0.1:9/"
CASES = [
    # (what, the password, the timestamp server, whether packaging must succeed)
    ("a password", PASSWORD, None, True),
    ("an empty password", "", None, True),
    ("a timestamp server that cannot be reached", PASSWORD, UNREACHABLE, False),
]
PACKAGING = 240  # seconds for both packages


def make_certificate(scratch, password):
    """A self-signed code-signing certificate and its PKCS#12 file."""
    key, certificate, pfx = scratch / "key.pem", scratch / "cert.pem", scratch / "signer.pfx"
    run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2",
         "-subj", "/CN=Glyphwright test signer", "-addext", "extendedKeyUsage=codeSigning",
         "-keyout", str(key), "-out", str(certificate)])
    # The password through the environment, as the packaging gets it.
    run(["openssl", "pkcs12", "-export", "-inkey", str(key), "-in", str(certificate),
         "-out", str(pfx), "-passout", "env:PFX_PASSWORD"],
        env=dict(os.environ, PFX_PASSWORD=password))
    return certificate, pfx


def verify(certificate, program):
    result = run(["osslsigncode", "verify", "-CAfile", str(certificate), "-in", str(program)],
                 check=False)
    if result.returncode != 0:
        raise Failure(f"{program.name} carries no signature that verifies:\n{result.stdout}")


def same_but_signature(unsigned, signed, program):
    """Fails unless the signed zip holds what the unsigned one does, entry for entry, but for its
    program, which is the unsigned one with a signature added."""
    with zipfile.ZipFile(unsigned) as plain, zipfile.ZipFile(signed) as sealed:
        if plain.namelist() != sealed.namelist():
            raise Failure(f"the signed zip holds {sealed.namelist()}, the unsigned one "
                          f"{plain.namelist()}")
        differ = [name for name in plain.namelist()
                  if name != program and plain.read(name) != sealed.read(name)]
        if differ:
            raise Failure(f"signing changed more than the program in the zip: {differ}")
        if not pe_signed_from(sealed.read(program), plain.read(program)):
            raise Failure("the signed program is not the unsigned one with a signature added")


def files_holding(folder, text):
    needle = text.encode()
    found = []
    for path in folder.rglob("*"):
        try:
            if path.is_file() and not path.is_symlink() and needle in path.read_bytes():
                found.append(str(path.relative_to(folder)))
        except OSError:
            pass  # a file another test removed meanwhile
    return found


def check_case(cpack, build, packages, scratch, case):
    what, password, timestamp, succeeds = case
    certificate, pfx = make_certificate(scratch, password)
    output = scratch / what.replace(" ", "-")
    env = dict(os.environ, GLYPHWRIGHT_SIGN_PFX=str(pfx), GLYPHWRIGHT_SIGN_PASSWORD=password)
    if timestamp:
        env["GLYPHWRIGHT_SIGN_TIMESTAMP"] = timestamp
    result = run([cpack, "--config", "CPackConfig.cmake", "-B", str(output)], check=False,
                 timeout=PACKAGING, cwd=build, env=env)
    said = result.stdout + result.stderr
    if password and password in said:
        raise Failure("the packaging printed the password")
    if MARKER.exists():
        MARKER.unlink()
        raise Failure("the password was run as a command")
    made = sorted(path.name for path in output.glob(f"{packages}.*"))
    if not succeeds:
        if result.returncode == 0 or made:
            raise Failure(f"the packaging ended with {result.returncode} and made {made}")
        return f"{what}: the packaging failed, and made no package"
    if result.returncode != 0:
        raise Failure(f"the packaging ended with {result.returncode}:\n{said}")
    installer = output / f"{packages}.exe"
    verify(certificate, installer)
    with zipfile.ZipFile(output / f"{packages}.zip") as archive:
        program = next(name for name in archive.namelist() if name.endswith("/glyphwright.exe"))
        archive.extract(program, scratch / "zip")
    verify(certificate, scratch / "zip" / program)
    same_but_signature(build / f"{packages}.zip", output / f"{packages}.zip", program)

    prefix = WinePrefix(scratch / "prefix").make()
    try:
        prefix.run("wine", str(installer), "/S", "/CurrentUser")
        prefix.settle()
        folder = prefix.program_folder("user")
        for name in ("glyphwright.exe", "Uninstall.exe"):
            verify(certificate, folder / name)
    finally:
        prefix.stop()
    return (f"{what}: the installer, the zip's program, and the program and uninstaller it "
            "installs verify")


def check(cpack, build, packages):
    failures = []
    for case in CASES:
        # In the build folder, so that the search for the password covers what packaging wrote.
        with tempfile.TemporaryDirectory(prefix="signing-", dir=build) as scratch:
            try:
                print(check_case(cpack, build, packages, Path(scratch), case))
            except Failure as failure:
                failures.append(f"{case[0]}: {failure}")
            if case[1] and (left := files_holding(build, case[1])):
                failures.append(f"{case[0]}: the password is written in {left}")
    fail_on(failures)


def main():
    cpack, build, packages = sys.argv[1], Path(sys.argv[2]).resolve(), sys.argv[3]
    return exit_status(lambda: check(cpack, build, packages))


if __name__ == "__main__":
    sys.exit(main())
