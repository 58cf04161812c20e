#!/bin/bash
# qovtool game run through the file browser and the profiles page over the build's data (linked into a
# temporary folder with profiles of its own): "b" lists the bridges of the profile, a double click on one opens
# it in the editor through the loading page with the browser dropped from the way back; on the profiles page a
# typed name and Enter make a profile whose file is whole and which the settings file names after the run; the
# name of that profile typed again in other letters chooses it (no second folder, nothing reset); a profile chosen
# from the list is named by the settings file at once, so a run killed right after still starts in it.
set -u
tool=$1
data=$2
# shellcheck source=GameRoot.sh
. "$(cd "$(dirname "$0")" && pwd)/GameRoot.sh" "$data"
mkdir -p "root/Profiles/Default/Easy"

run() { "$tool" game run --data root --option -Sound=None --option -NoTitleBackground "$@" 2>err.txt; }
# Easy1 in the editor of the default profile; "save NAME [LINES...]": F9, the name typed and "Load" (reading
# "Save"), then the further script lines.
save() {
  local name=$1
  shift
  printf '%s\n' 'focus in' 'frame 10' 'key down KC_F9' 'key up KC_F9' 'frame 2' 'click FileName' 'frame' \
    "text $name" 'frame' 'click Load' 'frame 3' "$@" |
    "$tool" game run --data root --option -Sound=None --option -Profile=Default --option -Pack=Easy \
      --option -Level=Easy1 - 2>err.txt
}

# Save as over a name whose place a folder holds (as a full or read-only disk would refuse it): after "Yes" to
# the overwrite question the editor tells "The bridge could not be saved." (the message page over it), as its
# other saves do, and Enter closes that; the folder stays.
mkdir -p "root/Profiles/Default/Easy/Blocked.level/inside"
out=$(save Blocked 'key down KC_Y' 'key up KC_Y' 'frame 3' 'screen' 'key down KC_Enter' 'key up KC_Enter' 'frame 3' \
  'screen')
[ $? -eq 0 ] || fail "failed save run: $(cat err.txt)"
expected='Screen 15 -> 0 (back stack: -)
Screen 0 -> 3 (back stack: 0)
Screen 3 -> 7 (back stack: 0,3)
Screen 7 -> 8 (back stack: 0,3,7)
Screen 8 -> 7 (back stack: 0,3)
Screen 7 -> 3 (back stack: 0)
Screen 3 -> 8 (back stack: 0,3)
screen 8 back 0,3
Screen 8 -> 3 (back stack: 0)
screen 3 back 0'
[ "$out" = "$expected" ] || fail "failed save run printed: $out"
[ -d "root/Profiles/Default/Easy/Blocked.level/inside" ] || fail "the folder in the way went"
rm -rf "root/Profiles/Default/Easy/Blocked.level"

# In the editor (the profile's folder of the pack still empty) F9 opens the browser to save; a typed name and
# "Load" (reading "Save") write the design into the profile's folder of the pack and return to the editor.
out=$(save 'My Span' 'screen')
[ $? -eq 0 ] || fail "save run: $(cat err.txt)"
expected='Screen 15 -> 0 (back stack: -)
Screen 0 -> 3 (back stack: 0)
Screen 3 -> 7 (back stack: 0,3)
Screen 7 -> 3 (back stack: 0)
screen 3 back 0'
[ "$out" = "$expected" ] || fail "save run printed: $out"
[ -s "root/Profiles/Default/Easy/My Span.level" ] || fail "no saved design: $(ls root/Profiles/Default/Easy)"

cp "$data/Levels/Easy/Easy1.level" "root/Profiles/Default/Easy/My Bridge.level"

# The menu wakes on the first key; the second opens the page. The browser is centred on 1024 x 768, so its
# first file lies at (492, 226).
out=$(printf '%s\n' 'focus in' 'frame 5' 'key down KC_B' 'key up KC_B' 'frame 2' 'key down KC_B' 'key up KC_B' \
  'frame 2' 'click FolderList/Easy' 'frame 2' 'rect FileList' 'move 492 226' 'frame' 'button down left' \
  'button up left' 'frame' 'button down left' 'button up left' 'frame 3' 'screen' | run -)
