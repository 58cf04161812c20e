#!/bin/bash
# PackWorld.sh QOVTOOL DATA KEEP: the world around the pack levels, for the first and the last level of every pack.
# `qovtool sky` finds the pack's sky and prints its tracks and layers (a lens flare under the clear skies, none
# under the overcast one); `qovtool heightmap` finds the level's ground, shaped where the gap is; a 640 x 480
# preview on OpenGL, read back with netpbm, shows sky in its top fifth (neither black nor what the same level shows
# without its sky) and textured ground in its lower half (under 30 % black, many colours, and a third of it other
# than without its ground); four meadows lie beside the road, and the wind (and the river where there is water)
# can be heard. The first level of each pack is kept in KEEP as a PNG at noon and at its own time of
# day, to be looked at. With DXT1, DXT3 or DXT5 as the default texture format the first level looks as with the
# default within what the block formats lose (the DXT1 sky once drew a flat grey: the haze band, the clouds and the
# water lost their alpha), and the log names each semitransparent texture DXT1 leaves uncompressed, once.
# `qovtool level build` writes the same bytes twice over.
set -u
tool=$1
data=$(cd "$2" && pwd)
keep=$3
recipe=$(cd "$(dirname "$0")/../../.." && pwd)/Data/Levels/levels.recipe.txt
status=0
fail() { echo "FAIL: $*"; status=1; }
# shellcheck source=Netpbm.sh
. "$(cd "$(dirname "$0")" && pwd)/Netpbm.sh"

work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT
mkdir -p "$keep"

# A copy of the data whose levels lose their sky or their ground: what a level looks like without them.
mkdir -p "$work/bare"
ln -s "$data"/* "$work/bare/" && rm "$work/bare/Levels" || fail "the bare data's links"
cp -r "$data/Levels" "$work/bare/"
for level in "$work"/bare/Levels/*/*.level; do
    sed -i -e '/^\tSky = /d' -e '/^\tNode(ground)$/,/^\t}$/d' "$level"
done

# stats PPM Y0 Y1: "BLACK COLOURS R G B" for the rows Y0 to Y1 - 1: the share of black pixels in per cent, the
# number of distinct colours and the mean colour.
stats() {
    local w
    w=$(ppm_size "$1" | cut -d' ' -f1)
    ppm_pixels "$1" | awk -v w="$w" -v y0="$2" -v y1="$3" '
        { y = int((NR - 1) / w) }
        y >= y0 && y < y1 { n++; if ($1 < 24 && $2 < 24 && $3 < 24) black++
                            if (!seen[$0]++) colours++; r += $1; g += $2; b += $3 }
        END { printf "%d %d %d %d %d\n", 100 * black / n, colours, r / n, g / n, b / n }'
}

# preview DATA PACK LEVEL NAME [ARGS...]: the level's preview as NAME.ppm.
preview() {
    local folder=$1 pack=$2 level=$3 name=$4
    shift 4
    "$tool" preview --data "$folder" --pack "$pack" --level "$level" --out "$work/$name.tga" --size 640x480 "$@" \
        >/dev/null || { fail "$name: preview exit status $?"; return 1; }
    decode "$work/$name.tga" "$work/$name.ppm" || { fail "$name: netpbm cannot read the preview"; return 1; }
}

