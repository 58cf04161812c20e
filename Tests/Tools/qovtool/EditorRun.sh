#!/bin/bash
# The bridge editor driven through qovtool game run on Easy1: three clicks along the road build the two decked
# bays of both trusses and the exit saves them; on the reference design a Shift-drag over the whole view and Del
# leave only the anchors; through the level picker a design built and saved, opened again, undone with U and left
# unchanged is neither undone into another design nor saved again.
set -u
tool=$1
data=$2
solutions=$3
# shellcheck source=GameRoot.sh
. "$(cd "$(dirname "$0")" && pwd)/GameRoot.sh" "$data"
saved=root/Profiles/Default/Easy/Easy1.level
run() { "$tool" game run --data root --option -Sound=None --option -Profile=Default --option -Pack=Easy \
  --option -Level=Easy1 "$@" 2>err.txt; }
# The level's lines of a section ("Links"), as qovtool config dump prints them.
section() { "$tool" config dump "$saved" | awk -v s="1 \"$1\"" 'index($0, s) == 1 {p = 1; next} /^1 / {p = 0} p'; }
press() { printf 'key down %s\nkey up %s\nframe 3\n' "$1" "$1"; }
click() { printf 'move %s %s\nframe 3\nbutton down left\nframe 1\nbutton up left\nframe 3\n' "$1" "$2"; }
# Runs a script whose exit questions are answered: the run ends on the main menu.
play() {
  out=$(run "$1")
  [ $? -eq 0 ] || fail "$1: $(cat err.txt)"
  echo "$out" | grep -q '^screen 0 back -$' || fail "$1 did not end on the main menu: $out"
}

# Where the road anchors and the grid point between them lie in the window once the editor has placed its camera.
out=$(printf 'until "Screen 0 -> 3"\nframe 3\nproject -10 0 0\nproject 0 0 0\nproject 10 0 0\n' | run -)
[ $? -eq 0 ] || fail "project run: $(cat err.txt)"
read -r -a pixels <<< "$(echo "$out" | awk '/^screen [0-9-]+ [0-9-]+$/ {printf "%s %s ", $2, $3}')"
[ ${#pixels[@]} -eq 6 ] || fail "project printed: $out"

{
  printf 'until "Screen 0 -> 3"\nframe 3\n'
  click "${pixels[0]}" "${pixels[1]}"
  click "${pixels[2]}" "${pixels[3]}"
  click "${pixels[4]}" "${pixels[5]}"
  press KC_Esc; press KC_Esc; press KC_Y; press KC_Y
  printf 'screen\n'
} > build.txt
play build.txt
[ -f "$saved" ] || fail "the build run saved nothing"
links=$(section Links | grep -c '^2 "Node"')
decked=$(section Links | grep -c '"Link" String "Deck"')
decks=$(section Decks | grep -c '^2 "Node" String "road_deck"')
[ "$links" -eq 4 ] && [ "$decked" -eq 4 ] && [ "$decks" -eq 2 ] ||
  fail "the saved design has $links links ($decked decked) and $decks decks: $(section Links)"

cp "$solutions/Easy/Easy1.level" "$saved" || fail "no reference design of Easy1"
[ "$(section Links | grep -c '^2 "Node"')" -gt 0 ] || fail "the reference design has no links"
anchors=$(section Points | grep -c '"Point" String "Anchor"')
{
  printf 'until "Screen 0 -> 3"\nframe 3\nmove 2 2\nframe 2\nkey down KC_LeftShift\nframe 1\nbutton down left\nframe 2\n'
  printf 'move 300 200\nframe 2\nmove 700 500\nframe 2\nmove 1020 678\nframe 2\nbutton up left\nframe 2\n'
  printf 'key up KC_LeftShift\nframe 2\n'
  press KC_Del; press KC_Esc; press KC_Y; press KC_Y
  printf 'screen\n'
} > clear.txt
play clear.txt
[ -z "$(section Links)" ] || fail "links were left: $(section Links)"
[ "$(section Points | grep -c '^2 "Node"')" -eq "$anchors" ] || fail "the points left are not the $anchors anchors"
[ "$(section Points | grep -c '"Point" String "Anchor"')" -eq "$anchors" ] || fail "an anchor went"
# Through the picker: build and leave (the level's place saves it), then open it again, U, and leave: the undo has
# nothing of the earlier visit to go back to and the unchanged design is not written again (same file).
rm -f "$saved"
{
  printf 'focus in\nframe 5\n'
  press KC_S; press KC_S; press KC_E
  printf 'click Level0\nuntil "Screen 12 -> 3" 3000\nframe 3\n'
  click "${pixels[0]}" "${pixels[1]}"
  click "${pixels[2]}" "${pixels[3]}"
  click "${pixels[4]}" "${pixels[5]}"
  press KC_Esc; press KC_Esc; press KC_Y
  printf 'screen\n'
} > picker-build.txt
{
  printf 'focus in\nframe 5\n'
  press KC_S; press KC_S; press KC_E
  printf 'click Level0\nuntil "Screen 12 -> 3" 3000\nframe 3\n'
  press KC_U; press KC_U; press KC_Esc; press KC_Y
  printf 'screen\n'
} > picker-undo.txt
picker() {
  out=$("$tool" game run --data root --option -Sound=None --option -NoTitleBackground "$1" 2>err.txt)
  [ $? -eq 0 ] || fail "$1: $(cat err.txt)"
  echo "$out" | grep -q '^screen 2 back 0,1$' || fail "$1 did not end on the level picker: $out"
}
picker picker-build.txt
[ -f "$saved" ] || fail "the picker's build saved nothing"
built=$(section Links)
file=$(stat -c %i "$saved")
[ "$(echo "$built" | grep -c '^2 "Node"')" -eq 4 ] || fail "the picker's build saved: $built"
picker picker-undo.txt
[ "$(section Links)" = "$built" ] || fail "the design changed: $(section Links)"
[ "$(stat -c %i "$saved")" = "$file" ] || fail "the unchanged design was saved again"
echo ok
