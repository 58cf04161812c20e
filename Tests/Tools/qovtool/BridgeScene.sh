#!/bin/bash
# qovtool scene with "bridge" nodes, under a virtual X server on Mesa: a row of beams drawn with the bridge
# material looks the same drawn one piece a call and in batches, paints its stress colour, is lit from the side its
# faces turn to, brightens only where a spot light's cone falls, and keeps one side of x = 0 in the reflection
# pass. Pictures are read with netpbm.
set -u
tool=$1
# shellcheck source=Netpbm.sh
. "$(cd "$(dirname "$0")" && pwd)/Netpbm.sh"
export ASAN_OPTIONS="${ASAN_OPTIONS:-}${ASAN_OPTIONS:+:}detect_leaks=0"
work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }
W=320
# The pictures keep the 4:3 of the projections (scene project sizes its view 640 x 480).
H=240

# recipe NAME BATCH STRESS SELECT REFLECT LIGHTS: a row of 14 beams (1 m long, 1.5 m apart, centred on x = 0).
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
	Pieces = 14;
	Batch = $2;
	Stress = $3;
	Value = 0;
	Select = $4;
	Reflect = $5;
}
$6
RECIPE
}
SUN='Node(parallel) { Name = sun; Color = 0.8, 0.8, 0.8; }'
# Straight down onto piece 9 (x = 3.75), a narrow cone.
SPOT='Node(spot) { Name = lamp; Position = 3.75, 0.0, 2.0; Range = 6.0; Cutoff = 12.0; Color = 1.0, 1.0, 1.0; }'

render() {
    "$tool" scene render "$1.txt" "$1.tga" --size ${W}x${H} >"$1.out" 2>&1 || fail "$1: $(cat "$1.out")"
    decode "$1.tga" "$1.ppm" || fail "$1: netpbm cannot read the picture"
}

# The pixel of a world point: "X Y" from the top left.
at() {
    "$tool" scene project "$1.txt" "$2" "$3" "$4" 2>/dev/null |
        awk -v w=$W -v h=$H '{ printf "%d %d", $2 * w, (1 - $3) * h }'
}
# "R G B" of a world point in a rendered picture.
colour_at() {
    local xy
    xy=$(at "$1" "$2" "$3" "$4")
    ppm_pixel "$1.ppm" ${xy% *} ${xy#* }
}
near() { # "R G B" "R G B" tolerance
    echo "$1 $2" | awk -v t="$3" '{ exit ($1 - $4 > t || $4 - $1 > t || $2 - $5 > t || $5 - $2 > t || $3 - $6 > t || $6 - $3 > t) }'
}
brightness() { echo "$1" | awk '{ print $1 + $2 + $3 }'; }
# The centre x of piece i (0 to 13): the row starts at -10.5 + 0.25.
piece_x() { awk -v i="$1" 'BEGIN { printf "%.3f", -10.25 + 1.5 * i + 0.5 }'; }

recipe single 0 0 0 0 "$SUN"
recipe batched 1 0 0 0 "$SUN"
render single
render batched
max=$(pamarith -difference single.ppm batched.ppm 2>/dev/null | pamsumm -max -brief 2>/dev/null)
[ -n "$max" ] && [ "${max%.*}" -le 2 ] || fail "batched and single draws differ (largest difference ${max:-unknown})"
# Something was drawn: the row is not all background.
[ "$(ppm_extent single.ppm '!(r == 0 && g == 0 && b == 102)' | cut -d' ' -f1)" -gt 500 ] || fail "no beams drawn"

# Faces turned to the sun (straight down) are brighter than faces turned away from it.
top=$(colour_at single "$(piece_x 6)" 0.0 0.25)
front=$(colour_at single "$(piece_x 6)" -0.25 -0.05)
[ "$(brightness "$top")" -gt $(($(brightness "$front") + 60)) ] || fail "lit top $top not brighter than the side $front"

# The stress display at stress 0: half texture (white), half green, on every face, in batches too.
for batch in 0 1; do
    recipe "stress$batch" "$batch" 1 0 0 "$SUN"
    render "stress$batch"
    for i in 0 6 13; do
        got=$(colour_at "stress$batch" "$(piece_x "$i")" -0.25 0.0)
        near "$got" "128 255 128" 3 || fail "stress colour of piece $i (batch $batch): $got"
    done
done

# A spot light brightens the piece in its cone and leaves the others as they were.
recipe nospot 0 0 0 0 ""
recipe spot 0 0 0 0 "$SPOT"
render nospot
render spot
inside_before=$(colour_at nospot "$(piece_x 9)" 0.0 0.25)
inside=$(colour_at spot "$(piece_x 9)" 0.0 0.25)
[ "$(brightness "$inside")" -gt $(($(brightness "$inside_before") + 60)) ] ||
    fail "the piece under the spot light: $inside, without it $inside_before"
for i in 0 3 12; do
    before=$(colour_at nospot "$(piece_x "$i")" 0.0 0.25)
    after=$(colour_at spot "$(piece_x "$i")" 0.0 0.25)
    near "$before" "$after" 2 || fail "piece $i outside the cone changed: $before -> $after"
done

# The reflection pass clips at x = 0: only the pieces on the +x side remain, batched or not.
for batch in 0 1; do
    recipe "reflect$batch" "$batch" 0 0 1 "$SUN"
    render "reflect$batch"
    left=$(colour_at "reflect$batch" "$(piece_x 2)" -0.25 0.0)
    right=$(colour_at "reflect$batch" "$(piece_x 11)" -0.25 0.0)
    near "$left" "0 0 102" 2 || fail "reflection (batch $batch): a piece at x < 0 remains: $left"
    near "$right" "0 0 102" 2 && fail "reflection (batch $batch): the piece at x > 0 is gone"
done

# Every second piece selected: drawn bright, the others lit as before.
recipe select 0 0 1 0 "$SUN"
render select
sel=$(colour_at select "$(piece_x 1)" -0.25 0.0)
unsel=$(colour_at select "$(piece_x 2)" -0.25 0.0)
[ "$(brightness "$sel")" -gt $(($(brightness "$unsel") + 100)) ] || fail "selected $sel not brighter than $unsel"

exit $((failures > 0))
