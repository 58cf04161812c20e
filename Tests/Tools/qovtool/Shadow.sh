#!/bin/bash
# qovtool shadow info on a generated box, and (with "render", under a virtual X server) stencil shadows and a
# texture projector in scene recipes: a box's shadow darkens the ground by the shadow colour, the same on the
# vertex-program path, the CPU path (--deny-cap 10) and with single-sided stencil (--deny-cap 6); a projector
# reaches only the receivers inside its frustum. With "edges" (also under X): for a table of light directions of
# long reach, the vertex-program path and the CPU path shade the ground over the same extent within a pixel.
set -u
tool=$1
mode=${2:-info}
work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }

cat >box.im.recipe.txt <<'RECIPE'
version 1.00
Part(box)
{
	Material = "grey.notex";
	Size = 2, 2, 1;
}
RECIPE
"$tool" mesh gen box.im.recipe.txt box.im || { echo "FAILED: mesh gen"; exit 1; }

if [ "$mode" = info ]; then
    # Lit from straight above: the top's two triangles are lit, its four rim edges are the silhouette.
    expected='vertices 8
triangles 12
edges 18
split 0
lit 2
silhouette 4
program 12 18
extruded 16 8 10'
    out=$("$tool" shadow info box.im --parallel 0 0 -1) || fail "info parallel: exit $?"
    [ "$out" = "$expected" ] || fail "info parallel: $out"
    # From a corner three faces are lit and six edges outline them; a point light's z-fail list holds quads.
    out=$("$tool" shadow info box.im --parallel 1 1 -1)
    echo "$out" | grep -qx "lit 6" && echo "$out" | grep -qx "silhouette 6" && echo "$out" | grep -qx "program 18 36" ||
        fail "info from a corner: $out"
    out=$("$tool" shadow info box.im --point 0 0 5)
    echo "$out" | grep -qx "program 12 30" || fail "info point: $out"
    # Bad arguments and files: one line and a non-zero exit.
    for args in "box.im" "box.im --parallel 0 0" "box.im --parallel 0 0 0" "box.im --spot 0 0 1" \
        "missing.im --point 0 0 1" "box.im --point 0 x 1"; do
        if "$tool" shadow info $args >out.txt 2>err.txt; then fail "accepted: $args"; fi
        [ "$(wc -l <err.txt)" -eq 1 ] || fail "$args: $(cat err.txt)"
    done
    # Broken recipes: a projector without its texture, a caster that is no mesh, a field of view out of range.
    printf 'version 1.00\nNode(projector)\n{\n\tName = p;\n}\n' >notexture.txt
    printf 'version 1.00\nNode(box)\n{\n\tName = b;\n\tCaster = 1;\n}\n' >boxcaster.txt
    printf 'version 1.00\nNode(projector)\n{\n\tTexture = "a.tga";\n\tFieldOfView = 190.0;\n}\n' >wide.txt
    for case in "notexture.txt:2:" "boxcaster.txt:5:" "wide.txt:5:"; do
        file=${case%%:*}
        if "$tool" scene pick "$file" 0.5 0.5 >out.txt 2>err.txt; then fail "$file: accepted"; fi
        [ "$(wc -l <err.txt)" -eq 1 ] || fail "$file: $(cat err.txt)"
        grep -q "$case" err.txt || fail "$file: no '$case' in $(cat err.txt)"
    done
    exit $((failures > 0))
fi

# Pixel (x, y from the top) of a bottom-up 32-bit TGA as "B G R".
pixel() {
    local file=$1 x=$2 y=$3 w h row
    w=$(od -An -tu2 -j12 -N2 "$file" | tr -d ' ')
    h=$(od -An -tu2 -j14 -N2 "$file" | tr -d ' ')
    row=$((h - 1 - y))
    od -An -tu1 -v -j$((18 + (row * w + x) * 4)) -N3 "$file" | tr -s ' ' | sed 's/^ //'
}
# The screen pixel "X Y" (from the top) of a world point on a 320 x 240 frame.
at() {
    local recipe=$1
    set -- $("$tool" scene project "$recipe" "$2" "$3" "$4")
    awk -v sx="$2" -v sy="$3" 'BEGIN { printf "%d %d", sx * 320, (1 - sy) * 240 }'
}
# Bytes that differ between two frames.
differ() { cmp -l "$1" "$2" | wc -l; }