[ $? -eq 0 ] || fail "load run: $(cat err.txt)"
expected='Screen 15 -> 0 (back stack: -)
Screen 0 -> 7 (back stack: 0)
rect FileList 392 214 480 200
Screen 7 -> 12 (back stack: 0,7)
Screen 12 -> 3 (back stack: 0,7)
screen 3 back 0'
[ "$out" = "$expected" ] || fail "load run printed: $out"

out=$(printf '%s\n' 'focus in' 'frame 5' 'key down KC_P' 'key up KC_P' 'frame 2' 'key down KC_P' 'key up KC_P' \
  'frame 2' 'click ProfileName' 'frame' 'text Ann 2' 'frame' 'key down KC_Enter' 'key up KC_Enter' 'frame 2' \
  'screen' | run -)
[ $? -eq 0 ] || fail "profiles run: $(cat err.txt)"
expected='Screen 15 -> 0 (back stack: -)
Screen 0 -> 5 (back stack: 0)
screen 5 back 0'
[ "$out" = "$expected" ] || fail "profiles run printed: $out"
[ -f "root/Profiles/Ann 2/Ann 2.cfg" ] || fail "the new profile has no file: $(ls -R root/Profiles)"
"$tool" profile show --data root --profile "Ann 2" > show.txt 2>&1 || fail "profile show: $(cat show.txt)"
grep -qx "checksum: ok" show.txt || fail "the new profile's file is not whole: $(cat show.txt)"
grep -qx "architect: Ann 2" show.txt || fail "the new profile's architect: $(cat show.txt)"
grep -q '^Profile = "Ann 2";' Spanwright.cfg || fail "the settings file names: $(cat Spanwright.cfg)"

# From "Default", "ann 2" and Enter choose the profile "Ann 2": its architect stays, no folder "ann 2" appears.
printf 'version 1.00\r\nProfile = "Default";\r\n' > Spanwright.cfg
out=$(printf '%s\n' 'focus in' 'frame 5' 'key down KC_P' 'key up KC_P' 'frame 2' 'key down KC_P' 'key up KC_P' \
  'frame 2' 'click ProfileName' 'frame' 'text ann 2' 'frame' 'key down KC_Enter' 'key up KC_Enter' 'frame 2' \
  'screen' | run -)
[ $? -eq 0 ] || fail "existing profile run: $(cat err.txt)"
[ ! -e "root/Profiles/ann 2" ] || fail "a second folder for the profile: $(ls root/Profiles)"
grep -q '^Profile = "Ann 2";' Spanwright.cfg || fail "the settings file names: $(cat Spanwright.cfg)"
"$tool" profile show --data root --profile "Ann 2" > show.txt 2>&1 || fail "profile show: $(cat show.txt)"
grep -qx "architect: Ann 2" show.txt || fail "the chosen profile's architect: $(cat show.txt)"

# In "Ann 2", "Default" is chosen from the list and the run is killed on the page, without its stop.
printf '%s\n' 'focus in' 'frame 5' 'key down KC_P' 'key up KC_P' 'frame 2' 'key down KC_P' 'key up KC_P' \
  'frame 2' 'click profileList/Default' 'frame 2' 'screen' 'frame 1000000' > choose.txt
# stdbuf preloads its library ahead of the sanitizer's runtime, which the runtime's link-order check refuses.
ASAN_OPTIONS="${ASAN_OPTIONS:-}${ASAN_OPTIONS:+:}verify_asan_link_order=0" \
  stdbuf -oL "$tool" game run --data root --option -Sound=None --option -NoTitleBackground choose.txt > choose.out \
  2>err.txt &
game=$!
for _ in $(seq 1200); do
  grep -q '^screen 5' choose.out && break
  kill -0 "$game" 2>/dev/null || break
  sleep 0.1
done
kill -KILL "$game" 2>/dev/null
wait "$game" 2>/dev/null
grep -q '^screen 5' choose.out || fail "the choice run printed: $(cat choose.out) $(cat err.txt)"
grep -Eq '^Profile = "?Default"?;' Spanwright.cfg || fail "after the kill the settings file names: $(cat Spanwright.cfg)"
echo ok
