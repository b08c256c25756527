#!/usr/bin/env bash
# Prints the folder where the project keeps what it builds or fetches once per machine and then
# reuses: $GLYPHWRIGHT_CACHE, or else $XDG_CACHE_HOME/glyphwright (~/.cache/glyphwright).
echo "${GLYPHWRIGHT_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/glyphwright}"
