#!/bin/bash
# qovtool's cfil, archive, chunks and image convert subcommands on files made here: byte-for-byte round trips, the
# layout of what they write, pictures kept upright (as netpbm decodes them), and one-line errors with a non-zero exit
# for bad input.
set -u
tool=$1
# shellcheck source=Netpbm.sh
. "$(cd "$(dirname "$0")" && pwd)/Netpbm.sh"
work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
failures=0

fail() { echo "FAILED: $*"; failures=$((failures + 1)); }
same() { cmp -s "$1" "$2" || fail "$1 and $2 differ"; }
# Runs a command that must fail with exactly one line on standard error naming the file.
must_fail() {
    local file=$1; shift
    if "$tool" "$@" >/dev/null 2>err.txt; then fail "succeeded: $*"; return; fi
    [ "$(wc -l <err.txt)" -eq 1 ] || fail "not one line: $* -> $(cat err.txt)"
    grep -qF "$file" err.txt || fail "error does not name $file: $(cat err.txt)"
}

# Inputs: empty, one byte, text across several blocks, noise, and a file that is itself a CFIL form.
: >empty.bin
printf 'x' >one.bin
for i in $(seq 1 4000); do echo "member $i carries $((i * 37 % 101)) tonnes across span $((i % 17))"; done >text.txt
awk 'BEGIN { srand(7); for (i = 0; i < 40000; i++) printf "%c", int(rand() * 256) }' LC_ALL=C >noise.bin 2>/dev/null ||
    head -c 40000 /dev/urandom >noise.bin
mkdir -p sub/dir
cp text.txt sub/dir/copy.txt

for f in empty.bin one.bin text.txt noise.bin; do
    "$tool" cfil pack "$f" "$f.cfil" || fail "pack $f"
    [ "$(head -c 4 "$f.cfil")" = "CFIL" ] || fail "$f.cfil has no CFIL magic"
    "$tool" cfil unpack "$f.cfil" "$f.back" || fail "unpack $f"
    same "$f" "$f.back"
done
[ "$(stat -c %s empty.bin.cfil)" -eq 12 ] || fail "an empty content packs into the 12-byte header only"
[ "$(stat -c %s text.txt.cfil)" -lt "$(stat -c %s text.txt)" ] || fail "text did not shrink"
# Packing a packed file packs its bytes; unpacking once gives them back.
"$tool" cfil pack text.txt.cfil twice.cfil && "$tool" cfil unpack twice.cfil twice.back || fail "double pack"
same text.txt.cfil twice.back

must_fail text.txt cfil unpack text.txt out.bin
# Shorter than the header, or a header of another version: not a form to unpack.
printf 'CFIL' >tiny.cfil
must_fail tiny.cfil cfil unpack tiny.cfil out.bin
{ printf 'CFIL\x02\x01\x00\x00'; tail -c +9 text.txt.cfil; } >v258.cfil
must_fail v258.cfil cfil unpack v258.cfil out.bin
must_fail missing.bin cfil pack missing.bin out.bin
head -c 30 text.txt.cfil >cut.cfil
must_fail cut.cfil cfil unpack cut.cfil out.bin
[ ! -e out.bin ] || fail "a failed unpack left an output"

# Archives: compressed and stored entries, names as given, extraction byte for byte.
"$tool" archive create data.qa text.txt noise.bin one.bin empty.bin sub/dir/copy.txt text.txt.cfil || fail "create"
[ "$(head -c 4 data.qa)" = "ARCH" ] || fail "archive magic"
"$tool" archive list data.qa >list.txt || fail "list"
printf '%s\n' text.txt noise.bin one.bin empty.bin sub/dir/copy.txt text.txt.cfil >expected.txt
same list.txt expected.txt
for f in text.txt noise.bin one.bin empty.bin sub/dir/copy.txt text.txt.cfil; do
    "$tool" archive extract data.qa "$f" out.bin || fail "extract $f"
    same "$f" out.bin
done
"$tool" archive create --store stored.qa text.txt text.txt.cfil || fail "create --store"
"$tool" archive extract stored.qa text.txt.cfil out.bin && same text.txt.cfil out.bin
[ "$(stat -c %s stored.qa)" -gt "$(stat -c %s data.qa)" ] || fail "stored entries are not compressed"

must_fail data.qa archive create data.qa text.txt
must_fail /etc/passwd archive create new.qa /etc/passwd
must_fail ../x archive create new.qa ../x
must_fail missing.bin archive create new.qa text.txt missing.bin
[ ! -e new.qa ] || fail "a failed create left an archive"
must_fail data.qa archive extract data.qa nothing.txt out.bin
must_fail text.txt archive list text.txt
# Extracting an entry over its own archive (by its name or another path to it) is refused; the archive stays.
cp data.qa keep.qa
must_fail data.qa archive extract data.qa text.txt data.qa
must_fail ./data.qa archive extract data.qa text.txt ./data.qa
same keep.qa data.qa
# Names are stored normalised, so what "./f" and "sub//f" added is found as "f" and "sub/f"; two files that
# normalise to one name are refused.
"$tool" archive create norm.qa ./text.txt sub//dir/./copy.txt || fail "create with unnormalised names"
printf '%s\n' text.txt sub/dir/copy.txt >expected.txt
"$tool" archive list norm.qa >list.txt && same list.txt expected.txt
"$tool" archive extract norm.qa sub/dir/copy.txt out.bin && same sub/dir/copy.txt out.bin
must_fail text.txt archive create dup.qa text.txt text.txt
must_fail ./text.txt archive create dup.qa text.txt ./text.txt
[ ! -e dup.qa ] || fail "a refused create left an archive"
# Control characters of a name or a file are shown escaped, never sent to the terminal.
printf 'x' >"$(printf 'esc\033[2Jape.qa')"
err=$("$tool" archive list "$(printf 'esc\033[2Jape.qa')" 2>&1 >/dev/null)
grep -qF 'esc\x1B[2Jape.qa' <<<"$err" || fail "control character not escaped: $err"
head -c 500 data.qa >cut.qa
"$tool" archive list cut.qa >/dev/null 2>&1 || true   # must not crash; prints what it can

