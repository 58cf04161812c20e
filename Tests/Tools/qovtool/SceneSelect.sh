#!/bin/bash
# qovtool scene select: the editor's box selection dragged over a recipe's view on the null display.
set -u
tool=$1
work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }

cat >front.txt <<'RECIPE'
version 1.00
// The design plane seen square on from 50 in front, z up.
Camera
{
	Position = 0.0, -50.0, 0.0;
	LookAt = 0.0, 0.0, 0.0;
	Up = 0.0, 0.0, 1.0;
	FieldOfView = 60.0;
}
RECIPE

# |a - b| within a millionth of the larger.
close() { awk -v a="$1" -v b="$2" 'BEGIN { d = a - b; if (d < 0) d = -d; m = (a < 0 ? -a : a); n = (b < 0 ? -b : b); if (n > m) m = n; exit !(d <= 1e-6 * (m > 1 ? m : 1)) }'; }

# A drag symmetric about the centre of a 640 x 480 window: the plane (y = -0.5) lies 49.5 in front of the camera,
# so a pixel offset p from the centre is p / (H / 2) * 49.5 * tan(fov / 2) along the plane, on both axes.
out=$("$tool" scene select front.txt --from 220,160 --to 420,320) || fail "select: exit $?"
set -- $(echo "$out" | head -1)
[ "$1" = bounds ] || fail "no bounds line: $out"
half_x=$(awk 'BEGIN { printf "%.9g", 100 / 240 * 49.5 * sin(3.14159265358979 / 6) / cos(3.14159265358979 / 6) }')
half_z=$(awk 'BEGIN { printf "%.9g", 80 / 240 * 49.5 * sin(3.14159265358979 / 6) / cos(3.14159265358979 / 6) }')
close "$2" "-$half_x" || fail "x0 $2, not -$half_x"
close "$5" "$half_x" || fail "x1 $5, not $half_x"
close "$4" "-$half_z" || fail "z0 $4, not -$half_z"
close "$7" "$half_z" || fail "z1 $7, not $half_z"
[ "$3" = -0.5 ] && [ "$6" = 10.5 ] || fail "y from -0.5 to 10.5: $3 $6"
[ "$(echo "$out" | sed -n 2p)" = "boxes shown" ] || fail "a large drag shows the boxes: $out"

# A click: no boxes, a box of no width or depth at the point.
out=$("$tool" scene select front.txt --from 300,200 --to 300,200) || fail "click: exit $?"
set -- $(echo "$out" | head -1)
[ "$2" = "$5" ] && [ "$4" = "$7" ] || fail "a click spans nothing: $out"
[ "$(echo "$out" | sed -n 2p)" = "boxes hidden" ] || fail "a click shows no boxes: $out"

# The plane and depth as given.
out=$("$tool" scene select front.txt --from 0,0 --to 639,479 --plane-y 2 --depth -3 --size 320x240) || fail "given plane: exit $?"
set -- $(echo "$out" | head -1)
# A negative depth reaches below the plane.
[ "$3" = -1 ] && [ "$6" = 2 ] || fail "y from 2 over -3: $out"

# Bad arguments: one line, a non-zero exit.
for args in "--from 1,2" "--from 1 --to 2,3" "--from 1,2 --to 3,4 --depth 0" "--from 1,2 --to 3,4 --size 0x9" \
    "--from 1,2 --to 3,4 --what"; do
    # shellcheck disable=SC2086
    if "$tool" scene select front.txt $args >out.txt 2>err.txt; then fail "$args: accepted"; fi
    [ "$(wc -l <err.txt)" -eq 1 ] || fail "$args: $(cat err.txt)"
done
if "$tool" scene select missing.txt --from 1,2 --to 3,4 >out.txt 2>err.txt; then fail "a missing recipe: accepted"; fi
exit $((failures > 0))
