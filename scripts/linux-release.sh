#!/usr/bin/env bash
# Makes the Debian package of a release and copies it to dist/: the release preset configured
# afresh, built and packaged. The same commit gives the same package, byte for byte, wherever,
# whenever and by whomever it is built: the umask is the one Debian's dpkg-buildpackage builds
# with, so that the package's own files have the same modes for every packager.
# Usage: scripts/linux-release.sh
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh run
umask 022
cmake --workflow --preset release --fresh
mkdir -p dist
cp build/release/glyphwright_*.deb dist/
ls -l dist/glyphwright_*.deb
