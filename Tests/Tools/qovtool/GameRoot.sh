# Sourced by the checks that play the game through qovtool, with the build's data folder as its argument: a folder
# of the check's own (removed when it exits) as the working folder, fail(), and root/, the data folder over links
# without its profiles (the game writes its own there).
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
fail() { echo "FAIL: $*"; exit 1; }

mkdir root
for entry in "$1"/*; do
  [ "$(basename "$entry")" = Profiles ] || ln -s "$entry" "root/$(basename "$entry")"
done
