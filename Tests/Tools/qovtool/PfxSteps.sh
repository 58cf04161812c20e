#!/bin/bash
# PfxSteps.sh QOVTOOL DATA: every particle effect of the data runs 200 updates on the null display with nothing
# that is not a number in its particles, and two runs print the same lines; another clock reading seeds other
# particles; an effect with a life time ends with result 2; a missing effect exits 1 with one line.
set -u
tool=$1
data=$2
status=0
fail() { echo "FAIL: $*"; status=1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1

ran=0
for effect in "$data"/Effects/*.pfx.txt; do
    [ -e "$effect" ] || continue
    name=Effects/$(basename "$effect" .txt)
    "$tool" pfx steps "$name" --data "$data" --steps 200 --dump >one.txt 2>err.txt
    code=$?
    if [ "$code" -ne 0 ]; then
        # The engine has no factory of its own for the disc, rect and ribbon emitters: the game registers them.
        emitter=$("$tool" pfx dump "$effect" --data "$data" 2>/dev/null | sed -n 's/^section emitter \([a-z]*\).*/\1/p')
        case "$emitter" in
            disc | rect | ribbon) ;;
            *) fail "$name: exit $code: $(cat err.txt)" ;;
        esac
        [ "$code" -eq 1 ] && [ "$(wc -l <err.txt)" -eq 1 ] || fail "$name: exit $code, $(wc -l <err.txt) lines"
        continue
    fi
    ran=$((ran + 1))
    [ "$(grep -c '^step ' one.txt)" -eq 200 ] || fail "$name: $(grep -c '^step ' one.txt) steps"
    grep -q '^particle ' one.txt || fail "$name: no particle ever lived"
    grep -qiE 'nan|inf' one.txt && fail "$name: $(grep -iE 'nan|inf' one.txt | head -1)"
    "$tool" pfx steps "$name.txt" --data "$data" --steps 200 --dump >two.txt 2>&1 || fail "$name: the file name runs too"
    cmp -s one.txt two.txt || fail "$name: two runs differ"
done
[ "$ran" -ge 3 ] || fail "only $ran effects ran"

# The seed follows the fixed-step clock.
"$tool" pfx steps Effects/smoke.pfx --data "$data" --steps 20 --dump >a.txt 2>&1
"$tool" pfx steps Effects/smoke.pfx --data "$data" --steps 20 --dump --clock 12345 >b.txt 2>&1
cmp -s a.txt b.txt && fail "smoke: the clock reading changes nothing"
[ "$(grep -c '^step ' b.txt)" -eq 20 ] || fail "smoke: --clock run: $(head -1 b.txt)"

# Sparks live 0.8 s: emission stops, the last spark dies, the effect reports 2 and stays removed.
"$tool" pfx steps Effects/sparks.pfx --data "$data" --steps 30 --dt 0.1 >out.txt 2>&1
grep -q '^step 0 live [1-9][0-9]* result 0$' out.txt || fail "sparks: $(head -1 out.txt)"
grep -q '^step 29 live 0 result 2$' out.txt || fail "sparks: $(tail -1 out.txt)"

# A file that does not exist, and an effect without a material: no node, exit 1, one line.
mkdir -p fx/Effects
printf 'version 1.0\nsystem { maxParticles = 5; }\nemitter(point) { rate = < 0 - 5; > }\n' >fx/Effects/bare.pfx.txt
for case in "Effects/none.pfx:$data" "Effects/bare.pfx:fx"; do
    "$tool" pfx steps "${case%%:*}" --data "${case#*:}" >out.txt 2>err.txt
    code=$?
    [ "$code" -eq 1 ] || fail "$case: exit $code"
    [ "$(wc -l <err.txt)" -eq 1 ] && grep -q "${case%%:*}" err.txt || fail "$case: $(cat err.txt)"
    [ -s out.txt ] && fail "$case: printed $(head -1 out.txt)"
done
"$tool" pfx steps Effects/smoke.pfx --data "$data" --steps x >/dev/null 2>err.txt && fail "a bad step count was taken"
exit $status
