#!/bin/bash
# LevelBuild.sh QOVTOOL DATA: `qovtool level build` on small recipes (the site, the budget and stock derived
# from the reference design's cost as the load test reckons it, faults named by file and line) and
# `qovtool packs` on damaged packs.
set -u
tool=$1
data=$(cd "$2" && pwd)
status=0
fail() { echo "FAIL: $*"; status=1; }
work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT
cd "$work"

site() {
    mkdir -p "$1/Objects"
    cp "$data"/Objects/*.txt "$1/Objects/"
    for entry in Models Sound WaterSystem; do [ -e "$data/$entry" ] && ln -s "$data/$entry" "$1/"; done
    return 0
}

cat >good.txt <<'RECIPE'
# one level
level Hard 4
title Test Span
description A span for the tests.
gap 30
floor -20
water -12
anchors -15 0 15 0 -15 -10 15 -10
rock 0 -14 8
sky dusk 0.7
phases 0 3 0
quake 1 5 4.5
vehicle 0 lorry 2
vehicle 2 train wagons 1
materials I S C H
design deck H 3
design warren S 3 5
budget 1.15
end
RECIPE
site out
"$tool" level build good.txt --data out --solutions sol || fail "good: exit status $?"
level=out/Levels/Hard/Hard4.level
for f in "$level" out/Levels/Hard/Hard4.landscape out/Levels/Hard/Hard4.fly.txt out/Levels/Hard/TitleHard4.fly.txt \
         sol/Hard/Hard4.level; do
    [ -s "$f" ] || fail "good: $f missing"
done
for fly in Hard4 TitleHard4; do
    "$tool" fly "out/Levels/Hard/$fly.fly.txt" --dt 1 --steps 3 >/dev/null || fail "good: $fly.fly.txt does not fly"
done
grep -qx 'Level("304")' "$level" || fail "good: code"
grep -q 'UId = "54524C4E-0000-0000-0000-000000000130";' "$level" || fail "good: UId"
grep -q 'Phase("1") { Type = EarthQuake; Strength = 5; Duration = 4.5; }' "$level" || fail "good: earthquake"
grep -q 'CarTypes = 3;' "$level" || fail "good: the train's wagon"
[ "$(grep -c 'Point = Anchor;' "$level")" -eq 8 ] || fail "good: the shipped level's anchors and their twins"
# Anchors are of the definition that wears the editor's anchor marker.
[ "$(grep -c 'Node(anchor)' "$level")" -eq 8 ] || fail "good: the anchors are not of the anchor definition"
grep -q 'Node(point)' "$level" && fail "good: the shipped level holds more than its anchors"
grep -A2 'Node(anchor)' sol/Hard/Hard4.level | grep -q 'Point = Anchor;' || fail "good: the design's anchors"
grep -q 'Node(rail_deck)' sol/Hard/Hard4.level || fail "good: a railway level's deck is a rail deck"
# The shipped level and the design share one header.
diff <(sed '/^Points$/,$d' "$level") <(sed '/^Points$/,$d' sol/Hard/Hard4.level) >/dev/null || fail "good: headers differ"

# The budget: 1.15 times the design's cost as the game reckons it, rounded up to 500. The stock: for each offered
# material with c links, the greater of c + 4 and 1.5 c rounded up; 8 when offered but unused; 0 otherwise.
mkdir -p out/Profiles/Default && cp -r sol/. out/Profiles/Default/
run=$("$tool" loadtest --data out --profile Default --pack Hard --level Hard4) || fail "good: loadtest exit status $?"
grep -qx "result: passed" <<<"$run" || fail "good: the design does not pass: $run"
cost=$(sed -n 's/^cost: //p' <<<"$run")
budget=$(sed -n 's/^\tBudget = \([0-9]*\);$/\1/p' "$level")
expected=$(awk -v c="$cost" 'BEGIN { b = c * 1.15 / 500; printf "%d", (b == int(b) ? b : int(b) + 1) * 500 }')
[ "$budget" = "$expected" ] || fail "good: budget $budget, expected $expected for the cost $cost"
limits=$(sed -n 's/^\tMaxMaterials = \(.*\);$/\1/p' "$level")
offered=(1 1 1 0 1 0)
expect=""
for m in iron steel cable suspension heavysteel hydraulics; do
    c=$(grep -c "^	Node($m)$" sol/Hard/Hard4.level)
    i=$(( $(wc -w <<<"$expect") ))
    if [ "${offered[$i]}" = 0 ]; then l=0
    elif [ "$c" = 0 ]; then l=8
    else l=$(( c + 4 > (3 * c + 1) / 2 ? c + 4 : (3 * c + 1) / 2 )); fi
    expect+="$l "
done
[ "$limits" = "$(sed 's/ $//; s/ /, /g' <<<"$expect")" ] || fail "good: stock $limits, expected $expect"

# The site: banks at road height beside the gap, the floor under it, the rock's mound, hills only outside the
# corridor. Node (i, j) lies at (5 (i - 256), 5 (j - 256)).
height() { od -An -t f4 -j $(( ((($2 / 5 + 256) * 512) + ($1 / 5 + 256)) * 4 )) -N 4 out/Levels/Hard/Hard4.landscape | tr -d ' '; }
for case in "20 0 0" "-100 25 0" "-10 0 -20" "0 5 -14" "15 -20 0"; do
    set -- $case
    [ "$(height "$1" "$2")" = "$3" ] || fail "site: height at ($1, $2) is $(height "$1" "$2"), not $3"
done
hills=0
for y in -200 -150 -100 100 150 200; do
    h=$(height 60 "$y")
    awk -v h="$h" 'BEGIN { exit !(h >= 0 && h <= 15) }' || fail "site: hill at (60, $y) is $h"
    awk -v h="$h" 'BEGIN { exit !(h > 0) }' && hills=$((hills + 1))
done
[ "$hills" -gt 0 ] || fail "site: no hills beside the corridor"
cp -r out again && rm -rf again/Levels
"$tool" level build good.txt --data again || fail "again: exit status $?"
cmp -s "$level" again/Levels/Hard/Hard4.level && cmp -s out/Levels/Hard/Hard4.landscape again/Levels/Hard/Hard4.landscape ||
    fail "again: a second build differs"

# Faults: the line that has them, and nothing written.
bad() { # NAME LINE TEXT...: the recipe good.txt with TEXT put in at LINE
    local name=$1 line=$2; shift 2
    { head -n $((line - 1)) good.txt; printf '%s\n' "$@"; tail -n +"$line" good.txt; } >"$name.txt"
}
while IFS='|' read -r name line text expect; do
    bad "$name" "$line" "$text"
    site "bad-$name"
    if err=$("$tool" level build "$name.txt" --data "bad-$name" 2>&1 >/dev/null); then
        fail "$name: accepted"
        continue
    fi
    grep -qF "$name.txt:$expect" <<<"$err" || fail "$name: expected '$name.txt:$expect', got: $err"
    [ -e "bad-$name/Levels" ] && fail "$name: a level was written"
done <<'CASES'
setting|5|height 12|5: "height" is not a recipe setting
number|5|gap wide|5: "wide" is not a number
material|5|materials I X|5: "X" is not a material
design|5|design arch S 3|5: "arch" is not a design step
curve|5|design curve S 10 0 -10 0 4 3|5: a curve runs from the lesser x
wagons|5|vehicle 0 lorry wagons 2|5: only a train takes
quote|5|description Say "hi"|5: a text holds a quote
outside|1|gap 20|1: "gap" stands outside a level block
pack|2|level Bridge 1|2: the pack "Bridge" is not
lessonopen|5|lesson|20: the lesson of Hard4 has no "endlesson"
jointpair|5|design joint 0|5: "design joint" takes an x, z pair
braceword|5|design member S -5 0 -5 5 brace|5: "design member" takes a material, two x, z pairs and "braced" or nothing
braceram|5|design member Y -15 -10 -5 0 braced|5: a cable or a hydraulic is not braced
jointanchor|5|design joint -15 0|2: the joint at (-15.0, 0.0) is an anchor
jointfree|5|design joint 40 0|2: the joint at (40.0, 0.0) is no member's end
CASES
# Faults found when the block closes name the line of its "end"; a block never closed names the last line.
sed 's/^vehicle 0 lorry 2$/vehicle 1 lorry 2/' good.txt >phase.txt
err=$("$tool" level build phase.txt --data out 2>&1) && fail "phase: accepted"
grep -qF "phase.txt:19: a vehicle's phase 1 is not a vehicle phase" <<<"$err" || fail "phase: $err"
sed '/^end$/d' good.txt >open.txt
err=$("$tool" level build open.txt --data out 2>&1) && fail "open: accepted"
grep -qF "open.txt:18: Hard4 has no \"end\"" <<<"$err" || fail "open: $err"
{ cat good.txt; cat good.txt; } >twice.txt
err=$("$tool" level build twice.txt --data out 2>&1) && fail "twice: accepted"
grep -qF "twice.txt:21: Hard4 is described twice" <<<"$err" || fail "twice: $err"
# A lesson: the shipped level and the design carry the script and a hint for every member of the design, the
# road's as deck hints; each step speaks "Tut<number>_<step>" unless it names its own voice or none.
sed 's/^end$/lesson\n\tNode(Start) { Text = "Build."; Condition(Control) { Control = "Play"; Next = "Done"; } }\n\tNode(Own) { Voice = "OnClick"; }\n\tNode("Mute") { Voice = ""; }\n\tNode(Done) { }\nendlesson\nend/' \
    good.txt >lesson.txt
site lesson
"$tool" level build lesson.txt --data lesson --solutions lesson-sol || fail "lesson: exit status $?"
for f in lesson/Levels/Hard/Hard4.level lesson-sol/Hard/Hard4.level; do
    section=$(sed -n '/^Tutorial$/,$p' "$f")
    links=$(sed -n '/^Links$/,/^}$/p' lesson-sol/Hard/Hard4.level | grep -c '^	Node(')
    hints=$(grep -c 'Node(hint_\(link\|deck\)) { Position = ' <<<"$section")
    [ "$hints" -eq "$links" ] || fail "lesson: $f has $hints hints for $links members"
    [ "$(grep -c 'Node(hint_deck)' <<<"$section")" -eq 6 ] || fail "lesson: $f: not three road bays on two trusses"
done
[ "$(sed -n '/^Script$/,$p' lesson/Levels/Hard/Hard4.level)" = "$(sed -n '/^Script$/,$p' lesson-sol/Hard/Hard4.level)" ] ||
    fail "lesson: the design's script differs from the level's"
out=$("$tool" tutorial --data lesson --pack Hard --level Hard4) || fail "lesson: qovtool tutorial: exit status $?"
expected='step Start
  text "Build."
  voice "Tut4_Start" delay 1.5
  condition Control "Play" -> Done
step Own
  voice "OnClick" delay 1.5
step Mute
  voice "" delay 1.5
step Done
  voice "Tut4_Done" delay 1.5'
[ "$(grep -v '^  note ""$\|^  text ""$' <<<"$out")" = "$expected" ] || fail "lesson: the script as the game reads it: $out"
# A step whose name cannot be a file's gets no voice of its own making.
sed 's/^end$/lesson\n\tNode("Two words") { }\nendlesson\nend/' good.txt >spaced.txt
site spaced
err=$("$tool" level build spaced.txt --data spaced 2>&1) && fail "spaced: accepted"
grep -qF 'spaced.txt:2: the step "Two words" cannot name its voice'"'"'s file' <<<"$err" || fail "spaced: $err"
sed -i 's/{ }/{ Voice = ""; }/' spaced.txt
"$tool" level build spaced.txt --data spaced || fail "spaced with its own voice: exit status $?"
grep -q '^Tutorial$' "$level" && fail "good: a level without a lesson has a \"Tutorial\" section"
sed 's/^end$/lesson\n\tNode(Start) { Text = "no end;\nendlesson\nend/' good.txt >badlesson.txt
site badlesson
err=$("$tool" level build badlesson.txt --data badlesson 2>&1) && fail "badlesson: accepted"
grep -qF "badlesson.txt:2: the lesson does not read" <<<"$err" || fail "badlesson: $err"
[ -e badlesson/Levels ] && fail "badlesson: a level was written"

# A joint: a point of kind "Joint" in both trusses of the design, where the recipe puts it (whichever step made
# the point first), never in the shipped level; a lesson shows it as a hint point. A braced member ties its ends
# to their twins crosswise, both ways, as the editor's cross bracing does.
sed 's/^design warren S 3 5$/design joint 5 0\ndesign member S 5 0 5 5/' good.txt >plain.txt
sed 's/^design warren S 3 5$/design joint 5 0\ndesign member S 5 0 5 5 braced/' good.txt >joint.txt
sed 's/^design deck H 3$/design joint 5 0\ndesign deck H 3/; s/^design warren S 3 5$/design member S 5 0 5 5/' good.txt >first.txt
for name in plain joint first; do
    site "$name"
    "$tool" level build "$name.txt" --data "$name" --solutions "$name-sol" || fail "$name: exit status $?"
done
joints() { awk '/Point = Joint;/ { getline; print }' "$1" | tr -d '\t'; }
expected=$'Position = 5.0, 0.0, 0.0;\nPosition = 5.0, 10.0, 0.0;'
for name in plain joint first; do
    [ "$(joints "$name-sol/Hard/Hard4.level")" = "$expected" ] || fail "$name: joints $(joints "$name-sol/Hard/Hard4.level")"
    grep -q 'Joint' "$name/Levels/Hard/Hard4.level" && fail "$name: the shipped level carries a joint"
done
cross() { sed -n '/^Links$/,/^}$/p' "$1" | grep -c 'Link = Cross;'; }
[ $(( $(cross joint-sol/Hard/Hard4.level) - $(cross plain-sol/Hard/Hard4.level) )) -eq 2 ] ||
    fail "braced: $(cross joint-sol/Hard/Hard4.level) cross members, $(cross plain-sol/Hard/Hard4.level) unbraced"
mkdir -p joint-run/Profiles/Default && cp -r joint-sol/. joint-run/Profiles/Default/
for entry in joint/*; do ln -s "$PWD/$entry" joint-run/; done
run=$("$tool" loadtest --data joint-run --profile Default --pack Hard --level Hard4) || fail "joint: loadtest exit status $?"
grep -qx "result: passed" <<<"$run" || fail "joint: the design with a joint does not pass: $run"
sed 's/^end$/lesson\n\tNode(Start) { }\nendlesson\nend/' joint.txt >jointlesson.txt
site jointlesson
"$tool" level build jointlesson.txt --data jointlesson || fail "jointlesson: exit status $?"
hints=$(grep 'Node(hint_point)' jointlesson/Levels/Hard/Hard4.level)
[ "$hints" = $'\tNode(hint_point) { Position = 5.0, 0.0, 0.0; }\n\tNode(hint_point) { Position = 5.0, 10.0, 0.0; }' ] ||
    fail "jointlesson: hint points $hints"

mkdir -p bare
err=$("$tool" level build good.txt --data bare 2>&1) && fail "no materials: accepted"
grep -qF "bare/Objects/materials.object.txt" <<<"$err" || fail "no materials: $err"

# qovtool packs: each fault exits 1 and names the file.
packs() { # NAME: a copy of the built Easy and Medium packs for the case to damage
    rm -rf "p-$1" && mkdir -p "p-$1/Levels"
    cp -r "$data/Levels/Easy" "$data/Levels/Easy.pack.txt" "$data/Levels/Medium" "$data/Levels/Medium.pack.txt" "p-$1/Levels/"
}
packs clean
"$tool" packs --data p-clean >clean.txt || fail "packs clean: exit status $?"
[ "$(wc -l <clean.txt)" -eq 11 ] || fail "packs clean: $(cat clean.txt)"
grep -qx 'Medium 3 Medium3 code 203 uid 54524C4E-0000-0000-0000-0000000000CB budget [0-9]* limits [0-9]* [0-9]* 0 0 0 [0-9]* phases 5 "Canal Lift"' clean.txt ||
    fail "packs clean: Medium3 line: $(grep Medium3 clean.txt)"
while IFS='|' read -r name change expect; do
    packs "$name"
    (cd "p-$name/Levels" && eval "$change")
    if err=$("$tool" packs --data "p-$name" 2>&1 >/dev/null); then
        fail "packs $name: exit status 0"
        continue
    fi
    grep -qF "$expect" <<<"$err" || fail "packs $name: expected '$expect', got: $err"
done <<'CASES'
missing|rm Easy/Easy3.level|Easy.pack.txt: "River Bend" has no level file
code|sed -i 's/^Level("102")$/Level("103")/' Easy/Easy2.level|Easy2.level: the level's code is "103", its place in the pack makes it 102
uid|sed -i 's/UId1 = .*/UId1 = "54524C4E-0000-0000-0000-0000000000FF";/' Easy.pack.txt|Easy2.level: the level's UId 54524C4E-0000-0000-0000-000000000066 is not the pack's UId1
twice|sed -i 's/0000000000C9/0000000000CA/' Medium.pack.txt Medium/Medium1.level|Medium2.level: the UId 54524C4E-0000-0000-0000-0000000000CA is also Medium1's
broken|printf 'version 1.0\nMapPack\n{\n\tLevel0 = "A";\n' >Easy.pack.txt|Easy.pack.txt
badlevel|printf 'version 1.0\nLevel\n{\n\tUId = \n' >Easy/Easy1.level|Easy1.level
CASES
"$tool" packs --data nowhere 2>/dev/null && fail "packs: a missing folder accepted"

exit $status
