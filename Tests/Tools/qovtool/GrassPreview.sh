#!/bin/bash
# GrassPreview.sh QOVTOOL DATA: the sample level's meadow in preview images on OpenGL (under an X server), read
# back with netpbm. With the grass swaying, two previews half a second apart differ where the grass is and nowhere
# else; with it still they are equal. The view looks at the right bank from close by, and the level keeps only
# what stands still (no boat, no crane).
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

# fixture NAME [nograss]
fixture() {
    mkdir -p "$work/$1"
    copy_data "$data" "$work/$1/"
    local level="$work/$1/Levels/Samples/Crossing.level"
    # Nothing else moves: the boat, the crane and the river's waves go.
    sed -i -e '/Node(workboat)\|Node(quaycrane)/d' -e '/^\tNode(water)$/,/^\t}$/d' \
        -e 's/^\tPreviewPosition = .*/\tPreviewPosition = 58.0, -34.0, 3.0;/' \
        -e 's/^\tPreviewFocus = .*/\tPreviewFocus = 64.0, -14.0, 0.5;/' "$level"
    [ "${2:-}" == nograss ] && sed -i '/Node(bankmeadow)/d' "$level"
    return 0
}
fixture meadow
fixture bare nograss
grep -q "bankmeadow" "$work/bare/Levels/Samples/Crossing.level" && fail "bare: the fixture kept its meadow"

shot() { # NAME DATA TIME [ARGS...]
    local name=$1 folder=$2 time=$3
    shift 3
    "$tool" preview --data "$folder" --pack Samples --level Crossing --out "$work/$name.tga" --time "$time" "$@" ||
        fail "$name: exit status $?"
    decode "$work/$name.tga" "$work/$name.ppm" || fail "$name: netpbm cannot read it"
}
shot wind1 "$work/meadow" 1.0
shot wind2 "$work/meadow" 1.5
shot still1 "$work/meadow" 1.0 --no-grass-wind
shot still2 "$work/meadow" 1.5 --no-grass-wind
shot bare1 "$work/bare" 1.0
shot bare2 "$work/bare" 1.5

# changed A B: "N X0 X1 Y0 Y1" of the pixels that differ between two pictures.
changed() {
    pamarith -difference "$work/$1.ppm" "$work/$2.ppm" >"$work/d.ppm"
    ppm_extent "$work/d.ppm" "r + g + b > 0"
}
read -r grass gx0 gx1 gy0 gy1 <<<"$(changed still1 bare1)"
[ "$grass" -ge 500 ] || fail "the meadow covers $grass pixels of the view"
read -r n x0 x1 y0 y1 <<<"$(changed bare1 bare2)"
[ "$n" -eq 0 ] || fail "without grass the view changes in $n pixels"
read -r n x0 x1 y0 y1 <<<"$(changed still1 still2)"
[ "$n" -eq 0 ] || fail "still grass changes $n pixels in half a second"
read -r n x0 x1 y0 y1 <<<"$(changed wind1 wind2)"
[ "$n" -ge 20 ] || fail "swaying grass changes only $n pixels in half a second"
# A blade sways by well under a metre: what changes lies within the meadow's part of the view, a few pixels around.
[ "$x0" -ge $((gx0 - 8)) ] && [ "$x1" -le $((gx1 + 8)) ] && [ "$y0" -ge $((gy0 - 8)) ] && [ "$y1" -le $((gy1 + 8)) ] ||
    fail "the change ($x0-$x1, $y0-$y1) leaves the meadow ($gx0-$gx1, $gy0-$gy1)"
exit $status
