#!/bin/bash
# PreviewGuidePlane.sh QOVTOOL DATA: the editor's guide plane in the sample level's preview on the OpenGL display
# (under an X server), read back with netpbm: the backdrop darkens the view, the grid lines are lighter than the
# backdrop, and the same mode gives the same picture; with the camera under the river the plane and its grid still
# show and the water's fog stays off.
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
# The shipped level with its sky (the water's fog comes from it) and the preview's camera under the river (water
# level -15), looking at the design plane from 30 m.
copy_data "$data" "$work/under" &&
    sed -Ei -e 's/^\tPreviewPosition = .*/\tPreviewPosition = 24.0, -30.0, -22.0;/' \
        -e 's/^\tPreviewFocus = .*/\tPreviewFocus = 24.0, 0.0, -18.0;/' "$work/under/Levels/Samples/Crossing.level" ||
    fail "the under-water copy"
# The sample levels without their skies, their ground and their rivers: the checks read the world's own colours,
# lit as a level without a sky, over the clear colour (the ground's grass would read as a stress colour or hide the
# backdrop; the river's waves move between frames). The field scenery and the oaks are left out too: the grid is read
# against the scenery the view always had.
copy_data "$data" "$work/data" &&
    sed -Ei -e '/^\tSky = /d; /^\tNode\((ground|bankoak|fencesection|markerpost|fieldstone|lamppole)\)/d' \
        -e '/^\tNode\(water\)$/,/^\t\}$/d' "$work/data/Levels/Samples/"*.level || fail "the sky-less copy"
data=$work/data
shot() {
    local name=$1
    shift
    "$tool" preview --data "${shot_data:-$data}" --pack Samples --level Crossing --out "$work/$name.tga" "$@" ||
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

# Under water. The view's top rows are the river's surface seen from below, in front of the plane: its fog is off
# while the plane shows, so the backdrop changes them although it stands behind. The bottom rows look through the
# water at the plane: the backdrop darkens them and the grid's lines are drawn on it.
shot_data=$work/under
shot under
shot underbackdrop --guide-plane 0
shot undergrid --guide-plane 3
shot_data=
# "T N B D": of the top 100 rows' T pixels N differ, of the bottom B rows' pixels D are darker in the second picture.
rows() {
    paste -d' ' <(ppm_pixels "$1") <(ppm_pixels "$2") |
        awk -v w="$(ppm_size "$1" | cut -d' ' -f1)" -v h="$(ppm_size "$1" | cut -d' ' -f2)" '
            { y = int((NR - 1) / w); d = $1 != $4 || $2 != $5 || $3 != $6 }
            y < 100 { t++; if (d) n++ }
            y >= h - 44 { b++; if ($4 + $5 + $6 < $1 + $2 + $3) k++ }
            END { print t + 0, n + 0, b + 0, k + 0 }'
}
read -r t n b k <<<"$(rows "$work/under.ppm" "$work/underbackdrop.ppm")"
[ "$n" -gt $((t * 9 / 10)) ] || fail "under water the plane leaves $((t - n)) of $t pixels of the fogged surface alone"
[ "$k" -gt $((b * 9 / 10)) ] || fail "under water the backdrop darkens only $k of $b pixels below"
read -r t n b k <<<"$(rows "$work/underbackdrop.ppm" "$work/undergrid.ppm")"
[ "$k" -gt 200 ] || fail "under water the grid draws only $k pixels"

# A mode beyond 4 or not a whole number: one line, a non-zero status.
for mode in 5 -1 1.5 x; do
    if "$tool" preview --data "$data" --pack Samples --level Crossing --out "$work/bad.tga" --guide-plane "$mode" \
        >"$work/out.txt" 2>"$work/err.txt"; then fail "mode $mode: accepted"; fi
    [ "$(wc -l <"$work/err.txt")" -eq 1 ] || fail "mode $mode: $(cat "$work/err.txt")"
done
exit $status
