#!/bin/bash
# Sky.sh QOVTOOL DATA: qovtool sky on a sample level given a test sky: the day-time limits, every colour track at
# three times of day as linear keys over the day compute them (an empty track "-"), the fogs, the layers in build
# order with the cloud plane's scroll and fade after a run; bad arguments and a level without a sky are refused
# with one line.
set -u
tool=$1
data=$2
status=0
fail() { echo "FAIL: $*"; status=1; }
work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT
. "$(cd "$(dirname "$0")" && pwd)/DataCopy.sh"

copy_data "$data" "$work/data"
sed -i 's/^\tSky = .*/\tSky = "Samples\/test";/' "$work/data/Levels/Samples/Crossing.level"
cat >"$work/data/Levels/Samples/test.sky.txt" <<'SKY'
version 1.0
Sky
{
	DayTimeLimit = 0.9, 0.1;
	SkyAmbient = 0.5, 0.25, 1.0;
	SceneAmbient { "0.25" = 1.0, 0.0, 0.0; "0.75" = 0.0, 1.0, 0.0; }
	BillboardAmbient { "0.0" = 0.0, 0.0, 0.0, 0.0; "0.5" = 1.0, 1.0, 1.0, 1.0; }
	ShadowColor { "0.5" = 0.2, 0.4, 0.6, 0.8; }
	Fog { Mode = "Exp"; Density = 0.5; Range = 10.0, 20.0; Color { "0.0" = 0.0, 0.0, 0.0; "0.5" = 1.0, 1.0, 1.0; } }
	AirFog { Mode = "Linear"; Range = 5.0, 50.0; Color = 0.5, 0.5, 0.5; }
	Background { Box { Mesh = "skydome.im"; } }
	Clouds { Plane { Mesh = "clouds.tga"; Velocity = 0.5, 0.25; } }
	Sun
	{
		Orbit { Orientation = 1.5707963, 0, 0; Radius = 40.0; }
		Body { Size = 5.0; }
		Lights { Light { Name = "MainSunLight"; Type = 2; } }
	}
}
SKY

# The value at t of keys "t0 v0 t1 v1 ..." (ascending times in [0, 1)), linear and wrapping across midnight.
track() {
    awk -v t="$1" -v keys="$2" 'BEGIN { n = split(keys, k) / 2
        if (n == 1) { print k[2]; exit }
        for (i = 1; i <= n; i++) { T[i] = k[2 * i - 1]; V[i] = k[2 * i] }
        for (i = 1; i < n; i++) if (t >= T[i] && t <= T[i + 1]) { printf "%g\n", V[i] + (V[i + 1] - V[i]) * (t - T[i]) / (T[i + 1] - T[i]); exit }
        a = T[n]; b = T[1] + 1; u = t < T[1] ? t + 1 : t
        printf "%g\n", V[n] + (V[1] - V[n]) * (u - a) / (b - a) }'
}

for time in 0.25 0.3 0.9; do
    out=$("$tool" sky --data "$work/data" --pack Samples --level Crossing --daytime "$time" --time 2) ||
        fail "$time: exit status $?"
    expect() { grep -qxF "$1" <<<"$out" || fail "$time: no line \"$1\" in:
$out"; }
    expect "limits 0.1 0.9"
    expect "SkyAmbient 0.5 0.25 1 1"
    expect "SceneAmbient $(track "$time" "0.25 1 0.75 0") $(track "$time" "0.25 0 0.75 1") 0 1"
    b=$(track "$time" "0 0 0.5 1")
    expect "BillboardAmbient $b $b $b $b"
    expect "WaterAmbient -"
    expect "ShadowColor 0.2 0.4 0.6 0.8"
    f=$(track "$time" "0 0 0.5 1")
    expect "fog sky 2 0.5 10 20 $f $f $f 1"
    expect "fog air 1 0 5 50 0.5 0.5 0.5 1"
    layers=$(grep '^layer ' <<<"$out" | cut -d' ' -f2 | tr '\n' ' ')
    [ "$layers" == "scene scene dome sun clouds haze " ] || fail "$time: layers $layers"
    # The sun on its upright orbit of radius 40: from the eastern horizon at 0.1 over the top to the west at 0.9,
    # the day limits clamping nothing here; the main sun light turned as the sun is.
    awk -v t="$time" '/^sun / { a = 3.14159265 * t; d = ($2 - 40 * cos(a)) ^ 2 + $3 ^ 2 + ($4 - 40 * sin(a)) ^ 2; found = 1
        exit d > 1e-6 } END { if (!found) exit 1 }' <<<"$out" || fail "$time: $(grep '^sun ' <<<"$out")"
    grep -q '^sun-light ' <<<"$out" || fail "$time: no main sun light"
    grep -qE '^sun-visible [01]$' <<<"$out" || fail "$time: no word whether the sun is in view"
    # Two seconds of 0.02 s steps: the scroll is velocity x 2; the fade rises from 0 at -3 s to 1 at 3 s.
    grep -q '^plane 0 scroll ' <<<"$out" && awk '/^plane 0 scroll / { d = ($4 - 1) ^ 2 + ($5 - 0.5) ^ 2 + ($7 - 5 / 6) ^ 2
        exit d > 1e-8 }' <<<"$out" || fail "$time: $(grep '^plane ' <<<"$out"), not scroll 1 0.5 fade 0.833"
done

# A level without a sky, and arguments the command refuses: one line each and a failing status.
sed -i '/^\tSky = /d' "$work/data/Levels/Samples/Crossing.level"
for args in "" "--daytime x" "--time -1" "--time 601" "--bogus"; do
    err=$("$tool" sky --data "$work/data" --pack Samples --level Crossing $args 2>&1 >/dev/null) &&
        fail "'$args' succeeded"
    [ "$(wc -l <<<"$err")" -eq 1 ] || fail "'$args': not one line: $err"
done
exit $status
