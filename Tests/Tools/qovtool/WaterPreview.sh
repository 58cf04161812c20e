#!/bin/bash
# WaterPreview.sh QOVTOOL DATA: the sample river on OpenGL. A preview looking down onto the river shows it in the
# water's colours where the same view without the water object shows the valley floor; the log names the mode the
# water material draws in; qovtool world (on the null display) lists the river's outline, its tiles and the engine
# material it falls back to there.
set -u
tool=$1
data=$2
status=0
fail() { echo "FAIL: $*"; status=1; }
# shellcheck source=Netpbm.sh
. "$(cd "$(dirname "$0")" && pwd)/Netpbm.sh"

work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT
. "$(cd "$(dirname "$0")" && pwd)/DataCopy.sh"

# FIXTURE NAME [nowater]: the data with the Crossing level's preview camera 25 m above the river, looking down
# onto its middle, no sky (the checks read the world over the clear colour) and no ground (whose own water sheets
# would read as water).
fixture() {
    mkdir -p "$work/$1"
    copy_data "$data" "$work/$1/"
    sed -i -e '/^\tSky = /d' -e '/^\tNode(ground)/d' -e 's/^\tPreviewPosition = .*/\tPreviewPosition = 22.0, -70.0, 10.0;/' \
        -e 's/^\tPreviewFocus = .*/\tPreviewFocus = 22.0, -110.0, -15.0;/' "$work/$1/Levels/Samples/Crossing.level"
    [ "${2:-}" == nowater ] && sed -i '/^\tNode(water)$/,/^\t}$/d' "$work/$1/Levels/Samples/Crossing.level"
    return 0
}
fixture river
fixture dry nowater
grep -q "Node(water)" "$work/dry/Levels/Samples/Crossing.level" && fail "dry: the fixture kept its water"
for name in river dry; do
    "$tool" preview --data "$work/$name" --pack Samples --level Crossing --out "$work/$name.tga" \
        --log "$work/$name.log" || fail "$name: exit status $?"
    decode "$work/$name.tga" "$work/$name.ppm" || fail "$name: netpbm cannot read it"
done

# The middle of the view is the river: a water colour (green and blue over red) on most of its pixels, where
# the dry valley shows something else there.
for name in river dry; do
    pamcut -left 115 -top 80 -width 100 -height 100 "$work/$name.ppm" >"$work/$name.middle.ppm"
done
watery="g > r + 15 && b > r + 10"
river=$(ppm_extent "$work/river.middle.ppm" "$watery" | cut -d' ' -f1)
dry=$(ppm_extent "$work/dry.middle.ppm" "$watery" | cut -d' ' -f1)
[ "$river" -ge 8000 ] || fail "river: only $river of 10000 pixels are the water's colour"
[ "$dry" -le $((river / 4)) ] || fail "dry: $dry pixels look like water without it ($river with it)"
grep -q "reflection mode [0-9]" "$work/river.log" || fail "river: the log names no reflection mode"
# Mesa compiles the reflection programs (the ARB fragment text on the ATI back end): mode 3 is there to be had.
grep -q "the reflection programs vsTrxWaterZ and psTrxWaterReflectionZ are ready" "$work/river.log" ||
    fail "river: the reflection programs did not compile: $(grep -i "program" "$work/river.log" | head -3)"
# The reflection is on where the display can draw it, so the river is built in the game's own reflecting mode.
grep -q "material bridgeWater draws in reflection mode 3" "$work/river.log" ||
    fail "river: not the game's material in its reflecting mode: $(grep -i "reflection mode" "$work/river.log")"

# The level's scene lists the water: one outline of four points, 26 tiles of 9 x 17 vertices between the banks
# (the river runs 1300 m either way, past the landscape's ends).
out=$("$tool" world --data "$data" --pack Samples --level Crossing) || fail "world: exit status $?"
grep -qxF "polygon 0 points 4" <<<"$out" || fail "world: no outline"
[ "$(grep -c '^tile ' <<<"$out")" = 26 ] || fail "world: $(grep -c '^tile ' <<<"$out") tiles"
grep -qxF "tile 50 -1250 -50 -50 0 50 9 17" <<<"$out" || fail "world: the first tile: $(grep -m1 '^tile ' <<<"$out")"
grep -q "^water material WaterMaterialFresWave mode 0$" <<<"$out" ||
    fail "world: not the engine material the null display falls back to: $(grep "^water material" <<<"$out")"
exit $status
