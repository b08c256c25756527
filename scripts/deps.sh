#!/usr/bin/env bash
# Installs the Debian packages that one of the project's commands needs, only those missing, and
# fetches once what the Linux build takes from Debian's sources; configure then needs no network.
# Usage: scripts/deps.sh [--print] run|test|screenshot|lint|qt|windows|fuzz|debian-root
#   --print: installs nothing; prints the group's packages, one a line
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

# The Wayland frame is built against Qt's private headers, from the Debian source of Qt Wayland
# (dpkg-dev unpacks it), and speaks xdg-shell, from Wayland's protocols; the compositor is asked
# through Wayland's client library. The metainfo is written for the release's AppStream; git names
# the commit in a release's record.
build=(cmake ninja-build g++ qt6-base-dev librsvg2-bin qt6-base-private-dev qt6-wayland-dev
       libwayland-dev wayland-protocols dpkg-dev appstream git)
# Qt's GTK theme gives GNOME and the GTK desktops their own Open dialog; Qt's translations give
# its own words in the user's language.
run=("${build[@]}" qt6-wayland qt6-gtk-platformtheme qt6-translations-l10n)
# The house style's tools, and git, which names the files they read.
lint=(clang-format shellcheck pyflakes3 git)
# The tests of the lint stage run it too. GNOME's session in the tests is its compositor, mutter,
# typed into from Python through GLib's D-Bus, with the portal and GNOME's backend of it (its
# configuration comes with gnome-session-common) and Qt's theme that uses the portal. The release
# made by two builders is made once in another language, from the sources in locales, and
# diffoscope says how the two differ. The slow medium is a FUSE file system written with fusepy.
# ImageMagick takes and reads the pictures of mutter's screen. KDE's session is its compositor,
# KWin, with KDE's theme for Qt (for Qt 6 where the release has one).
test=("${run[@]}" "${lint[@]}" libbenchmark-dev xvfb xauth openbox xdotool x11-utils dbus-daemon
      at-spi2-core python3 python3-pyatspi python3-xlib python3-gi fonts-dejavu-core
      desktop-file-utils file lintian weston xclip mutter xdg-desktop-portal
      xdg-desktop-portal-gnome gnome-session-common qt6-xdgdesktopportal-platformtheme locales
      fuse3 python3-fusepy diffoscope-minimal imagemagick kwin-wayland plasma-integration)
screenshot=("${run[@]}" xvfb mutter xdotool x11-utils dbus-daemon python3 python3-xlib python3-gi
            imagemagick fonts-dejavu-core)
# The Windows program: Qt for Windows is built from Debian's source with the host's Qt tools (its
# mime database minified by xmlstarlet), the packages carry Qt's translations from Debian's package
# of them and are signed on request with osslsigncode, and the program runs under Wine in the tests
# (which make a certificate with openssl to sign with, and read what Qt draws there with
# tesseract's OCR, and read a font from the slow medium through Wine's drive Z:); its packages are
# made by two builders, one in another language, from the files git lists, as the test group's
# release is, and diffoscope says how they differ; git names the commit in their record.
windows=(cmake ninja-build qt6-base-dev dpkg-dev librsvg2-bin g++-mingw-w64-x86-64-posix icoutils
         nsis osslsigncode openssl wine wine64 fonts-wine xvfb xauth openbox xdotool x11-utils
         xclip dbus-daemon python3 python3-xlib python3-pefile qt6-translations-l10n xmlstarlet
         tesseract-ocr imagemagick locales fuse3 python3-fusepy git diffoscope-minimal)
# libFuzzer comes with clang.
fuzz=("${build[@]}" clang libclang-rt-dev)
# A root of another Debian release, for its tests.
debian_root=(debootstrap debian-archive-keyring)

print=false
if [[ ${1:-} == --print ]]; then
    print=true
    shift
fi
# The groups that build the Linux program also need what it takes from Debian's sources.
linux_build=true
case "${1:-}" in
    run) wanted=("${run[@]}") ;;
    test) wanted=("${test[@]}") ;;
    screenshot) wanted=("${screenshot[@]}") ;;
    lint) wanted=("${lint[@]}"); linux_build=false ;;
    # Qt alone, whose version tells where the Windows program is built.
    qt) wanted=(qt6-base-dev); linux_build=false ;;
    fuzz) wanted=("${fuzz[@]}") ;;
    windows) wanted=("${windows[@]}"); linux_build=false ;;
    debian-root) wanted=("${debian_root[@]}"); linux_build=false ;;
    *) echo "usage: $0 [--print] run|test|screenshot|lint|qt|windows|fuzz|debian-root" >&2
       exit 2 ;;
esac
if $print; then
    printf '%s\n' "${wanted[@]}"
    exit 0
fi

install_missing() {
    local missing=() package status sudo=()
    for package in "$@"; do
        status=$(dpkg-query -W -f='${db:Status-Status}' "$package" 2>/dev/null || true)
        [[ $status == installed ]] || missing+=("$package")
    done
    [[ ${#missing[@]} -eq 0 ]] && return 0

    echo "Installing Debian packages: ${missing[*]}"
    if [[ $(id -u) -ne 0 ]]; then
        command -v sudo >/dev/null || { echo "installing them needs root or sudo" >&2; exit 1; }
        sudo=(sudo)
    fi
    # Waits while another program (the system's own upgrades, say) holds the package database.
    local apt=(apt-get -qq -o DPkg::Lock::Timeout=300)
    "${sudo[@]}" "${apt[@]}" update
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive "${apt[@]}" install -y --no-install-recommends \
        "${missing[@]}" >/dev/null
}

install_missing "${wanted[@]}"
# Without the headers configure leaves the frame out and says so.
if $linux_build && ! "$root/scripts/qtwayland-headers.sh" --fetch >/dev/null; then
    echo "warning: Qt Wayland's private headers could not be fetched; the Wayland frame is left out" >&2
fi
