#!/usr/bin/env bash
# A release for the test of check_reproducible.py: its one file holds the folder it was made in, as
# a binary would that a build left a builder's folder in.
set -euo pipefail
cd "$(dirname "$0")/../.."
mkdir -p dist
printf 'made in %s\n' "$PWD" > dist/planted.txt
