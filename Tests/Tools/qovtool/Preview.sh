#!/bin/bash
# Preview.sh QOVTOOL DATA MODE: level preview images from the game's render set-up, on the OpenGL display (MODE
# gl, under an X server) or the null display (MODE null), read back with netpbm.
set -u
tool=$1
data=$2
mode=$3
status=0
fail() { echo "FAIL: $*"; status=1; }
# shellcheck source=Netpbm.sh
. "$(cd "$(dirname "$0")" && pwd)/Netpbm.sh"

work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT
. "$(cd "$(dirname "$0")" && pwd)/DataCopy.sh"
null=()
[ "$mode" == null ] && null=(--null)
preview() { "$tool" preview "${null[@]}" --pack Samples --level Crossing "$@"; }

border="213 159 115"
# every_border PPM: the one-pixel frame in the border colour.
every_border() {
    local w h
    read -r w h <<<"$(ppm_size "$1")"
    [ "$(ppm_extent "$1" "r == 213 && g == 159 && b == 115 && (x == 0 || y == 0 || x == $((w - 1)) || y == $((h - 1)))" | cut -d' ' -f1)" -eq $((2 * w + 2 * h - 4)) ]
}
# interior_count PPM CONDITION: how many pixels inside the frame meet the condition.
interior_count() {
    local w h
    read -r w h <<<"$(ppm_size "$1")"
    ppm_extent "$1" "x > 0 && y > 0 && x < $((w - 1)) && y < $((h - 1)) && ($2)" | cut -d' ' -f1
}
near() { echo "r >= $(($1 - 2)) && r <= $(($1 + 2)) && g >= $(($2 - 2)) && g <= $(($2 + 2)) && b >= $(($3 - 2)) && b <= $(($3 + 2))"; }

# The sample level, high above its water, in the border: the bridge and the scenery over the level's sky on
# OpenGL, the clear colour (the mid grey the level's own sun sets) alone on the null display. Its sky keeps its
# layers but loses its sun (which would replace the level's own) in a copy of the data.
mkdir -p "$work/ownsun"
copy_data "$data" "$work/ownsun/"
sed -i -e '/^\tSun$/,/^\t}$/d' -e '/^\tLensFlare$/,/^\t}$/d' "$work/ownsun/Levels/Samples/clear.sky.txt"
grep -q "MainSunLight" "$work/ownsun/Levels/Samples/clear.sky.txt" && fail "ownsun: the fixture kept the sky's sun"
preview --data "$work/ownsun" --out "$work/plain.tga" || fail "plain: exit status $?"
decode "$work/plain.tga" "$work/plain.ppm" || fail "plain: netpbm cannot read it"
[ "$(ppm_size "$work/plain.ppm")" == "330 224" ] || fail "plain: size $(ppm_size "$work/plain.ppm")"
every_border "$work/plain.ppm" || fail "plain: the border is not $border everywhere"
black=$(interior_count "$work/plain.ppm" "$(near 127 127 127)")
if [ "$mode" == gl ]; then
    [ "$black" -lt $((328 * 222 - 300)) ] || fail "plain: the view shows nothing of the level: $black black pixels"
else
    [ "$black" -eq $((328 * 222)) ] || fail "plain: the view is not the clear colour"
fi
# After half a second of frames at a day time of its own, and in a larger window.
preview --data "$data" --out "$work/timed.tga" --time 0.5 --daytime 0.3 -Width=800 -Height=600 ||
    fail "timed: exit status $?"
decode "$work/timed.tga" "$work/timed.ppm" && every_border "$work/timed.ppm" || fail "timed: the border"
# BMP too, at another size.
preview --data "$data" --out "$work/small.BMP" --size 64x48 || fail "bmp: exit status $?"
decode "$work/small.BMP" "$work/small.ppm" || fail "bmp: netpbm cannot read it"
[ "$(ppm_size "$work/small.ppm")" == "64 48" ] || fail "bmp: size $(ppm_size "$work/small.ppm")"
every_border "$work/small.ppm" || fail "bmp: the border"