# Chunk files: a form with three top-level chunks, one of them holding a nested chunk in its data.
word() { printf "\\x$(printf %02x $(($1 & 255)))\\x$(printf %02x $(($1 >> 8 & 255)))\\x$(printf %02x $(($1 >> 16 & 255)))\\x$(printf %02x $(($1 >> 24 & 255)))"; }
{
    printf 'QIRF'; word $((4 + 8 + 5 + 8 + 14 + 8 + 0)); printf 'IDXM'
    printf 'HEAD'; word 5; printf 'abcde'
    printf 'BODY'; word 14; printf 'INNR'; word 6; printf '123456'
    printf 'EMPT'; word 0
} >mesh.bin
"$tool" chunks mesh.bin >chunks.txt || fail "chunks"
printf 'form IDXM size 47\n%10d HEAD 5\n%10d BODY 14\n%10d EMPT 0\n' 12 25 47 >expected.txt
same chunks.txt expected.txt
"$tool" cfil pack mesh.bin mesh.cfil && "$tool" chunks mesh.cfil >chunks.txt || fail "chunks of a packed file"
same chunks.txt expected.txt
head -c 40 mesh.bin >cut.bin
must_fail cut.bin chunks cut.bin
{ cat mesh.bin; printf 'extra'; } >long.bin
must_fail long.bin chunks long.bin
must_fail text.txt chunks text.txt

# Images: a 4 x 4 picture, one colour a row from the top (red, green, blue, white; stored blue, green, red), in
# both row orders of TGA and BMP, converted to each format and again: netpbm sees the top at the top every time.
colours=('\0\0\377' '\0\377\0' '\377\0\0' '\377\377\377')
expected=("255 0 0" "0 255 0" "0 0 255" "255 255 255")
# picture_rows ORDER BYTES-AFTER-EACH-PIXEL: the rows top first ("down") or bottom first ("up").
picture_rows() {
    local rows=(0 1 2 3) row
    [ "$1" = up ] && rows=(3 2 1 0)
    for row in "${rows[@]}"; do
        for _ in 1 2 3 4; do printf "${colours[$row]}$2"; done
    done
}
# tga_header DEPTH DESCRIPTOR (bit 5 set: the first row stored is the top).
tga_header() { printf '\0\0\2\0\0\0\0\0\0\0\0\0\4\0\4\0'; printf "\\x$(printf %02x "$1")\\x$(printf %02x "$2")"; }
# bmp_header HEIGHT (negative: the first row stored is the top), 24 bits a pixel.
bmp_header() {
    printf 'BM'; word $((54 + 48)); word 0; word 54; word 40; word 4; word "$1"; printf '\1\0\30\0'
    word 0; word 48; word 0; word 0; word 0; word 0
}
{ tga_header 32 40; picture_rows down '\377'; } >topleft.tga     # descriptor 0x28: top-left, 8 alpha bits
{ tga_header 24 0; picture_rows up ''; } >bottomleft.tga        # descriptor 0: bottom-left
{ bmp_header -4; picture_rows down ''; } >topdown.bmp
{ bmp_header 4; picture_rows up ''; } >bottomup.bmp
# upright IMAGE WHAT: netpbm sees the four rows, each of one colour, in their order from the top.
upright() {
    local rows
    decode "$1" "$1.ppm" || { fail "$2: netpbm cannot read $1"; return; }
    [ "$(ppm_size "$1.ppm")" = "4 4" ] || { fail "$2: size $(ppm_size "$1.ppm")"; return; }
    rows=$(ppm_pixels "$1.ppm" |
        awk 'NR % 4 == 1 { row = $0 } $0 != row { row = "mixed" } NR % 4 == 0 { printf "%s,", row }')
    [ "$rows" = "$(printf '%s,' "${expected[@]}")" ] || fail "$2: the rows from the top are $rows"
}
for source in topleft.tga bottomleft.tga topdown.bmp bottomup.bmp; do
    upright "$source" "the picture $source"
    for out in tga bmp; do
        converted=from-${source%.*}.$out
        "$tool" image convert "$source" "$converted" 2>err.txt || fail "convert $source to $out: $(cat err.txt)"
        upright "$converted" "$source to $out"
        for again in tga bmp; do
            "$tool" image convert "$converted" "again.$again" 2>err.txt || fail "convert again: $(cat err.txt)"
            upright "again.$again" "$source to $out to $again"
        done
    done
done
# What the writers state: TGA a bottom-left origin (descriptor 0), BMP a negative (top-down) height.
[ "$(od -An -tu1 -j17 -N1 from-topleft.tga | tr -d ' ')" = 0 ] || fail "the TGA writer's descriptor"
[ "$(od -An -td4 -j22 -N4 from-topleft.bmp | tr -d ' ')" = -4 ] || fail "the BMP writer's height"

if [ $failures -ne 0 ]; then echo "$failures failure(s)"; exit 1; fi
echo "all qovtool file format checks passed"
