# copy_data FROM TO: sourced by the checks that change a copy of the build's data folder. The copy leaves out
# Profiles, where a game played over that folder (make run) keeps the player's profiles, designs and score table:
# a check starts from the generated data alone, whatever was played there.
copy_data() {
    local entry
    [ -n "$1" ] && [ -n "$2" ] && mkdir -p "$2" || return 1
    for entry in "$1"/*; do
        [ "${entry##*/}" = Profiles ] || cp -r "$entry" "$2/" || return 1
    done
}
