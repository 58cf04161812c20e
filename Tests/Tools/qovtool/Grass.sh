#!/bin/bash
# Grass.sh QOVTOOL DATA: qovtool grass on the null display. One right triangle with legs of 100 and 101 at a
# density of 0.01 grows 50 blades; a file whose first block has four vertices and whose second three gives two
# patches; a file cut inside a block, or claiming 2^31 vertices, fails after the patches before it with one line;
# the sample level's meadow makes a patch on each bank; a fixed seed repeats the grass.
set -u
tool=$1
data=$2
status=0
fail() { echo "FAIL: $*"; status=1; }
work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/Models" "$work/Objects"
cat >"$work/Objects/test.grass" <<'DEF'
version 1.0
Material = "m.grass";
Texture = "missing.tga";
GrassDensity = 0.01;
MaxGrassPerPolygon = 60;
DEF
right="0,0,0,0,1,0,1,100,0,0,0,1,0,1,0,101,0,0,1,0,1"
"$tool" grass geom "$work/Models/right.geom" "$right" || fail "geom: exit $?"
"$tool" grass geom "$work/Models/two.geom" "$right,5,5,5,0,1,0,1" "$right" || fail "geom two: exit $?"
head -c 174 "$work/Models/two.geom" >"$work/Models/cut.geom"
(cat "$work/Models/right.geom"; printf 'GEOM\0\0\0\0\0\0\0\x80') >"$work/Models/huge.geom"

grass() { "$tool" grass --data "$work" --config test.grass --seed 3 --source "$@"; }
out=$(grass right.geom) || fail "right: exit $?"
echo "$out" | grep -q "^patch 0 blades 50 centre " || fail "right: $out"
echo "$out" | grep -q "^result 1$" || fail "right: no result 1: $out"
[ "$(echo "$out" | grep -c '^patch')" -eq 1 ] || fail "right: not one patch: $out"
again=$(grass right.geom)
[ "$out" == "$again" ] || fail "the same seed gave other grass"
# Moved by --at: the centre moves with it.
moved=$(grass right.geom --at 10,0,2 | grep '^patch')
x=$(echo "$out" | awk '/^patch/ { print $6 }'); mx=$(echo "$moved" | awk '{ print $6 }'); mz=$(echo "$moved" | awk '{ print $8 }')
awk -v a="$x" -v b="$mx" -v z="$mz" 'BEGIN { exit (b - a > 9.99 && b - a < 10.01 && z == 2) ? 0 : 1 }' ||
    fail "--at: $moved after $out"
out=$(grass two.geom) || fail "two: exit $?"
[ "$(echo "$out" | grep -c '^patch [01] blades 50 ')" -eq 2 ] || fail "two: $out"
for broken in cut huge; do
    out=$(grass $broken.geom 2>"$work/err.txt") || fail "$broken: exit $?"
    [ "$(echo "$out" | grep -c '^patch')" -eq 1 ] || fail "$broken: the patch before the fault is lost: $out"
    echo "$out" | grep -q "^result 0$" || fail "$broken: not refused: $out"
    [ "$(wc -l <"$work/err.txt")" -eq 1 ] && grep -q "$broken.geom" "$work/err.txt" || fail "$broken: $(cat "$work/err.txt")"
done
out=$(grass absent.geom 2>/dev/null)
echo "$out" | grep -q "^result 0$" || fail "absent: $out"

# The sample levels' meadows: a patch on each bank, the field around both.
for level in Crossing Sag; do
    out=$("$tool" grass --data "$data" --pack Samples --level $level --seed 1) || fail "$level: exit $?"
    [ "$(echo "$out" | grep -c '^patch [01] blades [1-9][0-9]* centre ')" -eq 2 ] || fail "$level: $out"
    echo "$out" | grep -q "^field .* [1-9][0-9]*\.*[0-9]*$" || fail "$level: no field: $out"
done

# The program text: the NVIDIA back end takes the native NV_vertex_program 2.0 body with the hardware sine, the
# ARB back end (Mesa) the common body with its polynomial sine, the sway attribute and the fog coordinate.
"$tool" grass source >"$work/grass.vtx" || fail "source: exit $?"
for program in grass_t1 grassScale_t1 grassWind_t1 grassWindScale_t1 grassDebug_t1 grassDebugScale_t1 \
    grassWindDebug_t1 grassWindDebugScale_t1; do
    nv=$("$tool" vp compile "$work/grass.vtx" $program --backend nv20 2>&1) || fail "$program on nv20: $nv"
    arb=$("$tool" vp compile "$work/grass.vtx" $program --backend arb 2>&1) || fail "$program on arb: $arb"
    echo "$nv" | head -1 | grep -q '^!!VP2.0$' || fail "$program on nv20 is not the native body"
    echo "$arb" | head -1 | grep -q '^!!ARBvp1.0$' || fail "$program on arb"
    echo "$arb" | grep -q 'result.fogcoord' || fail "$program on arb sets no fog coordinate"
    case $program in
    *Wind*)
        echo "$nv" | grep -q '^SIN ' || fail "$program on nv20 has no sine"
        echo "$arb" | grep -q 'FRC' && echo "$arb" | grep -q 'vertex.attrib\[1\]' || fail "$program on arb: no wind"
        ;;
    *) echo "$nv" | grep -q '^SIN ' && fail "$program on nv20 sways" ;;
    esac
done

"$tool" grass --data "$work" --source right.geom >/dev/null 2>&1 && fail "no --config accepted"
"$tool" grass --data "$work" --source ../right.geom --config test.grass >/dev/null 2>&1 && fail "a name outside the data"
"$tool" grass --data "$work" --source right.geom --config test.grass --seed -1 >/dev/null 2>&1 && fail "seed -1"
exit $status
