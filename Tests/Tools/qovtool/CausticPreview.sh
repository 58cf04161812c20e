#!/bin/bash
# CausticPreview.sh QOVTOOL DATA: the water's caustics on OpenGL (under an X server). The preview camera sits under
# Tremor's river looking down at the caustic rock on its bed; two previews half a second apart show other caustic
# frames, so they differ where the rock is and nowhere else. With the rock taking no caustics the two are equal.
# Each picture is read by netpbm and by our own reader.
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

# fixture NAME [plain|norock]: the data with the preview camera 2 m under the water, 5 m south of the rock and
# looking down at it steeply enough that the rippling surface stays out of view. "plain": the rock takes no
# caustics; "norock": no rock at all (what the rock covers in the view).
fixture() {
    mkdir -p "$work/$1"
    copy_data "$data" "$work/$1/"
    local level="$work/$1/Levels/Samples/Tremor.level"
    sed -i -e 's/^\tPreviewPosition = .*/\tPreviewPosition = 20.0, -25.0, -17.0;/' \
        -e 's/^\tPreviewFocus = .*/\tPreviewFocus = 20.0, -20.0, -20.0;/' "$level"
    grep -qP "^\tNode\(riverbedrock\)" "$level" || fail "$1: Tremor has no caustic rock"
    case "${2:-}" in
        plain) sed -i '/^Type(riverbedrock)$/,/^}$/{/^\tCaustic = /d}' "$work/$1/Objects/scenery.object.txt" ;;
        norock) sed -i '/^\tNode(riverbedrock)/d' "$level" ;;
    esac
    return 0
}
fixture caustic
fixture plain plain
fixture norock norock
grep -qP "^\tCaustic = " "$work/plain/Objects/scenery.object.txt" && fail "plain: the rock still takes the caustics"

# shot NAME DATA TIME: a preview at noon (the caustics' brightest) after TIME seconds, decoded by netpbm
# (NAME.ppm) and by our reader (NAME.own.ppm, our BMP of it). The window is no larger than the picture: every
# frame of the run is drawn in it, which Mesa's software renderer on one thread under the sanitizers does slowly.
shot() {
    local name=$1 folder=$2 time=$3
    "$tool" preview --data "$folder" --pack Samples --level Tremor --size 160x120 --daytime 0.5 --time "$time" \
        --out "$work/$name.tga" --log "$work/$name.log" -Width=160 -Height=120 || fail "$name: exit status $?"
    decode "$work/$name.tga" "$work/$name.ppm" || fail "$name: netpbm cannot read it"
    "$tool" image convert "$work/$name.tga" "$work/$name.bmp" >/dev/null || fail "$name: our reader cannot read it"
    decode "$work/$name.bmp" "$work/$name.own.ppm" || fail "$name: netpbm cannot read our BMP"
}
# Tremor shows a caustic frame for 0.1 s: half a second later the rock shows a frame four or five further on.
frames=""
for time in 0.2 0.7; do
    frames+=" $("$tool" world --data "$work/caustic" --pack Samples --level Tremor --time "$time" |
        awk '$1 == "caustic" { print $2 }')"
done
read -r first second <<<"$frames"
[ -n "${second:-}" ] && [ $(((second - first + 32) % 32)) -ge 4 ] && [ $(((second - first + 32) % 32)) -le 5 ] ||
    fail "the caustic frames at 0.2 s and 0.7 s:$frames"
shot caustic1 "$work/caustic" 0.2
shot caustic2 "$work/caustic" 0.7
shot plain1 "$work/plain" 0.2
shot plain2 "$work/plain" 0.7
shot norock "$work/norock" 0.2

# changed A B SUFFIX: "N X0 X1 Y0 Y1" of the pixels that differ between two pictures.
changed() {
    pamarith -difference "$work/$1.$3" "$work/$2.$3" >"$work/d.ppm"
    ppm_extent "$work/d.ppm" "r + g + b > 0"
}
for suffix in ppm own.ppm; do
    read -r rock rx0 rx1 ry0 ry1 <<<"$(changed plain1 norock "$suffix")"
    [ "$rock" -ge 1500 ] || fail "($suffix) the rock covers only $rock pixels of the view"
    read -r n x0 x1 y0 y1 <<<"$(changed plain1 plain2 "$suffix")"
    [ "$n" -eq 0 ] || fail "($suffix) without caustics on the rock the view changes in $n pixels"
    read -r n x0 x1 y0 y1 <<<"$(changed caustic1 caustic2 "$suffix")"
    [ "$n" -ge $((rock / 4)) ] || fail "($suffix) the caustics change only $n of the rock's $rock pixels"
    [ "$n" -eq 0 ] || [ "$x0" -ge "$rx0" ] && [ "$x1" -le "$rx1" ] && [ "$y0" -ge "$ry0" ] && [ "$y1" -le "$ry1" ] ||
        fail "($suffix) the change ($x0-$x1, $y0-$y1) leaves the rock ($rx0-$rx1, $ry0-$ry1)"
done
exit $status
