#!/bin/bash
# qovtool cipher: the known-answer vector through the command line, round trips, and refusals that leave the
# output file as it was.
set -u
tool=$1
work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
failures=0

fail() { echo "FAILED: $*"; failures=$((failures + 1)); }
hex() { od -An -tx1 -v "$1" | tr -d ' \n'; }
must_fail() {
    local name=$1; shift
    if "$tool" "$@" >/dev/null 2>err.txt; then fail "succeeded: $*"; return; fi
    [ "$(wc -l <err.txt)" -eq 1 ] || fail "not one line: $* -> $(cat err.txt)"
    grep -qF -- "$name" err.txt || fail "error does not name $name: $(cat err.txt)"
}

# Bytes 0 to 12 under the key "Trellan!": the frozen vector of the cipher's unit tests.
printf '\x00\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c' >plain.bin
"$tool" cipher encrypt --key 'Trellan!' plain.bin text-key.bin || fail "encrypt with a text key"
[ "$(hex text-key.bin)" = "98c0d4bbc916dce285d83bdb9c" ] || fail "known answer: $(hex text-key.bin)"
"$tool" cipher encrypt --key-hex 5472656c6C616E21 plain.bin hex-key.bin || fail "encrypt with a hex key"
cmp -s text-key.bin hex-key.bin || fail "the hex key differs from the same text key"
"$tool" cipher decrypt --key 'Trellan!' text-key.bin back.bin || fail "decrypt"
cmp -s plain.bin back.bin || fail "round trip"

# Whole blocks, in place of a file that already exists.
head -c 4096 /dev/zero | tr '\0' 'q' >big.bin
cp big.bin work.bin
"$tool" cipher encrypt --key-hex 00 work.bin work.bin || fail "encrypt in place"
"$tool" cipher decrypt --key-hex 00 work.bin work.bin || fail "decrypt in place"
cmp -s big.bin work.bin || fail "in-place round trip"

# Refusals: one line naming the culprit, non-zero exit, and the output file untouched.
cp plain.bin keep.bin
printf 'short' >short.bin
must_fail short.bin cipher encrypt --key k short.bin keep.bin
must_fail 'ABC' cipher encrypt --key-hex ABC plain.bin keep.bin
must_fail 'zz' cipher encrypt --key-hex zz plain.bin keep.bin
must_fail key cipher encrypt --key "$(head -c 257 /dev/zero | tr '\0' 'k')" plain.bin keep.bin
must_fail key cipher encrypt --key '' plain.bin keep.bin
must_fail missing.bin cipher decrypt --key k missing.bin keep.bin
cmp -s plain.bin keep.bin || fail "a refused run changed its output file"
ls keep.bin.* >/dev/null 2>&1 && fail "a temporary file was left behind"
"$tool" cipher scramble --key k plain.bin keep.bin >/dev/null 2>&1 && fail "unknown mode accepted"

# Writers never touch a file of a name they might once have used for their temporary, nor follow a link there:
# cipher and landscape write OUT whole and leave OUT.tmp and OUT.part (an unrelated file, a link) as they were.
printf 'victim' >victim.txt
printf 'version 1.0\nProfile = -10.0, 0.0, 10.0, 5.0;\n' >profile.txt
for kind in file link; do
    rm -f out.bin out.bin.tmp out.bin.part victim.txt && printf 'victim' >victim.txt
    for name in out.bin.tmp out.bin.part; do
        if [ $kind = file ]; then printf 'unrelated' >$name; else ln -s victim.txt $name; fi
    done
    "$tool" cipher encrypt --key k plain.bin out.bin || fail "$kind: cipher"
    "$tool" landscape profile.txt out.land || fail "$kind: landscape"
    "$tool" landscape profile.txt out.bin || fail "$kind: landscape over the cipher's output"
    [ "$(cat victim.txt)" = victim ] || fail "$kind: a link at a temporary's name was written through"
    [ $kind = link ] || [ "$(cat out.bin.tmp)$(cat out.bin.part)" = unrelatedunrelated ] ||
        fail "$kind: an unrelated file at a temporary's name was replaced"
    [ "$(stat -c %s out.bin)" -eq 1048576 ] || fail "$kind: landscape output not whole"
done
ls -A | grep -q '^\.' && fail "hidden temporaries left: $(ls -A | grep '^\.')"

[ "$failures" -eq 0 ] && echo "all cipher checks passed"
exit "$failures"
