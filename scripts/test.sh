#!/usr/bin/env bash
# Builds Glyphwright and runs its tests, stage by stage: the house style of every source, the
# default build, the same under the sanitizers, the Windows program under Wine, a short fuzz run of
# each input from outside, and the default build and the Windows program on Debian 13 (its
# installer also under this machine's Wine).
#
# Usage: scripts/test.sh [--dry-run] [stage...]
#   stages: lint, default, asan, windows, fuzz, debian13; with none given, all of them in that order
#   --dry-run: print the stages that would run, and run none
set -euo pipefail
cd "$(dirname "$0")/.."

stages=(lint default asan windows fuzz debian13)

# The house style: the C++ as .clang-format lays it out, and what shellcheck and pyflakes find in
# the shell and Python scripts; the files are those git tracks or would (not those it ignores).
# Then the docs, which must name only what is there.
stage_lint() {
    scripts/deps.sh lint
    # Outside a git checkout there is no list to read: fail rather than lint nothing.
    git rev-parse --git-dir >/dev/null
    files() { git ls-files --cached --others --exclude-standard "$@"; }
    local cpp=() shell=() python=()
    mapfile -t cpp < <(files '*.cpp' '*.h')
    mapfile -t shell < <(files '*.sh' '*.sh.in' .ci/run)
    mapfile -t python < <(files '*.py')
    clang-format --dry-run --Werror "${cpp[@]}"
    shellcheck "${shell[@]}"
    pyflakes3 "${python[@]}"
    echo "lint: ${#cpp[@]} C++, ${#shell[@]} shell and ${#python[@]} Python files" \
         "in the house style"
    /usr/bin/python3 scripts/check-docs.py
}

linux_build() {
    scripts/deps.sh test
    cmake --preset "$1"
    cmake --build --preset "$1"
    ctest --preset "$1"
}

stage_default() { linux_build default; }
stage_asan() { linux_build asan; }

# The Windows program, against Qt for Windows built from source once and then reused, tested under
# Wine in a prefix made for this run. Where the installed Qt is older than the one releases are
# built against, the stage runs in the Debian 13 root, whose Qt that is; with the debian13 stage,
# which runs it there anyway, it leaves it to that.
stage_windows() {
    scripts/deps.sh qt
    if scripts/windows-qt.sh --check; then
        windows_here
    elif [[ " ${chosen[*]} " == *" debian13 "* ]]; then
        echo "The Windows program is built and tested in the Debian 13 root, in the debian13 stage"
    else
        windows_in_debian13
    fi
}

windows_here() {
    scripts/windows-build.sh
    # The build's runner of Windows programs knows its prefix.
    wine_run=build/windows/wine-run.sh
    "$wine_run" --remove-prefix
    trap '"$wine_run" --remove-prefix' EXIT
    ctest --preset windows
    "$wine_run" --remove-prefix
    trap - EXIT
}

# The installer that the Debian 13 root made, installed and uninstalled once more under this
# machine's Wine, which lays out a prefix's folders otherwise than the root's. The root's build
# folder is its own: the test's command, and then the installer, come out on standard output.
installs_here() {
    scripts/deps.sh windows
    local tests command
    tests=$(in_root ctest --preset windows --show-only=json-v1 -R '^windows_installs$')
    # Its interpreter, the check, the installer, and the rest of the check's arguments.
    mapfile -t command < <(python3 -c 'import json, sys
tests = json.load(sys.stdin)["tests"]
print(*next(t["command"] for t in tests if t["name"] == "windows_installs"), sep="\n")' \
                           <<<"$tests")
    installer=$(mktemp -d)/$(basename "${command[2]}")
    trap 'rm -r "$(dirname "$installer")"' EXIT
    in_root cat "${command[2]}" >"$installer"
    # The system's interpreter, whose modules are Debian's packages, at the same path here.
    PYTHONPATH=tests "${command[0]}" "${command[1]}" "$installer" "${command[@]:3}"
    rm -r "$(dirname "$installer")"
    trap - EXIT
}

# A short, bounded fuzz run of each input the program takes from outside; any finding fails.
stage_fuzz() {
    scripts/deps.sh fuzz
    fuzz/run.sh -t 5
}

# The default build and the Windows program with all of their tests on Debian 13, in a root of
# its own; its packages are Debian 13's, and so are those of the .deb it makes and installs there.
# On Debian 13 itself the other stages have tested it already.
stage_debian13() {
    local release
    # shellcheck source=/dev/null
    release=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
    if [[ $release == trixie ]]; then
        echo "Skipped: this machine is Debian 13, which the other stages have tested"
        return
    fi
    windows_in_debian13 default
}

# A command, or stages of this script, run in the Debian 13 root.
in_root() { scripts/debian-root.sh trixie "$@"; }
in_debian13() { in_root scripts/test.sh "$@"; }
# Stages in the root, the Windows stage last, and then its installer under this machine's Wine.
windows_in_debian13() {
    in_debian13 "$@" windows
    installs_here
}

dry_run=false
if [[ ${1:-} == --dry-run ]]; then
    dry_run=true
    shift
fi
chosen=("$@")
[[ ${#chosen[@]} -gt 0 ]] || chosen=("${stages[@]}")
for stage in "${chosen[@]}"; do
    if [[ " ${stages[*]} " != *" $stage "* ]]; then
        echo "scripts/test.sh: no stage '$stage'; the stages are: ${stages[*]}" >&2
        exit 2
    fi
done
# Each stage's time, said at the end, as the docs give them.
took=()
for stage in "${chosen[@]}"; do
    echo "=== $stage ==="
    $dry_run && continue
    started=$SECONDS
    "stage_$stage"
    took+=("$stage $((SECONDS - started)) s")
done
if ! $dry_run; then
    summary=$(IFS=,; echo "${took[*]}")
    echo "stages took: ${summary//,/, }"
fi
