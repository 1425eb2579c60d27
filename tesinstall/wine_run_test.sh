#!/usr/bin/env bash
# Runs of the real 32-bit tesinstall.exe and tesremove.exe under Wine against
# the conduit manager and HotSync API stand-in DLLs in a Palm Desktop folder,
# one HotSync Manager (its state in a file, TES_SIM_STATE_DIR) shared by two
# tool folders A and T, as on a PC with two installations:
#  1. Without options (no box can appear): the programs start windowless, find
#     their tool folder, bind all 31 calls by name, pass their arguments
#     across the DLL boundary and write their logs with CR LF line ends.
#  2. With /QUIET, sequences of separate runs that used to lose another
#     party's Datebook registration: each run must end by itself (a box would
#     wait for a user, and the time limit turns that into a failure) with the
#     exit code that names its first failure and the text on standard error,
#     and the other party's registration must come back with every field.
# Usage: wine_run_test.sh TESINSTALL.EXE TESREMOVE.EXE CONDMGR.DLL HSAPI.DLL
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/.." && pwd)
source "$root/scripts/wine-env.sh"
if [ "${TES_W32_INSIDE:-0}" != 1 ] && ! tes_can_run_32bit; then
  exec "$root/scripts/wine32.sh" run bash "$0" "$@"
fi
[ $# -eq 4 ] || {
  echo "usage: wine_run_test.sh TESINSTALL.EXE TESREMOVE.EXE CONDMGR.DLL HSAPI.DLL" >&2
  exit 2
}
wine32=$(tes_wine32)
wine64=$(tes_wine64)

fail() {
  echo "wine_run_test: $*" >&2
  exit 1
}
winpath() { printf 'Z:%s' "${1//\//\\}"; }
reg() { "$wine64" reg "$@" </dev/null 2>/dev/null | tr -d '\r'; }

desktop_key='HKCU\Software\Lark Field'
palm_key='HKCU\Software\U.S. Robotics'
work=$(mktemp -d -t tes_regprog_test.XXXXXX)
# Keys that name a work folder of this test are left over from a run that was
# killed; any other content belongs to someone else and stays.
for key in "$desktop_key" "$palm_key"; do
  if reg query "$key" >/dev/null; then
    if [ "$(reg query "$key" /s | grep -c 'tes_regprog_test\.')" -gt 0 ]; then
      reg delete "$key" /f >/dev/null
    else
      rm -rf "$work"
      fail "the prefix has settings of its own in $key; left alone"
    fi
  fi
