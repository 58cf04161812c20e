#!/bin/bash
# World.sh QOVTOOL DATA: qovtool world on each sample level lists its scenery with meshes, the boat where its
# track puts it at two times, the crane's animation playing, the lights over the day, and refuses bad arguments
# with one line.
set -u
tool=$1
data=$2
status=0
fail() { echo "FAIL: $*"; status=1; }

for level in Crossing Tremor Sag; do
    out=$("$tool" world --data "$data" --pack Samples --level "$level") || fail "$level: exit $?"
    for type in keeperhouse bankrock boulder bankpine quaycrane workboat; do
        echo "$out" | grep -Eq "^1 10001 - .* object $type( |$)" || fail "$level: no $type"
    done
    # Every scenery object has one mesh child with triangles.
    meshes=$(echo "$out" | awk '/^1 10001 .* object (keeperhouse|bankrock|boulder|bankpine|quaycrane|workboat)( |$)/ { want = 1; next }
                                  want && $1 == 2 && / mesh [1-9][0-9]* [1-9][0-9]* / { n++ } { want = 0 } END { print n + 0 }')
    [ "$meshes" -eq 9 ] || fail "$level: $meshes scenery meshes, not 9"
    # Every one but the boulder (a plain model) casts a shadow.
    shadows=$(echo "$out" | awk '$1 == 1 && / shadow / { n++ } END { print n + 0 }')
    [ "$shadows" -eq 8 ] || fail "$level: $shadows shadows, not 8"
done

# The boat: origin (24, -40, -15), 80 m up the river at half of its 60 s and back, over and over.
for time in 0 12 51; do
    out=$("$tool" world --data "$data" --pack Samples --level Crossing --time "$time")
    line=$(echo "$out" | grep -E " object workboat( |$)")
    # Its shadow, kept 0.2 below it, never goes below the water (-15), from the start on.
    shadow=$(echo "$out" | awk '/ object workboat( |$)/ { b = 1 } b && $1 == 1 && / shadow / { print $NF; exit }')
    awk -v h="$shadow" 'BEGIN { exit (h != "" && h >= -15) ? 0 : 1 }' || fail "boat shadow at $time s: $shadow"
    y=$(echo "$line" | cut -d' ' -f5)
    awk -v t="$time" -v y="$y" 'BEGIN {
        u = t / 60 - int(t / 60); off = u < 0.5 ? 80 * u / 0.5 : 80 * (1 - u) / 0.5
        d = y - (-40 + off); exit (d < 0.05 && d > -0.05) ? 0 : 1 }' || fail "boat at $time s: $line"
done

# The crane plays its two-second animation from the data's database, over and over: at T seconds it is T / 2 of
# the way through its run (the fraction, after each loop), and its boom has swung the cable away from where it hung.
crane() { "$tool" world --data "$data" --pack Samples --level Sag --time "$1"; }
start=$(crane 0 | awk '$3 == "b.cable" { print $4, $5, $6 }')
for time in 0.5 1.3 2.6; do
    out=$(crane "$time") || fail "crane at $time s: exit $?"
    line=$(echo "$out" | grep " object quaycrane ")
    played=$(echo "$line" | awk '$9 == "animation" && $10 == "crane.kin" { print $11 }')
    awk -v t="$time" -v p="$played" 'BEGIN { u = t / 2 - int(t / 2); d = p - u
        exit (p != "" && d < 0.001 && d > -0.001) ? 0 : 1 }' || fail "crane at $time s: $line"
    [ "$(echo "$out" | awk '$3 == "b.cable" { print $4, $5, $6 }')" != "$start" ] || fail "crane at $time s: the cable stays"
done

# Lights. Under a sky without a sun every mesh has the level's own sun (unnamed, "*"): a copy of the data whose
# sample skies lose their "Sun" and "LensFlare" blocks. Sag's quay lamp at (-14, 14) is dark by day and warm by
# night, when it lights the meshes within its reach of 12 m and no others.
work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT
. "$(cd "$(dirname "$0")" && pwd)/DataCopy.sh"
copy_data "$data" "$work/ownsun"
sed -i -e '/^\tSun$/,/^\t}$/d' -e '/^\tLensFlare$/,/^\t}$/d' "$work/ownsun/Levels/Samples/"*.sky.txt
grep -q "MainSunLight" "$work/ownsun/Levels/Samples/"*.sky.txt && fail "the fixture kept a sky's sun"
noon=$("$tool" world --data "$work/ownsun" --pack Samples --level Sag --daytime 0.5) || fail "noon: exit $?"
night=$("$tool" world --data "$work/ownsun" --pack Samples --level Sag --daytime 0.9) || fail "night: exit $?"
echo "$noon" | grep -q "^1 10002 - 0 0 0 light 2 1 1 1 1 on 1000000$" || fail "noon: no own sun"
echo "$noon" | grep -q "^2 10002 QuayLamp -14 14 4.5999999 light 3 0 0 0 1 off 12$" || fail "noon: the lamp is not off"
echo "$night" | grep -q "^2 10002 QuayLamp -14 14 4.5999999 light 3 1 0.800000012 0.5 1 on 12$" || fail "night: the lamp is not on"
# The scenery is the common root, printed first (the design's links are lit by their own material); its twelve meshes
# include the two oaks on the banks.
scenery=$(echo "$noon" | awk '$1 == 0 { roots++ } roots == 1')
[ "$(echo "$scenery" | grep -c ' mesh .* lights \*$')" -eq 12 ] && [ "$(echo "$scenery" | grep -c ' mesh ')" -eq 12 ] ||
    fail "noon: the scenery's meshes are not lit by the sun alone"
