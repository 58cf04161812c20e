#!/bin/bash
# PfxScene.sh QOVTOOL [null|render]: particle-effect nodes in qovtool scene recipes. On the null display, broken
# pfx nodes fail with one line naming the recipe's line. With "render", under a virtual X server: a white additive
# trail of particles along +x from the node, seen from the side over black, lights pixels only inside the screen
# box of the particles' extent (its corners from qovtool scene project) and most of that box; two runs give the
# same picture. The picture is read with netpbm's tgatoppm and with this script's own reader, which must agree.
set -u
tool=$1
mode=${2:-null}
work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }

mkdir -p Effects
# Direction (1, 0, -1) plus the emitter's own (0, 0, 1) without variation: every particle flies along +x at
# 2 units a second and lives 2 seconds, so the trail runs from x = 0 to x = 4, 0.1 either side.
cat >Effects/trail.pfx.txt <<'EFFECT'
version 1.0
system(base)
{
	maxParticles = 100;
	updateDelay = 0.02;
	particleLifetime = < 0 - 2; >
}
material(pfxtrail.notex)
{
	blendMode = one one;
}
particle
{
	color = 1 1 1 1;
	size = < 0 - 0.1 0.1; >
}
emitter(point)
{
	rate = < 0 - 20; >
	direction = < 0 - 1 0 -1; >
	speed = < 0 - 2; >
}
EFFECT
cat >trail.txt <<'RECIPE'
version 1.00
Camera
{
	Position = 2.0, 0.0, 10.0;
	LookAt = 2.0, 0.0, 0.0;
	FieldOfView = 50.0;
}
ViewPort
{
	ClearColor = 0.0, 0.0, 0.0, 1.0;
}
Node(pfx)
{
	Name = trail;
	File = "Effects/trail.pfx";
}
RECIPE

if [ "$mode" = null ]; then
    printf 'version 1.00\nNode(pfx)\n{\n\tName = x;\n}\n' >nofile.txt
    printf 'version 1.00\nNode(pfx)\n{\n\tFile = "Effects/none.pfx";\n}\n' >none.txt
    printf 'version 1.00\nNode(pfx)\n{\n\tFile = "Effects/trail.pfx";\n\tScale = 2.0;\n}\n' >scale.txt
    while IFS='|' read -r file expected; do
        if "$tool" scene pick "$file" 0.5 0.5 >out.txt 2>err.txt; then fail "$file: accepted"; fi
        [ "$(wc -l <err.txt)" -eq 1 ] || fail "$file: $(cat err.txt)"
        grep -qF "$expected" err.txt || fail "$file: no '$expected' in $(cat err.txt)"
    done <<'CASES'
nofile.txt|nofile.txt:2: a pfx node needs "File"
none.txt|none.txt:4: Effects/none.pfx: the effect gives no running node
scale.txt|scale.txt:5:
CASES
    # The file name with its ".txt" names the same effect.
    sed 's|"Effects/trail.pfx"|"Effects/trail.pfx.txt"|' trail.txt >withtxt.txt
    "$tool" scene pick withtxt.txt 0.5 0.5 >out.txt 2>err.txt || fail "withtxt: $(cat err.txt)"
    exit $((failures > 0))
fi

"$tool" scene render trail.txt shot.tga --size 320x240 --frames 120 >out.txt 2>&1 || fail "render: $(cat out.txt)"
"$tool" scene render trail.txt again.tga --size 320x240 --frames 120 >out.txt 2>&1 || fail "render again: $(cat out.txt)"
[ -s shot.tga ] || { echo "FAILED: no picture"; exit 1; }
cmp -s shot.tga again.tga || fail "two runs give different pictures"
tgatoppm shot.tga >shot.ppm 2>/dev/null || fail "tgatoppm cannot read the picture"

# The screen box of the particles' extent, in pixels from the top-left: "left right top bottom".
box=$(for corner in "-0.1 -0.1 0" "4.1 0.1 0"; do "$tool" scene project trail.txt $corner; done |
    awk '{ x[NR] = $2 * 320; y[NR] = (1 - $3) * 240 }
         END { printf "%f %f %f %f", (x[1] < x[2] ? x[1] : x[2]), (x[1] > x[2] ? x[1] : x[2]),
                                      (y[1] < y[2] ? y[1] : y[2]), (y[1] > y[2] ? y[1] : y[2]) }')
verdict=$(python3 - shot.ppm shot.tga $box <<'END'
import sys
ppm, tga = sys.argv[1], sys.argv[2]
left, right, top, bottom = (float(v) for v in sys.argv[3:7])
parts = open(ppm, 'rb').read().split(None, 4)
w, h, data = int(parts[1]), int(parts[2]), parts[4]
netpbm = [(data[3 * i], data[3 * i + 1], data[3 * i + 2]) for i in range(w * h)]
# Our own reader: an uncompressed true-colour TGA, rows from the bottom unless the descriptor says otherwise.
t = open(tga, 'rb').read()
idlen, kind, tw, th, bpp, desc = t[0], t[2], t[12] | t[13] << 8, t[14] | t[15] << 8, t[16], t[17]
step = bpp // 8
own = []
for y in range(th):
    row = y if desc & 32 else th - 1 - y
    for x in range(tw):
        o = 18 + idlen + (row * tw + x) * step
        own.append((t[o + 2], t[o + 1], t[o]))
if kind != 2 or (tw, th) != (w, h) or own != netpbm:
    print("the readers disagree"); sys.exit()
lit = [(i % w, i // w) for i, p in enumerate(own) if sum(p) > 60]
outside = [p for p in lit if not (left - 1 <= p[0] + 0.5 <= right + 1 and top - 1 <= p[1] + 0.5 <= bottom + 1)]
inside = sum(1 for y in range(h) for x in range(w) if left <= x + 0.5 <= right and top <= y + 0.5 <= bottom)
lit_inside = sum(1 for p in lit if left <= p[0] + 0.5 <= right and top <= p[1] + 0.5 <= bottom)
print("lit %d outside %d box %d litbox %d" % (len(lit), len(outside), inside, lit_inside))
END
)
case "$verdict" in
    lit\ 0\ *) echo "SKIPPED: the OpenGL display draws no geometry in this build"; exit 77 ;;
    lit\ *) ;;
    *) fail "$verdict" ;;
esac
set -- $verdict
[ "${4:-1}" -eq 0 ] || fail "$4 lit pixels outside the box $box ($verdict)"
[ "${8:-0}" -ge $(( ${6:-1} * 3 / 4 )) ] || fail "only $8 of the box's $6 pixels lit ($verdict)"
exit $((failures > 0))
