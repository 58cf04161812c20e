#!/bin/bash
# LoadTestReplay.sh QOVTOOL DATA SOLUTIONS: every reference design of the Easy pack, tested on the game's load-test
# page through qovtool game run (one step a frame, Play after a few frames of settling) and then by qovtool
# loadtest with the settling time the game logged: both runs are the same, step for step. A settling time that is
# no whole number of steps is a usage error.
set -u
tool=$1
data=$(cd "$2" && pwd)
solutions=$(cd "$3" && pwd)
. "$(dirname "$0")/../../Main/replay-check.sh"
work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
status=0
fail() { echo "FAIL: $*"; status=1; }

mkdir root
ln -s "$data"/* root/ && rm -f root/Profiles || fail "the data folder's links"
mkdir -p root/Profiles/Default
cp -r "$solutions/Easy" root/Profiles/Default/

levels=0
for design in "$solutions"/Easy/Easy*.level; do
  level=$(basename "$design" .level)
  levels=$((levels + 1))
  # Each level waits a different number of frames before Play, so the settling differs.
  printf 'until "-> 4"\nframe %d\nkey down KC_T\nkey up KC_T\nuntil "Test started: %s after"\nuntil "Test passed: %s" 40000\n' \
    $((levels * 3)) "$level" "$level" > script.txt
  out=$("$tool" game run --data root --option -Profile=Default --option -Pack=Easy --option "-Level=$level" \
        --option -Simulate --option -lockFPS=50 script.txt 2>err.txt) ||
    { fail "$level: game run: $out $(cat err.txt)"; continue; }
  started=$(grep "^log Test started: $level " <<<"$out")
  passed=$(grep "^log Test passed: $level " <<<"$out")
  replay_check "$tool" root "$level" "$started" "$passed" || status=1
done
[ "$levels" -eq 5 ] || fail "$levels reference designs of the Easy pack, expected 5"

for bad in 30 -20 x; do
  "$tool" loadtest --data root --profile Default --pack Easy --level Easy1 --settle "$bad" >out.txt 2>&1
  [ $? -eq 2 ] || fail "--settle $bad was accepted: $(cat out.txt)"
done
grep -q "a multiple of 20" out.txt || fail "the usage error does not say why: $(cat out.txt)"
[ $status -eq 0 ] && echo "ok"
exit $status
