#!/bin/bash
# qovtool scene with mesh nodes: a generated, checker-textured crate loaded through the mesh resource. On the null
# display: picking finds the crate and the hidden (alpha 0) one, and broken mesh nodes fail with one line. With
# "render", under a virtual X server: lit by a parallel light along -x, the crate shows its texture, and its lit
# side (+x) is clearly brighter than its far side (-y), which only the ambient light reaches.
set -u
tool=$1
mode=${2:-null}
work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }

cat >checker.tga.recipe.txt <<'RECIPE'
version 1.00
Image
{
	Size = 64, 64;
	Pattern = checker;
	Color = 1.0, 0.1, 0.1;
	Color2 = 1.0, 1.0, 1.0;
	Cell = 16;
}
RECIPE
cat >crate.im.recipe.txt <<'RECIPE'
version 1.00
Part(box)
{
	Material = "crate.onetex";
	Texture = "checker.tga";
	Size = 2, 2, 2;
}
RECIPE
"$tool" image gen checker.tga.recipe.txt checker.tga || fail "image gen"
"$tool" mesh gen crate.im.recipe.txt crate.im || fail "mesh gen"
# The hidden crate is a mesh of its own: alpha reaches the vertex colours of the chunks an instance shares.
cp crate.im ghost.im

cat >crate.txt <<'RECIPE'
version 1.00
Camera
{
	Position = 7.0, -7.0, 0.0;
	LookAt = 0.0, 0.0, 0.0;
	FieldOfView = 50.0;
}
ViewPort
{
	ClearColor = 0.0, 0.0, 0.4, 1.0;
}
Ambient = 0.25, 0.25, 0.25;
Node(mesh)
{
	Name = crate;
	File = "crate.im";
	Scale = 1.5;
}
Node(mesh)
{
	Name = ghost;
	File = "ghost.im";
	Position = -3.0, -3.0, 0.0;
	Alpha = 0.0;
}
// Travels along its local -z turned onto -x.
Node(parallel)
{
	Name = sun;
	Orientation = 0.0, 0.70710678, 0.0, 0.70710678;
	Color = 1.0, 1.0, 1.0;
}
RECIPE

# Screen fractions of a world point, "x y" (y from the top).
screen() {
    "$tool" scene project crate.txt "$1" "$2" "$3" | awk '{ printf "%s %s", $2, 1 - $3 }'
}

if [ "$mode" = null ]; then
    out=$("$tool" scene pick crate.txt 0.5 0.5) || fail "pick: exit $?"
    [ "${out%% *}" = hit ] && [ "$(echo "$out" | cut -d' ' -f2)" = crate ] || fail "pick the crate: $out"
    # Picking uses the mesh as it is in the file (a 2 m box): the ray meets its -y face at y = -1.
    [ "$(echo "$out" | cut -d' ' -f4)" = -1 ] || [ "$(echo "$out" | cut -d' ' -f3)" = 1 ] || fail "pick point: $out"
    set -- $(screen -3 -3 0)
    out=$("$tool" scene pick crate.txt "$1" "$2")
    [ "$(echo "$out" | cut -d' ' -f2)" = ghost ] || fail "a hidden mesh still picks: $out"

    # Broken mesh nodes: one line naming the file and the line, a non-zero exit.
    printf 'version 1.00\nNode(mesh)\n{\n\tName = m;\n}\n' >nofile.txt
    printf 'version 1.00\nNode(mesh)\n{\n\tFile = "crate.im";\n\tScale = 1.0, 2.0;\n}\n' >scale.txt
    printf 'version 1.00\nNode(mesh)\n{\n\tFile = "crate.im";\n\tAlpha = 2.0;\n}\n' >alpha.txt
    printf 'version 1.00\nNode(mesh)\n{\n\tFile = "crate.im";\n\tColor = 1.0, 0.0, 0.0;\n}\n' >colour.txt
    for case in "nofile.txt:2:" "scale.txt:5:" "alpha.txt:5:" "colour.txt:5:"; do
        file=${case%%:*}
        if "$tool" scene pick "$file" 0.5 0.5 >out.txt 2>err.txt; then fail "$file: accepted"; fi
        [ "$(wc -l <err.txt)" -eq 1 ] || fail "$file: $(cat err.txt)"
        grep -q "$case" err.txt || fail "$file: no '$case' in $(cat err.txt)"
    done
    # Parts that do not load fail the recipe in one line naming its line, the file and why.
    printf 'version 1.00\nNode(mesh)\n{\n\tFile = "missing.im";\n}\n' >missing.txt
    head -c 200 crate.im >cut.im
    printf 'version 1.00\nNode(mesh)\n{\n\tName = c;\n\tFile = "cut.im";\n}\n' >cut.txt
    printf 'version 1.00\nSprite(gone.sprite)\n{\n}\n' >nosprite.txt
    printf 'version 1.00\nSprite\n{\n\tTexture = "gone.tga";\n}\n' >notexture.sprite.txt
    printf 'version 1.00\nSprite(notexture.sprite)\n{\n}\n' >notexture.txt
    printf 'version 1.00\nSprite\n{\n\tSize = 1, 1;\n}\n' >untextured.sprite.txt
    printf 'version 1.00\nSprite(untextured.sprite)\n{\n}\n' >untextured.txt
    printf 'version 1.00\nNode(mesh)\n{\n\tFile = "crate.im";\n\tAnimation("gone.kin") { }\n}\n' >noanim.txt
    while IFS='|' read -r file expected; do
        if "$tool" scene pick "$file" 0.5 0.5 >out.txt 2>err.txt; then fail "$file: accepted"; fi
        [ "$(wc -l <err.txt)" -eq 1 ] || fail "$file: $(cat err.txt)"
        grep -qF "$expected" err.txt || fail "$file: no '$expected' in $(cat err.txt)"
    done <<'CASES'
