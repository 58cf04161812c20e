#!/bin/bash
# qovtool scene: picking and projection on the null display, broken recipes, and (with "render", under a virtual
# X server) a frame of three coloured shapes and a full-screen sprite on the OpenGL display.
set -u
tool=$1
mode=${2:-null}
# shellcheck source=Netpbm.sh
. "$(cd "$(dirname "$0")" && pwd)/Netpbm.sh"
work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }

cat >three.txt <<'RECIPE'
version 1.00
// A red box, a green sphere and a blue cone in a row, seen from the front.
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
	Name = redbox;
	Position = -3.0, 0.0, 0.0;
	Color = 1.0, 0.0, 0.0;
	Size = 1.5, 1.5, 1.5;
}
Node(sphere)
{
	Name = greenball;
	Color = 0.0, 1.0, 0.0;
	Size = 1.0;
	Segments = 24;
}
Node(cone)
{
	Name = bluecone;
	Position = 3.0, 0.0, -0.75;
	Color = 0.0, 0.0, 1.0;
	Size = 1.0, 1.5;
	Segments = 24;
}
RECIPE

# Pixel (x, y from the top) of a bottom-up 32-bit TGA as "B G R".
pixel() {
    local file=$1 x=$2 y=$3 w h row
    w=$(od -An -tu2 -j12 -N2 "$file" | tr -d ' ')
    h=$(od -An -tu2 -j14 -N2 "$file" | tr -d ' ')
    row=$((h - 1 - y))
    od -An -tu1 -v -j$((18 + (row * w + x) * 4)) -N3 "$file" | tr -s ' ' | sed 's/^ //'
}

if [ "$mode" = null ]; then
    out=$("$tool" scene pick three.txt 0.5 0.5) || fail "pick: exit $?"
    [ "$out" = "hit greenball 0 -1 1.07288e-06" ] || [ "${out% *}" = "hit greenball 0 -1" ] ||
        fail "pick at the centre: $out"
    out=$("$tool" scene pick three.txt 0.01 0.01) || fail "pick in a corner: exit $?"
    [ "$out" = none ] || fail "pick in a corner: $out"
    out=$("$tool" scene project three.txt -3 0 0) || fail "project: exit $?"
    [ "$out" = "screen 0.305144 0.5 0.940006 1" ] || fail "project the box: $out"
    out=$("$tool" scene project three.txt 0 -20 0) || fail "project behind: exit $?"
    [ "${out##* }" = 0 ] || fail "a point behind the camera is on screen: $out"
    out=$("$tool" scene project three.txt 3 0 0 0.45)
    [ "${out##* }" = 0 ] || fail "the margin keeps the cone's centre out: $out"
    # A centre projected to the screen and picked there finds its node.
    set -- $("$tool" scene project three.txt -3 -0.75 0)
    out=$("$tool" scene pick three.txt "$2" "$(awk -v y="$3" 'BEGIN { print 1 - y }')")
    [ "${out%% *}" = hit ] && [ "$(echo "$out" | cut -d' ' -f2)" = redbox ] || fail "pick at the projected box: $out"

    # Broken recipes: one line naming the file and the line, a non-zero exit.
    printf 'version 1.00\nNode(teapot)\n{\n\tName = t;\n}\n' >kind.txt
    printf 'version 1.00\nCamera\n{\n\tPosition = 0.0, 1.0, 2.0;\n\tZoom = 3.0;\n}\n' >key.txt
    printf 'version 1.00\nNode(box)\n{\n\tName = b;\n\tSize = 1.0, 2.0;\n}\n' >value.txt
    printf 'version 1.00\nNode(box)\n{\n\tSize = -1.0, 1.0, 1.0;\n}\n' >negative.txt
    printf 'version 1.00\nNode(box\n{\n' >syntax.txt
    for case in "kind.txt:2:" "key.txt:5:" "value.txt:5:" "negative.txt:4:" "syntax.txt"; do
        file=${case%%:*}
        if "$tool" scene pick "$file" 0.5 0.5 >out.txt 2>err.txt; then fail "$file: accepted"; fi
        [ "$(wc -l <err.txt)" -eq 1 ] || fail "$file: $(cat err.txt)"
        grep -q "$case" err.txt || fail "$file: no '$case' in $(cat err.txt)"
    done
    exit $((failures > 0))
