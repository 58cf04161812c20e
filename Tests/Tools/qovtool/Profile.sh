#!/bin/bash
# qovtool profile show on the profiles a game run writes: a first run's default profile, the profile the working
# folder's settings file names (in mixed case), one with a tampered or missing progress block, and refusals.
set -u
tool=$1
data=$2
# shellcheck source=GameRoot.sh
. "$(cd "$(dirname "$0")" && pwd)/GameRoot.sh" "$data"

run() { printf 'frame\n' | "$tool" game run --data root --option -Sound=None --option -NoTitleBackground - >/dev/null 2>err.txt; }
show() { "$tool" profile show --data root --profile "$1" 2>err.txt; }

# The null display offers no reflection: the start switches it off. A new profile's file is written before any
# switch is applied, so haze keeps its first value until a run reads the file.
run || fail "first run: $(cat err.txt)"
# Only the player's choice on the profiles page names a profile in the working folder's settings file.
[ -e Spanwright.cfg ] && fail "a run that chose no profile wrote the settings file: $(cat Spanwright.cfg)"
out=$(show Default) || fail "show Default: $(cat err.txt)"
expected='profile: Default
reflection: off
shadows: on
lighting: on
haze: on
grasswind: on
architect: 
checksum: ok
progress: 101 201 301 401'
[ "$out" = "$expected" ] || fail "a first run's profile: $out"

# The settings file names the profile; its block is keyed with the name in lower case. Named again in other
# letters, it is the same profile: no second folder.
printf 'version 1.00\nProfile = "Ann Lee";\n' > Spanwright.cfg
run || fail "Ann Lee's run: $(cat err.txt)"
[ -f "root/Profiles/Ann Lee/Ann Lee.cfg" ] || fail "no profile file for Ann Lee"
printf 'version 1.00\nProfile = "ann lee";\n' > Spanwright.cfg
run || fail "ann lee's run: $(cat err.txt)"
[ -e "root/Profiles/ann lee" ] && fail "a second folder for Ann Lee: $(ls root/Profiles)"
out=$(show 'Ann Lee') || fail "show Ann Lee: $(cat err.txt)"
echo "$out" | grep -qx 'checksum: ok' || fail "Ann Lee: $out"
echo "$out" | grep -qx 'progress: 101 201 301 401' || fail "Ann Lee: $out"
# Asked in other letters, the tool names the profile as the game does: by its folder.
out=$(show 'ANN LEE') || fail "show ANN LEE: $(cat err.txt)"
echo "$out" | grep -qx 'profile: Ann Lee' || fail "ANN LEE: $out"

# One changed digit of the block, or no block at all: the game would start from the reset progress.
file="root/Profiles/Default/Default.cfg"
cp "$file" good.cfg
sed -i -E 's/^(Progress = [^,]*,)[^,]*,/\17,/' "$file"
cmp -s "$file" good.cfg && fail "the block was not changed"
out=$(show Default) || fail "show tampered: $(cat err.txt)"
echo "$out" | grep -qx 'checksum: bad' || fail "tampered: $out"
echo "$out" | grep -qx 'progress: 101 201 301 401' || fail "tampered: $out"
sed '/^Progress/,/;$/d' good.cfg > "$file"
out=$(show Default) || fail "show without a block: $(cat err.txt)"
echo "$out" | grep -qx 'checksum: missing' || fail "no block: $out"

# A profile file that is there but cannot be read (a folder in its place, where root reads any file) is not
# called missing.
mkdir -p "root/Profiles/Cy/Cy.cfg"
if show Cy >/dev/null; then fail "showed an unreadable profile"; fi
grep -q "is there but could not be" err.txt || fail "unreadable profile: $(cat err.txt)"

# Refusals: one line naming the culprit and exit status 1.
for name in Nobody '../Levels' 'a/b'; do
  if show "$name" >/dev/null; then fail "showed $name"; fi
  [ "$(wc -l < err.txt)" -eq 1 ] || fail "$name: not one line: $(cat err.txt)"
  grep -qF -- "$name" err.txt || fail "$name: the error does not name it: $(cat err.txt)"
done
"$tool" profile show --data root >/dev/null 2>&1 && fail "no --profile accepted"
echo "ok"
