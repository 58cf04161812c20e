#!/bin/bash
# qovtool materials render --out on the OpenGL display (run under a virtual X server): translucent "notex" quads
# over an opaque one give the colours of the blending equation, and a "onetex" quad shows its texels.
set -u
tool=$1
# shellcheck source=Netpbm.sh
. "$(cd "$(dirname "$0")" && pwd)/Netpbm.sh"
# Under the address sanitizer, the leak checker's stop-the-world thread now and then dies on Mesa's rasterizer
# threads at exit ("LeakSanitizer has encountered a fatal error"), failing a run that did nothing wrong. Memory
# errors are still caught here; the same scenes' leaks are checked by Materials.sh on the recording display.
export ASAN_OPTIONS="${ASAN_OPTIONS:-}${ASAN_OPTIONS:+:}detect_leaks=0"
work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }

# "R G B" of pixel (x, y), y from the top, as netpbm decodes the file.
pixel() {
    decode "$1" "$1.ppm" || { echo "unreadable"; return; }
    ppm_pixel "$1.ppm" "$2" "$3"
}
# Each channel within the tolerance (default 2) of the expected byte.
expect() {
    local file=$1 x=$2 y=$3 r=$4 g=$5 b=$6 tolerance=${7:-2} got
    got=$(pixel "$file" "$x" "$y")
    echo "$got" | awk -v r="$r" -v g="$g" -v b="$b" -v t="$tolerance" '
        function off(a, e) { return a > e + t || a < e - t }
        { exit off($1, r) || off($2, g) || off($3, b) }' || fail "$file ($x, $y): $got, not $r $g $b"
}

cat >blend.scene.txt <<'SCENE'
version 1.00
Size = 64,64;
ClearColor = 0,0,0,1;
FieldOfView = 60;
Item
{
  Material = "back.notex";
  Color = 1,0,0,1;
  Size = 40,40;
  Position = 0,0,-10;
}
Item
{
  Material = "green.notex";
  Color = 0,1,0,1;
  Alpha = 0.5;
  Size = 2,2;
  Position = 0,0,-5;
}
Item
{
  Material = "blue.notex";
  Color = 0,0,1,1;
  ChunkAlpha = 0.5;
  Size = 1,1;
  Position = 0,0,-4;
}
SCENE
"$tool" materials render blend.scene.txt --out blend.tga 2>err.txt || fail "blend scene: $(cat err.txt)"
expect blend.tga 4 4 255 0 0          # the opaque quad alone
expect blend.tga 32 22 128 128 0      # green at one half over red
expect blend.tga 32 32 64 64 128      # blue at one half over that

# A red quad above the centre (+Y is up) is in the upper half of the picture.
printf 'version 1.00\nSize = 64,48;\nFieldOfView = 60;\nItem\n{\n  Material = "high.notex";\n' >high.scene.txt
printf '  Color = 1,0,0,1;\n  Size = 4,3;\n  Position = 0,3,-10;\n}\n' >>high.scene.txt
"$tool" materials render high.scene.txt --out high.tga 2>err.txt || fail "high scene: $(cat err.txt)"
decode high.tga high.ppm && extent=$(ppm_extent high.ppm 'r > 200 && g < 50 && b < 50')
echo "${extent:-}" | awk '{ exit !($1 > 100 && $5 < 24 && $2 < 32 && $3 >= 32) }' ||
    fail "high scene: the red quad (count, x0, x1, y0, y1) is at ${extent:-nothing}, not above the centre"

