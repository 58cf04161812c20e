#!/bin/bash
# BoundedReaders.sh QOVTOOL: qovtool's readers of configuration trees (levels, designs) and of profiles keep to a
# bound of what they read. A file stating more content than the bound (compressed: by its header; plain: by its
# length) is refused with one line naming the file, the length it states and the bound, before a block of it is
# decoded, so a few stored bytes stating many megabytes cost nothing; a file at the bound is read.
set -u
tool=$1
work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }

tree_bound=1048576
profile_bound=65536

# padded OUT LENGTH HEAD: HEAD followed by blanks up to LENGTH bytes.
padded() {
    python3 -c 'import sys; o, n, h = sys.argv[1], int(sys.argv[2]), sys.argv[3].encode()
open(o, "wb").write(h + b" " * (n - len(h)))' "$@"
}
# stating OUT BLOCKS HEAD: a compressed text of BLOCKS x 16 KB (HEAD and blanks) in few bytes: qovtool's own
# coding of a block of blanks, repeated.
stating() {
    padded plain.tmp 32768 "$3" && "$tool" cfil pack plain.tmp packed.tmp || return 1
    python3 - "$1" "$2" <<'EOF'
import struct, sys
body = open('packed.tmp', 'rb').read()[12:]
first = 2 + (struct.unpack('<H', body[:2])[0] & 0x7fff)
blanks = body[first:]
n = int(sys.argv[2])
open(sys.argv[1], 'wb').write(b'CFIL' + struct.pack('<II', 257, n * 16384) + body[:first] + blanks * (n - 1))
EOF
}

level='version 1.0
Level { Budget = 5000; }
'
padded at-bound.txt $tree_bound "$level"
"$tool" cfil pack at-bound.txt at-bound.cfil
padded past-bound.txt $((tree_bound + 1)) "$level"
"$tool" cfil pack past-bound.txt past-bound.cfil
stating bomb.cfil 4096 "$level"
[ "$(stat -c %s bomb.cfil)" -lt 1000000 ] || fail "the file stating 64 MB holds $(stat -c %s bomb.cfil) bytes"

# Each file through config dump, the one that states 64 MB through every subcommand reading a tree: "ok", or
# the length the refusal names.
while read -r file stated commands; do
    for command in $commands; do
        extra=
        [ "$command" = convert ] && extra="out.txt --text"
        # shellcheck disable=SC2086
        "$tool" config "$command" "$file" $extra >out.log 2>err.txt
        rc=$?
        if [ "$stated" = ok ]; then
            [ $rc -eq 0 ] || fail "$command $file: exit $rc, $(cat err.txt)"
            continue
        fi
        [ $rc -ne 0 ] || fail "$command $file: read whole"
        [ "$(wc -l <err.txt)" -eq 1 ] || fail "$command $file: not one line: $(cat err.txt)"
        grep -qF "$file: states $stated bytes" err.txt || fail "$command $file: no file and length: $(cat err.txt)"
        grep -qF "$tree_bound" err.txt || fail "$command $file: no bound: $(cat err.txt)"
    done
done <<EOF
at-bound.txt ok dump
at-bound.cfil ok dump
past-bound.txt $((tree_bound + 1)) dump
past-bound.cfil $((tree_bound + 1)) dump
bomb.cfil $((4096 * 16384)) dump checksum convert
EOF
"$tool" config dump at-bound.cfil | grep -q 'Budget' || fail "the tree at the bound lost its budget"

# Profiles: the game's 64 KB.
profile='version 1.00
Architect = "Bob";
'
while read -r name form length stated; do
    rm -rf root; mkdir -p root/Profiles/Bob
    case $form in
    plain) padded root/Profiles/Bob/Bob.cfg "$length" "$profile" ;;
    packed) padded plain.cfg "$length" "$profile" && "$tool" cfil pack plain.cfg root/Profiles/Bob/Bob.cfg ;;
    stating) stating root/Profiles/Bob/Bob.cfg "$length" "$profile" ;;
    esac
    "$tool" profile show --data root --profile Bob >out.log 2>err.txt
    rc=$?
    if [ "$stated" = ok ]; then
        [ $rc -eq 0 ] && grep -qx "architect: Bob" out.log || fail "$name: exit $rc, $(cat out.log err.txt)"
        continue
    fi
    [ $rc -ne 0 ] || fail "$name: read whole"
    [ "$(wc -l <err.txt)" -eq 1 ] || fail "$name: not one line: $(cat err.txt)"
    grep -qF "root/Profiles/Bob/Bob.cfg\" states $stated bytes" err.txt ||
        fail "$name: no file and length: $(cat err.txt)"
    grep -qF "($profile_bound bytes)" err.txt || fail "$name: no bound: $(cat err.txt)"
done <<EOF
plain-at-bound plain $profile_bound ok
packed-at-bound packed $profile_bound ok
plain-past-bound plain $((profile_bound + 1)) $((profile_bound + 1))
packed-past-bound packed $((profile_bound + 1)) $((profile_bound + 1))
stating-64-MB stating 4096 $((4096 * 16384))
EOF

[ "$failures" -eq 0 ] && echo ok
exit $((failures > 0))
