#!/bin/sh
# run-trellan.sh PROGRAM DATA CASE: runs trellan over the data folder in a fresh working folder and checks how it
# ends.
#   sigterm, sigint   the run is stopped by the signal: exit status 0, the log's last line "End.", the first
#                     switch to the main menu in the log
#   window-1024, window-1280
#                     under an X server: the window is titled "Spanwright" at 1024 x 768 (1280 x 1024 with -1280);
#                     under AddressSanitizer the display libraries' records left at exit must match .ci/lsan.supp
#   failed-start      no display for the window: exit status 250 (-6), a log line naming the failing step, "End."
#   no-data           a data folder that does not exist: exit status 250 and the folder named in the log
#   broken-page       the editor's page description is broken: the switch to it fails, the log names the file
#   simulate, editor, bad-level
#                     a level on the command line: the run ends on the load test (or the editor) over the main
#                     menu; a level that does not load leaves the main menu
set -u
program=$1
data=$2
case=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
export CI=1

fail() { echo "FAIL ($case): $*"; echo "--- log:"; cat "$work/QovLog.txt" 2>/dev/null; exit 1; }

# The game writes into its data folder (the score table, the profiles): it runs over links to the build's data
# in a folder of its own, never over the build's data itself.
mkdir "$work/root"
for entry in "$data"/*; do
  [ "$(basename "$entry")" = Profiles ] || ln -s "$entry" "$work/root/$(basename "$entry")"
done
data=$work/root

last_line() { tail -n 1 "$work/QovLog.txt" | tr -d '\r'; }

# Runs the program in the background; the log is written in blocks, so its lines are read once the run ended.
# The log opens on the first frame, the one that starts the game: the run is stopped a little after that.
start() {
  "$@" &
  pid=$!
  i=0
  while ! grep -q "Begin:" "$work/QovLog.txt" 2>/dev/null; do
    i=$((i + 1))
    if [ $i -gt 400 ] || ! kill -0 $pid 2>/dev/null; then
      kill -KILL $pid 2>/dev/null
      fail "the log never began"
    fi
    sleep 0.05
  done
  sleep 1
}

expect_line() { grep -qF "$1" "$work/QovLog.txt" || fail "no log line '$1'"; }

stop_cleanly() {
  kill -$1 $pid
  wait $pid
  status=$?
  [ $status -eq 0 ] || fail "exit status $status, expected 0"
  [ "$(last_line)" = "End." ] || fail "last log line '$(last_line)', expected 'End.'"
}

case $case in
  sigterm|sigint)
    signal=TERM
    [ "$case" = sigint ] && signal=INT
    start "$program" -NullRender -NoTitleBackground "-DBRoot=$data"
    stop_cleanly $signal
    expect_line "Screen 15 -> 0 (back stack: -)"
    ;;
  window-1024|window-1280)
    size=${case#window-}
    # Under AddressSanitizer the full unwinder on every allocation can deadlock inside the unwinder's own lock
    # while the GL driver loads its code; the window needs none of the frames it finds, so the fast one is used.
    [ -n "${ASAN_OPTIONS:-}" ] && export ASAN_OPTIONS="$ASAN_OPTIONS:fast_unwind_on_malloc=1"
    [ -n "${DISPLAY:-}" ] || fail "needs an X server (run under xvfb-run)"
    start "$program" -Windowed -$size -NoTitleBackground "-DBRoot=$data"
    expected="1024x768"
    [ "$size" = 1280 ] && expected="1280x1024"
    # The window gets its title once the display is open: slower builds take a while. Other programs on the same
    # display (the other window case among them) may show a window of the same title: ours carries our process id.
    own_window() {
      local id
      for id in $(xwininfo -root -tree 2>/dev/null | sed -n 's/^ *\(0x[0-9a-f]*\) "Spanwright".*/\1/p'); do
        [ "$(xprop -id "$id" _NET_WM_PID 2>/dev/null | sed -n 's/.* = //p')" = "$pid" ] && { xwininfo -id "$id"; return 0; }
      done
      return 1
    }
    i=0
    until info=$(own_window); do
      i=$((i + 1))
      [ $i -gt 200 ] && { kill -KILL $pid; fail "no window titled Spanwright"; }
      sleep 0.1
    done
    width=$(echo "$info" | sed -n 's/^ *Width: //p')
    height=$(echo "$info" | sed -n 's/^ *Height: //p')
    [ "${width}x${height}" = "$expected" ] || { kill -KILL $pid; fail "window ${width}x${height}, expected $expected"; }
    stop_cleanly TERM
    expect_line "Screen 15 -> 0 (back stack: -)"
    ;;
  simulate|editor)
    extra=-Simulate
    screen=4
    [ "$case" = editor ] && extra= && screen=3
    start "$program" -NullRender -Pack=Samples -Level=Crossing $extra "-DBRoot=$data"
    stop_cleanly TERM
    expect_line "Screen 15 -> 0 (back stack: -)"
    expect_line "Screen 0 -> $screen (back stack: 0)"
    ;;
  bad-level)
    start "$program" -NullRender -Pack=Samples -Level=Nowhere -Simulate "-DBRoot=$data"
    stop_cleanly TERM
    expect_line "did not load"
    expect_line "Screen 15 -> 0 (back stack: -)"
    grep -q "Screen 0 -> " QovLog.txt && fail "a switch away from the main menu"
    ;;
  broken-page)
    # The page folder is a link into the build's data: the broken page goes into a folder of this run's own.
    rm -f "$data/Interface"
    mkdir "$data/Interface"
    for entry in "$2"/Interface/*; do
      [ -e "$entry" ] && ln -s "$entry" "$data/Interface/$(basename "$entry")"
    done
    echo 'Node(IDialog) {' > "$data/Interface/EditModeFull.dialog.txt"
    start "$program" -NullRender -Pack=Samples -Level=Crossing "-DBRoot=$data"
    stop_cleanly TERM
    expect_line 'The page description "Interface/EditModeFull.dialog" is missing or broken'
    expect_line "Screen 15 -> 0 (back stack: -)"
    grep -q "Screen 0 -> " QovLog.txt && fail "a switch to the broken page"
    ;;
  failed-start)
    env -u DISPLAY -u WAYLAND_DISPLAY SDL_VIDEODRIVER=x11 "$program" -Windowed "-DBRoot=$data"
    status=$?
    [ $status -eq 250 ] || fail "exit status $status, expected 250"
    grep -q 'Trellan         : The start failed at its step "display"' QovLog.txt || fail "no line naming the failure"
    grep -q "The run did not start (result -6)" QovLog.txt || fail "no line naming the result"
    [ "$(last_line)" = "End." ] || fail "last log line '$(last_line)', expected 'End.'"
    ;;
  no-data)
    "$program" -NullRender -DBRoot=/nonexistent
    status=$?
    [ $status -ne 0 ] || fail "exit status 0 over a missing data folder"
    grep -q 'the data folder "/nonexistent" does not exist' QovLog.txt || fail "the folder is not named in the log"
    [ "$(last_line)" = "End." ] || fail "last log line '$(last_line)', expected 'End.'"
    ;;
  *)
    fail "unknown case"
    ;;
esac
echo "ok ($case)"
