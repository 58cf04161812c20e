#!/usr/bin/env bash
# check-sanitized-windows.sh PROGRAM [MODE...]: runs the WindowTwice program in each MODE ("bare": windows for
# OpenGL opened and closed; "context": windows with a GL context that draws; both unless given) on the X display
# and on SDL's offscreen driver, under the environment it is given (the sanitizer pass's, before its tests; every
# pass runs it as a test too). Each is run with two windows and with six. When the leak checker or the program
# fails, it says in one line what is the likely cause, before the pass's long run of tests would fail the same way
# in every program that opens a window.
# The leak checker's suppressions (.ci/lsan.supp) name whole libraries, so they would also swallow a context or a
# drawable that our own code forgets to delete, whose stack passes through the driver. Whatever a suppression
# swallows must therefore not grow with the number of windows: when it does, the check shows the stacks it hid.
# Exit status 1 then, 0 when every run passes.
set -euo pipefail
export LC_ALL=C # sort and join agree on the order of the templates
program=$1
shift
modes=("$@")
[ ${#modes[@]} -gt 0 ] || modes=(bare context)
for mode in "${modes[@]}"; do
    case $mode in
    bare | context) ;;
    *)
        echo "check-sanitized-windows: unknown mode \"$mode\" (bare or context)" >&2
        exit 2
        ;;
    esac
done
out=$(mktemp)
trap 'rm -f "$out" "$out".ld.* "$out".supp "$out".few "$out".many "$out".near' EXIT

few=2
many=6

# run DRIVER MODE WINDOWS [LSAN options]: the program's output in $out; the status is the program's.
run() {
    local driver=$1 mode=$2 windows=$3 extra=${4:-}
    local options=${LSAN_OPTIONS:-} rc=0
    [ -z "$extra" ] || options="${options:+$options:}$extra"
    SDL_VIDEODRIVER=$driver LSAN_OPTIONS=$options "$program" "$mode" "$windows" >"$out" 2>&1 || rc=$?
    return $rc
}

# found PATTERN: whether the program's last output has a line matching PATTERN.
found() { grep -q -- "$1" "$out"; }

# near_leaks LINES PATTERN: whether one of the first LINES lines after each "leak of" matches PATTERN.
near_leaks() { grep -A"$1" 'leak of' "$out" >"$out".near || true; grep -q -- "$2" "$out".near; }

# unloaded DRIVER MODE WINDOWS: the libraries the dynamic loader unmapped before the process ended, from its own
# trace.
unloaded() {
    local driver=$1 mode=$2 windows=$3
    rm -f "$out".ld.*
    SDL_VIDEODRIVER=$driver LD_DEBUG=files LD_DEBUG_OUTPUT="$out.ld" "$program" "$mode" "$windows" \
        >/dev/null 2>&1 || true
    cat "$out".ld.* 2>/dev/null |
        sed -n 's/^[[:space:]]*[0-9]*:[[:space:]]*file=\([^ ]*\) \[0\];[[:space:]]*destroying link map.*/\1/p' |
        xargs -r -n1 basename | sort -u | tr '\n' ' ' || true
    rm -f "$out".ld.*
}

verdict() {
    local driver=$1 mode=$2 windows=$3 rc=$4
    local where="$windows windows, $mode, on SDL's $driver driver"
    if found 'Tracer caught signal\|LeakSanitizer has encountered a fatal error'; then
        echo "The leak checker itself crashed at the exit of a program that opened windows ($where): its" \
             "tracer (see the Makefile's note on intercept_tls_get_addr and the unwinder options)."
    elif found 'Direct leak\|Indirect leak'; then
        if found '<unknown module>'; then
            local gone
            gone=$(unloaded "$driver" "$mode" "$windows")
            echo "Blocks left by a program that opened windows ($where) were allocated in a library that was" \
                 "unloaded before the leak check, so no suppression can name it: ${gone:-none seen by LD_DEBUG=files}." \
                 "A display driver that the platform unloads between windows must be kept loaded" \
                 "(Src/Qov/Platform/GLContext.cpp, KeepGLDriversLoaded)."
        elif near_leaks 3 ' in Qov::\|/Src/'; then
            echo "A program that opened windows ($where) leaked blocks of our own code: see the stacks above."
        elif ! near_leaks 2 '#1 '; then
            echo "Blocks left by a program that opened windows ($where) have stacks of one frame: the" \
                 "unwinder stopped in a library without frame pointers (fast_unwind_on_malloc=0 finds them)."
        else
            echo "A program that opened windows ($where) left blocks of the display libraries that" \
                 ".ci/lsan.supp does not name: see the stacks above, and what the platform's libraries changed."
        fi
    else
        echo "A program that opened windows ($where) failed (status $rc) without a leak report: see its output above."
    fi
}

