#!/usr/bin/env bash
# TestPasses.sh DRIVER: runs the passes' driver of `make test` with a stand-in for make whose passes end as each case
# says, and checks that the run ends with the right status and output and that nothing it started is left running:
# not the fuzzing build beside the tests (a tree of processes, one of which ignores Ctrl+C as the compilers' parents
# of a non-interactive shell do), nor an X server a test pass left behind with &; and that what the run did not start
# with its mark is left alone.
set -euo pipefail
driver=$1
work=$(mktemp -d) || exit 1
failures=0
fail() { echo "FAIL ($case): $*"; failures=$((failures + 1)); }

# The other run's process a case started, if it is still that process: it outlives the run by design.
stop_bystander() {
    local pid
    pid=$(cat "$1/bystander" 2>/dev/null) || return 0
    tr '\0' '\n' 2>/dev/null <"/proc/$pid/environ" | grep -q "^STUB_BYSTANDER=" && kill -KILL "$pid" 2>/dev/null
    return 0
}
trap 'for dir in "$work"/*/; do stop_bystander "$dir"; done; rm -rf "$work"' EXIT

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
        (trap '' INT; touch "$STUB_DIR/ready-xserver"; exec sleep 120) &
        # A process of another run, whose mark begins as this run's does: the stop matches the mark whole and leaves
        # it running. It outlives the signals a case sends to the run's group, as the other run's would.
        (trap '' INT TERM HUP; echo $BASHPID >"$STUB_DIR/bystander"; touch "$STUB_DIR/ready-bystander"
         exec env -u STUB_MARK QOV_TEST_RUN="${QOV_TEST_RUN}0" STUB_BYSTANDER="$STUB_MARK" sleep 120) &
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
            long) (trap '' INT; touch "$STUB_DIR/ready-deaf-compiler"; exec sleep 120) & sleep 120 ;;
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

# The background processes a case's stand-ins start, each of which says so once it is deaf to what it ignores.
ready_files() {
    echo ready-xserver ready-bystander
    [ "$STUB_FUZZ" != long ] || echo ready-deaf-compiler
}

# case | normal pass | fuzzing build | how the run ends | exit status | output that must be there | how the fuzzing
# build's time line ends | passes run
cases="
green       | ok   | ok   | itself  | 0   | fuzzing pass (clang): build, beside | s          | build test-normal asan-build asan-check tsan-build tsan-check fuzz-build fuzz-check
tests-fail  | fail | long | itself  | 8   | normal pass: tests                  | s, stopped | build test-normal fuzz-build
fuzz-fails  | ok   | fail | itself  | 1   | the stand-in's build failed         | s, failed  | build test-normal asan-build asan-check tsan-build tsan-check fuzz-build
ctrl-c      | hang | long | SIGINT  | 130 | normal pass: configure and build    | s, stopped | build test-normal fuzz-build
terminated  | hang | long | SIGTERM | 143 | normal pass: configure and build    | s, stopped | build test-normal fuzz-build
hangup      | hang | long | SIGHUP  | 129 | normal pass: configure and build    | s, stopped | build test-normal fuzz-build
"
while IFS='|' read -r case normal fuzz ending want_status want_text want_fuzz_end want_passes; do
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
        # The signal goes once both passes are under way and every process that ignores it has begun to.
        for _ in $(seq 600); do
            ready=1
            for file in tests-started fuzz-started $(ready_files); do [ -e "$dir/$file" ] || ready=0; done
            [ $ready = 0 ] || break
            sleep 0.1
        done
        [ $ready = 1 ] || fail "the stand-ins did not start within a minute"
        kill -"${ending#SIG}" -- -"$run"
    fi
    status=0
    wait "$run" || status=$?
    [ "$status" = "$(echo $want_status)" ] || fail "exit status $status, expected $(echo $want_status)"
    grep -qF "Pass times:" "$dir/out" || fail "no pass times"
    grep -qF "$(echo $want_text)" "$dir/out" || fail "no '$(echo $want_text)' in the output"
    grep -q "^Ran against: " "$dir/out" || fail "no versions"
    want_fuzz_end=$(echo $want_fuzz_end)
    grep -qx "fuzzing pass (clang): build, beside *[0-9]* $want_fuzz_end" "$dir/out" \
        || fail "no fuzzing build's time ending '$want_fuzz_end'"
    passes=$(sort "$dir/passes" | tr '\n' ' ')
    expected=$(printf '%s\n' $want_passes | sort | tr '\n' ' ')
    [ "$passes" = "$expected" ] || fail "passes run: $passes; expected $expected"
    still=$(left)
    if [ -n "$still" ]; then
        fail "processes of the run left running: $(ps -o pid=,args= -p "$(echo $still | tr ' ' ,)" | tr '\n' ';')"
        kill -KILL $still 2>/dev/null || true
    fi
    bystander=$(cat "$dir/bystander" 2>/dev/null) || bystander=
    if [ -z "$bystander" ]; then
        fail "the other run's process did not start"
    elif ! tr '\0' '\n' 2>/dev/null <"/proc/$bystander/environ" | grep -qx "STUB_BYSTANDER=$STUB_MARK"; then
        fail "the run stopped a process without its mark"
    fi
    stop_bystander "$dir"
    [ $failures -eq 0 ] || { echo "--- output of $case:"; cat "$dir/out"; }
done <<<"$cases"

[ $failures -eq 0 ] || exit 1
echo "every run ended with its status, times and versions, and left nothing running"
