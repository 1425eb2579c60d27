#!/usr/bin/env bash
# Each Wine test's own prefix (scripts/wine-env.sh), as ctest's Wine tests
# get it:
#  1. Two tests that write the same registry value at the same time each read
#     back their own, and the prepared prefix stays as it was.
#  2. What a test starts (a script sourcing wine-env.sh, a program through
#     wine-run.sh) shares its prefix and its Wine server.
#  3. When the test's first process ends - also when it is killed, as a
#     test timeout kills it - its programs, its server (and its socket
#     folder) and its copy go.
# Usage: wine_prefix_test.sh
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
tes_wine_no_claim=1
source "$root/scripts/wine-env.sh"
if ! tes_can_run_32bit; then
  exec "$root/scripts/wine32.sh" run bash "$0" "$@"
fi
scratch=$(mktemp -d -t tes_prefix_test.XXXXXX)
trap 'rm -rf "$scratch"' EXIT
fail() {
  echo "wine_prefix_test: $*" >&2
  exit 1
}
[ -f "$tes_base_prefix/.tes-prefix-ready" ] || "$root/scripts/wine32.sh" setup >&2
base_registry=$(md5sum "$tes_base_prefix/user.reg")
key='HKCU\Software\Tessary Prefix Test'

# A "test" NAME: claims its prefix, writes NAME into the key, waits until the
# other one has written too, reads the value back; prints its prefix.
cat >"$scratch/one_test.sh" <<'ONE'
set -euo pipefail
source "$1/scripts/wine-env.sh"
wine64=$(tes_wine64)
echo "$WINEPREFIX" >"$2/$TES_WINE_TEST.prefix"
"$wine64" reg add "$3" /v Writer /d "$TES_WINE_TEST" /f >/dev/null 2>&1
touch "$2/$TES_WINE_TEST.wrote"
for _ in $(seq 1 300); do
  [ "$(ls "$2"/*.wrote | wc -l)" -ge 2 ] && break
  sleep 0.1
done
"$wine64" reg query "$3" /v Writer 2>/dev/null | tr -d '\r' | sed -n 's/^ *Writer *REG_SZ *//p' \
  >"$2/$TES_WINE_TEST.read"
# A script it starts and a program it runs: the same prefix and server.
bash -c 'source "$1/scripts/wine-env.sh"; echo "$WINEPREFIX"' _ "$1" >"$2/$TES_WINE_TEST.child"
ONE

# ---- 1. and 2.: two tests side by side ----
unset TES_WINE_OWN_KEY TES_WINE_OWN_PREFIX TES_WINE_OWN_PID
TES_WINE_TEST=side_a bash "$scratch/one_test.sh" "$root" "$scratch" "$key" &
first=$!
TES_WINE_TEST=side_b bash "$scratch/one_test.sh" "$root" "$scratch" "$key" &
second=$!
wait "$first" || fail "the first test failed"
wait "$second" || fail "the second test failed"
for name in side_a side_b; do
  [ "$(cat "$scratch/$name.read")" = "$name" ] ||
    fail "$name read '$(cat "$scratch/$name.read")' back: the prefixes are shared"
  [ "$(cat "$scratch/$name.child")" = "$(cat "$scratch/$name.prefix")" ] ||
    fail "$name's script ran in $(cat "$scratch/$name.child"), not in $(cat "$scratch/$name.prefix")"
done
[ "$(cat "$scratch/side_a.prefix")" != "$(cat "$scratch/side_b.prefix")" ] || fail "one prefix for both"
[ "$(md5sum "$tes_base_prefix/user.reg")" = "$base_registry" ] || fail "the prepared prefix changed"
echo "two tests wrote $key side by side, each read its own"

# gone PREFIX SECONDS: the copy is removed within SECONDS.
gone() {
  for _ in $(seq 1 $(($2 * 10))); do
    [ ! -e "$1" ] && [ ! -e "$1.lock" ] && return 0
    sleep 0.1
  done
  return 1
}
for name in side_a side_b; do
  gone "$(cat "$scratch/$name.prefix")" 10 || fail "$name's copy is still there after it ended"
done

# ---- 3. a test killed while its program runs ----
# Its program (cmd waiting on a pipe nobody writes) is a client of the
# test's server; the kill reaches only the test's first process.
cat >"$scratch/killed.sh" <<'KILLED'
source "$1/scripts/wine-env.sh"
echo "$WINEPREFIX" >"$2/killed.prefix"
sockets="/tmp/$(cat "$WINEPREFIX/wineserver")/server-$(stat -c %D "$WINEPREFIX")-$(printf %x \
  "$(stat -c %i "$WINEPREFIX")")"
echo "$sockets" >"$2/killed.sockets"
mkfifo "$2/never"
exec 3<>"$2/never"
"$(tes_wine64)" cmd /c "set /p x=" <&3 >/dev/null 2>&1 &
echo $! >"$2/killed.program"
# A mark in the socket folder: once the folder is gone, a later copy may get
# the same inode and so a folder of the same name, without the mark.
touch "$sockets/tes-killed-test-mark"
wait
KILLED
TES_WINE_TEST=killed bash "$scratch/killed.sh" "$root" "$scratch" &
killed=$!
for _ in $(seq 1 300); do
  [ -s "$scratch/killed.program" ] && break
  sleep 0.1
done
[ -s "$scratch/killed.program" ] || fail "the killed test's program did not start"
sleep 2
[ -e "$(cat "$scratch/killed.sockets")/tes-killed-test-mark" ] ||
  fail "the killed test's server has no socket folder $(cat "$scratch/killed.sockets")"
kill -KILL "$killed"
wait "$killed" 2>/dev/null || true
program=$(cat "$scratch/killed.program")
gone "$(cat "$scratch/killed.prefix")" 20 || fail "the killed test's copy is still there"
for _ in $(seq 1 100); do
  kill -0 "$program" 2>/dev/null || break
  sleep 0.1
done
! kill -0 "$program" 2>/dev/null || fail "the killed test's program still runs"
sockets=$(cat "$scratch/killed.sockets")
[ ! -e "$sockets/tes-killed-test-mark" ] || fail "the killed test's server left its socket folder $sockets"
echo "a killed test's program, server, socket folder and copy are gone"
