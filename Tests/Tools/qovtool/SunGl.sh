#!/bin/bash
# SunGl.sh QOVTOOL DATA: the sunny sample sky's sun under OpenGL (an X server), previews read back with netpbm and
# with qovtool's own reader. The sample level's preview camera looks at the noon sun (its orbit tilted 15 degrees
# up to the north): the view's middle is much brighter than with a house right in front of the camera hiding the
# sun; with the camera under the water the sun adds nothing at all; off the middle, the flare's rings change only
# pixels along the line from the sun through the view's centre, on both sides of it, and qovtool sky reports rings
# on that line, the last at the sun's mirror point. The clear sample sky's sun shows the same way over its own
# sample level.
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

# fixture NAME: the data under the sunny sky, the preview camera at (24, -62, 1) looking 15 degrees up to the north.
fixture() {
    copy_data "$data" "$work/$1"
    sed -i -e 's/^\tSky = .*/\tSky = "Samples\/sunny";/' \
        -e 's/^\tPreviewPosition = .*/\tPreviewPosition = 24.0, -62.0, 1.0;/' \
        -e 's/^\tPreviewFocus = .*/\tPreviewFocus = 24.0, -52.34, 3.59;/' "$work/$1/Levels/Samples/Crossing.level"
    sed -i 's/Orientation = 1.5707963, 0.0, 0.0;/Orientation = 0.2617994, 0.0, 0.0;/' \
        "$work/$1/Levels/Samples/sunny.sky.txt"
}
shot() {
    "$tool" preview --data "$work/$1" --pack Samples --level Crossing --out "$work/$2.tga" --daytime "$3" --time 0.1 ||
        fail "$2: exit status $?"
    decode "$work/$2.tga" "$work/$2.ppm" || fail "$2: netpbm cannot read it"
}
# The mean of r + g + b over the 31 x 31 pixels round the middle of the 330 x 224 preview.
middle() {
    pamcut -left 150 -top 97 -width 31 -height 31 "$1" >"$1.mid"
    ppm_pixels "$1.mid" | awk '{ s += $1 + $2 + $3; n++ } END { printf "%d\n", s / n }'
}
# differing A B: "N X0 X1 Y0 Y1" of the pixels that differ by more than 3 in a channel.
differing() {
    paste -d' ' <(ppm_pixels "$1") <(ppm_pixels "$2") | awk -v w=330 '
        { d = 0; for (i = 1; i <= 3; i++) { e = $i - $(i + 3); if (e > 3 || e < -3) d = 1 } }
        d { x = (NR - 1) % w; y = int((NR - 1) / w); if (!n++) { x0 = x1 = x; y0 = y1 = y }
            if (x < x0) x0 = x; if (x > x1) x1 = x; if (y < y0) y0 = y; if (y > y1) y1 = y }
        END { if (n) print n, x0, x1, y0, y1; else print 0, -1, -1, -1, -1 }'
}

fixture sun
out=$("$tool" sky --data "$work/sun" --pack Samples --level Crossing --daytime 0.45) || fail "sky: exit status $?"
grep -qx "sun-visible 1" <<<"$out" || fail "sky: the sun is not in the preview's view: $(grep '^sun' <<<"$out")"
# Every ring on the line through the centre (0.5, 0.5); the first (place 0.2) right of it, the last (place 1) at
# the sun's mirror point, which lies -1 / 0.6 times as far from the centre as the first ring.
awk '/^ring / { x[$2] = $3; y[$2] = $4; n++ }
     END { if (n != 5 || x[0] <= 0.55) exit 1
           for (i = 0; i < n; i++) { c = (x[0] - 0.5) * (y[i] - 0.5) - (y[0] - 0.5) * (x[i] - 0.5); if (c > 1e-4 || c < -1e-4) exit 1 }
           d = (x[4] - 0.5) + (x[0] - 0.5) / 0.6; e = (y[4] - 0.5) + (y[0] - 0.5) / 0.6
           exit (d > 1e-4 || d < -1e-4 || e > 1e-4 || e < -1e-4) }' <<<"$out" ||
    fail "sky: the rings are not on a line through the centre: $(grep '^ring' <<<"$out")"

shot sun noon 0.5
fixture hidden
sed -i 's/^\tNode(workboat).*/&\n\tNode(keeperhouse) { Position = 24.0, -54.0, 0.0; }/' "$work/hidden/Levels/Samples/Crossing.level"
shot hidden hidden 0.5
lit=$(middle "$work/noon.ppm")
dark=$(middle "$work/hidden.ppm")
[ "$lit" -gt 690 ] || fail "noon: the sun in the middle of the view is not bright: $lit"
[ "$lit" -gt $((dark + 200)) ] || fail "noon: the sun in view ($lit) is not much brighter than hidden ($dark)"