# suppressed: "TEMPLATE COUNT BYTES" for each suppression the leak checker used in the last run (none without one).
suppressed() {
    sed -n '/^Suppressions used:/,/^-----/p' "$out" |
        awk '$1 ~ /^[0-9]+$/ && $2 ~ /^[0-9]+$/ && NF >= 3 { print $3, $1, $2 }' | sort || true
}

# The suppression file the leak checker is given, from its options (the last one given counts).
suppression_file() {
    tr ':' '\n' <<<"${LSAN_OPTIONS:-}" | sed -n 's/^suppressions=//p' | tail -1
}

# hidden DRIVER MODE TEMPLATES...: runs the many windows again with the suppression file less the templates that
# grew, so that the leak checker prints the stacks they swallowed.
hidden() {
    local driver=$1 mode=$2
    shift 2
    local file
    file=$(suppression_file)
    if [ -z "$file" ] || [ ! -r "$file" ]; then
        echo "(the suppression file is not readable from LSAN_OPTIONS: no stacks to show)"
        return
    fi
    cp "$file" "$out".supp
    for template in "$@"; do
        grep -vxF "leak:$template" "$out".supp >"$out".near || true
        mv "$out".near "$out".supp
    done
    # The full unwinder goes on through the driver's frames, which keep no frame pointers.
    ASAN_OPTIONS="${ASAN_OPTIONS:-}${ASAN_OPTIONS:+:}fast_unwind_on_malloc=0" \
        run "$driver" "$mode" "$many" "suppressions=$out.supp:print_suppressions=0" || true
    if found 'leak of'; then
        sed -n '/leak of/,/^$/p' "$out"
    else
        echo "(no stack reported without those suppressions)"
    fi
}

status=0
for driver in x11 offscreen; do
    for mode in "${modes[@]}"; do
        failed=0
        for windows in "$few" "$many"; do
            rc=0
            run "$driver" "$mode" "$windows" print_suppressions=1 || rc=$?
            if [ $rc -ne 0 ]; then
                cat "$out"
                echo "check-sanitized-windows: $(verdict "$driver" "$mode" "$windows" $rc)" >&2
                status=1
                failed=1
                break
            fi
            suppressed >"$out.$([ "$windows" = "$few" ] && echo few || echo many)"
        done
        [ $failed -eq 0 ] || continue
        # A suppression that swallows more blocks or bytes with more windows hides something left per window.
        grown=$(join -a2 -e0 -o 0,1.2,1.3,2.2,2.3 "$out".few "$out".many |
            awk '$4 > $2 || $5 > $3 { print }' || true)
        if [ -n "$grown" ]; then
            echo "Stacks the growing suppressions hid ($mode, on SDL's $driver driver, $many windows):"
            # shellcheck disable=SC2046
            hidden "$driver" "$mode" $(awk '{ print $1 }' <<<"$grown")
            while read -r template count bytes moreCount moreBytes; do
                echo "check-sanitized-windows: the suppression \"leak:$template\" swallowed $count blocks" \
                     "($bytes bytes) after $few windows ($mode, on SDL's $driver driver) and $moreCount" \
                     "($moreBytes bytes) after $many: something is left behind for every window, such as a" \
                     "context or drawable that is never deleted; see the stacks above." >&2
            done <<<"$grown"
            status=1
        fi
    done
done
if [ $status -eq 0 ]; then
    echo "check-sanitized-windows: $few and $many windows (${modes[*]}) on the X display and offscreen; what" \
         "the suppressions swallow does not grow with the windows"
fi
exit $status
