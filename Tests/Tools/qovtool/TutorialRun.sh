#!/bin/bash
# TutorialRun.sh QOVTOOL DATA: each lesson of the Tutorial pack played through qovtool game run as a player would:
# the reference members placed by clicks on the editor's grid, the material chosen by its key, "t" to test, "t"
# to play, and the run waited out. The log names every step of the lesson's script in order, up to its last, and
# the load test passes.
set -u
tool=$1
data=$2
work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
status=0
fail() { echo "FAIL: $*"; status=1; }

mkdir root
ln -s "$data"/* root/ && rm -f root/Profiles || fail "the data folder's links"
run() { # LEVEL SCRIPT
  "$tool" game run --data root --option -Sound=None --option -Profile=Default --option -Pack=Tutorial \
    --option "-Level=$1" --option -Log=Tutorial:Diag "$2" 2>err.txt
}
press() { printf 'key down %s\nkey up %s\nframe 3\n' "$1" "$1"; }
step() { printf 'until "Tutorial step"\n'; }

# LEVEL "STEPS" MEMBER...: builds the members (chains of front-truss x,z points; a chain ends with a right-click,
# "key:NAME" presses a key, "click:X,Z" clicks one point without a chain, as the joint tool takes it) and runs
# the test. The steps are those the log must name, in order.
lesson() {
  local level=$1 steps=$2
  shift 2
  # Where the points lie in the window once the editor has placed its camera.
  local points=() p
  for p in $(printf '%s\n' "$@" | tr ' ' '\n' | grep -v '^key:' | sed 's/^click://' | sort -u); do points+=("$p"); done
  local out
  out=$({ printf 'until "Screen 0 -> 3"\nframe 3\n'; for p in "${points[@]}"; do printf 'project %s 0 %s\n' "${p%,*}" "${p#*,}"; done; } |
        run "$level" -) || { fail "$level: project run: $(cat err.txt)"; return; }
  local pixels=($(echo "$out" | awk '/^screen [0-9-]+ [0-9-]+$/ {print $2 "," $3}'))
  [ ${#pixels[@]} -eq ${#points[@]} ] || { fail "$level: project printed: $out"; return; }
  pixel() { local i; for i in "${!points[@]}"; do [ "${points[$i]}" = "$1" ] && { echo "${pixels[$i]}"; return; }; done; }
  {
    printf 'until "Screen 0 -> 3"\nframe 3\n'
    local chain at xy
    for chain in "$@"; do
      if [ "${chain#key:}" != "$chain" ]; then press "${chain#key:}"; continue; fi
      if [ "${chain#click:}" != "$chain" ]; then
        xy=$(pixel "${chain#click:}")
        printf 'move %s %s\nframe 3\nbutton down left\nframe 1\nbutton up left\nframe 3\n' "${xy%,*}" "${xy#*,}"
        continue
      fi
      for at in $chain; do
        xy=$(pixel "$at")
        printf 'move %s %s\nframe 3\nbutton down left\nframe 1\nbutton up left\nframe 3\n' "${xy%,*}" "${xy#*,}"
      done
      printf 'button down right\nframe 1\nbutton up right\nframe 3\n'
    done
    # The steps up to "Test" are logged before the load test opens; "until" takes the log's lines in order.
    local before
    before=$(sed 's/ Test .*/ Test/' <<<"$steps" | wc -w)
    for _ in $(seq "$before"); do step; done
    press KC_T
    printf 'until "Screen 3 -> 4"\n'
    step
    press KC_T
    step
    printf 'until "Test passed" 30000\n'
    step
    printf 'screen\n'
  } >"$level.txt"
  out=$(run "$level" "$level.txt") || { fail "$level: exit status $?: $(cat err.txt) $out"; return; }
  local logged
  logged=$(sed -n 's/^log Tutorial step "\(.*\)"$/\1/p' <<<"$out" | tr '\n' ' ')
  [ "$logged" = "$steps " ] || fail "$level: steps '$logged', expected '$steps': $out"
  grep -q '^log Test passed' <<<"$out" || fail "$level: the test did not pass: $out"
}

lesson Tutorial1 "Start Deck2 Top Test Play Watch Done" \
  "-10,0 0,0 10,0" "-10,0 0,5 10,0" "0,5 0,0"
lesson Tutorial2 "Start Cost Web Test Play Watch Done" \
  "-15,0 -5,0 5,0 15,0" key:KC_2 key:KC_B "-15,-10 -5,-10 5,-10 15,-10" "-5,-10 -5,0" "5,-10 5,0" "-15,0 -5,-10" "15,0 5,-10"
lesson Tutorial3 "Start Cable Curve Sag Hangers Test Play Watch Done" \
  key:KC_2 key:KC_B "-20,0 -10,0 0,0 10,0 20,0" key:KC_4 "-30,20 30,20 0,-10" key:KC_3 "-10,0 -10,6.67" "0,0 0,5" "10,0 10,6.67"
lesson Tutorial4 "Start Rams Leaves Test Play Open Done" \
  key:KC_2 "-15,0 -10,0 -5,0 0,0 5,0 10,0 15,0" key:KC_J click:0,0 key:KC_6 "-15,-5 -5,10" "15,-5 5,10" \
  key:KC_2 "-15,-5 -10,0" "-15,-5 -5,0" "15,-5 10,0" "15,-5 5,0" "-5,0 -5,10 0,0" "5,0 5,10 0,0"
exit $status
