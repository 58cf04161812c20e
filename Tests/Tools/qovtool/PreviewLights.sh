#!/bin/bash
# PreviewLights.sh QOVTOOL DATA: the sample level Sag seen from above its quay (a fixture's preview place), drawn
# on OpenGL with the level's lights: its own sun over the day, the quay lamp at night, and a scenery's sun that
# casts the projected shadows. Brightness is the mean grey of a box around a prop, read by netpbm; our own reader
# must decode the same picture.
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

# fixture NAME [SED...]: a copy of the data whose Sag looks down on the lamp at (-14, 14), edited further.
fixture() {
    local name=$1
    shift
    mkdir -p "$work/$name"
    copy_data "$data" "$work/$name/"
    sed -i -e 's/^\tPreviewPosition = .*/\tPreviewPosition = -14.0, -2.0, 26.0;/' \
        -e 's/^\tPreviewFocus = .*/\tPreviewFocus = -14.0, 14.0, 0.0;/' "$@" "$work/$name/Levels/Samples/Sag.level"
}
# shot NAME DAYTIME: the preview of fixture NAME as a PPM.
shot() {
    "$tool" preview --data "$work/$1" --pack Samples --level Sag --daytime "$2" --out "$work/$1-$2.tga" ||
        fail "$1 at $2: exit status $?"
    decode "$work/$1-$2.tga" "$work/$1-$2.ppm" || fail "$1 at $2: netpbm cannot read it"
}
# mean PPM LEFT TOP WIDTH HEIGHT: the mean grey of the box.
mean() { pamcut -left "$2" -top "$3" -width "$4" -height "$5" "$1" | ppmtopgm | pamsumm -mean -brief; }
brighter() { awk -v a="$1" -v b="$2" 'BEGIN { exit (a > b + 5) ? 0 : 1 }'; }

fixture lamp
fixture dark -e '/Node(quaylamp)/d'

# The sun stands overhead at noon and low in the early morning: the bank rock's top (lower right) is brighter.
shot lamp 0.5
shot lamp 0.05
rock="225 135 45 30"
noon=$(mean "$work/lamp-0.5.ppm" $rock)
dawn=$(mean "$work/lamp-0.05.ppm" $rock)
brighter "$noon" "$dawn" || fail "the rock at noon ($noon) is not brighter than early ($dawn)"

# At night the keeper's house (upper left), within the lamp's reach, is brighter with the lamp than without.
shot lamp 0.9
shot dark 0.9
house="40 45 85 95"
lit=$(mean "$work/lamp-0.9.ppm" $house)
unlit=$(mean "$work/dark-0.9.ppm" $house)
brighter "$lit" "$unlit" || fail "the house by the lamp ($lit) is not brighter than without it ($unlit)"

# A sun of the scenery's own: a mast whose parallel "Light" is named "MainSunLight", slanted toward the camera,
# over a ground slab under the keeper's house, seen from in front of the house. The house's projected shadow
# darkens the ground before it; with the shadows switched off, or with the light under another name (a light
# that casts no shadow), the same ground is as bright as the slab's lit top.
printf 'version 1.00\nPart(box) { Material = "rock.notex"; Position = 0, 0, -0.1; Size = 40.0, 40.0, 0.2; }\n' \
    >"$work/ground.recipe.txt"
# sunfixture NAME LIGHTNAME: a copy of the data with the slab and the mast whose light has that name.
sunfixture() {
    mkdir -p "$work/$1"
    copy_data "$data" "$work/$1/"
    "$tool" mesh gen "$work/ground.recipe.txt" "$work/$1/Models/ground.im" || fail "$1: the ground does not generate"
    printf '%s\n' 'Type(groundslab) { RTType = object; Mesh = "ground.im"; }' \
        "Type(sunmast) { RTType = object; Light { Type = \"Parallel\"; Name = \"$2\"; Range = 100000.0;" \
        '    Orientation = -0.6, 0.0, 0.0; Color = 1.0, 1.0, 1.0, 1.0; } }' >>"$work/$1/Objects/scenery.object.txt"
    sed -i -e 's/^\tPreviewPosition = .*/\tPreviewPosition = -20.0, -6.0, 22.0;/' \
        -e 's/^\tPreviewFocus = .*/\tPreviewFocus = -20.0, 14.0, 0.0;/' \
        -e 's/^\tNode(quaylamp).*/&\n\tNode(groundslab) { Position = -20.0, 14.0, 0.0; }\n\tNode(sunmast) { Position = -20.0, 14.0, 30.0; }/' \
        "$work/$1/Levels/Samples/Sag.level"
}
sunfixture sun MainSunLight
sunfixture other OtherSun
shot sun 0.5
shot other 0.5
"$tool" preview --data "$work/sun" --pack Samples --level Sag --daytime 0.5 --no-shadows --out "$work/sun-off.tga" ||
    fail "sun without shadows: exit status $?"
decode "$work/sun-off.tga" "$work/sun-off.ppm" || fail "sun without shadows: netpbm cannot read it"
before="135 145 60 25" # the ground before the house
shaded=$(mean "$work/sun-0.5.ppm" $before)
plain=$(mean "$work/sun-off.ppm" $before)
elsewise=$(mean "$work/other-0.5.ppm" $before)
brighter "$plain" "$shaded" || fail "the ground before the house ($shaded) is not darker than without shadows ($plain)"
brighter "$elsewise" "$shaded" ||
    fail "the ground under a light of another name ($elsewise) is not brighter than under the sun ($shaded)"
# Away from the house the shadow changes nothing.
[ "$(mean "$work/sun-0.5.ppm" 20 180 60 30)" == "$(mean "$work/sun-off.ppm" 20 180 60 30)" ] ||
    fail "the shadows darken the open ground"

# Our own reader decodes the same picture (through a BMP it writes).
"$tool" image convert "$work/lamp-0.9.tga" "$work/own.bmp" 2>/dev/null || fail "our reader cannot read the preview"
decode "$work/own.bmp" "$work/own.ppm" && cmp -s "$work/own.ppm" "$work/lamp-0.9.ppm" ||
    fail "our reader and netpbm differ on the preview"
exit $status
