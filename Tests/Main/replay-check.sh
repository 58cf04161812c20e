# replay_check TOOL DATA LEVEL STARTED PASSED: sourced by the checks that run the game's load test. STARTED and
# PASSED are the game's log lines "Test started: <level> after S ms" and "Test passed: <level> phase P/N time T ms
# broken B cost C score K"; `qovtool loadtest --settle S` of the same design (the Default profile's, of the Easy
# pack) must print the same phase, time, broken links, cost and score, and S/20 fewer steps than the time took.
# Prints what differs and answers non-zero.
replay_check() {
  local tool=$1 data=$2 level=$3 started=$4 passed=$5
  local settle phase phases time broken cost score out problem=
  settle=$(sed -n 's/.*Test started: [^ ]* after \([0-9]*\) ms.*/\1/p' <<<"$started")
  read -r phase phases time broken cost score < <(sed -n \
    's/.*Test passed: [^ ]* phase \([0-9]*\)\/\([0-9]*\) time \([0-9]*\) ms broken \([0-9]*\) cost \([^ ]*\) score \([0-9-]*\).*/\1 \2 \3 \4 \5 \6/p' \
    <<<"$passed")
  [ -n "$settle" ] && [ -n "$score" ] || { echo "$level: the log lines do not read: '$started' '$passed'"; return 1; }
  out=$("$tool" loadtest --data "$data" --profile Default --pack Easy --level "$level" --settle "$settle" 2>&1) ||
    { echo "$level: loadtest --settle $settle failed: $out"; return 1; }
  for pair in "phase: $phase" "phases: $phases" "time_ms: $time" "broken: $broken" "cost: $cost" "score: $score" \
              "result: passed" "steps: $(( (time - settle) / 20 ))"; do
    grep -qxF "$pair" <<<"$out" || problem="$problem; no '$pair'"
  done
  [ -z "$problem" ] || { echo "$level (settled $settle ms)$problem in: $out"; return 1; }
  return 0
}
