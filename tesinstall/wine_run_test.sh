#!/usr/bin/env bash
# Runs of the real tesinstall.exe and tesremove.exe under Wine against the
# conduit manager and HotSync API stand-in DLLs: the programs start windowless,
# find their tool directory, bind all 31 calls by name, pass their arguments
# across the DLL boundary (CmGetCreatorName "date", HsRefreshConduitInfo) and
# write their logs with CR LF line ends.
# The runs are chosen so that no message box appears (it would wait for a
# user): tesinstall without options registers nothing, and tesremove finds
# nothing of the product registered, which is no failure.
# Usage: wine_run_test.sh TESINSTALL.EXE TESREMOVE.EXE CONDMGR.DLL HSAPI.DLL
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
wine_run="$here/../scripts/wine-run.sh"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/tool" "$work/state"
cp "$1" "$work/tool/tesinstall.exe"
cp "$2" "$work/tool/tesremove.exe"
cp "$3" "$work/tool/condmgr.dll"
cp "$4" "$work/tool/hsapi.dll"

fail() { echo "wine_run_test: $*" >&2; exit 1; }
run() {
  local status=0
  TES_SIM_STATE_DIR="Z:${work//\//\\}\\state" \
    "$wine_run" "$work/tool/$1" "${@:2}" >/dev/null 2>&1 || status=$?
  [ "$status" -eq 0 ] || fail "$1: exit code $status"
}
expect_lines() {
  local log="$work/tool/$1" program=$2
  [ -f "$log" ] || fail "no $1"
  grep -q $'^ '"$program"$' started : .* \r$' "$log" || fail "no start line: $(cat -A "$log")"
  grep -q $'^ '"$program"$' finished : .* \r$' "$log" || fail "no finish line: $(cat -A "$log")"
}

run tesinstall.exe
expect_lines TESINSTALL.LOG tesinstall
run tesremove.exe
expect_lines TESREMOVE.LOG tesremove

state="$work/state/hotsync_manager.state"
[ -f "$state" ] || fail "the stand-ins were never called"
grep -q '^journal CmGetCreatorName date$' "$state" || fail "no name asked: $(cat "$state")"
grep -q '^journal HsRefreshConduitInfo$' "$state" || fail "no refresh: $(cat "$state")"
echo "tesinstall.exe and tesremove.exe ran under Wine: bound, asked, refreshed, logged"
