#!/usr/bin/env bash
# Writes beside a release's packages what made them, in the spirit of Debian's .buildinfo: the
# commit, the Debian release and architecture built on, the compiler's flags, the packages' own
# checksums, and the packages installed that the build needs, with all they need in turn, each at
# its version. A rebuilder who installs those versions and builds the commit gets the same bytes.
# The record names no folder, time or person, so that two builders' records match too.
# Usage: scripts/build-record.sh DEPS_GROUP BUILD_DIR PACKAGE...
#   DEPS_GROUP: the scripts/deps.sh group the release is built with
#   the record: the first package's name with .buildinfo for its extension
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
group=$1
build=$2
shift 2
first=$1
record=${first%.*}.buildinfo

cached() { sed -n "s/^$1:[A-Z]*=//p" "$build/CMakeCache.txt"; }

# The tree's own checkout, whoever owns it (the Debian 13 root runs as root), reached by any name.
commit() {
    local tree
    tree=$(cd "$root" && pwd -P)
    git_here() { git -c safe.directory="$tree" -C "$tree" "$@"; }
    if [[ $(git_here rev-parse --show-toplevel 2>/dev/null) != "$tree" ]]; then
        echo "none (not built from a git checkout)"
    elif [[ -n $(git_here status --porcelain) ]]; then
        echo "$(git_here rev-parse HEAD), with changes not committed"
    else
        git_here rev-parse HEAD
    fi
}

# The compiler, and the flags the build's configuration gives it beside the project's own.
flags() {
    local type compiler variable value
    type=$(cached CMAKE_BUILD_TYPE)
    # As configure found it: a toolchain file's compiler is not in the cache.
    compiler=$(sed -n 's/^set(CMAKE_CXX_COMPILER "\(.*\)")$/\1/p' \
               "$build"/CMakeFiles/*/CMakeCXXCompiler.cmake)
    echo " compiler: $("$compiler" --version | head -n 1)"
    echo " CMAKE_BUILD_TYPE=$type"
    for variable in CMAKE_CXX_FLAGS "CMAKE_CXX_FLAGS_${type^^}" CMAKE_EXE_LINKER_FLAGS \
                    CMAKE_SHARED_LINKER_FLAGS CMAKE_MODULE_LINKER_FLAGS \
                    GLYPHWRIGHT_DEBIAN_BUILD_FLAGS; do
        value=$(cached "$variable")
        [[ -z $value ]] || echo " $variable=$value"
    done
}

# The group's packages and the system's essential ones (gzip, sed, bash, ...), which the build runs
# too, with all they need.
installed() {
    local packages
    # shellcheck disable=SC2016 # dpkg-query's own placeholders, not the shell's
    mapfile -t packages < <("$root/scripts/deps.sh" --print "$group"
                            dpkg-query -W -f='${db:Status-Status} ${Essential} ${Package}\n' |
                                awk '$1 == "installed" && $2 == "yes" { print $3 }')
    # apt also lists the alternatives of a dependency that are not installed: dpkg tells which are.
    # shellcheck disable=SC2016 # dpkg-query's own placeholders, not the shell's
    apt-cache depends --recurse --installed --no-recommends --no-suggests --no-conflicts \
        --no-breaks --no-replaces --no-enhances "${packages[@]}" | grep -v '^ ' | LC_ALL=C sort -u |
        { xargs dpkg-query -W -f='${db:Status-Status} ${Package}:${Architecture} (= ${Version})\n' \
              2>/dev/null || true; } |
        awk '$1 == "installed" { sub(/^installed/, ""); lines[n++] = $0 }
             END { for (i = 0; i < n; i++) print lines[i] (i < n - 1 ? "," : "") }'
}

{
    echo "Source: glyphwright"
    echo "Commit: $(commit)"
    # shellcheck source=/dev/null
    echo "Build-Release: $(. /etc/os-release && echo "$PRETTY_NAME")"
    echo "Build-Architecture: $(dpkg --print-architecture)"
    echo "Build-Flags:"
    flags
    echo "Checksums-Sha256:"
    for package in "$@"; do
        echo " $(sha256sum "$package" | cut -d' ' -f1) $(stat -c %s "$package") ${package##*/}"
    done
    echo "Installed-Build-Depends:"
    installed
} > "$record"
echo "$record"
