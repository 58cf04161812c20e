#!/bin/bash
# PreviewGuidePlane.sh QOVTOOL DATA: the editor's guide plane in the sample level's preview on the OpenGL display
# (under an X server), read back with netpbm: the backdrop darkens the view, the grid lines are lighter than the
# backdrop, and the same mode gives the same picture.
set -u
tool=$1
data=$2
status=0
fail() { echo "FAIL: $*"; status=1; }
# shellcheck source=Netpbm.sh
. "$(cd "$(dirname "$0")" && pwd)/Netpbm.sh"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The sample levels without their skies, their ground and their rivers: the checks read the world's own colours,
# lit as a level without a sky, over the clear colour (the ground's grass would read as a stress colour or hide the
# backdrop; the river's waves move between frames). The field scenery and the oaks are left out too: the grid is read
# against the scenery the view always had.
cp -r "$data/." "$work/data" &&
    sed -Ei -e '/^\tSky = /d; /^\tNode\((ground|bankoak|fencesection|markerpost|fieldstone|lamppole)\)/d' \
        -e '/^\tNode\(water\)$/,/^\t\}$/d' "$work/data/Levels/Samples/"*.level || fail "the sky-less copy"
data=$work/data
shot() {
    local name=$1
    shift
    "$tool" preview --data "$data" --pack Samples --level Crossing --out "$work/$name.tga" "$@" ||
        { fail "$name: exit status $?"; return 1; }
    decode "$work/$name.tga" "$work/$name.ppm" || fail "$name: netpbm cannot read it"
}
# How many pixels differ between two PPMs of one size, and how many of those are lighter in the second.
differ() {
    paste -d' ' <(ppm_pixels "$1") <(ppm_pixels "$2") |
        awk '$1 != $4 || $2 != $5 || $3 != $6 { n++; if ($4 + $5 + $6 > $1 + $2 + $3) l++ } END { print n + 0, l + 0 }'
}

shot plain
shot backdrop --guide-plane 0
shot grid --guide-plane 3
shot again --guide-plane 3
read -r n lighter <<<"$(differ "$work/plain.ppm" "$work/backdrop.ppm")"
[ "$n" -gt 1000 ] || fail "the backdrop changes only $n pixels"
# The backdrop: 0.1 grey at alpha 0.4 over the view (within a step of rounding), above the bridge where no member
# stands in front of it.
read -r r g b <<<"$(ppm_pixel "$work/plain.ppm" 165 60)"
read -r br bg bb <<<"$(ppm_pixel "$work/backdrop.ppm" 165 60)"
awk -v p="$r $g $b" -v q="$br $bg $bb" 'BEGIN { split(p, a); split(q, c)
    for (i = 1; i <= 3; i++) { e = a[i] * 0.6 + 0.1 * 0.4 * 255; d = c[i] - e; if (d < -1.5 || d > 1.5) exit 1 } }' ||
    fail "the backdrop over $r $g $b is $br $bg $bb"
# The grid's lines over the grey backdrop (the lit members in front of the plane keep their colours, and a line
# meeting a member's edge takes some of its paint, neither lighter nor darker).
read -r n lighter <<<"$(paste -d' ' <(ppm_pixels "$work/backdrop.ppm") <(ppm_pixels "$work/grid.ppm") |
    awk '$1 - $2 <= 6 && $2 - $1 <= 6 && $1 - $3 <= 6 && $3 - $1 <= 6 && ($1 != $4 || $2 != $5 || $3 != $6) {
        n++; if ($4 + $5 + $6 > $1 + $2 + $3) l++ } END { print n + 0, l + 0 }')"
[ "$n" -gt 1000 ] || fail "the grid changes only $n pixels"
[ "$lighter" -eq "$n" ] || fail "of $n grid pixels only $lighter are lighter than the backdrop"
cmp -s "$work/grid.tga" "$work/again.tga" || fail "two runs of mode 3 differ"

# A mode beyond 4 or not a whole number: one line, a non-zero status.
for mode in 5 -1 1.5 x; do
    if "$tool" preview --data "$data" --pack Samples --level Crossing --out "$work/bad.tga" --guide-plane "$mode" \
        >"$work/out.txt" 2>"$work/err.txt"; then fail "mode $mode: accepted"; fi
    [ "$(wc -l <"$work/err.txt")" -eq 1 ] || fail "mode $mode: $(cat "$work/err.txt")"
done
exit $status
