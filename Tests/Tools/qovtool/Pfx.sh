#!/bin/bash
# Pfx.sh QOVTOOL DATA: every particle effect of the data dumps and loads with nothing on standard error; its
# sprite textures have a soft alpha (read with netpbm's tgatoppm); broken effects fail with one line naming the
# file and what is missing; limits are noted with one line.
set -u
tool=$1
data=$2
status=0
fail() { echo "FAIL: $*"; status=1; }
work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1

count=0
for effect in "$data"/Effects/*.pfx.txt; do
    [ -e "$effect" ] || continue
    count=$((count + 1))
    name=$(basename "$effect")
    "$tool" pfx dump "$effect" --data "$data" >out.txt 2>err.txt || fail "$name: exit $?"
    [ -s err.txt ] && fail "$name: standard error: $(cat err.txt)"
    head -1 out.txt | grep -q '^version 1$' || fail "$name: $(head -1 out.txt)"
    grep -q '^section system ' out.txt || fail "$name: no system section"
    grep -q '^maxParticles: [1-9]' out.txt || fail "$name: $(grep maxParticles out.txt)"
    grep -q '^modifiers [0-9]' out.txt || fail "$name: no modifier count"
    # The material's texture was made beside the effect.
    bitmap=$(sed -n 's/^    bitmap string //p' out.txt | head -1)
    [ -n "$bitmap" ] && [ -e "$data/Effects/$bitmap" ] || fail "$name: texture \"$bitmap\" missing"
done
[ "$count" -ge 4 ] || fail "only $count effects in $data/Effects"

# The sprites: opaque in the middle, clear at the corners, soft in between.
alpha_at() { # FILE X Y
    tgatoppm -alphaout="$1.pgm" "$1" >/dev/null 2>&1 || return 1
    python3 - "$1.pgm" "$2" "$3" <<'END'
import sys
d = open(sys.argv[1], 'rb').read()
parts = d.split(None, 4)
w = int(parts[1])
print(parts[4][int(sys.argv[3]) * w + int(sys.argv[2])])
END
}
for sprite in soft.tga:32:32:0:0:16:32 streak.tga:8:32:0:0:4:32; do
    IFS=: read -r file cx cy ex ey mx my <<<"$sprite"
    centre=$(alpha_at "$data/Effects/$file" "$cx" "$cy") || fail "$file: tgatoppm"
    corner=$(alpha_at "$data/Effects/$file" "$ex" "$ey")
    middle=$(alpha_at "$data/Effects/$file" "$mx" "$my")
    [ "${centre:-0}" -ge 250 ] && [ "${corner:-255}" -eq 0 ] && [ "${middle:-0}" -gt 0 ] && [ "${middle:-255}" -lt 250 ] ||
        fail "$file: alpha centre $centre corner $corner between $middle"
done

# Broken effects: the tree of what parsed, "load: failed", exit 1 and a line naming the file and what is missing.
printf 'version 1.0\nemitter(point) { }\n' >nosystem.pfx.txt
printf 'version 1.0\nsystem { maxParticles = 10.0; }\nemitter(point) { }\n' >floatmax.pfx.txt
printf 'version 1.0\nsystem { maxParticles = 10; }\n' >noemitter.pfx.txt
printf '\x00\x01\xff' >binary.pfx.txt
# The splash cut short inside its second modifier: a syntax error, so not half an effect.
head -c 577 "$data/Effects/splash.pfx.txt" >cut.pfx.txt
for case in 'nosystem:"system"' 'floatmax:"maxParticles"' 'noemitter:"emitter"' 'binary:syntax error' \
            'cut:syntax error'; do
    file=${case%%:*}.pfx.txt
    what=${case#*:}
    "$tool" pfx dump "$file" >out.txt 2>err.txt
    code=$?
    [ "$code" -eq 1 ] || fail "$file: exit $code"
    tail -1 out.txt | grep -q '^load: failed$' || fail "$file: $(tail -1 out.txt)"
    grep "qovtool: $file:" err.txt | grep -q "$what" || fail "$file: $(cat err.txt)"
done

# Limits: one line each, the load goes on.
printf 'version 1.0\nsystem { maxParticles = 100000; updateDelay = 0; }\nemitter(point) { }\n' >big.pfx.txt
"$tool" pfx dump big.pfx.txt >out.txt 2>err.txt || fail "big: exit $?"
grep -q '^maxParticles: 16384$' out.txt || fail "big: $(grep maxParticles out.txt)"
grep -q '^updateDelay: 0.100000001$' out.txt || fail "big: $(grep updateDelay out.txt)"
[ "$(wc -l <err.txt)" -eq 2 ] || fail "big: $(cat err.txt)"
# A file of nothing but errors: the first few are reported, then one line counts the rest.
{ echo 'version 1.0 system { maxParticles = 5; } emitter(point) { }'; for i in $(seq 2000); do echo '; ; ;'; done; } >errors.pfx.txt
"$tool" pfx dump errors.pfx.txt >out.txt 2>err.txt && fail "a file of errors loaded"
[ "$(wc -l <err.txt)" -le 23 ] || fail "errors: $(wc -l <err.txt) lines on standard error"
grep -q "further errors are not reported" err.txt || fail "errors: no count of the rest"
"$tool" pfx dump missing.pfx.txt >out.txt 2>err.txt && fail "a missing file loaded"
"$tool" pfx 2>/dev/null && fail "pfx without a subcommand"
exit $status
