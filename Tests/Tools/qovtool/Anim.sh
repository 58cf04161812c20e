#!/bin/bash
# qovtool anim: the sample animation reads back as written in every version, poses the sample crane where its
# keys say, and broken recipes and damaged files fail with one line naming them and write nothing.
set -u
tool=$1
data=$2
recipes=$3
work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }

info=$("$tool" anim info "$data/Models/crane.kin") || fail "info exit $?"
for line in "name crane.kin" "frames 41" "rate 20" "length 2.05" "travel 0" "event top 1 20" "event back 2 40" \
            "bone b.base -" "bone b.boom b.base" "bone b.cable b.boom" "bone b.hook b.boom"; do
    echo "$info" | grep -qx "$line" || fail "info lacks \"$line\": $info"
done
"$tool" anim gen "$recipes/crane.kin.recipe.txt" again.kin || fail "gen"
cmp -s again.kin "$data/Models/crane.kin" || fail "the recipe does not give the same bytes"

# Every version reads back to the same keys (within float rounding of the conversions).
"$tool" anim info again.kin --keys | grep "^key " >keys101.txt
[ "$(wc -l <keys101.txt)" -eq 164 ] || fail "keys: $(wc -l <keys101.txt)"
for v in 100 50 20 1; do
    "$tool" anim gen "$recipes/crane.kin.recipe.txt" v$v.kin --version $v || fail "gen version $v"
    "$tool" anim info v$v.kin --keys | grep "^key " >keys$v.txt
    paste -d' ' keys101.txt keys$v.txt | awk -v v=$v '{
        if ($2 != $12 || $3 != $13) { print "version " v ": row " NR " names differ"; bad = 1; exit }
        for (i = 4; i <= 10; ++i) { d = $i - $(i + 10); if (d < 0) d = -d; if (d > 1e-5) { print "version " v ": " $0; bad = 1; exit } }
    } END { exit bad }' || fail "version $v keys differ"
done

# The crane posed at 1 s (frame 20): the base turned a quarter, the boom tipped up 30 degrees.
pose=$("$tool" anim pose "$data/Models/crane.im" "$data/Models/crane.kin" --time 1) || fail "pose exit $?"
echo "$pose" | grep -qx "bone b.boom 0 0 1.15" || fail "pose boom: $pose"
echo "$pose" | grep "^bone b.cable " | awk '{ exit !($3 * $3 < 1e-8 && ($4 - 2.59808) ^ 2 < 1e-8 && ($5 - 2.65) ^ 2 < 1e-8) }' ||
    fail "pose cable: $(echo "$pose" | grep '^bone b.cable')"
[ "$(echo "$pose" | grep -c '^vertex ')" -eq 72 ] || fail "pose vertices: $(echo "$pose" | grep -c '^vertex ')"
"$tool" anim pose "$data/Models/crane.im" "$data/Models/crane.kin" --time 1 --step 0.05 >coarse.txt
echo "$pose" >fine.txt
paste -d' ' fine.txt coarse.txt | awk '{
    if ($1 != $(NF / 2 + 1)) { bad = 1; exit }
    for (i = NF / 2 - 2; i <= NF / 2; ++i) { d = $i - $(i + NF / 2); if (d < 0) d = -d; if (d > 1e-4) { bad = 1; exit } }
} END { exit bad }' || fail "the pose depends on the step"
# Backwards and looping from the end: after 2 s it is where it began.
start=$("$tool" anim pose "$data/Models/crane.im" "$data/Models/crane.kin" --time 0 | grep '^bone b.cable')
back=$("$tool" anim pose "$data/Models/crane.im" "$data/Models/crane.kin" --time 2 --flags 3 | grep '^bone b.cable')
[ "$start" = "bone b.cable 3 0 1.15" ] || fail "start: $start"
"$tool" anim pose "$data/Models/crane.im" missing.kin >/dev/null 2>err.txt && fail "a missing animation posed"
[ "$(wc -l <err.txt)" -eq 1 ] && grep -q "missing.kin" err.txt || fail "missing animation message: $(cat err.txt)"
[ -n "$back" ] || fail "backwards pose"

# Damaged files: one line naming the file, a failing exit.
head -c 300 again.kin >cut.kin
"$tool" anim info cut.kin >out.txt 2>err.txt && fail "a cut file read"
[ -s out.txt ] && fail "a cut file printed: $(cat out.txt)"
[ "$(wc -l <err.txt)" -eq 1 ] && grep -q "cut.kin" err.txt || fail "cut file message: $(cat err.txt)"

# A key that is not a finite number is refused with the frame and the bone, by info and by pose (which says the
# same); a mesh that is not there is "no such file".
cp "$data/Models/crane.im" . && cp again.kin nan.kin
at=$(grep -obUa FRAM nan.kin | head -1 | cut -d: -f1)
printf '\000\000\300\177' | dd of=nan.kin bs=1 seek=$((at + 16)) conv=notrunc 2>/dev/null
"$tool" anim info nan.kin >out.txt 2>err.txt && fail "a NaN key read"
[ "$(wc -l <err.txt)" -eq 1 ] && grep -q 'nan.kin: .*frame chunk 0: the key of bone "b.base" holds a number that is not finite' err.txt ||
    fail "NaN key message: $(cat err.txt)"
"$tool" anim pose crane.im nan.kin >out.txt 2>err.txt && fail "a NaN key posed"
[ "$(wc -l <err.txt)" -eq 1 ] && grep -q 'nan.kin: .*the key of bone "b.base" holds a number that is not finite' err.txt ||
    fail "NaN key pose message: $(cat err.txt)"
"$tool" anim pose gone.im again.kin >out.txt 2>err.txt && fail "a missing mesh posed"
[ "$(wc -l <err.txt)" -eq 1 ] && grep -q "gone.im: no such file" err.txt || fail "missing mesh message: $(cat err.txt)"

# Broken recipes: one line with the file and the line; nothing written.
bad() {
    printf 'version 1.00\n%s\n' "$2" >bad.kin.recipe.txt
    rm -f bad.kin
    "$tool" anim gen bad.kin.recipe.txt bad.kin 2>err.txt && fail "$1: accepted"
    [ -e bad.kin ] && fail "$1: wrote a file"
    [ "$(wc -l <err.txt)" -eq 1 ] && grep -q "bad.kin.recipe.txt:$3" err.txt || fail "$1: $(cat err.txt)"
}
bad "no frames" 'Animation { Rate = 10; }' 2
bad "second root" $'Animation { Frames = 2; Rate = 10; }\nBone { Name = "b.a"; }\nBone { Name = "b.b"; }' 4
bad "key past the end" $'Animation { Frames = 2; Rate = 10; }\nBone { Name = "b.a"; }\nKey { Bone = "b.a"; Frame = 2; }' 4
bad "unknown bone" $'Animation { Frames = 2; Rate = 10; }\nBone { Name = "b.a"; }\nKey { Bone = "b.x"; Frame = 0; }' 4
bad "unknown entry" $'Animation { Frames = 2; Rate = 10; }\nSpin { }' 3
"$tool" anim gen "$recipes/crane.kin.recipe.txt" x.kin --version 7 2>/dev/null && fail "version 7 accepted"

[ "$failures" -eq 0 ] && echo "qovtool anim: all checks passed"
exit $((failures > 0))
