#!/usr/bin/env bash
# Prints one line naming what a test run ran against: the compilers, Mesa, SDL and OpenAL Soft as the package
# manager knows them. A failure on another machine can then be told apart from a fault of ours by comparing lines.
set -euo pipefail
pkg() { dpkg-query -W -f='${Version}' "$1" 2>/dev/null || echo "not installed"; }
cc=$(g++ -dumpfullversion 2>/dev/null || echo "none")
clang=$(clang --version 2>/dev/null | sed -n '1s/.*version \([^ ]*\).*/\1/p') || clang=
echo "Ran against: g++ $cc, clang ${clang:-none}, Mesa $(pkg libgl1-mesa-dri), SDL $(pkg libsdl2-2.0-0)," \
     "OpenAL Soft $(pkg libopenal1)"
