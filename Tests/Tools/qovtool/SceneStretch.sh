#!/bin/bash
# SceneStretch.sh QOVTOOL: a one-metre cable segment rebuilt to 7.3 times its length in a scene on OpenGL, seen from
# the side under a parallel light: its pixels reach every pixel column between its two ends (the copies meet
# without gaps), read by netpbm. A length that is none fails the recipe in one line.
set -u
tool=$1
status=0
fail() { echo "FAIL: $*"; status=1; }
# shellcheck source=Netpbm.sh
. "$(cd "$(dirname "$0")" && pwd)/Netpbm.sh"
work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1

cat >segment.im.recipe.txt <<'RECIPE'
version 1.00
Part(cylinder)
{
	Material = "segment.m.cable";
	Position = 0.5, 0, 0;
	Size = 1.0, 0.25, 0.25;
	Sides = 6;
}
RECIPE
"$tool" mesh gen segment.im.recipe.txt segment.im || fail "mesh gen"

scene() {
    cat <<RECIPE
version 1.00
Camera
{
	Position = 3.65, -14.0, 0.0;
	LookAt = 3.65, 0.0, 0.0;
	FieldOfView = 50.0;
}
ViewPort
{
	ClearColor = 0.0, 0.0, 0.4, 1.0;
}
Ambient = 0.3, 0.3, 0.3;
Node(mesh)
{
	Name = cable;
	File = "segment.im";
	Length = $1;
}
Node(parallel)
{
	Name = sun;
	Orientation = 0.0, 0.70710678, 0.0, 0.70710678;
	Color = 1.0, 1.0, 1.0;
}
RECIPE
}
scene 7.3 >cable.txt
"$tool" scene render cable.txt shot.tga --size 400x300 >out.txt 2>&1 || fail "render: $(cat out.txt)"
decode shot.tga shot.ppm || { fail "netpbm cannot read the picture"; exit 1; }

# The ends' pixel columns (the picture has the aspect that projection assumes).
column() { "$tool" scene project cable.txt "$1" 0 0 | awk '{ printf "%d", $2 * 400 }'; }
x0=$(column 0) x1=$(column 7.3)
[ "$x1" -gt $((x0 + 100)) ] || fail "the ends project to columns $x0 and $x1"
# Member pixels: anything but the clear colour; every column strictly between the ends has one.
member="!(r < 8 && g < 8 && b > 94 && b < 110)"
covered=$(ppm_pixels shot.ppm | awk -v w=400 -v a="$((x0 + 1))" -v b="$((x1 - 1))" "
    { r = \$1; g = \$2; bb = \$3; x = (NR - 1) % w }
    x >= a && x <= b && !(r < 8 && g < 8 && bb > 94 && bb < 110) { seen[x] = 1 }
    END { n = 0; for (c = a; c <= b; ++c) n += (c in seen); print n }")
[ "$covered" -eq $((x1 - x0 - 1)) ] || fail "member pixels in $covered of the $((x1 - x0 - 1)) columns between $x0 and $x1"
# Nothing beyond the far end: the cut piece ends at the length.
beyond=$(ppm_extent shot.ppm "x > $((x1 + 3)) && $member" | cut -d' ' -f1)
[ "$beyond" -eq 0 ] || fail "$beyond member pixels beyond the far end"

# A length below 0 is no length.
scene -1 >bad.txt
if "$tool" scene render bad.txt bad.tga --size 40x20 >out.txt 2>err.txt; then fail "a negative length rendered"; fi
grep -q "bad.txt:.*Length" err.txt || fail "a negative length: $(cat err.txt)"
exit $status
