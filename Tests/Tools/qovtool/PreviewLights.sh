#!/bin/bash
# PreviewLights.sh QOVTOOL DATA: the sample level Sag seen from above its quay (a fixture's preview place), drawn
# on OpenGL with the level's lights: its own sun over the day and the quay lamp at night. Brightness is the mean
# grey of a box around a prop, read by netpbm; our own reader must decode the same picture.
set -u
tool=$1
data=$2
status=0
fail() { echo "FAIL: $*"; status=1; }
# shellcheck source=Netpbm.sh
. "$(cd "$(dirname "$0")" && pwd)/Netpbm.sh"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# fixture NAME [SED...]: a copy of the data whose Sag looks down on the lamp at (-14, 14), edited further.
fixture() {
    local name=$1
    shift
    mkdir -p "$work/$name"
    cp -r "$data/." "$work/$name/"
    sed -i -e 's/^\tPreviewPosition = .*/\tPreviewPosition = -14.0, -2.0, 26.0;/' \
        -e 's/^\tPreviewFocus = .*/\tPreviewFocus = -14.0, 14.0, 0.0;/' "$@" "$work/$name/Levels/Easy/Sag.level"
}
# shot NAME DAYTIME: the preview of fixture NAME as a PPM.
shot() {
    "$tool" preview --data "$work/$1" --pack Easy --level Sag --daytime "$2" --out "$work/$1-$2.tga" ||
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
# Our own reader decodes the same picture (through a BMP it writes).
"$tool" image convert "$work/lamp-0.9.tga" "$work/own.bmp" 2>/dev/null || fail "our reader cannot read the preview"
decode "$work/own.bmp" "$work/own.ppm" && cmp -s "$work/own.ppm" "$work/lamp-0.9.ppm" ||
    fail "our reader and netpbm differ on the preview"
exit $status
