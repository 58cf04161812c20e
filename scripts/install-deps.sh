#!/usr/bin/env bash
# Installs the Debian packages that the build, the game and the tests need.
# Idempotent: quiet when everything is present; fails loudly when a package cannot be had.
set -euo pipefail

packages=(
  cmake ninja-build g++ ccache mold pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev zlib1g-dev
  libsdl2-dev libopenal-dev libfreetype-dev fonts-dejavu-core
  sfftw-dev libsquish-dev lame mpg123 libmpg123-dev
  libgl1-mesa-dri libgl-dev libglu1-mesa-dev
  xvfb xauth libxtst6 python3 xdotool
  clang libclang-rt-14-dev
  sox xz-utils netpbm espeak-ng
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

[ ${#missing[@]} -eq 0 ] && exit 0

echo "install-deps: installing ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq || { echo "install-deps: apt-get update failed" >&2; exit 1; }
if ! $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/tmp/install-deps.log 2>&1; then
  echo "install-deps: apt-get install failed for: ${missing[*]}" >&2
  tail -n 30 /tmp/install-deps.log >&2
  exit 1
fi
