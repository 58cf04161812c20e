#!/bin/bash
# qovtool scene render with a water node, under a virtual X server: flat water without detail animation is the
# water colour times the light colour times N.L (black ambient) below its far edge, the clear colour above it;
# with the detail animation frames half a second apart differ inside the water and nowhere else.
set -u
tool=$1
data=$2
# shellcheck source=Netpbm.sh
. "$(cd "$(dirname "$0")" && pwd)/Netpbm.sh"
work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }

for face in skyposx skynegx skyposy skynegy skyposz skynegz; do
    cp "$data/WaterSystem/$face.tga" . || { echo "FAILED: no $face.tga in $data/WaterSystem"; exit 1; }
done
# The sample configuration with a flat, calm variant beside it.
cp "$data/WaterSystem/default.config.txt" animated.config.txt || exit 1
sed -e 's/animMaxHeight = 1;/animMaxHeight = 0;/' \
    -e 's/materialColor = .*;/materialColor = 0.2, 0.5, 0.6, 1;/' \
    -e 's/materialLightColor = .*;/materialLightColor = 1, 1, 1, 1;/' animated.config.txt >flat.config.txt
grep -q 'animMaxHeight = 0;' flat.config.txt || fail "the sample configuration has no animMaxHeight line"

# recipe CONFIG [CAMERA_POSITION [BLOCKS [MODE]]]: water over -200 to 200 seen from the position (by default looking
# down at 45 degrees, the far edge below the top of the view), the blocks before the water node.
recipe() {
    cat <<RECIPE
version 1.00
Camera
{
	Position = ${2:-0.0, -100.0, 100.0};
	LookAt = 0.0, 0.0, 0.0;
	FieldOfView = 60.0;
	Far = 5000.0;
}
ViewPort
{
	ClearColor = 0.0, 0.0, 0.0, 1.0;
}
Ambient = 0.0, 0.0, 0.0, 1.0;
${3:-}
Node(water)
{
	Config = "$1";
	Wave = 0.0, 0.0;
	Steps = 8, 8;
	Mode = ${4:-0};
}
RECIPE
}
recipe flat.config.txt >flat.txt
recipe animated.config.txt >animated.txt

"$tool" scene render flat.txt flat.tga --size 160x120 >flat.out 2>&1 || fail "render flat water: $(cat flat.out)"
grep -qx 'water mode 0 programs [01]' flat.out || fail "no 'water mode 0 programs' line: $(cat flat.out)"
decode flat.tga flat.ppm || { echo "FAILED: netpbm cannot read flat.tga"; exit 1; }
# The water: every pixel that is not the clear colour. Its rows run from its far edge to the bottom.
extent=$(ppm_extent flat.ppm 'r + g + b > 0')
set -- $extent
[ "$1" -gt 0 ] || { echo "FAILED: no water drawn"; exit 1; }
[ "$4" -gt 5 ] && [ "$5" = 119 ] && [ "$2" = 0 ] && [ "$3" = 159 ] ||
    fail "the water (count, x0, x1, y0, y1) is at $extent, not from below the top to the bottom"
top=$4
# Above the far edge only the clear colour.
above=$(ppm_pixels flat.ppm | awk -v w=160 -v top="$top" '{ y = int((NR - 1) / w) } y < top && $1 + $2 + $3 > 0 { n++ } END { print n + 0 }')
[ "$above" = 0 ] || fail "$above pixels above the water's far edge are not the clear colour"
# Mean colour of the water rows against 0.2, 0.5, 0.6 times N.L = 0.7071 (the light falls at 45 degrees).
mean=$(ppm_pixels flat.ppm | awk -v w=160 -v top="$top" '{ y = int((NR - 1) / w) } y >= top + 2 { r += $1; g += $2; b += $3; n++ }
    END { printf "%.1f %.1f %.1f", r / n, g / n, b / n }')
echo "$mean" | awk '{ er = 0.2 * 0.7071 * 255; eg = 0.5 * 0.7071 * 255; eb = 0.6 * 0.7071 * 255
    ok = ($1 > er * 0.9 && $1 < er * 1.1) && ($2 > eg * 0.9 && $2 < eg * 1.1) && ($3 > eb * 0.9 && $3 < eb * 1.1)
    exit !ok }' || fail "the flat water's mean colour is $mean, not within 10% of 36.1 90.2 108.2"

