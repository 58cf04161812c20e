#!/usr/bin/env bash
# KeepPlayedFiles.sh REPO: what a game left in the build folder (profiles under Data/Profiles, the settings file
# Spanwright.cfg) reaches the player's folder at `make run` and at `make clean`, and nothing the player's folder
# already holds is replaced; a player's folder that lies inside a folder `make clean` removes is refused. `make run`
# (over a stand-in game) and `make clean` themselves are run, over folders of this test's own.
set -uo pipefail
repo=$1
script=$repo/scripts/keep-played-files.sh
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL [$case]: $*"; failures=$((failures + 1)); }
expect_file() { # PATH CONTENT
    [ -f "$1" ] && [ "$(cat "$1")" = "$2" ] || fail "$1 should hold \"$2\", holds \"$(cat "$1" 2>/dev/null)\""
}
expect_gone() { [ ! -e "$1" ] || fail "$1 should be gone"; }

# A build folder as an earlier game left it: two profiles, the score table, and the settings file naming Bob.
left_by_a_game() { # DIR
    mkdir -p "$1/Data/Profiles/Bob/Easy" "$1/Data/Profiles/Dee" "$1/Data/Levels"
    echo "bob 202" >"$1/Data/Profiles/Bob/Bob.cfg"
    echo "bob's bridge" >"$1/Data/Profiles/Bob/Easy/Easy1.level"
    echo "dee 101" >"$1/Data/Profiles/Dee/Dee.cfg"
    echo "scores" >"$1/Data/Profiles/Scores.cfg"
    echo "Profile=Bob" >"$1/Spanwright.cfg"
    echo "level" >"$1/Data/Levels/Easy1.level"
}

case=run-into-an-empty-play-folder
d=$work/$case; left_by_a_game "$d/build"
bash "$script" "$d/build" "$d/play" >"$d/out" 2>&1 || fail "exit $? ($(cat "$d/out"))"
expect_file "$d/play/Profiles/Bob/Bob.cfg" "bob 202"
expect_file "$d/play/Profiles/Bob/Easy/Easy1.level" "bob's bridge"
expect_file "$d/play/Profiles/Dee/Dee.cfg" "dee 101"
expect_file "$d/play/Profiles/Scores.cfg" "scores"
expect_file "$d/play/Spanwright.cfg" "Profile=Bob"
expect_gone "$d/build/Data/Profiles"; expect_gone "$d/build/Spanwright.cfg"
expect_file "$d/build/Data/Levels/Easy1.level" "level"
grep -q "moved $d/build/Spanwright.cfg to $d/play/Spanwright.cfg" "$d/out" || fail "no word of the settings file's move"

case=run-beside-the-players-own-files
d=$work/$case; left_by_a_game "$d/build"
mkdir -p "$d/play/Profiles/Bob"; echo "bob 303" >"$d/play/Profiles/Bob/Bob.cfg"; echo "Profile=Dee" >"$d/play/Spanwright.cfg"
bash "$script" "$d/build" "$d/play" >"$d/out" 2>&1 || fail "exit $? ($(cat "$d/out"))"
expect_file "$d/play/Profiles/Bob/Bob.cfg" "bob 303"
expect_gone "$d/play/Profiles/Bob/Easy"
expect_file "$d/play/Spanwright.cfg" "Profile=Dee"
expect_file "$d/play/Profiles/Dee/Dee.cfg" "dee 101"
expect_file "$d/build/Data/Profiles/Bob/Bob.cfg" "bob 202"
expect_file "$d/build/Spanwright.cfg" "Profile=Bob"
grep -q "Bob stays" "$d/out" && grep -q "Spanwright.cfg stays" "$d/out" || fail "no word of what stays: $(cat "$d/out")"

# make clean: what could not move goes beside the player's own under free names, then the build goes.
case=clean-keeps-what-could-not-move
d=$work/$case; left_by_a_game "$d/build"
mkdir -p "$d/play/Profiles/Bob" "$d/play/Profiles.build"; echo "bob 303" >"$d/play/Profiles/Bob/Bob.cfg"
echo "Profile=Dee" >"$d/play/Spanwright.cfg"; echo "older" >"$d/play/Profiles.build/x"
make -s -C "$repo" clean BUILD="$d/build" PLAY="$d/play" ASAN_BUILD="$d/a" TSAN_BUILD="$d/t" FUZZ_BUILD="$d/f" \
    >"$d/out" 2>&1 || fail "make clean: exit $? ($(cat "$d/out"))"
