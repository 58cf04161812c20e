#!/bin/bash
# qovtool gl: the OpenGL display on the machine's GL (run under a virtual X server): what it reports, the options
# that change it, a display that cannot open, and screenshots of a cleared frame.
set -u
tool=$1
programs=${2:-}
work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
failures=0

fail() { echo "FAILED: $*"; failures=$((failures + 1)); }
value() { grep -m1 "^$1: " "$2" | sed "s/^$1: //"; }

"$tool" gl info >info.txt 2>err.txt || fail "gl info: $(cat err.txt)"
for i in $(seq 0 22); do
    v=$(value "cap$i" info.txt)
    [ "$v" = 0 ] || [ "$v" = 1 ] || fail "cap$i is '$v'"
done
[ "$(value cap4 info.txt)" = 1 ] || fail "no pbuffers (framebuffer objects)"
[ "$(value cap8 info.txt)" = 1 ] || fail "no buffer regions (framebuffer blits)"
[ "$(value cap5 info.txt)" = 1 ] || fail "no stencil capability"
[ "$(value vertex_programs info.txt)" = ARB ] || fail "vertex programs: $(value vertex_programs info.txt)"
[ "$(value texture_combiners info.txt)" = ATI ] || fail "texture combiners: $(value texture_combiners info.txt)"
[ "$(value vertex_buffers info.txt)" = ARB ] || fail "vertex buffers: $(value vertex_buffers info.txt)"
"$tool" gl info -noHwTnL >nohw.txt 2>&1 || fail "gl info -noHwTnL"
[ "$(value vertex_buffers nohw.txt)" = NoHardware ] || fail "vertex buffers -noHwTnL: $(value vertex_buffers nohw.txt)"
[ "$(value adapter_accepted info.txt)" = 1 ] || fail "the default adapter is not accepted"
[ "$(value pixel_format info.txt | wc -w)" = 8 ] || fail "pixel format: $(value pixel_format info.txt)"
[ "$(value version info.txt)" -ge 10100 ] || fail "version $(value version info.txt)"

"$tool" gl info -Emulate=geforce3 -DisplayAdapter=1002:6798 >adapter.txt 2>&1 || fail "gl info -Emulate"
[ "$(value cap6 adapter.txt)" = 0 ] || fail "two-sided stencil under emulation"
[ "$(value adapter_accepted adapter.txt)" = 0 ] || fail "adapter 1002 accepted"
[ "$(value adapter_vendor adapter.txt)" = 1002 ] || fail "adapter vendor $(value adapter_vendor adapter.txt)"
"$tool" gl info -DisplayAdapter=bogus >bogus.txt 2>bogus.err || fail "gl info with a malformed adapter"
[ "$(value adapter_device bogus.txt)" = 0322 ] || fail "malformed adapter: not the default"
grep -q DisplayAdapter bogus.err || fail "malformed adapter: no warning"

if "$tool" gl info -AllowHardwareRender=off >closed.txt 2>&1; then fail "opened without hardware formats"; fi
[ "$(wc -l <closed.txt)" -eq 1 ] && grep -q "pixel format" closed.txt || fail "failing step: $(cat closed.txt)"

if DISPLAY= WAYLAND_DISPLAY= "$tool" gl info >nox.txt 2>/dev/null; then fail "opened without a window system"; fi
# Without X, SDL may still find a headless video driver: the open then fails at a later step, named.
[ "$(grep -c . nox.txt)" -eq 1 ] && grep -q "^failed: " nox.txt || fail "no window system: $(cat nox.txt)"

# Every pixel of the shot within one step of the colour's bytes (TGA pixels are B, G, R, A).
check_shot() {
    local file=$1 width=$2 height=$3 b=$4 g=$5 r=$6
    local header
    header=$(od -An -tu1 -N18 -v "$file" | tr -s ' \n' ' ')
    set -- $header
    [ "$3" = 2 ] || fail "$file: image type $3"
    [ $(( ${13} + 256 * ${14} )) = "$width" ] || fail "$file: width"
    [ $(( ${15} + 256 * ${16} )) = "$height" ] || fail "$file: height"
    od -An -tu1 -v -j18 "$file" | tr -s ' \n' '\n' | grep -v '^$' |
        awk -v b="$b" -v g="$g" -v r="$r" -v n=$((width * height)) '
            function off(a, e) { return a > e ? a - e > 1 : e - a > 1 }
            { c = (NR - 1) % 4
              if ((c == 0 && off($1, b)) || (c == 1 && off($1, g)) || (c == 2 && off($1, r))) bad++
              count++ }
            END { exit !(bad == 0 && count == 4 * n) }' || fail "$file: pixels are not the colour"
}

"$tool" gl shot clear shot.tga >/dev/null 2>err.txt || fail "gl shot: $(cat err.txt)"
check_shot shot.tga 256 256 191 128 64
"$tool" gl shot clear red.tga --size 32x16 --colour 1,0,0 >/dev/null 2>err.txt || fail "gl shot --size: $(cat err.txt)"
check_shot red.tga 32 16 0 0 255