lit=$(echo "$night" | awk '/ mesh .* lights .*QuayLamp/ { print $4 "," $5 }' | sort | tr '\n' ' ')
[ "$lit" == "-14,14 -14,22 -20,14 -26,20 -8,10 " ] || fail "night: the lamp lights $lit"
# The sample sky's own sun replaces the level's: a white parallel "MainSunLight" and no unnamed sun, and the
# scenery's meshes are lit by it alone.
sky=$("$tool" world --data "$data" --pack Samples --level Sag --daytime 0.5) || fail "sky sun: exit $?"
echo "$sky" | grep -q "^1 10002 MainSunLight 0 0 0 light 2 1 1 1 1 on 1000000$" || fail "sky sun: no MainSunLight"
echo "$sky" | grep -q "^1 10002 - .* light " && fail "sky sun: the level made its own sun as well"
scenery=$(echo "$sky" | awk '$1 == 0 { roots++ } roots == 1')
[ "$(echo "$scenery" | grep -c ' mesh .* lights MainSunLight$')" -eq 12 ] && [ "$(echo "$scenery" | grep -c ' mesh ')" -eq 12 ] ||
    fail "sky sun: the scenery's meshes are not lit by the sky's sun alone"
"$tool" world --data "$data" --pack Samples --level Sag --daytime noon >/dev/null 2>"$work/err.txt" && fail "a day time of noon"
[ "$(wc -l <"$work/err.txt")" -eq 1 ] || fail "day time message: $(cat "$work/err.txt")"

# The caustics: "caustic FRAME U V R G B A". A new frame comes in each time the frame timer passes the delay (the
# first change brings frame 0 in again); in single precision 0.02 s steps pass 0.1 s after 5 or 6 steps and 0.4 s
# after 20 or 21, so either count is taken. Tremor's file: 0.1 s a frame, a scroll along v only over 12 s and an
# amount of 0.3 at noon; Crossing has no file and keeps the defaults.
caustic_frame_ok() {
    awk -v t="$1" -v d="$2" -v f="$3" 'BEGIN { n = int(t / 0.02 + 0.5); k = int(d / 0.02 + 0.5); ok = 0
        for (p = k; p <= k + 1; p++) { s = int(n / p); e = s > 0 ? (s - 1) % 32 : 0; if (f == e) ok = 1 }
        exit ok ? 0 : 1 }'
}
near() { awk -v a="$1" -v b="$2" 'BEGIN { d = a - b; exit (d < 1e-4 && d > -1e-4) ? 0 : 1 }'; }
for time in 0.7 1.5 3.3; do
    line=$("$tool" world --data "$data" --pack Samples --level Tremor --time "$time" --daytime 0.5 | grep '^caustic ')
    read -r _ frame u v r g b a <<<"$line"
    caustic_frame_ok "$time" 0.1 "$frame" || fail "Tremor caustic frame at $time s: $line"
    near "$u" 0 && near "$v" "$(awk -v t="$time" 'BEGIN { print t / 12 }')" || fail "Tremor scroll at $time s: $line"
    near "$r" 0.3 && near "$g" 0.3 && near "$b" 0.3 && near "$a" 0.3 || fail "Tremor caustic colour: $line"
    line=$("$tool" world --data "$data" --pack Samples --level Crossing --time "$time" | grep '^caustic ')
    read -r _ frame u v r g b a <<<"$line"
    caustic_frame_ok "$time" 0.4 "$frame" || fail "Crossing caustic frame at $time s: $line"
    [ "$u $v" == "0 0" ] && near "$r" 0.1 && near "$a" 0.1 || fail "Crossing caustics: $line"
done
line=$("$tool" world --data "$data" --pack Samples --level Tremor --time 13 | grep '^caustic ')
caustic_frame_ok 13 0.1 "$(echo "$line" | cut -d' ' -f2)" || fail "Tremor caustic frame at 13 s: $line"

"$tool" world --data "$data" --pack Samples --level Crossing --time 900 >/dev/null 2>"$work/err.txt" && fail "a time of 900 s"
[ "$(wc -l <"$work/err.txt")" -eq 1 ] || fail "time message: $(cat "$work/err.txt")"
"$tool" world --data "$data" --pack Samples --level ../Samples/Crossing >/dev/null 2>"$work/err.txt" && fail "a level outside the data"
[ "$(wc -l <"$work/err.txt")" -eq 1 ] || fail "level message: $(cat "$work/err.txt")"
"$tool" world --data "$data" --pack Samples --level Nowhere >/dev/null 2>"$work/err.txt" && fail "a missing level"
[ "$(wc -l <"$work/err.txt")" -eq 1 ] || fail "missing level message: $(cat "$work/err.txt")"
exit $status
