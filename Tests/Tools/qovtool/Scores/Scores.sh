#!/bin/bash
# qovtool scores: the table is built from the level files, written, read back unchanged, rebuilt when its file
# is damaged, and follows a level file that changed.
set -u
tool=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }

level() { # file uid score architect time
    mkdir -p "$(dirname "data/$1")"
    printf 'version 1.0\nLevel\n{\n  UId = "%s";\n  Score = %s;\n  Architect = "%s";\n}\nPoints\n{\n}\n' \
        "$2" "$3" "$4" >"data/$1"
    touch -d "@$5" "data/$1"
}
A=11111111-2222-3333-4444-555555555555
B=AAAAAAAA-0000-0000-0000-000000000001
level Levels/Pack/one.level $A 6250 "Ann Lee" 1000
level Profiles/Bob/Levels/Pack/one.level $A 7000 Bob 2000
level Levels/Pack/two.level $B 0 "" 3000
echo "no header" >data/Levels/Pack/broken.level

"$tool" scores --data data | sort >first.txt || fail "first run"
printf '%s\t%s\t%s\t%s\t%s\n' \
    $A Levels/Pack/one.level "Ann Lee" 6250 1000 \
    $B Levels/Pack/two.level "" 0 3000 \
    $A Profiles/Bob/Levels/Pack/one.level Bob 7000 2000 | sort >want.txt
cmp -s first.txt want.txt || fail "records: $(diff first.txt want.txt)"
[ -s data/Profiles/scores.cfg ] || fail "no score file written"
grep -q "Ann" data/Profiles/scores.cfg && fail "score file not enciphered"

# Read back: same records, the file is rewritten with the same bytes.
cp data/Profiles/scores.cfg saved.cfg
"$tool" scores --data data | sort >second.txt
cmp -s first.txt second.txt || fail "second run differs"
cmp -s saved.cfg data/Profiles/scores.cfg || fail "unchanged table written differently"

# Damaged: one byte flipped, the table is rebuilt with each level once.
printf '\xff' | dd of=data/Profiles/scores.cfg bs=1 seek=9 conv=notrunc 2>/dev/null
"$tool" scores --data data | sort >third.txt
cmp -s first.txt third.txt || fail "rebuilt table differs: $(diff first.txt third.txt)"

# A level saved anew is re-read; one removed is dropped.
level Levels/Pack/one.level $A 9000 "Ann Lee" 5000
rm data/Levels/Pack/two.level
"$tool" scores --data data >fourth.txt
grep -qP "^$A\tLevels/Pack/one.level\tAnn Lee\t9000\t5000$" fourth.txt || fail "changed level not re-read"
grep -q two.level fourth.txt && fail "removed level still listed"

"$tool" scores --data missing-folder >/dev/null 2>err.txt && fail "missing folder accepted"
grep -q missing-folder err.txt || fail "error does not name the folder"
"$tool" scores >/dev/null 2>&1 && fail "no --data accepted"

[ $failures -eq 0 ] && echo "all passed"
exit $failures
