#!/bin/bash
# WorldEffects.sh QOVTOOL DATA: the particle effects of the sample level Splash through qovtool world. Its scenery
# carries effects from the data (smoke on the house's chimney, a wake ribbon behind the boat) that play on the
# kernel's frames; its design has no road over the middle of the gap, so the load test's car drops into the river:
# no splash effect while it falls, splash particles once it is in the water. Bad step counts fail with one line.
set -u
tool=$1
data=$2
status=0
fail() { echo "FAIL: $*"; status=1; }
world() { "$tool" world --data "$data" --pack Samples --level Splash "$@"; }
# Its files go to a folder of its own: CTest runs the scripts of this folder side by side in one working folder.
work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT

# The scenery's effects: node lines "DEPTH 20 NAME X Y Z pfx SYSTEM EMITTER particles N" below their objects,
# the game's system (100) with the point (1001) and ribbon (1004) emitters taking the engine's names.
out=$(world --time 3) || fail "scenery: exit $?"
smoke=$(echo "$out" | grep -E '^2 20 Effects\\smoke\.pfx ')
wake=$(echo "$out" | grep -E '^2 20 Effects\\wake\.pfx ')
echo "$smoke" | grep -Eq ' pfx 100 1001 particles [1-9][0-9]*$' || fail "smoke: $smoke"
echo "$wake" | grep -Eq ' pfx 100 1004 particles [2-9][0-9]*$' || fail "wake: $wake"
# The smoke hangs 6.5 m up, over the house; the wake rides just above the water (-15) behind the boat.
echo "$smoke" | awk '{ exit ($6 > 6.4 && $6 < 6.6) ? 0 : 1 }' || fail "smoke height: $smoke"
echo "$wake" | awk '{ exit ($6 > -15 && $6 < -14.5) ? 0 : 1 }' || fail "wake height: $wake"
# Before the level's first frame nothing has been emitted yet.
world | grep -Eq '^2 20 Effects\\smoke\.pfx .* particles 0$' || fail "smoke before any frame"

# The car on its way down (its mirror below the deck, above the water) and in the river.
car_height() { echo "$1" | awk '$1 == 1 && / object car$/ { print $6; exit }'; }
falling=$(world --simulate 690) || fail "falling: exit $?"
h=$(car_height "$falling")
awk -v h="$h" 'BEGIN { exit (h != "" && h < -1 && h > -15) ? 0 : 1 }' || fail "falling: the car is at $h"
echo "$falling" | grep -q 'simsplash' && fail "a splash effect before the car reaches the water"
in_water=$(world --simulate 730) || fail "in the water: exit $?"
h=$(car_height "$in_water")
awk -v h="$h" 'BEGIN { exit (h != "" && h < -15) ? 0 : 1 }' || fail "in the water: the car is at $h"
splash=$(echo "$in_water" | grep -E '^1 20 Effects\\simsplash\.pfx ')
[ "$(echo "$splash" | grep -c .)" -eq 1 ] || fail "not one splash effect: $splash"
echo "$splash" | grep -Eq ' pfx 100 1100 particles [1-9][0-9]*$' || fail "no splash particles: $splash"

for bad in -1 1.5 30001 many; do
    world --simulate "$bad" >/dev/null 2>"$work/err.txt" && fail "--simulate $bad"
    [ "$(wc -l <"$work/err.txt")" -eq 1 ] || fail "--simulate $bad message: $(cat "$work/err.txt")"
done
exit $status
