#!/bin/bash
# qovtool materials: the formats agree with the display's layouts; a traced scene draws its opaque item first,
# then the blended ones far to near; bad scenes fail with one line naming the file and line.
set -u
tool=$1
here=$(cd "$(dirname "$0")" && pwd)
fail() { echo "FAIL: $*"; exit 1; }

out=$("$tool" materials formats) || fail "formats exit $?"
[ "$(echo "$out" | wc -l)" -eq 45 ] || fail "formats: not 45 lines"
echo "$out" | grep -qx "PackedVertexPWb4IC 24 8 nml 1:0 9:12 10:16 2:20" || fail "formats: PWb4IC line"
echo "$out" | grep -qx "PackedVertexPTA12 28 36 - 1:0 24:12 15:20" || fail "formats: PTA12 line"

trace=$("$tool" materials render "$here/Materials/order.scene.txt" --trace --frames 2) || fail "render exit $?"
worlds=$(echo "$trace" | grep '^SetWorldMatrix' | tr '\n' '|')
[ "$worlds" = "SetWorldMatrix 0 0 -30|SetWorldMatrix 0 0 -20|SetWorldMatrix 0 0 -10|SetWorldMatrix 0 0 -30|SetWorldMatrix 0 0 -20|SetWorldMatrix 0 0 -10|" ] ||
  fail "render order: $worlds"
[ "$(echo "$trace" | grep -c '^BeginFrame')" -eq 2 ] || fail "render: two frames"
echo "$trace" | tail -3 | grep -qx "SetWriteMask 2 1" || fail "render: depth writes back on after the blended items"

scratch=$(mktemp -d) || exit 1
trap 'rm -rf "$scratch"' EXIT
printf 'version 1.00\nItem\n{\n  Position = 0,0,-5;\n  Colour = 1,0,0;\n}\n' > "$scratch/bad.txt"
msg=$("$tool" materials render "$scratch/bad.txt" --trace 2>&1 >/dev/null); rc=$?
[ $rc -eq 1 ] || fail "bad key: exit $rc"
echo "$msg" | grep -q 'bad.txt:5: unknown key "Colour"' || fail "bad key message: $msg"
printf 'version 1.00\nItem\n{\n  Alpha = "half";\n}\n' > "$scratch/value.txt"
msg=$("$tool" materials render "$scratch/value.txt" --trace 2>&1 >/dev/null); rc=$?
[ $rc -eq 1 ] && echo "$msg" | grep -q 'value.txt:4: bad value of "Alpha"' || fail "bad value: $rc $msg"
printf 'version 1.00\nItem\n{\n  Material = "x.nosuchkind";\n}\n' > "$scratch/kind.txt"
"$tool" materials render "$scratch/kind.txt" --trace | grep -q '^DrawIndexed' || fail "unknown kind: no fallback draw"
"$tool" materials render "$scratch/missing.txt" --trace >/dev/null 2>&1 && fail "missing scene accepted"

# The remaining kinds: a reflection image with its amount, vertex colours, and the haze settings.
printf '\x00\x00\x02\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x02\x00\x20\x08' > "$scratch/env.tga"
for i in 1 2 3 4; do printf '\x40\x80\xc0\xff' >> "$scratch/env.tga"; done
cat > "$scratch/kinds.txt" <<'SCENE'
version 1.00
Haze
{
  Texture = "env.tga";
  Tiling = 3,5;
  Scale = 0.1,0.2;
  Speed = 0.5;
}
Item
{
  Material = "r.reflect";
  Reflect = "env.tga";
  Amount = 1;
  Position = 0,0,-10;
}
Item
{
  Material = "c.coloronetex";
  VertexColor = 1,0,0;
  Position = 0,0,-12;
}
Item
{
  Material = "b.billboard";
  Rotation = 0,0,1,1.5;
  Position = 1,2,-14;
}
SCENE
trace=$("$tool" materials render "$scratch/kinds.txt" --trace) || fail "kinds: exit $?"
echo "$trace" | grep -qx "SetColourMaterial 5" || fail "kinds: no colour material"
echo "$trace" | grep -qx "SetWorldMatrix 1 2 -14" || fail "kinds: billboard matrix"
[ "$(echo "$trace" | grep -c '^DrawIndexed')" -eq 3 ] || fail "kinds: three draws"
printf 'version 1.00\nHaze\n{\n  Speed = 1;\n  Scales = 1,2;\n}\n' > "$scratch/haze.txt"
msg=$("$tool" materials render "$scratch/haze.txt" --trace 2>&1 >/dev/null); rc=$?
[ $rc -eq 1 ] && echo "$msg" | grep -q 'haze.txt:5: unknown key "Scales"' || fail "bad haze key: $rc $msg"
printf 'version 1.00\nItem\n{\n  Material = "r.reflect";\n  Reflect = "../env.tga";\n}\n' > "$scratch/path.txt"
"$tool" materials render "$scratch/path.txt" --trace >/dev/null 2>&1 && fail "reflection path outside the scene accepted"

