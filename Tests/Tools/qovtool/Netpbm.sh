# Pictures as netpbm decodes them, a reader that is not the engine's: sourced by the qovtool tests.

# decode IMAGE PPM: a TGA or BMP as a binary PPM of maxval 255; false when netpbm refuses the file.
decode() {
    case "$1" in
        *.tga | *.TGA) tgatoppm "$1" >"$2" 2>/dev/null ;;
        *.bmp | *.BMP) bmptopnm "$1" 2>/dev/null | ppmtoppm >"$2" 2>/dev/null ;;
        *) return 1 ;;
    esac
}

# The bytes before the pixels ("P6", the size and the maxval, a line each, as netpbm writes them).
ppm_header() { head -n 3 "$1" | wc -c; }
# "W H" of a PPM.
ppm_size() { sed -n 2p "$1"; }

# "R G B" of pixel (x, y from the top) of a PPM.
ppm_pixel() {
    local file=$1 x=$2 y=$3 w
    w=$(ppm_size "$file" | cut -d' ' -f1)
    od -An -tu1 -v -j$(($(ppm_header "$file") + (y * w + x) * 3)) -N3 "$file" | awk '{ print $1, $2, $3 }'
}

# "R G B" lines of the pixels of a PPM, from the top row down.
ppm_pixels() {
    od -An -tu1 -v -j"$(ppm_header "$1")" "$1" | tr -s ' \n' '\n' | grep -v '^$' | paste -d' ' - - -
}

# ppm_extent PPM CONDITION: "N X0 X1 Y0 Y1", the count and the bounds (y from the top) of the pixels whose r, g
# and b meet an awk condition; "0 -1 -1 -1 -1" when none does.
ppm_extent() {
    local file=$1 condition=$2 w
    w=$(ppm_size "$file" | cut -d' ' -f1)
    ppm_pixels "$file" | awk -v w="$w" "
        { r = \$1; g = \$2; b = \$3; x = (NR - 1) % w; y = int((NR - 1) / w) }
        $condition { if (!n++) { x0 = x1 = x; y0 = y1 = y }
                     if (x < x0) x0 = x; if (x > x1) x1 = x; if (y < y0) y0 = y; if (y > y1) y1 = y }
        END { if (n) print n, x0, x1, y0, y1; else print 0, -1, -1, -1, -1 }"
}
