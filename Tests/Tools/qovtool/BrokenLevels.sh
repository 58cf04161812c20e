#!/bin/bash
# BrokenLevels.sh QOVTOOL DATA: damaged variants of a sample level never pass the load test. Each is refused
# with one line naming the file and the key, or runs and fails with a reason; tolerated faults are warned about.
set -u
tool=$1
data=$2
status=0
fail() { echo "FAIL: $*"; status=1; }

work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT
. "$(cd "$(dirname "$0")" && pwd)/DataCopy.sh"
copy_data "$data" "$work/data"
levels=$work/data/Levels/Samples
source=$levels/Crossing.level

# Every variant of the sample level, written in one pass into Levels/Samples/NAME.level.
"$tool" config convert "$source" "$work/binary.level" --binary >/dev/null || fail "binary form not written"
python3 - "$source" "$levels" "$work/binary.level" <<'EOF' || fail "variants not written"
import re, sys
source, levels, binary = sys.argv[1:4]
t = open(source).read()
def drop(t, name):
    # Removes the block "name { ... }" with its nested braces.
    m = re.search(r'(?m)^\s*' + name + r'\s*\n\s*\{', t)
    if not m:
        return t
    depth, i = 0, t.index('{', m.start())
    while True:
        depth += {'{': 1, '}': -1}.get(t[i], 0)
        i += 1
        if depth == 0:
            return t[:m.start()] + t[i:]
variants = {
    'NoObjects': drop(t, 'Objects'),
    'NoDesign': drop(drop(drop(drop(t, 'Objects'), 'Points'), 'Links'), 'Decks'),
    'UnknownVehicle': re.sub(r'Type = [0-9]+;', 'Type = 99;', t),
    'UnknownPhase': t.replace('Phases = 0, 0;', 'Phases = 7, 7;'),
    'BudgetNegative': t.replace('Budget = 200000;', 'Budget = -5;'),
    'BudgetText': t.replace('Budget = 200000;', 'Budget = "plenty";'),
    'BudgetZero': t.replace('Budget = 200000;', 'Budget = 0;'),
    'LandscapeMissing': t.replace('Crossing.landscape', 'Missing.landscape'),
    'LandscapeEmpty': t.replace('Crossing.landscape', 'Empty.landscape'),
    'LandscapeShort': t.replace('Crossing.landscape', 'Short.landscape'),
    'LandscapeNaN': t.replace('Crossing.landscape', 'NaN.landscape'),
    'PositionNaN': t.replace('Position = 6.0, 0.0, 0.0;', 'Position = nan, 0.0, 0.0;'),
    'LinkToNowhere': t.replace('Part2 = 2;', 'Part2 = 999;', 1),
}
for name, text in variants.items():
    assert text != t or name == 'NoDesign', name
    open(levels + '/' + name + '.level', 'w').write(text)
# One flipped byte in the binary form: "Objects" read as "Objecth".
b = open(binary, 'rb').read()
assert b.count(b'Objects') == 1
open(levels + '/FlippedByte.level', 'wb').write(b.replace(b'Objects', b'Objecth'))
EOF

run() { "$tool" loadtest --data "$work/data" --pack Samples --level "$@" --max-time 60; }

# Levels that load but carry nothing across: the test runs and fails with a reason, and records no score.
for level in NoObjects NoDesign UnknownVehicle UnknownPhase FlippedByte; do
    out=$(run "$level" 2>"$work/$level.err") || fail "$level: exit status $?"
    grep -qx "result: failed" <<<"$out" || fail "$level: not failed: $out"
    grep -qx "reason: no vehicle crossed" <<<"$out" || fail "$level: no reason line: $out"
    grep -qx "score: 0" <<<"$out" || fail "$level: scored: $out"
done
grep -q "^qovtool: warning: $levels/UnknownVehicle.level: vehicle type 99 has no vehicle definition" \
    "$work/UnknownVehicle.err" || fail "unknown vehicle: $(cat "$work/UnknownVehicle.err")"
[ "$(grep -c 'unknown type 7' "$work/UnknownPhase.err")" -eq 1 ] || fail "unknown phase: not warned once"

# With --save-score, a level that carried nothing across is neither saved nor recorded.
mkdir -p "$work/data/Profiles/p"
out=$("$tool" loadtest --data "$work/data" --profile p --pack Samples --level NoObjects --max-time 60 --save-score)
grep -qx "saved: no (the test did not pass)" <<<"$out" || fail "save-score: $out"
[ ! -e "$work/data/Profiles/scores.cfg" ] || fail "save-score: a score table was written"

# Refused when loaded: one line naming the real file (not the engine's "Data:" path) and the key.
for level in BudgetNegative BudgetText; do
    if err=$(run "$level" 2>&1 >/dev/null); then fail "$level: loaded"; fi
    [ "$(wc -l <<<"$err")" -eq 1 ] || fail "$level: not one line: $err"
    grep -q "$levels/$level.level: \"Budget\"" <<<"$err" || fail "$level: does not name the file and key: $err"
done

# A budget of 0 is a level whose cost does not count: it loads, with a warning.
run BudgetZero --steps 1 2>&1 >/dev/null | grep -q '"Budget" is 0' || fail "budget 0: no warning"

# A material whose cost or weight is not a number of zero or more is refused, and with it the level.
for value in nan -5; do
    rm -rf "$work/costly" && cp -r "$work/data" "$work/costly"
    sed -i "0,/Cost = 160.0;/s//Cost = $value;/" "$work/costly/Objects/materials.object.txt"
    if err=$("$tool" loadtest --data "$work/costly" --pack Samples --level Crossing --max-time 60 2>&1 >/dev/null); then
        fail "cost $value: loaded"
    fi
    grep -q '"steel" is refused: "Cost" is not a number of zero or more' <<<"$err" || fail "cost $value: $err"
done

# Tolerated faults are named once on standard error: the landscape (which a level may lack: the test then runs
# without ground to collide with), coordinates that are not numbers, links to missing points.
head -c 100 "$levels/Crossing.landscape" >"$levels/Short.landscape"
: >"$levels/Empty.landscape"
head -c 1048576 /dev/zero | tr '\0' '\377' >"$levels/NaN.landscape"
while read -r level expected; do
    "$tool" loadtest --data "$work/data" --pack Samples --level "$level" --steps 1 >/dev/null 2>"$work/err" ||
        fail "$level: exit status $?"
    [ "$(grep -c "$expected" "$work/err")" -eq 1 ] || fail "$level: expected one '$expected': $(cat "$work/err")"
    grep -q "Data:" "$work/err" && fail "$level: names the engine's path: $(cat "$work/err")"
done <<'EOF'
LandscapeMissing Missing.landscape cannot be opened
LandscapeEmpty Empty.landscape is empty
LandscapeShort Short.landscape holds 100 of 1048576 bytes
LandscapeNaN NaN.landscape has 262144 heights that are not numbers
PositionNaN "Position" is not three numbers
LinkToNowhere to point 999, but the level has
EOF
exit $status
