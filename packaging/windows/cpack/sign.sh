#!/usr/bin/env bash
# Signs Windows programs in place with Authenticode (SHA-256), when GLYPHWRIGHT_SIGN_PFX names a
# PKCS#12 file; otherwise leaves them as they are. The packaging runs it on each program it packs.
#   GLYPHWRIGHT_SIGN_PASSWORD  the PKCS#12 file's password, may be empty
#   GLYPHWRIGHT_SIGN_TIMESTAMP an RFC 3161 timestamp server, if any
# Usage: sign.sh PROGRAM...
set -euo pipefail

[[ -n ${GLYPHWRIGHT_SIGN_PFX:-} ]] || exit 0
# The programs are signed from more than one folder: a relative path would name other files.
if [[ $GLYPHWRIGHT_SIGN_PFX != /* ]]; then
    echo "sign.sh: GLYPHWRIGHT_SIGN_PFX must be an absolute path: $GLYPHWRIGHT_SIGN_PFX" >&2
    exit 1
fi
password=${GLYPHWRIGHT_SIGN_PASSWORD:-}
options=(-pkcs12 "$GLYPHWRIGHT_SIGN_PFX" -h sha256 -n Glyphwright)
[[ -z ${GLYPHWRIGHT_SIGN_TIMESTAMP:-} ]] || options+=(-ts "$GLYPHWRIGHT_SIGN_TIMESTAMP")
# The password goes through a pipe, never onto a command line that other users could read.
[[ -z $password ]] || options+=(-readpass /dev/fd/3)

for program in "$@"; do
    signed=$program.signed
    if ! osslsigncode sign "${options[@]}" -in "$program" -out "$signed" >/dev/null \
            3< <(printf '%s' "$password"); then
        rm -f "$signed"
        echo "sign.sh: could not sign $program" >&2
        exit 1
    fi
    mv "$signed" "$program"
    echo "Signed $program"
done
