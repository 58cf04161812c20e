#!/bin/bash
# SkyGl.sh QOVTOOL DATA: the sample level's preview at noon and at dusk on the OpenGL display (under an X server),
# read back with netpbm and with qovtool's own reader: the top rows are the sky's dome, tinted by the sky ambient
# track (white at noon, orange at dusk), and the world is drawn whole over it (the sky writes no depth): against
# the same sky without its dome and clouds, only pixels of the clear colour change; with the ground, the sky still
# fills every pixel the world leaves.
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
# The level without its ground, which would cover the clear colour below the horizon that the checks read, and
# without its river, which would mirror the sky; its sky without its sun and flare, so that the world is lit alike
# (by the level's own sun) with and without the sky's layers, and without its air fog, whose colour the sky takes
# below the horizon over the dome and the clear colour these checks read there.
copy_data "$data" "$work/data" &&
    sed -i -e '/^\tNode(ground)/d' -e '/^\tNode(water)$/,/^\t}$/d' "$work/data/Levels/Samples/Crossing.level" &&
    sed -i -e '/^\tSun$/,/^\t}$/d' -e '/^\tLensFlare$/,/^\t}$/d' -e '/^\tAirFog$/,/^\t}$/d' \
        "$work/data/Levels/Samples/clear.sky.txt" ||
    fail "the copy without the ground"
grep -q "AirFog" "$work/data/Levels/Samples/clear.sky.txt" && fail "the fixture kept the air fog"
grep -q "MainSunLight" "$work/data/Levels/Samples/clear.sky.txt" && fail "the fixture kept the sky's sun"
data=$work/data

shot() {
    "$tool" preview --data "$2" --pack Samples --level Crossing --out "$work/$1.tga" --daytime "$3" ||
        fail "$1: exit status $?"
    decode "$work/$1.tga" "$work/$1.ppm" || fail "$1: netpbm cannot read it"
}
# The mean red, green and blue of the rows 2 to 30 inside the border.
top_mean() {
    pamcut -left 1 -top 2 -width 328 -height 29 "$1" >"$1.top"
    ppm_pixels "$1.top" | awk '{ r += $1; g += $2; b += $3; n++ } END { printf "%d %d %d\n", r / n, g / n, b / n }'
}

shot noon "$data" 0.5
shot dusk "$data" 0.75
# The same sky, its colours and fogs, without the layers it draws, nor its sun and flare (the level's own sun
# sets the mid-grey clear colour).
copy_data "$data" "$work/bare"
sed -i -e '/^\tBackground$/,/^\t}$/d' -e '/^\tClouds$/,/^\t}$/d' -e '/^\tSun$/,/^\t}$/d' \
    -e '/^\tLensFlare$/,/^\t}$/d' "$work/bare/Levels/Samples/clear.sky.txt"
grep -Eq "Mesh = |Sprite = |MainSunLight" "$work/bare/Levels/Samples/clear.sky.txt" && fail "the fixture kept a layer"
shot bare "$work/bare" 0.5

read -r nr ng nb <<<"$(top_mean "$work/noon.ppm")"
read -r dr dg db <<<"$(top_mean "$work/dusk.ppm")"
read -r br bg bbl <<<"$(top_mean "$work/bare.ppm")"
# Noon: the dome's pale blue (blue above red); dusk: the same dome under (1, 0.55, 0.35), red above blue.
[ "$nb" -gt $((nr + 10)) ] && [ "$nb" -gt 180 ] || fail "noon: the top rows are not the sky's blue: $nr $ng $nb"
[ "$dr" -gt $((db + 40)) ] || fail "dusk: the top rows are not tinted orange: $dr $dg $db"
# The tint scales each channel of the same dome: green by about 0.55 and blue by 0.35 against noon.
awk -v n="$ng $nb" -v d="$dg $db" 'BEGIN { split(n, a); split(d, c)
    if (c[1] / a[1] < 0.45 || c[1] / a[1] > 0.65 || c[2] / a[2] < 0.27 || c[2] / a[2] > 0.43) exit 1 }' ||
    fail "dusk against noon: green $ng -> $dg, blue $nb -> $db, not the sky ambient's 0.55 and 0.35"
[ "$br" -eq 127 ] || [ "$br" -eq 128 ] || fail "without the sky the top rows are not the clear colour: $br $bg $bbl"
# The world is whole over the sky: every pixel the layers change shows the clear colour without them.
read -r changed clear <<<"$(paste -d' ' <(ppm_pixels "$work/bare.ppm") <(ppm_pixels "$work/noon.ppm") |
    awk '$1 != $4 || $2 != $5 || $3 != $6 { n++; if ($1 >= 126 && $1 <= 128 && $2 >= 126 && $2 <= 128 && $3 >= 126 && $3 <= 128) c++ }
         END { print n + 0, c + 0 }')"
[ "$changed" -gt 20000 ] || fail "the sky's layers change only $changed pixels"
[ "$clear" -eq "$changed" ] || fail "the sky's layers change $((changed - clear)) pixels of the world"

# With the ground in place the sky leaves out the pixels the ground covers: it must still reach every pixel the
# world leaves to the clear colour, up to the ground's edge, and the ground must look as it does without the sky.
copy_data "$2" "$work/ground"
sed -i -e '/^\tSun$/,/^\t}$/d' -e '/^\tLensFlare$/,/^\t}$/d' -e '/^\tAirFog$/,/^\t}$/d' \
    "$work/ground/Levels/Samples/clear.sky.txt"
cp -r "$work/ground/." "$work/groundbare"
sed -i -e '/^\tBackground$/,/^\t}$/d' -e '/^\tClouds$/,/^\t}$/d' "$work/groundbare/Levels/Samples/clear.sky.txt"
grep -q "Node(ground)" "$work/ground/Levels/Samples/Crossing.level" || fail "the sample level has no ground"
shot ground "$work/ground" 0.5
shot groundbare "$work/groundbare" 0.5
# The commonest colour of the top rows without the layers is the clear colour, which the level's lighting sets.
pamcut -left 1 -top 2 -width 328 -height 29 "$work/groundbare.ppm" >"$work/groundbare.top"
read -r cr cg cb <<<"$(ppm_pixels "$work/groundbare.top" | sort | uniq -c | sort -rn | awk 'NR == 1 { print $2, $3, $4 }')"
read -r open unreached <<<"$(paste -d' ' <(ppm_pixels "$work/groundbare.ppm") <(ppm_pixels "$work/ground.ppm") |
    awk '$1 == '"$cr"' && $2 == '"$cg"' && $3 == '"$cb"' { n++; if ($1 == $4 && $2 == $5 && $3 == $6) u++ }
         END { print n + 0, u + 0 }')"
[ "$open" -gt 5000 ] || fail "the ground leaves only $open pixels to the sky"
[ "$unreached" -eq 0 ] || fail "the sky leaves $unreached of the $open pixels beside the ground at the clear colour"
"$tool" image convert "$work/noon.tga" "$work/own.bmp" >/dev/null || fail "our reader cannot read the preview"
decode "$work/own.bmp" "$work/own.ppm" && cmp -s "$work/own.ppm" "$work/noon.ppm" ||
    fail "our reader and netpbm differ on the preview"
exit $status
