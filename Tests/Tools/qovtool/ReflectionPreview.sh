#!/bin/bash
# ReflectionPreview.sh QOVTOOL DATA: the game's reflecting water on OpenGL. A bright red box stands over the sample
# river and a second one lies under it; previews from just above the water show the upper box mirrored below the
# water line with the reflection on and not with it off, and the sunken box only with the clip plane off. With the
# level's ground back, its flat water sheets (at and just over the water height) do not cover the mirrored box,
# on the first frame or later; without the river they still lie over the valley. Each picture is read by netpbm
# and by our own reader. qovtool world places the mirrored camera for the water height.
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

# The fixture: the Crossing level without its ground (the river over the sky alone, nothing else at the water's
# height), the preview camera 3 m over the water looking down the river, a red box 6 m wide standing 1 m over the
# water 45 m ahead and another one sunk to the right with its top half a metre under the water. The sunken box
# stands between the water and the mirrored camera (3 m under it): a flat mirror's look-up meets it only if the clip
# plane lets it into the reflection. Sunk lower than the mirrored camera it lies off every mirrored ray, and only a
# ripple's bent ray looked up far away could reach it.
mkdir -p "$work/data"
copy_data "$data" "$work/data/"
level="$work/data/Levels/Samples/Crossing.level"
cat >"$work/redbox.tga.recipe.txt" <<'EOF'
version 1.00
Image
{
	Size = 16, 16;
	Pattern = noise;
	Color = 1.0, 0.0, 0.0;
	Color2 = 1.0, 0.05, 0.05;
	Seed = 3;
}
EOF
cat >"$work/redbox.im.recipe.txt" <<'EOF'
version 1.00
Part(box)
{
	Material = "redbox.onetex";
	Texture = "redbox.tga";
	Position = 0, 0, 0;
	Size = 6.0, 2.0, 10.0;
}
EOF
"$tool" image gen "$work/redbox.tga.recipe.txt" "$work/data/Models/redbox.tga" >/dev/null || fail "the box's texture"
"$tool" mesh gen "$work/redbox.im.recipe.txt" "$work/data/Models/redbox.im" >/dev/null || fail "the box's mesh"
printf 'Type(redbox)\n{\n\tRTType = object;\n\tReflect = 1;\n\tMesh = "redbox.im";\n}\n' \
    >>"$work/data/Objects/scenery.object.txt"
sed -i -e 's/^\tNode(ground) { }$/\tNode(redbox) { Position = 22.0, -115.0, -9.0; }\n\tNode(redbox) { Position = 8.0, -105.0, -20.5; }/' \
    -e 's/^\tPreviewPosition = .*/\tPreviewPosition = 22.0, -70.0, -12.0;/' \
    -e 's/^\tPreviewFocus = .*/\tPreviewFocus = 22.0, -115.0, -13.5;/' "$level"
[ "$(grep -cP '^\tNode\(redbox\)' "$level")" = 2 ] || fail "the fixture has not its two boxes"

# The same with the ground back, and that without the river: the sheets are the only water left there.
for name in ground dry; do
    mkdir -p "$work/$name"
    cp -r "$work/data/." "$work/$name/"
    sed -i 's/^\tNode(redbox) { Position = 22.0, -115.0, -9.0; }$/\tNode(ground) { }\n&/' \
        "$work/$name/Levels/Samples/Crossing.level"
    grep -qP '^\tNode\(ground\) \{ \}$' "$work/$name/Levels/Samples/Crossing.level" || fail "$name: the fixture has no ground"
done
sed -i '/^\tNode(water)$/,/^\t}$/d' "$work/dry/Levels/Samples/Crossing.level"
grep -qP '^\tNode\(water\)$' "$work/dry/Levels/Samples/Crossing.level" && fail "dry: the fixture still has its river"

# red PPM X0 Y0 W H: the pixels of the rectangle whose red stands over green and blue (the river's own colour
# has more green and blue than red; the mirrored box, mixed into it and lit, keeps its red on top).
red() {
    pamcut -left "$2" -top "$3" -width "$4" -height "$5" "$1" >"$1.cut.ppm"
    ppm_extent "$1.cut.ppm" "r > g + 8 && r > b + 8" | cut -d' ' -f1
}

