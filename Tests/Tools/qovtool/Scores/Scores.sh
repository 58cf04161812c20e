#!/bin/bash
# qovtool scores: the table is built from the level files, written, read back unchanged, rebuilt when its file
# is damaged, and follows a level file that changed; loadtest --save-score records a passed design's score.
set -u
tool=$1
sample=$2
work=$(mktemp -d) || exit 1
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

# Linked folders are not descended: two links back up the tree and one to a sibling add nothing and end.
ln -s .. data/Levels/Pack/up
ln -s ../.. data/Profiles/Bob/round
ln -s ../Pack data/Levels/Pack/again
rm -f data/Profiles/scores.cfg
timeout 20 "$tool" scores --data data >linked.txt || fail "linked folders: exit status $?"
[ "$(wc -l <linked.txt)" -eq 2 ] || fail "linked folders: $(cat linked.txt)"
rm data/Levels/Pack/up data/Profiles/Bob/round data/Levels/Pack/again

# A FIFO named like a level is passed over rather than waited on.
mkfifo data/Levels/Pack/pipe.level
timeout 20 "$tool" scores --data data >fifo.txt || fail "fifo: exit status $?"
[ "$(wc -l <fifo.txt)" -eq 2 ] || fail "fifo: $(cat fifo.txt)"
rm data/Levels/Pack/pipe.level

# A passed load test saved into a profile appears in the table with its score; saving again replaces it.
mkdir -p game
# The design's links and decks load their meshes from Models; the river its configuration from WaterSystem.
cp -r "$sample/Levels" "$sample/Objects" "$sample/Models" "$sample/WaterSystem" game/
level=$(cd game/Levels/Samples && ls *.level | head -1)
level=${level%.level}
for run in 1 2; do
    "$tool" loadtest --data game --profile Pat --pack Samples --level "$level" --save-score >run$run.txt 2>&1 ||
        fail "loadtest run $run: $(cat run$run.txt)"
done
grep -q "^result: passed$" run1.txt || fail "sample level $level did not pass"
grep -q "^recorded: yes$" run1.txt || fail "not recorded: $(cat run1.txt)"
score=$(sed -n 's/^score: //p' run1.txt)
[ "${score:-0}" -gt 0 ] || fail "a passed test scored ${score:-nothing}"
"$tool" scores --data game >game.txt
[ "$(grep -c "Profiles/Pat/Samples/$level.level" game.txt)" -eq 1 ] || fail "profile record: $(cat game.txt)"
grep -qP "\tProfiles/Pat/Samples/$level.level\tPat\t$score\t" game.txt || fail "score $score not listed: $(cat game.txt)"

# The profile named in other letters is the one of that folder, as in the game: its record is replaced, under
# the folder's own name, and no second record appears.
"$tool" loadtest --data game --profile PAT --pack Samples --level "$level" --save-score >upper.txt 2>&1 ||
    fail "loadtest as PAT: $(cat upper.txt)"
"$tool" scores --data game >upper-scores.txt
[ "$(grep -ic "Profiles/Pat/Samples/$level.level" upper-scores.txt)" -eq 1 ] || fail "PAT: $(cat upper-scores.txt)"
grep -qF "Profiles/Pat/Samples/$level.level" upper-scores.txt || fail "PAT's record: $(cat upper-scores.txt)"

# A level without a UId is saved but its score is not recorded.
sed '/UId/d' "game/Levels/Samples/$level.level" >"game/Levels/Samples/Plain.level"
cp "game/Levels/Samples/$level.landscape.txt" "game/Levels/Samples/Plain.landscape.txt" 2>/dev/null
"$tool" loadtest --data game --profile Pat --pack Samples --level Plain --save-score >plain.txt 2>&1
grep -q "^recorded: no" plain.txt || fail "level without UId: $(cat plain.txt)"
"$tool" loadtest --data game --pack Samples --level "$level" --save-score >/dev/null 2>&1 && fail "--save-score without --profile"

# A score table that cannot be written (a folder in its place) is a failure, not "recorded: yes".
rm -f game/Profiles/scores.cfg && mkdir game/Profiles/scores.cfg
if "$tool" loadtest --data game --profile Pat --pack Samples --level "$level" --save-score >blocked.txt 2>blocked.err
then
    fail "unwritable score table: exit status 0"
fi
grep -q "^recorded: yes" blocked.txt && fail "unwritable score table reported as recorded"
[ "$(grep -vc "^qovtool: warning: " blocked.err)" -eq 1 ] || fail "unwritable score table: not one line: $(cat blocked.err)"
grep -q "game/Profiles/scores.cfg: " blocked.err || fail "unwritable score table not named: $(cat blocked.err)"
rmdir game/Profiles/scores.cfg

[ $failures -eq 0 ] && echo "all passed"
exit $failures
