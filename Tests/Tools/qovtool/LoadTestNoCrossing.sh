#!/bin/bash
# A load test that no vehicle can pass ends: Creek (Easy1) with nothing built, played in a game run. Its car drives
# into the river; the test must fail with its message instead of running on for ever.
set -u
tool=$1
data=$2
# shellcheck source=GameRoot.sh
. "$(cd "$(dirname "$0")" && pwd)/GameRoot.sh" "$data"
press() { printf 'key down %s\nkey up %s\nframe 3\n' "$1" "$1"; }
{
  printf 'until "Screen 0 -> 3"\nframe 3\n'
  press KC_T
  printf 'until "-> 4"\nframe 3\n'
  press KC_T
  # A minute of the test's time at one step a frame: the car is lost long before.
  printf 'until "Test failed" 3000\nframe 3\nscreen\n'
} > script.txt
out=$("$tool" game run --data root --option -Sound=None --option -Profile=Default --option -Pack=Easy \
  --option -Level=Easy1 script.txt 2>err.txt)
[ $? -eq 0 ] || fail "the test did not end: $(tail -n 5 err.txt)"
echo "$out" | grep -q "^log Test failed: Easy1 no vehicle crossed$" || fail "no failure logged: $out"
[ "$(echo "$out" | tail -n 1)" = "screen 4 back 0,3" ] || fail "the run left the load test: $out"
echo ok
