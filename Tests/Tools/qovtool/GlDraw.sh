#!/bin/bash
# qovtool gl shot draw: the vertex paths on the machine's GL (run under a virtual X server). Every cell's square
# shows its colour exactly at its centre and black near the cell's corners, the same with the buffer objects and
# with system memory (-noHwTnL), and --stats counts the draws by kind.
set -u
tool=$1
# shellcheck source=Netpbm.sh
. "$(cd "$(dirname "$0")" && pwd)/Netpbm.sh"
work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
failures=0

fail() { echo "FAILED: $*"; failures=$((failures + 1)); }
value() { grep -m1 "^$1: " "$2" | sed "s/^$1: //"; }

# The TGA's first row is the frame's bottom row; pixels are B, G, R, A. Row 0 of the grid is at the bottom.
check_cells() {
    local file=$1
    od -An -tu1 -v -j18 "$file" | tr -s ' \n' '\n' | grep -v '^$' |
        awk -v w=256 -v h=320 '
            { p[NR - 1] = $1 }
            function at(x, y, c) { return p[(y * w + x) * 4 + c] }
            function is(x, y, r, g, b) { return at(x, y, 2) == r && at(x, y, 1) == g && at(x, y, 0) == b }
            END {
                if (NR != w * h * 4) { print "size " NR; exit 1 }
                bad = 0
                for (row = 0; row < 5; ++row)
                    for (col = 0; col < 4; ++col) {
                        x0 = 64 * col; y0 = 64 * row
                        if (!is(x0 + 32, y0 + 32, 60 * (col + 1), 50 * (row + 1), 200)) {
                            print "cell " col "," row ": centre " at(x0 + 32, y0 + 32, 2) " " at(x0 + 32, y0 + 32, 1) " " at(x0 + 32, y0 + 32, 0); bad++ }
                        if (!is(x0 + 4, y0 + 4, 0, 0, 0) || !is(x0 + 59, y0 + 4, 0, 0, 0) ||
                            !is(x0 + 4, y0 + 59, 0, 0, 0) || !is(x0 + 59, y0 + 59, 0, 0, 0)) {
                            print "cell " col "," row ": a corner is not black"; bad++ }
                    }
                exit bad != 0
            }' || fail "$file: cells"
}

"$tool" gl shot draw draw.tga --stats >stats.txt 2>err.txt || fail "gl shot draw: $(cat err.txt)"
check_cells draw.tga
# The same upright in netpbm: row 0 of the grid at the bottom of the picture.
if decode draw.tga draw.ppm; then
    for cell in "0 0" "3 0" "0 4" "2 3"; do
        set -- $cell
        got=$(ppm_pixel draw.ppm $((64 * $1 + 32)) $((319 - 64 * $2 - 32)))
        [ "$got" = "$((60 * ($1 + 1))) $((50 * ($2 + 1))) 200" ] || fail "draw.tga in netpbm: cell $1,$2 shows $got"
    done
else
    fail "netpbm cannot read draw.tga"
fi
[ "$(value dynamicDraws stats.txt)" = 8 ] || fail "memory draws: $(value dynamicDraws stats.txt)"
[ "$(value staticDraws stats.txt)" = 8 ] || fail "indexed draws: $(value staticDraws stats.txt)"
[ "$(value mixedDraws stats.txt)" = 4 ] || fail "multi-stream draws: $(value mixedDraws stats.txt)"
[ "$(value largestDraw stats.txt)" = 2 ] || fail "largest draw: $(value largestDraw stats.txt)"
[ "$(value smallestDraw stats.txt)" = 2 ] || fail "smallest draw: $(value smallestDraw stats.txt)"
[ "$(value drawsUnder100 stats.txt)" = 20 ] || fail "small draws: $(value drawsUnder100 stats.txt)"
# Rows 0 and 1 upload their vertices dynamically; rows 2 to 4 fill 4 + 4 + 12 static buffers.
[ "$(value dynamicUploads stats.txt)" = 8 ] || fail "dynamic uploads: $(value dynamicUploads stats.txt)"
[ "$(value staticUploads stats.txt)" = 32 ] || fail "static uploads: $(value staticUploads stats.txt)"
[ "$(grep -c ': ' stats.txt)" = 30 ] || fail "statistics lines: $(grep -c ': ' stats.txt)"

"$tool" gl shot draw nohw.tga -noHwTnL >/dev/null 2>err.txt || fail "gl shot draw -noHwTnL: $(cat err.txt)"
cmp -s draw.tga nohw.tga || fail "the frame differs with -noHwTnL"

[ "$failures" -eq 0 ] && echo "all gl draw checks passed"
exit "$failures"
