#!/bin/sh
# run-trellan.sh PROGRAM CASE: runs trellan in a fresh folder and checks how it ends.
#   sigterm, sigint   the run is stopped by the signal: exit status 0, the log's last line "End."
#   offscreen-window  the same with a window on SDL's offscreen driver, as a headless machine runs it; under
#                     AddressSanitizer the display libraries' records left at exit must match .ci/lsan.supp
#   failed-start      no display for the window: exit status 250 (-6), a log line naming the failure, "End."
set -u
program=$1
case=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
export CI=1

fail() { echo "FAIL ($case): $*"; echo "--- log:"; cat "$work/QovLog.txt" 2>/dev/null; exit 1; }

last_line() { tail -n 1 "$work/QovLog.txt" | tr -d '\r'; }

case $case in
  sigterm|sigint|offscreen-window)
    signal=TERM
    [ "$case" = sigint ] && signal=INT
    if [ "$case" = offscreen-window ]; then
      SDL_VIDEODRIVER=offscreen "$program" -Windowed &
    else
      "$program" -NullRender &
    fi
    pid=$!
    # The log opens on the first frame: wait for it, then stop the program.
    i=0
    while ! grep -q "Begin:" "$work/QovLog.txt" 2>/dev/null; do
      i=$((i + 1))
      [ $i -gt 200 ] && { kill -KILL $pid; fail "the log never began"; }
      sleep 0.05
    done
    kill -$signal $pid
    wait $pid
    status=$?
    [ $status -eq 0 ] || fail "exit status $status, expected 0"
    [ "$(last_line)" = "End." ] || fail "last log line '$(last_line)', expected 'End.'"
    ;;
  failed-start)
    env -u DISPLAY -u WAYLAND_DISPLAY SDL_VIDEODRIVER=x11 "$program" -Windowed
    status=$?
    [ $status -eq 250 ] || fail "exit status $status, expected 250"
    grep -q "Trellan         : Cannot open the windowed host window" QovLog.txt || fail "no line naming the failure"
    grep -q "The run did not start (result -6)" QovLog.txt || fail "no line naming the result"
    [ "$(last_line)" = "End." ] || fail "last log line '$(last_line)', expected 'End.'"
    ;;
  *)
    fail "unknown case"
    ;;
esac
echo "ok ($case)"
