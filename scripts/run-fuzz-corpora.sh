#!/bin/bash
# run-fuzz-corpora.sh FUZZ-BUILD CORPORA JOBS: runs every libFuzzer program of a fuzzing build (FUZZ-BUILD/Fuzz/
# fuzz_<name>) once over the inputs of its corpus (CORPORA/<Name>), JOBS programs at a time, and fails naming each
# target that crashed, reported a sanitizer fault, hung, or has no program or no corpus. The inputs are passed as
# files, so libFuzzer only runs them and never writes to the corpus. Each target's output is kept in
# FUZZ-BUILD/corpus-runs/<Name>.log, and a crashing input's copy beside it; the failures are printed together at
# the end, so that programs running side by side do not mix their reports.
set -euo pipefail
[ $# -eq 3 ] || { echo "usage: run-fuzz-corpora.sh FUZZ-BUILD CORPORA JOBS" >&2; exit 2; }
build=$(cd "$1" && pwd) || { echo "run-fuzz-corpora: no fuzzing build $1" >&2; exit 1; }
corpora=$(cd "$2" && pwd) || { echo "run-fuzz-corpora: no corpora $2" >&2; exit 1; }
jobs=$3
runs=${build:?}/corpus-runs
rm -rf "$runs"
mkdir -p "$runs"

# One target: on a failure, writes a line naming it and why, then the end of its output, to <Name>.failure.
run_one() {
    local name=$1 lower log
    lower=$(echo "$name" | tr '[:upper:]' '[:lower:]')
    log=$runs/$name.log
    local program=$build/Fuzz/fuzz_$lower
    if [ ! -x "$program" ]; then
        echo "fuzz target $name: no program $program"
        return 1
    fi
    local inputs=("$corpora/$name"/*)
    if [ ! -f "${inputs[0]}" ]; then
        echo "fuzz target $name: no inputs in $corpora/$name"
        return 1
    fi
    # Memory limits as for fuzzing by hand: an input that allocates over 512 MiB at once is a fault; one that runs a
    # minute hangs.
    local args=(-timeout=60 -rss_limit_mb=2048 -malloc_limit_mb=512 -artifact_prefix="$runs/$name-")
    (cd "$build/Fuzz" && "$program" "${args[@]}" "${inputs[@]}") >"$log" 2>&1 && return 0
    # The leak checker's tracer sometimes dies stopping a busy process at its exit, before it has checked
    # anything: that alone earns one more run.
    if grep -q 'LeakSanitizer has encountered a fatal error' "$log"; then
        mv "$log" "$log.first"
        (cd "$build/Fuzz" && "$program" "${args[@]}" "${inputs[@]}") >"$log" 2>&1 && return 0
    fi
    echo "fuzz target $name FAILED on its corpus (whole output: $log):"
    grep -v -e '^Running: ' -e '^Executed ' "$log" | tail -n 30 | sed 's/^/    /'
    return 1
}
export -f run_one
export build corpora runs

names=()
for dir in "$corpora"/*/; do
    names+=("$(basename "$dir")")
done
# Every program needs a corpus to run over.
for program in "$build"/Fuzz/fuzz_*; do
    [ -x "$program" ] || continue
    lower=${program##*/fuzz_}
    found=
    for name in "${names[@]}"; do
        [ "$(echo "$name" | tr '[:upper:]' '[:lower:]')" = "$lower" ] && found=1
    done
    if [ -z "$found" ]; then
        echo "fuzz target $lower: no corpus folder in $corpora" >"$runs/$lower.failure"
    fi
done

printf '%s\n' "${names[@]}" | xargs -P "$jobs" -I{} bash -c 'run_one "$1" >"$runs/$1.failure" || true' _ {}

failed=()
for report in "$runs"/*.failure; do
    [ -s "$report" ] || continue
    cat "$report"
    failed+=("$(basename "$report" .failure)")
done
if [ ${#failed[@]} -gt 0 ]; then
    echo "Fuzz targets that failed on their corpus: ${failed[*]}"
    exit 1
fi
echo "${#names[@]} fuzz targets ran their corpora clean"
