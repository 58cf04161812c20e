#!/bin/bash
# PfxSteps.sh QOVTOOL DATA: every particle effect of the data runs 200 updates on the null display with nothing
# that is not a number in its particles, and two runs print the same lines; another clock reading seeds other
# particles; an effect with a life time ends with result 2; a missing effect exits 1 with one line. pfx info
# prints an effect's frame rectangles and lifetime mapping as computed here from the texel sizes; pfx run
# repeats itself for a seed.
set -u
tool=$1
data=$2
status=0
fail() { echo "FAIL: $*"; status=1; }
work=$(mktemp -d) || exit 1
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
    # The splash emitter makes particles only from the level's splash requests.
    if ! "$tool" pfx dump "$effect" --data "$data" 2>/dev/null | grep -q '^section emitter simsplash'; then
        grep -q '^particle ' one.txt || fail "$name: no particle ever lived"
    fi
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

# Texture frames over the particle's life: keys sorted (1.25 counts as 0.25), rectangles in texels of 64 x 32.
cat >anim.pfx.txt <<'EFFECT'
version 1.0
system { maxParticles = 20; particleLifetime = < 0 - 1; > }
material(anim.notex) { }
emitter(point) { rate = < 0 - 40; > speed = < 0 - 1; > }
animation { textureWidth = 64; textureHeight = 32; frame = 0.75 32 16 32 16; frame = 1.25 0 0 16 16; frame = 0.5 16 0 16 16; }
EFFECT
"$tool" pfx info anim.pfx.txt >info.txt 2>err.txt || fail "pfx info: exit $?: $(cat err.txt)"
python3 - info.txt <<'END' || fail "pfx info: $(cat info.txt)"
import sys
lines = open(sys.argv[1]).read().split('\n')
frames = sorted([(0.75, 32, 16, 32, 16), (0.25, 0, 0, 16, 16), (0.5, 16, 0, 16, 16)])
want = ['type 1 animation on']
for i, (t, x, y, w, h) in enumerate(frames):
    want.append('frame %d %.9g %.9g %.9g %.9g %.9g' % (i, t, x / 64, y / 32, (x + w) / 64, (y + h) / 32))
for tenth in range(11):
    f = tenth / 10
    frac = f - round(f - 0.5)  # the fractional part, halves to even as the engine rounds
    index = next((i for i, fr in enumerate(frames) if fr[0] > frac), len(frames) - 1)
    want.append('at %.1f %d' % (f, 0 if frac < frames[0][0] else index))
sys.exit(0 if lines[:len(want)] == want else 1)
END
"$tool" pfx run anim.pfx.txt --time 1 --seed 7 >run1.txt 2>&1 || fail "pfx run: $(cat run1.txt)"
"$tool" pfx run anim.pfx.txt --time 1 --seed 7 >run2.txt 2>&1
cmp -s run1.txt run2.txt || fail "pfx run: two runs differ"
grep -q '^particles [1-9]' run1.txt || fail "pfx run: $(head -1 run1.txt)"
[ "$(grep -c '^particle ' run1.txt)" -le 10 ] || fail "pfx run: more than ten particles listed"
exit $status