# Fixtures, without the level's sky, ground and river (their checks read the world over the clear colour and the water
# tint alone): a copy of the data whose
# level has its water far above the preview camera (the whole view under the water tint, (0.4, 0.5, 1.0) at alpha
# 0.4 over the grey), and one at the camera's height looking level (the lower half of the view under water: the
# top of the view is the top of the picture); both look away from the bridge and the scenery. FIXTURE NAME WATER [POSITION FOCUS [noscene]].
fixture() {
    local name=$1 water=$2 position=${3:-24.0, -90.0, 30.0} focus=${4:-24.0, -175.0, 30.0}
    mkdir -p "$work/$name"
    copy_data "$data" "$work/$name/"
    sed -i -e '/^\tPreviewPosition\|^\tPreviewFocus\|^\tSky = \|^\tNode(ground)/d' -e '/^\tNode(water)$/,/^\t}$/d' \
        -e "s/^\tWaterLevel = .*/\tWaterLevel = $water;\n\tPreviewPosition = $position;\n\tPreviewFocus = $focus;/" \
        "$work/$name/Levels/Samples/Crossing.level"
    [ "${5:-}" == noscene ] && sed -i '/^Scene$/,/^}$/d' "$work/$name/Levels/Samples/Crossing.level"
    return 0
}
if [ "$mode" == gl ]; then
    # From the bank toward the keeper's house and the pines, away from the bridge: the scenery covers thousands of
    # pixels; without the level's "Scene" the view is the clear colour.
    fixture bank -15.0 "-30.0, -12.0, 6.0" "-18.0, 16.0, 2.0"
    fixture bare -15.0 "-30.0, -12.0, 6.0" "-18.0, 16.0, 2.0" noscene
    grep -q "^Scene" "$work/bare/Levels/Samples/Crossing.level" && fail "bare: the fixture kept its scene"
    for name in bank bare; do
        preview --data "$work/$name" --out "$work/$name.tga" || fail "$name: exit status $?"
        decode "$work/$name.tga" "$work/$name.ppm" || fail "$name: netpbm cannot read it"
    done
    shown=$((328 * 222 - $(interior_count "$work/bank.ppm" "$(near 127 127 127)")))
    bare=$((328 * 222 - $(interior_count "$work/bare.ppm" "$(near 127 127 127)")))
    [ "$shown" -ge 2000 ] && [ "$shown" -ge $((10 * bare + 1000)) ] ||
        fail "scenery: $shown pixels show the level with its scene, $bare without"

    # The boulder, a "pfo" model, wears the texture it names through the data's resource database: stone greys
    # and browns, none of the red a model without its texture shows.
    mkdir -p "$work/stone"
    copy_data "$data" "$work/stone/"
    sed -i -e 's/^\tPreviewPosition = .*/\tPreviewPosition = 62.0, 4.0, 4.0;/' -e '/^\tSky = /d' \
        -e 's/^\tPreviewFocus = .*/\tPreviewFocus = 62.0, 12.0, 0.5;/' "$work/stone/Levels/Samples/Sag.level"
    "$tool" preview --data "$work/stone" --pack Samples --level Sag --out "$work/stone.tga" || fail "stone: exit status $?"
    decode "$work/stone.tga" "$work/stone.ppm" || fail "stone: netpbm cannot read it"
    pamcut -left 130 -top 95 -width 70 -height 30 "$work/stone.ppm" >"$work/boulder.ppm"
    [ "$(ppm_extent "$work/boulder.ppm" "$(near 127 127 127)" | cut -d' ' -f1)" -lt 100 ] ||
        fail "stone: the boulder is not where the view looks"
    red=$(ppm_extent "$work/boulder.ppm" "r > g + 40" | cut -d' ' -f1)
    [ "$red" -eq 0 ] || fail "stone: $red pixels of the boulder are red, not its texture"

    fixture high 1000.0
    preview --data "$work/high" --out "$work/high.tga" || fail "high water: exit status $?"
    decode "$work/high.tga" "$work/high.ppm" || fail "high water: netpbm cannot read it"
    every_border "$work/high.ppm" || fail "high water: the border"
    [ "$(interior_count "$work/high.ppm" "$(near 117 127 178)")" -eq $((328 * 222)) ] ||
        fail "high water: not every pixel is the tint: $(ppm_pixel "$work/high.ppm" 100 100)"

    fixture level 30.0
    preview --data "$work/level" --out "$work/level.tga" || fail "level water: exit status $?"
    decode "$work/level.tga" "$work/level.ppm" || fail "level water: netpbm cannot read it"
    read -r n x0 x1 y0 y1 <<<"$(ppm_extent "$work/level.ppm" "$(near 117 127 178)")"
    [ "$y0" -ge 105 ] && [ "$y0" -le 118 ] && [ "$y1" -eq 222 ] && [ "$x0" -eq 1 ] && [ "$x1" -eq 328 ] ||
        fail "level water: the tint is not the lower half of the view: $n $x0 $x1 $y0 $y1"
    p=$(ppm_pixel "$work/level.ppm" 165 20)
    [ "$p" == "127 127 127" ] || [ "$p" == "128 128 128" ] || fail "level water: the sky half is not the clear colour: $p"
