#!/bin/sh
# run-trellan.sh PROGRAM DATA CASE: runs trellan over the data folder in a fresh working folder and checks how it
# ends.
#   sigterm, sigint   the run is stopped by the signal: exit status 0, the log's last line "End.", the first
#                     switch to the main menu in the log
#   window-1024, window-1280
#                     under an X server: the window is titled "Spanwright" at 1024 x 768 (1280 x 1024 with -1280),
#                     with the program's icon;
#                     under AddressSanitizer the display libraries' records left at exit must match .ci/lsan.supp
#   menu              under an X server, two steps a second of game time (-lockFPS=2) drawn as fast as the
#                     machine draws, judged on the newest screen dump read by netpbm: the menu's area shows only the
#                     background; a key brings the menu's buttons; a second key 8 s later keeps them, and they stay
#                     until 25 s of real time passed after it, however much game time the frames took, then hide;
#                     then the window is resized to 1280 x 960 (as a tiling window manager does): the dumps take its
#                     size, the frame's art reaches its far corner, a key shows the buttons at their new place, a
#                     click on "Exit" there asks the quit question and "y" ends the run: status 0, "Screen 0 -> 8",
#                     then "Screen 8 -> 0", then "End."
#   pick-level        under an X server: a key wakes the menu, "s" opens the map packs, "e" the Easy pack's levels, a click on the first
#                     level button loads it: "-> 1", "-> 2", "-> 12" and "Level Easy/Easy1 loaded" in the log;
#                     afterwards qovtool reads the Default profile the run wrote: "checksum: ok" and the four packs'
#                     first levels unlocked
#   simulate-e2e      under an X server, one step a frame (-lockFPS=50): Easy1's reference design in the Default
#                     profile opens on the load test ("-> 4"); the window gets the focus, the speed slider is
#                     clicked to its end (three steps a frame, which keeps the run short and changes no step) and
#                     "t" plays; "Test passed: Easy1" is logged; the
#                     frame dumped while the structure settled shows a 3-D view that is not one colour (netpbm's
#                     reader and our own agree); Esc goes back to the main menu ("Screen 4 -> 0"); SIGTERM ends
#                     the run: status 0, "End." last; qovtool profile show lists the level 102 unlocked; qovtool
#                     loadtest --settle replays the run exactly
#   overlays          under an X server, -showStats -Keyframes on the sample level Crossing in the editor: the
#                     statistics' white text shows at (150, 20) and Ctrl + F10 hides it and shows it again; the
#                     keyframe overlay's graph of the sky's scene ambient stands at (40, 40), and Ctrl + right click
#                     at time 0.9 of it adds a key line there (dumped frames, read by netpbm's reader and ours)
#   loadtest-view     under an X server: Easy1's opening frame of the load test is dumped three times, with its
#                     reference design, and without the water's reflection with and without the design (netpbm
#                     reads the dumps). At the window pixel of every shown member's midpoint (qovtool game run
#                     projects them, qovtool loadtest lists them) the frame with the design differs from the one
#                     without it, and iron members are reddish, steel ones bluish there (or just beside it, only
#                     where qovtool's sight says a nearer member crosses the middle); in the reflection's 512 x 512
#                     corner the land left of the river is the same with and without it
#   pages             under an X server, quick clicks at the middles of the buttons: the Medium pack's picker title
#                     is the same picture before and after the Easy pack's title was shown in its place, and its
#                     locked second level's title stands out from its button's plate; Easy1 opens
#                     in the editor, where no picture stands over the 3-D view between the cost frame's end and
#                     "Test", its ground is green before and behind the guide plane (darker behind it than on the
#                     load test) and its bare material panel has the load test's panel colour; "Test" opens the
#                     load test, which shows nothing of the editor's material
#                     panel and shows its sliders, the earthquake box's label and the whole "h" of "Strength", and
#                     its "Edit" leads back
#   panels            under an X server, two runs: Tutorial1's note leaves the cost bar bare and its text the material
#                     panel's edge; on Easy1 the help card is opaque, leaves the material panel as the editor showed
#                     it and holds a readable Back that leads back, the files page's Save label stands 15 rows high
#                     and more, and the load test's view popup opens without covering its label
#   unsaved-progress  under an X server, one step a frame: Easy1's reference design passes while the profile file
#                     cannot be written; a message box over the load test says so (its text and fill in a dump read
#                     by netpbm), Ok closes it; Esc, the profiles page opened (it names Default, a dump read by
#                     netpbm) and left with no message; once the file may be written again the run's end writes the
#                     unlock (qovtool profile show lists 102)
#   unreadable-progress
#                     the same, the profile file read at the start and unreadable at the pass and at the profiles
#                     page (a pipe in its place, which stays): the same message box; the log names the file; the
#                     file put back as it was, the run's end writes the unlock, and the next start's Easy picker
#                     shows Easy2 unlocked (a dump read by netpbm)
#   new-profile       under an X server, one step a frame, the Default profile's file unreadable (a folder in its
#                     place): a message box over the main menu says so at the start (four lines of text in a dump
#                     read by netpbm) and Enter closes it; the profiles page makes the profile "Ann" (the page names it, a dump read by netpbm)
#                     and writes its file; Ann's Easy1, with the reference design, passes its load test through the
#                     picker and the editor; the game ends and starts again: the Easy picker shows Easy2 unlocked
#                     (locked before the pass), qovtool profile show lists 102 for Ann, and Default's folder stays
#   anchors           under an X server: the editor's opening view of every pack's first level, dumped and read by
#                     netpbm: around the window pixel of each anchor in sight (qovtool game run projects them and
#                     tells which the land hides) its orange ball shows; in Hard1's the sky where the landscape
#                     ends in sight has the colour of the fogged far ground beside it (within 6 a channel)
#   wheel-in          under an X server: the wheel turned all the way in over the editor's opening view of every
#                     pack's first level ends with the gap's near edge: its two road anchors in sight and in the view
#                     (qovtool game run turns the wheel the same), their orange balls in a dump read by netpbm
#   editor-keys       under an X server, Easy1's reference design in the editor: Shift + ` switches the automatic
#                     deck off (its button's picture changes); the wheel moves the view, and the file browser of
#                     Save as (F9, then Esc) leaves it where it was; "t" opens the load test, and the level
#                     picker's preview drawn then (netpbm reads it) shows the bridge as the one drawn when the
#                     editor is left for the main menu does: the design, not the load test's first frame
#   failed-start      no display for the window: exit status 250 (-6), a log line naming the failing step, "End."
#   credits           under an X server, -lockFPS=50: on the credits page two dumps 50 frames apart show the credit
#                     lines moved up by 30 pixels (15 pixels a second of the scroll's time, which runs twice)
#   backgrounds       under an X server: the title's scene after 5 s and the main menu's background level 5 s after
#                     the menu came are not mostly black (dumps read by netpbm); TRELLAN_KEEP keeps both. Every Easy
#                     level's saved design in the Default profile is cut: the level behind the menu loads without
#                     it, with no message over the menu ("Screen 12 -> 0" and no switch after it; no message box's
#                     fill in the dump), the five designs in place unchanged, none aside
#   title             no level named: the title plays and ends by itself within 15 s; a level of the pack
#                     "Easy" loads behind the main menu ("-> 12", "Level Easy/Easy<n> loaded", "-> 0")
#   title-close       under an X server, one step a frame (-lockFPS=50): no level named, so the title plays (600
#                     frames); the window is asked to close while it does: the run ends with status 0 and "End."
#                     without the title's end (no "-> 12", no level loaded)
#   about-box         no display adapter: the run ends non-zero within 10 s without a box (CI is set), the About
#                     text on standard error and in the log
#   no-data           a data folder that does not exist: exit status 250 and the folder named in the log
#   no-game-data      a data folder without the game's data: exit status non-zero and the folder named in the log
#                     as holding no game data
#   broken-page       the editor's page description is broken: the switch to it fails, the log names the file
#   simulate, editor, bad-level
#                     a level on the command line: the run ends on the load test (or the editor) over the main
#                     menu; a level that does not load leaves the main menu
#   stats-lines       under an X server of 1600 x 1200: the statistics console, short and full, in windows of
#                     1024 x 768, 1280 x 1024 and 1600 x 1200: all its lines (8 and 18) show inside the window
#   title-mouse       under an X server, one step a frame: a move of the pointer ends the title long before its
#                     600 frames, and the menu's frame with its logo shows after it (dumps read by netpbm)
#   double-click      under an X server: a double click on "Easy" opens the pack's picker and nothing on it (no
#                     level loads; a dumped frame shows the picker's title)
#   dxt1-menu         under an X server, the main menu without a background level, with the default texture format
#                     and with DXT1: the two dumps (read by netpbm) differ by 3 or less a channel on average; with
#                     DXT1 and the Easy level the title brings behind the menu, no dark plate stands behind the
#                     menu's title; the DXT1 run's log says once that the semitransparent interface art stays
#                     uncompressed
#   lesson-arrows     under an X server, Tutorial1 with its reference design: the lesson's arrows at Test and
#                     at the load test's Next stand whole under the buttons at the top edge and point up, the one
#                     at Play stands above it and points down (orange in dumps read by netpbm)
#   materials-list    under an X server, Easy1's editor: the materials list opens above its header with the joint
#                     tool's row whole and its name greyed but readable; the help card opened over it closes it
#                     (the card's left column bare), it stays closed back in the editor, and a click on the
#                     chosen material's row closes it (dumps read by netpbm)
#   double-click-gaps under an X server, eight runs, the desktop's double-click time half a second: double clicks
#                     on "Easy" with 50, 120, 250 and 400 ms between the clicks, at 10 and at 50 frames a second:
#                     each opens the pack's picker and no level; at 10 frames a second a double click 400 ms apart
#                     on a saved design in the bridges' file browser opens it in the editor
#   questions         under an X server, a session through the picker, two levels' editors, the load test, the
#                     profiles and files pages: "Exit to main menu?" in Medium1's editor and the main menu's "Do you
#                     want to quit?" show both buttons whole (dumps read by netpbm), and N answers No in both;
#                     the log names no dialog description's missing part or unknown state
#   still-river       under an X server, one step a frame: Easy1 and the canyon Medium6 in the editor, the camera
#                     left alone, with the reference design and without it; 26 frames in a row, read by netpbm:
#                     the river under the bridge changes between frames 0.3 s apart by no more than it does
#                     without the bridge (the waves' own motion) and a little more for the deck's rippled edge, and
#                     the deck's dark band in the water moves by at most 2 pixels a frame and 5 in all; the
#                     river far up the valley changes between frames too, and on Medium6 the water below the
#                     canyon wall's foot leans to green as the wall, not to blue as the sky mirrored beside it
#   first-click       under an X server, Easy1 opened from the command line, the pointer where the server left it
#                     and no focus given: the first click on the anchor in sight on the window's middle column
#                     (qovtool game run projects it) starts a link and a click beside it builds it: the cost frame's
#                     number grows from one digit (dumps read by netpbm); then another program's window takes the
#                     focus and a click, the pointer goes over the editor's "?", the game's window takes the focus
#                     back and a click without a move opens the help card (a dump read by netpbm)
#   save-as-typing    under an X server, Easy1's editor over its reference design saved in the Default profile: its
#                     left half boxed, copied and pasted takes the steel over its limit: the steel counter blinks
#                     red, a click places nothing and leaves the copy held, and after Esc cost and counter
#                     are as before (not 12 of 11); F9 proposes the
#                     name "Easy1", selected, and "span" typed with no click takes its place in the name box (dumps
#                     read by netpbm); Save writes Profiles/Default/Easy/span.level and no Easy1span.level
#   damaged-design    under an X server: Easy1's saved design in the Default profile is cut in half; a click on
#                     Easy1 in the picker opens the level without it in the editor, with a message box over it
#                     (its three lines of text in a dump read by netpbm); the design is kept whole as
#                     Easy1.level.damaged; Ok closes the box over the editor, whose level has no design; Esc asks
#                     "Exit to main menu?" and N answers No. After each "m" of the message's and the question's
#                     text at most 3 columns without ink (dumps read by netpbm). Then the whole design is back and
#                     Easy1's grass file holds a budget no int32 holds: Esc and y lead back to the picker, and Easy1
#                     opens neither way: a box of four lines over the picker (the grass file and the key in the log),
#                     the design whole in its place, none aside; Return closes it
set -u
[ $# -eq 3 ] && [ -n "$1" ] && [ -n "$2" ] && [ -n "$3" ] || { echo "usage: run-trellan.sh PROGRAM DATA CASE" >&2; exit 2; }
program=$1
data=$2
case=$3
# qovtool beside the program reads the dumps the menu case checks.
program_tool=$(dirname "$program")/qovtool
# Keys go to the window with the focus through the X test extension.
keys="python3 $(dirname "$0")/xkeys.py"
# Everything the run writes, and everything its end removes, lies in this folder.
work=$(mktemp -d) && [ -d "$work" ] || { echo "run-trellan.sh: no temporary folder" >&2; exit 1; }
# TRELLAN_KEEP=DIR keeps the run's log and screen dumps in DIR.
finish() {
  if [ -n "${TRELLAN_KEEP:-}" ]; then
    mkdir -p "$TRELLAN_KEEP" && cp "$work"/QovLog.txt "$work"/*.tga "$TRELLAN_KEEP"/ 2>/dev/null
  fi
  rm -rf "$work"
}
# The game and the X server a run starts go with it on any exit, and on a signal too: a test that CTest stops at
# its time-out (TERM) must not leave its game running, or held stopped, behind it. Were the script killed outright,
# the kernel ends them as their parent goes (setpriv's parent-death signal, where there is setpriv).
pid=
xvfb_pid=
cleanup() {
  [ -n "$pid" ] && kill -KILL "$pid" 2>/dev/null
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
  finish
}
trap cleanup EXIT
trap 'exit 143' TERM
trap 'exit 130' INT
trap 'exit 129' HUP
guard=
command -v setpriv >/dev/null && guard="setpriv --pdeathsig KILL"
# A pause that a signal cuts short (the shell runs its traps only once a command in the foreground has ended).
nap() {
  sleep "$1" &
  wait $!
}
# A failed case keeps its whole log and its newest screen dump beside CTest's files, one folder a case; a case that
# passes clears what an earlier failure kept.
kept=$PWD/failed/$case
rm -rf "$kept"
cd "$work" || exit 1
export CI=1

fail() {
  echo "FAIL ($case): $*"
  echo "--- the log's last 30 lines:"
  tail -n 30 "$work/QovLog.txt" 2>/dev/null
  if mkdir -p "$kept" 2>/dev/null; then
    cp "$work/QovLog.txt" "$kept/" 2>/dev/null
    shot=$(find "$work" -name '*.tga' -printf '%T@ %p\n' 2>/dev/null | sort -n | tail -n 1 | command cut -d' ' -f2-)
    what="the whole log"
    [ -n "$shot" ] && cp "$shot" "$kept/" && what="$what and the newest screen dump, ${shot##*/}"
    echo "--- kept in $kept: $what"
  fi
  exit 1
}

# TRELLAN_LIMIT=SECONDS: the test's own limit, after which CTest ends the run outright, with no word and nothing
# kept. The run gives up a tenth of it (3 s at least, a minute at most) earlier instead, like any failed case, naming what it
# waited on: each wait says what it waits for in $waiting and leaves its description in $waited when it ends.
# A watchdog of its own tells the script (USR1) once the time has come; it goes with the script.
started=$(date +%s)
waiting=
waited=
waits() { waiting=$*; }
waited() { waited=$waiting; waiting=; }
limit_met() {
  [ -n "$pid" ] && kill -KILL "$pid" 2>/dev/null
  if [ -n "$waiting" ]; then
    fail "the run met its limit of $TRELLAN_LIMIT s after $(($(date +%s) - started)) s, waiting for $waiting"
  fi
  fail "the run met its limit of $TRELLAN_LIMIT s after $(($(date +%s) - started)) s, in the case's own steps${waited:+ after waiting for $waited}"
}
if [ -n "${TRELLAN_LIMIT:-}" ]; then
  margin=$((TRELLAN_LIMIT / 10))
  [ $margin -gt 60 ] && margin=60
  [ $margin -lt 3 ] && margin=3
  trap limit_met USR1
  $guard sh -c 'while [ "$(date +%s)" -lt "$1" ]; do kill -0 "$2" || exit 0; sleep 1; done; kill -USR1 "$2"' watchdog \
    $((started + TRELLAN_LIMIT - margin)) $$ >/dev/null 2>&1 &
fi

