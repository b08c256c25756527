#!/usr/bin/env bash
# Prints the folder of Qt Wayland's private headers that the program's Wayland frame is built
# against. They come from the Debian source of the installed Qt Wayland, the same version, and
# are kept in the project's cache (scripts/cache-dir.sh), a folder for each version.
# Usage: scripts/qtwayland-headers.sh [--fetch]
#   without --fetch: looks in the cache only, never in the archive; exits 1 if they are not there
#   --fetch: fetches them first where the cache lacks them, from the archive the system's apt uses
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# Qt's interface for window decorations, which Debian's qt6-wayland-dev leaves out.
headers=(qwaylandabstractdecoration_p.h qwaylanddecorationplugin_p.h)

version=$(dpkg-query -W -f='${source:Version}' qt6-wayland-dev 2>/dev/null || true)
if [[ -z $version ]]; then
    echo "qt6-wayland-dev is not installed" >&2
    exit 1
fi
cache=$("$root/scripts/cache-dir.sh")
include=$cache/qt6-wayland-$version-private
if [[ ! -f $include/.complete && ${1:-} == --fetch ]]; then
    mkdir -p "$cache"
    # One fetch at a time; a second run waits for the first and takes what it fetched.
    exec 9>"$cache/.qtwayland.lock"
    flock 9
    if [[ ! -f $include/.complete ]]; then
        work=$(mktemp -d "$cache/.qtwayland.XXXXXX")
        trap 'rm -rf "$work"' EXIT
        source=$("$root/scripts/debian-source.sh" qt6-wayland-dev "$work")
        mkdir -p "$work/include/QtWaylandClient/private"
        for header in "${headers[@]}"; do
            cp "$source/src/client/$header" "$work/include/QtWaylandClient/private/"
        done
        touch "$work/include/.complete"
        rm -rf "$include"
        mv "$work/include" "$include"
    fi
fi
[[ -f $include/.complete ]] || exit 1
echo "$include"
