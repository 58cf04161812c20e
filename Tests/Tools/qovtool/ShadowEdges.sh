#!/bin/bash
# Stencil shadows of a 2 x 2 x 2 box standing on the ground under a parallel light of long reach, on OpenGL: for a
# table of light directions the vertex-program path and the CPU path (--deny-cap 10) shade the ground over the same
# extent, within a pixel on each axis. Frames are decoded by netpbm; only the extents (counts of columns and rows)
# are compared, so the row order of the files does not matter.
set -u
tool=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }
command -v tgatoppm >/dev/null && command -v pnmtoplainpnm >/dev/null || { echo "SKIPPED: netpbm is missing"; exit 77; }

cat >box.im.recipe.txt <<'RECIPE'
version 1.00
Part(box)
{
	Material = "grey.notex";
	Size = 2, 2, 2;
}
RECIPE
"$tool" mesh gen box.im.recipe.txt box.im || { echo "FAILED: mesh gen"; exit 1; }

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

# The box on a grey ground, seen from in front and above. The light reaches 100000 units and no floor height
# shortens its volumes: the reach alone sets how far they are extruded.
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
	Size = 40.0, 40.0;
}
Node(parallel)
{
	Name = sun;
	Position = 0.0, 0.0, 10.0;
	Orientation = $2;
	Range = 100000.0;
}
Node(mesh)
{
	Name = crate;
	File = "box.im";
	Position = 0.0, 0.0, 1.0;
	Caster = $1;
	FloorHeight = -100000.0;
}
RECIPE
}

width=640
height=480
# The frame's pixels as netpbm decodes them, one "R G B" a line.
pixels() { tgatoppm "$1" | tail -c $((width * height * 3)) | od -An -v -tu1 -w3; }
# "COLUMNS ROWS COLUMNS ROWS" of the ground pixels that the second and the third frame change against the first:
# pixels of the first frame's most common colour (the ground) that differ in the other frame.
extents() {
    paste -d' ' <(pixels "$1") <(pixels "$2") <(pixels "$3") | awk -v width=$width '
        { ground[NR - 1] = $1 " " $2 " " $3; a[NR - 1] = $4 " " $5 " " $6; b[NR - 1] = $7 " " $8 " " $9; seen[ground[NR - 1]]++ }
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
    scene 0 "$q" >plain.txt
    scene 1 "$q" >shadow.txt
    "$tool" scene render plain.txt plain.tga --size ${width}x$height >out.txt 2>&1 || { fail "$d: render without shadow: $(cat out.txt)"; continue; }
    "$tool" scene render shadow.txt programs.tga --size ${width}x$height >out.txt 2>&1 || { fail "$d: render: $(cat out.txt)"; continue; }
    "$tool" scene render shadow.txt cpu.tga --size ${width}x$height --deny-cap 10 >out.txt 2>&1 ||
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