done
cleanup() {
  reg delete "$desktop_key" /f >/dev/null || true
  reg delete "$palm_key" /f >/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work/palm" "$work/state" "$work/A" "$work/T"
cp "$3" "$work/palm/condmgr.dll"
cp "$4" "$work/palm/hsapi.dll"
for folder in A T; do
  cp "$1" "$work/$folder/tesinstall.exe"
  cp "$2" "$work/$folder/tesremove.exe"
  echo "Datebook sibling conduit" >"$work/$folder/tydatcn.dll"
done
export TES_SIM_STATE_DIR
TES_SIM_STATE_DIR=$(winpath "$work/state")
state="$work/state/hotsync_manager.state"
reg add 'HKCU\Software\U.S. Robotics\Pilot Desktop\Core' /v DesktopPath \
  /d "$(winpath "$work/palm")" /f >/dev/null

# One run: its exit code in $status, its standard error in $work/stderr.
run() {
  local folder=$1 program=$2
  status=0
  timeout 60 "$wine32" "$work/$folder/$program" "${@:3}" </dev/null >/dev/null \
    2>"$work/stderr.raw" || status=$?
  # Wine's own diagnostics are not the program's.
  grep -v '^[0-9a-f]*:\(err\|fixme\|warn\|trace\):' "$work/stderr.raw" | tr -d '\r' \
    >"$work/stderr" || true
  [ "$status" -ne 124 ] || fail "$folder\\$program $*: did not end (waiting at a box?)"
}
expect() {
  local code=$1 text=$2 what=$3
  [ "$status" -eq "$code" ] || fail "$what: exit code $status, expected $code ($(cat "$work/stderr"))"
  [ "$(cat "$work/stderr")" = "$text" ] || fail "$what: standard error '$(cat "$work/stderr")'"
}

# ---- 1. runs without options ----
printf '%s\n' 'tes-hotsync-manager 1' >"$state"
run A tesinstall.exe
expect 0 "" "tesinstall without options"
run A tesremove.exe
expect 0 "" "tesremove without a registration of ours"
for log in TESINSTALL TESREMOVE; do
  program=$(echo "$log" | tr 'A-Z' 'a-z')
  [ -f "$work/A/$log.LOG" ] || fail "no $log.LOG"
  grep -q $'^ '"$program"$' started : .* \r$' "$work/A/$log.LOG" ||
    fail "no start line: $(cat -A "$work/A/$log.LOG")"
  grep -q $'^ '"$program"$' finished : .* \r$' "$work/A/$log.LOG" ||
    fail "no finish line: $(cat -A "$work/A/$log.LOG")"
done
grep -q '^journal CmGetCreatorName date$' "$state" || fail "no name asked: $(cat "$state")"
grep -q '^journal HsRefreshConduitInfo$' "$state" || fail "no refresh: $(cat "$state")"

# ---- 2. sequences in quiet mode ----
reg add 'HKCU\Software\Lark Field\Tessary\General' /v ExeFileName /d 'C:\ty.exe' /f >/dev/null
# creator, library, directory, remote database, file, integrate, information,
# priority, user, title, module, argument ("%" is an empty text)
other='conduit date C:\Other\datecond.dll datebk DatebookDB date.dat 17 info%20of%20date 7 someone Title%20date moddate -arg'
sibling_own='conduit date C:\TyDate\tydatcn.dll tydate DatebookDB tydate.dat 3 their%20info 5 % Their%20Datebook tymod %'
seed() { printf '%s\n' 'tes-hotsync-manager 1' "$1" >"$state"; }
date_line() { grep '^conduit date ' "$state" || true; }
# The nth call of a name from now on answers -1001 (once).
refuse() {
  local made
  made=$(sed -n "s/^calls $1 //p" "$state")
  echo "refuse $1 $((${made:-0} + $2)) -1001 0" >>"$state"
}
clear_refusals() { sed -i '/^refuse /d' "$state"; }
nothing_of_ours_left() {
  [ "$(date_line)" = "$1" ] || fail "$2: date is '$(date_line)', expected '$1'"
  [ ! -e "$work/A/date.bak" ] && [ ! -e "$work/T/date.bak" ] || fail "$2: a backup remains"
  if reg query 'HKCU\Software\Lark Field\Tessary for Palm\Conduits' | grep -q 'REG_DWORD'; then
    fail "$2: marks remain: $(reg query 'HKCU\Software\Lark Field\Tessary for Palm\Conduits')"
  fi
}
fresh() {
  seed "$1"
  reg delete 'HKCU\Software\Lark Field\Tessary for Palm' /f >/dev/null || true
  rm -f "$work"/*/date.bak
}
restore_failed='Could not restore Datebook conduit.'

# Another party's registration of a library named like ours (the siblings'
# own distribution, no mark, no backup) is backed up and given back.
fresh "$sibling_own"
run A tesinstall.exe /INSTALL_DAT_CONDUIT /QUIET
expect 0 "" "install over the siblings' own registration"
[ -s "$work/A/date.bak" ] || fail "the siblings' own registration was not backed up"
run A tesremove.exe /QUIET
expect 0 "" "remove after installing over the siblings' own registration"
nothing_of_ours_left "$sibling_own" "the siblings' own registration"

# The backup lies in A, the mark is global: a restore refused in A is
# finished from T, whether T installs first or only removes.
for t_installs in yes no; do
  fresh "$other"
  run A tesinstall.exe /QUIET /INSTALL_DAT_CONDUIT
  expect 0 "" "install from A"
  refuse CmSetCreatorInfo 1
  run A tesremove.exe /QUIET
  expect 5 "$restore_failed" "restore refused in A"
  [ -s "$work/A/date.bak" ] || fail "A's backup is gone after a failed restore"
  clear_refusals
  if [ "$t_installs" = yes ]; then
    run T tesinstall.exe /install_dat_conduit /quiet
    expect 0 "" "install from T after A's failed restore"
  fi
  run T tesremove.exe /QUIET
  expect 0 "" "remove from T (T installed: $t_installs)"
  run A tesremove.exe /QUIET
  expect 0 "" "remove from A after T (T installed: $t_installs)"
  nothing_of_ours_left "$other" "backup in A, removed from T (T installed: $t_installs)"
done

# A restore refused midway whose clean-up is refused too leaves a half-written
# registration under the other party's name: the next install must not back
# it up over the good backup.
fresh "$other"
run A tesinstall.exe /INSTALL_DAT_CONDUIT /QUIET
expect 0 "" "install before the double refusal"
cp "$work/A/date.bak" "$work/good.bak"
refuse CmSetCreatorInfo 1
refuse CmRemoveConduitByCreatorID 2
run A tesremove.exe /QUIET
expect 5 "$restore_failed" "restore and its clean-up refused"
run A tesinstall.exe /INSTALL_DAT_CONDUIT /QUIET
expect 0 "" "install over the half-written registration"
cmp -s "$work/A/date.bak" "$work/good.bak" || fail "the good backup was overwritten"
run A tesremove.exe /QUIET
expect 0 "" "remove after the double refusal"
nothing_of_ours_left "$other" "restore and its clean-up refused"

# Failures named by the exit code: a library missing (4), then without
# Tessary for Windows (3); nothing is changed.
fresh "$other"
run A tesinstall.exe /INSTALL_AB_CONDUIT /QUIET
expect 4 "Address Book conduit file not found." "a library missing"
reg delete 'HKCU\Software\Lark Field\Tessary' /f >/dev/null
run A tesinstall.exe /INSTALL_DAT_CONDUIT /QUIET
expect 3 'Tessary for Windows is not installed.' "without Tessary for Windows"
nothing_of_ours_left "$other" "without Tessary for Windows"
grep -q 'Tessary for Windows is not installed.' "$work/A/TESINSTALL.LOG" || fail "not logged"

echo "tesinstall.exe and tesremove.exe ran under Wine: bound, logged; quiet sequences over two" \
  "folders kept the other party's registration"
