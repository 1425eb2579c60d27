# Sourced by the scripts that run Wine: the project's headless prefixes and
# the loaders.
#
# One prepared prefix, build/wineprefix, is made once (scripts/setup-wine.sh)
# and never run in. Whatever runs Windows programs gets a copy of it of its
# own, with its own Wine server, under build/wineprefixes/: a ctest Wine test
# one per test (tes_mark_wine_tests gives it TES_WINE_TEST, the test's name),
# anything else one per command. Everything the test starts - its programs,
# their helpers, the scripts it runs - inherits the copy (TES_WINE_OWN_*), so
# that they share one prefix and one server, while tests that write the same
# registry keys run side by side. The copy and its server go when the process
# that claimed it ends, also when it is killed (a guardian watches it), and a
# copy left by a run that died with its guardian goes at the next claim.
#
# TES_WINEPREFIX names one prefix to use as it is (no copies; it persists).
# A script that must not claim a copy (the route and the prefix's own setup)
# sets tes_wine_no_claim=1 before sourcing this file.
tes_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
tes_base_prefix="${TES_WINEPREFIX:-$tes_root/build/wineprefix}"
tes_prefix_copies="$tes_root/build/wineprefixes"
export WINEDEBUG="${TES_WINEDEBUG:--all}"
# No Mono or Gecko installers; no debugger on a crash (under qemu it would
# hang; without it a crashing program exits at once with code 5).
export WINEDLLOVERRIDES="mscoree,mshtml=;winedbg.exe=d"
unset DISPLAY WAYLAND_DISPLAY

# The 64-bit loader (Debian keeps it out of PATH) and the 32-bit one.
tes_wine64() {
  if [ -x /usr/lib/wine/wine64 ]; then echo /usr/lib/wine/wine64
  elif command -v wine64 >/dev/null 2>&1; then command -v wine64
  fi
}
tes_wine32() {
  if [ -x /usr/lib/wine/wine ]; then echo /usr/lib/wine/wine
  elif command -v wine >/dev/null 2>&1; then command -v wine
  fi
}

# Whether 32-bit x86 programs run here: directly, or inside the namespace of
# scripts/wine32.sh where they are emulated (outside it, a kernel without
# 32-bit support refuses the 32-bit loader with "Exec format error").
# TES_W32_MODE=emulated takes the emulated route on any machine (to try it).
# Answers without touching a prefix.
tes_can_run_32bit() {
  [ "${TES_W32_INSIDE:-0}" = 1 ] && return 0
  [ "${TES_W32_MODE:-}" != emulated ] || return 1
  local w
  w=$(tes_wine32)
  [ -n "$w" ] && "$w" --version >/dev/null 2>&1
}

# tes_prefix_key NAME: NAME as a folder name (letters, digits, '.', '_', '-').
tes_prefix_key() {
  local key=${1//[^A-Za-z0-9._-]/_}
  printf '%s' "${key:-run}"
}

# tes_stop_prefix PREFIX: ends the prefix's server and every program of it,
# waits until the server is gone (it writes the registry files last), and
# removes the server's socket folder. That folder is named by the prefix's
# device and inode in the temporary folder the prefix's file "wineserver"
# names, which the copies share with the prepared prefix.
tes_stop_prefix() {
  local sockets=""
  if [ -f "$1/wineserver" ]; then
    sockets="/tmp/$(cat "$1/wineserver")/server-$(stat -c %D "$1")-$(printf %x "$(stat -c %i "$1")")"
  fi
  WINEPREFIX=$1 wineserver -k >/dev/null 2>&1 || true
  WINEPREFIX=$1 wineserver -w >/dev/null 2>&1 || true
  case "$sockets" in /tmp/wine-*/server-*) rm -rf "$sockets" ;; esac
}