# A box above a grey ground, lit from up and to the left: its shadow falls to the right (+x). Optional: the
# light's orientation, its range, the floor height and the mesh file.
scene() {
    cat <<RECIPE
version 1.00
Camera
{
	Position = 0.0, -8.0, 8.0;
	LookAt = 0.0, 0.0, 0.0;
	FieldOfView = 60.0;
}
ViewPort
{
	ClearColor = 0.0, 0.0, 0.0, 1.0;
}
ShadowColor = 0.5, 0.5, 0.5;
Node(plane)
{
	Name = ground;
	Color = 0.8, 0.8, 0.8;
	Size = 20.0, 20.0;
}
Node(parallel)
{
	Name = sun;
	Position = -10.0, 0.0, 10.0;
	Orientation = ${2:-0.0, -0.4719, 0.0, 0.8817};
	Range = ${3:-1000.0};
}
Node(mesh)
{
	Name = crate;
	File = "${5:-box.im}";
	Position = 0.0, 0.0, 1.0;
	Caster = $1;
	FloorHeight = ${4:--0.5};
}
RECIPE
}
if [ "$mode" = edges ]; then
    # A 2 x 2 x 2 box standing on the ground under a light that reaches 100000 units, with no floor height to
    # shorten its volumes: the reach alone sets how far they are extruded. Frames are decoded by netpbm; only the
    # extents (counts of columns and rows) are compared, so the row order of the files does not matter.
    command -v tgatoppm >/dev/null || { echo "SKIPPED: netpbm is missing"; exit 77; }
    sed 's/Size = 2, 2, 1;/Size = 2, 2, 2;/' box.im.recipe.txt >cube.im.recipe.txt
    "$tool" mesh gen cube.im.recipe.txt cube.im || { echo "FAILED: mesh gen"; exit 1; }
    # The orientation that turns the light's rest direction (0, 0, -1) to the unit direction of "DX DY DZ".
    orientation() {
        awk -v x="$1" -v y="$2" -v z="$3" 'BEGIN {
            n = sqrt(x * x + y * y + z * z); x /= n; y /= n; z /= n;
            ax = y; ay = -x; s = sqrt(ax * ax + ay * ay);
            c = -z; if (c > 1) c = 1; if (c < -1) c = -1;
            angle = atan2(sqrt(1 - c * c), c);
            if (s < 1e-9) { printf "0.0, 0.0, 0.0, 1.0"; exit }
            h = sin(angle / 2);
            printf "%.6f, %.6f, 0.0, %.6f", ax / s * h, ay / s * h, cos(angle / 2) }'
    }

    width=640
    height=480
    # The frame's pixels as netpbm decodes them, one "R G B" a line.
    pixels() { tgatoppm "$1" | tail -c $((width * height * 3)) | od -An -v -tu1 -w3; }
    # "COLUMNS ROWS COLUMNS ROWS" of the ground pixels that the second and the third frame change against the
    # first: pixels of the first frame's most common colour (the ground) that differ in the other frame.
    extents() {
        paste -d' ' <(pixels "$1") <(pixels "$2") <(pixels "$3") | awk -v width=$width '
            {
                ground[NR - 1] = $1 " " $2 " " $3; a[NR - 1] = $4 " " $5 " " $6; b[NR - 1] = $7 " " $8 " " $9
                seen[ground[NR - 1]]++
            }
            function extent(frame,   p, x, y, minx, miny, maxx, maxy) {
                minx = miny = 1e9; maxx = maxy = -1
                for (p = 0; p < NR; ++p)
                    if (ground[p] == colour && (frame == 1 ? a[p] : b[p]) != colour) {
                        x = p % width; y = int(p / width)
                        if (x < minx) minx = x; if (x > maxx) maxx = x; if (y < miny) miny = y; if (y > maxy) maxy = y
                    }
                return maxx < 0 ? "0 0" : (maxx - minx + 1) " " (maxy - miny + 1)
            }
            END { for (c in seen) if (seen[c] > best) { best = seen[c]; colour = c }; print extent(1), extent(2) }'
    }

    # Light directions (DX DY DZ): from each side and corner, steep and shallow.
    directions=("1 0 -1" "-1 1 -1" "0 -1 -1" "1.7321 0.5 -1" "-0.5 -0.8 -1.2" "0.6 0.9 -0.6")
    first=1
    for d in "${directions[@]}"; do
        q=$(orientation $d)
        scene 0 "$q" 100000.0 -100000.0 cube.im >plain.txt
        scene 1 "$q" 100000.0 -100000.0 cube.im >shadow.txt
        size="--size ${width}x$height"
        "$tool" scene render plain.txt plain.tga $size >out.txt 2>&1 ||
            { fail "$d: render without shadow: $(cat out.txt)"; continue; }
        "$tool" scene render shadow.txt programs.tga $size >out.txt 2>&1 ||
            { fail "$d: render: $(cat out.txt)"; continue; }
        "$tool" scene render shadow.txt cpu.tga $size --deny-cap 10 >out.txt 2>&1 ||
            { fail "$d: render on the CPU: $(cat out.txt)"; continue; }
        if [ $first = 1 ] && cmp -s plain.tga programs.tga; then
            echo "SKIPPED: the OpenGL display draws no shadows in this build"
            exit 77
        fi
        first=0
        set -- $(extents plain.tga programs.tga cpu.tga)
        echo "light $d: programs $1 x $2, CPU $3 x $4"
        [ "$1" -gt 20 ] && [ "$2" -gt 10 ] || fail "$d: the shadow covers only $1 x $2 pixels"
        awk -v a="$1" -v b="$2" -v c="$3" -v e="$4" 'BEGIN { exit !((a - c) ^ 2 <= 1 && (b - e) ^ 2 <= 1) }' ||
            fail "$d: the program path shades $1 x $2 pixels, the CPU path $3 x $4"
    done
    exit $((failures > 0))
