# shellcheck shell=bash
# Sourced by the release scripts first, before they change folder: starts the script again in the
# environment a release is built in, the same for every builder. Only what says where the builder
# is and keeps things, its proxies and what signing needs are kept (by name: no value reaches a
# command line); the search path holds Debian's own folders alone, and the language, time zone and
# umask are fixed, so that no builder's compiler flags (CXXFLAGS, DEB_BUILD_OPTIONS and the like),
# tools, shell functions or settings reach the packages.
if [[ ${GLYPHWRIGHT_RELEASE_ENV:-} != 1 ]]; then
    dropped=()
    while IFS= read -r -d '' entry; do
        case ${entry%%=*} in
            HOME | PWD | TERM | XDG_CACHE_HOME | GLYPHWRIGHT_CACHE | GLYPHWRIGHT_SIGN_*) ;;
            http_proxy | https_proxy | no_proxy | HTTP_PROXY | HTTPS_PROXY | NO_PROXY) ;;
            *) dropped+=(-u "${entry%%=*}") ;;
        esac
    done < <(env -0)
    exec env "${dropped[@]}" GLYPHWRIGHT_RELEASE_ENV=1 PATH=/usr/sbin:/usr/bin:/sbin:/bin \
        LC_ALL=C.UTF-8 TZ=UTC /bin/bash "$0" "$@"
fi
umask 022