# The detail animation on: frames 25 and 50 (half a second apart) differ inside the water, not outside it.
"$tool" scene render animated.txt a.tga --size 160x120 --frames 25 >a.out 2>&1 || fail "render frame 25: $(cat a.out)"
"$tool" scene render animated.txt b.tga --size 160x120 --frames 50 >b.out 2>&1 || fail "render frame 50: $(cat b.out)"
decode a.tga a.ppm && decode b.tga b.ppm || { echo "FAILED: netpbm cannot read the animated frames"; exit 1; }
changes=$(paste -d' ' <(ppm_pixels a.ppm) <(ppm_pixels b.ppm) | awk -v w=160 -v top="$top" '
    { y = int((NR - 1) / w); d = ($1 != $4 || $2 != $5 || $3 != $6) }
    d && y >= top { inside++ } d && y < top - 1 { outside++ } END { print inside + 0, outside + 0 }')
set -- $changes
[ "$1" -gt 100 ] || fail "the animated water does not change between the frames ($1 pixels)"
[ "$2" = 0 ] || fail "$2 pixels outside the water change between the frames"
# Waves put the grid on the wave programs: the water is drawn there as on the fixed path (--deny-cap 10), over
# the same rows, neither black nor see-through.
sed 's/Wave = 0.0, 0.0;/Wave = 0.001, 0.001;/' flat.txt >waves.txt
"$tool" scene render waves.txt waves.tga --size 160x120 >waves.out 2>&1 || fail "render waves: $(cat waves.out)"
"$tool" scene render waves.txt fixed.tga --size 160x120 --deny-cap 10 >fixed.out 2>&1 || fail "render waves fixed: $(cat fixed.out)"
grep -qx 'water mode 0 programs 1' waves.out || fail "the waves are not on the programs: $(cat waves.out)"
grep -qx 'water mode 0 programs 0' fixed.out || fail "--deny-cap 10 leaves the programs on: $(cat fixed.out)"
decode waves.tga waves.ppm && decode fixed.tga fixed.ppm || { echo "FAILED: netpbm cannot read the wave renders"; exit 1; }
[ "$(ppm_extent waves.ppm 'r + g + b > 0')" = "$(ppm_extent fixed.ppm 'r + g + b > 0')" ] ||
    fail "the water on the programs covers $(ppm_extent waves.ppm 'r + g + b > 0'), on the fixed path $(ppm_extent fixed.ppm 'r + g + b > 0')"
# The same colour too: the plain wave program's lit water is drawn as it is, untinted by the sky cube (the
# configuration's, blue, not white) or any other texture stage.
water_mean() {
    ppm_pixels "$1" | awk -v w=160 -v top="$top" '{ y = int((NR - 1) / w) } y >= top + 2 { r += $1; g += $2; b += $3; n++ }
        END { printf "%.1f %.1f %.1f", r / n, g / n, b / n }'
}
wmean=$(water_mean waves.ppm)
fmean=$(water_mean fixed.ppm)
echo "$wmean $fmean" | awk '{ for (i = 1; i <= 3; i++) if ($i < $(i + 3) * 0.97 - 1 || $i > $(i + 3) * 1.03 + 1) exit 1 }' ||
    fail "the water on the programs has the mean colour $wmean, on the fixed path $fmean"

# Mode 1 against a uniform white cube: dark, flat water looked at across its surface brightens band by band from
# the bottom of the view (looking down) to its far edge (grazing), as the Fresnel weight rises towards one.
ppmmake white 64 64 | ppmtotga -rgb -norle >white.tga 2>/dev/null || fail "netpbm cannot write white.tga"
sed -e 's/materialColor = .*;/materialColor = 0.05, 0.05, 0.05, 1;/' -e 's/"sky[a-z]*\.tga"/"white.tga"/' \
    flat.config.txt >fresnel.config.txt
recipe fresnel.config.txt "0.0, -60.0, 40.0" "" 1 >fresnel.txt
"$tool" scene render fresnel.txt fresnel.tga --size 160x120 >fresnel.out 2>&1 || fail "render mode 1: $(cat fresnel.out)"
grep -qx 'water mode 1 programs 1' fresnel.out || fail "mode 1 is not on the programs: $(cat fresnel.out)"
decode fresnel.tga fresnel.ppm || { echo "FAILED: netpbm cannot read fresnel.tga"; exit 1; }
set -- $(ppm_extent fresnel.ppm 'r + g + b > 0')
ftop=$4
bands=$(ppm_pixels fresnel.ppm | awk -v w=160 -v top="$ftop" '{ y = int((NR - 1) / w) }
    y >= top + 2 { b = int((119 - y) / 10); s[b] += $1 + $2 + $3; n[b]++ }
    END { for (b = 0; n[b] >= 1600; b++) printf "%.1f ", s[b] / n[b] / 3 }')
echo "$bands" | awk '{ if (NF < 5) exit 1; for (i = 2; i <= NF; i++) if ($i <= $(i - 1)) exit 1 }' ||
    fail "the water's bands from the bottom up ($bands) do not brighten towards its far edge"

# Mode 2 with a reflection pass: a red box above dark water shows red in the water where its mirror image lies
# (worked out here through the main camera), and nowhere else in the water.
sed -e 's/materialColor = .*;/materialColor = 0.05, 0.05, 0.05, 1;/' flat.config.txt >mirror.config.txt
recipe mirror.config.txt "0.0, -60.0, 8.0" 'Reflection
{
	Size = 256, 256;
	Height = 0.0;
	FieldOfView = 60.0;
}
Node(box)
{
	Name = redbox;
	Position = 0.0, 10.0, 15.0;
	Color = 1.0, 0.0, 0.0;
	Size = 10.0, 10.0, 10.0;
}' 2 >mirror.txt
"$tool" scene render mirror.txt mirror.tga --size 320x240 --frames 3 >mirror.out 2>&1 || fail "render mode 2: $(cat mirror.out)"
grep -qx 'water mode 2 programs 1' mirror.out || fail "mode 2 is not on the programs: $(cat mirror.out)"
decode mirror.tga mirror.ppm || { echo "FAILED: netpbm cannot read mirror.tga"; exit 1; }
# The screen rectangle (x0 x1 y0 y1, rows from the top) of the box between heights z0 and z1.
box_on_screen() {
    awk -v z0="$1" -v z1="$2" 'BEGIN {
        px = 0; py = -60; pz = 8
        fx = -px; fy = -py; fz = -pz; l = sqrt(fx * fx + fy * fy + fz * fz); fx /= l; fy /= l; fz /= l
        rx = fy; ry = -fx; l = sqrt(rx * rx + ry * ry); rx /= l; ry /= l
        ux = ry * fz; uy = -rx * fz; uz = rx * fy - ry * fx
        t = sin(0.5235988) / cos(0.5235988); aspect = 320 / 240
        x0 = 1e9; x1 = -1e9; y0 = 1e9; y1 = -1e9
        for (i = 0; i < 8; i++) {
            cx = (i % 2 ? 5 : -5) - px; cy = (int(i / 2) % 2 ? 15 : 5) - py; cz = (int(i / 4) ? z1 : z0) - pz
            ex = cx * rx + cy * ry; ey = cx * ux + cy * uy + cz * uz; ez = cx * fx + cy * fy + cz * fz
            X = (ex / (ez * t * aspect) * 0.5 + 0.5) * 320; Y = (0.5 - ey / (ez * t) * 0.5) * 240
            if (X < x0) x0 = X; if (X > x1) x1 = X; if (Y < y0) y0 = Y; if (Y > y1) y1 = Y
        }
        printf "%d %d %d %d", x0, x1, y0, y1 }'
}
set -- $(box_on_screen 10 20)
boxBottom=$4
set -- $(box_on_screen -20 -10)
counts=$(ppm_pixels mirror.ppm | awk -v w=320 -v below="$boxBottom" -v x0="$1" -v x1="$2" -v y0="$3" -v y1="$4" '
    { x = (NR - 1) % w; y = int((NR - 1) / w); red = $1 > $2 + 20 && $1 > 30 }
    x > x0 + 2 && x < x1 - 2 && y > y0 + 2 && y < y1 - 2 { inside++; if (red) redInside++ }
    y > below + 2 && (x < x0 - 2 || x > x1 + 2 || y < y0 - 2 || y > y1 + 2) && red { redElsewhere++ }
    END { print inside + 0, redInside + 0, redElsewhere + 0 }')
set -- $counts
[ "$1" -gt 200 ] && [ "$2" -ge $(($1 * 9 / 10)) ] ||
    fail "the box's mirror image in the water is red at $2 of its $1 pixels"
[ "$3" = 0 ] || fail "$3 pixels of the water outside the box's mirror image are red"
exit $((failures > 0))