# The textures scene: each cell's square shows its colour in all four quadrants (the file's first row is the
# frame's bottom row), the same with the render target in copy mode.
check_textures() {
    local file=$1
    od -An -tu1 -v -j18 "$file" | tr -s ' \n' '\n' | grep -v '^$' |
        awk -v expected="255,0,255 255,0,255 255,0,255 255,0,255 255,0,255 255,0,255 255,0,255 255,0,255 255,0,255 136,136,136 136,136,136 255,255,255 255,0,255 0,255,0 255,0,255 255,0,0" '
            { byte[NR - 1] = $1 }
            END {
                split(expected, colours, " ")
                for (cell = 0; cell < 16; ++cell) {
                    split(colours[cell + 1], want, ",")
                    for (q = 0; q < 4; ++q) {
                        x = (cell % 4) * 64 + 16 + (q % 2 ? 24 : 8)
                        y = int(cell / 4) * 64 + 16 + (q >= 2 ? 24 : 8)
                        i = (y * 256 + x) * 4
                        r = byte[i + 2]; g = byte[i + 1]; b = byte[i]
                        if (r - want[1] > 1 || want[1] - r > 1 || g - want[2] > 1 || want[2] - g > 1 ||
                            b - want[3] > 1 || want[3] - b > 1) {
                            printf "cell %d quadrant %d: %d,%d,%d not %s\n", cell, q, r, g, b, colours[cell + 1]
                            bad++
                        }
                    }
                }
                exit bad > 0
            }' || fail "$file: the textures scene is not as drawn"
}
"$tool" gl shot textures textures.tga >/dev/null 2>err.txt || fail "gl shot textures: $(cat err.txt)"
check_textures textures.tga
"$tool" gl shot textures copied.tga -noRenderTexture >/dev/null 2>err.txt || fail "gl shot textures -noRenderTexture"
check_textures copied.tga
cmp -s textures.tga copied.tga || fail "the copy-mode render target draws another image"

# The texture-programs scene: the middle of each cell's square (cells of 128 x 128 from the bottom row; the file's
# first row is the frame's bottom row).
"$tool" gl shot texture-programs programs.tga >/dev/null 2>err.txt || fail "gl shot texture-programs: $(cat err.txt)"
od -An -tu1 -v -j18 programs.tga | tr -s ' \n' '\n' | grep -v '^$' |
    awk -v expected="128,255,64 64,0,191 255,255,255 100,50,25" '
        { byte[NR - 1] = $1 }
        END {
            split(expected, colours, " ")
            for (cell = 0; cell < 4; ++cell) {
                split(colours[cell + 1], want, ",")
                x = (cell % 2) * 128 + 64; y = int(cell / 2) * 128 + 64
                i = (y * 256 + x) * 4
                r = byte[i + 2]; g = byte[i + 1]; b = byte[i]
                if (r - want[1] > 2 || want[1] - r > 2 || g - want[2] > 2 || want[2] - g > 2 ||
                    b - want[3] > 2 || want[3] - b > 2) {
                    printf "texture-programs cell %d: %d,%d,%d not %s\n", cell, r, g, b, colours[cell + 1]
                    bad++
                }
            }
            exit bad > 0
        }' || fail "the texture-programs scene is not as drawn"

# qovtool pxl compile: the test programs load into Mesa's driver; an NV-only text does not; the NV back end prints
# its register-combiner calls.
if [ -n "$programs" ]; then
    for file in "$programs"/*.pxl; do
        name=$(basename "$file")
        if [ "$name" = nvOnly.pxl ]; then
            if "$tool" pxl compile "$file" --load >out.txt 2>err.txt; then fail "pxl compile $name loaded"; fi
            grep -q "No section of the program runs on this device" err.txt || fail "pxl $name: $(cat err.txt)"
            continue
        fi
        "$tool" pxl compile "$file" --load >out.txt 2>err.txt || fail "pxl compile $name --load: $(cat err.txt)"
        [ "$(tail -n1 out.txt)" = "loaded: yes" ] || fail "pxl compile $name --load: $(tail -n1 out.txt)"
        head -n1 out.txt | grep -q '^!!ARBfp1.0' || fail "pxl compile $name: no program text"
    done
    "$tool" pxl compile "$programs/bridgeSelected.pxl" --backend nv >nv.txt 2>err.txt || fail "pxl --backend nv"
    grep -qx "glCombinerInputNV(GL_COMBINER0_NV, GL_RGB, GL_VARIABLE_C_NV, GL_CONSTANT_COLOR0_NV, GL_SIGNED_IDENTITY_NV, GL_RGB)" nv.txt ||
        fail "pxl --backend nv: $(head -c 300 nv.txt)"
    grep -qx "glEnable(GL_REGISTER_COMBINERS_NV)" nv.txt || fail "pxl --backend nv: combiners not enabled"
    if "$tool" pxl compile "$programs/bridgeSelected.pxl" --backend xx >/dev/null 2>&1; then fail "pxl --backend xx"; fi
    if "$tool" pxl compile nosuch.pxl >/dev/null 2>&1; then fail "pxl compile of a missing file"; fi
fi

for bad in "nosuch out.tga" "clear out.tga --size 0x5" "clear out.tga --colour 1,2" "clear"; do
    if "$tool" gl shot $bad >/dev/null 2>&1; then fail "gl shot $bad succeeded"; fi
done

[ "$failures" -eq 0 ] && echo "all gl checks passed"
exit "$failures"