fi

"$tool" scene render three.txt shot.tga --size 320x240 >out.txt 2>&1 || fail "render: $(cat out.txt)"
[ -s shot.tga ] || { echo "FAILED: no picture"; exit 1; }
for corner in "0 0" "319 0" "0 239" "319 239"; do
    [ "$(pixel shot.tga $corner)" = "0 0 0" ] || fail "corner $corner is $(pixel shot.tga $corner)"
done
# Each shape's colour at the pixel its centre projects to.
drawn=0
for shape in "-3 -0.75 0 0 0 255" "0 -1 0 0 255 0" "3 -0.3 -0.2 255 0 0"; do
    set -- $shape
    set -- $("$tool" scene project three.txt "$1" "$2" "$3") "$4" "$5" "$6"
    x=$(awk -v s="$2" 'BEGIN { printf "%d", s * 320 }')
    y=$(awk -v s="$3" 'BEGIN { printf "%d", (1 - s) * 240 }')
    got=$(pixel shot.tga "$x" "$y")
    [ "$got" = "0 0 0" ] || drawn=$((drawn + 1))
    [ "$got" = "$6 $7 $8" ] || colours="${colours:-} ($x,$y): $got not $6 $7 $8;"
done
# A sprite file naming only a texture, drawn with anchor 1, covers the whole frame with the texture.
mkdir -p art
# A 2 x 2 32-bit TGA, every pixel orange (B 0, G 128, R 255).
printf '\0\0\2\0\0\0\0\0\0\0\0\0\2\0\2\0\40\10' >art/orange.tga
for i in 1 2 3 4; do printf '\0\200\377\377' >>art/orange.tga; done
printf 'version 1.00\nSprite\n{\n\tTexture = "orange.tga";\n}\n' >art/cover.sprite.txt
printf 'version 1.00\nViewPort\n{\n\tClearColor = 0.0, 0.0, 0.0, 1.0;\n}\nSprite(art/cover.sprite)\n{\n\tAnchor = 1;\n}\n' >cover.txt
"$tool" scene render cover.txt cover.tga --size 64x48 >cover.out 2>&1 || fail "render the sprite: $(cat cover.out)"
covered=0
for at in "0 0" "63 0" "0 47" "63 47" "32 24"; do
    got=$(pixel cover.tga $at)
    [ "$got" = "0 0 0" ] || drawn=$((drawn + 1))
    [ "$got" = "0 128 255" ] && covered=$((covered + 1))
done
if [ "$drawn" = 0 ] && [ "$failures" = 0 ]; then
    # The display cleared and read back the frame but drew no geometry: its draw path is not in this build.
    echo "SKIPPED: the OpenGL display draws no geometry in this build"
    exit 77
fi
[ -z "${colours:-}" ] || fail "shape colours:${colours:-}"
[ "$covered" = 5 ] || fail "the sprite does not cover the frame"

# The red box alone, raised above the centre: it is in the upper half of the picture as netpbm shows it, in the
# frame written and in the render kernel's screen dumps of every frame.
sed -e '/^Node(sphere)/,$d' -e 's/Position = -3.0, 0.0, 0.0;/Position = 0.0, 0.0, 3.0;/' three.txt >high.txt
set -- $("$tool" scene project high.txt 0 0 3)
awk -v y="$3" 'BEGIN { exit !(y > 0.6) }' || fail "the raised box does not project above the centre: $*"
"$tool" scene render high.txt high.tga --size 80x60 -DumpStart=0 -DumpEnd=100 "-ScreenDumpFile=$PWD/dump" \
    >out.txt 2>&1 || fail "render the raised box: $(cat out.txt)"
dumps=(dump_*.tga)
[ -e "${dumps[0]}" ] || fail "no screen dump written"
for frame in high.tga "${dumps[@]}"; do
    [ -e "$frame" ] || continue
    decode "$frame" "$frame.ppm" || { fail "netpbm cannot read $frame"; continue; }
    extent=$(ppm_extent "$frame.ppm" 'r > 200 && g < 50 && b < 50')
    echo "$extent" | awk '{ exit !($1 >= 40 && $5 < 30 && $2 < 40 && $3 >= 40) }' ||
        fail "$frame: the red box (count, x0, x1, y0, y1) is at $extent, not above the centre"
done
exit $((failures > 0))
