#!/usr/bin/env bash
# Runs a Windows program under Wine in a copy of the project's prepared prefix
# (its Wine test's, or its own; see wine-env.sh): the emulator that ctest
# uses for every Windows test program (see cmake/mingw-common.cmake).
# A PE32+ (64-bit) program runs with the 64-bit loader, any other with the
# 32-bit one. Where this machine cannot execute 32-bit code itself, a 32-bit
# program runs through scripts/wine32.sh (started here when the caller is not
# already inside it). A program that cannot run is a failure.
set -euo pipefail
here=$(dirname "${BASH_SOURCE[0]}")
source "$here/wine-env.sh"

if [ $# -lt 1 ]; then
  echo "usage: wine-run.sh PROGRAM.exe [ARGS...]" >&2
  exit 2
fi
program=$1

# The optional header's magic tells PE32 (0x10b) from PE32+ (0x20b).
pe_magic() {
  local offset
  offset=$(od -An -tu4 -j60 -N4 "$1" 2>/dev/null | tr -d ' \n')
  [ -n "$offset" ] || return 0
  od -An -tx2 -j$((offset + 24)) -N2 "$1" 2>/dev/null | tr -d ' \n'
}

if [ -f "$program" ] && [ "$(pe_magic "$program")" = 020b ]; then
  loader=$(tes_wine64)
elif tes_can_run_32bit; then
  loader=$(tes_wine32)
else
  exec "$here/wine32.sh" run "$0" "$@"
fi
if [ -z "${loader:-}" ]; then
  echo "wine-run.sh: no Wine loader found for $program (install wine, wine32:i386, wine64)" >&2
  exit 127
fi
if [ ! -f "$WINEPREFIX/.tes-prefix-ready" ]; then
  "$here/setup-wine.sh" >&2
fi
exec "$loader" "$@"