# A 2 x 2 texture, rows bottom up (descriptor 8): red, green; blue, white. The quad shows it upright.
printf '\0\0\2\0\0\0\0\0\0\0\0\0\2\0\2\0\040\010' >check.tga
printf '\0\0\377\377\0\377\0\377\377\0\0\377\377\377\377\377' >>check.tga
cat >texture.scene.txt <<'SCENE'
version 1.00
Size = 64,64;
FieldOfView = 60;
Item
{
  Material = "checks.onetex";
  Texture = "check.tga";
  Size = 11.547005,11.547005;
  Position = 0,0,-10;
}
SCENE
"$tool" materials render texture.scene.txt --out texture.tga 2>err.txt || fail "texture scene: $(cat err.txt)"
# Pixel centres lie half a pixel off the texel centres: linear filtering mixes in a little of the neighbours.
expect texture.tga 16 48 255 0 0 8
expect texture.tga 48 48 0 255 0 8
expect texture.tga 16 16 0 0 255 8
expect texture.tga 48 16 255 255 255 8

# A billboard turned and scaled about its origin draws exactly as the unturned one-texture quad there.
for kind in billboard onetex; do
    turn='0,0,1,0'
    scale='1,1,1'
    [ "$kind" = billboard ] && turn='0.3,0.5,0.8,1.1' && scale='2,0.5,3'
    cat >"$kind.scene.txt" <<SCENE
version 1.00
Size = 64,64;
FieldOfView = 60;
Item
{
  Material = "face.$kind";
  Texture = "check.tga";
  Size = 6,6;
  Rotation = $turn;
  Scale = $scale;
  Position = 1,-1,-10;
}
SCENE
    "$tool" materials render "$kind.scene.txt" --out "$kind.tga" 2>err.txt || fail "$kind scene: $(cat err.txt)"
done
cmp -s billboard.tga onetex.tga || fail "the turned billboard differs from the plain quad"

# "reflect" and "gloss" over a uniform reflection map, as their combine records give: base x lit colour, then
# reflection x amount + that x (1 - amount), the gloss weighing by the base's alpha (128 of 255) in place of the
# amount; the same through a sphere map (an image) and a cube map (a texture descriptor of six faces).
tga2x2() { printf '\0\0\2\0\0\0\0\0\0\0\0\0\2\0\2\0\040\010'; for i in 1 2 3 4; do printf "$1"; done; }
tga2x2 '\062\144\310\377' >base.tga      # (200, 100, 50), opaque
tga2x2 '\062\144\310\200' >basea.tga     # the same at alpha 128
tga2x2 '\170\120\050\377' >env.tga       # (40, 80, 120)
{ for i in 1 2 3 4 5 6; do echo "Primary env.tga"; done; echo "Dimension cube"; } >env.texture.txt
# Three quads side by side: full reflection, none, gloss.
for map in env.tga env.texture.txt; do
    {
        printf 'version 1.00\nSize = 192,64;\nFieldOfView = 60;\n'
        for quad in "full reflect base.tga 1 -11.547005" "none reflect base.tga 0 0" "gloss gloss basea.tga 1 11.547005"
        do
            set -- $quad
            printf 'Item\n{\n  Material = "%s.%s";\n  Texture = "%s";\n  Reflect = "%s";\n  Amount = %s;\n' \
                "$1" "$2" "$3" "$map" "$4"
            printf '  Size = 11.547005,11.547005;\n  Position = %s,0,-10;\n}\n' "$5"
        done
    } >reflect.scene.txt
    "$tool" materials render reflect.scene.txt --out reflect.tga 2>err.txt || fail "reflect scene $map: $(cat err.txt)"
    for y in 3 32 60; do
        expect reflect.tga 32 $y 40 80 120
        expect reflect.tga 96 $y 200 100 50
        expect reflect.tga 160 $y 120 90 85
    done
done

