#!/usr/bin/env bash
# TestPasses.sh DRIVER: runs the passes' driver of `make test` with a stand-in for make whose passes end as each case
# says, and checks that the run ends with the right status and output and that nothing it started is left running:
# not the fuzzing build beside the tests (a tree of processes, one of which ignores Ctrl+C as the compilers' parents
# of a non-interactive shell do), nor an X server a test pass left behind with &.
set -euo pipefail
driver=$1
work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL ($case): $*"; failures=$((failures + 1)); }

# The stand-in: make TARGET... as the case's variables say. Every process it starts carries STUB_MARK.
mkdir "$work/bin"
cat >"$work/bin/make" <<'STUB'
#!/usr/bin/env bash
shift   # --no-print-directory
target=$1
echo "$target" >>"$STUB_DIR/passes"
case $target in
    test-normal)
        # An X server as xvfb-run starts one: in the background, deaf to Ctrl+C.
        (trap '' INT; exec sleep 120) &
        touch "$STUB_DIR/tests-started"
        case $STUB_NORMAL in
            ok) ;;
            # Fails once the fuzzing build beside it is under way, as a pass of real tests does, however slowly
            # a busy machine starts the two.
            fail) for _ in $(seq 600); do [ -e "$STUB_DIR/fuzz-started" ] && break; sleep 0.1; done; exit 8 ;;
            hang) sleep 120 ;;
        esac ;;
    fuzz-build)
        touch "$STUB_DIR/fuzz-started"
        case $STUB_FUZZ in
            ok) ;;
            fail) echo "clang: error: the stand-in's build failed"; exit 1 ;;
            long) (trap '' INT; sleep 120) & sleep 120 ;;
        esac ;;
esac
exit 0
STUB
chmod +x "$work/bin/make"
printf '#!/bin/sh\nexit 0\n' >"$work/bin/clang++"
chmod +x "$work/bin/clang++"

# The processes that carry this run's mark.
left() {
    local environ vars
    for environ in /proc/[0-9]*/environ; do
        mapfile -d '' vars 2>/dev/null <"$environ" || continue
        case " ${vars[*]} " in *" STUB_MARK=$STUB_MARK "*) echo "${environ//[^0-9]/}" ;; esac
    done
}

# case | normal pass | fuzzing build | how the run ends | exit status | output that must be there | passes run
cases="
green       | ok   | ok   | itself  | 0   | fuzzing pass (clang): build, beside | build test-normal asan-build asan-check tsan-build tsan-check fuzz-build fuzz-check
tests-fail  | fail | long | itself  | 8   | normal pass: tests                  | build test-normal fuzz-build
fuzz-fails  | ok   | fail | itself  | 1   | the stand-in's build failed         | build test-normal asan-build asan-check tsan-build tsan-check fuzz-build
ctrl-c      | hang | long | SIGINT  | 130 | normal pass: configure and build    | build test-normal fuzz-build
terminated  | hang | long | SIGTERM | 143 | normal pass: configure and build    | build test-normal fuzz-build
"
while IFS='|' read -r case normal fuzz ending want_status want_text want_passes; do
    case=$(echo $case)
    [ -n "$case" ] || continue
    dir=$work/$case
    mkdir -p "$dir/build"
    export STUB_DIR=$dir STUB_NORMAL=$(echo $normal) STUB_FUZZ=$(echo $fuzz) STUB_MARK=$case.$$
    ending=$(echo $ending)
    # A run in a process group of its own, as make is in a terminal: Ctrl+C reaches the whole group. A command
    # started with & ignores SIGINT, which the terminal's make does not.
    PATH=$work/bin:$PATH env --default-signal=INT setsid bash "$driver" "$work/bin/make" "$dir/build" >"$dir/out" 2>&1 &
    run=$!
    if [ "$ending" != itself ]; then
        for _ in $(seq 600); do [ -e "$dir/tests-started" ] && [ -e "$dir/fuzz-started" ] && break; sleep 0.1; done
        sleep 0.5
        kill -"${ending#SIG}" -- -"$run"
    fi
    status=0
    wait "$run" || status=$?
    [ "$status" = "$(echo $want_status)" ] || fail "exit status $status, expected $want_status"
    grep -qF "Pass times:" "$dir/out" || fail "no pass times"
    grep -qF "$(echo $want_text)" "$dir/out" || fail "no '$(echo $want_text)' in the output"
    grep -q "^Ran against: " "$dir/out" || fail "no versions"
    passes=$(sort "$dir/passes" | tr '\n' ' ')
    expected=$(printf '%s\n' $want_passes | sort | tr '\n' ' ')
    [ "$passes" = "$expected" ] || fail "passes run: $passes; expected $expected"
    still=$(left)
    if [ -n "$still" ]; then
        fail "processes of the run left running: $(ps -o pid=,args= -p "$(echo $still | tr ' ' ,)" | tr '\n' ';')"
        kill -KILL $still 2>/dev/null || true
    fi
    [ $failures -eq 0 ] || { echo "--- output of $case:"; cat "$dir/out"; }
done <<<"$cases"

[ $failures -eq 0 ] || exit 1
echo "every run ended with its status, times and versions, and left nothing running"