# The game writes into its data folder (the score table, the profiles): it runs over links to the build's data
# in a folder of its own, never over the build's data itself.
mkdir "$work/root"
ln -s "$data"/* "$work/root/" && rm -f "$work/root/Profiles" || fail "the data folder's links"
data=$work/root

last_line() { tail -n 1 "$work/QovLog.txt" | tr -d '\r'; }

# Runs the program in the background; the log is written in blocks, so its lines are read once the run ended.
# The log opens on the first frame, the one that starts the game: the run is stopped a little after that.
start() {
  $guard "$@" &
  pid=$!
  waits "the game's log to begin"
  i=0
  while ! grep -q "Begin:" "$work/QovLog.txt" 2>/dev/null; do
    i=$((i + 1))
    if [ $i -gt 400 ] || ! kill -0 $pid 2>/dev/null; then
      kill -KILL $pid 2>/dev/null
      fail "the log never began"
    fi
    sleep 0.05
  done
  waited
  nap 1
}

# frame_of DUMP: the frame number in a screen dump's file name (shot_00042.tga -> 42).
frame_of() { echo "$1" | sed 's/shot_0*\([0-9][0-9]*\)\.tga/\1/'; }

expect_line() { grep -qF "$1" "$work/QovLog.txt" || fail "no log line '$1'"; }

# await LINE [TENTHS [MESSAGE]]: waits for a log line of a run that writes its log line by line (-LogFlush=on), at
# most TENTHS tenths of a second (30 s at the normal pace), and else fails with MESSAGE.
await() {
  waits "the log line '$1'"
  i=0
  until grep -qF "$1" "$work/QovLog.txt"; do
    i=$((i + 1))
    [ $i -gt "${2:-$((300 * slow))}" ] && { kill -KILL $pid; fail "${3:-no log line '$1'}"; }
    sleep 0.1
  done
  waited
}

# await_count LINE N [MESSAGE]: waits until the log holds the line N times, at most a minute at the normal pace.
await_count() {
  waits "the log line '$1' ($2 times)"
  i=0
  until [ "$(grep -cF "$1" "$work/QovLog.txt")" -ge "$2" ]; do
    i=$((i + 1))
    [ $i -gt $((600 * slow)) ] && { kill -KILL $pid; fail "${3:-no line '$1' ($2 times)}"; }
    sleep 0.1
  done
  waited
}

stop_cleanly() {
  kill -$1 $pid
  waits "the game to end on SIG$1"
  wait $pid
  status=$?
  waited
  pid=
  [ $status -eq 0 ] || fail "exit status $status, expected 0"
  [ "$(last_line)" = "End." ] || fail "last log line '$(last_line)', expected 'End.'"
}

# Under the sanitizers every frame takes a few times longer, so the runs that draw many frames pause longer between
# keys (pace) and give what they wait for more time (slow): on a busy machine a sanitized run's page can take
# several times its usual time, and a limit only ends a run that hangs.
pace=1
slow=1
sanitized_gl() {
  if [ -n "${ASAN_OPTIONS:-}" ]; then
    pace=2
    slow=4
  fi
  return 0
}
# Under the sanitizers the software renderer draws every pixel on the game's own thread, and a pack level's world (its
# sky dome, ground, meadows and haze over the whole window) makes a run of several hundred frames take longer than
# any limit: the runs that judge the bridge and the load test there, or only the pages and boxes over a level,
# take the Easy levels, and the saved designs they open (a design is a whole level), without them. The solver reads
# none of these, so a replay of the run is the same. sanitized_bare_levels [-KeepSky] DATA [DESIGN...]
# bare_levels SOURCE [LEVEL...]: the data folder's levels become a copy of SOURCE's without their ground, grass and
# haze, and with the sky unless "-KeepSky" comes first; the LEVEL files named (designs hold their level's world)
# lose the same.
bare_levels() {
  sky='/^\tSky = /d'
  [ "$1" = -KeepSky ] && { sky=''; shift; }
  src=$1
  shift
  rm -rf "$data/Levels" && cp -r "$src/Levels" "$data/Levels" || fail "the bare levels' copy"
  sed -i -e "$sky" -e '/^\tNode(ground)$/,/^\t}$/d' -e '/Node(bankgrass)/d' -e '/Node(HazeBand)/d' \
    "$data/Levels/Easy/"*.level "$@" || fail "the bare levels' copy"
}
sanitized_bare_levels() {
  if [ -n "${ASAN_OPTIONS:-}" ]; then
    bare_levels "$@"
  fi
  return 0
}
# Keys and clicks go to whichever window of a display has the focus: a run that sends them gets an X server of its
# own, so that it can run beside the others. Xvfb picks a free display number itself (-displayfd).
# own_display [WIDTHxHEIGHT]: a screen of 1280 x 1024 unless another size is named.
own_display() {
  command -v Xvfb >/dev/null || fail "needs Xvfb"
  # Its output goes nowhere: a server left holding the test's output would keep the test from ending.
  $guard Xvfb -displayfd 5 -screen 0 ${1:-1280x1024}x24 -nolisten tcp -noreset 5>"$work/display" >/dev/null 2>"$work/xvfb.err" &
  xvfb_pid=$!
  waits "Xvfb to start"
  i=0
  while [ ! -s "$work/display" ]; do
    i=$((i + 1))
    [ $i -gt 200 ] && fail "Xvfb did not start: $(cat "$work/xvfb.err")"
    sleep 0.05
  done
  waited
  DISPLAY=:$(cat "$work/display")
  export DISPLAY
}
# Pictures of a run that dumps every $step-th frame into $shots, read by netpbm's reader (the pages' cases).
# dumping_display: an X server of the run's own, the sanitizers' pace, and $shots for every 25th frame; under the
# sanitizers, where frames are slower, every 5th, so that a picture waits for 25 to 30 frames past the input
# rather than 25 to 50.
dumping_display() {
  own_display
  sanitized_gl
  shots=$work/shots
  mkdir "$shots"
  step=25
  [ "$pace" -gt 1 ] && step=5
}
# desktop_double_click_time: the desktop's usual double-click time, half a second, for the game to read whatever
# the environment says. The pointer's events are timed as the X server stamped them, not as the game's frames read
# them, so however long a frame takes on a busy machine or under the sanitizers, a double click counts as its
# clicks were made.
desktop_double_click_time() {
  sanitized_gl
  SDL_MOUSE_DOUBLE_CLICK_TIME=500
  export SDL_MOUSE_DOUBLE_CLICK_TIME
}
# click X Y [LINE N [MESSAGE]]: a quick click (move, press and release at once) at a window pixel; with a log line,
# then waits until the log holds it N times, and for the pace's pause.
click() {
  xdotool mousemove --sync "$1" "$2" click 1
  [ $# -ge 4 ] || return 0
  await_count "$3" "$4" "${5:-the click at ($1, $2) did not lead to '$3'}"
  nap $pace
}
# whole_dumps: the dumps written whole, in frame order.
whole_dumps() {
  for file in $(ls "$shots" | sort); do
    [ "$(stat -c %s "$shots/$file")" -ge $((1024 * 768 * 3)) ] && echo "$file"
  done
}
# picture NAME: a whole dump made after the moment of the call (25 frames or more past the frame that saw the last
# input: the pages' pictures load behind them, and under the sanitizers fewer frames were not enough) as
# $work/NAME.ppm, and the dump itself as $work/NAME.tga (TRELLAN_KEEP keeps it); older dumps are removed.
picture() {
  local before newer i=0 target
  before=$(ls "$shots" | sort | tail -n 1)
  # The game is at the newest dump's frame or up to a step past it.
  target=$(( $(frame_of "${before:-shot_0.tga}") + step + 25 ))
  waits "a screen dump of frame $target or later for $1"
  until newer=$(whole_dumps | tail -n 1) && [ -n "$newer" ] && [ "$(frame_of "$newer")" -ge $target ]; do
    i=$((i + 1))
    [ $i -gt $((3000 * slow)) ] && { kill -KILL $pid; fail "no screen dumps for $1"; }
    sleep 0.1
  done
  tgatoppm "$shots/$newer" > "$work/$1.ppm" 2>/dev/null || { kill -KILL $pid; fail "netpbm cannot read the dump for $1"; }
  cp "$shots/$newer" "$work/$1.tga"
  for file in $(ls "$shots"); do [ "$file" \< "$newer" ] && rm -f "$shots/$file"; done
  waited
}
# settled NAME CHECK: pictures NAME until CHECK NAME holds, ten at most: the page fades in and its pictures
# load behind it, which on a loaded machine takes more frames than one picture waits for.
settled() {
  local tries=0
  why="$2 did not hold"
  until picture "$1"; $2 "$1"; do
    tries=$((tries + 1))
    [ $tries -ge 10 ] && { kill -KILL $pid; fail "$why"; }
  done
}
# area NAME X Y W H: the sum of the rectangle's grey levels in the picture, and its darkest and brightest grey.
area() { pnmcut "$2" "$3" "$4" "$5" "$work/$1.ppm" | ppmtopgm > "$work/area.pgm"
         echo "$(pamsumm -sum -brief "$work/area.pgm") $(pamsumm -min -brief "$work/area.pgm") $(pamsumm -max -brief "$work/area.pgm")"; }
# rgb_rows X Y W H [PPM]: the pixels of a rectangle of a picture (the file, or standard input) as "r g b" lines.
rgb_rows() {
  pnmcut "$1" "$2" "$3" "$4" ${5:+"$5"} | pnmtoplainpnm | awk 'NR > 3' | tr -s ' \n' '\n\n' | grep . | paste -d' ' - - -
}
# count_pixels TEST X Y W H [PPM]: how many of those pixels pass an awk test on their red $1, green $2 and blue $3.
count_pixels() { local test=$1; shift; rgb_rows "$@" | awk "$test { n++ } END { print n + 0 }"; }
# mean_rgb X Y W H PPM: the mean red, green and blue of the rectangle, as whole numbers.
mean_rgb() {
  rgb_rows "$@" | awk '{ r += $1; g += $2; b += $3 } END { if (NR) printf "%d %d %d\n", r / NR, g / NR, b / NR }'
}
# apart A B X Y W H: the mean difference of grey between the pictures $work/A.ppm and $work/B.ppm in a rectangle.
apart() {
  for picture in "$1" "$2"; do pamcut -left "$3" -top "$4" -width "$5" -height "$6" "$work/$picture.ppm" > "$work/cut-$picture.ppm"; done
  pamarith -difference "$work/cut-$1.ppm" "$work/cut-$2.ppm" | ppmtopgm | pamsumm -mean -brief | cut -d. -f1
}
# ink NAME X Y W H: the bright pixels (all channels 200 or more) of a rectangle of the picture.
ink() { count_pixels '$1 >= 200 && $2 >= 200 && $3 >= 200' "$2" "$3" "$4" "$5" "$work/$1.ppm"; }
# Checks of a picture for settled, each once the page has faded in. The profiles page's window (560 x 440)
# centred: the current profile's name at (515, 255), "Default" reaching past x 565.
names_default() { [ "$(ink "$1" 515 255 45 25)" -ge 30 ] && [ "$(ink "$1" 565 255 60 25)" -ge 30 ]; }
# The picker's level buttons' numbers and titles: white when the level is open (the first level's always), the
# plate's dark ink when locked; the second level's stand 40 pixels below the first's. The pointer stays off
# the buttons. $want: locked or unlocked.
easy2() {
  set -- "$(ink "$1" 220 300 120 24)" "$(ink "$1" 220 340 120 24)"
  why="Easy2 is not $want in the picker (white pixels: Easy1 $1, Easy2 $2)"
  [ "$1" -ge 30 ] && if [ "$want" = locked ]; then [ "$2" -le 5 ]; else [ "$2" -ge 30 ]; fi
}
# picker_easy2 WANT [WHAT]: the Easy pack's picker opened from the main menu shows Easy2 WANT (locked, unlocked).
picker_easy2() {
  want=$1
  open_map_packs
  $keys e
  await_count "Screen 1 -> 2" 1 "the Easy pack's picker did not open${2:+ $2}"
  nap $pace
  xdotool mousemove --sync 40 740
  settled "$want" easy2
}
# start_paged: the game windowed at 1024 x 768 on a dumping display (above) with no title, one step a frame, its log
# written line by line; returns once the main menu is up.
start_paged() {
  dumping_display
  start "$program" -Windowed -1024 -NoTitleBackground -lockFPS=50 -LogFlush=on "-DBRoot=$data" -DumpStart=0 \
    -DumpStep=$step "-ScreenDumpFile=$shots/shot"
  await "Screen 15 -> 0"
}
# open_from_menu KEY LINE WHAT: a key wakes the main menu, KEY opens a page of it (the log's LINE): both sent again
# until the page opens. The two go together: a game paced in steps of game time (-lockFPS) runs its frames as fast
# as the machine draws them, and on an idle machine the woken menu had dozed off again before a KEY sent seconds
# later arrived, so that every KEY only woke it.
open_from_menu() {
  waits "$3 to open (the log line '$2')"
  i=0
  until grep -qF "$2" "$work/QovLog.txt"; do
    [ $((i % 30)) -eq 0 ] && $keys a "$1"
    i=$((i + 1))
    [ $i -gt $((300 * slow)) ] && { kill -KILL $pid; fail "$3 did not open"; }
    sleep 0.1
  done
  waited
  nap $pace
}
open_map_packs() { open_from_menu s "Screen 0 -> 1" "the map packs"; }
# open_damaged_easy1 DATA [KIND]: Easy1's saved design in the Default profile made unreadable (its bytes also in
# $work/KIND.level): "cut" (the default), the reference design cut in half (a disk fault); "stating", a compressed
# form of under a megabyte stating 64 MB of blanks (qovtool's coding of a block of blanks, repeated), which the game
# refuses by its header. Then Easy1 is chosen in the picker on a paged game, up to the message over its editor;
# sets design.
open_damaged_easy1() {
  design=$data/Profiles/Default/Easy/Easy1.level
  whole=$(dirname "$1")/TestData/Solutions/Easy/Easy1.level
  [ -f "$whole" ] || fail "no reference design of Easy1"
  kind=${2:-cut}
  mkdir -p "$(dirname "$design")" && rm -f "$design" "$design".damaged*
  if [ "$kind" = cut ]; then
    head -c $(( $(stat -c %s "$whole") / 2 )) "$whole" > "$work/cut.level"
  else
    python3 -c 'import sys; open(sys.argv[1], "wb").write(b"version 1.0\n" + b" " * 32756)' "$work/blanks.txt" &&
      "$program_tool" cfil pack "$work/blanks.txt" "$work/blanks.cfil" &&
      python3 - "$work/blanks.cfil" "$work/$kind.level" <<'PY'
import struct, sys
body = open(sys.argv[1], 'rb').read()[12:]
first = 2 + (struct.unpack('<H', body[:2])[0] & 0x7fff)
blocks = 4096
open(sys.argv[2], 'wb').write(b'CFIL' + struct.pack('<II', 257, blocks * 16384) + body[:first] + body[first:] * (blocks - 1))
PY
  fi
  cp "$work/$kind.level" "$design" || fail "the $kind design"
  start_paged
  open_map_packs
  $keys e
  await "Screen 1 -> 2" $((300 * slow)) "the Easy pack's picker did not open"
  nap $pace
  # The first level button (see pick-level).
  $keys click:332,312
  await "Screen 3 -> 8" $((600 * slow)) "no message over the editor"
}
# damaged_design DATA KIND: Easy1 opened from the picker over a saved design that does not read
# (open_damaged_easy1): the level opens without it, the file goes aside whole, and a message over the editor says so
# (the picture "message"). The box is judged, not the level's world, which under the sanitizers goes without ground,
# grass and haze.
damaged_design() {
  sanitized_bare_levels -KeepSky "$1"
  open_damaged_easy1 "$1" "$2"
  grep -qF "Level Easy/Easy1 loaded" "$work/QovLog.txt" || { kill -KILL $pid; fail "Easy1 did not open ($kind)"; }
  cmp -s "$work/$kind.level" "$design.damaged" || { kill -KILL $pid; fail "the $kind design was not kept whole aside"; }
  [ -e "$design" ] && { kill -KILL $pid; fail "the damaged design stayed in its place"; }
  # Refused by the length it states, not read and then found wanting.
  [ "$kind" != stating ] || grep -qF "Easy1.level: states 67108864 bytes of content" "$work/QovLog.txt" ||
    { kill -KILL $pid; fail "the log does not tell the length the design states: $(grep -F Easy1 "$work/QovLog.txt")"; }
  picture message
  # The box (368 x 114) centred in the window: three lines of white letters over its fill, and the fill below
  # them beside Ok, its dark slate fill.
  white=$(count_pixels '$1 >= 200 && $2 >= 200 && $3 >= 200' 335 336 352 56 "$work/message.ppm")
  [ "$white" -ge 600 ] || { kill -KILL $pid; fail "no text in the message box ($white white pixels)"; }
  rows=$(rgb_rows 335 336 352 56 "$work/message.ppm" | awk '$1 >= 200 && $2 >= 200 && $3 >= 200 { print int((NR - 1) / 352) }' | sort -un | awk 'NR == 1 || $1 > last + 1 { n++ } { last = $1 } END { print n + 0 }')
  [ "$rows" -eq 3 ] || { kill -KILL $pid; fail "the message has $rows lines of text, expected 3"; }
  fill=$(count_pixels '$1 <= 40 && $2 <= 48 && $3 <= 56 && $3 > $1' 340 404 240 30 "$work/message.ppm")
  [ "$fill" -ge 6000 ] || { kill -KILL $pid; fail "no message box's fill ($fill pixels)"; }
}
# close_damaged_message: Ok (88 x 24) at the message box's lower right leaves the editor, whose level has no design.
close_damaged_message() {
  $keys click:643,419
  await "Screen 8 -> 3" $((300 * slow)) "Ok did not close the message"
  picture editor
  fill=$(count_pixels '$1 <= 40 && $2 <= 48 && $3 <= 56 && $3 > $1' 340 404 240 30 "$work/editor.ppm")
  [ "$fill" -lt 3000 ] || { kill -KILL $pid; fail "the message box stayed over the editor ($fill pixels of its fill)"; }
}
# second_new_dump DIR FILE [WHAT]: the screen dumps in DIR so far go; of the new ones the second, whole once a third
# has begun (a frame begun after what came before), is read by netpbm into FILE.
second_new_dump() {
  rm -f "$1"/*.tga
  waits "three new screen dumps${3:+ for $3}"
  i=0
  until [ "$(ls "$1" | wc -l)" -ge 3 ]; do
    i=$((i + 1))
    [ $i -gt $((600 * slow)) ] && { kill -KILL $pid; fail "no frames were dumped${3:+ for $3}"; }
    sleep 0.1
  done
  waited
  tgatoppm "$1/$(ls "$1" | sort | sed -n 2p)" > "$2" 2>/dev/null ||
    { kill -KILL $pid; fail "netpbm cannot read the dump${3:+ for $3}"; }
}
# The first level of every pack.
first_levels="Tutorial/Tutorial1 Easy/Easy1 Medium/Medium1 Hard/Hard1 Complex/Complex1"
# anchor_places: $places, the folder of the anchors' window places in those levels (anchor-places.sh): learned once
# a build (TRELLAN_ANCHOR_PLACES, once the build has learned them there), else here.
anchor_places() {
  places=${TRELLAN_ANCHOR_PLACES:-}
  [ -n "$places" ] && [ -e "$places/learned.stamp" ] && return 0
  places=$work/places
  waits "qovtool's game runs that learn the anchors' window places"
  sh "$(dirname "$0")/anchor-places.sh" "$program_tool" "$data" "$places" || fail "the anchors' places were not learned"
  waited
}
# open_editor PACK/LEVEL: the level in the editor, in a run of its own on the dumping display (one step a frame,
# every $step-th frame dumped into $shots, which is emptied first); sets pack and name.
open_editor() {
  pack=${1%/*}
  name=${1#*/}
  rm -f "$work/QovLog.txt" "$shots"/*
  start "$program" -Windowed -1024 -NoForces -lockFPS=50 -LogFlush=on -Pack=$pack -Level=$name "-DBRoot=$data" \
    -DumpStart=0 -DumpStep=$step "-ScreenDumpFile=$shots/shot"
  await "Screen 0 -> 3" $((900 * slow)) "the editor did not open on $name"
}
# pass_load_test LEVEL: on LEVEL's load test the window takes the focus (no window manager gives it), the speed slider
# (305, 40, 80 x 16 in the panel at (0, 606)) is clicked ten pages to its end, three steps a frame, which keeps the
# run short and changes no step, "t" plays, and the test passes. Of the screen dumps in $shots, when the run makes
# them, only the newest is kept meanwhile.
# Easy1's 32 s of game time take as many frames as the full level's world (sky, ground, meadows, haze) lets Mesa's
# threads draw: 87 s on an eight-core machine loaded six times over by other builds, 278 s at the start of a normal
# pass there, beside seven other tests and the fuzzing build. Under the sanitizers the bare level passes in 15 s. A
# deadline in seconds, as a count of polls grows with the load: twice the slowest seen.
pass_load_test() {
  waits "the game's window"
  window=$(xdotool search --sync --pid $pid 2>/dev/null | head -n 1)
  [ -n "$window" ] && xdotool windowfocus --sync "$window" || { kill -KILL $pid; fail "the window did not take the focus"; }
  xdotool mousemove --sync 380 654 click --repeat 10 --delay 100 1
  $keys t
  waits "the load test of $1 to pass"
  deadline=$(($(date +%s) + 600))
  until grep -q "Test passed: $1" "$work/QovLog.txt"; do
    [ "$(date +%s)" -gt $deadline ] && { kill -KILL $pid; fail "the test did not pass within 600 s"; }
    grep -q "Test failed: $1" "$work/QovLog.txt" && { kill -KILL $pid; fail "the test failed"; }
    if [ -n "${shots:-}" ]; then
      newest=$(ls "$shots" | sort | tail -n 1)
      for file in $(ls "$shots"); do [ "$file" \< "$newest" ] && rm -f "$shots/$file"; done
    fi
    sleep 0.1
  done
  waited
}
case $case in
  sigterm|sigint)
    signal=TERM
    [ "$case" = sigint ] && signal=INT
    start "$program" -NullRender -NoTitleBackground "-DBRoot=$data"
    stop_cleanly $signal
    expect_line "Screen 15 -> 0 (back stack: -)"
    ;;
  window-1024|window-1280)
    size=${case#window-}
    [ -n "${DISPLAY:-}" ] || fail "needs an X server (run under xvfb-run)"
    start "$program" -Windowed -$size -NoTitleBackground "-DBRoot=$data" 2>"$work/stderr.txt"
    expected="1024x768"
    [ "$size" = 1280 ] && expected="1280x1024"
    # The window gets its title once the display is open: slower builds take a while. Other programs on the same
    # display (the other window case among them) may show a window of the same title: ours carries our process id.
    own_window() {
      local id
      for id in $(xwininfo -root -tree 2>/dev/null | sed -n 's/^ *\(0x[0-9a-f]*\) "Spanwright".*/\1/p'); do
        [ "$(xprop -id "$id" _NET_WM_PID 2>/dev/null | sed -n 's/.* = //p')" = "$pid" ] && { xwininfo -id "$id"; return 0; }
      done
      return 1
    }
    i=0
    until info=$(own_window); do
      i=$((i + 1))
      [ $i -gt 200 ] && { kill -KILL $pid; fail "no window titled Spanwright"; }
      sleep 0.1
    done
    width=$(echo "$info" | sed -n 's/^ *Width: //p')
    height=$(echo "$info" | sed -n 's/^ *Height: //p')
    [ "${width}x${height}" = "$expected" ] || { kill -KILL $pid; fail "window ${width}x${height}, expected $expected"; }
    # The desktop's icon of the window is the program's picture 118 (64 x 64).
    id=$(echo "$info" | sed -n 's/.*Window id: \(0x[0-9a-f]*\).*/\1/p')
    xprop -id "$id" _NET_WM_ICON 2>/dev/null | grep -q "Icon (64 x 64)" || { kill -KILL $pid; fail "no icon of 64 x 64"; }
    stop_cleanly TERM
    expect_line "Screen 15 -> 0 (back stack: -)"
    # A machine without a sound card runs silent without the sound libraries' complaints on standard error.
    if ! ls /dev/snd/pcmC*p >/dev/null 2>&1 && grep -q "ALSA lib" "$work/stderr.txt"; then
      cat "$work/stderr.txt"
      fail "ALSA's errors on standard error on a machine without a sound card"
    fi
    ;;
  simulate|editor)
    extra=-Simulate
    screen=4
    [ "$case" = editor ] && extra= && screen=3
    start "$program" -NullRender -Pack=Samples -Level=Crossing $extra "-DBRoot=$data"
    stop_cleanly TERM
    expect_line "Screen 15 -> 0 (back stack: -)"
    expect_line "Screen 0 -> $screen (back stack: 0)"
    ;;
  bad-level)
    start "$program" -NullRender -Pack=Samples -Level=Nowhere -Simulate "-DBRoot=$data"
    stop_cleanly TERM
    expect_line "did not load"
    expect_line "Screen 15 -> 0 (back stack: -)"
    grep -q "Screen 0 -> " QovLog.txt && fail "a switch away from the main menu"
    ;;
  broken-page)
    # A folder of the run's own with links to the build's files, so the broken page stays out of the build's data.
    rm -f "$data/Interface" && mkdir "$data/Interface"
    ln -s "$2"/Interface/* "$data/Interface/" || fail "the interface folder's links"
    rm -f "$data/Interface/EditModeFull.dialog.txt"
    echo 'Node(IDialog) {' > "$data/Interface/EditModeFull.dialog.txt"
    start "$program" -NullRender -Pack=Samples -Level=Crossing "-DBRoot=$data"
    stop_cleanly TERM
    expect_line 'The page description "Interface/EditModeFull.dialog" is missing or broken'
    expect_line "Screen 15 -> 0 (back stack: -)"
    grep -q "Screen 0 -> " QovLog.txt && fail "a switch to the broken page"
    ;;
  menu)
    # The game runs freely, two steps a second of game time however fast it draws: 25 s of game time pass in 50
    # frames, a second or two of real time, while the menu's countdown waits for 25 s of real time. Every 25th
    # frame is dumped (every 5th under the sanitizers).
    dumping_display
    start "$program" -Windowed -1024 -NoTitleBackground -lockFPS=2 -LogFlush=on "-DBRoot=$data" -DumpStart=0 \
      -DumpStep=$step "-ScreenDumpFile=$shots/shot"
    await "Screen 15 -> 0"
    now() { date +%s.%N; }
    # later A B S: the real time A comes S seconds or more after the real time B.
    later() { awk -v a="$1" -v b="$2" -v s="$3" 'BEGIN { exit !(a >= b + s) }'; }
    # The window's size; the menu's window stands 364 pixels from its right edge and 129 from its top.
    width=1024
    height=768
    # look NAME: the newest dump begun after the call, whole once a later one has begun, as $work/NAME.ppm (and
    # NAME.tga); the dumps before it go. Sets size (WIDTHxHEIGHT), at (the real time it was written) and state:
    # "shown" where the brightest grey where the menu's buttons stand is that of their labels, else "hidden" (the
    # frame's edge that the old picture leaves under their place in a larger window is far darker). The game draws
    # far more dumps than are read: only the newest counts.
    look() {
      local before newer i=0 max
      before=$(ls "$shots" | sort | tail -n 1)
      until newer=$(ls "$shots" | sort | tail -n 2 | sed -n '2{x;p};h') && [ -n "$newer" ] && [ "$newer" \> "$before" ]; do
        i=$((i + 1))
        [ $i -gt $((300 * slow)) ] && { kill -KILL $pid; fail "no screen dumps for $1"; }
        sleep 0.05
      done
      at=$(stat -c %.9Y "$shots/$newer")
      tgatoppm "$shots/$newer" > "$work/$1.ppm" 2>/dev/null || { kill -KILL $pid; fail "netpbm cannot read the dump for $1"; }
      mv -f "$shots/$newer" "$work/$1.tga"
      for file in $(ls "$shots"); do [ "$file" \< "$newer" ] && rm -f "$shots/$file"; done
      size=$(pamfile "$work/$1.ppm" | sed -n 's/.* \([0-9]*\) by \([0-9]*\) .*/\1x\2/p')
      max=$(pnmcut $((width - 344)) 150 230 350 "$work/$1.ppm" 2>/dev/null | ppmtopgm | pamsumm -max -brief 2>/dev/null)
      state=hidden
      [ "${max:-0}" -gt 100 ] && state=shown
      return 0
    }
    # Before any input only the background shows.
    look before
    [ "$state" = hidden ] || { kill -KILL $pid; fail "the menu shows before any input"; }
    cp "$work/before.tga" "$work/first-hidden.tga"
    # A key brings the buttons.
    key_time=$(now)
    $keys a
    # While input keeps coming the buttons stay: a second key 8 s after the first sets the 25 s going again. A timer
    # of its own sends it, noting when: on a busy machine the dumps come many seconds apart, and sent between two
    # of them it came after the menu had hidden.
    rm -f "$work/second-key"
    (sleep 8; now > "$work/second-key.new" && mv "$work/second-key.new" "$work/second-key"; $keys a) &
    timer=$!
    until look woken; [ "$state" = shown ]; do
      later "$(now)" "$key_time" $((20 * slow)) && { kill -KILL $pid; fail "no buttons within $((20 * slow)) s of the key"; }
    done
    cp "$work/woken.tga" "$work/first-shown.tga"
    # Every dump up to 25 s after the last key shows them (whatever game time its frames took), and one without
    # them comes after; the wait for it bounds only a machine too busy to draw.
    last_time=$key_time
    second_key=
    while :; do
      look idle
      if [ -z "$second_key" ] && [ -s "$work/second-key" ]; then
        last_time=$(cat "$work/second-key")
        second_key="a second key 8 s after it"
      fi
      if [ "$state" = hidden ]; then
        later "$at" "$last_time" 24.5 ||
          { kill -KILL $pid; fail "the menu hid $(awk -v a="$at" -v k="$key_time" 'BEGIN { printf "%.1f", a - k }') s after the first key (${second_key:-no key since})"; }
        break
      fi
      later "$(now)" "$last_time" $((25 + 60 * slow)) && { kill -KILL $pid; fail "the menu did not hide 25 s after the last key"; }
    done
    wait $timer
    [ -n "$second_key" ] || { kill -KILL $pid; fail "the menu hid before the second key"; }
    # Our own reader sees the same as netpbm's in a dump of each state.
    for state in shown hidden; do
      "$program_tool" image convert "$work/first-$state.tga" "$work/first.bmp" >/dev/null 2>&1
      ours=$(bmptopnm "$work/first.bmp" 2>/dev/null | pnmcut 680 150 230 350 | ppmtopgm | pamsumm -max -brief 2>/dev/null)
      theirs=$(tgatoppm "$work/first-$state.tga" 2>/dev/null | pnmcut 680 150 230 350 | ppmtopgm | pamsumm -max -brief 2>/dev/null)
      [ -n "$ours" ] && [ "$ours" = "$theirs" ] || { kill -KILL $pid; fail "the readers disagree ($state: $ours, $theirs)"; }
    done
    # The window is resized as a tiling window manager does it, and a key wakes the menu: the dumps take the
    # window's size, the frame's art reaches its far corner (the bottom bar's edge, where the window was bare beyond
    # the old picture), and the buttons show at their new place.
    window=$(xdotool search --sync --pid $pid 2>/dev/null | head -n 1)
    [ -n "$window" ] || { kill -KILL $pid; fail "no window of the run"; }
    width=1280
    height=960
    xdotool windowsize "$window" $width $height || { kill -KILL $pid; fail "the window was not resized"; }
    resize_time=$(now)
    # Keys keep the menu up meanwhile, so the wait bounds only a machine too busy to draw: a full test pass kept the
    # first dump of the new size more than 10 s away.
    until look resized; [ "$size" = "${width}x$height" ] && [ "$state" = shown ]; do
      $keys a
      later "$(now)" "$resize_time" $((60 * slow)) &&
        { kill -KILL $pid; fail "in the window resized to ${width}x$height, a ${size} dump ($state where the buttons now stand)"; }
    done
    # Where the buttons stood in the window's old size (the right edge of the old picture's frame lies under their new
    # place) only the dark background shows.
    set -- $(area resized 680 150 230 350)
    [ "$3" -le 40 ] || { kill -KILL $pid; fail "the buttons stand at their old place (grey up to $3)"; }
    set -- $(area resized 1040 790 230 160)
    [ $(($3 - $2)) -ge 20 ] || { kill -KILL $pid; fail "the window's far corner is bare (grey $2 to $3)"; }
    # "Exit" (250 x 56) stands 10 pixels into the menu's window and 330 below its top: a click at its middle asks
    # the question, and "y" answers it.
    xdotool mousemove --sync $((width - 364 + 10 + 125)) $((129 + 330 + 28)) click 1
    await "Screen 0 -> 8" $((100 * slow)) "the click on Exit at its new place did not ask the quit question"
    nap $pace
    $keys y
    i=0
    while kill -0 $pid 2>/dev/null; do
      rm -f "$shots"/*
      i=$((i + 1))
      [ $i -gt $((300 * slow)) ] && { kill -KILL $pid; fail "the quit question did not end the run"; }
      sleep 0.1
    done
    wait $pid
    status=$?
    pid=
    [ $status -eq 0 ] || fail "exit status $status, expected 0"
    [ "$(last_line)" = "End." ] || fail "last log line '$(last_line)', expected 'End.'"
    switches=$(grep -o "Screen [0-9]* -> [0-9]*" "$work/QovLog.txt" | tr '\n' ',')
    [ "$switches" = "Screen 15 -> 0,Screen 0 -> 8,Screen 8 -> 0," ] || fail "switches $switches"
    ;;
  pick-level)
    own_display
    sanitized_gl
    # The log is written line by line here, so each key waits for the page the one before it opened: a busy
    # machine (or the sanitizers) can take many seconds to start the game or to switch a page.
    start "$program" -Windowed -1024 -NoTitleBackground -LogFlush=on "-DBRoot=$data"
    await "Screen 15 -> 0"
    # The first key wakes the hidden menu.
    nap $pace
    $keys a
    nap $pace
    $keys s
    await "Screen 0 -> 1"
    nap $pace
    $keys e
    await "Screen 1 -> 2"
    nap $pace
    # The middle of the first of five level buttons: the page's window (640 x 460) is centred in 1024 x 768 and
    # the button (260 x 36) stands at (10, 140) in it.
    $keys click:332,312
    await "Level Easy/Easy1 loaded"
    stop_cleanly TERM
    expect_line "Screen 0 -> 1 (back stack: 0)"
    expect_line "Screen 1 -> 2 (back stack: 0,1)"
    expect_line "Screen 2 -> 12 (back stack: 0,1,2)"
    expect_line "Level Easy/Easy1 loaded"
    profile=$("$program_tool" profile show --data "$data" --profile Default) || fail "qovtool profile show failed"
    echo "$profile" | grep -qx "checksum: ok" || fail "profile: $profile"
    echo "$profile" | grep -qx "progress: 101 201 301 401" || fail "profile: $profile"
    ;;
  overlays)
    own_display
    sanitized_gl
    # The checks judge the statistics' text and the overlay of the sky's key frames, not the world behind them:
    # under the sanitizers, where the software renderer draws every pixel on the game's own thread, the sample level
    # runs without its ground and scenery (a copy of the level; the sky, which the overlay edits, stays).
    if [ -n "${ASAN_OPTIONS:-}" ]; then
      rm -f "$data/Levels" && cp -r "$2/Levels" "$data/Levels" || fail "the bare level's copy"
      sed -i -e '/^\tNode(keeperhouse)$/,/^\t}$/d' -e '/^\tNode([a-z]*) { Position = [^}]* }$/d' \
        -e '/^\tNode(ground) { }$/d' "$data/Levels/Samples/Crossing.level" || fail "the bare level's copy"
    fi
    shots=$work/shots
    mkdir "$shots"
    # Every 10th frame is dumped; under the sanitizers, where frames are slower, every 2nd: each picture below
    # then waits for some 6 frames instead of 30, and the second new dump is still a frame begun after the input.
    step=10
    [ "$pace" -gt 1 ] && step=2
    start "$program" -Windowed -1024 -NoForces -showStats -Keyframes -lockFPS=20 -LogFlush=on -Pack=Samples \
      -Level=Crossing "-DBRoot=$data" -DumpStart=0 -DumpStep=$step "-ScreenDumpFile=$shots/shot"
    await "Screen 0 -> 3" $((300 * slow)) "the editor did not open"
    window=$(xdotool search --sync --pid $pid 2>/dev/null | head -n 1)
    [ -n "$window" ] || { kill -KILL $pid; fail "no window of the run"; }
    xdotool windowfocus --sync "$window" || { kill -KILL $pid; fail "the window did not take the focus"; }
    # A frame drawn after what came before: the dumps so far go, and of the new ones the second is taken, whole
    # once a third has begun.
    fresh() {
      rm -f "$shots"/*.tga
      i=0
      until [ "$(ls "$shots" | wc -l)" -ge 3 ]; do
        i=$((i + 1))
        [ $i -gt $((600 * slow)) ] && { kill -KILL $pid; fail "no frames were dumped"; }
        sleep 0.1
      done
      cp "$shots/$(ls "$shots" | sort | sed -n 2p)" "$work/$1.tga"
    }
    # Pixels of a rectangle (x y width height) of a dump, as "r g b" lines, by netpbm's reader or by ours.
    pixels() {
      if [ "$2" = ours ]; then
        "$program_tool" image convert "$1" "$work/pixels.bmp" >/dev/null 2>&1
        bmptopnm "$work/pixels.bmp" 2>/dev/null
      else
        tgatoppm "$1" 2>/dev/null
      fi | rgb_rows $3 $4 $5 $6
    }
    # The statistics' text: white pixels where its second line (the polygons per second) begins, below the editor's
    # top bar.
    white() { pixels "$1" "$2" 150 34 400 14 | awk '$1 >= 235 && $2 >= 235 && $3 >= 235 { n++ } END { print n + 0 }'; }
    # The overlay's columns about time 0.9 of the day (x = 40 + 0.9 x 500) over its height: the mean brightness.
    column() { pixels "$1" "$2" 487 60 5 220 | awk '{ s += $1 + $2 + $3 } END { printf "%d\n", s / NR }'; }
    fresh before
    for reader in theirs ours; do
      [ "$(white "$work/before.tga" $reader)" -gt 100 ] || { kill -KILL $pid; fail "no statistics text ($reader)"; }
    done
    $keys Control_L+F10
    fresh hidden
    [ "$(white "$work/hidden.tga" theirs)" -lt 10 ] || { kill -KILL $pid; fail "Ctrl + F10 left the statistics"; }
    $keys Control_L+F10
    fresh shown
    [ "$(white "$work/shown.tga" theirs)" -gt 100 ] || { kill -KILL $pid; fail "Ctrl + F10 did not bring them back"; }
    # The game reads Ctrl once a frame, after the frame's events: Ctrl is down a whole frame before the click and
    # stays down a frame after it. Under the sanitizers a frame of this run takes seconds (4.5 s on a busy machine).
    XKEYS_HOLD=$(awk -v p="$pace" 'BEGIN { print (p > 1 ? 1.5 * p : 0.5) }') $keys Control_L+click3:490,150
    fresh inserted
    for reader in theirs ours; do
      a=$(column "$work/shown.tga" $reader)
      b=$(column "$work/inserted.tga" $reader)
      [ "$b" -gt $((a + 20)) ] || { kill -KILL $pid; fail "no key line at time 0.9 ($reader: $a, then $b)"; }
    done
    stop_cleanly TERM
    ;;
  simulate-e2e)
    own_display
    sanitized_gl
    . "$(dirname "$0")/replay-check.sh"
    solutions=$(dirname "$2")/TestData/Solutions
    mkdir -p "$data/Profiles/Default/Easy"
    cp "$solutions/Easy/Easy1.level" "$data/Profiles/Default/Easy/" || fail "no reference design of Easy1"
    sanitized_bare_levels "$2" "$data/Profiles/Default/Easy/Easy1.level"
    start "$program" -Windowed -1024 -NoForces -SaveAsText -NoReflection -lockFPS=50 -LogFlush=on -Profile=Default \
      -Pack=Easy -Level=Easy1 -Simulate "-DBRoot=$data" -DumpStart=40 -DumpEnd=40 "-ScreenDumpFile=$work/shot"
    i=0
    until grep -q -- "-> 4" "$work/QovLog.txt"; do
      i=$((i + 1))
      [ $i -gt $((100 * slow)) ] && { kill -KILL $pid; fail "no switch to the load test"; }
      sleep 0.1
    done
    pass_load_test Easy1
    shot=$(ls "$work"/shot*.tga 2>/dev/null | head -n 1)
    [ -n "$shot" ] || { kill -KILL $pid; fail "no frame was dumped"; }
    # The 3-D view above the panel, by netpbm's reader and by ours: its darkest and brightest grey.
    view() { pnmcut 0 60 1024 540 | ppmtopgm > "$work/view.pgm"; echo "$(pamsumm -min -brief "$work/view.pgm") $(pamsumm -max -brief "$work/view.pgm")"; }
    theirs=$(tgatoppm "$shot" 2>/dev/null | view)
    "$program_tool" image convert "$shot" "$work/shot.bmp" >/dev/null 2>&1
    ours=$(bmptopnm "$work/shot.bmp" 2>/dev/null | view)
    [ "$theirs" != " " ] && [ "$theirs" = "$ours" ] || { kill -KILL $pid; fail "the readers disagree: '$theirs' '$ours'"; }
    set -- $theirs
    [ "$1" != "$2" ] || { kill -KILL $pid; fail "the 3-D view is one shade ($1)"; }
    $keys Escape
    await "Screen 4 -> 0" $((100 * slow)) "Esc did not leave the load test"
    stop_cleanly TERM
    profile=$("$program_tool" profile show --data "$data" --profile Default) || fail "qovtool profile show failed"
    echo "$profile" | grep -q "^progress: .*\b102\b" || fail "profile: $profile"
    replay_check "$program_tool" "$data" Easy1 "$(grep "Test started: Easy1" "$work/QovLog.txt")" \
      "$(grep "Test passed: Easy1" "$work/QovLog.txt")" || fail "the replay differs"
    ;;
  unsaved-progress|unreadable-progress)
    # The profile's file cannot be replaced once the game read it (its folder may not be written, as on a full
    # disk; the file still reads as it was, so only the write fails), or cannot be read again at the save (a pipe
    # in its place, which keeps out root too): what another game wrote into it may be there, so it is left alone.
    # Easy1's reference design passes (its world bare: only the page over it is judged): a message box over the
    # load test says the progress could not be saved; Ok closes it. Once the folder may be written again, the end
    # of the run writes the unlock; the pipe stays. Root, whom a folder's mode does not keep out, runs the game as
    # "nobody" for the folder's mode to bind.
    dumping_display
    mkdir -p "$data/Profiles/Default/Easy"
    if [ $case = unsaved-progress ] && [ "$(id -u)" = 0 ]; then
      command -v setpriv >/dev/null || fail "needs setpriv to run the game as an account a folder's mode binds"
      chown -R 65534:65534 "$work" || fail "the run's folder for nobody"
      guard="setpriv --reuid=65534 --regid=65534 --clear-groups $guard"
    fi
    cp "$(dirname "$2")/TestData/Solutions/Easy/Easy1.level" "$data/Profiles/Default/Easy/" || fail "no reference design of Easy1"
    bare_levels "$2" "$data/Profiles/Default/Easy/Easy1.level"
    start "$program" -Windowed -1024 -NoForces -SaveAsText -NoReflection -lockFPS=50 -LogFlush=on -Profile=Default \
      -Pack=Easy -Level=Easy1 -Simulate "-DBRoot=$data" -DumpStart=0 -DumpStep=$step "-ScreenDumpFile=$shots/shot"
    await "Screen 0 -> 4" $((900 * slow)) "no switch to the load test"
    profile=$data/Profiles/Default/Default.cfg
    if [ $case = unsaved-progress ]; then
      chmod a-w "$data/Profiles/Default" || fail "the profile's folder kept from writing"
    else
      cp "$profile" "$work/Default.cfg" && rm -f "$profile" && mkfifo "$profile" || fail "the pipe in the profile file's place"
    fi
    # Dumps up to the test's end are of no use.
    pass_load_test Easy1
    if [ $case = unsaved-progress ]; then
      expect_line 'Default.cfg" could not be written'
    else
      expect_line 'Default.cfg" is there but could not be opened'
      expect_line 'it is left as it is, and the progress is not written over it'
    fi
    await "Screen 4 -> 8" $((100 * slow)) "no message over the load test"
    picture message
    # The box (292 x 76) centred in the window: white letters on its fill in the text's line, its fill even below.
    set -- $(area message 376 357 270 18)
    [ $(($3 - $2)) -ge 100 ] || { kill -KILL $pid; fail "no text in the message box (grey $2 to $3)"; }
    text=$1
    set -- $(area message 372 386 170 28)
    [ $(($3 - $2)) -le 12 ] || { kill -KILL $pid; fail "no message box's fill (grey $2 to $3)"; }
    # Ok (88 x 24) at the box's lower right.
    xdotool mousemove --sync 605 400 click 1
    await "Screen 8 -> 4" $((100 * slow)) "Ok did not close the message"
    picture closed
    set -- $(area closed 376 357 270 18)
    [ "$1" != "$text" ] || { kill -KILL $pid; fail "the message box stayed"; }
    # The profiles page opened and left while the file still refuses the unlock: it names the profile, asks
    # nothing, and the unlock stays with the game.
    $keys Escape
    await "Screen 4 -> 0" $((100 * slow)) "Esc did not leave the load test"
    nap $pace
    open_from_menu p "Screen 0 -> 5" "the profiles page"
    settled profiles names_default
    $keys Escape
    await "Screen 5 -> 0" $((100 * slow)) "Esc did not leave the profiles page"
    grep -q "Screen 5 -> 8" "$work/QovLog.txt" && { kill -KILL $pid; fail "a message over the profiles page"; }
    if [ $case = unsaved-progress ]; then
      chmod u+w "$data/Profiles/Default"
    else
      [ -p "$profile" ] || { kill -KILL $pid; fail "the unreadable profile file was replaced"; }
      # The file reads again (as it was before the pipe) while the game runs: its end writes the unlock, and the
      # next start shows Easy2 open in the picker.
      rm -f "$profile" && cp "$work/Default.cfg" "$profile" || { kill -KILL $pid; fail "the profile file put back"; }
    fi
    stop_cleanly TERM
    shown=$("$program_tool" profile show --data "$data" --profile Default) || fail "qovtool profile show failed"
    echo "$shown" | grep -q "^progress: .*\b102\b" || fail "the unlock was not written at the end: $shown"
    if [ $case = unreadable-progress ]; then
      mv "$work/QovLog.txt" "$work/QovLog-first.txt"
      start "$program" -Windowed -1024 -NoForces -NoTitleBackground -lockFPS=50 -LogFlush=on "-DBRoot=$data" \
        -DumpStart=0 -DumpStep=$step "-ScreenDumpFile=$shots/shot"
      await "Screen 15 -> 0"
      picker_easy2 unlocked "after the start"
      stop_cleanly TERM
    fi
    ;;
  loadtest-view)
    own_display
    sanitized_gl
    tool=$program_tool
    [ -f "$(dirname "$2")/TestData/Solutions/Easy/Easy1.level" ] || fail "no reference design of Easy1"
    design=$work/Easy1.level
    cp "$(dirname "$2")/TestData/Solutions/Easy/Easy1.level" "$design"
    sanitized_bare_levels "$2" "$design"
    mkdir -p "$data/Profiles/Default/Easy"
    # dump NAME OPTION...: the load test's 40th frame as NAME.ppm, read by netpbm.
    dump() {
      name=$1
      shift
      rm -f "$work/QovLog.txt"
      start "$program" -Windowed -1024 -NoForces -lockFPS=50 -LogFlush=on -Profile=Default -Pack=Easy -Level=Easy1 \
        -Simulate "-DBRoot=$data" -DumpStart=40 -DumpEnd=40 "-ScreenDumpFile=$work/$name" "$@"
      await "Screen 0 -> 4" $((900 * slow)) "no switch to the load test ($name)"
      i=0
      until shot=$(ls "$work/$name"*.tga 2>/dev/null | head -n 1) && [ -n "$shot" ] && tgatoppm "$shot" > "$work/$name.ppm" 2>/dev/null; do
        i=$((i + 1))
        [ $i -gt $((600 * slow)) ] && { kill -KILL $pid; fail "no frame dumped ($name)"; }
        sleep 0.1
      done
      stop_cleanly TERM
    }
    pixel() { pamcut -left "$2" -top "$3" -width 1 -height 1 "$work/$1.ppm" | pnmtoplainpnm | tail -n 1 | tr -s ' \n' ' '; }
    cp "$design" "$data/Profiles/Default/Easy/"
    dump bridge
    dump plain-water -NoReflection
    rm -f "$data/Profiles/Default/Easy/Easy1.level"
    dump empty -NoReflection
    # The members the load test shows (types below 20: deck-carrying, normal and cross members), by their ends.
    cp "$design" "$data/Profiles/Default/Easy/"
    "$tool" loadtest --data "$data" --profile Default --pack Easy --level Easy1 --steps 0 --dump > "$work/design.txt" \
      || fail "qovtool loadtest did not run"
    awk '$1 == "point" { x[$2] = $3; y[$2] = $4; z[$2] = $5 }
         $1 == "link" && $5 < 20 { printf "project %.4f %.4f %.4f\n", (x[$3] + x[$4]) / 2, (y[$3] + y[$4]) / 2, (z[$3] + z[$4]) / 2 }' \
      "$work/design.txt" > "$work/project.txt"
    sed 's/^project /sight /' "$work/project.txt" > "$work/sight.txt"
    awk '$1 == "link" && $5 < 20 { print $5 }' "$work/design.txt" > "$work/codes.txt"
    members=$(wc -l < "$work/project.txt")
    [ "$members" -ge 10 ] || fail "only $members members listed"
    # Two points a little either side of each member's middle, for its paint where a nearer member crosses it there.
    awk '$1 == "point" { x[$2] = $3; y[$2] = $4; z[$2] = $5 }
         $1 == "link" && $5 < 20 { for (f = 0.35; f < 0.7; f += 0.3)
           printf "project %.4f %.4f %.4f\n", x[$3] + f * (x[$4] - x[$3]), y[$3] + f * (y[$4] - y[$3]), z[$3] + f * (z[$4] - z[$3]) }' \
      "$work/design.txt" > "$work/project-sides.txt"
    { echo 'until "-> 4" 2000'; echo "frame 40"; cat "$work/project.txt" "$work/project-sides.txt" "$work/sight.txt"; } |
      "$tool" game run --data "$data" --option -Profile=Default --option -Pack=Easy --option -Level=Easy1 \
        --option -Simulate - > "$work/all-screen.txt" 2>&1
    grep '^screen ' "$work/all-screen.txt" | head -n "$members" > "$work/screen.txt"
    grep '^screen ' "$work/all-screen.txt" | tail -n +$((members + 1)) | paste -d' ' - - > "$work/sides.txt"
    grep '^sight ' "$work/all-screen.txt" | cut -d' ' -f2 > "$work/sights.txt"
    [ "$(grep -c '^screen ' "$work/all-screen.txt")" -eq $((3 * members)) ] &&
      [ "$(wc -l < "$work/sights.txt")" -eq "$members" ] ||
      fail "the members were not projected: $(tail -n 3 "$work/all-screen.txt")"
    grep '^screen ' "$work/screen.txt" | while read -r _ x y; do
      [ "$x" -ge 0 ] && [ "$x" -lt 1024 ] && [ "$y" -ge 0 ] && [ "$y" -lt 768 ] || { echo "off"; continue; }
      [ "$(pixel plain-water "$x" "$y")" != "$(pixel empty "$x" "$y")" ] || echo "unseen $x $y"
    done > "$work/members.txt"
    grep -q . "$work/members.txt" && fail "members not drawn: $(tr '\n' ' ' < "$work/members.txt")"
    # Each member shows its material's paint: iron (codes 2 and 12) reddish brown, steel (3 and 13) slate blue, at
    # its middle or, only where a nearer member crosses it there (qovtool's sight says so), at one of the two
    # points beside it.
    painted() {
      [ "$2" -ge 0 ] && [ "$2" -lt 1024 ] && [ "$3" -ge 0 ] && [ "$3" -lt 768 ] || return 1
      set -- "$1" $(pixel plain-water "$2" "$3")
      case $1 in
        2|12) [ "$2" -gt "$4" ] ;;
        3|13) [ "$4" -gt "$2" ] ;;
      esac
    }
    paste -d' ' "$work/codes.txt" "$work/sights.txt" "$work/screen.txt" "$work/sides.txt" |
      while read -r code sight _ x y _ x1 y1 _ x2 y2; do
        [ "$x" -ge 0 ] && [ "$x" -lt 1024 ] && [ "$y" -ge 0 ] && [ "$y" -lt 768 ] || continue
        painted "$code" "$x" "$y" ||
          { [ "$sight" = member ] && { painted "$code" "$x1" "$y1" || painted "$code" "$x2" "$y2"; }; } ||
          echo "$code ($sight) at $x $y: $(pixel plain-water "$x" "$y")"
      done > "$work/paint.txt"
    grep -q . "$work/paint.txt" && fail "members not in their paint: $(tr '\n' ' ' < "$work/paint.txt")"
    # Land left of the river inside the reflection's corner rectangle: the same with and without the reflection.
    for name in bridge plain-water; do
      pamcut -left 0 -top 80 -width 300 -height 420 "$work/$name.ppm" > "$work/$name-corner.ppm"
    done
    corner=$(pamarith -difference "$work/bridge-corner.ppm" "$work/plain-water-corner.ppm" | ppmtopgm | pamsumm -max -brief)
    [ "$corner" -le 8 ] || fail "the reflection shows in the frame's corner (difference $corner)"
    # The panels over the 3-D view hide what is behind them: the control panel (0, 606, 1024 x 128), whose upper
    # half the view reaches, and the cost frame (185, 3, 654 x 29) at the top. Over the level's world, and over
    # the same level without its ground, grass and haze (the sky, which sets the time of day the panel shows,
    # kept), their pixels are the same, while the view just above the control panel differs. Under the
    # sanitizers the level is bare already: the normal pass judges the panels.
    if [ -z "${ASAN_OPTIONS:-}" ]; then
      bare_levels -KeepSky "$2" "$design" "$data/Profiles/Default/Easy/Easy1.level"
      dump bare -NoReflection
      # differ NAME X Y W H: the largest difference of grey between the world's picture and the bare one there.
      differ() {
        for picture in plain-water bare; do
          pamcut -left "$2" -top "$3" -width "$4" -height "$5" "$work/$picture.ppm" > "$work/$picture-$1.ppm"
        done
        pamarith -difference "$work/plain-water-$1.ppm" "$work/bare-$1.ppm" | ppmtopgm | pamsumm -max -brief
      }
      above=$(differ above 0 566 1024 40)
      [ "$above" -ge 40 ] || fail "the bare level's view is the world's (difference $above above the panel)"
      panel=$(differ panel 0 606 1024 128)
      [ "$panel" -eq 0 ] || fail "the world shows through the control panel (difference $panel)"
      cost=$(differ cost 185 3 654 29)
      [ "$cost" -eq 0 ] || fail "the world shows through the cost frame (difference $cost)"
    fi
    ;;
  pages)
    # As a player meets the pages, under an X server at 1024 x 768, by quick clicks (move, press and release at
    # once) at the centres of the buttons, judged on the game's own screen dumps read by netpbm's reader:
    # the Medium pack's picker title reads the same before and after the Easy pack's was shown in its place; the
    # first Easy level opens in the editor, whose top bar leaves the 3-D view bare beside "Test", and whose "Test"
    # opens the load test; no part of the editor's material panel shows on the load test; the load test's "Edit"
    # goes back to the editor.
    start_paged
    # locked_title_reads NAME: the Medium pack's second level, locked on a fresh profile, shows its title: dark
    # letters on the button's plate, not a darkened button that is all one shade. The pack's six buttons stand 40
    # pixels apart from (10, 120) in the picker's window (640 x 460, centred in 1024 x 768); the title starts 40
    # pixels into the second.
    locked_title_reads() {
      set -- $(area "$1" 244 322 180 20)
      [ $(($3 - $2)) -ge 50 ] || { why="a locked level's title does not read (grey $2 to $3)"; return 1; }
    }
    same_title() {
      set -- "$(area medium-first 212 160 600 50)" "$(area "$1" 212 160 600 50)"
      [ "$1" = "$2" ] || { why="the picker's title differs after the Easy pack's was shown: $1 / $2"; return 1; }
    }
    # rgb NAME X Y W H: the rectangle's mean red, green and blue, whole numbers.
    rgb() { for channel in 0 1 2; do pnmcut "$2" "$3" "$4" "$5" "$work/$1.ppm" | pamchannel $channel | pamsumm -mean -brief; done |
            awk '{printf "%d ", $1 + 0.5}'; }
    # green NAME X Y W H: the ground there is green: its mean green above its mean red and blue.
    green() { set -- $(rgb "$@"); [ "$2" -gt "$1" ] && [ "$2" -gt "$3" ]; }
    open_map_packs
    # The pack buttons (250 x 48) stand 56 pixels apart in the window centred at (202, 184): Easy, then Medium.
    click 337 380 "Screen 1 -> 2" 1
    settled medium-first locked_title_reads
    # "Back" (110 x 32) at (510, 382) in the picker's window (640 x 460) centred in 1024 x 768.
    click 756 581 "Screen 2 -> 1" 1
    click 337 324 "Screen 1 -> 2" 2 "the Easy pack's picker did not open"
    click 756 581 "Screen 2 -> 1" 2 "Back did not leave the Easy pack's picker"
    click 337 380 "Screen 1 -> 2" 3 "the Medium pack's picker did not open again"
    # The title line of the picker's window.
    settled medium-again same_title
    click 756 581 "Screen 2 -> 1" 3 "Back did not leave the Medium pack's picker"
    click 337 324 "Screen 1 -> 2" 4 "the Easy pack's picker did not open again"
    # The first level button (260 x 36) at (10, 140) in the picker's window.
    click 332 312 "Screen 12 -> 3" 1
    picture editor
    # Between the cost frame's right end and the Test plate (806, 34, 34 x 18) nothing of the page stands over the
    # 3-D view: its grey there is that of the view beside it (766, 34), within a tenth. A translucent plate over it
    # darkens it by a sixth while the page fades in and by a third once it rests.
    beside=$(area editor 766 34 34 18 | awk '{print $1}')
    under=$(area editor 806 34 34 18 | awk '{print $1}')
    [ $(( (under - beside) * 10 )) -le "$beside" ] && [ $(( (beside - under) * 10 )) -le "$beside" ] ||
      { kill -KILL $pid; fail "a picture stands over the 3-D view left of Test (grey sum $under, beside it $beside)"; }
    # The editor keeps the colours of what it draws after its guide plane, the translucent dark grid standing in the
    # design plane: the ground in front of the plane and behind it (darkened by it) is green, and the bare material
    # panel below is the load test's panel colour, read after the load test's picture.
    green editor 150 430 200 120 || { kill -KILL $pid; fail "the ground before the guide plane is not green: $(rgb editor 150 430 200 120)"; }
    green editor 100 120 200 100 || { kill -KILL $pid; fail "the ground behind the guide plane is not green: $(rgb editor 100 120 200 100)"; }
    # "Test" (170 x 50) at (844, 4).
    click 929 29 "Screen 3 -> 4" 1 "a click at the middle of Test did not open the load test"
    picture loadtest
    # Where the editor's material panel stood (20, 46, 260 x 70) the load test shows its 3-D view alone: the level's
    # sky and ground there are within a few grey levels, where the panel's frame and text are far brighter.
    set -- $(area loadtest 24 50 252 62)
    [ $(($3 - $2)) -lt 40 ] || { kill -KILL $pid; fail "the editor's material panel shows on the load test (grey $2 to $3)"; }
    # The panel's controls are there to be seen: the speed slider's groove and thumb stand out of the panel (above
    # the 3-D view's lower edge, which the other sliders straddle), and the earthquake box has its label: white
    # text far brighter than the bare panel beside it.
    set -- $(area loadtest 305 646 80 16)
    [ $(($3 - $2)) -ge 60 ] || { kill -KILL $pid; fail "the speed slider does not show (grey $2 to $3)"; }
    label=$(area loadtest 688 618 90 22 | awk '{print $3}')
    bare=$(area loadtest 785 618 30 22 | awk '{print $3}')
    [ $((label - bare)) -ge 50 ] || { kill -KILL $pid; fail "the earthquake box has no label (grey $label by $bare)"; }
    # The strength's label (660, 44, 75 x 24 in the panel) ends with a whole "h": its right stem, the text's last
    # two columns of ink (730 and 731), is as bright as white text, and the panel just right of it bare.
    stem=$(area loadtest 730 652 2 20 | awk '{print $3}')
    bare=$(area loadtest 733 652 2 20 | awk '{print $3}')
    [ $((stem - bare)) -ge 50 ] || { kill -KILL $pid; fail "the h of Strength has no right stem (grey $stem by $bare)"; }
    # Between the material row and the buttons of the editor's panel (565, 645, 60 x 12), bare in both pages.
    [ "$(rgb editor 565 645 60 12)" = "$(rgb loadtest 565 645 60 12)" ] ||
      { kill -KILL $pid; fail "the editor's panel is $(rgb editor 565 645 60 12), the load test's $(rgb loadtest 565 645 60 12)"; }
    # The ground the guide plane stands over is darker in the editor than on the load test.
    behind=$(area editor 100 120 200 100 | awk '{print $1}')
    bare=$(area loadtest 100 120 200 100 | awk '{print $1}')
    [ "$behind" -lt "$bare" ] || { kill -KILL $pid; fail "no guide plane darkens the ground (grey sum $behind, $bare without it)"; }
    # "Edit" (170 x 50) at (5, 4).
    click 90 29
    await "Screen 4 -> 3" $((300 * slow)) "a click at the middle of Edit did not leave the load test"
    stop_cleanly TERM
    ;;
  panels)
    # Panels and hints that stand over one another, under an X server at 1024 x 768, judged on the game's own
    # screen dumps read by netpbm's reader. Tutorial1 in the editor: its note leaves the cost bar bare and its text
    # window the material panel. Easy1: the help page's card is opaque, ends above the material panel, which the
    # page leaves as it was, and holds a readable Back that leads back; the files page's Save label is drawn at
    # a readable size; the load test's view popup shows its icons above its label, not over it.
    dumping_display
    run() {
      rm -f "$work/QovLog.txt" "$shots"/*
      start "$program" -Windowed -1024 -NoForces -lockFPS=50 -LogFlush=on "-DBRoot=$data" -DumpStart=0 -DumpStep=$step \
        "-ScreenDumpFile=$shots/shot" "$@"
      await "Screen 0 -> 3" $((600 * slow)) "the editor did not open"
      window=$(xdotool search --sync --pid $pid 2>/dev/null | head -n 1)
      [ -n "$window" ] || { kill -KILL $pid; fail "no window of the run"; }
      xdotool windowfocus --sync "$window" mousemove --sync 60 300 || { kill -KILL $pid; fail "the window did not take the focus"; }
    }
    # flat NAME X Y W H: the rectangle is one even shade (its greys within 6 levels).
    flat() { set -- $(area "$@"); [ $(($3 - $2)) -le 6 ]; }
    # rows NAME X Y W H GREY: how many of the rectangle's rows hold a pixel at least that bright.
    rows() {
      pnmcut "$2" "$3" "$4" "$5" "$work/$1.ppm" | ppmtopgm | pnmtoplainpnm |
        awk -v w="$4" -v g="$6" 'NR > 3 { for (k = 1; k <= NF; k++) { r = int(n / w); n++; if ($k >= g && !(r in hit)) { hit[r]; c++ } } }
                                 END { print c + 0 }'
    }
    # The cost frame (185, 3, 654 x 29) between "Cost" and "Budget", and the material panel's top (606) above
    # its plates, where the text window's 800 pixels stand above it.
    note_shown() { [ "$(rows "$1" 220 40 580 50 200)" -ge 8 ] || { why="no tutorial note below the cost bar"; return 1; }; }
    run -Pack=Tutorial -Level=Tutorial1
    settled tutorial note_shown
    flat tutorial 300 6 260 22 || { kill -KILL $pid; fail "the tutorial's note covers the cost bar ($(area tutorial 300 6 260 22))"; }
    set -- $(area tutorial 300 606 280 2)
    [ $(($3 - $2)) -le 6 ] && [ "$2" -ge 80 ] || { kill -KILL $pid; fail "the tutorial's text covers the material panel's edge (grey $2 to $3)"; }
    stop_cleanly TERM

    run -Pack=Easy -Level=Easy1
    # steady NAME: the rectangle $still is the same as in the picture before: what fades in there has come.
    steady() {
      set -- "$(area "$1" $still)"
      [ "$1" = "$(cat "$work/steady" 2>/dev/null)" ] && return 0
      echo "$1" > "$work/steady"
      return 1
    }
    still="0 606 1024 128"
    settled editor steady
    $keys F1
    await "Screen 3 -> 10"
    # The card (92, 170, 840 x 428): the blank lower left of its left column is its own dark fill, whatever the 3-D
    # view behind it shows; Back (110 x 32 at 792, 550) has bright letters on a dark plate.
    card_rests() { flat "$1" 130 380 320 160 || { why="the help card is not opaque ($(area "$1" 130 380 320 160))"; return 1; }; }
    settled help card_rests
    set -- $(area help 130 380 320 160)
    [ "$3" -le 40 ] || { kill -KILL $pid; fail "the help card is not dark ($*)"; }
    set -- $(area help 800 554 94 24)
    [ "$3" -ge 200 ] && [ "$2" -le 80 ] || { kill -KILL $pid; fail "Back does not read (grey $2 to $3)"; }
    # The material panel (0, 606, 1024 x 162) is as the editor showed it: nothing of the help page stands over it.
    [ "$(area help 0 606 1024 128)" = "$(area editor 0 606 1024 128)" ] ||
      { kill -KILL $pid; fail "the help page stands over the material panel"; }
    click 847 566
    await "Screen 10 -> 3" $((300 * slow)) "a click at the middle of Back did not leave the help page"
    xdotool mousemove --sync 60 300
    $keys F9
    await "Screen 3 -> 7"
    # The Save plate (250 x 56 at 230, 444 in the window of 760 x 520 centred in 1024 x 768): its label's letters
    # (20 pixels high and more with "g") stand at least 15 rows high at rest.
    label_reads() { [ "$(rows "$1" 362 568 250 56 160)" -ge 15 ] || { why="the Save label is $(rows "$1" 362 568 250 56 160) rows high"; return 1; }; }
    settled files label_reads
    $keys Escape
    await "Screen 7 -> 3"
    $keys t
    await "Screen 3 -> 4"
    still="398 614 204 34"
    settled closed steady
    # "btnUpView" opens the view popup above the panel's "View" label (390, 612, 220 x 40); its two icons (48 x 48)
    # stand centred above it.
    click 530 671
    icons_shown() { flat "$1" 398 540 60 60 || { why="the view popup did not open ($(area "$1" 398 540 60 60))"; return 1; }; }
    settled open icons_shown
    [ "$(area open 398 614 204 34)" = "$(area closed 398 614 204 34)" ] ||
      { kill -KILL $pid; fail "the view popup covers its label ($(area open 398 614 204 34) by $(area closed 398 614 204 34))"; }
    stop_cleanly TERM
    ;;
  # ---- the editor as a player meets it: its anchors, keys, views and preview
  anchors)
    dumping_display
    # The levels keep their ground and sky under the sanitizers too: the markers' colour is judged in their light.
    step=10
    [ "$pace" -gt 1 ] && step=2
    anchor_places
    for level in $first_levels; do
      open_editor "$level"
      # The anchors, from the level file, projected through the editor's camera at the same frame.
      anchors=$(wc -l < "$places/$name.anchors")
      [ "$anchors" -ge 4 ] || fail "only $anchors anchors in $name"
      cp "$places/$name.opening" "$work/screen.txt" || fail "no places of the anchors of $name"
      [ "$(grep -c '^screen ' "$work/screen.txt")" -eq "$anchors" ] ||
        fail "the anchors of $name were not projected: $(tail -n 3 "$work/screen.txt")"
      # Each anchor's pixel and whether the land hides it: one low on the near wall of a gap has no spot to show.
      grep -E '^(screen|sight) ' "$work/screen.txt" | paste -d' ' - - > "$work/anchors.txt"
      [ "$(grep -c ' sight clear$' "$work/anchors.txt")" -ge 4 ] ||
        fail "fewer than four anchors of $name in sight: $(tr '\n' ' ' < "$work/anchors.txt")"
      # Orange pixels (red well above green, green well above blue, in the marker's sunlit and shaded sides alike)
      # in the 9 x 9 pixels about each anchor in sight. The markers' meshes load behind the page: under the
      # sanitizers they can come several dumps after the editor, so a few dumps are tried.
      tries=0
      while :; do
        second_new_dump "$shots" "$work/$name.ppm" "$name"
        grep ' sight clear$' "$work/anchors.txt" | while read -r _ x y _; do
          [ "$x" -ge 4 ] && [ "$x" -lt 1020 ] && [ "$y" -ge 4 ] && [ "$y" -lt 677 ] || { echo "off $x $y"; continue; }
          n=$(count_pixels '$1 >= 60 && $1 >= $2 + 30 && $2 >= $3 + 15' $((x - 4)) $((y - 4)) 9 9 "$work/$name.ppm")
          [ "$n" -ge 6 ] || echo "$x,$y ($n)"
        done > "$work/unseen.txt"
        grep -q . "$work/unseen.txt" || break
        tries=$((tries + 1))
        [ $tries -ge 8 ] && { kill -KILL $pid; fail "anchors of $name without their marker: $(tr '\n' ' ' < "$work/unseen.txt")"; }
      done
      # Hard1's landscape ends in sight left of the canyon: beside the far ground's border at window column 256
      # the sky shows down to row 105. The wholly fogged ground and the sky beside it must be one colour there,
      # not a grey block's edge against a bluer sky.
      if [ "$name" = Hard1 ]; then
        sky=$(mean_rgb 242 72 12 24 "$work/$name.ppm")
        ground=$(mean_rgb 259 72 12 24 "$work/$name.ppm")
        echo "$sky $ground" | awk '{ for (i = 1; i <= 3; i++) if ($i - $(i + 3) > 6 || $(i + 3) - $i > 6) exit 1 }' ||
          { kill -KILL $pid; fail "the far ground of $name ends in an edge against the sky: $sky beside $ground"; }
      fi
      stop_cleanly TERM
    done
    ;;
  wheel-in)
    # The wheel turned all the way in over the editor's opening view of every pack's first level ends at the near
    # edge of the gap: qovtool game run turns it the same and finds the edge's two road anchors in the view and in
    # sight, and a dump of the game shows each one's orange ball above its pixel (the dumps read by netpbm).
    dumping_display
    step=10
    [ "$pace" -gt 1 ] && step=2
    anchor_places
    for level in $first_levels; do
      open_editor "$level"
      window=$(xdotool search --sync --pid $pid 2>/dev/null | head -n 1)
      [ -n "$window" ] || { kill -KILL $pid; fail "no window of the run"; }
      # Sixty notches: from the farthest opening view a dozen more than reach the nearest zoom.
      xdotool windowfocus --sync "$window" mousemove --sync 512 300 click --repeat 60 --delay 20 4 ||
        { kill -KILL $pid; fail "xdotool could not turn the wheel"; }
      # The road anchors (height 0) of the gap's near edge (the least x), from the level file.
      cp "$places/$name.edge" "$work/edge.txt" || { kill -KILL $pid; fail "no near edge of $name"; }
      [ "$(wc -l < "$work/edge.txt")" -eq 2 ] && [ "$(cut -d' ' -f1 "$work/edge.txt" | sort -u | wc -l)" -eq 1 ] ||
        { kill -KILL $pid; fail "no near edge's anchor pair in $name: $(tr '\n' ' ' < "$work/edge.txt")"; }
      cp "$places/$name.wheel" "$work/screen.txt" || { kill -KILL $pid; fail "no places of $name's edge after the wheel"; }
      grep -E '^(screen|sight) ' "$work/screen.txt" | paste -d' ' - - > "$work/edge-seen.txt"
      [ "$(grep -c '^screen [0-9]* [0-9]* sight clear$' "$work/edge-seen.txt")" -eq 2 ] ||
        { kill -KILL $pid; fail "the near edge's anchors of $name after the wheel: $(tr '\n' ' ' < "$work/edge-seen.txt") $(tail -n 2 "$work/screen.txt")"; }
      # Orange (red well above green, green well above blue) over most of a 40 x 40 square just above each
      # anchor's pixel, where its ball stands on its white foot. The camera glides to the nearest zoom over some
      # frames: a few dumps are tried.
      tries=0
      while :; do
        second_new_dump "$shots" "$work/$name.ppm" "$name"
        while read -r _ x y _; do
          [ "$x" -ge 24 ] && [ "$x" -lt 1000 ] && [ "$y" -ge 60 ] && [ "$y" -lt 677 ] || { echo "off $x $y"; continue; }
          n=$(count_pixels '$1 >= 60 && $1 >= $2 + 30 && $2 >= $3 + 15' $((x - 20)) $((y - 50)) 40 40 "$work/$name.ppm")
          [ "$n" -ge 800 ] || echo "$x,$y ($n)"
        done < "$work/edge-seen.txt" > "$work/unseen.txt"
        grep -q . "$work/unseen.txt" || break
        tries=$((tries + 1))
        [ $tries -ge $((8 * slow)) ] && { kill -KILL $pid; fail "the near edge's anchors of $name not in the picture after the wheel: $(tr '\n' ' ' < "$work/unseen.txt")"; }
      done
      [ -n "${TRELLAN_KEEP:-}" ] && mkdir -p "$TRELLAN_KEEP" && cp "$work/$name.ppm" "$TRELLAN_KEEP/wheel-$name.ppm"
      stop_cleanly TERM
    done
    ;;
  editor-keys)
    dumping_display
    mkdir -p "$data/Profiles/Default/Easy"
    cp "$(dirname "$2")/TestData/Solutions/Easy/Easy1.level" "$data/Profiles/Default/Easy/" ||
      fail "no reference design of Easy1"
    # The level keeps its ground under the sanitizers too: the wheel's move is judged by the land's change.
    step=10
    [ "$pace" -gt 1 ] && step=2
    start "$program" -Windowed -1024 -NoForces -lockFPS=20 -LogFlush=on -Profile=Default -Pack=Easy -Level=Easy1 \
      "-DBRoot=$data" -DumpStart=0 -DumpStep=$step "-ScreenDumpFile=$shots/shot"
    await "Screen 0 -> 3" $((900 * slow)) "the editor did not open"
    window=$(xdotool search --sync --pid $pid 2>/dev/null | head -n 1)
    [ -n "$window" ] || { kill -KILL $pid; fail "no window of the run"; }
    xdotool windowfocus --sync "$window" || { kill -KILL $pid; fail "the window did not take the focus"; }
    fresh() { second_new_dump "$shots" "$work/$1.ppm" "$1"; }
    fresh opening
    # The automatic deck's button (48 x 48 at (748, 666)) lights while it is on: Shift + ` puts it off.
    $keys Shift_L+grave
    fresh deck
    [ "$(apart opening deck 750 668 44 44)" -ge 8 ] || { kill -KILL $pid; fail "Shift + \` left the automatic deck on"; }
    $keys grave grave
    # The wheel over the 3-D view brings it nearer; Save as's browser and Esc bring the editor back with that view.
    xdotool mousemove --sync 512 300 click --repeat 5 --delay 300 4
    # The camera glides to its new place over game time: under the sanitizers a dump or two after the wheel can
    # come before it has gone far.
    tries=0
    until fresh moved; [ "$(apart opening moved 0 40 1024 560)" -ge 10 ]; do
      tries=$((tries + 1))
      [ $tries -ge 8 ] && { kill -KILL $pid; fail "the wheel did not move the view"; }
    done
    $keys F9
    await "Screen 3 -> 7" $((300 * slow)) "F9 did not open the file browser"
    nap $pace
    $keys Escape
    await "Screen 7 -> 3" $((300 * slow)) "Esc did not leave the file browser"
    fresh back
    a=$(apart moved back 0 40 1024 560)
    [ "$a" -le 3 ] || { kill -KILL $pid; fail "the view changed over Save as (mean difference $a)"; }
    # The level picker's preview is drawn as the editor is left: for the load test, then for the main menu.
    preview=$data/Profiles/Default/Easy/Preview1.tga
    # take_preview NAME: waits for the preview file, read by netpbm into NAME.ppm, and removes it.
    take_preview() {
      i=0
      until tgatoppm "$preview" > "$work/$1.ppm" 2>/dev/null; do
        i=$((i + 1))
        [ $i -gt $((300 * slow)) ] && { kill -KILL $pid; fail "no preview drawn ($1)"; }
        sleep 0.1
      done
      rm -f "$preview"
    }
    rm -f "$preview"
    $keys t
    await "Screen 3 -> 4" $((300 * slow)) "t did not open the load test"
    take_preview preview-test
    nap $pace
    $keys Escape
    await "Screen 4 -> 3" $((300 * slow)) "Esc did not leave the load test"
    nap $pace
    $keys Escape
    await "Screen 3 -> 8" $((300 * slow)) "Esc did not ask to leave"
    nap $pace
    $keys y
    await "Screen 3 -> 0" $((300 * slow)) "y did not leave the editor"
    take_preview preview-exit
    stop_cleanly TERM
    [ "$(pamfile "$work/preview-test.ppm" | grep -o '[0-9]* by [0-9]*')" = "330 by 224" ] || fail "the preview's size"
    # The bridge stands in the picture's middle (110, 130, 110 x 55); the land beside it (0, 130) differs only by
    # the light of the two pages' times of day, and the bridge no more than that.
    bridge=$(apart preview-test preview-exit 110 130 110 55)
    beside=$(apart preview-test preview-exit 0 130 110 55)
    [ "$bridge" -le $((beside + 6)) ] ||
      fail "the preview drawn for the load test is not the design's (mean difference $bridge, beside it $beside)"
    ;;
  failed-start)
    env -u DISPLAY -u WAYLAND_DISPLAY SDL_VIDEODRIVER=x11 "$program" -Windowed "-DBRoot=$data"
    status=$?
    [ $status -eq 250 ] || fail "exit status $status, expected 250"
    grep -q 'Trellan         : The start failed at its step "display"' QovLog.txt || fail "no line naming the failure"
    grep -q "The run did not start (result -6)" QovLog.txt || fail "no line naming the result"
    [ "$(last_line)" = "End." ] || fail "last log line '$(last_line)', expected 'End.'"
    ;;
  credits)
    own_display
    sanitized_gl
    shots=$work/shots
    mkdir "$shots"
    start "$program" -Windowed -1024 -NoTitleBackground -lockFPS=50 -LogFlush=on "-DBRoot=$data" -DumpStart=0 \
      -DumpStep=50 "-ScreenDumpFile=$shots/shot"
    # Once the main menu is up a key wakes it, and "c" opens the credits: sent again until the page opens (the
    # first may only wake a menu that missed the first key; the credits page takes no "c").
    await "Screen 15 -> 0"
    $keys a
    i=0
    until grep -qF "Screen 0 -> 6" "$work/QovLog.txt"; do
      [ $((i % 20)) -eq 0 ] && $keys c
      i=$((i + 1))
      [ $i -gt $((300 * slow)) ] && { kill -KILL $pid; fail "the credits page did not open"; }
      sleep 0.1
    done
    whole_dumps() {
      for file in $(ls "$shots" | sort); do
        [ "$(stat -c %s "$shots/$file")" -ge $((1024 * 768 * 3)) ] && echo "$file"
      done
    }
    # Two whole dumps begun after the page opened: the two compared are both of the scrolling page.
    opened=$(ls "$shots" | sort | tail -n 1)
    i=0
    until [ "$(whole_dumps | awk -v o="$opened" '$0 > o' | wc -l)" -ge 2 ]; do
      i=$((i + 1))
      [ $i -gt $((600 * slow)) ] && { kill -KILL $pid; fail "no dumps of the credits page"; }
      sleep 0.1
    done
    kill -STOP $pid
    # The two newest whole dumps, 50 frames (one second at 50 frames a second) apart.
    set -- $(whole_dumps)
    [ $# -ge 2 ] || { kill -CONT $pid; kill -KILL $pid; fail "fewer than two dumps"; }
    eval "older=\${$(($# - 1))}; newer=\${$#}"
    for f in "$older" "$newer"; do
      tgatoppm "$shots/$f" > "$work/$f.ppm" 2>/dev/null || { kill -CONT $pid; kill -KILL $pid; fail "netpbm cannot read $f"; }
    done
    kill -CONT $pid
    stop_cleanly TERM
    expect_line "Screen 0 -> 6 (back stack: 0)"
    # The upward shift of the scroll column between the two pictures: the offset that makes them agree best.
    shift=$(python3 - "$work/$older.ppm" "$work/$newer.ppm" <<'PY'
import sys
def read(path):
    data = open(path, "rb").read()
    parts, pos = [], 0
    while len(parts) < 4:
        while data[pos:pos + 1].isspace():
            pos += 1
        start = pos
        while not data[pos:pos + 1].isspace():
            pos += 1
        parts.append(data[start:pos])
    w, h = int(parts[1]), int(parts[2])
    return w, data[pos + 1:]
w, a = read(sys.argv[1])
_, b = read(sys.argv[2])
# The text column right of the badge, clear of the window's edges (the window is centred in 1024 x 768).
x0, x1, y0, y1 = 400, 760, 200, 560
def grey(img, x, y):
    i = (y * w + x) * 3
    return img[i] + img[i + 1] + img[i + 2]
rows_a = [[grey(a, x, y) for x in range(x0, x1, 2)] for y in range(y0, y1 + 80)]
rows_b = [[grey(b, x, y) for x in range(x0, x1, 2)] for y in range(y0, y1)]
ink = sum(sum(r) for r in rows_b)
best = min(range(0, 80), key=lambda d: sum(sum(abs(p - q) for p, q in zip(rows_a[y + d], rows_b[y])) for y in range(0, y1 - y0)))
print(best if ink > 0 else -1)
PY
)
    echo "credits shift: $shift"
    [ "$shift" -ge 29 ] && [ "$shift" -le 31 ] || fail "the credits moved up by $shift pixels in 50 frames, expected 30"
    # Our own reader sees the same picture as netpbm's.
    "$program_tool" image convert "$shots/$newer" "$work/newer.bmp" >/dev/null 2>&1
    [ "$(bmptopnm "$work/newer.bmp" 2>/dev/null | pnmcut 400 200 360 360 | ppmtopgm | pamsumm -sum -brief)" = \
      "$(pnmcut 400 200 360 360 "$work/$newer.ppm" | ppmtopgm | pamsumm -sum -brief)" ] || fail "the readers disagree"
    ;;
  backgrounds)
    # The title's valley 5 s of game time into it, then the Easy level behind the main menu 5 s after the menu
    # came: neither is mostly black (under 20 % of the pixels, in dumps of every second of game time read by netpbm).
    # The level behind the main menu is not one the player opened: every Easy level's saved design is cut, and the
    # level comes without it, the design left alone and no message over the menu.
    folder=$data/Profiles/Default/Easy
    mkdir -p "$folder" || fail "the profile's folder"
    for n in 1 2 3 4 5; do
      printf 'version 1.0\nLevel { Description = "cut";\n' > "$work/cut$n.level" && cp "$work/cut$n.level" "$folder/Easy$n.level" ||
        fail "the cut designs"
    done
    own_display
    sanitized_gl
    shots=$work/shots
    mkdir "$shots"
    # Ten steps a second of game time, and under the sanitizers five: the title's twelve seconds and the menu's
    # five take half the frames there.
    rate=10
    [ "$pace" -gt 1 ] && rate=5
    start "$program" -Windowed -1024 -lockFPS=$rate -LogFlush=on "-DBRoot=$data" -DumpStart=0 -DumpStep=$rate \
      "-ScreenDumpFile=$shots/shot"
    # dump FRAME: the name of the first whole dump at or after the frame, once there is one.
    dump() {
      i=0
      while :; do
        for file in $(ls "$shots" | sort); do
          frame=$(frame_of "$file")
          [ "$frame" -ge "$1" ] && [ "$(stat -c %s "$shots/$file")" -ge $((1024 * 768 * 3)) ] &&
            { echo "$file"; return; }
        done
        i=$((i + 1))
        [ $i -gt $((600 * slow)) ] && return
        sleep 0.1
      done
    }
    # black FILE: the share of black pixels (grey below 24 of 255) in per cent.
    black() {
      tgatoppm "$1" 2>/dev/null | ppmtopgm | pgmhist -machine |
        awk '{ n += $2; if ($1 < 24) b += $2 } END { if (n) print int(100 * b / n); else print 100 }'
    }
    title=$(dump $((5 * rate)))
    [ -n "$title" ] || { kill -KILL $pid; fail "no dump of the title after 5 s"; }
    share=$(black "$shots/$title")
    [ "$share" -lt 20 ] || { kill -KILL $pid; fail "the title is $share % black after 5 s ($title)"; }
    await "Screen 12 -> 0" $((600 * slow))
    newest=$(frame_of "$(ls "$shots" | sort | tail -n 1)")
    menu=$(dump $((newest + 5 * rate)))
    [ -n "$menu" ] || { kill -KILL $pid; fail "no dump of the main menu 5 s after it came"; }
    share=$(black "$shots/$menu")
    [ "$share" -lt 20 ] || { kill -KILL $pid; fail "the main menu's background is $share % black after 5 s ($menu)"; }
    cp "$shots/$title" "$work/title.tga"
    cp "$shots/$menu" "$work/menu.tga"
    # The message box's dark slate fill (see damaged-design) is not there.
    tgatoppm "$work/menu.tga" > "$work/menu.ppm" 2>/dev/null || { kill -KILL $pid; fail "netpbm cannot read $menu"; }
    fill=$(count_pixels '$1 <= 40 && $2 <= 48 && $3 <= 56 && $3 > $1' 340 404 240 30 "$work/menu.ppm")
    [ "$fill" -lt 3000 ] || { kill -KILL $pid; fail "a message box stands over the main menu ($fill pixels of its fill)"; }
    grep -q "Level Easy/Easy[1-5] loaded" "$work/QovLog.txt" || { kill -KILL $pid; fail "no Easy level loaded"; }
    grep -qF "does not load behind the menus" "$work/QovLog.txt" || { kill -KILL $pid; fail "the design's fault is not logged"; }
    stop_cleanly TERM
    switches=$(grep -o "Screen [0-9]* -> [0-9]*" "$work/QovLog.txt" | tr '\n' ',')
    [ "$switches" = "Screen 15 -> 0,Screen 0 -> 12,Screen 12 -> 0," ] || fail "switches $switches"
    for n in 1 2 3 4 5; do
      cmp -s "$work/cut$n.level" "$folder/Easy$n.level" || fail "Easy$n's design was not left as it was"
    done
    ls "$folder" | grep -q damaged && fail "a design went aside: $(ls "$folder" | tr '\n' ' ')"
    ;;
  title)
    # No level named: the title plays; its animation ends it after twelve seconds of game time, and a level of
    # the pack "Easy" loads behind the main menu. The log is read once the run ended.
    # Waited for by its log line: on a busy machine the menu alone took four seconds to come, past a fixed pause.
    start "$program" -NullRender -LogFlush=on "-DBRoot=$data"
    await "Screen 12 -> 0"
    stop_cleanly TERM
    expect_line "Level Easy/Easy"
    grep -q "Level Easy/Easy[1-5] loaded" "$work/QovLog.txt" || fail "no level of the pack Easy loaded"
    switches=$(grep -o "Screen [0-9]* -> [0-9]*" "$work/QovLog.txt" | tr '\n' ',')
    [ "$switches" = "Screen 15 -> 0,Screen 0 -> 12,Screen 12 -> 0," ] || fail "switches $switches"
    ;;
  title-close)
    own_display
    sanitized_gl
    start "$program" -Windowed -1024 -NoForces -lockFPS=50 -LogFlush=on "-DBRoot=$data"
    await "Screen 15 -> 0"
    window=$(xdotool search --sync --pid $pid 2>/dev/null | head -n 1)
    [ -n "$window" ] || { kill -KILL $pid; fail "no window of the run"; }
    $keys "close:$window"
    i=0
    while kill -0 $pid 2>/dev/null; do
      i=$((i + 1))
      [ $i -gt $((600 * slow)) ] && { kill -KILL $pid; fail "the close request did not end the run"; }
      sleep 0.1
    done
    wait $pid
    status=$?
    pid=
    [ $status -eq 0 ] || fail "exit status $status, expected 0"
    [ "$(last_line)" = "End." ] || fail "last log line '$(last_line)', expected 'End.'"
    grep -q -- "-> 12" "$work/QovLog.txt" && fail "the title ran to its end before the run ended"
    grep -q "Level Easy/Easy[0-9]* loaded" "$work/QovLog.txt" && fail "a level loaded after the close request"
    ;;
  about-box)
    # No adapter: the render kernel refuses to start; under CI the About box is not shown but written out.
    # The limit tells a box waiting for a click from a slow start: a game on a machine loaded several times over
    # took more than 10 s to start and end, a sanitized one alone takes several seconds on a busy machine.
    limit=60
    [ -n "${ASAN_OPTIONS:-}" ] && limit=120
    timeout $limit "$program" -Windowed -DisplayAdapter=none "-DBRoot=$data" 2> "$work/stderr"
    status=$?
    [ $status -ne 124 ] || fail "still running after $limit s (a box waiting?)"
    [ $status -ne 0 ] || fail "exit status 0 without a display"
    grep -qF "a bridge-building game on the Qov engine. Version 74.1.39091." "$work/stderr" ||
      fail "no About text on standard error: $(cat "$work/stderr")"
    grep -q "Spanwright: The game could not start" QovLog.txt || fail "no About text in the log"
    ;;
  no-data)
    "$program" -NullRender -DBRoot=/nonexistent
    status=$?
    [ $status -ne 0 ] || fail "exit status 0 over a missing data folder"
    grep -q 'the data folder "/nonexistent" does not exist' QovLog.txt || fail "the folder is not named in the log"
    [ "$(last_line)" = "End." ] || fail "last log line '$(last_line)', expected 'End.'"
    ;;
  no-game-data)
    # A folder that is there but holds none of the game's data, as the root would.
    mkdir "$work/empty"
    "$program" -NullRender "-DBRoot=$work/empty"
    status=$?
    [ $status -ne 0 ] || fail "exit status 0 over a folder without the game's data"
    grep -qF "the data folder \"$work/empty\" holds no game data" QovLog.txt || fail "the folder is not named as holding no game data"
    [ "$(last_line)" = "End." ] || fail "last log line '$(last_line)', expected 'End.'"
    ;;
  # ---- The statistics console, the pages' clicks, the title's end and the question boxes.
  stats-lines)
    # The statistics console, short and full, in windows of 1024 x 768, 1280 x 1024 and 1600 x 1200 over the main
    # menu's bare frame (no title, the menu hidden until a key): its white text stands in as many lines as the form
    # writes (8 and 18), from (150, 20) down, the last one above the window's lower edge and none past its right
    # edge. Judged on a frame the game dumped, read by netpbm's reader.
    own_display 1600x1200
    sanitized_gl
    for run in "1024 768 short 8" "1280 1024 short 8" "1600 1200 short 8" "1024 768 full 18" "1280 1024 full 18" \
      "1600 1200 full 18"; do
      set -- $run
      form=-showStats
      [ "$3" = full ] && form="-showStats -fullStats"
      rm -f "$work/QovLog.txt" "$work"/stats*.tga
      start "$program" -Windowed -$1 -NoTitleBackground $form -lockFPS=50 -LogFlush=on "-DBRoot=$data" -DumpStart=20 \
        -DumpEnd=20 "-ScreenDumpFile=$work/stats"
      i=0
      until shot=$(ls "$work"/stats*.tga 2>/dev/null | head -n 1) && [ -n "$shot" ] &&
        [ "$(stat -c %s "$shot")" -ge $(($1 * $2 * 3)) ] && tgatoppm "$shot" > "$work/stats.ppm" 2>/dev/null; do
        i=$((i + 1))
        [ $i -gt $((600 * slow)) ] && { kill -KILL $pid; fail "no frame dumped at $1 x $2 ($3)"; }
        sleep 0.1
      done
      stop_cleanly TERM
      # The bands of rows that hold the text's white right of x = 150: their count, the first band's top, the last
      # band's bottom and the text's rightmost column.
      bands=$(pamcut -left 150 "$work/stats.ppm" | ppmtopgm | pnmtoplainpnm | tr -s ' \n' '\n\n' | grep . |
        awk -v skip=150 'NR == 2 { w = $1 } NR <= 4 { next }
          { i = NR - 5; x = i % w; y = int(i / w)
            # A row with white of the text (grey above 160, where the frame is a dark blue).
            if ($1 > 160) { ink[y] = 1; if (x + skip > right) right = x + skip } }
          END { last = -10; bands = 0; top = -1
                for (y = 0; y < (NR - 4) / w; y++) if (ink[y]) {
                  # Two clear rows or more part one line from the next.
                  if (y > last + 2) { bands++; if (top < 0) top = y }
                  last = y }
                print bands, top, last, right + 0 }')
      set -- $1 $2 $3 $4 $bands
      [ "$5" -eq "$4" ] || fail "the $3 statistics show $5 lines of $4 at $1 x $2 (rows $6 to $7)"
      [ "$6" -ge 18 ] && [ "$7" -lt "$2" ] && [ "$8" -lt "$1" ] ||
        fail "the $3 statistics stand outside the $1 x $2 window (rows $6 to $7, right edge $8)"
    done
    ;;
  title-mouse)
    # No level named, one step a frame (-lockFPS=50): the title plays its 600 frames. Once it has played 50, the
    # pointer moves over the window and nothing else happens: the title ends (the level behind the menu loads,
    # "Screen 12 -> 0") long before its own end, and a frame dumped after it shows the menu's frame with its logo,
    # which the title's frames do not (netpbm reads the dumps).
    own_display
    sanitized_gl
    shots=$work/shots
    mkdir "$shots"
    start "$program" -Windowed -1024 -NoForces -lockFPS=50 -LogFlush=on "-DBRoot=$data" -DumpStart=0 -DumpStep=25 \
      "-ScreenDumpFile=$shots/shot"
    await "Screen 15 -> 0"
    # logo FILE: the pixels of the frame's logo letters (grey-green: green above red, not far below blue) where the
    # menu's frame shows it.
    logo() {
      tgatoppm "$1" 2>/dev/null | count_pixels '$2 > $1 + 15 && $2 >= $3 - 10' 740 70 140 24
    }
    i=0
    until newest=$(whole_dumps | tail -n 1) && [ -n "$newest" ] && [ "$(frame_of "$newest")" -ge 50 ]; do
      i=$((i + 1))
      [ $i -gt $((600 * slow)) ] && { kill -KILL $pid; fail "the title did not play 50 frames"; }
      sleep 0.1
    done
    [ "$(logo "$shots/$newest")" -lt 20 ] || { kill -KILL $pid; fail "the title shows the menu's logo ($newest)"; }
    window=$(xdotool search --sync --pid $pid 2>/dev/null | head -n 1)
    [ -n "$window" ] || { kill -KILL $pid; fail "no window of the run"; }
    xdotool mousemove --window "$window" --sync 300 300 && sleep 0.2 && xdotool mousemove --window "$window" 360 340 ||
      { kill -KILL $pid; fail "xdotool could not move the pointer"; }
    await "Screen 12 -> 0" $((600 * slow)) "the title did not end"
    ended=$(frame_of "$(whole_dumps | tail -n 1)")
    [ "$ended" -lt 400 ] || { kill -KILL $pid; fail "the title ran to frame $ended after the pointer moved"; }
    # A whole frame dumped 50 frames or more after the end: the menu's frame stands over the level with its logo.
    i=0
    until newest=$(whole_dumps | tail -n 1) && [ "$(frame_of "$newest")" -ge $((ended + 50)) ]; do
      i=$((i + 1))
      [ $i -gt $((600 * slow)) ] && { kill -KILL $pid; fail "no frames after the title"; }
      sleep 0.1
    done
    [ "$(logo "$shots/$newest")" -ge 100 ] || { kill -KILL $pid; fail "no menu frame after the title ($newest)"; }
    stop_cleanly TERM
    switches=$(grep -o "Screen [0-9]* -> [0-9]*" "$work/QovLog.txt" | tr '\n' ',')
    [ "$switches" = "Screen 15 -> 0,Screen 0 -> 12,Screen 12 -> 0," ] || fail "switches $switches"
    ;;
  double-click)
    # A double click on "Easy" on the map packs page: the first click opens the pack's picker, whose first level
    # button then stands under the pointer; the second click opens nothing. A frame dumped well after shows the
    # picker (its white title line over the window's plain blue) and the log no level load.
    desktop_double_click_time
    start_paged
    open_map_packs
    # "Easy" (250 x 48) at the middle (337, 324) of its place in the packs' window; 80 ms between the clicks.
    xdotool mousemove --sync 337 324 click --repeat 2 --delay 80 1 || { kill -KILL $pid; fail "xdotool could not click"; }
    await "Screen 1 -> 2" $((300 * slow)) "the double click did not open the Easy pack's picker"
    opened=$(ls "$shots" | sort | tail -n 1)
    target=$(( $(frame_of "${opened:-shot_0.tga}") + 2 * step + 50 ))
    i=0
    until newer=$(ls "$shots" | sort | tail -n 2 | head -n 1) && [ -n "$newer" ] && [ "$(frame_of "$newer")" -ge $target ]; do
      i=$((i + 1))
      [ $i -gt $((3000 * slow)) ] && { kill -KILL $pid; fail "no frames after the picker opened"; }
      sleep 0.1
    done
    tgatoppm "$shots/$newer" > "$work/picker.ppm" 2>/dev/null || { kill -KILL $pid; fail "netpbm cannot read $newer"; }
    stop_cleanly TERM
    grep -q -- "-> 12\|-> 3 " "$work/QovLog.txt" && fail "the double click's second click opened a level: $(grep -o "Screen [0-9]* -> [0-9]*" "$work/QovLog.txt" | tr '\n' ' ')"
    # The picker's title "Current map pack: Easy" in white over its window (315, 168, 392 x 28).
    white=$(count_pixels '$1 >= 200 && $2 >= 200 && $3 >= 200' 300 160 420 40 "$work/picker.ppm")
    [ "$white" -ge 300 ] || fail "no picker title in the frame after the double click ($white white pixels, $newer)"
    ;;
  still-river)
    # The deck's reflection rides the ripples with the river, never jumping whole to another place: with the
    # camera and the bridge still, the water under the bridge changes between frames 0.3 s apart as much as the
    # same water does without the bridge, give or take the deck's rippled edge, and the dark band the deck casts
    # in the water glides: from one frame to the next it moves by a pixel or two, never by the jump a frame of the
    # waves' animation that steps in whole made of it.
    own_display
    # frames NAME PACK/LEVEL: the editor's frames 60 to 85, every one, as NAME-1.ppm to NAME-26.ppm. The editor
    # shows from the first frames on and its interface has faded in by frame 50 (the river's rectangles hold none
    # of it). The case starts the game four times within its CTest limit of 900 s: each start has 210 s for the
    # editor to open and its frames to be dumped, whatever the pace, so that a slow run fails here with its reason
    # and its log.
    frames() {
      rm -f "$work/QovLog.txt" "$work/$1"*.tga
      start "$program" -Windowed -1024 -NoForces -lockFPS=50 -LogFlush=on -Profile=Default -Pack=${2%/*} \
        -Level=${2#*/} "-DBRoot=$data" -DumpStart=60 -DumpStep=1 -DumpEnd=85 "-ScreenDumpFile=$work/$1"
      i=0
      until grep -qF "Screen 0 -> 3" "$work/QovLog.txt"; do
        i=$((i + 1))
        [ $i -gt 2100 ] && { kill -KILL $pid; fail "the editor did not open on $2 within 210 s ($1)"; }
        sleep 0.1
      done
      until [ "$(ls "$work/$1"*.tga 2>/dev/null | wc -l)" -ge 26 ]; do
        i=$((i + 1))
        [ $i -gt 2100 ] && { kill -KILL $pid; fail "fewer than 26 frames dumped within 210 s of the start ($1: $(ls "$work/$1"*.tga 2>/dev/null | wc -l))"; }
        sleep 0.1
      done
      nap 1
      stop_cleanly TERM
      n=0
      for shot in $(ls "$work/$1"*.tga | sort); do
        n=$((n + 1))
        tgatoppm "$shot" > "$work/$1-$n.ppm" 2>/dev/null || fail "netpbm cannot read $shot"
        rm -f "$shot"
      done
    }
    # change NAME X Y W H: the largest mean difference of grey in the rectangle between frames 0.3 s (15 frames)
    # apart.
    change() {
      largest=0
      for n in 1 2 3 4 5 6 7 8 9 10 11; do
        for m in $n $((n + 15)); do pamcut -left "$2" -top "$3" -width "$4" -height "$5" "$work/$1-$m.ppm" > "$work/cut-$m.ppm"; done
        d=$(pamarith -difference "$work/cut-$n.ppm" "$work/cut-$((n + 15)).ppm" | ppmtopgm | pamsumm -mean -brief)
        largest=$(echo "$d $largest" | awk '{print ($1 > $2) ? $1 : $2}')
      done
      echo "$largest"
    }
    # band NAME X Y H: in the column X, rows Y to Y + H - 1, the row of the dark band's middle in every frame (each
    # row weighed by how much darker than the column's brightest it is), then the largest move from one frame to
    # the next and the whole span it moved over, in pixels.
    band() {
      for n in $(seq 1 26); do
        pamcut -left "$2" -top "$3" -width 1 -height "$4" "$work/$1-$n.ppm" | ppmtopgm | pnmtoplainpnm | awk 'NR > 3' |
          tr -s ' \n' '\n\n' | grep . | awk -v top="$3" '{ g[NR] = $1; if ($1 > most) most = $1 }
            END { for (i = 1; i <= NR; i++) { w = most - g[i]; if (w > 3) { s += w; sy += w * (top + i - 1) } }
                  if (s == 0) print "none"; else printf "%.2f\n", sy / s }'
      done | awk '$1 == "none" { none = 1 } { row[NR] = $1 }
        END { if (none) { print "none"; exit }
              low = high = row[1]; for (i = 2; i <= NR; i++) { d = row[i] - row[i - 1]; if (d < 0) d = -d
                if (d > jump) jump = d; if (row[i] < low) low = row[i]; if (row[i] > high) high = row[i] }
              printf "%.2f %.2f\n", jump, high - low }'
    }
    solutions=$(dirname "$2")/TestData/Solutions
    # The river below each level's bridge in the editor's opening view (x, y, width, height), and what the deck's
    # rippled edge may add to the waves' change there (mean grey levels): a deck reflection thrown elsewhere by
    # every frame of the waves added 3.6 on Easy1 and 0.44 on Medium6, one that rides the ripples 1.1 and 0.14.
    # Then a column through the deck's dark band in the water (x, top row, rows): frames of the waves that stepped
    # in whole moved it by 4 to 7 pixels from one frame to the next and over 7 in all; blended, about a pixel a
    # frame, and no more in all than twice what a ripple may move the reflection by (1.5 pixels) and a little.
    # Last, a rectangle of the river far up the valley, near the picture's top (x, y, width, height).
    for item in "Easy/Easy1 530 360 140 70 2 580 373 45 402 78 12 4" \
                "Medium/Medium6 600 440 400 160 0.3 760 485 45 320 115 40 20"; do
      set -- $item
      level=$1
      mkdir -p "$data/Profiles/Default/${level%/*}"
      rm -f "$data/Profiles/Default/${level%/*}/${level#*/}.level"
      frames "water-${level#*/}" "$level"
      cp "$solutions/$level.level" "$data/Profiles/Default/${level%/*}/" ||
        fail "no reference design of $level"
      frames "bridge-${level#*/}" "$level"
      waves=$(change "water-${level#*/}" "$2" "$3" "$4" "$5")
      under=$(change "bridge-${level#*/}" "$2" "$3" "$4" "$5")
      echo "$level: the river changes by $waves without the bridge, $under under it"
      echo "$under $waves $6" | awk '{ exit !($1 <= $2 + $3) }' ||
        fail "on $level the river under the still bridge changes by $under between frames, without it by $waves"
      moves=$(band "bridge-${level#*/}" "$7" "$8" "$9")
      [ "$moves" != none ] || fail "on $level no dark band of the deck in the column $7 below row $8"
      echo "$level: the deck's band moves by at most $moves pixels (a frame, all frames)"
      echo "$moves" | awk '{ exit !($1 <= 2 && $2 <= 5) }' ||
        fail "on $level the deck's band in the still river moves by ${moves% *} pixels from one frame to the next, by ${moves#* } in all"
      # Far up the valley the river still ripples: a river that stopped 300 m from the gap left the ground's own
      # flat water sheets there, a bright band that changed by 0.00 between frames; the river ripples it by 2 to 5.
      shift 9
      far=$(change "water-${level#*/}" "$1" "$2" "$3" "$4")
      echo "$level: the far water changes by $far between frames"
      echo "$far" | awk '{ exit !($1 >= 0.5) }' ||
        fail "on $level the far river ($1, $2, $3 x $4) changes by $far between frames, as still as a painted sheet"
    done
    # The canyon's wall stands in the river below it: the water under the wall's foot leans to green as the lit
    # rock does, not to blue as the open sky mirrored in the same river. Only the balance of blue against green
    # is compared: the water darkens and reddens less what it mirrors, and the haze lightens the wall seen
    # directly, so brightness and red tell nothing here. A river that does not mirror the ground showed the sky
    # there (blue over green by 15, the sky's by 17, the wall's by -11; mirrored, the wall's foot shows -10).
    # blue_over_green NAME X Y W H: the rectangle's mean blue less its mean green.
    blue_over_green() {
      rgb_rows "$2" "$3" "$4" "$5" "$work/$1.ppm" | awk '{ d += $3 - $2 } END { printf "%.1f\n", d / NR }'
    }
    wall=$(blue_over_green water-Medium6-1 596 284 8 12)
    foot=$(blue_over_green water-Medium6-1 596 304 8 12)
    sky=$(blue_over_green water-Medium6-1 470 286 20 10)
    echo "Medium/Medium6: blue over green: the wall $wall, the water below its foot $foot, the sky in the river $sky"
    echo "$wall $foot $sky" | awk '{ w = $2 - $1; s = $2 - $3; exit !(w * w < s * s) }' ||
      fail "on Medium6 the water below the wall's foot (blue over green $foot) looks like the mirrored sky ($sky), not the wall ($wall)"
    ;;
  damaged-design)
    # A saved design that does not read (a disk fault cut it in half), then the editor's "Exit to main menu?" (the
    # same game: the boxes' spacing is judged in both).
    # The boxes' text spaced as its face spaces it: in the damaged design's message ("...Easy1.level.damaged,")
    # and in the editor's "Exit to main menu?" no "m" leaves a wider gap after it than the face has between two
    # letters. DejaVu Sans at 16 pixels stands its stems 1.4 to 1.5 pixels inside the advance on either side, so
    # at most 3 columns without ink part an "m" from the next letter; ink placed at the pen instead of its own
    # gap after it carried the "m"'s left gap over to its right ("dam aged", "m ain m enu": 4 columns).
    # m_gaps NAME X Y W H: the columns without ink after each "m" in a line of the picture (ink: every channel 100
    # or more over the box's dark fill). Letters whose ink touches make one run; the "m" is the only letter as
    # wide as 12 columns.
    m_gaps() {
      rgb_rows "$2" "$3" "$4" "$5" "$work/$1.ppm" |
        awk -v w="$4" '$1 >= 100 && $2 >= 100 && $3 >= 100 { ink[(NR - 1) % w] = 1 }
          END { for (c = 0; c < w; c++) {
                  if (ink[c] && (c == 0 || !ink[c - 1])) start = c
                  if (ink[c] && (c == w - 1 || !ink[c + 1]) && c - start + 1 >= 12) {
                    for (g = c + 1; g < w && !ink[g]; g++) ;
                    printf "%d ", g - c - 1 } } }'
    }
    # spaced NAME X Y W H COUNT: the line holds COUNT letters "m", and no more than 3 free columns follow each.
    spaced() {
      gaps=$(m_gaps "$1" "$2" "$3" "$4" "$5")
      [ "$(echo $gaps | wc -w)" -eq "$6" ] ||
        { kill -KILL $pid; fail "$1: $(echo $gaps | wc -w) letters \"m\" found in the line, expected $6 (gaps: $gaps)"; }
      for gap in $gaps; do
        [ "$gap" -le 3 ] || { kill -KILL $pid; fail "$1: $gap columns without ink after an \"m\" (gaps: $gaps), the face leaves 3 at most"; }
      done
    }
    damaged_design "$2" cut
    # The message's second line, "It is kept as Easy1.level.damaged,".
    spaced message 330 356 370 18 1
    close_damaged_message
    $keys Escape
    await_count "Screen 3 -> 8" 2 "Esc did not ask to leave the editor"
    picture question
    # "Exit to main menu?" over the question's Yes and No.
    spaced question 380 350 280 30 2
    $keys n
    await_count "Screen 8 -> 3" 2 "N did not answer the question"
    grep -qF "Level Easy/Easy1 failed to load" "$work/QovLog.txt" && { kill -KILL $pid; fail "Easy1 failed to load first"; }
    # Then the whole design is back, and the grass file the level reads holds a number no int32 holds: the level
    # opens neither with the design nor without it. The design stays whole where it is, and a message over the
    # picker names the grass file and the key.
    cp "$whole" "$design" && rm "$data/Objects" && mkdir "$data/Objects" && ln -s "$2/Objects"/* "$data/Objects/" &&
      rm "$data/Objects/valley.grass.txt" &&
      sed 's/^MaxGrassPerChunk = .*/MaxGrassPerChunk = 1.0e30;/' "$2/Objects/valley.grass.txt" > "$data/Objects/valley.grass.txt" ||
      { kill -KILL $pid; fail "the whole design and the grass file"; }
    grep -q "^MaxGrassPerChunk = 1.0e30;" "$data/Objects/valley.grass.txt" || { kill -KILL $pid; fail "no grass budget to change"; }
    $keys Escape
    await_count "Screen 3 -> 8" 3 "Esc did not ask to leave the editor"
    nap $pace
    $keys y
    await "Screen 3 -> 2" $((300 * slow)) "y did not leave the editor for the picker"
    nap $pace
    $keys click:332,312
    await "Screen 2 -> 8" $((600 * slow)) "no message over the picker"
    picture grass
    # The box over the picker's left column: four lines of white letters where the picker shows one, its first
    # level's name.
    rows=$(rgb_rows 250 255 525 78 "$work/grass.ppm" | awk '$1 >= 200 && $2 >= 200 && $3 >= 200 { print int((NR - 1) / 525) }' | sort -un | awk 'NR == 1 || $1 > last + 1 { n++ } { last = $1 } END { print n + 0 }')
    [ "$rows" -eq 4 ] || { kill -KILL $pid; fail "the message over the picker has $rows lines of text, expected 4"; }
    cmp -s "$whole" "$design" || { kill -KILL $pid; fail "the whole design did not stay as it was"; }
    [ -e "$design.damaged2" ] && { kill -KILL $pid; fail "the whole design went aside"; }
    $keys Return
    await "Screen 8 -> 2" $((300 * slow)) "Return did not close the message"
    stop_cleanly TERM
    grep -qF 'Data:Objects/valley.grass.txt: "MaxGrassPerChunk" 1e+30' "$work/QovLog.txt" ||
      fail "the log does not name the grass file and its key"
    ;;
  oversized-design)
    # A saved design whose compressed form states more than any design holds: refused by its header at once.
    damaged_design "$2" stating
    close_damaged_message
    stop_cleanly TERM
    ;;
  # ---- the lessons' arrows and the editor's materials list as a player meets them
  lesson-arrows)
    # Tutorial1 with its reference design in the profile: the lesson runs on to its "Test" step at once. Its
    # arrows (orange, 32 x 40) at the editor's Test and the load test's Next (both 170 x 50 at (844, 4), with no
    # room above them) stand whole under them and point up; the one at Play (120 x 60 at (20, 646)) stands above it
    # and points down.
    dumping_display
    mkdir -p "$data/Profiles/Default/Tutorial"
    cp "$(dirname "$2")/TestData/Solutions/Tutorial/Tutorial1.level" "$data/Profiles/Default/Tutorial/" ||
      fail "no reference design of Tutorial1"
    start "$program" -Windowed -1024 -NoForces -lockFPS=50 -LogFlush=on -Profile=Default -Pack=Tutorial \
      -Level=Tutorial1 "-DBRoot=$data" -DumpStart=0 -DumpStep=$step "-ScreenDumpFile=$shots/shot"
    await 'Tutorial step "Test"' $((900 * slow)) "the lesson did not come to its Test step"
    window=$(xdotool search --sync --pid $pid 2>/dev/null | head -n 1)
    [ -n "$window" ] || { kill -KILL $pid; fail "no window of the run"; }
    xdotool windowfocus --sync "$window" mousemove --sync 500 300 || { kill -KILL $pid; fail "the window did not take the focus"; }
    # pointing NAME X Y: "up" or "down" as the orange of an arrow whose box has its corner at X, Y fills more of
    # the box's upper or lower half (the wide head is the end that points), "none" and both counts when there is
    # too little orange for an arrow.
    pointing() {
      local orange='$1 >= 180 && $1 >= $2 + 40 && $2 >= $3 + 40' upper lower
      upper=$(count_pixels "$orange" "$2" "$3" 32 20 "$work/$1.ppm")
      lower=$(count_pixels "$orange" "$2" $(($3 + 20)) 32 20 "$work/$1.ppm")
      if [ $((upper + lower)) -lt 150 ]; then echo "none $upper $lower"
      elif [ "$upper" -gt "$lower" ]; then echo up
      else echo down; fi
    }
    under_top_button() {
      [ "$(pointing "$1" 913 54)" = up ] ||
        { why="no arrow under the button at the top right pointing up ($(pointing "$1" 913 54))"; return 1; }
    }
    over_play() {
      [ "$(pointing "$1" 64 606)" = down ] || { why="no arrow over Play pointing down ($(pointing "$1" 64 606))"; return 1; }
    }
    settled test under_top_button
    $keys t
    await 'Tutorial step "Play"' $((300 * slow)) "Test did not lead the lesson on"
    settled play over_play
    # The speed slider (305, 40, 80 x 16) in the panel at (0, 606): ten pages to its end, then Play. The car's
    # crossing takes some 600 frames of the level's whole world, more than a sanitized run is given: there the
    # arrow at Next (placed as the one at Test) is left to the checks of the lessons' arrows.
    if [ "$pace" -eq 1 ]; then
      xdotool mousemove --sync 380 654 click --repeat 10 --delay 100 1
      click 80 676
      await 'Tutorial step "Done"' 3000 "the lesson did not come to its end"
      settled done under_top_button
    else
      echo "the lesson's last step is not played under the sanitizers"
    fi
    stop_cleanly TERM
    ;;
  materials-list)
    # Easy1 (iron and steel on offer) in the editor. The current material's button (64 x 64 at (24, 655)) opens
    # the materials list above its header (260 x 40 at (20, 612)): rows of 248 x 40 from (26, 302), 44 apart.
    # Every row stands whole above the header: the last, the joint tool, not on offer here, has its name greyed
    # but readable, as the other materials not on offer have, and Steel's is bright. The help card opened over
    # the list closes it: the card's left column is its own even fill, and back in the editor the list stays
    # closed. A click on the chosen material's row (Iron, the first) closes the list too.
    dumping_display
    start "$program" -Windowed -1024 -NoForces -lockFPS=50 -LogFlush=on -Pack=Easy -Level=Easy1 "-DBRoot=$data" \
      -DumpStart=0 -DumpStep=$step "-ScreenDumpFile=$shots/shot"
    await "Screen 0 -> 3" $((900 * slow)) "the editor did not open"
    window=$(xdotool search --sync --pid $pid 2>/dev/null | head -n 1)
    [ -n "$window" ] || { kill -KILL $pid; fail "no window of the run"; }
    xdotool windowfocus --sync "$window" mousemove --sync 600 300 || { kill -KILL $pid; fail "the window did not take the focus"; }
    # apart A B: the mean difference of grey between two pictures where the list stands.
    apart() {
      for picture in "$1" "$2"; do pamcut -left 26 -top 302 -width 248 -height 304 "$work/$picture.ppm" > "$work/cut-$picture.ppm"; done
      pamarith -difference "$work/cut-$1.ppm" "$work/cut-$2.ppm" | ppmtopgm | pamsumm -mean -brief | cut -d. -f1
    }
    # The view behind the list at rest: two pictures alike there.
    picture closed
    still() { [ "$(apart "$1" closed)" -le 3 ] || { cp "$work/$1.ppm" "$work/closed.ppm"; why="the editor did not settle"; return 1; }; }
    settled rest still
    # brightest NAME X Y W H: the brightest grey of a rectangle.
    brightest() { set -- $(area "$@"); echo "$3"; }
    # The names at rest, scaled about their rows' middles: Steel's (row 1) and the joint tool's (row 6).
    names_read() {
      local steel joint
      steel=$(brightest "$1" 80 352 120 24)
      joint=$(brightest "$1" 80 572 120 24)
      [ "$steel" -ge 200 ] && [ "$joint" -ge 80 ] && [ "$joint" -le 170 ] ||
        { why="the list's names do not read (Steel's brightest grey $steel, the joint tool's $joint)"; return 1; }
    }
    click 56 687
    settled open names_read
    [ "$(apart open closed)" -ge 15 ] || { kill -KILL $pid; fail "the list did not open ($(apart open closed))"; }
    $keys F1
    await "Screen 3 -> 10"
    # The card (92, 170, 840 x 428): below the mouse's lines its left column is blank.
    card_bare() { set -- $(area "$1" 100 370 176 200); [ $(($3 - $2)) -le 6 ] || { why="the card's left column is not bare (grey $2 to $3)"; return 1; }; }
    settled help card_bare
    click 847 566
    await "Screen 10 -> 3" $((300 * slow)) "a click at the middle of Back did not leave the help page"
    xdotool mousemove --sync 600 300
    shut() { [ "$(apart "$1" closed)" -le 3 ] || { why="the list is open ($(apart "$1" closed))"; return 1; }; }
    settled back shut
    click 56 687
    settled again names_read
    click 150 322
    xdotool mousemove --sync 600 300
    settled chosen shut
    stop_cleanly TERM
    ;;
  double-click-gaps)
    # Double clicks on "Easy" as people make them, 50 to 400 ms between the clicks, at 10 and at 50 frames a
    # second: each opens the Easy pack's picker and nothing on it, however many frames pass between its clicks (a
    # fresh run for each, on one X server). The log of each run shows the picker opened and no level loaded, and a
    # frame dumped well after shows the picker's white title.
    dumping_display
    desktop_double_click_time
    mkdir -p "$data/Profiles/Default/Easy"
    cp "$(dirname "$2")/TestData/Solutions/Easy/Easy1.level" "$data/Profiles/Default/Easy/" ||
      fail "no reference design of Easy1"
    for rate in 10 50; do
      for gap in 50 120 250 400; do
        rm -f "$shots"/*.tga "$work/QovLog.txt"
        start "$program" -Windowed -1024 -NoTitleBackground -lockFPS=$rate -LogFlush=on "-DBRoot=$data" \
          -DumpStart=0 -DumpStep=$step "-ScreenDumpFile=$shots/shot"
        await "Screen 15 -> 0"
        open_map_packs
        xdotool mousemove --sync 337 324 click --repeat 2 --delay $gap 1 || { kill -KILL $pid; fail "xdotool could not click"; }
        await "Screen 1 -> 2" $((300 * slow)) "$gap ms at $rate frames a second: the double click did not open the Easy picker"
        picture "gap-$rate-$gap"
        picture "gap-$rate-$gap"
        switches=$(grep -o "Screen [0-9]* -> [0-9]*" "$work/QovLog.txt" | tr '\n' ' ')
        grep -q -- "-> 12\|-> 3 " "$work/QovLog.txt" &&
          { kill -KILL $pid; fail "$gap ms at $rate frames a second: the double click's second click opened a level: $switches"; }
        if [ $rate = 10 ] && [ $gap = 400 ]; then
          # A file of the browser: back to the main menu (Esc, Esc), its bridges (B), the Easy folder (177, 215),
          # and a double click 400 ms apart on the folder's one file (Easy1's reference design, the first row at
          # (430, 230)) opens it in the editor.
          $keys Escape
          await "Screen 2 -> 1" $((300 * slow)) "Esc did not leave the picker"
          nap $pace
          $keys Escape
          await "Screen 1 -> 0" $((300 * slow)) "Esc did not leave the map packs"
          open_from_menu b "Screen 0 -> 7" "the bridges' files"
          $keys click:177,215
          nap $pace
          xdotool mousemove --sync 430 230 click --repeat 2 --delay 400 1 || { kill -KILL $pid; fail "xdotool could not click"; }
          await "Level Easy/Easy1 loaded" $((600 * slow)) "a double click 400 ms apart at 10 frames a second did not open the file"
          await "Screen 12 -> 3" $((600 * slow)) "the file's level did not open in the editor"
        fi
        stop_cleanly TERM
        # The picker's title "Current map pack: Easy" in white over its window (315, 168, 392 x 28).
        white=$(count_pixels '$1 >= 200 && $2 >= 200 && $3 >= 200' 300 160 420 40 "$work/gap-$rate-$gap.ppm")
        [ "$white" -ge 300 ] || fail "$gap ms at $rate frames a second: no picker title after the double click ($white white pixels)"
        [ -n "${TRELLAN_KEEP:-}" ] && mkdir -p "$TRELLAN_KEEP" && cp "$work/gap-$rate-$gap.ppm" "$TRELLAN_KEEP/"
      done
    done
    ;;
  questions)
    # A session through several pages and the questions a player asks most: Easy1 in the editor and its "Exit to
    # main menu?" (No), the first question of the session, its load test and back, "Exit to main menu?" (Yes), the
    # Easy pack's reset question (No), the Medium pack's first level in the editor and its "Exit to main menu?",
    # then the profiles and files pages and the main menu's "Do you want to quit?". In the three questions judged
    # both buttons show their whole text: bright ink in the left and the right half of each (the dumped frames
    # read by netpbm), and N answers No. The log of the session has no line about a dialog description's missing
    # parts or unknown graphics states.
    # The questions are judged, not the levels' worlds: under the sanitizers the two levels go without their
    # ground, grass and haze.
    sanitized_bare_levels "$2" "$data/Levels/Medium/Medium1.level"
    start_paged
    # key KEY LINE N: the key, then the N-th such log line.
    key() { $keys "$1"; await_count "$2" "$3" "'$1' did not lead to '$2' ($3 times)"; nap $pace; }
    # menu_key KEY LINE N: the same on the main menu, which hides after 25 s of real time without input: on a busy
    # machine the return to it and the next key lie further apart than that, and the key only woke it. A first
    # key, which the menu does not bind, wakes it (or keeps it up), and KEY follows in the same breath.
    menu_key() { $keys a "$1"; await_count "$2" "$3" "'$1' did not lead to '$2' ($3 times)"; nap $pace; }
    # buttons NAME: the question's "Yes" (420, 387) and "No" (514, 387), 90 x 28 each in the box centred in the
    # window: text in both halves of each, inside its 4-pixel frame.
    buttons() {
      for b in "Yes 420" "No 514"; do
        set -- $b
        left=$(ink "$name" $(($2 + 4)) 391 41 20)
        right=$(ink "$name" $(($2 + 45)) 391 41 20)
        [ "$left" -ge 12 ] && [ "$right" -ge 12 ] ||
          { kill -KILL $pid; fail "$name: the button $1 is not whole (bright pixels $left left, $right right)"; }
      done
    }
    # Out of the way of the questions' boxes.
    park() { xdotool mousemove --sync 40 740; }
    open_map_packs
    key e "Screen 1 -> 2" 1
    # The first level button (260 x 36) at (10, 140) in the picker's window (640 x 460) centred in the window.
    click 332 312 "Screen 12 -> 3" 1
    # The session's first yes-or-no question: its "No" has never been drawn, and is shown and moved in one step.
    park
    key Escape "Screen 3 -> 8" 1
    name=easy-exit
    picture $name
    buttons
    key n "Screen 8 -> 3" 1
    # "Test" (170 x 50) at (844, 4), then the load test's "Edit" at (5, 4).
    click 929 29 "Screen 3 -> 4" 1
    click 90 29 "Screen 4 -> 3" 1
    park
    key Escape "Screen 3 -> 8" 2
    key y "Screen 3 -> 2" 1
    key Delete "Screen 2 -> 8" 1
    # Under the reset question the picker keeps its five buttons: none of the three the Easy pack leaves out shows
    # below them (x 210 to 450, y 500 to 545 in the frame holds the window's dark ground).
    name=reset
    picture $name
    lit=$(count_pixels '$2 >= 100' 210 500 240 45 "$work/$name.ppm")
    [ "$lit" -lt 50 ] || { kill -KILL $pid; fail "$name: a hidden level button shows under the question ($lit pixels)"; }
    key n "Screen 8 -> 2" 1
    key Escape "Screen 2 -> 1" 1
    key m "Screen 1 -> 2" 2
    # The Medium pack's six buttons stand 20 pixels higher than the Easy pack's five.
    click 332 292 "Level Medium/Medium1 loaded" 1
    await_count "Screen 12 -> 3" 2
    nap $pace
    park
    key Escape "Screen 3 -> 8" 3
    name=medium-exit
    picture $name
    buttons
    key n "Screen 8 -> 3" 2
    key Escape "Screen 3 -> 8" 4
    key y "Screen 3 -> 2" 2
    key Escape "Screen 2 -> 1" 2
    key Escape "Screen 1 -> 0" 1
    menu_key p "Screen 0 -> 5" 1
    key Escape "Screen 5 -> 0" 1
    menu_key b "Screen 0 -> 7" 1
    key Escape "Screen 7 -> 0" 1
    park
    menu_key Escape "Screen 0 -> 8" 1
    name=quit
    picture $name
    buttons
    key n "Screen 8 -> 0" 1
    stop_cleanly TERM
    grep -E "has no part|names an unknown state" "$work/QovLog.txt" && fail "the log reports dialog descriptions"
    ;;
  dxt1-menu)
    # The main menu without a background level (the same picture on every run), once with the default texture
    # format and once with DXT1: the two look the same within what the block format loses. The interface art is
    # semitransparent, which DXT1 cannot hold: it stays uncompressed, and the log says so once. Made opaque, it
    # stood as a dark plate behind the menu's title "Spanwright", which a level behind the menu shows up: a third
    # run with DXT1 lets the title bring an Easy level behind the menu.
    dumping_display
    for run in default DXT1 level; do
      extra=-DefaultTextureFormat=DXT1
      [ "$run" = default ] && extra=
      title=-NoTitleBackground
      rate=50
      [ "$run" = level ] && { title=; rate=10; }
      rm -f "$work/QovLog.txt" "$shots"/*
      start "$program" -Windowed -1024 $title -lockFPS=$rate -LogFlush=on "-DBRoot=$data" -DumpStart=0 \
        -DumpStep=$step "-ScreenDumpFile=$shots/shot" $extra
      if [ "$run" = level ]; then
        await "Screen 12 -> 0" $((600 * slow)) "no level came behind the main menu after the title"
      else
        await "Screen 15 -> 0"
      fi
      picture "menu-$run"
      stop_cleanly TERM
      [ "$run" = DXT1 ] && cp "$work/QovLog.txt" "$work/dxt1-log.txt"
    done
    pamarith -difference "$work/menu-default.ppm" "$work/menu-DXT1.ppm" > "$work/difference.ppm"
    mean=$(pamsumm -mean -brief "$work/difference.ppm")
    awk -v m="${mean:-255}" 'BEGIN { exit m <= 3 ? 0 : 1 }' ||
      fail "the DXT1 menu differs from the default format's by $mean a channel on average"
    # About the title (730, 60, 160 x 45) the level shows through the menu's band: the grass, the river and the
    # banks, never as dark as the plate (its pixels add up to under 120 in red, green and blue).
    dark=$(count_pixels '$1 + $2 + $3 < 120' 730 60 160 45 "$work/menu-level.ppm")
    [ "$dark" -le 500 ] || fail "a dark plate of $dark pixels stands behind the menu's title"
    told=$(grep -c "Interface/Art/atlas0.tga-tex: block format 10 cannot hold its semitransparent alpha" \
      "$work/dxt1-log.txt")
    [ "$told" -eq 1 ] || fail "the DXT1 run's log tells $told times that the interface art stays uncompressed"
    ;;
  new-profile)
    # The Default profile's file cannot be read (a folder in its place, which keeps out root too): the game leaves
    # it alone. A profile made on the profiles page then is a file of its own: it is written at once and with the
    # unlock of a level passed, and the next start plays it with the level unlocked. The pages are judged, not the
    # level's world: under the sanitizers Easy1 and its design go without ground, grass and haze.
    # The list's second row at (255, 250).
    names_ann() {
      set -- "$(ink "$1" 515 255 45 25)" "$(ink "$1" 565 255 60 25)" "$(ink "$1" 255 250 100 20)"
      why="the profiles page does not name Ann (white pixels $1, $2 past it, list's row $3)"
      [ "$1" -ge 30 ] && [ "$2" -le 5 ] && [ "$3" -ge 30 ]
    }
    design=$work/Easy1.level
    cp "$(dirname "$2")/TestData/Solutions/Easy/Easy1.level" "$design" || fail "no reference design of Easy1"
    sanitized_bare_levels "$2" "$design"
    mkdir -p "$data/Profiles/Default/Default.cfg/in the way" || fail "the folder in the profile file's place"
    start_paged
    grep -qF 'Default.cfg" is there but could not be opened' "$work/QovLog.txt" ||
      { kill -KILL $pid; fail "the Default profile's file was not found unreadable"; }
    # The player is told over the main menu at once: four lines of white letters in the box (496 x 136) centred in
    # the window, and its dark slate fill below them beside Ok.
    await "Screen 0 -> 8" $((100 * slow)) "no message over the main menu at the start"
    notice() {
      set -- $(rgb_rows 272 326 480 80 "$work/$1.ppm" | awk '$1 >= 200 && $2 >= 200 && $3 >= 200 { print int((NR - 1) / 480) }' | sort -un | awk 'NR == 1 || $1 > last + 1 { n++ } { last = $1 } END { print n + 0 }') \
        "$(count_pixels '$1 <= 40 && $2 <= 48 && $3 <= 56 && $3 > $1' 272 410 380 30 "$work/$1.ppm")"
      why="the start's message is not four lines over the box's fill (lines $1, fill $2 pixels)"
      [ "$1" -eq 4 ] && [ "$2" -ge 3000 ]
    }
    settled notice notice
    $keys Return
    await "Screen 8 -> 0" $((100 * slow)) "Enter did not close the message"
    open_from_menu p "Screen 0 -> 5" "the profiles page"
    settled before names_default
    # The name's field at (512, 333), Create at (512, 374), Back at (662, 556).
    click 640 346
    $keys Shift_L+a n n
    nap $pace
    click 566 389
    ann=$data/Profiles/Ann/Ann.cfg
    i=0
    until [ -f "$ann" ]; do
      i=$((i + 1))
      [ $i -gt $((100 * slow)) ] && { kill -KILL $pid; fail "the new profile's file was not written"; }
      sleep 0.1
    done
    settled created names_ann
    # What Ann builds in the editor: Easy1's reference design.
    mkdir -p "$data/Profiles/Ann/Easy" && cp "$design" "$data/Profiles/Ann/Easy/" || fail "the design's copy"
    click 716 571 "Screen 5 -> 0" 1
    picker_easy2 locked
    # The first level button (260 x 36) at (10, 140) in the picker's window (640 x 460); "Test" (170 x 50) at
    # (844, 4) in the editor.
    click 332 312 "Screen 12 -> 3" 1
    click 929 29 "Screen 3 -> 4" 1
    pass_load_test Easy1
    stop_cleanly TERM
    shown=$("$program_tool" profile show --data "$data" --profile Ann) || fail "qovtool profile show failed"
    echo "$shown" | grep -q "^progress: .*\b102\b" || fail "Ann's unlock was not written: $shown"
    # The game again, from the same working folder: the settings file names Ann.
    mv "$work/QovLog.txt" "$work/QovLog-first.txt"
    rm -f "$shots"/*
    start "$program" -Windowed -1024 -NoTitleBackground -lockFPS=50 -LogFlush=on "-DBRoot=$data" -DumpStart=0 \
      -DumpStep=$step "-ScreenDumpFile=$shots/shot"
    await "Screen 15 -> 0"
    picker_easy2 unlocked "after the start"
    stop_cleanly TERM
    grep -qF "Default.cfg" "$work/QovLog.txt" && fail "the start went to the Default profile: $(grep -F Default.cfg "$work/QovLog.txt")"
    [ -d "$data/Profiles/Default/Default.cfg/in the way" ] || fail "the Default profile's unreadable file was touched"
    shown=$("$program_tool" profile show --data "$data" --profile Ann) || fail "qovtool profile show failed"
    echo "$shown" | grep -q "^progress: .*\b102\b" || fail "Ann's unlock is gone: $shown"
    ;;
  first-click)
    # Easy1 opened from the command line, the pointer where the X server left it (the screen's middle, inside the
    # window) and no focus asked for: the first click on an anchor starts a link, and a click beside it builds it.
    dumping_display
    anchor_places
    sanitized_bare_levels "$2"
    open_editor Easy/Easy1
    cp "$places/Easy1.opening" "$work/screen.txt" || { kill -KILL $pid; fail "no places of Easy1's anchors"; }
    # The anchor in sight on the window's middle column. The mouse takes the window's centre (512, 384) as the
    # window gains the focus, and a pointer that goes from there to this anchor moves along one axis only: the
    # click lands where the pointer is only if the centre itself was passed on.
    at=$(grep -E '^(screen|sight) ' "$work/screen.txt" | paste -d' ' - - | awk '$2 == 512 && $5 == "clear" { print $2, $3; exit }')
    [ -n "$at" ] || { kill -KILL $pid; fail "no anchor of Easy1 in sight on the window's middle column: $(tr '\n' ' ' < "$work/screen.txt")"; }
    set -- $at
    # cost NAME: the columns with white ink in the cost frame's number (x 240 to 340, y 4 to 28): one digit at
    # first, four once a link is built.
    cost() {
      rgb_rows 240 4 100 24 "$work/$1.ppm" |
        awk '$1 >= 200 && $2 >= 200 && $3 >= 200 && !seen[(NR - 1) % 100]++ { n++ } END { print n + 0 }'
    }
    picture opening
    before=$(cost opening)
    $keys click:$1,$2
    # Apart by more than a double click's time, and 5 m along the gap's edge from the anchor: a road link.
    nap $((pace + 1))
    $keys click:560,310
    tries=0
    until picture built; after=$(cost built); [ "$after" -ge $((before + 15)) ]; do
      tries=$((tries + 1))
      [ $tries -ge 3 ] && { kill -KILL $pid; fail "the first click at the anchor ($1, $2) started no link: the cost's number has $after inked columns, $before before"; }
    done
    # The focus goes to another program's window beside the game's and a click is made there; the pointer moves
    # over the editor's help button "?" (893, 689), the game's window takes the focus back (as a window manager
    # that focuses on a click gives it) and a click without a move opens the help card. The mouse takes the
    # window's centre as the focus comes back: the click lands on the button only where the button's own place
    # counts.
    game=$(xdotool search --sync --pid $pid 2>/dev/null | head -n 1)
    python3 "$(dirname "$0")/xwindow.py" 1050 100 200 200 > "$work/other" 2>&1 &
    other_pid=$!
    i=0
    until other=$(head -n 1 "$work/other") && [ -n "$other" ]; do
      i=$((i + 1))
      [ $i -gt 100 ] && { kill -KILL $pid; fail "no other window: $(cat "$work/other")"; }
      sleep 0.1
    done
    xdotool windowraise "$other" windowfocus --sync "$other" mousemove --sync 1100 150 click 1 &&
      xdotool mousemove --sync 893 689 || { kill -KILL $pid; fail "the other window did not take the focus"; }
    nap $pace
    xdotool windowfocus --sync "$game" || { kill -KILL $pid; fail "the game's window did not take the focus back"; }
    nap $pace
    xdotool click 1
    await "Screen 3 -> 10" $((300 * slow)) "a click on the help button after the focus came back did not open the help card"
    kill $other_pid
    # The card (92, 170, 840 x 428) over the view: its left column below the mouse's lines is its own even fill,
    # and its title "Help" stands in orange at the top of it.
    help_card() {
      title=$(count_pixels '$1 >= 200 && $3 <= 120' 440 185 144 44 "$work/$1.ppm")
      set -- $(area "$1" 100 370 176 200)
      [ $(($3 - $2)) -le 6 ] && [ "$title" -ge 150 ] ||
        { why="no help card (its left column's grey $2 to $3, $title bright pixels of its title)"; return 1; }
    }
    settled help help_card
    stop_cleanly TERM
    ;;
  save-as-typing)
    # Easy1's editor over its reference design saved in the Default profile: 7 of its 11 steel members built.
    dumping_display
    # A dump every 10th frame (5th under the sanitizers): the counter's blink is timed by the game's clock and the
    # dumps by its frames, and dumps 25 frames apart, about half the blink, can meet its white half every time.
    [ "$step" -gt 10 ] && step=10
    mkdir -p "$data/Profiles/Default/Easy"
    cp "$(dirname "$2")/TestData/Solutions/Easy/Easy1.level" "$data/Profiles/Default/Easy/" ||
      fail "no reference design of Easy1"
    sanitized_bare_levels "$2" "$data/Profiles/Default/Easy/Easy1.level"
    # Where the opening view shows two corners of a box round the design's left half, (-12, 8) and (1, -8) on the
    # design plane, and a place in the air over the gap, (0, 30), for the paste (qovtool game run projects them).
    printf 'until "-> 3" 2000\nframe 40\nproject -12 0 8\nproject 1 0 -8\nproject 0 0 30\n' |
      "$program_tool" game run --data "$data" --option -Pack=Easy --option -Level=Easy1 - > "$work/screen.txt" 2>&1
    set -- $(grep '^screen ' "$work/screen.txt" | command cut -d' ' -f2-)
    [ $# -eq 6 ] || fail "qovtool did not project the paste's places: $(tr '\n' ' ' < "$work/screen.txt")"
    open_editor Easy/Easy1
    # No window manager gives the window the keys.
    window=$(xdotool search --sync --pid $pid 2>/dev/null | head -n 1)
    [ -n "$window" ] && xdotool windowfocus --sync "$window" || { kill -KILL $pid; fail "the window did not take the focus"; }
    picture opening
    # A paste over the steel's limit: the left half (five steel members) boxed with the middle button, C, V, and the
    # copy held in the air: 12 of 11. The steel counter (70 x 24 at (442, 614)) blinks red; a click places nothing
    # and the copy stays held, and after Esc the cost and the counter are as they were.
    # The blink is red for half a second of each second and a little more (25 of 51 frames at 50 frames a second,
    # fewer frames when they come slower), and a dump comes every 10th frame: the dumps of the 40 frames from the
    # picture's on, five of them, cannot all fall in the white half. A dump judged alone, or two 25 frames apart,
    # can, however often it is taken again.
    steel_red() {
      first=$(frame_of "$(whole_dumps | head -n 1)")
      i=0
      until [ "$(frame_of "$(whole_dumps | tail -n 1)")" -ge $((first + 40)) ]; do
        i=$((i + 1))
        [ $i -gt $((3000 * slow)) ] && { kill -KILL $pid; fail "no screen dumps after the picture $1"; }
        sleep 0.1
      done
      for shot in $(whole_dumps); do
        [ "$(frame_of "$shot")" -le $((first + 40)) ] && tgatoppm "$shots/$shot" > "$work/blink.ppm" 2>/dev/null &&
          [ "$(count_pixels '$1 >= 160 && $2 < 120 && $3 < 120' 442 614 70 24 "$work/blink.ppm")" -ge 15 ] && return 0
      done
      why="the steel counter over its limit shows no red in the 40 frames from the picture $1 on"
      return 1
    }
    # The copy is still held: the added cost (90 x 24 at (355, 4); over the budget, it blinks with the counter)
    # shows, red or white. A placed copy or a dropped one takes it away.
    held_red() {
      steel_red "$1" || return 1
      [ "$(count_pixels '($1 >= 160 && $2 < 120 && $3 < 120) || ($1 >= 200 && $2 >= 200 && $3 >= 200)' 355 4 90 24 \
            "$work/$1.ppm")" -ge 40 ] || { why="the copy is no longer held ($1)"; return 1; }
    }
    xdotool mousemove --sync "$1" "$2" mousedown 2
    nap $pace
    xdotool mousemove --sync "$3" "$4"
    nap $pace
    xdotool mouseup 2
    nap $pace
    $keys c v
    xdotool mousemove --sync "$5" "$6"
    nap $pace
    xdotool mousemove --sync $(($5 + 3)) "$6"
    settled pasted held_red
    $keys click:$(($5 + 3)),$6
    settled refused held_red
    $keys Escape
    nap $pace
    picture ended
    # A placed copy would leave the counter at 12 of 11 after Esc, and the cost raised.
    [ "$(apart opening ended 240 4 100 24)" -le 1 ] && [ "$(apart opening ended 442 614 70 24)" -le 1 ] ||
      { kill -KILL $pid; fail "the refused paste changed the cost or the steel counter"; }
    # Save as (F9), then a name typed with no click: it takes the place of the proposed name "Easy1", and Save
    # writes the design under it into the profile's folder of the pack. The name box is 480 x 30 at (392, 424),
    # its text from 396 on, its letters light from row 428 to row 449.
    $keys F9
    await "Screen 3 -> 7" $((300 * slow)) "F9 did not open Save as"
    nap $pace
    # The proposed name is selected: the light top of the selection's frame runs over its letters, two rows into
    # the box, above where any letter reaches.
    proposed() {
      [ "$(count_pixels '$1 >= 180 && $2 >= 180 && $3 >= 180' 400 426 36 1 "$work/$1.ppm")" -ge 30 ] ||
        { why="the proposed name \"Easy1\" shows no selection"; return 1; }
    }
    settled proposed proposed
    $keys s p a n
    # White letters from the box's left end on, and none past where four letters reach: not "Easy1span".
    tries=0
    until picture typed; typed=$(count_pixels '$1 >= 200 && $2 >= 200 && $3 >= 200' 396 428 200 22 "$work/typed.ppm")
          after=$(count_pixels '$1 >= 180 && $2 >= 180 && $3 >= 180' 440 428 200 22 "$work/typed.ppm")
          [ "$typed" -ge 40 ] && [ "$after" -eq 0 ]; do
      tries=$((tries + 1))
      [ $tries -ge 3 ] && { kill -KILL $pid; fail "the typed name does not show alone in the name box ($typed white pixels, $after past its end)"; }
    done
    # Save Bridge (250 x 56 at (362, 568)).
    $keys click:486,595
    await "Screen 7 -> 3" $((300 * slow)) "Save did not lead back to the editor"
    stop_cleanly TERM
    [ -s "$data/Profiles/Default/Easy/span.level" ] && [ ! -e "$data/Profiles/Default/Easy/Easy1span.level" ] ||
      fail "the design was not saved as span.level alone: $(ls "$data/Profiles/Default/Easy" 2>&1 | tr '\n' ' ')"
#   oversized-design  as damaged-design, up to Ok, over a compressed design of under a megabyte stating 64 MB of content
    ;;
  *)
    fail "unknown case"
    ;;
esac
echo "ok ($case)"
