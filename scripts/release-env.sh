# shellcheck shell=bash
# Sourced by the release scripts first: the environment a release is built in, the same for every
# builder. Only what says where the builder is and keeps things, what signing needs and CI (which
# makes a piece this machine cannot build an error) are kept; the language, time zone, search path
# and umask are Debian's defaults, so that no builder's compiler flags (CXXFLAGS, DEB_BUILD_OPTIONS
# and the like), tools or settings reach the packages.
while read -r name; do
    case $name in
        HOME | PWD | TERM | CI | XDG_CACHE_HOME | GLYPHWRIGHT_CACHE | GLYPHWRIGHT_SIGN_*) ;;
        *) unset "$name" 2>/dev/null || true ;;
    esac
done < <(compgen -e)
export PATH=/usr/sbin:/usr/bin:/sbin:/bin LC_ALL=C.UTF-8 TZ=UTC
umask 022
