#!/bin/bash
# WorldSpawner.sh QOVTOOL DATA: qovtool world on Tremor, whose spawner sends ferries down the river, and whose
# heat haze hands its settings to the haze cache. With every range of the spawner fixed, the ferries alive at a
# time and where each one is follow in closed form; the haze line shows the cache's texture, tiling, scale and
# speed where the display can draw the haze, and is missing where it cannot.
set -u
tool=$1
data=$2
status=0
fail() { echo "FAIL: $*"; status=1; }
# Its own scratch folder: other scripts run beside it in the same directory.
work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT

# The level's spawner at (12, -60, -15): a first pause of 3 s, waves every 30 s of two ferries 8 s apart. Each
# ferry runs 120 m up the river in 40 s and goes. Every countdown ends a step (0.02 s) after it reaches 0, so the
# times below keep a second away from every boundary.
level=$data/Levels/Samples/Tremor.level
grep -q 'Spawn = "ferry";' "$level" || fail "Tremor has no ferry spawner"
for time in 2 7 20 42 47 60 75 90; do
    out=$("$tool" world --data "$data" --pack Samples --level Tremor --time "$time") || fail "at $time s: exit $?"
    spawner=$(echo "$out" | grep -E "^1 10001 - 12 -60 -15 object ferryspawner spawner initial [-0-9.e]+ wave [-0-9.e]+ spawn [-0-9.e]+ remaining [0-9]+$")
    [ -n "$spawner" ] || fail "at $time s: no spawner line"
    ferries=$(echo "$out" | awk '/ object ferryspawner / { s = 1; next } s && $1 <= 1 { s = 0 }
                                 s && $1 == 2 && / object ferry$/ { print $5, $6, $4 }')
    echo "$ferries" | awk -v t="$time" '
        BEGIN { for (w = 0; w < 4; w++) for (i = 0; i < 2; i++) { s = 3 + 30 * w + 8 * i
                    if (s <= t && t < s + 40) want[++n] = -60 + 120 * (t - s) / 40 } }
        NF == 3 { got++; ok = 0
                  if ($2 != -15 || $3 != 12) bad = bad " off the river: " $0
                  for (k = 1; k <= n; k++) if ($1 - want[k] < 0.5 && want[k] - $1 < 0.5 && !used[k]) { used[k] = 1; ok = 1; break }
                  if (!ok) bad = bad " unexpected y " $1 }
        END { if (got + 0 != n) { print "ferries " got + 0 ", not " n; exit 1 }
              if (bad != "") { print bad; exit 1 } }' >"$work/err.txt" || fail "at $time s: $(cat "$work/err.txt")"
    # Left of the wave: one ferry after the first of a wave until the second comes.
    left=$(echo "$spawner" | awk '{ print $NF }')
    want=$(awk -v t="$time" 'BEGIN { u = t - 3; u -= 30 * int(u / 30); print (t > 3 && u < 8) ? 1 : 0 }')
    [ "$left" == "$want" ] || fail "at $time s: $left left of the wave, not $want: $spawner"
done

# The haze. The null display with the haze's programs (vertex programs 1.1, fragment programs) has the cache; the
# valley's scale is 0.03, 0.02 at noon and 0.005 at dawn, as the sky's haze layer evaluates it over the day.
caps=-NullRenderCapabilities=$((279552 | 1 << 11 | 1 << 16))
noon=$("$tool" world --data "$data" --pack Samples --level Tremor --daytime 0.5 "$caps" | grep '^haze ')
[ "$noon" == "haze Models/hazenoise.tga 3 2 0.0299999975 0.0199999996 0.300000012" ] || fail "noon haze: $noon"
dawn=$("$tool" world --data "$data" --pack Samples --level Tremor --daytime 0.25 "$caps" | grep '^haze ')
[ "$dawn" == "haze Models/hazenoise.tga 3 2 0.00499999989 0.00499999989 0.300000012" ] || fail "dawn haze: $dawn"
# Without those programs the haze is off: no cache, and the sheet, plain scenery, is hidden (it would show as
# a grey wall); with them it shows.
plain=$("$tool" world --data "$data" --pack Samples --level Tremor)
echo "$plain" | grep -q '^haze ' && fail "haze without the programs: $(echo "$plain" | grep '^haze ')"
echo "$plain" | grep -Eq '^1 10001 - 24 50 -15 object HazeBand hidden$' || fail "the haze sheet is not hidden"
"$tool" world --data "$data" --pack Samples --level Tremor "$caps" | grep -Eq '^1 10001 - 24 50 -15 object HazeBand$' ||
    fail "the haze sheet is hidden where the display draws haze"
exit $status
