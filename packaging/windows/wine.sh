#!/usr/bin/env bash
# Runs a command under Wine in a prefix of the project's, made on first use as the program and its
# tests need it: reporting Windows 10 (Debian's Wine reports 7, which Qt 6 and the installer
# refuse), with Tahoma, the font Windows dialogs are drawn in, instead of the serif Wine would pick;
# no .NET or browser engine to install, and no menu entries written into the host's home. The
# build, CTest and the Wine tests all run Wine through it.
#
# Usage: wine.sh PREFIX COMMAND [ARGUMENTS...]   COMMAND being wine, wineserver or the like
#        wine.sh --remove PREFIX                 ends the prefix's programs and removes it
set -euo pipefail

if [[ ${1:-} == --remove ]]; then
    prefix=${2:?usage: wine.sh --remove PREFIX}
    WINEPREFIX=$prefix wineserver --kill 2>/dev/null || true
    rm -rf "$prefix" "$prefix.lock"
    exit 0
fi
[[ $# -ge 2 ]] || { echo "usage: wine.sh PREFIX COMMAND [ARGUMENTS...]" >&2; exit 2; }
fonts=(/usr/share/wine/fonts/tahoma*.ttf)
if [[ ! -f ${fonts[0]} ]]; then
    echo "wine.sh: Tahoma is not in /usr/share/wine/fonts: install Debian's fonts-wine" >&2
    exit 1
fi

export WINEPREFIX=$1
shift
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES="mscoree=;mshtml=;winemenubuilder.exe=d"

# One process makes the prefix while any others wait for it.
mkdir -p "$(dirname "$WINEPREFIX")"
(
    flock 9
    if [[ ! -f $WINEPREFIX/.ready ]]; then
        wineboot --init >/dev/null 2>&1
        wineserver --wait
        cp "${fonts[@]}" "$WINEPREFIX/drive_c/windows/Fonts/"
        wine reg add 'HKCU\Software\Wine' /v Version /d win10 /f >/dev/null 2>&1
        wineserver --wait
        touch "$WINEPREFIX/.ready"
    fi
) 9>"$WINEPREFIX.lock"

exec "$@"
