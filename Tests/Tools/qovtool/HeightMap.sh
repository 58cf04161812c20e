#!/bin/bash
# HeightMap.sh QOVTOOL DATA: qovtool heightmap on each sample level, every one of which places the data's
# "ground" in its scene, prints per chunk the points and triangles
# that a quadtree of its own computes from the level's landscape file (flat squares two triangles, the rest split
# in four down to single cells), the three water sheets at the water level + 0, 0.05 and 0.1, and a point's normal
# and colour; bad arguments are refused with one line.
set -u
tool=$1
data=$2
status=0
fail() { echo "FAIL: $*"; status=1; }

# A copy of the data, for a level without the ground.
work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT
. "$(cd "$(dirname "$0")" && pwd)/DataCopy.sh"
copy_data "$data" "$work/data"
data=$work/data
for level in Crossing Tremor Sag; do
    [ "$(grep -c 'Node(ground)' "$data/Levels/Samples/$level.level")" -eq 1 ] || fail "$level: the ground is not placed once"
done

# "chunk I J points P triangles T" for every chunk of the height block, from the file alone.
expected_chunks() {
    perl -e '
        local $/; open(my $f, "<:raw", $ARGV[0]) or die; my @h = unpack("f<*", <$f>);
        push @h, (0) x (512 * 512 - @h);
        sub at { my ($c, $r) = @_; $c = 511 if $c > 511; $r = 511 if $r > 511; return $h[$r * 512 + $c]; }
        for my $i (0 .. 7) { for my $j (0 .. 7) {
            my (%used, $triangles);
            my $cell; $cell = sub {
                my ($x0, $y0, $x1, $y1) = @_;
                if ($x1 - $x0 > 1) {
                    my $first = at(64 * $j + $x0, 64 * $i + $y0); my $flat = 1;
                    for my $y ($y0 .. $y1) { for my $x ($x0 .. $x1) {
                        $flat = 0 if at(64 * $j + $x, 64 * $i + $y) != $first; } }
                    if (!$flat) {
                        my $m = ($x1 - $x0) / 2;
                        $cell->($x0, $y0, $x0 + $m, $y0 + $m); $cell->($x0 + $m, $y0, $x1, $y0 + $m);
                        $cell->($x0, $y0 + $m, $x0 + $m, $y1); $cell->($x0 + $m, $y0 + $m, $x1, $y1);
                        return;
                    }
                }
                $used{"$_"} = 1 for ($y0 * 65 + $x0, $y1 * 65 + $x1, $y0 * 65 + $x1, $y1 * 65 + $x0);
                $triangles += 2;
            };
            $cell->(0, 0, 64, 64);
            printf "chunk %d %d points %d triangles %d\n", $i, $j, scalar(keys %used), $triangles;
        } }' "$1"
}

for level in Crossing Tremor Sag; do
    out=$("$tool" heightmap --data "$data" --pack Samples --level "$level" --point 0,0) || fail "$level: exit $?"
    landscape=$(sed -n 's/^[[:space:]]*Landscape = "\(.*\)";.*/\1/p' "$data/Levels/Samples/$level.level")
    want=$(expected_chunks "$data/Levels/Samples/$landscape")
    got=$(echo "$out" | grep '^chunk ')
    [ "$got" = "$want" ] || fail "$level: chunks differ from the file's quadtree: $(diff <(echo "$want") <(echo "$got") | head -4)"
    # The hills make some chunks finer than the flat plain's two triangles.
    echo "$got" | awk '$7 > 2 { n++ } END { exit n >= 4 ? 0 : 1 }' || fail "$level: no thinned-out hills"
    water=$(sed -n 's/^[[:space:]]*WaterLevel = \(.*\);.*/\1/p' "$data/Levels/Samples/$level.level")
    for k in 0 1 2; do
        line=$(echo "$out" | grep "^sheet $k ")
        awk -v line="$line" -v w="$water" -v k="$k" 'BEGIN { split(line, f, " "); d = f[4] - (w + 0.05 * k);
            exit (d < 1e-4 && d > -1e-4) ? 0 : 1 }' || fail "$level: sheet $k is \"$line\", water at $water"
    done
    echo "$out" | grep -Eq '^normal 0 0 0 0 1$' || fail "$level: the corner of flat ground is not level"
    echo "$out" | grep -Eq '^colour 0 0 [0-9.e-]+ [0-9.e-]+ [0-9.e-]+ 1$' || fail "$level: no colour at the corner"
done

# Without the ground placed, the level says so in one line.
cp "$2/Levels/Samples/Sag.level" "$data/Levels/Samples/Bare.level"
sed -i '/Node(ground)/d' "$data/Levels/Samples/Bare.level"
out=$("$tool" heightmap --data "$data" --pack Samples --level Bare) || fail "Bare: exit $?"
[ "$out" = "the level places no height map" ] || fail "Bare: $out"

# Higher ground is whiter: the top of a hill against the flat bank.
out=$("$tool" heightmap --data "$data" --pack Samples --level Crossing --point 216,396 --point 300,256)
awk '/^colour 216 396 / { hill = $4 + $5 + $6 } /^colour 300 256 / { bank = $4 + $5 + $6; green = $5 - $4 }
     END { exit (hill > bank && green > 0) ? 0 : 1 }' <<< "$out" || fail "hill and bank colours: $out"

for args in "--data $data --pack Samples" "--data $data --pack Samples --level Crossing --point 3" \
            "--data $data --pack Samples --level Crossing --point -1,2"; do
    err=$("$tool" heightmap $args 2>&1 >/dev/null) && fail "accepted: $args"
    [ "$(echo "$err" | wc -l)" -eq 1 ] || fail "not one line for: $args: $err"
done
exit $status
