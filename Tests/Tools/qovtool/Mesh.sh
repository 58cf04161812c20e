#!/bin/bash
# qovtool mesh and image gen: every game mesh of the data folder loads, and resaves to the same bytes; the same
# recipe gives the same bytes; picking; broken recipes and damaged files fail with one line and write nothing.
set -u
tool=$1
data=$2
recipes=$3
work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }

# Every mesh's info on its own; its resaves and its regeneration in two runs of the tool for all meshes together,
# each pair of files in turn as in a run of its own.
count=0
resaves=()
gens=()
for mesh in "$data"/Models/*.im; do
    count=$((count + 1))
    name=$(basename "$mesh")
    out=$("$tool" mesh info "$mesh") || fail "$name: info exit $?"
    echo "$out" | head -1 | grep -qx "result 0" || fail "$name: $out"
    echo "$out" | grep -q "^bounds " || fail "$name: no bounds"
    mkdir -p "$name" "$name/alone" && cp "$mesh" "$name/alone/in.im"
    resaves+=("$mesh" "$name/once.im" "$name/once.im" "$name/twice.im" "$name/alone/in.im" "$name/alone/out.im")
    gens+=("$recipes/${name}.recipe.txt" "$name/again.im")
done
"$tool" mesh resave "${resaves[@]}" || fail "resaves: exit $?"
"$tool" mesh gen "${gens[@]}" || fail "gens: exit $?"
for mesh in "$data"/Models/*.im; do
    name=$(basename "$mesh")
    [ -e "$name/once.im" ] || fail "$name: resave"
    [ -e "$name/twice.im" ] || fail "$name: resave again"
    cmp -s "$name/once.im" "$name/twice.im" || fail "$name: resaving is not idempotent"
    # Alone (without an override text beside it) a generated mesh resaves to its own bytes: untextured chunks
    # keep their texture coordinates, skinned ones their flags word.
    [ -e "$name/alone/out.im" ] || fail "$name: resave alone"
    cmp -s "$name/alone/in.im" "$name/alone/out.im" || fail "$name: resaving changes the bytes"
    [ -e "$name/again.im" ] || fail "$name: gen"
    cmp -s "$mesh" "$name/again.im" || fail "$name: the recipe does not give the same bytes"
done
[ "$count" -ge 11 ] || fail "only $count game meshes"

cat >quad.im.recipe.txt <<'RECIPE'
version 1.00
Part(box)
{
	Material = "grey.notex";
	Size = 2, 2, 1;
}
Bone { Name = "root"; }
Bone { Name = "top"; Parent = "root"; Weights = "grey.notex"; Position = 0, 0, 0.5; }
Attachment { Name = "pTop"; Position = 0, 0, 0.5; }
RECIPE
"$tool" mesh gen quad.im.recipe.txt quad.im || fail "gen quad"
info=$("$tool" mesh info quad.im)
echo "$info" | grep -qx "chunks 1" || fail "quad chunks: $info"
echo "$info" | grep -qx "chunk 0 24 12 36 12 4" || echo "$info" | grep -q "^chunk 0 24 12 36 12 " || fail "quad chunk: $info"
echo "$info" | grep -qx "bone top root" || fail "quad bones: $info"
echo "$info" | grep -qx "attachment pTop 0 0 0.5" || fail "quad attachment: $info"
# A folder of one letter is a folder, not a drive.
mkdir -p d && cp quad.im d/quad.im
[ "$("$tool" mesh info d/quad.im 2>&1)" = "$info" ] || fail "a mesh in a one-letter folder reads otherwise"
echo "$info" | grep -qx "bounds 0 0 0 1.5 1.41421" || fail "quad bounds: $info"
echo "$info" | grep -qx "skinning software" || fail "quad skinning: $info"
[ "$("$tool" mesh pick quad.im 0.2 0.3 5 0 0 -1)" = "hit 0 9 0.2 0.3 0.5" ] ||
    fail "pick from above: $("$tool" mesh pick quad.im 0.2 0.3 5 0 0 -1)"
[ "$("$tool" mesh pick quad.im 5 5 5 0 0 -1)" = "none" ] || fail "pick beside"

# "Inside" turns a part's faces inward (a sky's dome seen from within): a ray from the centre hits the shell, one
# from outside hits its far side; the bounds stay. Anything but 0 or 1 is refused.
for inside in 0 1; do
    printf 'version 1.00\nPart(box)\n{\n\tMaterial = "grey.notex";\n\tSize = 2, 2, 2;\n\tInside = %d;\n}\n' "$inside" \
        >in$inside.im.recipe.txt
    "$tool" mesh gen in$inside.im.recipe.txt in$inside.im || fail "gen inside $inside"
    "$tool" mesh info in$inside.im | grep -qx "bounds 0 0 0 1.73205 1.41421" || fail "inside $inside: bounds"
done
[ "$("$tool" mesh pick in0.im 0 0 0 0 0 1)" = "none" ] || fail "an outward box is hit from within"
[ "$("$tool" mesh pick in1.im 0 0 0 0 0 1)" = "hit 0 8 0 0 1" ] || fail "an inward box is not hit from within"
[ "$("$tool" mesh pick in1.im 0 0 5 0 0 -1)" = "hit 0 10 0 0 -1" ] || fail "an inward box is not hit at its far side"
sed -i 's/Inside = 1/Inside = 2/' in1.im.recipe.txt
"$tool" mesh gen in1.im.recipe.txt in2.im 2>err.txt && fail "Inside = 2 accepted"
grep -q 'in1.im.recipe.txt:.*"Inside" is 0 or 1' err.txt && [ ! -e in2.im ] || fail "Inside = 2: $(cat err.txt)"

# Damaged files: a result code and one line naming the file; nothing printed as loaded.
head -c 200 quad.im >cut.im
out=$("$tool" mesh info cut.im 2>err.txt) && fail "cut file loaded"
[ "$out" = "result 3" ] || fail "cut file: $out"
grep -q "cut.im" err.txt || fail "cut file message: $(cat err.txt)"
printf 'QIRF\4\0\0\0IDXM' >short.im
"$tool" mesh info short.im >/dev/null 2>&1 && fail "short form loaded"
"$tool" shadow info cut.im --point 0 0 5 >/dev/null 2>err.txt && fail "shadow info of a cut file"
grep -q "cut.im: Unexpected file format: form longer than the file" err.txt || fail "shadow cut file: $(cat err.txt)"
out=$("$tool" mesh info gone.im 2>err.txt) && fail "a missing file loaded"
[ "$out" = "result 2" ] && grep -q "gone.im: no such file" err.txt || fail "missing file: $out $(cat err.txt)"
# A vertex position that is not a finite number: refused by every command that loads the mesh.
at=$(grep -obUa GEOM quad.im | head -1 | cut -d: -f1)
cp quad.im nan.im
printf '\000\000\300\177' | dd of=nan.im bs=1 seek=$((at + 44)) conv=notrunc 2>/dev/null
for command in "mesh info nan.im" "mesh pick nan.im 0 0 5 0 0 -1" "shadow info nan.im --point 0 0 5"; do
    $tool $command >out.txt 2>err.txt && fail "$command: accepted"
    [ "$(wc -l <err.txt)" -eq 1 ] && grep -q "nan.im: .*vertex 0 of chunk 0 has a position that is not a finite number" err.txt ||
        fail "$command: $(cat err.txt)"
done

# The car's override file, copied beside it by the build, applies through the resource.
info=$("$tool" mesh info "$data/Models/car.im")
echo "$info" | grep -q "^material 1 glass.notex 0.55 0.7 0.8 1 0.6 1$" || fail "car override: $info"
# An override beside a mesh applies as the mesh loads; a syntax error in it is skipped, the rest applies.
printf 'version 1.0\nmesh { swLight }\nmat(GREY.notex) {\n\topacity = 1;\n\tdiffuse = 0.25 0.5 1;\n\ttwoSided = true;\n}\n' >quad.mesh.txt
info=$("$tool" mesh info quad.im) || fail "quad with overrides: exit $?"
echo "$info" | grep -qx "result 0" || fail "quad with overrides: $info"
echo "$info" | grep -qx "material 0 grey.notex 0.25 0.5 1 1 1 1" || fail "quad material overrides: $info"
flags=$(echo "$info" | awk '$1 == "chunk" && $2 == 0 { print $7 }')
[ $(( 0x${flags:-0} & 0x20 )) -ne 0 ] || fail "quad mesh overrides (lit on the processor): $info"
rm quad.mesh.txt
# The override text's faults are told on standard error with its file and line, by every command that loads the
# mesh; the rest of the text applies.
mkdir -p over && cp quad.im over/
printf 'version 1.0\nmesh { swLigth }\nmat(GREY.notex) {\n\topacity = nan;\n\tdiffuse = 0.25 0.5 1;\n' >over/quad.mesh.txt
for command in "mesh info over/quad.im" "mesh pick over/quad.im 0 0 5 0 0 -1" "shadow info over/quad.im --point 0 0 5" \
    "mesh resave over/quad.im over/again.im"; do
    $tool $command >out.txt 2>err.txt || fail "$command with a broken override: exit $?"
    for expected in "over/quad.mesh.txt(2): " "over/quad.mesh.txt(4): " "over/quad.mesh.txt(6): "; do
        grep -qF "$expected" err.txt || fail "$command: no '$expected' in $(cat err.txt)"
    done
done

# Broken recipes: one line with the file and the line; nothing written.
cat >bad.im.recipe.txt <<'RECIPE'
version 1.00
Part(box)
{
	Material = "grey.notex";
}
Part(cube)
{
	Material = "grey.notex";
}
RECIPE
"$tool" mesh gen bad.im.recipe.txt bad.im 2>err.txt && fail "bad recipe accepted"
grep -q "bad.im.recipe.txt:6: unknown shape" err.txt || fail "bad recipe message: $(cat err.txt)"
[ -e bad.im ] && fail "bad recipe wrote a file"
# Several pairs in one run: a pair that fails is told and leaves no file, the others are still done, and the run
# fails.
"$tool" mesh gen bad.im.recipe.txt bad.im quad.im.recipe.txt quad2.im 2>err.txt && fail "a batch with a bad recipe passed"
grep -q "bad.im.recipe.txt:6: unknown shape" err.txt && [ ! -e bad.im ] || fail "batch, bad recipe: $(cat err.txt)"
cmp -s quad.im quad2.im || fail "batch: the pair after a failed one is not done"
"$tool" mesh resave gone.im gone2.im quad.im quad3.im >/dev/null 2>err.txt && fail "a batch with a missing mesh passed"
grep -q "gone.im: no such file" err.txt && [ ! -e gone2.im ] || fail "batch, missing mesh: $(cat err.txt)"
cmp -s quad.im quad3.im || fail "batch: the resave after a failed one is not done"
printf 'version 1.00\nImage\n{\n\tSize = 0, 4;\n}\n' >bad.tga.recipe.txt
"$tool" image gen bad.tga.recipe.txt bad.tga 2>err.txt && fail "bad image recipe accepted"
grep -q "bad.tga.recipe.txt:4:" err.txt || fail "bad image message: $(cat err.txt)"
[ -e bad.tga ] && fail "bad image recipe wrote a file"
printf 'version 1.00\nImage\n{\n\tSize = 16, 8;\n\tPattern = noise;\n\tSeed = 5;\n}\n' >n.tga.recipe.txt
"$tool" image gen n.tga.recipe.txt n1.tga && "$tool" image gen n.tga.recipe.txt n2.tga && cmp -s n1.tga n2.tga ||
    fail "image gen is not deterministic"
"$tool" image info n1.tga | grep -q "width	16" || fail "image size"
# A gradient from the first row's colour to the last's; clouds the same for the same seed, and not one colour.
printf 'version 1.00\nImage\n{\n\tSize = 4, 8;\n\tPattern = gradient;\n\tColor = 1, 0, 0;\n\tColor2 = 0, 0, 1;\n}\n' \
    >g.tga.recipe.txt
"$tool" image gen g.tga.recipe.txt g.tga || fail "gradient"
rows=$(tgatoppm g.tga 2>/dev/null | pnmnoraw | tail -n +4 | tr -s ' \n' ' ' |
    awk '{ print $1, $2, $3, $(NF - 2), $(NF - 1), $NF }')
[ "$rows" = "255 0 0 0 0 255" ] || fail "gradient rows: $rows"
printf 'version 1.00\nImage\n{\n\tSize = 32, 32;\n\tPattern = clouds;\n\tCell = 8;\n\tSeed = 3;\n}\n' >c.tga.recipe.txt
"$tool" image gen c.tga.recipe.txt c1.tga && "$tool" image gen c.tga.recipe.txt c2.tga && cmp -s c1.tga c2.tga ||
    fail "clouds are not deterministic"
[ "$(tgatoppm c1.tga 2>/dev/null | pnmnoraw | tail -n +4 | tr -s ' \n' '\n' | sort -u | wc -l)" -gt 10 ] ||
    fail "clouds of one colour"
# A bump map: unit normals (decoded from the bytes) that lean both ways and never face away.
printf 'version 1.00\nImage\n{\n\tSize = 32, 16;\n\tPattern = bump;\n\tCell = 8;\n\tSeed = 3;\n}\n' >b.tga.recipe.txt
"$tool" image gen b.tga.recipe.txt b.tga || fail "bump"
tgatoppm b.tga 2>/dev/null | pnmnoraw | tail -n +4 | tr -s ' \n' '\n' | grep . | paste - - - | awk '
    { x = $1 / 127.5 - 1; y = $2 / 127.5 - 1; z = $3 / 127.5 - 1; l = sqrt(x * x + y * y + z * z)
      if (l < 0.95 || l > 1.05 || z < 0.3) bad++; if (x > 0.1) right++; if (x < -0.1) left++; n++ }
    END { exit !(n == 512 && !bad && right && left) }' || fail "the bump map is not a map of unit normals"
# A prism with u along its length: 0 at its start, 1 at its end, on every wall; the caps keep their own.
printf 'version 1.00\nPart(cylinder)\n{\n\tMaterial = "m.notex";\n\tPosition = 1, 0, 0;\n\tSize = 2, 0.1, 0.1;\n\tSides = 5;\n\tUAlongLength = 1;\n}\n' >u.pfo.recipe.txt
"$tool" mesh gen u.pfo.recipe.txt u.pfo || fail "gen u.pfo"
"$tool" mesh info u.pfo | awk '$1 == "v" && ($6 > 0.5 || $6 < -0.5) { next }
    $1 == "v" { n++; d = $9 - $3 / 2; if (d > 0.001 || d < -0.001) bad++ } END { exit !(n == 20 && !bad) }' ||
    fail "u does not run along the prism: $("$tool" mesh info u.pfo | grep '^v ' | head -4)"
# A texture on a channel the loaded kind does not draw (a plain one-texture material's bump) is written back.
printf 'version 1.00\nPart(box)\n{\n\tMaterial = "plate.onetex";\n\tTexture = "n1.tga";\n\tBumpTexture = "b.tga";\n}\n' >bt.im.recipe.txt
"$tool" mesh gen bt.im.recipe.txt bt.im && "$tool" mesh resave bt.im bt2.im || fail "gen and resave bt.im"
cmp -s bt.im bt2.im || fail "resaving drops the texture of a channel its material does not draw"
# Caustic frames: the same frame gives the same bytes, the next frame another picture with bright lines on the dark,
# and a frame outside the count is refused with the recipe's line.
caustic() { printf 'version 1.00\nImage\n{\n\tSize = 32, 32;\n\tPattern = caustic;\n\tFrame = %s;\n\tFrames = 32;\n\tColor = 0, 0, 0;\n\tColor2 = 1, 1, 1;\n}\n' "$1" >k.tga.recipe.txt; }
caustic 0 && "$tool" image gen k.tga.recipe.txt k0.tga && "$tool" image gen k.tga.recipe.txt k0b.tga &&
    cmp -s k0.tga k0b.tga || fail "caustics are not deterministic"
caustic 1 && "$tool" image gen k.tga.recipe.txt k1.tga && ! cmp -s k0.tga k1.tga || fail "caustic frames 0 and 1 agree"
levels=$(tgatoppm k0.tga 2>/dev/null | pnmnoraw | tail -n +4 | tr -s ' \n' '\n' | sort -n -u)
[ "$(echo "$levels" | head -1)" -lt 40 ] && [ "$(echo "$levels" | tail -1)" -gt 200 ] || fail "caustic contrast"
caustic 32 && "$tool" image gen k.tga.recipe.txt k32.tga 2>err.txt && fail "caustic frame 32 of 32 accepted"
grep -q "k.tga.recipe.txt:6:" err.txt || fail "caustic frame message: $(cat err.txt)"
[ -e k32.tga ] && fail "a refused caustic frame wrote a file"
# A bump material's chunk names its bump map beside its texture: the mesh reads back with it and resaves to the
# same bytes.
printf 'version 1.00\nPart(box)\n{\n\tMaterial = "w.mpbumptex";\n\tTexture = "n1.tga";\n\tBumpTexture = "b.tga";\n}\n' >bump.im.recipe.txt
"$tool" mesh gen bump.im.recipe.txt bump.im || fail "mesh gen with a bump map"
grep -qa 'b\.tga' bump.im || fail "the bump map is not named in the mesh"
"$tool" mesh resave bump.im bump2.im >/dev/null 2>&1 && cmp -s bump.im bump2.im || fail "the bump mesh does not resave to its bytes"

# Plain "pfo" models: the data's own regenerate from their recipes and read back in scene axes; a recipe's box
# keeps its bounds through the format's y-up axes; a damaged file fails with one line.
pfos=0
for model in "$data"/OriginalModels/*.pfo; do
    [ -e "$model" ] || continue
    pfos=$((pfos + 1))
    name=$(basename "$model")
    out=$("$tool" mesh info "$model") || fail "$name: info exit $?"
    echo "$out" | grep -q "^vertices [1-9]" || fail "$name: $(echo "$out" | head -3)"
    vertices=$(echo "$out" | sed -n 's/^vertices //p')
    [ "$(echo "$out" | grep -c '^v ')" -eq "$vertices" ] || fail "$name: vertex lines"
    "$tool" mesh gen "$(dirname "$recipes")/OriginalModels/${name}.recipe.txt" again.pfo || fail "$name: gen"
    cmp -s "$model" again.pfo || fail "$name: the recipe does not give the same bytes"
done
[ "$pfos" -ge 1 ] || fail "no pfo model in the data"
printf 'version 1.00\nPart(box)\n{\n\tMaterial = "grey.notex";\n\tSize = 2, 2, 1;\n}\n' >box.pfo.recipe.txt
"$tool" mesh gen box.pfo.recipe.txt box.pfo || fail "gen box.pfo"
info=$("$tool" mesh info box.pfo)
echo "$info" | grep -qx "vertices 24" || fail "box.pfo vertices: $(echo "$info" | head -3)"
echo "$info" | grep -qx "triangles 12" || fail "box.pfo triangles: $(echo "$info" | head -3)"
echo "$info" | grep -qx "bounds -1 -1 -0.5 1 1 0.5" || fail "box.pfo bounds: $(echo "$info" | head -3)"
head -c 100 box.pfo >cut.pfo
"$tool" mesh info cut.pfo >out.txt 2>err.txt
code=$?
{ [ "$code" -gt 0 ] && [ "$code" -lt 128 ]; } || fail "cut.pfo exit $code"
[ "$(wc -l <err.txt)" -eq 1 ] && grep -q "cut.pfo" err.txt || fail "cut.pfo message: $(cat err.txt)"
[ -s out.txt ] && fail "cut.pfo printed $(cat out.txt)"

echo "$((failures == 0 ? 1 : 0)) passed, $failures failed"
[ "$failures" -eq 0 ]