expect_gone "$d/build"
expect_file "$d/play/Profiles/Bob/Bob.cfg" "bob 303"
expect_file "$d/play/Profiles/Dee/Dee.cfg" "dee 101"
expect_file "$d/play/Profiles.build/x" "older"
expect_file "$d/play/Profiles.build2/Bob/Bob.cfg" "bob 202"
expect_file "$d/play/Profiles.build2/Bob/Easy/Easy1.level" "bob's bridge"
expect_file "$d/play/Spanwright.cfg" "Profile=Dee"
expect_file "$d/play/Spanwright.cfg.build" "Profile=Bob"

case=clean-removes-nothing-when-a-move-fails
d=$work/$case; left_by_a_game "$d/build"
mkdir -p "$d/play"; echo "not a folder" >"$d/play/Profiles"
make -s -C "$repo" clean BUILD="$d/build" PLAY="$d/play" ASAN_BUILD="$d/a" TSAN_BUILD="$d/t" FUZZ_BUILD="$d/f" \
    >"$d/out" 2>&1 && fail "make clean succeeded though the profiles could not move"
expect_file "$d/build/Data/Profiles/Bob/Bob.cfg" "bob 202"
expect_file "$d/build/Spanwright.cfg" "Profile=Bob"
grep -q "is kept" "$d/out" || fail "no word of the kept build: $(cat "$d/out")"

case=clean-of-a-build-no-game-ran-in
d=$work/$case; mkdir -p "$d/build/Data/Levels"
make -s -C "$repo" clean BUILD="$d/build" PLAY="$d/play" ASAN_BUILD="$d/a" TSAN_BUILD="$d/t" FUZZ_BUILD="$d/f" \
    >"$d/out" 2>&1 || fail "make clean: exit $? ($(cat "$d/out"))"
expect_gone "$d/build"; expect_gone "$d/play"

# A PLAY that lies inside a folder `make clean` removes, itself or through links: `make run` and `make clean` refuse
# it with their reason before anything moves or is removed. PLAY|SETUP (run in the case's folder).
while IFS='|' read -r case play setup; do
    d=$work/$case; left_by_a_game "$d/build"
    mkdir -p "$d/build/bin" "$d/a" "$d/t" "$d/f"; touch "$d/a/kept" "$d/t/kept" "$d/f/kept"
    # A stand-in game: it only leaves a mark that it ran.
    printf '#!/bin/sh\ntouch "%s/the game ran"\n' "$d" >"$d/build/bin/trellan"; chmod +x "$d/build/bin/trellan"
    (cd "$d" && eval "$setup") || fail "setup"
    folders=(BUILD="$d/build" PLAY="$d/$play" ASAN_BUILD="$d/a" TSAN_BUILD="$d/t" FUZZ_BUILD="$d/f")
    DISPLAY=:none make -s -C "$repo" -o build run "${folders[@]}" >"$d/run" 2>&1 && fail "make run accepted PLAY"
    make -s -C "$repo" clean "${folders[@]}" >"$d/clean" 2>&1 && fail "make clean accepted PLAY"
    for out in run clean; do
        grep -q "which make clean removes" "$d/$out" || fail "make $out says no reason: $(cat "$d/$out")"
    done
    expect_gone "$d/the game ran"
    expect_file "$d/build/Data/Profiles/Bob/Bob.cfg" "bob 202"
    expect_file "$d/build/Spanwright.cfg" "Profile=Bob"
    for folder in a t f; do [ -e "$d/$folder/kept" ] || fail "make clean removed $folder"; done
done <<'CASES'
play-in-the-build|build/play|
play-in-the-sanitizer-build|a/play|
play-is-the-thread-build|t|
play-in-the-fuzzing-build|f/x/play|
play-a-link-into-the-build|play|mkdir build/mine && ln -s build/mine play
profiles-a-link-into-the-build|play|mkdir -p play build/keep && ln -s ../build/keep play/Profiles
profiles-a-dangling-link-into-the-build|play|mkdir play && ln -s ../build/later play/Profiles
settings-a-link-into-the-build|play|mkdir play && ln -s ../build/Data/mine.cfg play/Spanwright.cfg
CASES

# The same folders with PLAY outside every build folder: the game plays there, and make clean keeps it.
case=play-beside-the-build
d=$work/$case; left_by_a_game "$d/build"
mkdir -p "$d/build/bin"; printf '#!/bin/sh\ntouch "%s/the game ran"\n' "$d" >"$d/build/bin/trellan"; chmod +x "$d/build/bin/trellan"
mkdir -p "$d/build-play"
folders=(BUILD="$d/build" PLAY="$d/build-play" ASAN_BUILD="$d/a" TSAN_BUILD="$d/t" FUZZ_BUILD="$d/f")
DISPLAY=:none make -s -C "$repo" -o build run "${folders[@]}" >"$d/out" 2>&1 || fail "make run: exit $? ($(cat "$d/out"))"
[ -e "$d/the game ran" ] || fail "the game did not run"
make -s -C "$repo" clean "${folders[@]}" >"$d/out" 2>&1 || fail "make clean: exit $? ($(cat "$d/out"))"
expect_gone "$d/build"
expect_file "$d/build-play/Profiles/Bob/Bob.cfg" "bob 202"

