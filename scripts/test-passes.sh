#!/usr/bin/env bash
# test-passes.sh MAKE BUILD: the passes of `make test`, each timed, with the fuzzing build (when clang is installed)
# beside the normal pass's tests. However the run ends (every pass green, a failed pass, a failed fuzzing build,
# Ctrl+C or a TERM), it prints each pass's times and the versions it ran against, and no process it started outlives
# it: the fuzzing build would otherwise go on compiling into build-fuzz under the next run.
# The exit status is the failed pass's, 130 after Ctrl+C, 143 after a TERM, 129 after a hangup, 0 when every pass is
# green. Without -e: each pass's status is taken and answered where it ends.
set -uo pipefail
make=$1
build=$2
here=$(cd "$(dirname "$0")" && pwd) || exit 1
[ -n "$build" ] && mkdir -p "$build" || { echo "test-passes: no build folder '$build'" >&2; exit 1; }
times=$build/pass-times.txt
fuzz_log=$build/fuzz-build.log
: >"$times" || exit 1

# Every process of this run carries the run's own mark in its environment, whatever process group it moved to or
# parent it was left with: an X server that xvfb-run or a scripted game run started with & ignores Ctrl+C, and the
# compilers of the fuzzing build run in process groups of their own. At the end those still running are stopped.
QOV_TEST_RUN=$$.$(date +%s%N)
export QOV_TEST_RUN

# The processes that carry the mark, other than this shell and the subshell that lists them.
run_processes() {
    local environ pid vars
    for environ in /proc/[0-9]*/environ; do
        pid=${environ#/proc/}
        pid=${pid%/environ}
        [ "$pid" = $$ ] || [ "$pid" = "$BASHPID" ] && continue
        mapfile -d '' vars 2>/dev/null <"$environ" || continue
        case " ${vars[*]} " in *" QOV_TEST_RUN=$QOV_TEST_RUN "*) echo "$pid" ;; esac
    done
}

stop_run() {
    local pids
    pids=$(run_processes)
    [ -n "$pids" ] || return 0
    # shellcheck disable=SC2086
    kill -TERM $pids 2>/dev/null
    for _ in $(seq 50); do
        sleep 0.2
        pids=$(run_processes)
        [ -n "$pids" ] || return 0
    done
    echo "test-passes: stopping what did not end on TERM: $pids"
    # shellcheck disable=SC2086
    kill -KILL $pids 2>/dev/null
    return 0
}

finish() {
    local rc=$?
    trap - EXIT
    trap '' INT TERM HUP
    stop_run
    wait 2>/dev/null
    echo "Pass times:"
    cat "$times"
    bash "$here/versions.sh"
    exit $rc
}
trap finish EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP

# timed NAME TARGET [VARIABLE=VALUE...]: one pass, its time appended to the times.
timed() {
    local name=$1 start rc
    shift
    start=$(date +%s)
    "$make" --no-print-directory "$@"
    rc=$?
    printf '%-36s %5d s\n' "$name" $(($(date +%s) - start)) >>"$times"
    return $rc
}

timed "normal pass: configure and build" build || exit

# The fuzzing build starts once the normal build has made its data, and runs beside the normal pass's tests at a
# lower priority: they leave much of the processors idle while they wait on their programs' frames (the reason that
# pass runs two tests per core), and the build took a cold run's time up by minutes when it came after the other
# passes. Its status is this run's own child's, never a file an earlier run left.
fuzz_pid=
if command -v clang++ >/dev/null 2>&1; then
    (
        # A TERM or hangup sent to the run's group reaches this subshell too: it outlives its make to write the
        # build's line, which says ", stopped".
        # A handler, not an ignored signal, so that make itself still ends on it.
        trap : TERM HUP
        # The clock is bash's own: the stop sends TERM to every process of the run, and a date started here to
        # write the line would die of it, leaving the time empty.
        start=$EPOCHSECONDS
        nice -n 10 "$make" --no-print-directory fuzz-build >"$fuzz_log" 2>&1
        rc=$?
        case $rc in 0) how= ;; 129 | 130 | 143) how=", stopped" ;; *) how=", failed" ;; esac
        printf '%-36s %5d s%s\n' "fuzzing pass (clang): build, beside" $((EPOCHSECONDS - start)) "$how" >>"$times"
        exit $rc
    ) &
    fuzz_pid=$!
fi

timed "normal pass: tests" test-normal || exit
timed "AddressSanitizer pass: build" asan-build "ASAN_DATA_TOOL=$build/bin/qovtool" || exit
timed "AddressSanitizer pass: tests" asan-check || exit
timed "ThreadSanitizer pass: build" tsan-build || exit
timed "ThreadSanitizer pass: tests" tsan-check || exit

if [ -z "$fuzz_pid" ]; then
    printf '%-36s  skipped: no clang++\n' "fuzzing pass (clang)" >>"$times"
else
    wait "$fuzz_pid"
    rc=$?
    fuzz_pid=
    if [ $rc -ne 0 ]; then
        tail -n 40 "$fuzz_log"
        echo "The fuzzing build (clang) failed: its whole output is in $fuzz_log"
        exit 1
    fi
    timed "fuzzing pass (clang): corpora" fuzz-check || exit
fi
