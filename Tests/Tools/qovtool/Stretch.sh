#!/bin/bash
# Stretch.sh QOVTOOL DATA [--gl]: member meshes of the built data rebuilt for lengths from a third to five times
# their own. With --gl on the OpenGL display, where the cable draws with bending chunks whose weights must show.
set -u
tool=$1
data=$2
gl=${3:-}
status=0
fail() { echo "FAIL: $*"; status=1; }

value() { sed -n "s/^$1 //p" <<<"$2"; }

for type in steel cable; do
    for factor in 0.37 1 2.5 5.3; do
        for shadow in "" --shadow; do
            what="$type $factor $shadow"
            out=$("$tool" stretch --data "$data" --type "$type" --length "$factor" $shadow $gl) || {
                fail "$what: exit status $?: $out"
                continue
            }
            E=$(value mesh-length "$out")
            L=$(awk -v f="$factor" -v e="$E" 'BEGIN { print f * e }')
            # The length in whole copies and the rest.
            awk -v l="$L" -v e="$E" -v n="$(value copies "$out")" \
                'BEGIN { exit !(n == int((l + 0.01) / e)) }' || fail "$what: copies $(value copies "$out") for $L / $E"
            read -r x0 x1 <<<"$(value extent "$out")"
            awk -v a="$x0" -v b="$x1" -v l="$L" 'BEGIN { d = b - a - l; exit !(d < 0.01 && d > -0.01) }' ||
                fail "$what: extent $x0 $x1 is not $L long"
            [ "$(value triangles "$out")" -gt 0 ] || fail "$what: no triangles"
            if [ "$type" = cable ] && [ -z "$shadow" ] && [ -n "$gl" ] && ! grep -q "^weights " <<<"$out"; then
                fail "$what: the cable shows no bending weights"
            elif [ "$type" = cable ] && [ -z "$shadow" ] && grep -q "^weights " <<<"$out"; then
                read -r w0 w1 <<<"$(value weights "$out")"
                awk -v a="$w0" -v b="$w1" 'BEGIN { exit !(a > -0.001 && a < 0.01 && b > 0.99 && b < 1.001) }' ||
                    fail "$what: weights $w0 $w1 do not run 0 to 1"
            fi
        done
    done
done

# Shadow meshes are closed casters: each whole copy past the first shares its near end with the copy before, so
# it adds only the far end's vertices, half of what one copy has once both caps are dropped.
for type in steel cable simrail road_deck hydraulicbarrel hydraulicpiston; do
    counts=()
    for factor in 1 2 3; do
        out=$("$tool" stretch --data "$data" --type "$type" --length "$factor" --shadow $gl) ||
            { fail "$type $factor --shadow: exit status $?: $out"; continue; }
        counts+=("$(value vertices "$out")")
    done
    [ "${#counts[@]}" -eq 3 ] || continue
    half=$((counts[0] / 2))
    [ $((counts[1] - counts[0])) -eq "$half" ] && [ $((counts[2] - counts[1])) -eq "$half" ] ||
        fail "$type: shadow copies do not weld: vertices ${counts[*]} for 1, 2 and 3 copies"
done

# Refusals: a length that is none, a type that does not exist.
out=$("$tool" stretch --data "$data" --type steel --length -1) && fail "--length -1 succeeded"
grep -q "^not rebuilt: " <<<"$out" || fail "--length -1: $out"
out=$("$tool" stretch --data "$data" --type nosuchtype --length 1) && fail "unknown type succeeded"
grep -q "nosuchtype" <<<"$out" || fail "unknown type not named: $out"
exit $status