# A move the disk's space cuts short leaves nothing of it in PLAY: each entry is in PLAY whole with the build's
# copy gone, or in the build whole and not in PLAY; once there is room, the next run moves the rest whole. PLAY is
# a small tmpfs, in a mount namespace of the test's own.
# NAME|TMPFS SIZE|KB FILLING IT|ENTRIES (PATH:BYTES) IN THE BUILD|ENTRIES THAT CANNOT MOVE
full_disk_cases() {
    local name size filler entries stuck path bytes entry
    while IFS='|' read -r name size filler entries stuck; do
        case=full-disk-$name
        d=$work/$case
        mkdir -p "$d/build/Data/Profiles" "$d/play" "$d/whole"
        for entry in $entries; do
            path=${entry%:*} bytes=${entry##*:}
            mkdir -p "$(dirname "$d/build/$path")"
            head -c "$bytes" /dev/urandom >"$d/build/$path"
        done
        cp -a "$d/build/Data/Profiles/." "$d/whole/"
        [ -e "$d/build/Spanwright.cfg" ] && cp "$d/build/Spanwright.cfg" "$d/whole/"
        mount -t tmpfs -o size="$size" tmpfs "$d/play" || { fail "mount"; continue; }
        [ "$filler" -eq 0 ] || head -c $((filler * 1024)) /dev/zero >"$d/play/filler" 2>/dev/null
        bash "$script" "$d/build" "$d/play" >"$d/out" 2>&1 && fail "the cut move was not told ($(cat "$d/out"))"
        judge_moves "$stuck"
        rm -f "$d/play/filler"
        mount -o remount,size=8m "$d/play"
        bash "$script" "$d/build" "$d/play" >"$d/out" 2>&1 || fail "the next run with room: exit $? ($(cat "$d/out"))"
        judge_moves ""
        umount "$d/play"
    done <<'CASES'
designs-past-the-space|256k|0|Data/Profiles/Bob/Bob.cfg:2000 Data/Profiles/Bob/Easy/Easy1.level:70000 Data/Profiles/Bob/Easy/Easy2.level:70000 Data/Profiles/Bob/Easy/Easy3.level:70000 Data/Profiles/Bob/Easy/Easy4.level:70000 Data/Profiles/Dee/Dee.cfg:300|Bob
profile-file-past-the-space|64k|0|Data/Profiles/Bob/Bob.cfg:100000 Data/Profiles/Scores.cfg:200|Bob
disk-already-full|256k|256|Data/Profiles/Bob/Bob.cfg:300 Spanwright.cfg:20|Bob Spanwright.cfg
CASES
}
# judge_moves STUCK: each entry whole in one place; those named STUCK in the build, the others in PLAY; PLAY holds
# nothing else but the filler.
judge_moves() {
    local name from to
    for name in $(ls -A "$d/whole"); do
        from=$d/build/Data/Profiles/$name to=$d/play/Profiles/$name
        [ "$name" = Spanwright.cfg ] && from=$d/build/Spanwright.cfg to=$d/play/Spanwright.cfg
        if [[ " $1 " == *" $name "* ]]; then
            diff -r "$d/whole/$name" "$from" >/dev/null || fail "the build's $name is not whole"
            [ -e "$to" ] && fail "$name is in PLAY though it did not move: $(find "$to" -printf '%p:%s ')"
        else
            diff -r "$d/whole/$name" "$to" >/dev/null || fail "PLAY's $name is not whole: $(find "$to" -printf '%p:%s ' 2>&1)"
            expect_gone "$from"
        fi
    done
    for name in $(ls -A "$d/play/Profiles" 2>/dev/null) $(ls -A "$d/play" | grep -vx -e Profiles -e filler); do
        [ -e "$d/whole/$name" ] || fail "PLAY holds $name"
    done
}
namespace=(unshare --mount)
[ "$(id -u)" -eq 0 ] || namespace+=(--map-root-user)
if "${namespace[@]}" true 2>/dev/null; then
    export -f full_disk_cases judge_moves fail expect_gone
    export work script
    "${namespace[@]}" bash -c 'failures=0; full_disk_cases; exit $failures' || failures=$((failures + $?))
else
    echo "SKIPPED [full-disk cases]: mounting a small tmpfs as the full disk needs root or user namespaces"
fi

if [ $failures -ne 0 ]; then echo "$failures checks failed"; exit 1; fi
echo "keep-played-files: every case passed"
