#!/bin/bash
# qovtool input: the control-name table, and replays of scripted desktop events whose interface events are the
# click, double click, drag and key sequences of the input layer. With "x11" the replays run on the X server of
# DISPLAY (skipped, code 77, without one); otherwise on SDL's offscreen driver.
set -u -o pipefail
tool="$1"
where="${2:-offscreen}"
fail=0
# The scripts it writes go to a folder of its own: the offscreen and X runs may go at the same time.
work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
if [ "$where" = x11 ]; then
  [ -n "${DISPLAY:-}" ] || { echo "no X server"; exit 77; }
  run() { SDL_VIDEODRIVER= "$tool" "$@"; }
else
  run() { env -u DISPLAY -u SDL_VIDEODRIVER "$tool" "$@"; }
fi

# A replay that did not end well (a sanitizer report included) fails whatever it printed.
ended() { echo "FAIL $1 ended with $2"; fail=1; }

check() {   # NAME EXPECTED ACTUAL
  if [ "$2" != "$3" ]; then
    echo "FAIL $1"; diff <(echo "$2") <(echo "$3"); fail=1
  fi
}

head4='driver keyboard Win32
driver mouse Win32
driver joystick Win32
loaded 1
activated
activated'

# A click, then a second one within the double-click time (a double click), then a third (a new click).
got=$(printf 'focus in\nmove 10 10\nframe 0.01\nbutton down left\nbutton up left\nwait 100\nmove 12 10\nbutton down left\nbutton up left\nwait 100\nbutton down left\nbutton up left\n' | run input replay -) || ended replay $?
check clicks "$head4
mouse 00050000 00000000 10 10 -310 -230 0 0
mouse 00010080 00000001 10 10 0 0 0 0
mouse 00020000 00000001 10 10 0 0 0 0
mouse 00030000 00000001 10 10 0 0 0 0
mouse 00010080 00000001 12 10 2 0 0 0
mouse 00020000 00000001 12 10 0 0 0 0
mouse 00040000 00000001 10 10 2 0 0 0
mouse 00010080 00000001 12 10 0 0 0 0
mouse 00020000 00000001 12 10 0 0 0 0
mouse 00030000 00000001 12 10 0 0 0 0" "$got"

# Three pixels: no drag within 200 ms of the press, a drag start at the first motion after; 51 pixels: at once.
got=$(printf 'focus in\nmove 20 20\nframe\nbutton down right\nwait 100\nmove 23 20\nwait 150\nmove 23 21\nbutton up right\nframe\nbutton down left\nmove 74 21\nbutton up left\n' | run input replay -) || ended replay $?
check drags "$head4
mouse 00050000 00000000 20 20 -300 -220 0 0
mouse 01010080 00000002 20 20 0 0 0 0
mouse 01060000 00000002 20 20 3 1 0 0
mouse 01020000 00000002 23 21 3 1 0 0
mouse 01070000 00000000 23 21 3 1 0 0
mouse 00010080 00000001 23 21 0 0 0 0
mouse 00060000 00000001 23 21 51 0 0 0
mouse 00020000 00000001 74 21 51 0 0 0
mouse 00070000 00000000 74 21 51 0 0 0" "$got"

# Key repeats pass, a press of a key already down and a release of a key never pressed do not; held modifiers
# fill the keys and characters.
got=$(printf 'focus in\nkey down KC_A\nkey down KC_A\nkey repeat KC_A\nkey repeat KC_A\nkey up KC_A\nkey up KC_B\nkey down KC_RightShift\nkey down KC_1\ntext !\nkey up KC_1\nkey up KC_RightShift\n' | run input replay -) || ended replay $?
check keys "$head4
key 001F0080
key 001F00C0
key 001F00C0
key 001F0000
key 002B0084
key 00030084
char 00000084 33
key 00030004
key 002B0000" "$got"

