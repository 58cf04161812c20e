#!/usr/bin/env bash
# check-sanitized-windows.sh PROGRAM: runs the WindowTwice program (two bare windows for OpenGL opened and closed;
# then two with a GL context that draws) on the X display and on SDL's offscreen driver, under the environment it is
# given (the sanitizer pass's, before its tests; every pass runs it as a test too). When the
# leak checker or the program fails, it says in one line what is the likely cause, before the pass's long run of
# tests would fail the same way in every program that opens a window. Exit status 1 then, 0 when both runs pass.
set -u
program=$1
out=$(mktemp)
trap 'rm -f "$out"' EXIT

# The libraries the dynamic loader unmapped before the process ended, from its own trace.
unloaded() {
    LD_DEBUG=files LD_DEBUG_OUTPUT="$out.ld" "$program" "$mode" >/dev/null 2>&1
    cat "$out.ld".* 2>/dev/null | sed -n 's/^[[:space:]]*[0-9]*:[[:space:]]*file=\([^ ]*\) \[0\];[[:space:]]*destroying link map.*/\1/p' |
        xargs -r -n1 basename | sort -u | tr '\n' ' '
    rm -f "$out.ld".*
}

verdict() {
    local where=$1
    if grep -q 'Tracer caught signal\|LeakSanitizer has encountered a fatal error' "$out"; then
        echo "The leak checker itself crashed at the exit of a program that opened two windows ($where): its" \
             "tracer (see the Makefile's note on intercept_tls_get_addr and the unwinder options)."
    elif grep -q 'Direct leak\|Indirect leak' "$out"; then
        if grep -q '<unknown module>' "$out"; then
            local gone
            gone=$(unloaded)
            echo "Blocks left by a program that opened two windows ($where) were allocated in a library that was" \
                 "unloaded before the leak check, so no suppression can name it: ${gone:-none seen by LD_DEBUG=files}." \
                 "A display driver that the platform unloads between windows must be kept loaded" \
                 "(Src/Qov/Platform/GLContext.cpp, KeepGLDriversLoaded)."
        elif grep -A3 'leak of' "$out" | grep -q ' in Qov::\|/Src/'; then
            echo "A program that opened two windows ($where) leaked blocks of our own code: see the stacks above."
        elif ! grep -A2 'leak of' "$out" | grep -q '#1 '; then
            echo "Blocks left by a program that opened two windows ($where) have stacks of one frame: the" \
                 "unwinder stopped in a library without frame pointers (fast_unwind_on_malloc=0 finds them)."
        else
            echo "A program that opened two windows ($where) left blocks of the display libraries that" \
                 ".ci/lsan.supp does not name: see the stacks above, and what the platform's libraries changed."
        fi
    else
        echo "A program that opened two windows ($where) failed (status $2) without a leak report: see its output above."
    fi
}

status=0
for driver in x11 offscreen; do
    for mode in bare context; do
        where="$mode, on SDL's $driver driver"
        SDL_VIDEODRIVER=$driver "$program" "$mode" >"$out" 2>&1
        rc=$?
        if [ $rc -ne 0 ]; then
            cat "$out"
            echo "check-sanitized-windows: $(SDL_VIDEODRIVER=$driver verdict "$where" $rc)" >&2
            status=1
        fi
    done
done
[ $status -eq 0 ] && echo "check-sanitized-windows: two windows, bare and with a context, on the X display and offscreen"
exit $status
