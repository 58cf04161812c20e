#!/bin/bash
# OakCrownGl.sh QOVTOOL DATA: under OpenGL the oak on Crossing's west bank, bump-lit by the tree material, keeps its
# colours in the level's first frame, morning, noon and evening: every pixel of its crown has green as its largest
# channel (the lit side once drew in the bump map's blue and purple), its bark stays redder than blue, and the
# leaves' texture repeats around the crown (a clamped texture stretched its edge texels into horizontal bands: the
# colour then hardly changed from one pixel to the next along a row). The oak's pixels are those that change when
# the level is drawn without its oaks. The pictures are decoded by netpbm's tgatoppm and by our own TGA reader.
# With DXT1 as the default texture format the oak's prepared textures are block-compressed on upload (they once
# failed to upload, and the oak drew white): its crown then looks as it does uncompressed.
set -u
tool=$1
data=$2
status=0
fail() { echo "FAIL: $*"; status=1; }

work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT
. "$(cd "$(dirname "$0")" && pwd)/DataCopy.sh"
for copy in oaks bare; do
    copy_data "$data" "$work/$copy"
    # The camera 14 m in front of the oak at (-44, 18), level with its crown.
    sed -i 's/^\tPreviewPosition = .*/\tPreviewPosition = -44.0, 4.0, 7.0;/; s/^\tPreviewFocus = .*/\tPreviewFocus = -44.0, 18.0, 5.5;/' \
        "$work/$copy/Levels/Samples/Crossing.level"
done
grep -qF 'Node(bankoak) { Position = -44.0, 18.0, 0.0; }' "$work/oaks/Levels/Samples/Crossing.level" ||
    fail "Crossing has no oak at (-44, 18)"
sed -i '/Node(bankoak)/d' "$work/bare/Levels/Samples/Crossing.level"

# "PIXELS OFF RUN ROWS BARK BLUISH": over the pixels that differ from the bare picture by more than 24 in a channel,
# in the rows above 140 (the crown) the count, those whose green is not the largest channel, and the mean change of
# green to the right-hand and to the lower neighbour; in the rows from 175 down (the trunk) the count and those
# bluer than red.
measure() {
    perl -e 'sub load { local $/; open(my $f, "<:raw", $_[0]) or die; my $d = <$f>;
                        $d =~ s/^P6\s+(\d+)\s+(\d+)\s+\d+\s//s or die "not a PPM"; return ($1, $2, [unpack("C*", $d)]); }
             my ($w, $h, $a) = load($ARGV[0]); my ($bw, $bh, $b) = load($ARGV[1]); die "sizes differ" if $w != $bw || $h != $bh;
             my (%oak, $n, $off, $bark, $bluish);
             for my $y (0 .. $h - 1) { for my $x (0 .. $w - 1) { my $i = 3 * ($y * $w + $x); my $far = 0;
                 for my $c (0 .. 2) { $far = 1 if abs($a->[$i + $c] - $b->[$i + $c]) > 24; }
                 next unless $far; my ($r, $g, $bl) = @$a[$i .. $i + 2];
                 if ($y < 140) { $oak{"$x,$y"} = 1; $n++; $off++ if $g < $r || $g < $bl; }
                 elsif ($y >= 175) { $bark++; $bluish++ if $bl > $r; } } }
             my ($run, $runs, $rows, $rowsn) = (0, 0, 0, 0);
             for my $k (keys %oak) { my ($x, $y) = split /,/, $k; my $i = 3 * ($y * $w + $x) + 1;
                 if ($oak{($x + 1) . ",$y"}) { $run += abs($a->[$i] - $a->[$i + 3]); $runs++; }
                 if ($oak{"$x," . ($y + 1)}) { $rows += abs($a->[$i] - $a->[$i + 3 * $w]); $rowsn++; } }
             printf "%d %d %.3f %.3f %d %d\n", $n || 0, $off || 0, $run / ($runs || 1), $rows / ($rowsn || 1),
                    $bark || 0, $bluish || 0;' "$1" "$2"
}

