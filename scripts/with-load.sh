#!/usr/bin/env bash
# with-load.sh COMMAND...: runs COMMAND while one busy process per core keeps the machine loaded, as a newcomer's
# machine often is, so that tests which only pass on a quiet machine show up before they reach anyone else.
# The load ends with the command, however it ends; the command's exit status is the script's.
set -euo pipefail
cores=$(nproc)
pids=()
stop_load() {
  if [ ${#pids[@]} -gt 0 ]; then
    kill "${pids[@]}" 2>/dev/null || true
    wait "${pids[@]}" 2>/dev/null || true
  fi
  pids=()
}
trap 'stop_load' EXIT
trap 'stop_load; exit 130' INT TERM
for _ in $(seq 1 "$cores"); do
  nice -n 0 sh -c 'while :; do :; done' &
  pids+=($!)
done
echo "with-load: $cores busy processes beside: $*"
rc=0
"$@" || rc=$?
stop_load
exit $rc
