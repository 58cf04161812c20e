#!/bin/bash
# GroupedSceneryGl.sh QOVTOOL DATA: under OpenGL the sample level's field scenery (fences, posts, stones and lamp
# poles whose definitions say "Group") draws through its mesh groups the picture that a copy of the data whose
# definitions say "Group" false draws mesh by mesh: every channel of every pixel within 2, at the level's own time
# of day and at two others, while the frame's draw counts (preview --stats) are fewer. A third copy without the
# scenery shows that the camera sees it. The pictures are decoded by netpbm's tgatoppm.
set -u
tool=$1
data=$2
status=0
fail() { echo "FAIL: $*"; status=1; }

work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT
. "$(cd "$(dirname "$0")" && pwd)/DataCopy.sh"
kinds='fencesection|markerpost|fieldstone|lamppole'
for copy in grouped single bare; do
    copy_data "$data" "$work/$copy"
    # The camera on the west bank's fence line, its posts, a stone and a lamp pole.
    sed -i 's/^\tPreviewPosition = .*/\tPreviewPosition = -18.0, -30.0, 14.0;/; s/^\tPreviewFocus = .*/\tPreviewFocus = -28.0, -13.0, 0.0;/' \
        "$work/$copy/Levels/Samples/Crossing.level"
done
[ "$(grep -Ec "Node\(($kinds)\)" "$work/grouped/Levels/Samples/Crossing.level")" -ge 30 ] ||
    fail "fewer than 30 grouped scenery objects placed"
sed -i '/^\tGroup = true;/s/true/false/' "$work/single/Objects/scenery.object.txt"
grep -qP '^\tGroup = false;' "$work/single/Objects/scenery.object.txt" || fail "no definition says Group"
sed -Ei "/Node\(($kinds)\)/d" "$work/bare/Levels/Samples/Crossing.level"

draws() { awk -F': ' '$1 ~ /^(static|dynamic|mixed)Draws$/ { n += $2 } END { print n + 0 }'; }
for copy in grouped single bare; do
    stats=$("$tool" preview --data "$work/$copy" --pack Samples --level Crossing --out "$work/$copy.tga" --stats) ||
        fail "$copy: preview exit $?"
    echo "$stats" | draws >"$work/$copy.draws"
    tgatoppm "$work/$copy.tga" >"$work/$copy.ppm" 2>/dev/null || fail "$copy: tgatoppm does not read the picture"
done

# "LARGEST PIXELS": the largest difference of a channel between two pictures and the pixels that differ by more
# than 2 in some channel.
compare() {
    perl -e 'sub load { local $/; open(my $f, "<:raw", $_[0]) or die; my $d = <$f>;
                        $d =~ s/^P6\s+\d+\s+\d+\s+\d+\s//s or die "not a PPM"; return $d; }
             my ($a, $b) = (load($ARGV[0]), load($ARGV[1])); die "sizes differ" if length($a) != length($b);
             my @x = unpack("C*", $a); my @y = unpack("C*", $b); my ($most, $pixels) = (0, 0);
             for (my $i = 0; $i < @x; $i += 3) { my $far = 0;
                 for my $c (0 .. 2) { my $d = abs($x[$i + $c] - $y[$i + $c]); $most = $d if $d > $most;
                                      $far = 1 if $d > 2; }
                 $pixels += $far; }
             print "$most $pixels\n";' "$1" "$2"
}
read -r most pixels <<<"$(compare "$work/grouped.ppm" "$work/single.ppm")"
[ "${most:-99}" -le 2 ] || fail "grouped and single meshes differ by up to $most in a channel at $pixels pixels"
# The same in the morning and in the evening light, whose suns reach the meshes from either side.
for daytime in 0.3 0.7; do
    for copy in grouped single; do
        "$tool" preview --data "$work/$copy" --pack Samples --level Crossing --daytime "$daytime" \
            --out "$work/$copy.$daytime.tga" >/dev/null || fail "$copy at $daytime: preview exit $?"
        tgatoppm "$work/$copy.$daytime.tga" >"$work/$copy.$daytime.ppm" 2>/dev/null ||
            fail "$copy at $daytime: tgatoppm does not read the picture"
    done
    read -r most pixels <<<"$(compare "$work/grouped.$daytime.ppm" "$work/single.$daytime.ppm")"
    [ "${most:-99}" -le 2 ] ||
        fail "at $daytime grouped and single meshes differ by up to $most in a channel at $pixels pixels"
done
read -r most pixels <<<"$(compare "$work/grouped.ppm" "$work/bare.ppm")"
[ "${pixels:-0}" -ge 1000 ] || fail "the camera hardly sees the scenery: $pixels pixels change without it"
grouped=$(cat "$work/grouped.draws") single=$(cat "$work/single.draws")
[ "$grouped" -lt "$single" ] || fail "grouped draws $grouped, not fewer than the single meshes' $single"
exit $status
