#!/usr/bin/env bash
# Builds Glyphwright and runs every test, in the default build, under the sanitizers and as a
# Windows program under Wine, then fuzzes each outside input for a few seconds.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/deps.sh test
for preset in default asan; do
    echo "=== $preset ==="
    cmake --preset "$preset" >/dev/null
    cmake --build --preset "$preset"
    ctest --preset "$preset"
done

# The Windows program, against Qt for Windows built from source once and then reused, tested under
# Wine in a prefix made for this run.
echo "=== windows ==="
GLYPHWRIGHT_WINDOWS_QT=$(scripts/windows-qt.sh)
export GLYPHWRIGHT_WINDOWS_QT
wine_prefix=$PWD/build/windows/wine-prefix
remove_wine_prefix() {
    WINEPREFIX=$wine_prefix wineserver --kill 2>/dev/null || true
    rm -rf "$wine_prefix" "$wine_prefix.lock"
}
remove_wine_prefix
trap remove_wine_prefix EXIT
# Afresh, so that a Qt for Windows built anew is the one found.
cmake --preset windows --fresh >/dev/null
cmake --build --preset windows
ctest --preset windows
remove_wine_prefix
trap - EXIT

# A short, bounded fuzz run of each input the program takes from outside; any finding fails.
echo "=== fuzz ==="
fuzz/run.sh -t 5
