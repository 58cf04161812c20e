#!/bin/bash
# qovtool ui dirty: the known answer of two overlapping squares; random sequences whose printed set must be
# disjoint, cover exactly the union of the valid input rectangles and report its bounds; malformed input.
set -u
tool=$1
work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }

printf '0 0 10 10\n5 0 10 10\n' | "$tool" ui dirty >out.txt 2>err.txt || fail "known answer: $(cat err.txt)"
printf 'rect 0 0 10 10\nrect 10 0 5 10\nbounds 0 0 15 10\n' | cmp -s - out.txt || fail "known answer: $(cat out.txt)"

: | "$tool" ui dirty >out.txt 2>err.txt || fail "empty input: $(cat err.txt)"
[ "$(cat out.txt)" = "bounds 0 0 0 0" ] || fail "empty input: $(cat out.txt)"

# Each sequence is checked on a 48 x 48 bitmap: every pixel of the union once, nothing else, and the bounds.
for seed in $(seq 1 60); do
    awk -v seed="$seed" 'BEGIN {
        srand(seed); n = 1 + int(rand() * 30)
        for (i = 0; i < n; ++i) {
            x = int(rand() * 44) - 3; y = int(rand() * 44) - 3
            w = int(rand() * 14) - 1; h = int(rand() * 14) - 1
            if (x >= 0 && x + w > 48) w = 48 - x
            if (y >= 0 && y + h > 48) h = 48 - y
            printf "%d\t%d  %d %d\n", x, y, w, h
        } }' >in.txt
    "$tool" ui dirty <in.txt >out.txt 2>err.txt || { fail "seed $seed: $(cat err.txt)"; continue; }
    awk '
        FNR == NR { if ($1 >= 0 && $2 >= 0 && $3 > 0 && $4 > 0)
                        for (y = $2; y < $2 + $4; ++y) for (x = $1; x < $1 + $3; ++x) want[x "," y] = 1
                    next }
        $1 == "rect" { if ($4 < 1 || $5 < 1) { print "empty " $0; bad = 1 }
                       for (y = $3; y < $3 + $5; ++y) for (x = $2; x < $2 + $4; ++x) {
                           if (got[x "," y]++) { print "overlap at " x "," y; bad = 1 }
                           if (!(x "," y in want)) { print "extra pixel " x "," y; bad = 1 } }
                       if (!seen++ || $2 < l) l = $2
                       if (seen == 1 || $3 < t) t = $3
                       if (seen == 1 || $2 + $4 > r) r = $2 + $4
                       if (seen == 1 || $3 + $5 > b) b = $3 + $5
                       next }
        $1 == "bounds" { bounds = $2 " " $3 " " $4 " " $5; next }
        { print "unexpected line " $0; bad = 1 }
        END {
            for (p in want) if (!(p in got)) { print "missing pixel " p; bad = 1 }
            expect = seen ? l " " t " " (r - l) " " (b - t) : "0 0 0 0"
            if (bounds != expect) { print "bounds " bounds " instead of " expect; bad = 1 }
            exit bad }' in.txt out.txt >why.txt || fail "seed $seed: $(head -3 why.txt)"
done

# A malformed line: one line naming it, exit 1.
for bad in '1 2 3' '1 2 3 4 5' '1 2 three 4' '9999999999 0 1 1'; do
    printf '0 0 4 4\n\n%s\n' "$bad" | "$tool" ui dirty >out.txt 2>err.txt
    rc=$?
    [ "$rc" = 1 ] || fail "'$bad': exit $rc"
    [ "$(wc -l <err.txt)" = 1 ] && grep -q "line 3" err.txt || fail "'$bad': $(cat err.txt)"
    [ ! -s out.txt ] || fail "'$bad' printed: $(cat out.txt)"
done

[ "$failures" -eq 0 ] && echo "all ui dirty checks passed"
exit "$failures"
