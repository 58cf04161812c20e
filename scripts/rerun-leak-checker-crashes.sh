#!/bin/bash
# rerun-leak-checker-crashes.sh BUILD CTEST-ARGS...: after a failed sanitizer test run, runs once more the tests whose
# only fault was the leak checker's own crash at a process's exit ("LeakSanitizer has encountered a fatal error":
# its tracer sometimes dies while stopping a process in a busy run, before it has checked anything). Any other
# failure stands: the exit status is 1 when a test failed for another reason or fails again.
set -euo pipefail
build=$1
shift
log=$build/Testing/Temporary/LastTest.log
failed=$build/Testing/Temporary/LastTestsFailed.log
[ -f "$failed" ] || exit 1

# The output of one test in the log: from its "Testing:" line to its "end time:" line.
output() { awk -v t="$1" '$0 ~ ("Testing: " t "$") { on = 1 } on { print } on && index($0, "\"" t "\" end time:") == 1 { exit }' "$log"; }

again=()
while IFS=: read -r _ name; do
    # Not a pipe into grep -q: awk, cut off when grep has found the line, would fail the pipe.
    if grep -q 'LeakSanitizer has encountered a fatal error' <<<"$(output "$name")"; then
        again+=("$name")
    else
        echo "$name failed for a reason of its own"
        exit 1
    fi
done <"$failed"
[ ${#again[@]} -gt 0 ] || exit 1

echo "The leak checker crashed in ${again[*]}; running them once more"
pattern=$(printf '%s|' "${again[@]}" | sed -e 's/\./\\./g' -e 's/|$//')
cd "$build" && ctest "$@" -R "^($pattern)\$"
