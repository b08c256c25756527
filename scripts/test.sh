#!/usr/bin/env bash
# Builds Glyphwright and runs every test, in the default build and under the sanitizers, then
# fuzzes each outside input for a few seconds.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/deps.sh test
for preset in default asan; do
    echo "=== $preset ==="
    cmake --preset "$preset" >/dev/null
    cmake --build --preset "$preset"
    ctest --preset "$preset"
done

# A short, bounded fuzz run of each input the program takes from outside; any finding fails.
echo "=== fuzz ==="
fuzz/run.sh -t 5
