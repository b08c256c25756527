#!/usr/bin/python3
"""Writes a zip that CPack made again, as the same commit must give it wherever it is made:
CPack orders the entries as the filesystem lists the staged files and gives each its owner's
user and group; here they are sorted by name, each with the release's time (SOURCE_DATE_EPOCH,
in UTC) and its Unix mode, and no owner.

Usage: repack_zip.py ZIP
"""

import os
import sys
import time
import zipfile


def main():
    path = sys.argv[1]
    when = time.gmtime(int(os.environ["SOURCE_DATE_EPOCH"]))[:6]
    with zipfile.ZipFile(path) as made:
        entries = sorted(((info, made.read(info)) for info in made.infolist()),
                         key=lambda entry: entry[0].filename)
    with zipfile.ZipFile(f"{path}.new", "w") as remade:
        for info, data in entries:
            entry = zipfile.ZipInfo(info.filename, when)
            entry.create_system = 3  # Unix, whose modes external_attr holds
            entry.external_attr = info.external_attr
            entry.compress_type = zipfile.ZIP_STORED if info.is_dir() else zipfile.ZIP_DEFLATED
            remade.writestr(entry, data, compresslevel=9)
    os.replace(f"{path}.new", path)


if __name__ == "__main__":
    main()
