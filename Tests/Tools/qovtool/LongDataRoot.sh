#!/bin/bash
# Game runs over data folders with long paths: one of over 300 bytes starts and keeps a 30-letter profile; one too
# long for the system stops the start with a message that names the folder and says why.
set -u
tool=$1
data=$2
# shellcheck source=GameRoot.sh
. "$(cd "$(dirname "$0")" && pwd)/GameRoot.sh" "$data"

deep="$work/$(printf 'f%.0s' {1..100})/$(printf 'g%.0s' {1..100})/$(printf 'h%.0s' {1..100})"
mkdir -p "$deep" && mv root "$deep/root" || fail "cannot make the deep data folder"
root="$deep/root"
[ ${#root} -gt 300 ] || fail "the data folder's path is only ${#root} bytes"
run() { printf 'frame\n' | "$tool" game run --data "$1" --option -Sound=None --option -NoTitleBackground - \
  >/dev/null 2>err.txt; }

name=Abcdefghijklmnopqrstuvwxyz1234
printf 'version 1.00\nProfile = "%s";\n' "$name" > Spanwright.cfg
run "$root" || fail "a run over a ${#root}-byte data folder: $(cat err.txt)"
[ -f "$root/Profiles/$name/$name.cfg" ] || fail "no profile file for $name: $(ls -R "$root/Profiles" 2>&1)"
out=$("$tool" profile show --data "$root" --profile "$name" 2>err.txt) || fail "show $name: $(cat err.txt)"
echo "$out" | grep -qx 'checksum: ok' || fail "$name: $out"

# A folder that leaves no room for the files below it, and one past what a path may hold: the path is the cause,
# not some file missing below it. The first is the game's to refuse, the second the system's.
crowded="$root"
while [ ${#crowded} -lt 3900 ]; do crowded="$crowded/$(printf 'x%.0s' {1..200})"; done
mkdir -p "$crowded" || fail "cannot make a ${#crowded}-byte folder"
run "$crowded" && fail "started over a ${#crowded}-byte data folder"
why="The start failed at its step \"database\": the data folder's path \"$crowded\" is too long: ${#crowded} bytes"
grep -qF -- "$why" err.txt || fail "the start does not say why it failed: $(cut -c1-300 err.txt)"
past="$crowded/$(printf 'y%.0s' {1..250})"
run "$past" && fail "started over a ${#past}-byte data folder"
grep -qF -- "$past: is too long a path" err.txt || fail "the refusal does not name the path: $(cut -c1-300 err.txt)"
echo "ok"
