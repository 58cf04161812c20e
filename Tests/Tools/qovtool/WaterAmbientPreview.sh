#!/bin/bash
# WaterAmbientPreview.sh QOVTOOL DATA: the game's reflecting water over the day on OpenGL. The first Easy level's
# river, seen in its preview at noon and at midnight with the reflection on, is lit by the water ambient its sky
# sets: at night the water keeps at most a tenth of its noon brightness (with the material's own ambient it stayed
# at about a ninth). Read by netpbm.
set -u
tool=$1
data=$2
status=0
fail() { echo "FAIL: $*"; status=1; }
# shellcheck source=Netpbm.sh
. "$(cd "$(dirname "$0")" && pwd)/Netpbm.sh"

work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT
# The mean grey of a patch of the river in the preview at the time of day.
river() {
    "$tool" preview --data "$data" --pack Easy --level Easy1 --out "$work/$1.tga" --daytime "$1" --reflection 1 ||
        { fail "$1: exit status $?"; return 1; }
    decode "$work/$1.tga" "$work/$1.ppm" || { fail "$1: netpbm cannot read it"; return 1; }
    pnmcut 150 180 20 20 "$work/$1.ppm" | ppmtopgm | pamsumm -mean -brief | awk '{ printf "%d\n", $1 }'
}
noon=$(river 0.5)
night=$(river 0.0)
[ -n "$noon" ] && [ -n "$night" ] || fail "no river read"
[ "${noon:-0}" -gt 40 ] || fail "the river at noon is dark ($noon)"
[ $((${night:-999} * 10)) -le "${noon:-0}" ] || fail "the river at night ($night) is not much darker than at noon ($noon)"
exit $status