# tes_reap_prefix_copies: takes away the copies nobody holds any more (their
# lock is free: the run that claimed them and its guardian are gone).
tes_reap_prefix_copies() {
  local lock copy fd
  for lock in "$tes_prefix_copies"/*.lock; do
    [ -e "$lock" ] || continue
    copy=${lock%.lock}
    exec {fd}<>"$lock" || continue
    if flock -n "$fd"; then
      [ ! -d "$copy" ] || tes_stop_prefix "$copy"
      rm -rf "$copy"
      rm -f "$lock"
    fi
    exec {fd}>&-
  done
}

# tes_warm_prefix: starts the prefix's server and Wine's own processes with no
# inherited pipes (or a harness reading them would wait for them until the
# end). Only where 32-bit programs run (inside the route when emulated).
# A first program that fails in a fresh copy (seen now and then while many
# start at once) is tried again, twice; still failing, it is told.
tes_warm_prefix() {
  local try
  wineserver -p 2>/dev/null </dev/null >/dev/null || true
  for try in 1 2 3; do
    "$(tes_wine64)" cmd /c exit 0 </dev/null >/dev/null 2>&1 && return 0
    sleep 0.5
  done
  echo "wine-env.sh: Wine's cmd does not start in $WINEPREFIX" >&2
}

# tes_claim_prefix KEY: a fresh copy of the prepared prefix for this process
# and everything it starts, removed when this process ends.
tes_claim_prefix() {
  local key copy lock fd watched=$$ started=$EPOCHREALTIME
  key=$(tes_prefix_key "$1")
  if [ ! -f "$tes_base_prefix/.tes-prefix-ready" ]; then
    "$tes_root/scripts/wine32.sh" setup >&2 || return 1
  fi
  mkdir -p "$tes_prefix_copies"
  tes_reap_prefix_copies
  copy="$tes_prefix_copies/$key.$watched"
  lock="$copy.lock"
  # Held by this process, its guardian and whatever inherits it: while any of
  # them lives, no reaper takes the copy. Locked before it gets its name, so
  # that no reaper ever sees it free.
  exec {fd}>"$lock.new"
  flock -n "$fd" && mv -f "$lock.new" "$lock" || {
    echo "wine-env.sh: cannot lock $lock" >&2
    return 1
  }
  rm -rf "$copy"
  cp -a --reflink=auto "$tes_base_prefix" "$copy" || {
    echo "wine-env.sh: cannot copy the prepared prefix to $copy" >&2
    rm -rf "$copy"
    return 1
  }
  echo "$key" >"$copy/.tes-prefix-copy"
  export TES_WINE_OWN_KEY=$key TES_WINE_OWN_PREFIX=$copy TES_WINE_OWN_PID=$watched
  export WINEPREFIX=$copy
  # The guardian: once the claiming process is gone (ended, failed, or killed
  # by a test timeout, which ends only the process ctest started), it ends
  # the prefix's server - and with it every program still running in it -
  # and removes the copy. TES_WINE_KEEP_PREFIX=1 keeps the copy to look at.
  (
    trap '' HUP INT TERM
    tail --pid="$watched" -s 0.2 -f /dev/null
    tes_stop_prefix "$copy"
    # A kept copy loses its lock too, so that no reaper takes it.
    [ "${TES_WINE_KEEP_PREFIX:-0}" = 1 ] || rm -rf "$copy"
    rm -f "$lock"
  ) </dev/null >/dev/null 2>&1 &
  disown 2>/dev/null || true
  if [ "${TES_WINE_VERBOSE:-0}" = 1 ]; then
    echo "wine-env.sh: $key in $copy (copied in $(awk -v a="$started" -v b="$EPOCHREALTIME" \
      'BEGIN { printf "%.3f", b - a }') s)" >&2
  fi
  if tes_can_run_32bit; then tes_warm_prefix; fi
}

if [ -n "${TES_WINEPREFIX:-}" ]; then
  export WINEPREFIX=$TES_WINEPREFIX
elif [ -n "${TES_WINE_TEST:-}" ] &&
  [ "${TES_WINE_OWN_KEY:-}" != "$(tes_prefix_key "$TES_WINE_TEST")" ]; then
  # A Wine test that has no copy yet (its first process).
  if [ "${tes_wine_no_claim:-0}" = 1 ]; then
    export WINEPREFIX=$tes_base_prefix
  else
    tes_claim_prefix "$TES_WINE_TEST" || return 1
  fi
elif [ -n "${TES_WINE_OWN_PREFIX:-}" ]; then
  export WINEPREFIX=$TES_WINE_OWN_PREFIX
elif [ "${tes_wine_no_claim:-0}" = 1 ]; then
  export WINEPREFIX=$tes_base_prefix
else
  tes_claim_prefix "${TES_WINE_RUN_NAME:-run}" || return 1
fi
