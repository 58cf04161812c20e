#!/bin/bash
# Fly.sh QOVTOOL DATA: spline evaluation and fly-through playback through qovtool on small files of known
# answer (straight Bezier curves, whose points by distance are exact), files that fail with one line, and the
# sample levels' flights, which run without end and stay finite.
set -u
tool=$1
data=$2
status=0
fail() { echo "FAIL: $*"; status=1; }
work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1

cat >line.spline.txt <<'END'
version 1.0
spline(bezier) { points { a = 0, 0, 5; b = 10, 0, 5; c = 20, 0, 5; d = 30, 0, 5; } }
END
cat >side.spline.txt <<'END'
version 1.0
spline(bezier) { points { a = 0, 10, 5; b = 10, 10, 5; c = 20, 10, 5; d = 30, 10, 5; } }
END
cat >once.fly.txt <<'END'
version 1.0
FlyThrough { Loop = false; Path { Speed = 8.0; Spline = "line.spline.txt"; LookAtSpline = "side.spline.txt"; } }
END
cat >round.fly.txt <<'END'
version 1.0
FlyThrough { Path { Speed = 8.0; Spline = "line.spline.txt"; LookAtSpline = "side.spline.txt"; } }
END
# The database is rooted at the flight's folder: its splines may sit below it, not above.
mkdir -p deep/paths
cp line.spline.txt side.spline.txt deep/paths/
cat >deep/out.fly.txt <<'END'
version 1.0
FlyThrough { Path { Spline = "../line.spline.txt"; LookAtSpline = "paths/side.spline.txt"; } }
END
cat >deep/up.fly.txt <<'END'
version 1.0
FlyThrough { Path { Spline = "paths/line.spline.txt"; LookAtSpline = "paths/../paths/side.spline.txt"; } }
END

expect() { # expect NAME EXPECTED ARGS...
    local name=$1 expected=$2
    shift 2
    local out
    out=$("$tool" "$@" 2>&1) || { fail "$name: exit status $?: $out"; return; }
    [ "$out" = "$expected" ] || fail "$name: got
$out
expected
$expected"
}

expect "spline eval" "0 0 0 5
0.25 7.5 0 5
1 30 0 5
2 30 0 5
-0.5 -15 0 5" spline eval line.spline.txt 0 0.25 1 2 -0.5
expect "one-shot flight" "1 8 0 5 0 0 0 1
1 16 0 5 0 0 0 1
1 24 0 5 0 0 0 1
0 30 0 5 0 0 0 1
0 30 0 5 0 0 0 1" fly once.fly.txt --dt 1 --steps 5
expect "looping flight" "1 24 0 5 0 0 0 1
1 18 0 5 0 0 0 1
1 12 0 5 0 0 0 1" fly round.fly.txt --dt 3 --steps 3
expect "names relative to the flight's folder" "1 4 0 5 0 0 0 1" fly deep/up.fly.txt --dt 4 --steps 1

# Failures: exactly one line naming the file, and a non-zero exit.
refuse() { # refuse NAME ARGS...
    local name=$1
    shift
    local err
    if err=$("$tool" "$@" 2>&1 >/dev/null); then
        fail "$name: succeeded"
        return
    fi
    [ "$(printf '%s\n' "$err" | wc -l)" -eq 1 ] || fail "$name: more than one line: $err"
}
refuse "a missing fly-through" fly missing.fly.txt --dt 1 --steps 1
refuse "a spline name above the data" fly deep/out.fly.txt --dt 1 --steps 1
refuse "a missing spline file" spline eval missing.spline.txt 1
refuse "a fly-through read as a spline" spline eval once.fly.txt 1
refuse "no steps" fly once.fly.txt --dt 1
refuse "a bad number" spline eval line.spline.txt one

