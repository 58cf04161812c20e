#!/bin/bash
# GroundGl.sh QOVTOOL DATA: under OpenGL, every sample level stands on the data's "ground" and shows it: the
# preview camera turned to a round hill sees grass green at the foot and lighter, greyer rock and snow towards the top, as
# the ground's colour track says. The picture is decoded by netpbm's tgatoppm and by our own TGA reader.
set -u
tool=$1
data=$2
status=0
fail() { echo "FAIL: $*"; status=1; }

work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT
. "$(cd "$(dirname "$0")" && pwd)/DataCopy.sh"
copy_data "$data" "$work/data"
# Lit by the levels' own suns, as the colour track's greens were chosen under: the skies' sun blocks go.
for sky in clear overcast; do
    sed -i -e '/^\tSun$/,/^\t}$/d' -e '/^\tLensFlare$/,/^\t}$/d' "$work/data/Levels/Samples/$sky.sky.txt"
    grep -q "MainSunLight" "$work/data/Levels/Samples/$sky.sky.txt" && fail "the fixture kept the $sky sky's sun"
done

# "R G B" of the pixel at column X, row Y (from the top) of a binary PPM.
pixel() {
    perl -e 'local $/; open(my $f, "<:raw", $ARGV[0]) or die; my $d = <$f>;
             $d =~ s/^P6\s+(\d+)\s+(\d+)\s+\d+\s//s or die "not a PPM"; my $w = $1;
             my $o = 3 * ($ARGV[2] * $w + $ARGV[1]); printf "%d %d %d\n", unpack("C3", substr($d, $o, 3));' "$@"
}

for name in Crossing Tremor Sag; do
    level=$work/data/Levels/Samples/$name.level
    grep -q 'Node(ground)' "$level" || fail "$name: the level does not place the ground"
    # The hill of 80 m at (-200, 700), seen from its foot.
    sed -i 's/^\tPreviewPosition = .*/\tPreviewPosition = -200.0, 250.0, 60.0;/; s/^\tPreviewFocus = .*/\tPreviewFocus = -200.0, 700.0, 60.0;/' "$level"
    stats=$("$tool" preview --data "$work/data" --pack Samples --level "$name" --out "$work/hill.tga" --stats) ||
        fail "$name: preview: exit $?"
    # --stats: the frame's draw counts, as gl shot --stats prints them.
    echo "$stats" | awk -F': ' '$1 == "staticDraws" && $2 > 0 { ok = 1 } END { exit ok ? 0 : 1 }' ||
        fail "$name: preview --stats shows no draws: $stats"

    tgatoppm "$work/hill.tga" > "$work/netpbm.ppm" 2>/dev/null || fail "$name: tgatoppm does not read the picture"
    "$tool" image convert "$work/hill.tga" "$work/own.bmp" >/dev/null || fail "$name: our reader does not read the picture"
    bmptopnm "$work/own.bmp" > "$work/own.ppm" 2>/dev/null || fail "$name: bmptopnm does not read our copy"
    for ppm in netpbm own; do
        foot=$(pixel "$work/$ppm.ppm" 165 205)
        top=$(pixel "$work/$ppm.ppm" 165 105)
        # Green at the foot: green well above red and blue.
        awk -v p="$foot" 'BEGIN { split(p, c, " "); exit (c[2] > c[1] + 30 && c[2] > c[3] + 30) ? 0 : 1 }' ||
            fail "$name $ppm: the hill's foot is not grass green: $foot"
        # Towards the top: greyer (the channels closer together) and lighter in red and blue.
        awk -v f="$foot" -v t="$top" 'BEGIN { split(f, a, " "); split(t, b, " ");
            spreadA = a[2] - (a[1] < a[3] ? a[1] : a[3]); spreadB = b[2] - (b[1] < b[3] ? b[1] : b[3]);
            exit (spreadB < spreadA && b[1] + b[3] > a[1] + a[3]) ? 0 : 1 }' ||
            fail "$name $ppm: the hill's top ($top) is not greyer and lighter than its foot ($foot)"
    done
    cmp -s "$work/netpbm.ppm" "$work/own.ppm" || fail "$name: the two readers decode different pictures"
done
exit $status
