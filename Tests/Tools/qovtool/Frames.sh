#!/bin/bash
# Pictures the right way up, as netpbm decodes them: "files" converts images of either row order between TGA and
# BMP; "gl" (under a virtual X server) renders a red quad above the centre through every scene front end and the
# render kernel's screen dumps, and lights the upper half of a bump-mapped wall with an omni light.
set -u
tool=$1
mode=${2:-files}
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=Netpbm.sh
. "$here/Netpbm.sh"
export ASAN_OPTIONS="${ASAN_OPTIONS:-}${ASAN_OPTIONS:+:}detect_leaks=0"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }

# Bytes of one little-endian 16-bit or 32-bit number, for printf.
le16() { printf '\\%03o\\%03o' $(($1 & 255)) $(($1 >> 8 & 255)); }
le32() { printf '\\%03o\\%03o\\%03o\\%03o' $(($1 & 255)) $(($1 >> 8 & 255)) $(($1 >> 16 & 255)) $(($1 >> 24 & 255)); }

if [ "$mode" = files ]; then
    # A 4 x 4 picture, one colour a row from the top: red, green, blue, white (stored blue, green, red).
    colours=('\0\0\377' '\0\377\0' '\377\0\0' '\377\377\377')
    expected=("255 0 0" "0 255 0" "0 0 255" "255 255 255")
    # picture_rows ORDER BYTES-AFTER-EACH-PIXEL: the rows top first ("down") or bottom first ("up").
    picture_rows() {
        local order=$1 extra=$2 rows=(0 1 2 3) row
        [ "$order" = up ] && rows=(3 2 1 0)
        for row in "${rows[@]}"; do
            for _ in 1 2 3 4; do printf "${colours[$row]}$extra"; done
        done
    }
    tga_header() { printf "\\0\\0\\2\\0\\0\\0\\0\\0\\0\\0\\0\\0$(le16 4)$(le16 4)\\$(printf %03o "$1")\\$(printf %03o "$2")"; }
    bmp_header() {
        printf "BM$(le32 $((54 + 48)))\\0\\0\\0\\0$(le32 54)$(le32 40)$(le32 4)$(le32 "$1")\\1\\0\\30\\0"
        printf "\\0\\0\\0\\0$(le32 48)\\0\\0\\0\\0\\0\\0\\0\\0\\0\\0\\0\\0\\0\\0\\0\\0"
    }
    { tga_header 32 40; picture_rows down '\377'; } >topleft.tga      # descriptor 0x28: top-left, 8 alpha bits
    { tga_header 24 0; picture_rows up ''; } >bottomleft.tga         # descriptor 0: bottom-left
    { bmp_header -4; picture_rows down ''; } >topdown.bmp            # a negative height: rows top first
    { bmp_header 4; picture_rows up ''; } >bottomup.bmp

    # upright IMAGE WHAT: netpbm sees the four rows in their order from the top.
    upright() {
        local image=$1 what=$2 y got
        decode "$image" "$image.ppm" || { fail "$what: netpbm cannot read $image"; return; }
        [ "$(ppm_size "$image.ppm")" = "4 4" ] || { fail "$what: size $(ppm_size "$image.ppm")"; return; }
        for y in 0 1 2 3; do
            got=$(ppm_pixel "$image.ppm" 1 "$y")
            [ "$got" = "${expected[$y]}" ] || fail "$what: row $y is $got, not ${expected[$y]}"
        done
    }
    for source in topleft.tga bottomleft.tga topdown.bmp bottomup.bmp; do
        upright "$source" "the fixture $source"
        for out in tga bmp; do
            "$tool" image convert "$source" "from-${source%.*}.$out" 2>err.txt || fail "convert $source to $out: $(cat err.txt)"
            upright "from-${source%.*}.$out" "$source to $out"
            # And back through the engine's reader: a second conversion keeps the top at the top.
            for again in tga bmp; do
                "$tool" image convert "from-${source%.*}.$out" "again.$again" 2>err.txt || fail "convert again: $(cat err.txt)"
                upright "again.$again" "$source to $out to $again"
            done
        done
    done
    # What the writers state: TGA a bottom-left origin (descriptor 0) over 32-bit pixels, BMP a top-down height.
    [ "$(od -An -tu1 -j17 -N1 from-topleft.tga | tr -d ' ')" = 0 ] || fail "the TGA writer's descriptor"
    [ "$(od -An -td4 -j22 -N4 from-topleft.bmp | tr -d ' ')" = -4 ] || fail "the BMP writer's height"
    exit $((failures > 0))
fi

run() { "$@" >out.txt 2>&1 || fail "$*: $(cat out.txt)"; }
# above IMAGE WHAT W H: the red pixels of the frame lie in its upper half, centred across, and there are many.
above() {
    local image=$1 what=$2 w=$3 h=$4 extent
    decode "$image" "$image.ppm" || { fail "$what: netpbm cannot read $image"; return; }
    [ "$(ppm_size "$image.ppm")" = "$w $h" ] || { fail "$what: size $(ppm_size "$image.ppm")"; return; }
    extent=$(ppm_extent "$image.ppm" 'r > 200 && g < 50 && b < 50')
    echo "$extent" | awk -v w="$w" -v h="$h" '{ exit !($1 >= 40 && $5 < h / 2 && $2 < w / 2 && $3 >= w / 2) }' ||
        fail "$what: the red quad (count, x0, x1, y0, y1) is at $extent, not in the upper half"
}

