#!/usr/bin/env bash
# Configures and builds the Windows program in build/windows against Qt for Windows
# (scripts/windows-qt.sh), installing what it needs first.
# Usage: scripts/windows-build.sh [ARGUMENT...]   (arguments for cmake --build, e.g. --target package)
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh windows
# Written so, a failed Qt build stops the script: `export VAR=$(...)` would hide the failure.
GLYPHWRIGHT_WINDOWS_QT=$(scripts/windows-qt.sh)
export GLYPHWRIGHT_WINDOWS_QT
# Afresh, so that a Qt for Windows built anew is the one found.
cmake --preset windows --fresh
cmake --build --preset windows "$@"
