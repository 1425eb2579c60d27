#!/usr/bin/env bash
# A run of the real tesinstall.exe under Wine against the conduit manager and
# HotSync API stand-in DLLs: the program starts windowless, finds its tool
# directory, binds all 31 calls by name, passes its arguments across the
# DLL boundary (HsSetAppStatus 2 0) and writes its log with CR LF line ends.
# The run is chosen so that no message box appears (it would wait for a user):
# the product and notifier libraries are missing, which is only logged.
# Usage: wine_run_test.sh TESINSTALL.EXE CONDMGR.DLL HSAPI.DLL
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
wine_run="$here/../scripts/wine-run.sh"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/tool" "$work/state"
cp "$1" "$work/tool/tesinstall.exe"
cp "$2" "$work/tool/condmgr.dll"
cp "$3" "$work/tool/hsapi.dll"

status=0
TES_SIM_STATE_DIR="Z:${work//\//\\}\\state" \
  "$wine_run" "$work/tool/tesinstall.exe" /install_ty_conduit >/dev/null 2>&1 || status=$?
fail() { echo "wine_run_test: $*" >&2; exit 1; }
[ "$status" -eq 0 ] || fail "exit code $status"

log="$work/tool/TESINSTALL.LOG"
[ -f "$log" ] || fail "no TESINSTALL.LOG"
grep -q $'^ tesinstall started : .* \r$' "$log" || fail "no start line: $(cat -A "$log")"
grep -q $'^ tesinstall finished : .* \r$' "$log" || fail "no finish line: $(cat -A "$log")"
grep -q $'^File not exists : .*\\\\teswatch.dll\r$' "$log" || fail "no notifier line: $(cat -A "$log")"
state="$work/state/hotsync_manager.state"
[ -f "$state" ] || fail "the stand-ins were never called"
grep -q '^journal HsSetAppStatus 2 0$' "$state" || fail "no restart: $(cat "$state")"
echo "tesinstall.exe ran under Wine: bound, restarted the HotSync Manager, logged"
