#!/usr/bin/env bash
# FuzzCorporaArguments.sh SCRIPT: run-fuzz-corpora.sh given a fuzzing build or corpora that are not there, or too few
# arguments, fails with a message and removes or makes nothing. Its rm and mkdir are spies that only write down
# where they were sent.
set -euo pipefail
script=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
mkdir -p build/Fuzz corpora/Some
failures=0
fail() { echo "FAIL ($what): $*"; failures=$((failures + 1)); }

calls=$work/calls
rm() { echo "rm $*" >>"$calls"; }
mkdir() { echo "mkdir $*" >>"$calls"; }
export calls
export -f rm mkdir

# what | arguments
cases="
no fuzzing build   | $work/no-build $work/corpora 2
no corpora         | $work/build $work/no-corpora 2
too few arguments  | $work/build
"
while IFS='|' read -r what args; do
    what=$(echo $what)
    [ -n "$what" ] || continue
    : >"$calls"
    status=0
    # shellcheck disable=SC2086
    bash "$script" $args >out.txt 2>&1 || status=$?
    [ $status -ne 0 ] || fail "exit status 0"
    [ -s out.txt ] || fail "no message"
    [ ! -s "$calls" ] || fail "it went on to: $(tr '\n' ';' <"$calls")"
done <<<"$cases"

[ $failures -eq 0 ] || exit 1
echo "each missing folder or argument stopped the script before it removed or made anything"
