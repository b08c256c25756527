#!/usr/bin/env bash
# Configures and builds the Windows program against Qt for Windows (scripts/windows-qt.sh),
# installing what it needs first: with its tests in build/windows, or as a release, without them,
# in build/windows-release.
# Usage: scripts/windows-build.sh [--release] [ARGUMENT...]
#   ARGUMENT: for cmake --build, e.g. --target package
set -euo pipefail
cd "$(dirname "$0")/.."
preset=windows
if [[ ${1:-} == --release ]]; then
    preset=windows-release
    shift
fi
scripts/deps.sh windows
# Written so, a failed Qt build stops the script: `export VAR=$(...)` would hide the failure.
GLYPHWRIGHT_WINDOWS_QT=$(scripts/windows-qt.sh)
export GLYPHWRIGHT_WINDOWS_QT
# Afresh, so that a Qt for Windows built anew is the one found.
cmake --preset "$preset" --fresh
cmake --build --preset "$preset" "$@"
