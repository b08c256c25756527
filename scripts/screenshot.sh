#!/usr/bin/env bash
# Takes docs/screenshot.png: the window as it first appears, under Xvfb with a small window manager.
# Needs a build (scripts/run.sh or scripts/test.sh) and Debian's xvfb, openbox, xdotool, imagemagick.
set -euo pipefail
cd "$(dirname "$0")/.."

if [[ -z ${SCREENSHOT_INSIDE_X:-} ]]; then
    exec env SCREENSHOT_INSIDE_X=1 xvfb-run -a -s "-screen 0 800x600x24" "$0"
fi
openbox --sm-disable >/dev/null 2>&1 &
trap 'kill $(jobs -p) 2>/dev/null || true' EXIT
sleep 1
QT_QPA_PLATFORM=xcb build/default/window/glyphwright &
window=$(timeout 15 xdotool search --sync --onlyvisible --name '^Glyphwright by Tarmelly$' | head -1)
sleep 0.5
import -frame -window "$window" -strip docs/screenshot.png
echo "wrote docs/screenshot.png"
