#!/bin/bash
# qovtool input replay --emulate: a key-driven emulator requested beside the interface extension, its events
# printed as "emu ..." lines. "mouse": the built-in bindings, a held KC_Right accelerating x at 600 units/s².
# "joystick": the emulation files of Data/Tests, the first binding only the first button, the second the rest.
set -u -o pipefail
tool="$1"
which="$2"
data="$3"
fail=0
run() { env -u DISPLAY -u SDL_VIDEODRIVER "$tool" "$@"; }

check() {   # NAME EXPECTED ACTUAL
  if [ "$2" != "$3" ]; then
    echo "FAIL $1"; diff <(echo "$2") <(echo "$3"); fail=1
  fi
}

case "$which" in
mouse)
  out=$(printf 'key down KC_Right\nframe 0.1\nframe 0.1\nframe 0.1\nframe 0.1\nframe 0.1\n' |
        run input replay --emulate mouse -) || { echo "FAIL replay ended with $?"; fail=1; }
  check held-right "emu axis 0 3 3
emu axis 0 12 9
emu axis 0 27 15
emu axis 0 48 21
emu axis 0 75 27" "$(echo "$out" | grep '^emu')"
  # Shift is not the Ctrl the first button wants; Ctrl is, and the release needs no modifier.
  out=$(printf 'key down KC_LeftShift\nkey down KC_Enter\nkey up KC_Enter\nkey up KC_LeftShift\nframe\nkey down KC_LeftCtrl\nkey down KC_Enter\nkey up KC_LeftCtrl\nframe\nkey up KC_Enter\nframe\n' |
        run input replay --emulate mouse -) || { echo "FAIL replay ended with $?"; fail=1; }
  check modifiers "emu button 0 down
emu button 0 up" "$(echo "$out" | grep '^emu')"
  # The window's focus comes through the keyboard: losing it stops the held arrow.
  out=$(printf 'focus in\nframe\nkey down KC_Right\nframe 0.1\nfocus out\nframe 0.1\nframe 0.1\n' |
        run input replay --emulate mouse -) || { echo "FAIL replay ended with $?"; fail=1; }
  check focus "emu activated
emu axis 0 3 3
emu axis 0 12 9
emu deactivated" "$(echo "$out" | grep '^emu')"
  ;;
joystick)
  files="$data/OnlyButton.emulation.txt,$data/Complete.emulation.txt"
  out=$(printf 'key down KC_H\nframe\nkey up KC_H\nframe\n' |
        run input replay --emulate joystick --option "InputEmulation=$files" -) || { echo "FAIL replay ended with $?"; fail=1; }
  check hat "emu hat 0 4500
emu hat 0 -1" "$(echo "$out" | grep '^emu')"
  # Both files are read: Ctrl+Space of the first presses the first button, KC_D of the second moves x.
  out=$(printf 'key down KC_LeftCtrl\nkey down KC_Space\nkey up KC_LeftCtrl\nkey down KC_D\nframe 0.1\n' |
        run input replay --emulate joystick --option "InputEmulation=$files" -) || { echo "FAIL replay ended with $?"; fail=1; }
  check both-files "emu button 0 down
emu axis 0 32770 3" "$(echo "$out" | grep '^emu')"
  # An emulator that cannot open (no keyboard driver) is an error, not an empty run.
  err=$(printf 'frame\n' | run input replay --emulate joystick --option InputKeyboard=Nothing - 2>&1 >/dev/null); code=$?
  check no-keyboard "qovtool: <stdin>: the emulator did not open" "$err"
  [ $code = 1 ] || { echo "FAIL no-keyboard exit $code"; fail=1; }
  ;;
*)
  echo "usage: InputEmulate.sh QOVTOOL mouse|joystick DATA"; exit 2 ;;
esac
exit $fail
