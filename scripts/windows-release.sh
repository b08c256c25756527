#!/usr/bin/env bash
# Makes the Windows packages of a release, the zip and the installer, and copies them to dist/,
# with the record of what made them.
# They are built against Qt for Windows from the source of a Qt that releases are built against
# (scripts/windows-qt.sh --check): where the installed Qt is older, in the Debian 13 root
# (scripts/debian-root.sh), whose Qt that is.
# Usage: scripts/windows-release.sh
set -euo pipefail
# shellcheck source=scripts/release-env.sh
source "$(dirname "$0")/release-env.sh"
cd "$(dirname "$0")/.."
scripts/deps.sh qt
if ! scripts/windows-qt.sh --check; then
    # The root takes the certificate and its password in, when signing is asked for.
    exec scripts/debian-root.sh trixie scripts/windows-release.sh
fi
# Packages of an earlier version stay in the build folder otherwise.
rm -f build/windows-release/Glyphwright-*-win64.{zip,exe}
scripts/windows-build.sh --release --target package
mkdir -p dist
rm -f dist/Glyphwright-*-win64.*
cp build/windows-release/Glyphwright-*-win64.{zip,exe} dist/
scripts/build-record.sh windows build/windows-release dist/Glyphwright-*-win64.{zip,exe}
ls -l dist/Glyphwright-*-win64.*
