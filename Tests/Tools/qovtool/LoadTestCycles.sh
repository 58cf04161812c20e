#!/bin/bash
# Levels, load tests, exits and re-entries in one game run: Creek (Easy1, with its reference design saved) from
# the command line, tested and left; a Tutorial lesson tested from the level picker; then Creek again and again
# from the picker. Every load test is played until its vehicles are on the way, so that each level that is left
# had mirrors in the solver. The run must end where the script does, without a fault (the sanitizer pass runs it
# too).
set -u
tool=$1
data=$2
solutions=$3
# shellcheck source=GameRoot.sh
. "$(cd "$(dirname "$0")" && pwd)/GameRoot.sh" "$data"
mkdir -p root/Profiles/Default/Easy
cp "$solutions/Easy/Easy1.level" root/Profiles/Default/Easy/ || fail "no reference design of Easy1"

press() { printf 'key down %s\nkey up %s\nframe 3\n' "$1" "$1"; }
# From the editor: the load test, played for two seconds (the first vehicles start after one), then back to the
# editor and out of it, the question answered.
test_and_leave() {
  press KC_T
  printf 'until "-> 4"\nframe 3\n'
  press KC_T
  printf 'frame 100\n'
  press KC_Esc
  printf 'until "4 -> 3"\n'
  press KC_Esc
  press KC_Y
}
# From the level picker: a level and its load test; the exit comes back to the picker.
pick_and_test() {
  printf 'click %s\nuntil "12 -> 3"\nframe 3\n' "$1"
  test_and_leave
  printf 'until "3 -> 2"\nframe 3\n'
}
{
  printf 'until "Screen 0 -> 3"\nframe 3\n'
  test_and_leave
  printf 'until "3 -> 0"\nframe 3\n'
  press KC_A
  press KC_S
  printf 'until "0 -> 1"\n'
  press KC_T
  printf 'until "1 -> 2"\n'
  pick_and_test Level0
  press KC_Esc
  printf 'until "2 -> 1"\n'
  press KC_E
  printf 'until "1 -> 2"\n'
  for _ in 1 2 3; do pick_and_test Level0; done
  printf 'screen\n'
} > cycles.txt

out=$("$tool" game run --data root --option -Sound=None --option -Profile=Default --option -Pack=Easy \
  --option -Level=Easy1 cycles.txt 2>err.txt)
status=$?
[ $status -eq 0 ] || fail "the run ended with status $status: $(tail -n 20 err.txt)"
[ "$(echo "$out" | grep -c '^Screen 3 -> 4 ')" -eq 5 ] || fail "not five load tests: $out"
[ "$(echo "$out" | tail -n 1)" = "screen 2 back 0,1" ] || fail "the run did not end on the level picker: $out"
echo ok
