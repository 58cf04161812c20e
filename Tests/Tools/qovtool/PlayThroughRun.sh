#!/bin/bash
# PlayThroughRun.sh QOVTOOL DATA: a fresh player's way through the pages with qovtool game run, every page button
# clicked at its centre: from the main menu (woken by the pointer alone) "Start Game", the Tutorial pack, its first
# lesson built on the editor's grid, "Test", "Play", and after the pass "Next Level" back to the lesson list; then
# "Back", the Easy pack, its first level (the player's design of it saved before), "Test", "Play" and "Next Level".
# The Easy pack's second level is open once its first passed.
set -u
tool=$1
data=$2
# shellcheck source=GameRoot.sh
. "$(cd "$(dirname "$0")" && pwd)/GameRoot.sh" "$data"
solutions=$(dirname "$data")/TestData/Solutions
mkdir -p root/Profiles/Default/Easy
cp "$solutions/Easy/Easy1.level" root/Profiles/Default/Easy/ || fail "no reference design of Easy1"
run() { "$tool" game run --data root --option -Sound=None --option -Profile=Default \
          --option -Log=Tutorial:Diag "$@" 2>err.txt; }

# Where the first lesson's points lie in the window once the editor has placed its camera.
points="-10,0 0,0 10,0 0,5"
out=$({ printf 'until "Screen 0 -> 3"\nframe 3\n'; for p in $points; do printf 'project %s 0 %s\n' "${p%,*}" "${p#*,}"; done; } |
      run --option -Pack=Tutorial --option -Level=Tutorial1 -) || fail "project run: $(cat err.txt)"
pixels=($(echo "$out" | awk '/^screen [0-9-]+ [0-9-]+$/ {print $2 "," $3}'))
[ ${#pixels[@]} -eq 4 ] || fail "project printed: $out"
pixel() { local i=0 p; for p in $points; do [ "$p" = "$1" ] && { echo "${pixels[$i]}"; return; }; i=$((i + 1)); done; }
# A chain of grid clicks ended by a right click.
chain() {
  local at xy
  for at in "$@"; do
    xy=$(pixel "$at")
    printf 'move %s %s\nframe 3\nbutton down left\nframe 1\nbutton up left\nframe 3\n' "${xy%,*}" "${xy#*,}"
  done
  printf 'button down right\nframe 1\nbutton up right\nframe 3\n'
}
# Passes the load test shown: "Play", the run waited out, then "Next Level".
pass() {
  printf 'click Simulate/Play\nuntil "Test passed" 30000\nframe 5\nclick Simulate/Next\n'
}

{
  printf 'until "Screen 15 -> 0"\nframe 3\n'
  printf 'click MainMenuFull/StartGame\nuntil "Screen 0 -> 1"\nframe 3\n'
  printf 'click MapPack/lTutorial\nuntil "Screen 1 -> 2"\nframe 3\n'
  printf 'click Level/Level0\nuntil "Screen 12 -> 3"\nframe 3\n'
  chain -10,0 0,0 10,0
  chain -10,0 0,5 10,0
  chain 0,5 0,0
  printf 'click EditModeFull/Simulate\nuntil "Screen 3 -> 4"\nframe 3\n'
  pass
  printf 'until "Screen 4 -> 2"\nframe 3\nscreen\n'
  printf 'click Level/Back\nuntil "Screen 2 -> 1"\nframe 3\n'
  printf 'click MapPack/lEasy\nuntil "Screen 1 -> 2"\nframe 3\n'
  printf 'click Level/Level0\nuntil "Screen 12 -> 3"\nframe 3\n'
  printf 'click EditModeFull/Simulate\nuntil "Screen 3 -> 4"\nframe 3\n'
  pass
  printf 'until "Screen 4 -> 2"\nframe 3\nscreen\n'
} > script.txt
out=$(run --option -NoTitleBackground script.txt) || fail "exit status $?: $(cat err.txt) $out"
grep -q '^log Test passed: Tutorial1' <<<"$out" || fail "the lesson did not pass: $out"
grep -q '^log Test passed: Easy1' <<<"$out" || fail "Easy1 did not pass: $out"
[ "$(grep -c '^screen 2 back 0,1$' <<<"$out")" -eq 2 ] || fail "Next Level did not lead back to the level list: $out"
"$tool" profile show --data root --profile Default > profile.txt 2>&1 || fail "profile show: $(cat profile.txt)"
grep -q '^progress:.* 102' profile.txt || fail "the Easy pack's second level is not open: $(cat profile.txt)"
exit 0
