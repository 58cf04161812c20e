#!/bin/bash
# PackLevels.sh QOVTOOL DATA SOLUTIONS: the pack levels the build wrote. `qovtool packs` lists every level of the
# four packs without a fault; every reference design, copied into a profile as a player's saved design would be,
# passes the load test within its level's budget and material stock; every shipped level (no design) loads and
# fails, since nothing can cross.
set -u
tool=$1
data=$(cd "$2" && pwd)
solutions=$(cd "$3" && pwd)
status=0
fail() { echo "FAIL: $*"; status=1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

listing=$("$tool" packs --data "$data") || fail "packs: exit status $?"
[ "$(grep -c . <<<"$listing")" -eq 25 ] || fail "packs: not 25 levels: $listing"
for n in 1 2 3 4 5; do
    grep -q "^Easy $n Easy$n code 10$n " <<<"$listing" || fail "packs: no Easy$n (the title's end picks one)"
done

# A data folder of links to the build's, with a profile of its own for the designs.
mkdir -p "$work/data/Profiles/Default"
for entry in "$data"/*; do
    [ "$(basename "$entry")" = Profiles ] || ln -s "$entry" "$work/data/"
done
cp -r "$solutions"/. "$work/data/Profiles/Default/"

materials=(iron steel cable suspension heavysteel hydraulics)
while read -r pack number name _ code _ uid _ budget _ l0 l1 l2 l3 l4 l5 _ phases title; do
    limits=("$l0" "$l1" "$l2" "$l3" "$l4" "$l5")
    design="$work/data/Profiles/Default/$pack/$name.level"
    [ -f "$design" ] || { fail "$name: no reference design"; continue; }
    out=$("$tool" loadtest --data "$work/data" --profile Default --pack "$pack" --level "$name") ||
        { fail "$name: exit status $?"; continue; }
    grep -qx "result: passed" <<<"$out" || fail "$name: the reference design does not pass: $out"
    grep -qx "phases: $phases" <<<"$out" || fail "$name: packs says $phases phases: $out"
    cost=$(sed -n 's/^cost: //p' <<<"$out")
    awk -v c="$cost" -v b="$budget" 'BEGIN { exit !(c > 0 && c <= b) }' || fail "$name: cost $cost over the budget $budget"
    for m in 0 1 2 3 4 5; do
        used=$(grep -c "^	Node(${materials[$m]})$" "$design")
        [ "$used" -le "${limits[$m]}" ] || fail "$name: $used ${materials[$m]} links, the stock is ${limits[$m]}"
    done
    # The shipped level holds the anchors and nothing else: it loads, runs out its time and fails.
    shipped=$("$tool" loadtest --data "$data" --pack "$pack" --level "$name" --max-time 30) ||
        fail "$name: the shipped level: exit status $?"
    grep -qx "result: failed" <<<"$shipped" || fail "$name: the shipped level does not fail: $shipped"
    grep -q "^	Node(\(iron\|steel\|cable\|suspension\|heavysteel\|hydraulics\))$" "$data/Levels/$pack/$name.level" &&
        fail "$name: the shipped level carries a design"
done <<<"$listing"

exit $status