# Raw device events come first with --raw; options choose the drivers. The mouse takes the window's centre as
# the window becomes active and says where, after the activation, as a move of no distance; a button says where
# the pointer stands as it changes.
got=$(printf 'button down x1\n' | run input replay --raw --option InputMouse=Nothing -) || ended replay $?
check raw "driver keyboard Win32
driver mouse none
driver joystick none
loaded 1" "$got"
# The pointer goes to a known place off the centre's row and column first: whether the window was active when the
# mouse was made (on the X server, which other tests share, another window may have had the focus), the centre then
# lies away from it on both axes. What the mouse said before the activation is left out.
got=$(printf 'move 100 50\nfocus in\nmove 5 0\nbutton down x2\nwheel -1\n' | run input replay --raw - |
      sed -n '/^raw 00000021 /,$p' | grep -E '^(raw 000000[25]|raw 0001|mouse)') || ended replay $?
check raw-mouse "raw 00000021 0 0 0 0 1000
raw 00000022 0 0 0 0 1000
raw 00000052 0 0 320 0 1000
raw 00000052 1 0 240 0 1000
raw 00000052 0 0 5 -315 1000
raw 00000052 1 0 0 -240 1000
raw 00010032 4 255 5 0 1000
mouse 04010080 00000010 5 0 -315 -240 0 0
raw 00000052 2 0 0 -120 1000" "$got"

# A joystick: axes, buttons with auto-repeat on frame time, the hat, and nothing once detached.
got=$(printf 'joy add\njoy axis 0 32767\njoy hat E\njoy button 1 down\nframe 0.1\njoy repeat on\nframe 0.4\njoy hat C\njoy detach\nframe 0.1\n' | run input replay - | tail -n +5) || ended replay $?
check joystick "joy 00000054 0 0 32767 32766 1100
joy 00010034 1 255 0 0 1100
joy 00000064 0 0 9000 0 1100
joy 00110034 1 255 0 0 1500" "$got"

# A bad line: one error naming the file and line, exit 1.
printf 'focus in\nmove 1 2 3\n' > bad-script.txt
err=$(run input replay bad-script.txt 2>&1 >/dev/null); code=$?
check bad-line "qovtool: bad-script.txt:2: unknown line: move 1 2 3" "$err"
[ $code = 1 ] || { echo "FAIL bad-line exit $code"; fail=1; }
err=$(printf 'key down KC_Nothing\n' | run input replay - 2>&1 >/dev/null)
check bad-key "qovtool: <stdin>:1: unknown key: KC_Nothing" "$err"
run input replay no-such-file.txt 2>/dev/null && { echo "FAIL missing file"; fail=1; }
# An endless input with no line ends is refused once its first line passes the bound, not read until memory runs out.
err=$(run input replay /dev/zero 2>&1 >/dev/null); code=$?
check zero "qovtool: /dev/zero: line 1 is longer than 4096 bytes: not a script of events" "$err"
[ $code = 1 ] || { echo "FAIL zero exit $code"; fail=1; }

# A folder is no script: refused, not replayed as an empty one.
mkdir -p a-folder
err=$(run input replay a-folder 2>&1 >/dev/null); code=$?
check folder "qovtool: a-folder: is a folder, not a script of events" "$err"
[ $code = 1 ] || { echo "FAIL folder exit $code"; fail=1; }

# The clock counts past 2^32 ms: a click 49.7 days after another on the same spot is a new click, not a double one.
got=$(printf 'focus in\nmove 10 10\nframe 0.01\nbutton down left\nbutton up left\nwait 2147483647\nwait 2147483647\nwait 2\nbutton down left\nbutton up left\n' | run input replay - | grep -E '^mouse 0003|^mouse 0004') || ended replay $?
check long-gap "mouse 00030000 00000001 10 10 0 0 0 0
mouse 00030000 00000001 10 10 0 0 0 0" "$got"

# The name table: one line per named entry.
names=$(run input names) || ended names $?
check names-count 165 "$(echo "$names" | wc -l)"
check names-sample "key 1 KC_Esc
key 107 KC_SysRq
button 0 BC_1
button 31 BC_32
button 0 BC_Left
button 4 BC_X2
axis 5 AC_RZ
hat 3 PC_4
dir 8 C" "$(echo "$names" | grep -E '^(key 1 |key 107 |button (0|31|4) BC_(1|32|Left|X2)$|axis 5 |hat 3 |dir 8 )')"

exit $fail
