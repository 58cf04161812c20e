#!/bin/sh
# anchor-places.sh QOVTOOL DATA OUT: where qovtool's game run puts the anchors of every pack's first level in the
# window, and whether the land hides each: fixed facts of the levels and the editor's camera, learned once a build
# for the scripted runs that look for the anchors' markers in the game's pictures (run-trellan.sh). For LEVEL:
#   OUT/LEVEL.anchors  the anchors of the level file, "X Y Z" a line, in its order
#   OUT/LEVEL.opening  the editor's opening view (frame 40): qovtool's "screen X Y" and "sight clear|hidden" lines
#                      for each of them (or what qovtool said when it failed)
#   OUT/LEVEL.edge     the gap's near edge: the road anchors (height 0) of the least x
#   OUT/LEVEL.wheel    the same lines as .opening for those, after sixty notches of the wheel in over (512, 300)
# The levels are learned side by side; each file is written whole or not at all.
set -u
[ $# -eq 3 ] || { echo "usage: anchor-places.sh QOVTOOL DATA OUT" >&2; exit 2; }
tool=$1 data=$2 out=$3
mkdir -p "$out" || exit 1
learn() {
  pack=${1%/*} name=${1#*/} part=$out/.$name.part
  awk '/Point = Anchor;/ { anchor = 1; next }
       anchor && /Position =/ { gsub(/[,;]/, " "); print $3, $4, $5; anchor = 0 }' "$data/Levels/$1.level" > "$part.anchors"
  awk '$3 == 0' "$part.anchors" | sort -n | head -n 2 > "$part.edge"
  { echo 'until "-> 3" 2000'; echo "frame 40"
    while read -r x y z; do echo "project $x $y $z"; echo "sight $x $y $z"; done < "$part.anchors"; } |
    "$tool" game run --data "$data" --option -Pack=$pack --option -Level=$name - > "$part.opening" 2>&1
  { echo 'until "-> 3" 2000'; echo "frame 40"; echo "focus in"; echo "move 512 300"; echo "frame 2"
    echo "wheel 60"; echo "frame 300"
    while read -r x y z; do echo "project $x $y $z"; echo "sight $x $y $z"; done < "$part.edge"; } |
    "$tool" game run --data "$data" --option -Pack=$pack --option -Level=$name - > "$part.wheel" 2>&1
  for kind in anchors opening edge wheel; do mv "$part.$kind" "$out/$name.$kind" || exit 1; done
}
jobs=
for level in Tutorial/Tutorial1 Easy/Easy1 Medium/Medium1 Hard/Hard1 Complex/Complex1; do
  learn "$level" &
  jobs="$jobs $!"
done
status=0
for job in $jobs; do wait "$job" || status=1; done
exit $status
