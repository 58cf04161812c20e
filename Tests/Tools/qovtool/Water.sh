#!/bin/bash
# Water.sh QOVTOOL: a water configuration's fields, its animations' frames (the same bytes on every run), baked bump
# words read back from a "WANI" file, the bump picture decoded by netpbm, and refused input with exit 1.
set -u
tool=$1
status=0
fail() { echo "FAIL: $*"; status=1; }
work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1

cat >sea.config.txt <<'END'
version 1.0
WaterManager(WaterManagerGeneric)
{
  DetailAnim
  {
    animName = "WaterAnimationFFTChoppy"; animSize = (32, 32); animSampleRate = 2; animPeriod = 2;
    animWorldSize = 64.0; FFT { animFFTWindVec = (8, 3); animFFTSeed = 5; }
  }
  WaterAnim { animName = "WaterAnimationPN"; animSize = (16, 8); animSampleRate = 1; animPeriod = 3; }
  WaterMaterial { materialColor = (0.5, 0.25, 0.125); }
}
END
out=$("$tool" water config sea.config.txt) || fail "config exit $?"
for want in "manager: WaterManagerGeneric" "DetailAnim.animSize: 32 32" "DetailAnim.animFFTWindVec: 8 3" \
            "WaterAnim.animName: WaterAnimationPN" "WaterMaterial.materialColor: 0.5 0.25 0.125 1" \
            "WaterPhysics.DeltaTime: 0.0199999996" "CubeTextures.posX: "; do
  grep -qxF "$want" <<<"$out" || fail "config lacks '$want'"
done
grep -q frame_bytes <<<"$out" && fail "frame_bytes without a WANI file"

# Frames: fixed sizes, the same bytes twice, displacements for the choppy ocean only.
out=$("$tool" water frames sea.config.txt --frame 3 a.bin --displacement d.bin) || fail "frames exit $?"
[ "$out" = $'frames: 4\nmax_height: 3\nwidth: 32\nheight: 32' ] || fail "frames printed: $out"
"$tool" water frames sea.config.txt --frame 3 b.bin >/dev/null || fail "second frames run"
cmp -s a.bin b.bin || fail "two runs differ"
[ "$(stat -c %s a.bin)" = 4096 ] && [ "$(stat -c %s d.bin)" = 8192 ] || fail "frame sizes"
out=$("$tool" water frames sea.config.txt --frame 1 p.bin --wave) || fail "wave frames exit $?"
[ "$out" = $'frames: 3\nmax_height: 0\nwidth: 16\nheight: 8' ] || fail "noise frames printed: $out"
"$tool" water frames sea.config.txt --frame 1 p.bin --wave --displacement q.bin 2>/dev/null && fail "noise has no displacement"

# Baked: the WANI file holds 4 frames of 32 x 32 words after its 96 + 23 header bytes, and a configuration naming
# it reads them; frame 2 of the bake is the bump picture's pixels byte for byte.
"$tool" water bake sea.config.txt sea.wani || fail "bake exit $?"
[ "$(stat -c %s sea.wani)" = $((96 + 23 + 4 * 32 * 32 * 4)) ] || fail "wani size $(stat -c %s sea.wani)"
cat >baked.config.txt <<'END'
version 1.0
WaterManager { DetailAnimFile = "sea.wani"; }
END
out=$("$tool" water config baked.config.txt) || fail "baked config exit $?"
grep -qxF "DetailAnim.frame_bytes: 16384" <<<"$out" || fail "no frame_bytes for the baked file"
grep -qxF "DetailAnim.animName: WaterAnimationFFTChoppy" <<<"$out" || fail "baked name"
"$tool" water bump sea.config.txt --frame 2 bump.tga || fail "bump exit $?"
tail -c +19 bump.tga >pixels.bin
tail -c +$((96 + 23 + 2 * 4096 + 1)) sea.wani | head -c 4096 >frame2.bin
cmp -s pixels.bin frame2.bin || fail "the picture is not frame 2 of the bake"

