#!/usr/bin/env bash
# Makes the Debian package of a release and copies it to dist/, with the record of what made it:
# the release preset configured afresh, built and packaged. The same commit gives the same package,
# byte for byte, wherever, whenever and by whomever it is built with the recorded packages.
# Usage: scripts/linux-release.sh
set -euo pipefail
# shellcheck source=scripts/release-env.sh
source "$(dirname "$0")/release-env.sh"
cd "$(dirname "$0")/.."
scripts/deps.sh run
# Packages of an earlier version stay in the build folder otherwise.
rm -f build/release/glyphwright_*.deb
cmake --workflow --preset release --fresh
mkdir -p dist
rm -f dist/glyphwright_*.deb dist/glyphwright_*.buildinfo
cp build/release/glyphwright_*.deb dist/
scripts/build-record.sh run build/release dist/glyphwright_*.deb
ls -l dist/glyphwright_*
