#!/bin/bash
# BridgeGolden.sh QOVTOOL GOLDEN [--regenerate]: what the NVIDIA back ends make of the bridge's program set, compared
# with the text fixtures in GOLDEN: the sixteen vertex programs for NV_vertex_program 1.1 with one address
# component (96 constants) and for NV_vertex_program2 with several (256 constants, capability 12), and the seven
# texture programs on the register-combiner and fragment-program back end. `make golden` rewrites them.
set -u
tool=$1
golden=$2
regenerate=${3:-}
status=0
fail() { echo "FAIL: $*"; status=1; }
work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT

"$tool" bridge source >"$work/bridge.vtx" || { echo "FAIL: bridge source"; exit 1; }
programs=$(sed -n 's/^ *program \([A-Za-z0-9]*\)(.*/\1/p' "$work/bridge.vtx")
[ "$(echo "$programs" | wc -l)" -eq 16 ] || fail "the source lists $(echo "$programs" | wc -l) programs, not 16"

check() { # NAME TEXT
    local file="$golden/$1.txt"
    if [ "$regenerate" = --regenerate ]; then
        printf '%s\n' "$2" >"$file"
        return
    fi
    [ -f "$file" ] || { fail "$file is missing (make golden writes it)"; return; }
    difference=$(diff -u "$file" <(printf '%s\n' "$2")) || { fail "$1 differs from $file:"; head -n 20 <<<"$difference"; }
}

for variant in "nv11 96 0" "nv20 256 1"; do
    set -- $variant
    backend=$1
    defines=()
    while read -r pattern replacement; do
        defines+=(--define "$pattern=$replacement")
    done < <("$tool" bridge programs --constants "$2" --cap12 "$3" | tail -n +2)
    for program in $programs; do
        text=$("$tool" vp compile "$work/bridge.vtx" "$program" --backend "$backend" "${defines[@]}" 2>&1) ||
            { fail "$program on $backend: $text"; continue; }
        check "$program-$backend" "$(printf '%s\n' "$text" | sed 's/;/;\n/g')"
    done
done

for combiner in bridgeStdLight bridgeSpotLight bridgeStress bridgeSelected bridgeModulate bridgeGf4StdLight bridgeClipModulate; do
    "$tool" bridge combiner "$combiner" >"$work/$combiner.pxl"
    text=$("$tool" pxl compile "$work/$combiner.pxl" --backend nv 2>/dev/null) ||
        { fail "$combiner on the NVIDIA back end"; continue; }
    check "$combiner-nv" "$text"
done
exit $status