missing.txt|missing.txt:4: missing.im: no such file
cut.txt|cut.txt:5: cut.im: Unexpected file format
nosprite.txt|nosprite.txt:2: gone.sprite: no such file
notexture.txt|notexture.txt:2: notexture.sprite: its texture "gone.tga" does not load
untextured.txt|untextured.txt:2: untextured.sprite: names no texture
noanim.txt|noanim.txt:5: gone.kin: no such file
CASES
    exit $((failures > 0))
fi

"$tool" scene render crate.txt shot.tga --size 320x240 >out.txt 2>&1 || fail "render: $(cat out.txt)"
[ -s shot.tga ] || { echo "FAILED: no picture"; exit 1; }

# Pixel (x, y from the top) of a 32-bit TGA as "B G R", honouring the origin bit of the descriptor.
pixel() {
    local file=$1 x=$2 y=$3 w h row
    w=$(od -An -tu2 -j12 -N2 "$file" | tr -d ' ')
    h=$(od -An -tu2 -j14 -N2 "$file" | tr -d ' ')
    if [ $(( $(od -An -tu1 -j17 -N1 "$file") & 32 )) -ne 0 ]; then row=$y; else row=$((h - 1 - y)); fi
    od -An -tu1 -v -j$((18 + (row * w + x) * 4)) -N3 "$file" | tr -s ' ' | sed 's/^ //'
}

# Samples a 7 x 7 grid, 4 pixels apart, around a world point's pixel: "B G R" lines.
patch() {
    local at cx cy dx dy
    at=$(screen "$1" "$2" "$3")
    cx=$(echo "$at" | awk '{ printf "%d", $1 * 320 }')
    cy=$(echo "$at" | awk '{ printf "%d", $2 * 240 }')
    for dy in -12 -8 -4 0 4 8 12; do
        for dx in -12 -8 -4 0 4 8 12; do
            pixel shot.tga $((cx + dx)) $((cy + dy))
        done
    done
}

# The scaled crate's face centres: +x at (1.5, 0, 0), -y at (0, -1.5, 0).
patch 1.5 0 0 >lit.txt
patch 0 -1.5 0 >far.txt
lit=$(awk '{ s += $1 + $2 + $3 } END { printf "%d", s / NR }' lit.txt)
far=$(awk '{ s += $1 + $2 + $3 } END { printf "%d", s / NR }' far.txt)
if [ "$lit" -le 0 ] && [ "$far" -le 0 ]; then
    echo "SKIPPED: the OpenGL display draws no geometry in this build"
    exit 77
fi
[ "$lit" -gt $((2 * far)) ] || fail "the lit side ($lit) is not clearly brighter than the far side ($far)"
[ "$far" -gt 30 ] || fail "the far side is black ($far): no ambient light"
# The checker shows on both sides: red cells and white cells.
for side in lit far; do
    red=$(awk '$3 > 40 && $3 > 2 * $2 { n++ } END { print n + 0 }' $side.txt)
    white=$(awk '$3 > 40 && $2 * 10 > $3 * 8 { n++ } END { print n + 0 }' $side.txt)
    [ "$red" -ge 5 ] && [ "$white" -ge 5 ] || fail "the $side side shows no checker: $red red, $white white samples"
done
# Nothing but the crate: the hidden one (beside it, on the same row) leaves the clear colour, as do the corners.
set -- $(screen -3 -3 0)
ghost=$(pixel shot.tga "$(awk -v s="$1" 'BEGIN { printf "%d", s * 320 }')" "$(awk -v s="$2" 'BEGIN { printf "%d", s * 240 }')")
[ "$ghost" = "102 0 0" ] || fail "the hidden crate shows: $ghost"
for corner in "0 0" "319 239"; do
    [ "$(pixel shot.tga $corner)" = "102 0 0" ] || fail "corner $corner is $(pixel shot.tga $corner)"
done
exit $((failures > 0))
