#!/bin/bash
# qovtool lod: the game's level-of-detail descriptor builds an "LODM" file that loads alike and rebuilds to the
# same bytes; the level selector's hysteresis; damaged files and descriptors fail with a result code and one line
# naming the file, and a failed build keeps the previous file.
set -u
tool=$1
data=$2
work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }

cp "$data"/Models/pine*.im "$data"/Models/pine.lm.txt . || fail "the pine's files"
from_text=$("$tool" lod info pine.lm.txt) || fail "info of the descriptor: exit $?"
echo "$from_text" | grep -qx "levels 4" || fail "pine levels: $from_text"
echo "$from_text" | grep -qx "thresholds 0.05 0.2 1" || fail "pine thresholds: $from_text"
echo "$from_text" | grep -qx "calcpoint 1" || fail "pine calcpoint: $from_text"
echo "$from_text" | grep -qx "offset 0.02" || fail "pine offset: $from_text"
echo "$from_text" | grep -qx "reference collision 3 -" || fail "pine collision: $from_text"
# Detail falls from the last threshold level to the first.
triangles=$(echo "$from_text" | awk '$1 == "level" && $2 < 3 { print $5 }' | tr '\n' ' ')
set -- $triangles
[ "$#" -eq 3 ] && [ "$1" -lt "$2" ] && [ "$2" -lt "$3" ] || fail "pine detail does not fall: $triangles"

"$tool" lod build pine.lm.txt built.lm || fail "build"
mv built.lm pine.lm
from_file=$("$tool" lod info pine.lm) || fail "info of the built file: exit $?"
[ "$from_file" = "$from_text" ] || fail "the built file differs: $from_file"
"$tool" lod build pine.lm.txt again.lm || fail "build again"
cmp -s pine.lm again.lm || fail "building twice gives different bytes"

[ "$("$tool" lod select 0.1,0.3,1.0 --start 2 0.05 0.2 0.3 0.31 | tr '\n' ' ')" = "0 1 1 2 " ] || fail "select"
[ "$("$tool" lod select 0.1,0.3,1.0 --offset 0.05 --start 1 0.34 0.36 0.26 0.24 | tr '\n' ' ')" = "1 2 2 1 " ] ||
    fail "select with an offset"
[ "$("$tool" lod select 0.5 9)" = "0" ] || fail "select one level"
"$tool" lod select 0.3,0.1 0.2 2>err.txt && fail "falling thresholds accepted"
grep -q "must not fall" err.txt || fail "falling thresholds message: $(cat err.txt)"
"$tool" lod select 0.1,0.3 --start 2 0.2 2>/dev/null && fail "a start beyond the levels accepted"

# Damaged files and descriptors: "result CODE" and one line naming the file.
head -c 300 pine.lm >cut.lm
out=$("$tool" lod info cut.lm 2>err.txt) && fail "cut file loaded"
[ "$out" = "result 3" ] || fail "cut file: $out"
grep -q "cut.lm" err.txt || fail "cut file message: $(cat err.txt)"
printf 'version 1.00\nmesh("collision")\n{\n\tname = "pine_low.im";\n}\n' >named.lm.txt
out=$("$tool" lod info named.lm.txt 2>err.txt) && fail "named-only descriptor loaded"
[ "$out" = "result 3" ] || fail "named-only descriptor: $out"
grep -q "named.lm.txt" err.txt || fail "named-only message: $(cat err.txt)"
printf 'version 1.10\nmesh("0.1")\n{\n\tname = "pine_low.im";\n}\n' >newer.lm.txt
[ "$("$tool" lod info newer.lm.txt 2>/dev/null)" = "result 4" ] || fail "descriptor version 1.10"
printf 'version 1.00\nmesh("0.1")\n{\n\tname = "missing.im";\n}\n' >missing.lm.txt
out=$("$tool" lod info missing.lm.txt 2>err.txt) && fail "a missing level file loaded"
[ "$out" = "result 2" ] || fail "missing level file: $out"
grep -q "missing.im" err.txt || fail "missing level message: $(cat err.txt)"

# A failed build writes nothing and keeps what was there.
cp pine.lm keep.lm
"$tool" lod build named.lm.txt keep.lm >/dev/null 2>&1 && fail "a broken descriptor built"
cmp -s pine.lm keep.lm || fail "a failed build changed the previous file"
"$tool" lod build named.lm.txt fresh.lm >/dev/null 2>&1
[ -e fresh.lm ] && fail "a failed build wrote a file"
"$tool" lod info pine.im >/dev/null 2>&1 && fail "a plain mesh taken for a level-of-detail mesh"

# Numbers that are not finite, or a negative multiplier, are refused naming the key; so is a vertex position that
# is not finite in a built file.
for case in 'offset = nan;|"offset" is not a finite number' 'multiplier = -1.0;|"multiplier" is negative' \
    'multiplier = 1e999;|"multiplier" is negative or not a finite number' \
    'animationCutOff = nan;|"animationCutOff" is not a finite number'; do
    line=${case%%|*}
    printf 'version 1.00\nmesh("0.1")\n{\n\tname = "pine_low.im";\n}\n%s\n' "$line" >tuned.lm.txt
    out=$("$tool" lod info tuned.lm.txt 2>err.txt) && fail "$line: accepted"
    [ "$out" = "result 3" ] && [ "$(wc -l <err.txt)" -eq 1 ] && grep -qF "tuned.lm.txt: Unexpected file format: ${case#*|}" err.txt ||
        fail "$line: $out $(cat err.txt)"
    "$tool" lod build tuned.lm.txt tuned.lm 2>/dev/null && fail "$line: built"
done
at=$(grep -obUa GEOM pine.lm | head -1 | cut -d: -f1)
cp pine.lm nan.lm
printf '\000\000\300\177' | dd of=nan.lm bs=1 seek=$((at + 40)) conv=notrunc 2>/dev/null
out=$("$tool" lod info nan.lm 2>err.txt) && fail "a NaN vertex loaded"
[ "$out" = "result 3" ] && grep -q "nan.lm: .*vertex 0 of chunk 0 has a position that is not a finite number" err.txt ||
    fail "NaN vertex: $out $(cat err.txt)"

# The override text's faults are told with its file and line; the mesh loads.
mkdir -p over && cp pine.lm over/
printf 'version 1.0\nmesh { swLigth }\n' >over/pine.mesh.txt
"$tool" lod info over/pine.lm >out.txt 2>err.txt || fail "a broken override text: exit $?"
grep -qF "over/pine.mesh.txt(2): " err.txt || fail "override message: $(cat err.txt)"

[ "$failures" -eq 0 ] || exit 1
echo "lod: all checks passed"
