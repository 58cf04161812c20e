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

scratch=$(mktemp -d)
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

# Built-in lighting textures: a cube map's six faces side by side; the flat normal's one texel.
"$tool" materials builtin 4 "$scratch/norm.tga" || fail "builtin 4 exit $?"
[ "$(stat -c %s "$scratch/norm.tga")" -eq $((18 + 1536 * 256 * 4)) ] || fail "builtin 4: not six 256 x 256 faces"
"$tool" materials builtin 1 "$scratch/flat.tga" || fail "builtin 1 exit $?"
[ "$(od -An -tu1 -j18 -N3 "$scratch/flat.tga" | tr -s ' ')" = " 255 127 127" ] || fail "builtin 1: not (127, 127, 255)"
"$tool" materials builtin 5 "$scratch/x.tga" 2>/dev/null && fail "builtin 5 accepted"
echo "ok"
