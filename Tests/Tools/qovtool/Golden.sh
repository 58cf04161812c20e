#!/bin/bash
# Golden.sh QOVTOOL DATA GOLDEN [--regenerate]: the load test's dump of every sample level after 50 and 500
# steps and at its end, compared byte for byte with the files stored in GOLDEN. The dump holds every solver point
# and link, so any change of a solver rule shows up here. A deliberate change regenerates the files
# (`make golden`, which passes --regenerate) and says why in its commit.
set -u
tool=$1
data=$2
golden=$3
regenerate=${4:-}
status=0
fail() { echo "FAIL: $*"; status=1; }

levels=0
for path in "$data"/Levels/Samples/*.level; do
    [ -e "$path" ] || continue
    pack=$(basename "$(dirname "$path")")
    level=$(basename "$path" .level)
    levels=$((levels + 1))
    for steps in 50 500 end; do
        file="$golden/$pack-$level-$steps.txt"
        if [ "$steps" = end ]; then args=(--max-time 120); else args=(--steps "$steps"); fi
        out=$("$tool" loadtest --data "$data" --pack "$pack" --level "$level" "${args[@]}" --dump) ||
            { fail "$pack/$level $steps: exit status $?"; continue; }
        if [ "$regenerate" = --regenerate ]; then
            printf '%s\n' "$out" >"$file"
            continue
        fi
        if [ ! -f "$file" ]; then
            fail "$file is missing (make golden writes it)"
            continue
        fi
        difference=$(diff -u "$file" <(printf '%s\n' "$out"))
        if [ -n "$difference" ]; then
            fail "$pack/$level $steps differs from $file:"
            head -n 20 <<<"$difference"
        fi
    done
done
[ "$levels" -gt 0 ] || fail "no sample levels under $data/Levels"
# Stored files of levels that are gone.
if [ "$regenerate" != --regenerate ]; then
    for file in "$golden"/*.txt; do
        [ -e "$file" ] || continue
        name=$(basename "$file" .txt)
        name=${name%-*}
        [ -f "$data/Levels/${name%%-*}/${name#*-}.level" ] || fail "$file belongs to no sample level"
    done
fi
exit $status