# A calm sea is flat: every pixel is the upright normal (127, 127, 254) at mid height, for netpbm too.
sed 's/animFFTWindVec = (8, 3)/animFFTWindVec = (0, 0)/; s/animSize = (32, 32)/animSize = (4, 4)/' sea.config.txt >calm.config.txt
"$tool" water bump calm.config.txt --frame 0 calm.tga || fail "calm bump exit $?"
ppm=$(tgatoppm calm.tga 2>/dev/null | tail -c 48 | od -An -tu1 | tr -s ' \n' ' ')
[ "$ppm" = " $(printf '127 127 254 %.0s' $(seq 16))" ] || fail "calm picture: $ppm"
alpha=$(tail -c 64 calm.tga | od -An -tu1 -w4 | awk '{print $4}' | sort -u | tr -d ' \n')
[ "$alpha" = 127 ] || fail "the choppy ocean keeps its height, so a calm one sits at mid height: $alpha"
# The plain ocean scales to its largest crest: a calm one has none and so no height channel.
sed 's/WaterAnimationFFTChoppy/WaterAnimationFFT/' calm.config.txt >plain.config.txt
"$tool" water bump plain.config.txt --frame 0 plain.tga || fail "plain bump exit $?"
alpha=$(tail -c 64 plain.tga | od -An -tu1 -w4 | awk '{print $4}' | sort -u | tr -d ' \n')
[ "$alpha" = 0 ] || fail "a calm plain ocean has no height: $alpha"

# Refused input: one line, exit 1.
cat >square.config.txt <<'END'
version 1.0
WaterManager { DetailAnim { animSize = (16, 8); } }
END
cat >unknown.config.txt <<'END'
version 1.0
WaterManager { DetailAnim { animName = "WaterAnimationWobble"; } }
END
printf 'version 1.0\nWaterManager {\n' >broken.config.txt
printf 'version 1.0\nWaterManager { DetailAnimFile = "../../etc/waves"; }\n' >outside.config.txt
for bad in "frames square.config.txt --frame 0 x.bin" "frames unknown.config.txt --frame 0 x.bin" \
           "config broken.config.txt" "config absent.config.txt" "config outside.config.txt" \
           "frames sea.config.txt --frame 4 x.bin" "bump square.config.txt --frame 0 x.tga"; do
  err=$("$tool" water $bad 2>&1 >/dev/null)
  rc=$?
  [ $rc = 1 ] || fail "water $bad: exit $rc"
  [ "$(wc -l <<<"$err")" -ge 1 ] && [ -n "$err" ] || fail "water $bad: no message"
done
# A file that is not there is reported as missing, also when it is sought in a data folder; a broken one as not parsing.
mkdir -p data
err=$("$tool" water config absent.config.txt --data data 2>&1 >/dev/null)
grep -q "is missing" <<<"$err" || fail "a missing file in a data folder: $err"
err=$("$tool" water config broken.config.txt 2>&1 >/dev/null)
grep -q "does not parse" <<<"$err" || fail "a broken file: $err"
"$tool" water frames sea.config.txt --frame -1 x.bin 2>/dev/null; [ $? = 2 ] || fail "a negative frame is a usage error"
[ -e x.bin ] && fail "a refused run wrote its output"

# The game water's Fresnel texture, read back by netpbm: every texel within 1 of 255 (1 - R0) x^4 with
# c = 1 / sqrt(1 + (i s)^2 + (j s)^2), s = 20 / 64, x = 1 - c above the water and c under it.
for side in above under; do
  flag=()
  [ $side = under ] && flag=(--under)
  "$tool" water fresnel --index 1.33 "${flag[@]}" --out fresnel.tga || fail "fresnel $side: exit $?"
  tgatoppm fresnel.tga >fresnel.ppm 2>/dev/null || fail "fresnel $side: netpbm cannot read it"
  [ "$(sed -n 2p fresnel.ppm)" = "64 64" ] || fail "fresnel $side: size $(sed -n 2p fresnel.ppm)"
  bad=$(od -An -tu1 -v -j"$(head -n 3 fresnel.ppm | wc -c)" fresnel.ppm | tr -s ' \n' '\n' | grep -v '^$' |
    paste -d' ' - - - | awk -v under=$([ $side = under ] && echo 1 || echo 0) '
      { i = int((NR - 1) / 64); j = (NR - 1) % 64; s = 20 / 64
        r0 = ((1 - 1.33) / (1 + 1.33)) ^ 2; c = 1 / sqrt(1 + (i * s) ^ 2 + (j * s) ^ 2)
        x = under ? c : 1 - c; want = int(255 * (1 - r0) * x ^ 4)
        if ($1 != $2 || $2 != $3 || $1 - want > 1 || want - $1 > 1) n++ }
      END { print n + 0 }')
  [ "$bad" = 0 ] || fail "fresnel $side: $bad texels off the closed form"
done
"$tool" water fresnel --index 0.5 --out low.tga 2>/dev/null; [ $? = 1 ] || fail "an index below 1 is refused"
[ -e low.tga ] && fail "a refused index wrote its picture"
"$tool" water fresnel --out none.tga 2>/dev/null; [ $? = 2 ] || fail "fresnel without an index is a usage error"
exit $status
