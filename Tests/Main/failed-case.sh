#!/bin/sh
# failed-case.sh RUNNER: a case of RUNNER (run-trellan.sh) that fails says why, prints the log's last 30 lines and
# keeps the whole log and the newest screen dump in failed/CASE of the folder it ran in; the same case passing
# afterwards clears them; so does a case that meets its limit. A stand-in program plays the game: it logs 40 lines,
# dumps two frames and ends, or hangs.
set -u
runner=$1
dir=$(mktemp -d) || exit 1
trap 'rm -rf "$dir"' EXIT
cd "$dir" || exit 1
status=0
check() { "$@" || { echo "FAILED: $*"; status=1; }; }

cat > failing <<'GAME'
#!/bin/sh
i=1; while [ $i -le 40 ]; do echo "line $i" >> QovLog.txt; i=$((i + 1)); done
mkdir -p shots; printf old > shots/first.tga; touch -d '1 minute ago' shots/first.tga; printf new > 'shots/the last.tga'
exit 3
GAME
cat > passing <<'GAME'
#!/bin/sh
printf 'the data folder "/nonexistent" does not exist\nEnd.\n' > QovLog.txt
exit 250
GAME
chmod +x failing passing

sh "$runner" "$dir/failing" "$dir" no-data > out.txt
check [ $? -eq 1 ]
check grep -q '^FAIL (no-data): the folder is not named in the log$' out.txt
check [ "$(sed -n '/^--- the log.s last 30 lines:$/,/^--- kept/p' out.txt | sed '1d;$d')" = \
        "$(i=11; while [ $i -le 40 ]; do echo "line $i"; i=$((i + 1)); done)" ]
check grep -q "^--- kept in $dir/failed/no-data: the whole log and the newest screen dump, the last.tga$" out.txt
check [ "$(wc -l < failed/no-data/QovLog.txt)" -eq 40 ]
check [ "$(cat 'failed/no-data/the last.tga')" = new ]
check [ ! -e failed/no-data/first.tga ]

sh "$runner" "$dir/passing" "$dir" no-data > out.txt
check [ $? -eq 0 ]
check [ ! -e failed/no-data ]

# A run that meets its limit (TRELLAN_LIMIT, after which CTest ends it outright) gives up like any failed case,
# naming the step it waited on, long before its own waits would have ended it (timeout ends it there). CASE|STAND-IN
# GAME (it begins its log, then hangs)|DISPLAY|THE STEP NAMED
while IFS='|' read -r case game display step; do
  printf '#!/bin/sh\n%s\nprintf "Begin: the game\\n" > QovLog.txt\nexec sleep 600\n' "$game" > hanging
  chmod +x hanging
  DISPLAY=$display TRELLAN_LIMIT=15 timeout -s KILL 40 sh "$runner" "$dir/hanging" "$dir" "$case" > out.txt
  check [ $? -eq 1 ]
  check grep -q "^FAIL ($case): the run met its limit of 15 s after [0-9]* s, $step\$" out.txt
  check grep -q "^Begin: the game\$" "failed/$case/QovLog.txt"
done <<'CASES'
title|:|:0|waiting for the log line 'Screen 12 -> 0'
sigterm|trap '' TERM|:0|waiting for the game to end on SIGTERM
window-1024|:|:4242|in the case's own steps after waiting for the game's log to begin
CASES
[ $status -eq 0 ] || cat out.txt
exit $status