fi
scene 1 >shadow.txt
scene 0 >plain.txt
"$tool" scene render plain.txt plain.tga --size 320x240 >out.txt 2>&1 || fail "render without shadow: $(cat out.txt)"
"$tool" scene render shadow.txt programs.tga --size 320x240 >out.txt 2>&1 || fail "render: $(cat out.txt)"
"$tool" scene render shadow.txt cpu.tga --size 320x240 --deny-cap 10 >out.txt 2>&1 || fail "render on the CPU: $(cat out.txt)"
"$tool" scene render shadow.txt single.tga --size 320x240 --deny-cap 6 >out.txt 2>&1 ||
    fail "render single-sided: $(cat out.txt)"
[ -s programs.tga ] || { echo "FAILED: no picture"; exit 1; }
lit=$(pixel plain.tga 160 120)
if [ "$lit" = "0 0 0" ]; then
    echo "SKIPPED: the OpenGL display draws no geometry in this build"
    exit 77
fi
# On the ground right of the box, in its shadow: half the plain frame's colour there; left of it, no change.
shaded_points=("$(at shadow.txt 2.6 0 0)" "$(at shadow.txt 2.2 0.5 0)")
lit_points=("$(at shadow.txt -3 0 0)" "$(at shadow.txt 0 -3 0)")
for frame in programs cpu single; do
    for xy in "${shaded_points[@]}"; do
        before=$(pixel plain.tga $xy)
        after=$(pixel $frame.tga $xy)
        awk -v b="$before" -v a="$after" 'BEGIN { split(b, x); split(a, y);
            for (i = 1; i <= 3; ++i) if (y[i] < x[i] * 0.5 - 3 || y[i] > x[i] * 0.5 + 3) exit 1 }' ||
            fail "$frame: at pixel ($xy) $after is not half of $before"
    done
    for xy in "${lit_points[@]}"; do
        [ "$(pixel $frame.tga $xy)" = "$(pixel plain.tga $xy)" ] || fail "$frame: lit ground at pixel ($xy) changed"
    done
