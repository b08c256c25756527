#!/usr/bin/env bash
# Builds the fuzz preset, fuzzes each target within a bound, prints each one's executions and
# findings, and exits non-zero on any finding. Usage: below, or fuzz/run.sh -h.
#
# A finding is left in build/fuzz/findings/<target>/; copy it to fuzz/regressions/<target>/ and
# CTest replays it in every preset from then on.
set -euo pipefail
cd "$(dirname "$0")/.."

usage() {
    cat >&2 <<'END'
Usage: fuzz/run.sh [-t seconds] [-n runs] [-j jobs] [target...]
  -t  seconds per target (FUZZ_SECONDS; default 5, or no time bound when -n is given)
  -n  executions per target; with -t, whichever bound comes first ends it (FUZZ_RUNS)
  -j  fuzzing processes per target, in libFuzzer's fork mode (FUZZ_JOBS, default 1)
  targets: lookup, answer (default both)
END
    exit 2
}

runs=${FUZZ_RUNS:-}
seconds=${FUZZ_SECONDS:-}
jobs=${FUZZ_JOBS:-1}
while getopts t:n:j:h option; do
    case $option in
        t) seconds=$OPTARG ;;
        n) runs=$OPTARG ;;
        j) jobs=$OPTARG ;;
        *) usage ;;
    esac
done
shift $((OPTIND - 1))
[[ -n $seconds ]] || { [[ -n $runs ]] && seconds=0 || seconds=5; }
for number in "$seconds" "$jobs" ${runs:+"$runs"}; do
    [[ $number =~ ^[0-9]+$ ]] || usage
done
(( seconds > 0 || ${runs:-0} > 0 )) || { echo "no bound: give -t or -n" >&2; exit 2; }
targets=("$@")
[[ ${#targets[@]} -gt 0 ]] || targets=(lookup answer)
for target in "${targets[@]}"; do
    [[ -f fuzz/${target}_target.cpp ]] || { echo "no fuzz target $target" >&2; exit 2; }
done

build=build/fuzz
# The configure step says what it leaves out; the build's own output only matters when it fails.
cmake --preset fuzz
build_log=$(mktemp)
trap 'rm -f "$build_log"' EXIT
if ! cmake --build --preset fuzz --target fuzz_seeds "${targets[@]/#/fuzz_}" >"$build_log" 2>&1; then
    cat "$build_log" >&2
    exit 1
fi

failed=0
for target in "${targets[@]}"; do
    corpus=$build/corpus/$target
    findings=$build/findings/$target
    log=$build/findings/$target.log
    rm -rf "$findings"
    mkdir -p "$corpus" "$findings"

    # New inputs go to the first folder only; the seeds and regressions stay as they are.
    inputs=("$corpus" "$build/fuzz/seeds/$target")
    [[ -d fuzz/regressions/$target ]] && inputs+=("fuzz/regressions/$target")
    options=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048
             -artifact_prefix="$findings/" -print_final_stats=1)
    [[ -n $runs ]] && options+=(-runs="$runs")
    [[ -f fuzz/$target.dict ]] && options+=(-dict="fuzz/$target.dict")
    (( jobs > 1 )) && options+=(-fork="$jobs")

    start=$SECONDS
    status=0
    "$build/fuzz/fuzz_$target" "${options[@]}" "${inputs[@]}" >"$log" 2>&1 || status=$?
    elapsed=$((SECONDS - start))

    # Both the single and the fork mode report progress as lines that begin with #<executions>.
    executions=$(grep -oE '^#[0-9]+' "$log" | tail -n 1 | tr -d '#' || true)
    found=$(find "$findings" -type f \( -name 'crash-*' -o -name 'leak-*' -o -name 'timeout-*' \
            -o -name 'oom-*' \) | wc -l)
    printf '%-7s %12s executions in %4d s, %d finding(s), exit status %d\n' \
        "$target" "${executions:-0}" "$elapsed" "$found" "$status"
    if (( status != 0 || found != 0 )); then
        failed=1
        grep -E -A3 '^finding:|ERROR: (libFuzzer|AddressSanitizer|LeakSanitizer)|runtime error' \
            "$log" | head -n 40 >&2 || true
        find "$findings" -type f -printf '  kept %p\n' >&2
        echo "  log: $log" >&2
    fi
done
exit "$failed"
