#!/usr/bin/env bash
# Runs a Windows program under Wine in the project's prefix: the emulator that
# ctest uses for every Windows test program (see cmake/mingw-common.cmake).
# A PE32+ (64-bit) program runs with the 64-bit loader, any other with the
# 32-bit one.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/wine-env.sh"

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

loader=
if [ ! -f "$program" ]; then
  # A program of the prefix itself (cmd, reg, wineboot): any working loader.
  loader=$(tes_wine_any)
elif [ "$(pe_magic "$program")" = 020b ]; then
  loader=$(tes_wine64)
else
  if ! tes_can_run_32bit; then
    echo "wine-run.sh: this machine cannot execute 32-bit x86 code, so the 32-bit" \
         "program $program cannot run under Wine here" >&2
    exit 125
  fi
  loader=$(tes_wine32)
fi
if [ -z "$loader" ]; then
  echo "wine-run.sh: no Wine loader found for $program (install wine, wine32:i386, wine64)" >&2
  exit 127
fi
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  "$(dirname "${BASH_SOURCE[0]}")/setup-wine.sh" >&2
fi
exec "$loader" "$@"