# Lights and the bump keys: a bad light kind, an odd property list and a cube-map light without its texture fail
# with the line; a lit bump item draws.
printf 'version 1.00\nLight\n{\n  Kind = "torch";\n}\n' > "$scratch/light.txt"
msg=$("$tool" materials render "$scratch/light.txt" --trace 2>&1 >/dev/null); rc=$?
[ $rc -eq 1 ] && echo "$msg" | grep -q 'light.txt:4: bad value of "Kind"' || fail "bad light kind: $rc $msg"
printf 'version 1.00\nLight\n{\n  Kind = "cubemap";\n}\n' > "$scratch/cube.txt"
msg=$("$tool" materials render "$scratch/cube.txt" --trace 2>&1 >/dev/null); rc=$?
[ $rc -eq 1 ] && echo "$msg" | grep -q 'cube.txt:2: a cube-map light names no Texture: "Light"' || fail "cube light: $rc $msg"
printf 'version 1.00\nItem\n{\n  Properties = "singlePass";\n}\n' > "$scratch/props.txt"
msg=$("$tool" materials render "$scratch/props.txt" --trace 2>&1 >/dev/null); rc=$?
[ $rc -eq 1 ] && echo "$msg" | grep -q 'props.txt:4: bad value of "Properties"' || fail "odd properties: $rc $msg"
cat > "$scratch/lit.txt" <<'SCENE'
version 1.00
MultiPass = 0;
Light
{
  Kind = "omni";
  Position = 0,0,-5;
  Range = 20;
}
Item
{
  Material = "w.mpbumptex";
  Bump = "env.tga";
  Properties = "intensity", "1";
  Specular = 1,1,1;
  Shininess = 8;
  Position = 0,0,-10;
}
SCENE
trace=$("$tool" materials render "$scratch/lit.txt" --trace) || fail "lit: exit $?"
echo "$trace" | grep -q '^DrawIndexed' || fail "lit: no draw"

# Built-in lighting textures: a cube map's six faces side by side; the flat normal's one texel.
"$tool" materials builtin 4 "$scratch/norm.tga" || fail "builtin 4 exit $?"
[ "$(stat -c %s "$scratch/norm.tga")" -eq $((18 + 1536 * 256 * 4)) ] || fail "builtin 4: not six 256 x 256 faces"
"$tool" materials builtin 1 "$scratch/flat.tga" || fail "builtin 1 exit $?"
[ "$(od -An -tu1 -j18 -N3 "$scratch/flat.tga" | tr -s ' ')" = " 255 127 127" ] || fail "builtin 1: not (127, 127, 255)"
"$tool" materials builtin 5 "$scratch/x.tga" 2>/dev/null && fail "builtin 5 accepted"

# Kinds on the null display: vertex and texture programs without cube maps (10, 14, not 18) leave both bump
# families to their fallbacks, the bump-specular kinds through "mpbumptex" to "onetex"; with 18 they run.
kinds=$("$tool" materials kinds --caps 10,14) || fail "kinds exit $?"
for kind in mpbumptex mpbump2tex mpbumpspec mpbumpspec2; do
    echo "$kinds" | grep -qx "$kind fallback onetex" || fail "kinds --caps 10,14: $(echo "$kinds" | grep "^$kind ")"
done
echo "$kinds" | grep -qx "onetex supported" || fail "kinds: onetex"
echo "$kinds" | grep -qx "mponetex no factory" || fail "kinds: mponetex has a factory"
kinds=$("$tool" materials kinds --caps 10,14,18) || fail "kinds 18 exit $?"
for kind in mpbumptex mpbump2tex mpbumpspec mpbumpspec2; do
    echo "$kinds" | grep -qx "$kind supported" || fail "kinds --caps 10,14,18: $(echo "$kinds" | grep "^$kind ")"
done
"$tool" materials kinds --caps 10,32 >/dev/null 2>&1 && fail "kinds: capability 32 accepted"
"$tool" materials kinds --caps 10,,14 >/dev/null 2>&1 && fail "kinds: an empty item accepted"
echo "ok"
