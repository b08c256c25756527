#!/usr/bin/env bash
# Builds Glyphwright and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."

if [[ -z ${DISPLAY:-} && -z ${WAYLAND_DISPLAY:-} && -z ${QT_QPA_PLATFORM:-} ]]; then
    echo "glyphwright: no graphical session here (DISPLAY and WAYLAND_DISPLAY are unset); run it from a desktop" >&2
    exit 1
fi
scripts/deps.sh run
cmake --preset default >/dev/null
cmake --build --preset default --target glyphwright
exec build/default/window/glyphwright