# Each refusal says what is wrong: the path and key, or the line of a syntax error.
refuse_saying() { # refuse_saying NAME TEXT ARGS...
    local name=$1 text=$2
    shift 2
    local err
    if err=$("$tool" "$@" 2>&1 >/dev/null); then
        fail "$name: succeeded"
        return
    fi
    [ "$(printf '%s\n' "$err" | wc -l)" -eq 1 ] && grep -qF -- "$text" <<<"$err" || fail "$name: no '$text' in $err"
}
fly_with() { # fly_with FILE PATH-CONTENT
    printf 'version 1.00\nFlyThrough { %s }\n' "$2" >"$1"
}
fly_with gone.fly.txt 'Path { Spline = "gone.spline.txt"; LookAtSpline = "side.spline.txt"; }'
fly_with self.fly.txt 'Path { Spline = "self.fly.txt"; LookAtSpline = "side.spline.txt"; }'
fly_with nan.fly.txt 'Path { Speed = nan; Spline = "line.spline.txt"; LookAtSpline = "side.spline.txt"; }'
fly_with nopath.fly.txt 'Loop = false;'
fly_with second.fly.txt 'Path { Spline = "line.spline.txt"; LookAtSpline = "side.spline.txt"; } Path { Spline = "line.spline.txt"; }'
printf 'version 1.00\nspline(cardinal)\n{\n\ttension = nan;\n\tpoints { a = 0, 0, 5; b = 10, 0, 5; }\n}\n' >tension.spline.txt
printf 'version 1.00\nspline(tcb)\n{\n\tbias = 1e999;\n\tpoints { a = 0, 0, 5; b = 10, 0, 5; }\n}\n' >bias.spline.txt
printf 'version 1.00\nspline(cardinal)\n{\n\tpoints { a = 0, 0, 5; b = 10, 0; }\n}\n' >point.spline.txt
printf 'version 1.00\nspline(cardinal)\n{\n\tpoints { a = 0, 0, 5\n}\n' >syntax.spline.txt
refuse_saying "a missing spline" 'gone.fly.txt: path 1: "Spline" "gone.spline.txt": no such file' \
    fly gone.fly.txt --dt 1 --steps 1
refuse_saying "a flight naming itself" 'self.fly.txt: path 1: "Spline" "self.fly.txt": no "spline" node' \
    fly self.fly.txt --dt 1 --steps 1
refuse_saying "a speed that is not a number" 'nan.fly.txt: path 1: "Speed" is not a finite number' \
    fly nan.fly.txt --dt 1 --steps 1
refuse_saying "no path" 'nopath.fly.txt: no "Path"' fly nopath.fly.txt --dt 1 --steps 1
refuse_saying "a path without its look-at curve" 'second.fly.txt: path 2: no "LookAtSpline"' \
    fly second.fly.txt --dt 1 --steps 1
refuse_saying "a tension that is not a number" 'tension.spline.txt: "tension" is not a finite number' \
    spline eval tension.spline.txt 1
refuse_saying "a bias beyond the floats" 'bias.spline.txt: "bias" is not a finite number' spline eval bias.spline.txt 1
refuse_saying "a point of two numbers" 'point.spline.txt: point 2 of "points" is not three finite numbers' \
    spline eval point.spline.txt 1
refuse_saying "a syntax error" 'syntax.spline.txt(5): Syntax error' spline eval syntax.spline.txt 1
refuse_saying "a missing spline file" 'missing.spline.txt: no such file' spline eval missing.spline.txt 1

# The sample levels' flights loop: every update runs, and every number is finite.
flights=0
for file in "$data"/Levels/*/*.fly.txt; do
    [ -e "$file" ] || continue
    case $(basename "$file") in Title*) continue ;; esac
    flights=$((flights + 1))
    out=$("$tool" fly "$file" --dt 0.1 --steps 3000) || { fail "$file: exit status $?"; continue; }
    [ "$(grep -c '^1 ' <<<"$out")" -eq 3000 ] || fail "$file: the flight stopped"
    grep -qi 'nan\|inf' <<<"$out" && fail "$file: a number that is not finite"
done
[ "$flights" -gt 0 ] || fail "no sample flights under $data/Levels"
exit $status
