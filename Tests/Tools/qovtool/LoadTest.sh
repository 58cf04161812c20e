#!/bin/bash
# LoadTest.sh QOVTOOL DATA: the headless load test on the sample levels.
set -u
tool=$1
data=$2
status=0
fail() { echo "FAIL: $*"; status=1; }

run() { "$tool" loadtest --data "$data" --pack Samples "$@"; }

for case in "Crossing passed" "Tremor passed" "Sag failed"; do
    set -- $case
    level=$1 expected=$2
    # The weak design collapses early; two simulated minutes are plenty to see that nobody arrives.
    first=$(run --level "$level" --max-time 120) || fail "$level: exit status $?"
    second=$(run --level "$level" --max-time 120)
    [ "$first" == "$second" ] || fail "$level: two runs differ"
    grep -qx "result: $expected" <<<"$first" || fail "$level: expected $expected, got: $first"
    for key in phase phases steps time_ms broken stress cost score result; do
        grep -q "^$key: " <<<"$first" || fail "$level: no '$key' line"
    done
done

# A fixed number of steps stops there, still running, and the dump lists each solver point and link.
out=$(run --level Crossing --steps 10 --dump) || fail "steps: exit status $?"
grep -qx "steps: 10" <<<"$out" || fail "steps: not 10 steps"
grep -qx "result: running" <<<"$out" || fail "steps: not running"
grep -qE "^point 0 0 -?0 0 [0-9.e+]+ 0$" <<<"$out" || fail "dump: first anchor missing: $(grep -m1 ^point <<<"$out")"
[ "$(grep -c '^link ' <<<"$out")" -gt 0 ] || fail "dump: no links"
# --dump-every dumps the same structure as the run goes, each dump after a line naming its step; the last is the
# state a run stopped there dumps.
every=$(run --level Crossing --steps 10 --dump-every 4 --dump) || fail "dump-every: exit status $?"
[ "$(grep '^dump: ' <<<"$every" | tr '\n' ' ')" = "dump: 0 dump: 4 dump: 8 dump: 10 " ] ||
    fail "dump-every: dumps $(grep '^dump: ' <<<"$every" | tr '\n' ' ')"
[ "$(grep -c '^point ' <<<"$every")" -eq $((4 * $(grep -c '^point ' <<<"$out"))) ] || fail "dump-every: not whole dumps"
[ "$(sed '1,/^dump: 10$/d' <<<"$every")" = "$(grep '^\(point\|link\) ' <<<"$out")" ] ||
    fail "dump-every: the last dump differs from the stopped run's"

# Errors: one line naming the problem, non-zero status.
for args in "--level Nowhere" "--level ../Samples/Crossing" "--level Crossing --steps x" \
            "--level Crossing --dump-every 0"; do
    if err=$(run $args 2>&1 >/dev/null); then fail "'$args' succeeded"; fi
    [ "$(wc -l <<<"$err")" -eq 1 ] || fail "'$args': not one line: $err"
done
exit $status
