#!/usr/bin/env bash
# Takes docs/screenshot.png: the window as it first appears, under Xvfb with a small window manager.
set -euo pipefail
cd "$(dirname "$0")/.."

if [[ -z ${SCREENSHOT_INSIDE_X:-} ]]; then
    scripts/deps.sh screenshot
    cmake --preset default >/dev/null
    cmake --build --preset default --target glyphwright >/dev/null
    exec env SCREENSHOT_INSIDE_X=1 xvfb-run -a -s "-screen 0 800x600x24" "$0"
fi
openbox --sm-disable >/dev/null 2>&1 &
trap 'kill $(jobs -p) 2>/dev/null || true' EXIT
# The window manager is up once it names itself on the root window.
timeout 15 sh -c 'until xprop -root _NET_SUPPORTING_WM_CHECK | grep -q "window id"; do sleep 0.1; done'
QT_QPA_PLATFORM=xcb build/default/window/glyphwright &
window=$(timeout 15 xdotool search --sync --onlyvisible --name '^Glyphwright by Tarmelly$' | head -1)
# One more moment for the first paint after the map.
sleep 0.5
import -frame -window "$window" -strip docs/screenshot.png
echo "wrote docs/screenshot.png"