# check_level PACK NUMBER FIRST SKY TIME: every check of one level; its failures are printed as FAIL lines.
check_level() {
    local pack=$1 number=$2 first=$3 sky=$4 time=$5
    local level=$pack$number out shaped black colours r g b br bg bb changed
    grep -qx "	Sky = \"$sky\";" "$data/Levels/$pack/$level.level" || fail "$level: not under the sky \"$sky\""
    grep -qx "	DayTime = $time;" "$data/Levels/$pack/$level.level" || fail "$level: not at the time of day $time"

    out=$("$tool" sky --data "$data" --pack "$pack" --level "$level" 2>&1) || fail "$level: sky exit status $?"
    for line in "^limits " "^SkyAmbient [0-9.]+ " "^SceneAmbient [0-9.]+ " "^fog air 1 " "^WaterColor [0-9.]+ " \
                "^sun " "^layer dome$" "^layer sun$"; do
        grep -Eq "$line" <<<"$out" || fail "$level: no \"$line\" in the sky: $out"
    done
    if [ "$sky" = overcast ]; then
        grep -q "^layer flare$" <<<"$out" && fail "$level: a lens flare under the overcast sky"
    else
        grep -q "^layer flare$" <<<"$out" || fail "$level: no lens flare under the clear sky \"$sky\""
    fi

    out=$("$tool" heightmap --data "$data" --pack "$pack" --level "$level" 2>&1) ||
        fail "$level: heightmap exit status $?"
    [ "$(grep -c '^chunk ' <<<"$out")" -eq 64 ] || fail "$level: the ground is not 64 chunks: $(head -3 <<<"$out")"
    # The gap's walls and the hills break the middle chunks into many points; a flat plain has 4 a chunk.
    shaped=$(awk '$1 == "chunk" && $5 > 4 { n++ } END { print n + 0 }' <<<"$out")
    [ "$shaped" -ge 8 ] || fail "$level: only $shaped chunks of the ground have a shape"

    # Four meadow strips on the banks, off the road between y 0 and 10.
    out=$("$tool" grass --data "$data" --pack "$pack" --level "$level" --seed 1 2>&1)
    [ "$(grep -c '^patch ' <<<"$out")" -eq 4 ] || fail "$level: not four meadows: $out"
    awk '$1 == "patch" && $7 > -10 && $7 < 20 { bad = 1 } END { exit bad }' <<<"$out" ||
        fail "$level: a meadow on the road: $out"

    # The wind always; the river where there is water.
    out=$("$tool" loadtest --data "$data" --pack "$pack" --level "$level" --max-time 2 \
          --sound-out "$work/sound-$level.wav" 2>&1)
    grep -q "^qovtool: ambient Wind: plays at gain" <<<"$out" || fail "$level: no wind: $out"
    if grep -q "^	Node(water)$" "$data/Levels/$pack/$level.level"; then
        grep -q "^qovtool: ambient River: plays at gain" <<<"$out" || fail "$level: no river: $out"
    else
        grep -q "ambient River" <<<"$out" && fail "$level: a river in a dry gap: $out"
    fi

    preview "$data" "$pack" "$level" "$level" || return
    preview "$work/bare" "$pack" "$level" "$level-bare" || return
    read -r black colours r g b <<<"$(stats "$work/$level.ppm" 0 96)"
    read -r _ _ br bg bb <<<"$(stats "$work/$level-bare.ppm" 0 96)"
    [ "$black" -lt 5 ] || fail "$level: $black % of the top fifth is black"
    [ $(((r - br) * (r - br) + (g - bg) * (g - bg) + (b - bb) * (b - bb))) -ge 400 ] ||
        fail "$level: the top fifth ($r $g $b) looks as without a sky ($br $bg $bb)"
    read -r black colours r g b <<<"$(stats "$work/$level.ppm" 240 480)"
    [ "$black" -lt 30 ] || fail "$level: $black % of the lower half is black"
    [ "$colours" -ge 200 ] || fail "$level: the lower half has only $colours colours"
    pamarith -difference "$work/$level.ppm" "$work/$level-bare.ppm" >"$work/difference-$level.ppm"
    read -r changed _ <<<"$(ppm_extent "$work/difference-$level.ppm" "y >= 240 && r + g + b > 0")"
    [ "$changed" -ge $((640 * 240 * 30 / 100)) ] ||
        fail "$level: without its ground only $changed pixels of the lower half change"

    if [ "$number" = "$first" ]; then
        preview "$data" "$pack" "$level" "$level-noon" --daytime 0.5 || return
        pnmtopng "$work/$level.ppm" >"$keep/$level-own.png" 2>/dev/null || fail "$level: pnmtopng"
        pnmtopng "$work/$level-noon.ppm" >"$keep/$level-noon.png" 2>/dev/null || fail "$level: pnmtopng"
        check_block_formats "$pack" "$level"
    fi
}

