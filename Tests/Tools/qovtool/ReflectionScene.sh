#!/bin/bash
# qovtool scene render with a "Reflection" entry, under a virtual X server: the red box above the water shows in
# the reflection texture exactly where the mirrored camera sees it (worked out here from the camera's placement),
# nowhere else, with its black clear colour on the texture's border (the main view clears to blue, so a stale
# pixel of the last frame shows); from below the water the texture is the clear colour alone.
set -u
tool=$1
# shellcheck source=Netpbm.sh
. "$(cd "$(dirname "$0")" && pwd)/Netpbm.sh"
work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }

recipe() {
    cat <<RECIPE
version 1.00
Camera
{
	Position = 0.0, -20.0, $1;
	LookAt = 0.0, 0.0, 2.0;
	FieldOfView = 60.0;
}
ViewPort
{
	ClearColor = 0.0, 0.0, 1.0, 1.0;
}
Reflection
{
	Size = 256, 192;
	Height = 0.0;
	FieldOfView = 60.0;
}
Node(box)
{
	Name = redbox;
	Position = 1.0, 2.0, 4.0;
	Color = 1.0, 0.0, 0.0;
	Size = 2.0, 2.0, 2.0;
}
RECIPE
}
recipe 10.0 >above.txt
recipe -5.0 >below.txt

"$tool" scene render above.txt shot.tga --size 320x240 --frames 2 --reflection-out mirror.tga >out.txt 2>err.txt ||
    { echo "FAILED: render: $(cat err.txt)"; exit 1; }
grep -q '^reflection texture_matrix' out.txt || fail "no texture matrix line: $(cat out.txt)"
grep -qx 'reflection viewport 1 1 254 190' out.txt || fail "viewport line: $(grep viewport out.txt)"
grep -qx 'reflection copy 0 48' out.txt || fail "copy line (240 - 190 - 2): $(grep copy out.txt)"
grep -qx 'reflection distance 100' out.txt || fail "distance line: $(grep distance out.txt)"
decode mirror.tga mirror.ppm || { echo "FAILED: netpbm cannot read mirror.tga"; exit 1; }
[ "$(ppm_size mirror.ppm)" = "256 192" ] || fail "the texture is $(ppm_size mirror.ppm), not 256 192"

# The box's corners through the mirrored camera: eye (0, -20, -10) looking at the mirror of the source's
# target, the vertical field of view 60 degrees over the 254 x 190 rectangle at (1, 1), aspect 320 / 240.
expected=$(awk 'BEGIN {
    px = 0; py = -20; pz = 10; tx = 0; ty = 0; tz = 2
    fx = tx - px; fy = ty - py; fz = tz - pz; l = sqrt(fx * fx + fy * fy + fz * fz); fx /= l; fy /= l; fz /= l
    # The source up: right = f x (0, 0, 1), up = right x f.
    rx = fy; ry = -fx; rz = 0; l = sqrt(rx * rx + ry * ry); rx /= l; ry /= l
    ux = ry * fz - rz * fy; uy = rz * fx - rx * fz; uz = rx * fy - ry * fx
    # The mirror: eye and forward reflected in z = 0, up hint (-ux, -uy, uz).
    mz = -pz; gx = fx; gy = fy; gz = -fz; hx = -ux; hy = -uy; hz = uz
    sx = gy * hz - gz * hy; sy = gz * hx - gx * hz; sz = gx * hy - gy * hx
    l = sqrt(sx * sx + sy * sy + sz * sz); sx /= l; sy /= l; sz /= l
    vx = sy * gz - sz * gy; vy = sz * gx - sx * gz; vz = sx * gy - sy * gx
    t = sin(0.5235988) / cos(0.5235988); aspect = 320 / 240
    x0 = 1e9; x1 = -1e9; y0 = 1e9; y1 = -1e9
    for (i = 0; i < 8; i++) {
        cx = (i % 2 ? 2 : 0) - px; cy = (int(i / 2) % 2 ? 3 : 1) - py; cz = (int(i / 4) ? 5 : 3) - mz
        ex = cx * sx + cy * sy + cz * sz; ey = cx * vx + cy * vy + cz * vz; ez = cx * gx + cy * gy + cz * gz
        nx = ex / (ez * t * aspect); ny = ey / (ez * t)
        X = 1 + (nx * 0.5 + 0.5) * 254; Y = 1 + (ny * 0.5 + 0.5) * 190
        if (X < x0) x0 = X; if (X > x1) x1 = X; if (Y < y0) y0 = Y; if (Y > y1) y1 = Y
    }
    # Rows from the top of the picture: the texture counts from its bottom.
    printf "%d %d %d %d", x0, x1, 192 - y1, 192 - y0 }')
set -- $(ppm_extent mirror.ppm 'r > 100 && g < 60 && b < 60')
[ "$1" -gt 20 ] || fail "no red box in the reflection"
read -r ex0 ex1 ey0 ey1 <<<"$expected"
for pair in "$2 $ex0" "$3 $ex1" "$4 $ey0" "$5 $ey1"; do
    set -- $pair
    [ $(($1 - $2)) -le 2 ] && [ $(($2 - $1)) -le 2 ] || fail "the red box's bounds are $(ppm_extent mirror.ppm 'r > 100 && g < 60 && b < 60'), not $expected"
done
# No red outside the expected box (two pixels of slack); the border rows and columns are the clear colour.
outside=$(ppm_pixels mirror.ppm | awk -v w=256 -v x0="$ex0" -v x1="$ex1" -v y0="$ey0" -v y1="$ey1" '
    { x = (NR - 1) % w; y = int((NR - 1) / w) }
    $1 > 100 && $2 < 60 && $3 < 60 && (x < x0 - 2 || x > x1 + 2 || y < y0 - 2 || y > y1 + 2) { n++ } END { print n + 0 }')
[ "$outside" = 0 ] || fail "$outside red pixels lie outside the box's reflection"
border=$(ppm_pixels mirror.ppm | awk -v w=256 -v h=192 '
    { x = (NR - 1) % w; y = int((NR - 1) / w) }
    (x == 0 || y == 0 || x == w - 1 || y == h - 1) && !($1 == 0 && $2 == 0 && $3 == 0) { n++ } END { print n + 0 }')
[ "$border" = 0 ] || fail "$border border pixels are not the clear colour"

# From below the water: the clear colour alone.
"$tool" scene render below.txt below.tga --size 320x240 --frames 2 --reflection-out under.tga >out2.txt 2>err2.txt ||
    fail "render from below: $(cat err2.txt)"
decode under.tga under.ppm || { echo "FAILED: netpbm cannot read under.tga"; exit 1; }
others=$(ppm_pixels under.ppm | awk '!($1 == 0 && $2 == 0 && $3 == 0) { n++ } END { print n + 0 }')
[ "$others" = 0 ] || fail "$others pixels of the reflection from below the water are not the clear colour"
exit $((failures > 0))
