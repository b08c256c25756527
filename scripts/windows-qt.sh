#!/usr/bin/env bash
# Builds Qt base for 64-bit Windows from the Debian source of the installed Qt, with Debian's
# patches, once, and prints where it is installed. Later runs reuse the build for as long as the
# source version, the switches, the toolchain, the release's date and this script stay the same.
# The cache is the project's own (scripts/cache-dir.sh).
# Usage: scripts/windows-qt.sh [--check]
#   --check: build nothing; exit 0 when the installed Qt is one Windows releases are built against
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
toolchain=$root/cmake/mingw-w64.cmake

# Only what the program and its tests use; the rest of Qt stays out of the build.
switches=(-xplatform win32-g++ -qt-host-path /usr -release -shared -nomake examples -nomake tests
          -no-opengl -no-pkg-config -no-dbus -no-icu -no-zstd -qt-zlib -qt-libpng
          -qt-pcre -qt-harfbuzz -qt-freetype -qt-doubleconversion -no-feature-network
          -no-feature-sql -no-feature-xml -no-feature-printsupport -no-feature-concurrent
          # No second platform plugin (direct2d; the program ships windows) and no JPEG.
          -no-feature-direct2d1_1 -no-libjpeg
          # Debian's source lacks wintab.h.
          -no-feature-tabletevent
          # Sources compiled in batches: a third less time.
          -unity-build)

# The source package of the installed Qt, under the name its development package has on every
# release (its libraries were renamed for 64-bit time).
version=$(dpkg-query -W -f='${source:Version}' qt6-base-dev 2>/dev/null || true)
if [[ -z $version ]]; then
    echo "$0: cannot tell the version of the installed Qt (qt6-base-dev)" >&2
    exit 1
fi
# Releases are built against Qt 6.8 or later, the long-term release with Windows 11's own style.
minimum=6.8
if dpkg --compare-versions "$version" lt "$minimum"; then
    [[ ${1:-} == --check ]] && exit 1
    echo "$0: the installed Qt is $version; Windows releases are built against $minimum or later," \
         "as in a Debian 13 root (scripts/debian-root.sh trixie ...)" >&2
    exit 1
fi
[[ ${1:-} != --check ]] || exit 0

# Qt's DLLs hold the release's time, as the program's own files do, rather than the builder's clock:
# the linker writes it into their headers and export tables. The mime database that Qt's core
# carries is compressed by gzip -n, which writes no time, rather than by CMake, which writes the
# clock's; and it is minified by xmlstarlet, a build dependency, so that it does not depend on
# whether the builder has it. The folder Qt is built in is mapped out of them (Qt's widgets name
# their source files in some messages). No compiler flags of the builder's reach Qt.
SOURCE_DATE_EPOCH=$(dpkg-parsechangelog --file "$root/packaging/linux/changelog" --show-field \
                    Timestamp)
export SOURCE_DATE_EPOCH
unset CFLAGS CXXFLAGS CPPFLAGS LDFLAGS
cmake_switches=(-DCMAKE_TOOLCHAIN_FILE="$toolchain"
                -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake
                -DQT_AVOID_CMAKE_ARCHIVING_API=ON)

cache=$("$root/scripts/cache-dir.sh")
if [[ $cache == *[[:space:]]* ]]; then
    echo "$0: Qt for Windows is built in the project's cache, whose path must hold no blank:" \
         "$cache (GLYPHWRIGHT_CACHE chooses another)" >&2
    exit 1
fi
mkdir -p "$cache"
# The compiler's packages too, whose runtime DLLs the program ships beside Qt's, and xmlstarlet's.
compiler=$(dpkg-query -W -f='${Package} ${Version}\n' g++-mingw-w64-x86-64-posix \
           mingw-w64-x86-64-dev xmlstarlet)
key=$( { printf '%s\n' "$version" "$compiler" "$SOURCE_DATE_EPOCH" "${switches[@]}"
         cat "$toolchain" "$0" "$root/scripts/debian-source.sh"; } | sha256sum)
prefix=$cache/qt6-base-$version-win64-${key:0:12}

# One build at a time; a second run waits for the first and takes what it built.
exec 9>"$cache/.qt-build.lock"
flock 9
if [[ -f $prefix/.complete ]]; then
    echo "$prefix"
    exit 0
fi

# Everything but the installed Qt and the logs is thrown away, also when the build fails or was
# killed before.
rm -rf "$cache"/.qt-build.*/
work=$(mktemp -d "$cache/.qt-build.XXXXXX")
trap 'rm -rf "$work"' EXIT
source=$("$root/scripts/debian-source.sh" qt6-base-dev "$work/source")
echo "Building Qt $version for Windows in $work (once; later runs reuse it)" >&2
mkdir "$work/build"
# Read by CMake as its first flags, which Qt's own configure tests take apart at blanks.
map=-ffile-prefix-map=$work=.
log=$cache/qt-build.log
{
    cd "$work/build" &&
        CFLAGS=$map CXXFLAGS=$map "$source/configure" -prefix "$work/install" "${switches[@]}" \
            -- "${cmake_switches[@]}" &&
        cmake --build . --parallel &&
        cmake --install .
} >"$log" 2>&1 || { tail -40 "$log" >&2; echo "Qt's whole build log: $log" >&2; exit 1; }
touch "$work/install/.complete"
rm -rf "$prefix"
mv "$work/install" "$prefix"
# Builds for other versions or switches are not used again.
find "$cache" -maxdepth 1 -name 'qt6-base-*-win64-*' ! -path "$prefix" -exec rm -rf {} +
echo "$prefix"