# name REFLECTION CLIP [DATA [SECONDS]]: a preview decoded by netpbm (NAME.ppm) and by our reader (NAME.own.ppm, our
# BMP of it); SECONDS of frames before it.
shoot() {
    local name=$1
    "$tool" preview --data "$work/${4:-data}" --pack Samples --level Crossing --reflection "$2" --clip "$3" \
        --time "${5:-0}" --out "$work/$name.tga" --log "$work/$name.log" || fail "$name: exit status $?"
    decode "$work/$name.tga" "$work/$name.ppm" || fail "$name: netpbm cannot read it"
    "$tool" image convert "$work/$name.tga" "$work/$name.bmp" >/dev/null || fail "$name: our reader cannot read it"
    decode "$work/$name.bmp" "$work/$name.own.ppm" || fail "$name: netpbm cannot read our BMP"
}
shoot off 0 1
shoot on 1 1
shoot unclipped 1 0
# The first frame draws the sheets whose textures are not yet resident as opaque; later ones blend them.
shoot ground 1 1 ground
shoot groundlater 1 1 ground 0.5
shoot dry 1 1 dry
grep -q "material bridgeWater draws in reflection mode 3" "$work/on.log" ||
    fail "on: the water does not reflect: $(grep -i "reflection mode" "$work/on.log")"

# Where the box stands (above the water line) and where its mirror falls (below it, the same columns): the
# preview is 330 x 224 within its frame, the water line near row 110.
for suffix in ppm own.ppm; do
    for name in off on unclipped; do
        box=$(red "$work/$name.$suffix" 140 40 50 60)
        [ "$box" -ge 1500 ] || fail "$name ($suffix): the box itself is not seen ($box red pixels)"
    done
    off=$(red "$work/off.$suffix" 120 120 90 100)
    on=$(red "$work/on.$suffix" 120 120 90 100)
    [ "$off" -le 20 ] || fail "off ($suffix): $off red pixels below the water line without the reflection"
    [ "$on" -ge 500 ] || fail "on ($suffix): only $on red pixels of the mirrored box below the water line"
    # The sunken box reaches the mirrored picture only when the clip plane lets what is under water through;
    # it lands to the right of the upper box's mirror.
    clipped=$(red "$work/on.$suffix" 230 110 90 100)
    unclipped=$(red "$work/unclipped.$suffix" 230 110 90 100)
    [ "$clipped" -le 20 ] || fail "on ($suffix): $clipped red pixels of the sunken box with the clip plane"
    [ "$unclipped" -ge 100 ] || fail "unclipped ($suffix): only $unclipped red pixels of the sunken box"
    # The ground's sheets lie over the whole valley at the water height: they must not hide the river's mirror.
    for name in ground groundlater; do
        box=$(red "$work/$name.$suffix" 140 40 50 60)
        [ "$box" -ge 1500 ] || fail "$name ($suffix): the box itself is not seen ($box red pixels)"
        mirror=$(red "$work/$name.$suffix" 120 120 90 100)
        [ "$mirror" -ge 500 ] || fail "$name ($suffix): only $mirror red pixels of the mirrored box over the ground's water"
    done
    # Without the river the sheets' blue lies over the sandy valley floor below the water line.
    pamcut -left 20 -top 130 -width 290 -height 80 "$work/dry.$suffix" >"$work/dry.$suffix.cut.ppm"
    blue=$(ppm_extent "$work/dry.$suffix.cut.ppm" "b > r + 20" | cut -d' ' -f1)
    [ "$blue" -ge 20000 ] || fail "dry ($suffix): only $blue of 23200 pixels show the sheets' water over the valley"
done

# qovtool world after a frame: the mirrored camera stands at (x, y, 2w - z) of the main camera, which the
# command leaves at the origin, and sees to a corner of the water's box, 1300 m up the valley and a little more.
# WATERLEVEL Z.
while read -r water z; do
    sed -i "s/^\tWaterLevel = .*/\tWaterLevel = $water;/" "$level"
    out=$("$tool" world --gl --time 0.02 --data "$work/data" --pack Samples --level Crossing) ||
        fail "world at $water: exit status $?"
    line=$(grep '^reflection ' <<<"$out")
    read -r _ x y got far <<<"$line"
    [ "$x $y $got" = "0 0 $z" ] || fail "world at $water: the mirrored camera: '$line', want 0 0 $z"
    awk -v f="${far:-x}" 'BEGIN { exit !(f + 0 > 1300 && f + 0 < 1400) }' || fail "world at $water: far '$far'"
done <<'EOF'
-15.0 -30
-12.5 -25
EOF
exit $status
