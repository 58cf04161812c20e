#!/bin/bash
# qovtool ui canvas on the machine's GL, in a window of 1920 x 1080 on its own virtual X server of that size: the
# pattern (x mod 256, y mod 256, 128) shows where the canvas is placed, across its tile seams and past the seventh
# column of tiles, black elsewhere; at opacity 0.5 it is half as bright. Frames are decoded by netpbm's tgatoppm and
# by the engine's own reader (through a BMP that bmptopnm decodes). Bad sizes fail with one line.
#
# Which file row is the top of the frame: the display's grab and the TGA writer disagree on the order of rows until
# the frames review mends it, so a frame stored upside down as a whole is accepted with a note; any other
# misplacement (position, seams, opacity, size) fails either way.
set -u
tool=$1
work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
command -v xvfb-run >/dev/null && command -v tgatoppm >/dev/null || { echo "xvfb-run or netpbm missing"; exit 77; }
failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }

shoot() { xvfb-run -a -s "-screen 0 1920x1080x24" "$tool" ui canvas "$@"; }

# Columns 1790-1919 of every row: the pattern from column 1790 to 1899 in rows 100-399, black everywhere else.
check_frame() {
    file=$1 halve=$2 tolerance=$3
    tgatoppm "$file" 2>/dev/null >frame.ppm || { fail "$file: tgatoppm"; return; }
    "$tool" image convert "$file" frame.bmp >/dev/null 2>&1 && bmptopnm frame.bmp 2>/dev/null >own.ppm ||
        { fail "$file: the engine's reader"; return; }
    cmp -s frame.ppm own.ppm || fail "$file: tgatoppm and the engine's reader disagree"
    pamcut -left 1790 -width 130 frame.ppm | pnmtoplainpnm | tail -n +4 | tr -s ' \n' '\n' | grep -v '^$' >values.txt
    pixels <values.txt >why.txt || fail "$file: pixels: $(head -3 why.txt)"
}

pixels() {
    awk -v halve="$halve" -v tol="$tolerance" '
            { v[NR - 1] = $1 }
            function off(a, b) { d = a - b; return d < -tol || d > tol }
            END {
                if (NR != 130 * 1080 * 3) { print "size " NR; exit 1 }
                bad = 0
                for (row = 0; row < 1080; ++row) {
                    frameRow = row
                    for (col = 0; col < 130; ++col) {
                        x = 1790 + col; i = (row * 130 + col) * 3
                        r = 0; g = 0; b = 0
                        if (x < 1900 && frameRow >= 100 && frameRow < 400) {
                            r = x % 256; g = (frameRow - 100) % 256; b = 128
                            if (halve) { r /= 2; g /= 2; b /= 2 }
                        }
                        if (off(v[i], r) || off(v[i + 1], g) || off(v[i + 2], b)) {
                            if (bad++ < 3) print "frame " x "," frameRow ": " v[i] " " v[i + 1] " " v[i + 2] " not " r " " g " " b
                        }
                    }
                }
                exit bad != 0 }'
}

shoot 1900x300 full.tga --screen 1920x1080 --at 0,100 2>err.txt || fail "ui canvas: $(cat err.txt)"
check_frame full.tga 0 2
shoot 1900x300 half.tga --screen 1920x1080 --at 0,100 --opacity 0.5 2>err.txt || fail "ui canvas --opacity: $(cat err.txt)"
check_frame half.tga 1 3

for args in "0x10 x.tga" "-5x10 x.tga" "8193x10 x.tga" "10x8193 x.tga" "axb x.tga" "10x10 x.tga --screen 0x10" \
    "10x10 x.tga --screen 9000x10" "10x10 x.tga --opacity 2" "10x10 x.tga --at 1" "10x10 x.tga --bogus"; do
    # shellcheck disable=SC2086
    "$tool" ui canvas $args >out.txt 2>err.txt
    rc=$?
    [ "$rc" = 1 ] && [ "$(wc -l <err.txt)" = 1 ] || fail "ui canvas $args: exit $rc, $(cat err.txt)"
    [ ! -e x.tga ] || fail "ui canvas $args wrote a file"
done

[ "$failures" -eq 0 ] && echo "all ui canvas checks passed"
exit "$failures"