# A haze sheet in front of a varied background, in a frame of 3 x 2 copy tiles (seams at x 512 and 1024, and
# 256 rows up): with scale 0 the frame is the frame without the sheet; with a scale, pixels change only inside
# the sheet's rectangle (x 56 to 1044, rows 7 to 292 from the top).
# Images of W x H pixels, B G R A bytes from an awk expression of x and y (bottom row first).
tga_awk() {
    LC_ALL=C awk -v w="$1" -v h="$2" "BEGIN { printf \"%c%c%c%c%c%c%c%c%c%c%c%c%c%c%c%c%c%c\", 0, 0, 2, 0, 0, 0, 0, 0, 0,
        0, 0, 0, w % 256, int(w / 256), h % 256, int(h / 256), 32, 8;
        for (y = 0; y < h; y++) for (x = 0; x < w; x++) printf \"%c%c%c%c\", $3 }"
}
tga_awk 64 16 '(x + y) * 29 % 256, y * 53 % 256, x * 37 % 256, 255' >back.tga
tga_awk 16 16 '128, y * 16, x * 16, 255' >offset.tga
for scale in none 0 1; do
    {
        printf 'version 1.00\nSize = 1100,300;\nFieldOfView = 60;\n'
        printf 'Item\n{\n  Material = "back.onetexhaze";\n  Texture = "back.tga";\n'
        printf '  Size = 40,11.547005;\n  Position = 0,0,-10;\n}\n'
        if [ "$scale" != none ]; then
            printf 'Haze\n{\n  Texture = "offset.tga";\n  Tiling = 2,2;\n  Scale = %s,%s;\n  Speed = 0;\n}\n' "$scale" "$scale"
            printf 'Item\n{\n  Material = "sheet.haze";\n  Size = 19,5.5;\n  Position = 0,0,-5;\n}\n'
        fi
    } >"haze$scale.scene.txt"
    "$tool" materials render "haze$scale.scene.txt" --out "haze$scale.tga" 2>err.txt || fail "haze $scale: $(cat err.txt)"
done
cmp -s hazenone.tga haze0.tga || fail "a haze of scale 0 changes the frame"
# Differing bytes as pixels (x, y from the top): their count and bounds.
changed=$(cmp -l hazenone.tga haze1.tga | awk '$1 > 18 {
        p = int(($1 - 19) / 4); x = p % 1100; y = 299 - int(p / 1100);
        if (!(p in seen)) { seen[p] = 1; n++ }
        if (n == 1 || x < x0) x0 = x; if (x > x1) x1 = x; if (n == 1 || y < y0) y0 = y; if (y > y1) y1 = y }
    END { print n + 0, x0 + 0, x1 + 0, y0 + 0, y1 + 0 }')
echo "$changed" | awk '{ exit !($1 > 100000 && $2 >= 54 && $3 <= 1046 && $4 >= 5 && $5 <= 294 &&
                               $2 < 512 && $3 > 1024 && $4 < 44) }' ||
    fail "haze of scale 1: changed pixels (count, x0, x1, y0, y1) $changed"

# A flat bump map lit by one parallel light: the per-light passes (MultiPass 1) and the one fixed-function pass
# (MultiPass 0) give the same brightness, the light's diffuse colour on a white base. The bump kinds run on Mesa
# (else both scenes would draw the "onetex" fallback and prove nothing).
"$tool" materials kinds --gl >kinds.txt 2>err.txt || fail "materials kinds --gl: $(cat err.txt)"
for kind in mpbumptex mpbump2tex mpbumpspec mpbumpspec2 reflect gloss haze; do
    grep -qx "$kind supported" kinds.txt || fail "on Mesa: $(grep "^$kind " kinds.txt)"
done
printf '\0\0\2\0\0\0\0\0\0\0\0\0\2\0\2\0\040\010' >flat.tga
printf '\0\0\2\0\0\0\0\0\0\0\0\0\2\0\2\0\040\010' >white.tga
for i in 1 2 3 4; do printf '\377\177\177\377' >>flat.tga; printf '\377\377\377\377' >>white.tga; done
# bump_scene MULTIPASS AMBIENT LIGHT-LINES: the wall, flat bump-mapped and white, filling the 64 x 64 frame.
bump_scene() {
    printf 'version 1.00\nSize = 64,64;\nFieldOfView = 60;\nAmbient = %s;\nMultiPass = %s;\n' "$2" "$1"
    printf 'Light\n{\n%s\n}\n' "$3"
    printf 'Item\n{\n  Material = "wall.mpbumptex";\n  Texture = "white.tga";\n  Bump = "flat.tga";\n'
    printf '  Size = 11.547005,11.547005;\n  Position = 0,0,-10;\n}\n'
}
for mp in 1 0; do
    bump_scene $mp 0,0,0,1 '  Kind = "parallel"; Direction = 0,0,-1; Diffuse = 0.8,0.6,0.4;' >"bump$mp.scene.txt"
    "$tool" materials render "bump$mp.scene.txt" --out "bump$mp.tga" 2>err.txt || fail "bump scene $mp: $(cat err.txt)"
    for at in "32 32" "4 4" "60 60"; do
        # shellcheck disable=SC2086
        expect "bump$mp.tga" $at 204 153 102 3
    done