# materials render: the camera at the origin looks along -Z, +Y up.
cat >up.scene.txt <<'SCENE'
version 1.00
Size = 64,48;
ClearColor = 0,0,0,1;
FieldOfView = 60;
Item
{
  Material = "red.notex";
  Color = 1,0,0,1;
  Size = 4,3;
  Position = 0,3,-10;
}
SCENE
run "$tool" materials render up.scene.txt --out materials.tga
above materials.tga "materials render" 64 48

# scene render, and the render kernel's screen dumps of the same frames: the camera looks along +Y, +Z up.
cat >up.txt <<'RECIPE'
version 1.00
Camera
{
	Position = 0.0, -10.0, 0.0;
	LookAt = 0.0, 0.0, 0.0;
	FieldOfView = 60.0;
}
ViewPort
{
	ClearColor = 0.0, 0.0, 0.0, 1.0;
}
Node(box)
{
	Name = high;
	Position = 0.0, 0.0, 3.0;
	Color = 1.0, 0.0, 0.0;
	Size = 1.5, 1.5, 1.5;
}
RECIPE
set -- $("$tool" scene project up.txt 0 0 3)
awk -v y="$3" 'BEGIN { exit !(y > 0.6) }' || fail "the box does not project above the centre: $*"
run "$tool" scene render up.txt scene.tga --size 80x60 --frames 2 -DumpStart=0 -DumpEnd=100 "-ScreenDumpFile=$work/dump"
above scene.tga "scene render" 80 60
dumps=(dump_*.tga)
[ -e "${dumps[0]}" ] || fail "no screen dump written"
for dump in "${dumps[@]}"; do
    [ -e "$dump" ] && above "$dump" "screen dump $dump" 80 60
done

# gl shot draw: a grid of 4 x 5 cells of colour (60 (column + 1), 50 (row + 1), 200), row 0 at the bottom.
run "$tool" gl shot draw draw.tga
if decode draw.tga draw.ppm; then
    for cell in "0 0" "3 0" "0 4" "2 3"; do
        set -- $cell
        got=$(ppm_pixel draw.ppm $((64 * $1 + 32)) $((319 - 64 * $2 - 32)))
        [ "$got" = "$((60 * ($1 + 1))) $((50 * ($2 + 1))) 200" ] || fail "gl shot draw: cell $1,$2 shows $got"
    done
else
    fail "gl shot draw: netpbm cannot read draw.tga"
fi

# An omni light above the centre of a flat bump-mapped white wall that fills the frame, over a dim ambient light:
# the per-light passes light the upper half only (the light's pass follows the ambient one, cut to the scissor
# rectangle of the light's sphere, counted from the window's bottom); the fixed-function pass brightens the upper
# half more than the lower.
printf '\0\0\2\0\0\0\0\0\0\0\0\0\2\0\2\0\040\010' >flat.tga
printf '\0\0\2\0\0\0\0\0\0\0\0\0\2\0\2\0\040\010' >white.tga
for i in 1 2 3 4; do printf '\377\177\177\377' >>flat.tga; printf '\377\377\377\377' >>white.tga; done
for mp in 1 0; do
    cat >"omni$mp.scene.txt" <<SCENE
version 1.00
Size = 64,64;
FieldOfView = 60;
Ambient = 0.1,0.1,0.1,1;
MultiPass = $mp;
Light
{
  Kind = "omni";
  Position = 0,3,-8;
  Range = 4;
  Diffuse = 1,1,1;
}
Item
{
  Material = "wall.mpbumptex";
  Texture = "white.tga";
  Bump = "flat.tga";
  Size = 11.547005,11.547005;
  Position = 0,0,-10;
}
SCENE
    run "$tool" materials render "omni$mp.scene.txt" --out "omni$mp.tga"
    decode "omni$mp.tga" "omni$mp.ppm" || { fail "omni $mp: netpbm cannot read it"; continue; }
    high=$(ppm_pixel "omni$mp.ppm" 32 14 | cut -d' ' -f1)
    low=$(ppm_pixel "omni$mp.ppm" 32 50 | cut -d' ' -f1)
    if [ "$mp" = 1 ]; then
        # The lit disc: from the top (the light reaches past it) to row 34 at most (y = -0.46 on the wall).
        extent=$(ppm_extent "omni$mp.ppm" "r > $low + 8")
        echo "$extent" | awk '{ exit !($1 > 300 && $4 <= 4 && $5 <= 36 && $2 >= 8 && $3 <= 56) }' ||
            fail "omni, per-light passes: the lit pixels (count, x0, x1, y0, y1) are $extent"
        [ "$high" -gt 100 ] && [ "$low" -gt 10 ] && [ "$low" -lt 40 ] || fail "omni, per-light passes: $high above, $low below"
    else
        [ "$high" -gt $((low + 10)) ] || fail "omni, one pass: $high above, $low below"
    fi
done

exit $((failures > 0))
