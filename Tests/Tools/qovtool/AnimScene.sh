#!/bin/bash
# qovtool scene render with an animated mesh node on OpenGL: the crane playing its animation draws otherwise than
# standing still, the same way every time; an Animation block without a file fails with its line.
set -u
tool=$1
data=$2
work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }

mkdir art
cp "$data/Models/crane.im" "$data/Models/crane.kin" art/ || exit 1
cat >art/still.scene.txt <<'RECIPE'
version 1.00
Camera { Position = 2, -8, 4; LookAt = 1.5, 0, 1; }
Ambient = 0.5, 0.5, 0.5;
Node(parallel) { Orientation = 0.3, 0, 0, 0.95; Color = 0.8, 0.8, 0.8; }
Node(mesh) { File = "crane.im"; }
RECIPE
sed 's/Node(mesh) { File = "crane.im"; }/Node(mesh) { File = "crane.im"; Animation("crane.kin") { Flags = 1; Speed = 1; } }/' \
    art/still.scene.txt >art/moving.scene.txt
"$tool" scene render art/still.scene.txt still.tga --size 160x120 --frames 30 2>err.txt
status=$?
if [ $status -ne 0 ] && grep -q "display did not open" err.txt; then
    echo "no OpenGL display"
    exit 77
fi
[ $status -eq 0 ] || fail "still: $(cat err.txt)"
"$tool" scene render art/moving.scene.txt moving.tga --size 160x120 --frames 30 2>err.txt || fail "moving: $(cat err.txt)"
[ -s err.txt ] && fail "moving said: $(cat err.txt)"
"$tool" scene render art/moving.scene.txt again.tga --size 160x120 --frames 30 || fail "moving again"
cmp -s still.tga moving.tga && fail "the animation moved nothing"
cmp -s moving.tga again.tga || fail "the animated frame differs between runs"

sed 's/Animation("crane.kin")/Animation("")/' art/moving.scene.txt >art/bad.scene.txt
"$tool" scene render art/bad.scene.txt bad.tga --size 64x48 2>err.txt && fail "an animation without a file accepted"
[ "$(wc -l <err.txt)" -eq 1 ] && grep -q "bad.scene.txt:5" err.txt || fail "bad animation message: $(cat err.txt)"

[ "$failures" -eq 0 ] && echo "qovtool scene with animation: all checks passed"
exit $((failures > 0))