fi

# Failures: one line naming the problem, a non-zero status, and an existing file left alone.
echo keep >"$work/kept.tga"
for args in "--size 641x10" "--size 0x10" "--size 10" "--time x" "--daytime y"; do
    err=$(preview --data "$data" --out "$work/kept.tga" $args 2>&1 >/dev/null) && fail "'$args' succeeded"
    [ "$(wc -l <<<"$err")" -eq 1 ] || fail "'$args': not one line: $err"
done
[ "$(cat "$work/kept.tga")" == keep ] || fail "a failed preview replaced the file"
err=$(preview --data "$data" --out "$work/x.png" 2>&1 >/dev/null) && fail "png succeeded"
[ "$(wc -l <<<"$err")" -eq 1 ] || fail "png: not one line: $err"
for args in "--pack Nowhere" "--level Nowhere" "--level ../Samples/Crossing"; do
    err=$("$tool" preview "${null[@]}" --data "$data" --pack Samples --level Crossing $args --out "$work/y.tga" 2>&1 >/dev/null) &&
        fail "'$args' succeeded"
    [ "$(wc -l <<<"$err")" -eq 1 ] || fail "'$args': not one line: $err"
done
mkdir -p "$work/broken"
copy_data "$data" "$work/broken/"
# The shadows switch off: the same picture while no sun casts shadows yet.
preview --data "$work/ownsun" --out "$work/noshadows.tga" --no-shadows || fail "no shadows: exit status $?"
cmp -s "$work/plain.tga" "$work/noshadows.tga" || fail "no shadows: the picture differs"
printf 'version 1.0\nLevel\n{\n\tWaterLevel = \n' >"$work/broken/Levels/Samples/Crossing.level"
err=$(preview --data "$work/broken" --out "$work/z.tga" 2>&1 >/dev/null) && fail "a broken level succeeded"
[ "$(wc -l <<<"$err")" -eq 1 ] || fail "broken level: not one line: $err"
grep -q "Crossing" <<<"$err" || fail "broken level: the file is not named: $err"
# The reflection switch and the clip setting take 0 or 1; without the level's water the reflection changes nothing.
mkdir -p "$work/dry" && cp -r "$work/ownsun/." "$work/dry/" &&
    sed -i '/^\tNode(water)$/,/^\t}$/d' "$work/dry/Levels/Samples/Crossing.level" || fail "the dry copy"
grep -q "Node(water)" "$work/dry/Levels/Samples/Crossing.level" && fail "dry: the fixture kept its water"
preview --data "$work/dry" --out "$work/dry.tga" --reflection 0 || fail "reflection 0: exit $?"
preview --data "$work/dry" --out "$work/mirror.tga" --reflection 1 --clip 0 || fail "reflection 1, clip 0: exit $?"
cmp -s "$work/dry.tga" "$work/mirror.tga" || fail "reflection without water changed the picture"
for bad in "--reflection 2" "--clip on" "--reflection -1"; do
    # shellcheck disable=SC2086
    err=$(preview --data "$data" --out "$work/bad.tga" $bad 2>&1 >/dev/null) && fail "$bad succeeded"
    [ "$(wc -l <<<"$err")" -eq 1 ] || fail "$bad: not one line: $err"
done
exit $status
