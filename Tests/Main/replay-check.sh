# replay_check TOOL DATA LEVEL STARTED PASSED: sourced (POSIX sh) by the checks that run the game's load test.
# STARTED and PASSED are the game's log lines "Test started: <level> after S ms" and "Test passed: <level> phase
# P/N time T ms broken B cost C score K"; `qovtool loadtest --settle S` of the same design (the Default profile's,
# of the Easy pack) must print the same phase count, time, broken links, cost and score, the solver's phase one past
# the last phase the game showed (P), and S/20 fewer steps than the time took. Prints what differs and answers non-zero.
replay_check() {
  rc_tool=$1 rc_data=$2 rc_level=$3
  rc_settle=$(echo "$4" | sed -n 's/.*Test started: [^ ]* after \([0-9]*\) ms.*/\1/p')
  rc_values=$(echo "$5" | sed -n \
    's/.*Test passed: [^ ]* phase \([0-9]*\)\/\([0-9]*\) time \([0-9]*\) ms broken \([0-9]*\) cost \([^ ]*\) score \([0-9-]*\).*/\1 \2 \3 \4 \5 \6/p')
  if [ -z "$rc_settle" ] || [ -z "$rc_values" ]; then
    echo "$rc_level: the log lines do not read: '$4' '$5'"
    return 1
  fi
  set -- $rc_values
  rc_out=$("$rc_tool" loadtest --data "$rc_data" --profile Default --pack Easy --level "$rc_level" \
           --settle "$rc_settle" 2>&1) || { echo "$rc_level: loadtest --settle $rc_settle failed: $rc_out"; return 1; }
  rc_problem=
  for rc_line in "phase: $(( $1 + 1 ))" "phases: $2" "time_ms: $3" "broken: $4" "cost: $5" "score: $6" "result: passed" \
                 "steps: $(( ($3 - rc_settle) / 20 ))"; do
    echo "$rc_out" | grep -qxF "$rc_line" || rc_problem="$rc_problem; no '$rc_line'"
  done
  if [ -n "$rc_problem" ]; then
    echo "$rc_level (settled $rc_settle ms)$rc_problem in: $rc_out"
    return 1
  fi
  return 0
}
