#!/usr/bin/env bash
# Builds Glyphwright and runs its tests, stage by stage: the default build, the same under the
# sanitizers, the Windows program under Wine, and a short fuzz run of each input from outside.
#
# Usage: scripts/test.sh [--dry-run] [stage...]
#   stages: default, asan, windows, fuzz; with none given, all of them in that order
#   --dry-run: print the stages that would run, and run none
set -euo pipefail
cd "$(dirname "$0")/.."

stages=(default asan windows fuzz)

linux_build() {
    scripts/deps.sh test
    cmake --preset "$1"
    cmake --build --preset "$1"
    ctest --preset "$1"
}

stage_default() { linux_build default; }
stage_asan() { linux_build asan; }

# The Windows program, against Qt for Windows built from source once and then reused, tested under
# Wine in a prefix made for this run.
stage_windows() {
    scripts/deps.sh windows
    GLYPHWRIGHT_WINDOWS_QT=$(scripts/windows-qt.sh)
    export GLYPHWRIGHT_WINDOWS_QT
    wine_prefix=$PWD/build/windows/wine-prefix
    remove_wine_prefix
    trap remove_wine_prefix EXIT
    # Afresh, so that a Qt for Windows built anew is the one found.
    cmake --preset windows --fresh
    cmake --build --preset windows
    ctest --preset windows
    remove_wine_prefix
    trap - EXIT
}
remove_wine_prefix() {
    WINEPREFIX=$wine_prefix wineserver --kill 2>/dev/null || true
    rm -rf "$wine_prefix" "$wine_prefix.lock"
}

# A short, bounded fuzz run of each input the program takes from outside; any finding fails.
stage_fuzz() {
    scripts/deps.sh fuzz
    fuzz/run.sh -t 5
}

dry_run=false
if [[ ${1:-} == --dry-run ]]; then
    dry_run=true
    shift
fi
chosen=("$@")
[[ ${#chosen[@]} -gt 0 ]] || chosen=("${stages[@]}")
for stage in "${chosen[@]}"; do
    if [[ " ${stages[*]} " != *" $stage "* ]]; then
        echo "scripts/test.sh: no stage '$stage'; the stages are: ${stages[*]}" >&2
        exit 2
    fi
done
for stage in "${chosen[@]}"; do
    echo "=== $stage ==="
    $dry_run || "stage_$stage"
done
