#!/usr/bin/env bash
# Unpacks the Debian source of an installed package, the same version, with Debian's patches
# applied, and prints where. The sources come from the archives and suites the system's apt
# already uses, through a private list: the system's apt configuration stays as it is.
# Usage: scripts/debian-source.sh INSTALLED_BINARY_PACKAGE DIR
set -euo pipefail

binary=$1
dir=$(mkdir -p "$2" && cd "$2" && pwd)
read -r package version < <(dpkg-query -W -f='${source:Package} ${source:Version}\n' "$binary" \
                              2>/dev/null) || true
if [[ -z ${version:-} ]]; then
    echo "$0: $binary is not installed, so its source's version is unknown" >&2
    exit 1
fi
tree="$dir/$package-$version"
if [[ -f $tree/.unpacked ]]; then
    echo "$tree"
    exit 0
fi

work=$(mktemp -d "$dir/.fetch.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/lists/partial"
# One deb-src line for each archive and suite that the system takes binary packages from.
# shellcheck disable=SC2016 # apt's own placeholders, not the shell's
apt-get indextargets --format '$(REPO_URI) $(RELEASE) $(COMPONENT)' 'Created-By: Packages' |
    sort -u | sed 's/^/deb-src /' > "$work/sources.list"
apt=(apt-get -qq -o "Dir::Etc::SourceList=$work/sources.list" -o Dir::Etc::SourceParts=/dev/null
     -o "Dir::State::Lists=$work/lists" -o Dir::Cache::pkgcache= -o Dir::Cache::srcpkgcache=
     -o APT::Sandbox::User=root)
"${apt[@]}" update
(cd "$work" && "${apt[@]}" source "$package=$version" >/dev/null)

rm -rf "$tree"
unpacked=("$work/$package"-*/)
mv "${unpacked[0]}" "$tree"
touch "$tree/.unpacked"
echo "$tree"