# Under the water (far above the camera): the sun draws nothing. The river's surface, the bridge and the scenery
# are left out: lit from above, they would show the sun's light, which shines on under the water and is not what
# this reads.
fixture under
sed -i -e 's/^\tWaterLevel = .*/\tWaterLevel = 50.0;/' -e '/^\tNode(water)$/,/^\t}$/d' \
    -e '/^\tNode(point)$/,/^\t}$/d' -e '/^\tNode(steel)$/,/^\t}$/d' -e '/^\tNode([a-z]*) { Position/d' \
    "$work/under/Levels/Samples/Crossing.level"
cp -r "$work/under" "$work/undernosun"
sed -i -e '/^\tSun$/,/^\t}$/d' -e '/^\tLensFlare$/,/^\t}$/d' "$work/undernosun/Levels/Samples/sunny.sky.txt"
shot under under 0.5
shot undernosun undernosun 0.5
read -r n _ <<<"$(differing "$work/under.ppm" "$work/undernosun.ppm")"
# A glow or a flare would change hundreds of pixels; the sun's light still reaches a lit edge or two.
[ "$n" -le 8 ] || fail "under water: the sun changes $n pixels"

# Off the middle: the rings alone, against the same view without the flare.
cp -r "$work/sun" "$work/noflare"
sed -i '/^\tLensFlare$/,/^\t}$/d' "$work/noflare/Levels/Samples/sunny.sky.txt"
shot sun off 0.45
shot noflare offnoflare 0.45
read -r n x0 x1 y0 y1 <<<"$(differing "$work/off.ppm" "$work/offnoflare.ppm")"
# The sun stands level with the centre, to its right: the rings from its place to its mirror point at the left,
# within the largest ring's half height (about 30 pixels) of the middle row.
[ "$n" -gt 200 ] || fail "off: the rings change only $n pixels"
[ "$x0" -lt 120 ] && [ "$x1" -gt 200 ] || fail "off: the rings do not reach both sides of the centre: $x0 to $x1"
[ "$y0" -gt 70 ] && [ "$y1" -lt 154 ] || fail "off: the rings leave the line through the centre: rows $y0 to $y1"

# The sample level under its own clear sky, whose sun rises over +x and stands 54 degrees up at 0.3 of the day:
# a preview camera looking at it sees the glow round the view's middle, much brighter than the same view of a copy
# whose sky has no "Sun" block (the same sky colours behind it).
toward() {
    copy_data "$data" "$work/$1"
    sed -i -e 's/^\tPreviewPosition = .*/\tPreviewPosition = 24.0, -62.0, 1.0;/' \
        -e 's/^\tPreviewFocus = .*/\tPreviewFocus = 29.88, -62.0, 9.09;/' "$work/$1/Levels/Samples/Crossing.level"
    grep -qx $'\tSky = "Samples/clear";' "$work/$1/Levels/Samples/Crossing.level" || fail "$1: the level's sky is not clear"
}
toward clear
toward clearnosun
sed -i '/^\tSun$/,/^\t}$/d' "$work/clearnosun/Levels/Samples/clear.sky.txt"
grep -q "MainSunLight" "$work/clearnosun/Levels/Samples/clear.sky.txt" && fail "clearnosun: the fixture kept the sun"
out=$("$tool" sky --data "$work/clear" --pack Samples --level Crossing --daytime 0.3) || fail "clear: exit status $?"
grep -qx "sun-visible 1" <<<"$out" || fail "clear: the sun is not in the preview's view: $(grep '^sun' <<<"$out")"
shot clear clear 0.3
shot clearnosun clearnosun 0.3
lit=$(middle "$work/clear.ppm")
plain=$(middle "$work/clearnosun.ppm")
[ "$lit" -gt $((plain + 120)) ] || fail "clear: the sun in view ($lit) is not much brighter than the sky alone ($plain)"

"$tool" image convert "$work/noon.tga" "$work/own.bmp" >/dev/null || fail "our reader cannot read the preview"
decode "$work/own.bmp" "$work/own.ppm" && cmp -s "$work/own.ppm" "$work/noon.ppm" ||
    fail "our reader and netpbm differ on the preview"
exit $status
