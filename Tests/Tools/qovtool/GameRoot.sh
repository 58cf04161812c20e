# Sourced by the checks that play the game through qovtool, with the build's data folder as its argument: a folder
# of the check's own (removed when it exits) as the working folder, fail(), and root/, the data folder over links
# without its profiles (the game writes its own there).
work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
fail() { echo "FAIL: $*"; exit 1; }

mkdir root
ln -s "$1"/* root/ && rm -f root/Profiles || fail "the data folder's links"
