#!/bin/bash
# Gf4BridgeScene.sh QOVTOOL: the GeForce4-class bridge material in a scene on Mesa (whose texts run through the
# texture-program back end): a row of 13 beams, the middle one across x = 0, drawn as the reflection pass draws.
# The material discards the pixels behind the plane itself: exactly those the display's clip plane removes from
# the bridge material's row. Pictures are read with netpbm.
set -u
tool=$1
# shellcheck source=Netpbm.sh
. "$(cd "$(dirname "$0")" && pwd)/Netpbm.sh"
work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
status=0
fail() { echo "FAIL: $*"; status=1; }

# recipe NAME MATERIAL REFLECT
recipe() {
    cat >"$1.txt" <<RECIPE
version 1.00
Camera
{
	Position = 0.0, -9.0, 4.0;
	LookAt = 0.0, 0.0, 0.0;
	FieldOfView = 70.0;
}
ViewPort
{
	ClearColor = 0.0, 0.0, 0.4, 1.0;
}
Ambient = 0.25, 0.25, 0.25;
Node(bridge)
{
	Pieces = 13;
	Material = "$2";
	Reflect = $3;
}
Node(parallel) { Name = sun; Color = 0.8, 0.8, 0.8; }
RECIPE
    "$tool" scene render "$1.txt" "$1.tga" --size 320x240 >"$1.out" 2>&1 || fail "$1: $(cat "$1.out")"
    decode "$1.tga" "$1.ppm" || fail "$1: netpbm cannot read the picture"
}
drawn="!(r < 4 && g < 4 && b > 98 && b < 106)"

recipe gf4-plain gf4bridge 0
recipe gf4-reflect gf4bridge 1
recipe bridge-reflect bridge 1
plane=$("$tool" scene project bridge-reflect.txt 0 -0.25 0 2>/dev/null | awk '{ printf "%d", $2 * 320 }')

read -r n x0 x1 _ <<<"$(ppm_extent gf4-plain.ppm "$drawn")"
[ "$n" -gt 500 ] && [ "$x0" -lt $((plane - 100)) ] || fail "the whole row is not drawn: $n pixels from $x0 to $x1"
read -r n x0 x1 _ <<<"$(ppm_extent gf4-reflect.ppm "$drawn")"
[ "$n" -gt 200 ] || fail "reflection: $n pixels drawn"
[ "$x0" -ge $((plane - 1)) ] && [ "$x0" -le $((plane + 1)) ] || fail "reflection: drawn from column $x0, the plane is at $plane"
# Pixel for pixel where the bridge material's row is drawn with the clip plane.
read -r m y0 y1 _ <<<"$(ppm_extent bridge-reflect.ppm "$drawn")"
[ "$y0" -ge $((x0 - 1)) ] && [ "$y0" -le $((x0 + 1)) ] && [ "$y1" -ge $((x1 - 1)) ] && [ "$y1" -le $((x1 + 1)) ] ||
    fail "reflection: columns $x0 to $x1, the clipped bridge's $y0 to $y1"
awk -v a="$n" -v b="$m" 'BEGIN { d = a - b; exit !(d < 0.02 * b && -d < 0.02 * b) }' ||
    fail "reflection: $n pixels against the clipped bridge's $m"
exit $status