done
# The three paths darken the same pixels, up to edge pixels (at most 1% of the bytes).
bytes=$((320 * 240 * 4))
shaded=$(differ plain.tga programs.tga)
[ "$shaded" -gt 1000 ] || fail "the shadow covers only $shaded bytes"
for frame in cpu single; do
    d=$(differ programs.tga $frame.tga)
    [ "$d" -le $((bytes / 100)) ] || fail "$frame differs from the program path in $d bytes"
done

# A projector above two receiver crates, one under it and one far to its side, and a third crate under it that is
# no receiver: only the first is drawn again, brighter. The crates' tops are lit to white, which a projector cannot
# brighten: the pixels compared are on their front faces (y = -1), which the projector reaches too.
cat >pattern.tga.recipe.txt <<'RECIPE'
version 1.00
Image
{
	Size = 16, 16;
	Pattern = flat;
	Color = 1.0, 1.0, 1.0;
}
RECIPE
"$tool" image gen pattern.tga.recipe.txt pattern.tga || fail "image gen"
projected() {
    cat <<RECIPE
version 1.00
Camera
{
	Position = 0.0, -12.0, 10.0;
	LookAt = 0.0, 0.0, 0.0;
	FieldOfView = 70.0;
}
ViewPort
{
	ClearColor = 0.0, 0.0, 0.0, 1.0;
}
Ambient = 0.3, 0.3, 0.3;
Node(parallel)
{
	Name = sun;
	Range = 1000.0;
}
Node(mesh)
{
	Name = under;
	File = "box.im";
	Position = -1.5, 0.0, 0.0;
}
Node(mesh)
{
	Name = aside;
	File = "box.im";
	Position = 6.0, 0.0, 0.0;
}
Node(mesh)
{
	Name = other;
	File = "box.im";
	Position = 1.5, 0.0, 0.0;
}
RECIPE
    [ "$1" = 1 ] && cat <<'RECIPE'
Node(projector)
{
	Name = lamp;
	Position = -1.5, 0.0, 6.0;
	Texture = "pattern.tga";
	FieldOfView = 60.0;
	Color = 0.0, 0.0, 0.8;
	Receivers = "under", "aside";
}
RECIPE
}
projected 0 >unlit.txt
projected 1 >lamp.txt
"$tool" scene render unlit.txt unlit.tga --size 320x240 >out.txt 2>&1 || fail "render the crates: $(cat out.txt)"
"$tool" scene render lamp.txt lamp.tga --size 320x240 >out.txt 2>&1 || fail "render the projector: $(cat out.txt)"
xy=$(at lamp.txt -1.5 -1 0)
before=$(pixel unlit.tga $xy)
after=$(pixel lamp.tga $xy)
awk -v b="$before" -v a="$after" 'BEGIN { split(b, x); split(a, y); exit !(y[1] > x[1] + 40) }' ||
    fail "the receiver under the projector is not bluer: $before then $after"
for point in "6 -1 0" "1.5 -1 0"; do
    xy=$(at lamp.txt $point)
    [ "$(pixel lamp.tga $xy)" = "$(pixel unlit.tga $xy)" ] || fail "the crate at ($point) changed"
done
exit $((failures > 0))
