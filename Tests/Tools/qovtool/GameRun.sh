#!/bin/bash
# qovtool game run over the build's data folder (linked into a temporary one that adds page descriptions): the
# first switch to the main menu, a level of the command line opening on the load test over it, the interface
# lines on a page that has a description, a broken description keeping the current page, and bad arguments.
set -u
tool=$1
data=$2
. "$(dirname "$0")/GameRoot.sh" "$data"
# The interface folder is the run's own, with links to the build's files: the pages written below must not
# land in the build's data.
rm root/Interface
mkdir root/Interface
ln -s "$data"/Interface/* root/Interface/ || fail "the interface folder's links"
rm -f root/Interface/MainMenuFull.dialog.txt root/Interface/EditModeFull.dialog.txt
cat > root/Interface/MainMenuFull.dialog.txt <<'DIALOG'
version 1.00
Node(IDialog)
{
  Name = "MainMenu";
  Region = 0,0,1024,768;
  Node(Button)
  {
    DefaultGraphics = "DefaultButton";
    Name = "Play";
    Region = 412,300,200,40;
    Text = "Play";
  }
}
DIALOG
echo 'Node(IDialog) {' > root/Interface/EditModeFull.dialog.txt

run() { "$tool" game run --data root --option -Sound=None "$@" 2>err.txt; }

out=$(printf 'screen\nframe 2\nrect Play\nclick Play\nscreen\n' | run --option -NoTitleBackground -)
[ $? -eq 0 ] || fail "main menu run: $(cat err.txt)"
expected='Screen 15 -> 0 (back stack: -)
screen 0 back -
rect Play 412 300 200 40
screen 0 back -'
[ "$out" = "$expected" ] || fail "main menu run printed: $out"

out=$(printf 'frame\nscreen\n' | run --option -Pack=Samples --option -Level=Crossing --option -Simulate -)
[ $? -eq 0 ] || fail "simulate run: $(cat err.txt)"
expected='Screen 15 -> 0 (back stack: -)
Screen 0 -> 4 (back stack: 0)
screen 4 back 0'
[ "$out" = "$expected" ] || fail "simulate run printed: $out"

# The editor's description is broken: its page is not made and the main menu stays.
out=$(printf 'screen\n' | run --option -Pack=Samples --option -Level=Crossing -)
[ $? -eq 0 ] || fail "editor run: $(cat err.txt)"
expected='Screen 15 -> 0 (back stack: -)
screen 0 back -'
[ "$out" = "$expected" ] || fail "editor run printed: $out"

# Without a level the title plays until a key: a level of the pack "Easy" loads behind the main menu.
out=$(printf 'frame 5\nscreen\nkey down KC_Space\nkey up KC_Space\nframe 2\nscreen\n' | run -)
[ $? -eq 0 ] || fail "title run: $(cat err.txt)"
expected='Screen 15 -> 0 (back stack: -)
screen 0 back -
Screen 0 -> 12 (back stack: 0)
Screen 12 -> 0 (back stack: 0)
screen 0 back 0'
[ "$out" = "$expected" ] || fail "title run printed: $out"
# "until" waits for a log line written since the previous one; a text never logged fails the run, naming it.
out=$(printf 'until "Screen 15 -> 0" 5\nuntil "Screen 15 -> 0" 3\n' | run --option -NoTitleBackground -)
[ $? -eq 1 ] || fail "until matched a line twice: $out"
grep -q '<stdin>:2: until: no log line held "Screen 15 -> 0" after 3 frames' err.txt ||
  fail "the missed until is not reported: $(cat err.txt)"
printf 'until\n' | run - > out.txt
[ $? -eq 1 ] || fail "an until without a text was accepted"
printf 'project 1 2\n' | run - > out.txt
[ $? -eq 1 ] || fail "a project line with two numbers was accepted"

printf 'screen\nnonsense here\n' | run - > out.txt
[ $? -eq 1 ] || fail "an unknown line did not fail the run"
grep -q "<stdin>:2: unknown line: nonsense here" err.txt || fail "the unknown line is not reported: $(cat err.txt)"
"$tool" game run --data "$work/none" - < /dev/null 2>err.txt && fail "a missing data folder was accepted"
grep -q "is not a data folder" err.txt || fail "the missing folder is not reported"
echo ok
