#!/bin/bash
# Voices.sh QOVTOOL DATA: the lessons' spoken lines. Every step of every shipped lesson names its voice
# "Tut<n>_<step>", whose definition loads as a 2-D sound and whose WAV is mono, 16 bits, 22050 Hz and not empty, as
# our reader and sox read it; `qovtool sound voices` on small recipes: half a second of silence with --silent (the
# build without espeak-ng), speech from the texts when espeak-ng is installed, steps with their own voice left
# alone, and faults that write nothing.
set -u
tool=$1
data=$(cd "$2" && pwd)
status=0
fail() { echo "FAIL: $*"; status=1; }
work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1

# WAV FILE: "rate channels bits frames" as sox reads the file.
soxfmt() {
    soxi "$1" | awk '/^Sample Rate/ { r = $NF } /^Channels/ { c = $NF } /^Precision/ { b = $NF + 0 }
                     /^Duration/ { sub(/^[^=]*= */, ""); s = $1 } END { print r, c, b, s }'
}
peak() { sox "$1" -n stat 2>&1 | sed -n 's/^Maximum amplitude: *//p'; }
# VOICE DATA: the definition loads and names its WAV, which both readers take for mono 16-bit 22050 Hz; sets
# `frames` to its length.
check_voice() {
    local voice=$1 root=$2 def info
    frames=0
    def=$(cd "$root" && "$tool" sound def "Sound/$voice.sound.txt") || { fail "$voice: the definition does not load"; return 1; }
    grep -qx "file: Sound/Wav/$voice.wav" <<<"$def" || { fail "$voice: $def"; return 1; }
    grep -qx 'min_distance: 10' <<<"$def" && grep -qx 'max_distance: 500' <<<"$def" ||
        { fail "$voice: not a 2-D sound's distances: $def"; return 1; }
    info=$("$tool" sound info "$root/Sound/Wav/$voice.wav") || { fail "$voice: the WAV does not open"; return 1; }
    frames=$(sed -n 's/^frames: //p' <<<"$info")
    [ "$(grep -E '^(rate|channels|bytes_per_sample):' <<<"$info" | tr '\n' ' ')" = \
      "bytes_per_sample: 2 rate: 22050 channels: 1 " ] || { fail "$voice: $info"; return 1; }
    [ "$(soxfmt "$root/Sound/Wav/$voice.wav")" = "22050 1 16 $frames" ] ||
        { fail "$voice: sox reads $(soxfmt "$root/Sound/Wav/$voice.wav"), we read $frames frames"; return 1; }
}

# The shipped lessons: every step, whatever lessons the pack holds.
lessons=0
for level in "$data"/Levels/Tutorial/Tutorial[0-9]*.level; do
    name=$(basename "$level" .level)
    n=${name#Tutorial}
    lessons=$((lessons + 1))
    out=$("$tool" tutorial --data "$data" --pack Tutorial --level "$name") || { fail "$name: exit status $?"; continue; }
    steps=$(sed -n 's/^step //p' <<<"$out")
    voices=$(sed -n 's/^  voice "\([^"]*\)".*/\1/p' <<<"$out")
    [ "$voices" = "$(sed "s/^/Tut${n}_/" <<<"$steps")" ] || fail "$name: voices '$voices' for the steps '$steps'"
    for voice in $voices; do
        check_voice "$voice" "$data" && { [ "$frames" -gt 0 ] || fail "$voice: empty"; }
    done
done
[ "$lessons" -ge 3 ] || fail "only $lessons shipped lessons"
# With espeak-ng the first words of the first lesson are spoken, not silent.
if ldconfig -p | grep -q 'libespeak-ng\.so\.1 '; then
    wav=$data/Sound/Wav/Tut1_Start.wav
    [ "$(soxi -s "$wav")" -gt 22050 ] || fail "Tut1_Start: $(soxi -s "$wav") frames for two sentences"
    awk -v p="$(peak "$wav")" 'BEGIN { exit !(p > 0.1) }' || fail "Tut1_Start: peak $(peak "$wav")"
fi

# Small recipes: a site whose lesson has a spoken step, a step with no words, one with its own voice and one
# silenced.
cat >one.txt <<'RECIPE'
level Tutorial 7
title Seven
description A lesson.
gap 20
floor -10
anchors -10 0 10 0
phases 0
vehicle 0 sedan
materials I
design deck I 2
budget 2.0
lesson
	Node(Start) { Text = "Click the left anchor."; Note = "Then the right one."; }
	Node(Quiet) { }
	Node(Own) { Voice = "OnClick"; }
	Node(None) { Voice = ""; }
endlesson
end
RECIPE
"$tool" sound voices one.txt --data silent --silent || fail "silent: exit status $?"
[ "$(cd silent && find . -type f | sort | tr '\n' ' ')" = \
  "./Sound/Tut7_Quiet.sound.txt ./Sound/Tut7_Start.sound.txt ./Sound/Wav/Tut7_Quiet.wav ./Sound/Wav/Tut7_Start.wav " ] ||
    fail "silent: wrote $(cd silent && find . -type f)"
for voice in Tut7_Start Tut7_Quiet; do
    check_voice "$voice" silent || continue
    [ "$frames" -eq 11025 ] || fail "silent $voice: $frames frames, not half a second"
    [ "$(peak "silent/Sound/Wav/$voice.wav")" = 0.000000 ] || fail "silent $voice: peak $(peak "silent/Sound/Wav/$voice.wav")"
done
if ldconfig -p | grep -q 'libespeak-ng\.so\.1 '; then
    "$tool" sound voices one.txt --data spoken >/dev/null || fail "spoken: exit status $?"
    "$tool" sound voices one.txt --data again >/dev/null || fail "again: exit status $?"
    check_voice Tut7_Start spoken && { [ "$frames" -gt 22050 ] || fail "spoken: $frames frames for two sentences"; }
    awk -v p="$(peak spoken/Sound/Wav/Tut7_Start.wav)" 'BEGIN { exit !(p > 0.1) }' || fail "spoken: a silent voice"
    [ "$(soxi -s spoken/Sound/Wav/Tut7_Quiet.wav)" -eq 11025 ] || fail "spoken: a step without words is not silent"
    cmp -s spoken/Sound/Wav/Tut7_Start.wav again/Sound/Wav/Tut7_Start.wav || fail "spoken: two builds differ"
fi

# Faults: each exits 1 with its reason and writes nothing.
{ cat one.txt; sed 's/^level Tutorial 7$/level Easy 7/' one.txt; } >twice.txt
while IFS='|' read -r name recipe expect; do
    err=$("$tool" sound voices $recipe --data "$name" --silent 2>&1) && fail "$name: accepted"
    grep -qF -- "$expect" <<<"$err" || fail "$name: expected '$expect', got: $err"
    [ -e "$name" ] && fail "$name: wrote $(ls -R "$name")"
done <<'CASES'
twice|twice.txt|twice.txt:19: the voice Tut7_Start of the step "Start" is already spoken in Tutorial7
missing|nowhere.txt|nowhere.txt
usage|one.txt --loud|usage: qovtool sound voices
CASES
exit $status