for daytime in 0.3 0.5 0.7; do
    for copy in oaks bare; do
        "$tool" preview --data "$work/$copy" --pack Samples --level Crossing --daytime "$daytime" \
            --out "$work/$copy.tga" >/dev/null || fail "$copy at $daytime: preview exit $?"
        tgatoppm "$work/$copy.tga" >"$work/$copy.netpbm.ppm" 2>/dev/null ||
            fail "$copy at $daytime: tgatoppm does not read the picture"
        "$tool" image convert "$work/$copy.tga" "$work/$copy.bmp" >/dev/null ||
            fail "$copy at $daytime: our reader does not read the picture"
        bmptopnm "$work/$copy.bmp" >"$work/$copy.own.ppm" 2>/dev/null || fail "$copy at $daytime: bmptopnm does not read our copy"
        cmp -s "$work/$copy.netpbm.ppm" "$work/$copy.own.ppm" || fail "$copy at $daytime: the two readers decode different pictures"
    done
    for reader in netpbm own; do
        read -r pixels off run rows bark bluish <<<"$(measure "$work/oaks.$reader.ppm" "$work/bare.$reader.ppm")"
        at="at $daytime ($reader)"
        [ "${pixels:-0}" -ge 3000 ] || fail "$at: the camera hardly sees the crown: ${pixels:-0} pixels"
        [ "${off:-1}" -eq 0 ] || fail "$at: $off of the crown's $pixels pixels are not green"
        [ "${bark:-0}" -ge 200 ] || fail "$at: the camera hardly sees the trunk: ${bark:-0} pixels"
        [ "${bluish:-1}" -eq 0 ] || fail "$at: $bluish of the trunk's $bark pixels are bluer than red"
        awk -v a="${run:-0}" -v b="${rows:-1}" 'BEGIN { exit a >= 0.45 * b ? 0 : 1 }' ||
            fail "$at: the crown's leaves hardly change along a row ($run) against down a column ($rows): banded"
    done
done
# The last pictures are the evening's. "PIXELS OFF MEAN": over the crown's pixels (as above, from the uncompressed
# pictures) the count, those of the compressed picture whose green is not the largest channel, and the mean change
# of a channel from the uncompressed picture.
"$tool" preview --data "$work/oaks" --pack Samples --level Crossing --daytime 0.7 --out "$work/dxt1.tga" \
    -DefaultTextureFormat=DXT1 >/dev/null || fail "DXT1: preview exit $?"
tgatoppm "$work/dxt1.tga" >"$work/dxt1.ppm" 2>/dev/null || fail "DXT1: tgatoppm does not read the picture"
read -r pixels off mean <<<"$(perl -e 'sub load { local $/; open(my $f, "<:raw", $_[0]) or die; my $d = <$f>;
        $d =~ s/^P6\s+(\d+)\s+(\d+)\s+\d+\s//s or die "not a PPM"; return ($1, $2, [unpack("C*", $d)]); }
    my ($w, $h, $a) = load($ARGV[0]); my (undef, undef, $b) = load($ARGV[1]); my (undef, undef, $c) = load($ARGV[2]);
    my ($n, $off, $sum) = (0, 0, 0);
    for my $y (0 .. 139) { for my $x (0 .. $w - 1) { my $i = 3 * ($y * $w + $x); my $far = 0;
        for my $k (0 .. 2) { $far = 1 if abs($a->[$i + $k] - $b->[$i + $k]) > 24; }
        next unless $far; $n++; my ($r, $g, $bl) = @$c[$i .. $i + 2]; $off++ if $g < $r || $g < $bl;
        $sum += abs($c->[$i + $_] - $a->[$i + $_]) for 0 .. 2; } }
    printf "%d %d %.2f\n", $n, $off, $sum / (3 * ($n || 1));' "$work/oaks.netpbm.ppm" "$work/bare.netpbm.ppm" "$work/dxt1.ppm")"
[ "${pixels:-0}" -ge 3000 ] || fail "DXT1: the camera hardly sees the crown: ${pixels:-0} pixels"
[ "${off:-1}" -eq 0 ] || fail "DXT1: $off of the crown's $pixels pixels are not green"
awk -v m="${mean:-255}" 'BEGIN { exit m <= 16 ? 0 : 1 }' ||
    fail "DXT1: the crown's channels differ from the uncompressed picture's by $mean on average"
exit $status
