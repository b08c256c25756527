#!/usr/bin/env bash
# Takes docs/screenshot.png again: the window as it first appears, in an X server with a small
# window manager, as the tests start one.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/deps.sh screenshot
cmake --preset default >/dev/null
cmake --build --preset default --target glyphwright >/dev/null
PYTHONPATH=tests exec /usr/bin/python3 scripts/screenshot.py build/default/window/glyphwright \
    docs/screenshot.png
