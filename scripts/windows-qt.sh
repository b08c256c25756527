#!/usr/bin/env bash
# Builds Qt base for 64-bit Windows from the Debian source of the installed Qt, with Debian's
# patches, once, and prints where it is installed. Later runs reuse the build for as long as the
# source version, the switches, the toolchain and this script stay the same.
# The cache lies in $GLYPHWRIGHT_CACHE, or else $XDG_CACHE_HOME/glyphwright (~/.cache/glyphwright).
# Usage: scripts/windows-qt.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
toolchain=$root/cmake/mingw-w64.cmake

# Only what the program and its tests use; the rest of Qt stays out of the build.
switches=(-xplatform win32-g++ -qt-host-path /usr -release -shared -nomake examples -nomake tests
          -no-opengl -no-pkg-config -no-dbus -no-icu -no-zstd -qt-zlib -qt-libpng -qt-libjpeg
          -qt-pcre -qt-harfbuzz -qt-freetype -qt-doubleconversion -no-feature-network
          -no-feature-sql -no-feature-xml -no-feature-printsupport -no-feature-concurrent
          # Debian's source lacks wintab.h.
          -no-feature-tabletevent)

cache=${GLYPHWRIGHT_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/glyphwright}
mkdir -p "$cache"
version=$(dpkg-query -W -f='${source:Version}' libqt6core6)
key=$( { printf '%s\n' "$version" "${switches[@]}"; cat "$toolchain" "$0"; } | sha256sum)
prefix=$cache/qt6-base-$version-win64-${key:0:12}
if [[ -f $prefix/.complete ]]; then
    echo "$prefix"
    exit 0
fi

# Everything but the installed Qt is thrown away, also when the build fails.
work=$(mktemp -d "$cache/.qt-build.XXXXXX")
trap 'rm -rf "$work"' EXIT
source=$("$root/scripts/debian-source.sh" libqt6core6 "$work/source")
echo "Building Qt $version for Windows in $work (once; later runs reuse it)" >&2
mkdir "$work/build"
(
    cd "$work/build"
    "$source/configure" -prefix "$work/install" "${switches[@]}" -- \
        -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
        -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake >configure.log 2>&1 ||
        { tail -40 configure.log >&2; exit 1; }
    cmake --build . --parallel >build.log 2>&1 || { grep -m 20 -B 5 -A 20 'error' build.log >&2; exit 1; }
    cmake --install . >/dev/null
)
touch "$work/install/.complete"
rm -rf "$prefix"
mv "$work/install" "$prefix"
echo "$prefix"
