#!/bin/bash
# qovtool dialog check: the lines it prints for a description, the same checksum for every file form, a changed
# checksum for a changed value, and one error line for files that are not descriptions.
set -u
tool=$1
work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
failures=0

fail() { echo "FAILED: $*"; failures=$((failures + 1)); }
must_fail() {
    local name=$1; shift
    if "$tool" "$@" >out.txt 2>err.txt; then fail "succeeded: $*"; return; fi
    [ -s out.txt ] && fail "printed on failure: $* -> $(cat out.txt)"
    [ "$(wc -l <err.txt)" -eq 1 ] || fail "not one line: $* -> $(cat err.txt)"
    grep -qF -- "$name" err.txt || fail "error does not name $name: $(cat err.txt)"
}

cat >menu.txt <<'TEXT'
version 1.00
Node(IDialog)
{
  Name = "Menu";
  Region = 0,0,640,480;
  Node(IButton)
  {
    Id = 2;
    Name = "Play";
    Node(Gadget)
    {
    }
  }
  Node(Edit)
  {
    Id = 1;
  }
  Node(IButton)
  {
    Node(Static)
    {
      Node(IEdit)
      {
      }
    }
  }
}
TEXT

"$tool" dialog check menu.txt >text.out || fail "check of a text description"
sed -n '2,$p' text.out >text.rest
cat >expected.rest <<'TEXT'
regions 7
depth 4
class IDialog Dialog registered
class IButton Button registered
class Gadget Gadget missing
class Edit EditBox registered
class Static Static registered
class IEdit EditBox registered
TEXT
cmp -s text.rest expected.rest || fail "lines after the checksum: $(cat text.rest)"
grep -qE '^checksum [0-9A-F]{8}$' text.out || fail "checksum line: $(head -1 text.out)"
grep -q '^checksum 00000000$' text.out && fail "a description with a zero checksum"
sum=$(head -1 text.out)

# The binary form, plain and block-compressed, and the text form compressed, give the same checksum.
"$tool" config convert menu.txt menu.bin --binary || fail "convert to binary"
"$tool" config convert menu.txt menu.cbin --binary --compressed || fail "convert to compressed binary"
"$tool" config convert menu.txt menu.ctxt --text --compressed || fail "convert to compressed text"
for form in menu.bin menu.cbin menu.ctxt; do
    "$tool" dialog check "$form" >form.out || fail "check $form"
    [ "$(head -1 form.out)" = "$sum" ] || fail "$form: $(head -1 form.out), text: $sum"
    sed -n '2,$p' form.out | cmp -s - expected.rest || fail "$form lines differ"
done

# One changed value changes it.
sed 's/Name = "Play";/Name = "Pray";/' menu.txt >changed.txt
"$tool" dialog check changed.txt >changed.out || fail "check changed"
[ "$(head -1 changed.out)" != "$sum" ] || fail "a changed value keeps the checksum"

# A file without a root "Node".
printf 'version 1.00\nOther = 1;\n' >empty.txt
"$tool" dialog check empty.txt >empty.out || fail "check without Node"
printf 'checksum 00000000\nregions 0\ndepth 0\n' | cmp -s - empty.out || fail "without Node: $(cat empty.out)"

# Files that are not descriptions, and usage.
head -c 4096 /dev/urandom >random.bin
printf 'ver' | cat - random.bin >random-ver.bin
must_fail random.bin dialog check random.bin
must_fail random-ver.bin dialog check random-ver.bin
printf 'version 1.00\nNode(IDialog)\n{\n  Id = ;\n' >broken.txt
must_fail broken.txt dialog check broken.txt
must_fail missing.txt dialog check missing.txt
"$tool" dialog check >/dev/null 2>&1; [ $? -eq 2 ] || fail "usage without a file"
"$tool" dialog explode menu.txt >/dev/null 2>&1; [ $? -eq 2 ] || fail "usage of an unknown action"

[ "$failures" -eq 0 ] && echo "all dialog checks passed"
exit $((failures > 0))
