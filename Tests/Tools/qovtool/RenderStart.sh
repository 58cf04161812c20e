#!/bin/bash
# RenderStart.sh QOVTOOL MODE: the game's render kernel start-up check, on the OpenGL display (MODE gl, under an
# X server) or on the null display (MODE null).
set -u
tool=$1
mode=$2
status=0
fail() { echo "FAIL: $*"; status=1; }

errors=$(mktemp) || exit 1
trap 'rm -f "$errors"' EXIT
null=()
[ "$mode" == null ] && null=(--null)
check() { "$tool" render check "${null[@]}" "$@"; }

out=$(check) || fail "defaults: exit status $?: $out"
grep -qx "start: ok" <<<"$out" || fail "defaults: not started: $out"
for key in cap10 cap11 cap12 cap14 cap16 cap18; do
    grep -qE "^$key: [01]$" <<<"$out" || fail "defaults: no '$key' line"
done
grep -qx "cap18: 1" <<<"$out" || fail "defaults: no cube maps"
grep -qx "adapter_vendor: 10DE" <<<"$out" || fail "defaults: vendor: $out"
grep -qx "adapter_device: 0322" <<<"$out" || fail "defaults: device: $out"

# Refusals: exit status 3, "start: refused", and the reason on standard error.
refused() {
    local why=$1
    shift
    local out err code
    out=$(check "$@" 2>"$errors")
    code=$?
    err=$(cat "$errors")
    [ "$code" -eq 3 ] || fail "$*: exit status $code: $err"
    grep -qx "start: refused" <<<"$out" || fail "$*: not refused: $out"
    grep -q "$why" <<<"$err" || fail "$*: reason not given: $err"
}
refused '"1002"' -DisplayAdapter=1002:4E48
refused "no primary display adapter" -DisplayAdapter=none
refused "capability 18" --deny-cap 18
[ "$(check -DisplayAdapter=1002:4E48 2>/dev/null | grep '^adapter_vendor')" == "adapter_vendor: 1002" ] ||
    fail "the vendor read is not shown"
out=$(check -DisplayAdapter=12D2:0001) || fail "the second accepted vendor is refused: $out"

# Bad arguments: one line, a failure status other than the refusal's.
for args in "--deny-cap 32" "--deny-cap x" "--frames 2" "extra"; do
    err=$(check $args 2>&1 >/dev/null)
    code=$?
    [ "$code" -ne 0 ] && [ "$code" -ne 3 ] || fail "'$args': exit status $code"
    [ "$(wc -l <<<"$err")" -eq 1 ] || fail "'$args': not one line: $err"
done
exit $status
