#!/bin/bash
# World.sh QOVTOOL DATA: qovtool world on each sample level lists its scenery with meshes, the boat where its
# track puts it at two times, and refuses bad arguments with one line.
set -u
tool=$1
data=$2
status=0
fail() { echo "FAIL: $*"; status=1; }

for level in Crossing Tremor Sag; do
    out=$("$tool" world --data "$data" --pack Easy --level "$level") || fail "$level: exit $?"
    for type in keeperhouse bankrock boulder bankpine quaycrane workboat; do
        echo "$out" | grep -q "^1 10001 - .* object $type$" || fail "$level: no $type"
    done
    # Every scenery object has one mesh child with triangles.
    meshes=$(echo "$out" | awk '/^1 10001 .* object (keeperhouse|bankrock|boulder|bankpine|quaycrane|workboat)$/ { want = 1; next }
                                  want && $1 == 2 && / mesh [1-9][0-9]* [1-9][0-9]* / { n++ } { want = 0 } END { print n + 0 }')
    [ "$meshes" -eq 9 ] || fail "$level: $meshes scenery meshes, not 9"
    # Every one but the boulder (a plain model) casts a shadow.
    shadows=$(echo "$out" | awk '$1 == 1 && / shadow / { n++ } END { print n + 0 }')
    [ "$shadows" -eq 8 ] || fail "$level: $shadows shadows, not 8"
done

# The boat: origin (24, -40, -15), 80 m up the river at half of its 60 s and back, over and over.
for time in 0 12 51; do
    out=$("$tool" world --data "$data" --pack Easy --level Crossing --time "$time")
    line=$(echo "$out" | grep " object workboat$")
    # Its shadow, kept 0.2 below it, never goes below the water (-15), from the start on.
    shadow=$(echo "$out" | awk '/ object workboat$/ { b = 1 } b && $1 == 1 && / shadow / { print $NF; exit }')
    awk -v h="$shadow" 'BEGIN { exit (h != "" && h >= -15) ? 0 : 1 }' || fail "boat shadow at $time s: $shadow"
    y=$(echo "$line" | cut -d' ' -f5)
    awk -v t="$time" -v y="$y" 'BEGIN {
        u = t / 60 - int(t / 60); off = u < 0.5 ? 80 * u / 0.5 : 80 * (1 - u) / 0.5
        d = y - (-40 + off); exit (d < 0.05 && d > -0.05) ? 0 : 1 }' || fail "boat at $time s: $line"
done

"$tool" world --data "$data" --pack Easy --level Crossing --time 900 >/dev/null 2>err.txt && fail "a time of 900 s"
[ "$(wc -l <err.txt)" -eq 1 ] || fail "time message: $(cat err.txt)"
"$tool" world --data "$data" --pack Easy --level ../Easy/Crossing >/dev/null 2>err.txt && fail "a level outside the data"
[ "$(wc -l <err.txt)" -eq 1 ] || fail "level message: $(cat err.txt)"
"$tool" world --data "$data" --pack Easy --level Nowhere >/dev/null 2>err.txt && fail "a missing level"
[ "$(wc -l <err.txt)" -eq 1 ] || fail "missing level message: $(cat err.txt)"
rm -f err.txt
exit $status