done
# An omni light above the wall's centre, over a dim ambient light. The per-light passes light the upper half only:
# the light's pass follows the ambient one, cut to the scissor rectangle of the light's sphere (counted from the
# window's bottom), and lights the wall from the top down to y = -0.46 (row 34). The fixed-function pass brightens
# the upper half more than the lower.
for mp in 1 0; do
    bump_scene $mp 0.1,0.1,0.1,1 '  Kind = "omni"; Position = 0,3,-8; Range = 4; Diffuse = 1,1,1;' >"omni$mp.scene.txt"
    "$tool" materials render "omni$mp.scene.txt" --out "omni$mp.tga" 2>err.txt || fail "omni scene $mp: $(cat err.txt)"
    high=$(pixel "omni$mp.tga" 32 14 | cut -d' ' -f1)
    low=$(pixel "omni$mp.tga" 32 50 | cut -d' ' -f1)
    if [ "$mp" = 1 ]; then
        extent=$(ppm_extent "omni$mp.tga.ppm" "r > $low + 8")
        echo "$extent" | awk '{ exit !($1 > 300 && $4 <= 4 && $5 <= 36 && $2 >= 8 && $3 <= 56) }' ||
            fail "omni, per-light passes: the lit pixels (count, x0, x1, y0, y1) are $extent"
        [ "$high" -gt 100 ] && [ "$low" -gt 10 ] && [ "$low" -lt 40 ] ||
            fail "omni, per-light passes: $high above, $low below"
    else
        [ "$high" -gt $((low + 10)) ] || fail "omni, one pass: $high above, $low below"
    fi
done

# The built-in programs of the bump families and the haze compile on Mesa's back ends.
"$tool" materials programs >programs.txt 2>err.txt || fail "materials programs: $(grep -v ' ok$' programs.txt) $(cat err.txt)"
[ "$(grep -c ' ok$' programs.txt)" -eq 75 ] || fail "materials programs: $(grep -c ' ok$' programs.txt) of 75 ok"
grep -qx "MPBumpSpecMat_PointLight ATI ok" programs.txt || fail "materials programs: no ATI combiner line"
grep -qx "bumpTex_CubeMapLight2T ARB ok" programs.txt || fail "materials programs: no ARB vertex program line"
grep -qx "HazeShimmer ATI ok" programs.txt || fail "materials programs: the haze's combiner"
# The bridge's set: five combiners on the fragment-program back end, sixteen vertex programs on ARB.
[ "$(grep -cE '^(bridge|cable)[A-Za-z0-9]* ATI ok$' programs.txt)" -eq 5 ] || fail "materials programs: the bridge's combiners"
[ "$(grep -cE '^(bridge|cable)[A-Za-z0-9]* ARB ok$' programs.txt)" -eq 16 ] || fail "materials programs: the bridge's vertex programs"
# The water's: six surface programs and the pass-through on ARB, four pixel programs on the fragment programs.
[ "$(grep -cE '^vsWater[A-Za-z]* ARB ok$' programs.txt)" -eq 7 ] || fail "materials programs: the water's vertex programs"
[ "$(grep -cE '^psWater[A-Za-z]* ATI ok$' programs.txt)" -eq 4 ] || fail "materials programs: the water's pixel programs"

[ "$failures" -eq 0 ] && echo ok
exit $((failures != 0))
