#!/bin/bash
# PackLevels.sh QOVTOOL DATA SOLUTIONS: the pack levels the build wrote. `qovtool packs` lists every level of the
# five packs without a fault; every reference design, copied into a profile as a player's saved design would be,
# passes the load test within its level's budget and material stock, and a drawbridge's (a design with joints)
# parts its joints, pulls its rams in and lifts its leaves at some point of the run and ends closed again; every
# shipped level (no design) loads and fails, since nothing can cross.
set -u
tool=$1
data=$(cd "$2" && pwd)
solutions=$(cd "$3" && pwd)
status=0
fail() { echo "FAIL: $*"; status=1; }
work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT

listing=$("$tool" packs --data "$data") || fail "packs: exit status $?"
[ "$(grep -c . <<<"$listing")" -eq 26 ] || fail "packs: not 26 levels: $listing"
for n in 1 2 3 4 5; do
    grep -q "^Easy $n Easy$n code 10$n " <<<"$listing" || fail "packs: no Easy$n (the title's end picks one)"
done

# A data folder of links to the build's, with a profile of its own for the designs.
mkdir "$work/data"
ln -s "$data"/* "$work/data/" && rm -f "$work/data/Profiles" || fail "the data folder's links"
mkdir -p "$work/data/Profiles/Default"
cp -r "$solutions"/. "$work/data/Profiles/Default/"

# lifts NAME: the solver's state every 500 steps of the load test and at its end, from the dumps in its output on
# standard input: the joints (kind 2) and their halves (kinds 4 and 5), and each ram's length against its length at
# the start. "open" once the joints are parted, every ram is in to at most 55 % of its length and the halves stand
# 3 m or more above the road; "closed" when the joints are whole and the rams out again. The leaves must open at some
# point and the run end closed.
lifts() {
    local seen state
    seen=$(awk '
        function verdict() {
            if (r != n || n == 0) return "rams " r " of " n
            if (!joints && halves && !out && low >= 3) return "open"
            if (joints && !halves && !in_) return "closed"
            return "between"
        }
        function close_dump() { if (k != "") { if (k == 0) n = r; else printf "%s %s, ", k, verdict() } }
        $1 == "dump:" { close_dump(); k = $2; joints = halves = r = out = in_ = 0; next }
        $1 == "point" && $7 == 2 { joints++ }
        $1 == "point" && ($7 == 4 || $7 == 5) { if (!halves++ || $5 < low) low = $5 }
        $1 == "link" && $5 == 7 { r++; if (k == 0) design[r] = $7
                                  else { if ($7 > 0.55 * design[r]) out++; if ($7 < 0.98 * design[r]) in_++ } }
        END { close_dump() }')
    state=${seen%, }
    state=${state##* }
    grep -q "open" <<<"$seen" || fail "$1: the leaves never lift: $seen"
    [ "$state" = closed ] || fail "$1: the bridge does not close again: $seen"
}

materials=(iron steel cable suspension heavysteel hydraulics)
# check_level LISTING-LINE: every check of one level, its failures on standard output. Each load test is a process of
# its own that reads the data and writes nothing, so the levels are checked side by side, one per core.
check_level() {
    local pack number name code uid budget l0 l1 l2 l3 l4 l5 phases title limits design dumps out summary cost m used shipped
    read -r pack number name _ code _ uid _ budget _ l0 l1 l2 l3 l4 l5 _ phases title <<<"$1"
    limits=("$l0" "$l1" "$l2" "$l3" "$l4" "$l5")
    design="$work/data/Profiles/Default/$pack/$name.level"
    [ -f "$design" ] || { fail "$name: no reference design"; return; }
    # A drawbridge's run dumps the structure as it goes, for lifts.
    dumps=()
    grep -q 'Point = Joint;' "$design" && dumps=(--dump-every 500 --dump)
    out=$("$tool" loadtest --data "$work/data" --profile Default --pack "$pack" --level "$name" "${dumps[@]}") ||
        { fail "$name: exit status $?"; return; }
    summary=$(grep -v '^\(point\|link\|dump:\) ' <<<"$out")
    grep -qx "result: passed" <<<"$summary" || fail "$name: the reference design does not pass: $summary"
    grep -qx "phases: $phases" <<<"$summary" || fail "$name: packs says $phases phases: $summary"
    [ ${#dumps[@]} -eq 0 ] || lifts "$name" <<<"$out"
    cost=$(sed -n 's/^cost: //p' <<<"$summary")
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
}

cores=$(nproc)
n=0
while read -r line; do
    check_level "$line" >"$work/level.$n" 2>&1 &
    n=$((n + 1))
    while [ "$(jobs -rp | wc -l)" -ge "$cores" ]; do wait -n; done
done <<<"$listing"
wait
for ((i = 0; i < n; i++)); do
    cat "$work/level.$i"
    grep -q "^FAIL: " "$work/level.$i" && status=1
done

exit $status
