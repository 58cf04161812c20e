#!/bin/bash
# Tutorial.sh QOVTOOL DATA: qovtool tutorial on the shipped lessons (every step reached, no cycle, exit 0) and on
# small scripts: the steps and conditions as the game reads them, names without a step, cycles of steps whose
# conditions can hold together (not those that wait for a page's state or need two materials at once), and the
# faults (no "Start", no level) with exit status 1.
set -u
tool=$1
data=$(cd "$2" && pwd)
status=0
fail() { echo "FAIL: $*"; status=1; }
work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1

for n in 1 2 3 4; do
    out=$("$tool" tutorial --data "$data" --pack Tutorial --level Tutorial$n) || fail "Tutorial$n: exit status $?"
    grep -q '^\(cycle\|end\) ' <<<"$out" && fail "Tutorial$n: $(grep '^\(cycle\|end\) ' <<<"$out")"
    [ "$(grep -c '^step ' <<<"$out")" -ge 7 ] || fail "Tutorial$n: too few steps: $out"
    grep -qx 'step Done' <<<"$out" || fail "Tutorial$n: no last step"
done

mkdir -p data/Levels/Lesson
lesson() { # NAME SCRIPT: a level of that name holding only the lesson
    printf 'version 1.0\nTutorial\n{\n\tScript\n\t{\n%s\n\t}\n}\n' "$2" >"data/Levels/Lesson/$1.level"
}
run() { "$tool" tutorial --data data --pack Lesson --level "$1" 2>err.txt; }

lesson Shown '
Node(Start) { Text = "Build."; Note = "Look."; Voice = "Tut9_Start"; VoiceDelay = 0.5;
  Arrow3D { Position = 1.0, 2.0; PointAt = 1.0, 2.0, -3.0; } Arrow2D { Position = "Simulate"; }
  ConditionSet { Next = "Two"; Condition(Link) { Position = -10.0, 0.0, 0.0; Position = 0.0, 0.0, 5.0; Material = "cable"; } }
  Condition(Click) { Position = 3.0, 0.0, 4.0; Next = "Two"; } }
Node(Two) { Condition(Wobble) { Next = "Start"; } Condition(Bend) { Position = 1.0, 0.0, 1.0; Position = 2.0, 0.0, 2.0; Next = "Gone"; } }'
out=$(run Shown) || fail "Shown: exit status $? $(cat err.txt)"
expected='step Start
  text "Build."
  note "Look."
  voice "Tut9_Start" delay 0.5
  arrow3d (1, 2, 0) -> (1, 2, -3)
  arrow2d "Simulate"
  condition Click (3, 0, 4) -> Two
  set -> Two
    condition Link (-10, 0, 0) (0, 0, 5) material 2
step Two
  text ""
  note ""
  voice "" delay 1.5
  condition unknown -> Start
  condition Bend (1, 0, 1) (2, 0, 2) -> Gone
end Two -> Gone'
[ "$out" = "$expected" ] || fail "Shown: $out"

# Cycles: the ones found, and the ones that cannot run round in one frame.
while IFS='|' read -r name script expect; do
    lesson "$name" "$script"
    out=$(run "$name") || fail "$name: exit status $? $(cat err.txt)"
    [ "$(grep '^cycle' <<<"$out")" = "$expect" ] || fail "$name: expected '$expect', got: $(grep '^cycle' <<<"$out")"
done <<'CASES'
pair|Node(Start) { ConditionSet { Next = "B"; } } Node(B) { Condition(Point) { Position = 0.0, 0.0, 0.0; Next = "Start"; } }|cycle Start -> B -> Start
self|Node(Start) { Condition(Material) { Material = "steel"; Next = "Start"; } }|cycle Start -> Start
control|Node(Start) { ConditionSet { Next = "B"; } } Node(B) { Condition(Control) { Control = "Play"; Next = "Start"; } }|
materials|Node(Start) { Condition(Material) { Material = "steel"; Next = "B"; } } Node(B) { Condition(Material) { Material = "iron"; Next = "Start"; } }|
nested|Node(Start) { ConditionSet { Next = "Start"; ConditionSet { Condition(Control) { Control = "Next"; } } } }|
three|Node(Start) { ConditionSet { Next = "B"; } } Node(B) { ConditionSet { Next = "C"; } } Node(C) { ConditionSet { Next = "B"; } }|cycle B -> C -> B
CASES

lesson NoStart 'Node(Begin) { }'
run NoStart >/dev/null && fail "NoStart: exit status 0"
grep -q 'NoStart.level: the lesson has no "Start" step' err.txt || fail "NoStart: $(cat err.txt)"
printf 'version 1.0\nLevel { }\n' >data/Levels/Lesson/Plain.level
run Plain >/dev/null && fail "Plain: exit status 0"
grep -q 'Plain.level: the level has no lesson' err.txt || fail "Plain: $(cat err.txt)"
run Missing >/dev/null && fail "Missing: exit status 0"
grep -q 'Missing' err.txt || fail "Missing: $(cat err.txt)"
printf 'version 1.0\nTutorial { Script { Node(Start) {\n' >data/Levels/Lesson/Broken.level
run Broken >/dev/null && fail "Broken: exit status 0"
[ -s err.txt ] || fail "Broken: no reason given"
exit $status