# check_block_formats PACK LEVEL: the level's preview with each block format as the default against the one with
# the default format. The formats keep 5, 6 and 5 bits of a block's two end colours and mix the rest from them, and
# the driver filters the blocks: a few steps of difference on average, never a part of the picture off by much.
check_block_formats() {
    local pack=$1 level=$2 format mean band far told
    for format in DXT1 DXT3 DXT5; do
        preview "$data" "$pack" "$level" "$level-$format" -DefaultTextureFormat=$format \
            --log "$work/$level-$format.log" || return
        pamarith -difference "$work/$level.ppm" "$work/$level-$format.ppm" >"$work/difference-$level-$format.ppm"
        mean=$(pamsumm -mean -brief "$work/difference-$level-$format.ppm")
        band=$(pamcut -top 0 -height 96 "$work/difference-$level-$format.ppm" | pamsumm -mean -brief)
        read -r far _ <<<"$(ppm_extent "$work/difference-$level-$format.ppm" "r > 48 || g > 48 || b > 48")"
        awk -v m="${mean:-255}" -v b="${band:-255}" 'BEGIN { exit m <= 3 && b <= 4 ? 0 : 1 }' ||
            fail "$level in $format: a channel differs from the default format's picture by $mean on average," \
                 "by $band in the sky's top fifth"
        [ "${far:-307200}" -le $((640 * 480 / 200)) ] ||
            fail "$level in $format: $far pixels differ from the default format's picture by more than 48"
    done
    # The haze band round the horizon is semitransparent under every sky: DXT1 leaves it as it is, and says so.
    told=$(grep -c "Models/skyhaze.tga-tex: block format 10 cannot hold its semitransparent alpha" "$work/$level-DXT1.log")
    [ "$told" -eq 1 ] || fail "$level in DXT1: the log tells $told times that the haze band stays uncompressed"
    grep -q "semitransparent alpha" "$work/$level-DXT5.log" &&
        fail "$level in DXT5: the log says a texture stays uncompressed: $(grep -m1 "semitransparent" "$work/$level-DXT5.log")"
    pnmtopng "$work/$level-DXT1.ppm" >"$keep/$level-dxt1.png" 2>/dev/null || fail "$level: pnmtopng"
}

# The levels are checked side by side, each into a log of its own, printed in order once all are done.
levels=()
for entry in "Tutorial 1 4 day 0.45" "Easy 1 5 day 0.45" "Medium 1 6 morning 0.3" "Hard 1 6 dusk 0.7" \
             "Complex 1 5 overcast 0.5"; do
    read -r pack first last sky time <<<"$entry"
    for number in "$first" "$last"; do
        check_level "$pack" "$number" "$first" "$sky" "$time" >"$work/check-$pack$number.txt" 2>&1 &
        levels+=("$pack$number")
    done
done
wait
for level in "${levels[@]}"; do
    cat "$work/check-$level.txt"
    grep -q "^FAIL" "$work/check-$level.txt" && status=1
done
# At its own time of day a dusk level is darker and warmer than at noon.
read -r _ _ r g b <<<"$(stats "$work/Hard1.ppm" 0 96)"
read -r _ _ nr ng nb <<<"$(stats "$work/Hard1-noon.ppm" 0 96)"
[ $((r - b)) -gt $((nr - nb)) ] && [ $((r + g + b)) -lt $((nr + ng + nb)) ] ||
    fail "Hard1: the dusk sky ($r $g $b) is not darker and warmer than at noon ($nr $ng $nb)"

# The levels are made the same, byte for byte, every time.
for k in 1 2; do
    mkdir -p "$work/build$k/Objects"
    cp "$data/Objects/materials.object.txt" "$work/build$k/Objects/"
    "$tool" level build "$recipe" --data "$work/build$k" \
        --solutions "$work/solutions$k" || fail "level build $k: exit status $?"
done
diff -r "$work/build1" "$work/build2" >/dev/null || fail "two level builds differ"
diff -r "$work/solutions1" "$work/solutions2" >/dev/null || fail "two builds' reference designs differ"
for f in Levels/Easy/Easy1.level Levels/Easy/Easy1.landscape Objects/Sites/Easy1.sounds.txt; do
    cmp -s "$work/build1/$f" "$data/$f" || fail "$f: the build's differs from a fresh one"
done
exit $status
