#!/bin/bash
# PreviewStress.sh QOVTOOL DATA: the sample levels' previews after a hundred steps of their load test, with the
# stress display on (members in the blend from green to red) and off (no pixels of its green end). Each picture is read by
# netpbm and, converted to BMP by qovtool's own reader, again.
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
# The sample levels without their skies, their ground and their trees: the checks read the world's own colours, lit
# as a level without a sky, over the clear colour (the ground's grass, the oaks' leaves and the pines' needles would
# read as stress colours, and the ground would hide the backdrop).
copy_data "$data" "$work/data" &&
    sed -i '/^\tSky = /d; /^\tNode(ground)/d; /Node(bankoak)/d; /Node(bankpine)/d' "$work/data/Levels/Samples/"*.level ||
    fail "the sky-less copy"
data=$work/data
# The green end of the blend toward red: no blue, more green than red (the members' own paints, iron's brown and
# the cables' yellow and orange, have more red than green).
stress="b < 40 && r + g > 100 && g > r + 20"

# stress_pixels NAME: the count in the picture as netpbm reads it, then as qovtool reads it.
stress_pixels() {
    decode "$work/$1.tga" "$work/$1.ppm" || { fail "$1: netpbm cannot read it"; return; }
    "$tool" image convert "$work/$1.tga" "$work/$1.bmp" >/dev/null || { fail "$1: qovtool cannot read it"; return; }
    decode "$work/$1.bmp" "$work/$1-own.ppm" || { fail "$1: the converted picture"; return; }
    echo "$(ppm_extent "$work/$1.ppm" "$stress" | cut -d' ' -f1) $(ppm_extent "$work/$1-own.ppm" "$stress" | cut -d' ' -f1)"
}

for level in Crossing Tremor Sag; do
    "$tool" preview --data "$data" --pack Samples --level "$level" --out "$work/$level-stress.tga" --simulate 100 \
        --stress 1 || fail "$level: exit status $?"
    "$tool" preview --data "$data" --pack Samples --level "$level" --out "$work/$level-plain.tga" --simulate 100 ||
        fail "$level plain: exit status $?"
    read -r coloured own <<<"$(stress_pixels "$level-stress")"
    [ "${coloured:-0}" -gt 50 ] || fail "$level: ${coloured:-no} pixels in the stress colours"
    [ "${coloured:-0}" == "${own:-x}" ] || fail "$level: the readers differ: $coloured, $own"
    read -r coloured own <<<"$(stress_pixels "$level-plain")"
    [ "${coloured:-1}" -eq 0 ] && [ "${own:-1}" -eq 0 ] || fail "$level: stress colours without --stress: $coloured"
done

# The stress display and the selection need a run; a mode is 1 or 2.
"$tool" preview --data "$data" --pack Samples --level Crossing --out "$work/x.tga" --stress 1 2>/dev/null &&
    fail "--stress without --simulate succeeded"
"$tool" preview --data "$data" --pack Samples --level Crossing --out "$work/x.tga" --simulate 1 --stress 3 2>/dev/null &&
    fail "--stress 3 succeeded"
exit $status
