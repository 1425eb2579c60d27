#!/usr/bin/env bash
# Runs of the real 32-bit tesinstall.exe and tesremove.exe under Wine against
# the conduit manager and HotSync API stand-in DLLs in a Palm Desktop folder,
# one HotSync Manager (its state in a file, TES_SIM_STATE_DIR) shared by two
# tool folders A and T, as on a PC with two installations:
#  1. Without options (no box can appear): the programs start windowless, find
#     their tool folder, bind all 31 calls by name, pass their arguments
#     across the DLL boundary and write their logs with CR LF line ends.
#  2. With /QUIET, sequences of separate runs that used to lose another
#     party's Datebook registration, while other programs, the user and
#     Windows act between them (a registration written over ours, a folder
#     moved, two Windows users sharing a folder): each run must end by itself
#     (a box would wait for a user, and the time limit turns that into a
#     failure) with the exit code that names its first failure and the text
#     on standard error, and the other party's registration must come back
#     with every field, or stay as that party wrote it.
# Usage: wine_run_test.sh TESINSTALL.EXE TESREMOVE.EXE CONDMGR.DLL HSAPI.DLL
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/.." && pwd)
source "$root/scripts/wine-env.sh"
if ! tes_can_run_32bit; then
  exec "$root/scripts/wine32.sh" run bash "$0" "$@"
fi
[ $# -eq 4 ] || {
  echo "usage: wine_run_test.sh TESINSTALL.EXE TESREMOVE.EXE CONDMGR.DLL HSAPI.DLL" >&2
  exit 2
}
wine32=$(tes_wine32)
wine64=$(tes_wine64)
test_name=wine_run_test
source "$root/tests/support/wine_test_support.sh"

work=$(mktemp -d -t tes_regprog_test.XXXXXX)
# Keys that name a work folder of this test are left over from a run that was
# killed; any other content belongs to someone else and stays.
(claim_test_keys 'tes_regprog_test\.') || {
  rm -rf "$work"
  exit 1
}
cleanup() {
  delete_test_keys
  rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work/palm" "$work/state" "$work/A" "$work/B" "$work/T"
cp "$3" "$work/palm/condmgr.dll"
cp "$4" "$work/palm/hsapi.dll"
for folder in A B T; do
  cp "$1" "$work/$folder/tesinstall.exe"
  cp "$2" "$work/$folder/tesremove.exe"
  # A minimal conduit image: the tools register only conduit libraries.
  cp "$root/fuzz/corpus/conduit_library/conduit.dll" "$work/$folder/tydatcn.dll"
done
export TES_SIM_STATE_DIR
TES_SIM_STATE_DIR=$(winpath "$work/state")
state="$work/state/hotsync_manager.state"
reg add 'HKCU\Software\U.S. Robotics\Pilot Desktop\Core' /v DesktopPath \
  /d "$(winpath "$work/palm")" /f >/dev/null

# One run, started in its own folder as the setup starts it: its exit code
# in $status, its standard error in $work/stderr.
run() {
  local folder=$1 program=$2
  status=0
  (cd "$work/$folder" && timeout 60 "$wine32" "$work/$folder/$program" "${@:3}" </dev/null \
    >/dev/null 2>"$work/stderr.raw") || status=$?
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
upgrade='conduit date C:\Other\datecond.dll datebk DatebookDB date.dat 17 info%20of%20date%202 8 someone Title%20date%202 moddate2 -arg'
other_y='conduit date C:\Other%20Y\datecond.dll datebk DatebookDB date.dat 17 info%20for%20Y 4 someone%20else Title%20date moddate -arg'
vendor_two='conduit date C:\Vendor%20Two\date2.dll date2 DatebookDB % 5 % 1 % Second%20date % %'
bare='conduit date tydatcn.dll datebook DatebookDB tydate.dat 0 % 2 % % % %'
drive_relative='conduit date C:tydatcn.dll datebook DatebookDB tydate.dat 0 % 2 % % % %'
seed() { printf '%s\n' 'tes-hotsync-manager 1' "$1" >"$state"; }
date_line() { grep '^conduit date ' "$state" || true; }
# Another program writes its registration of "date" over whatever is there.
write_over() {
  sed -i '/^conduit date /d' "$state"
  echo "$1" >>"$state"
}
# The nth call of a name from now on answers -1001 (once).
refuse() {
  local made
  made=$(sed -n "s/^calls $1 //p" "$state")
  echo "refuse $1 $((${made:-0} + $2)) -1001 0" >>"$state"
}
clear_refusals() { sed -i '/^refuse /d' "$state"; }
records='HKCU\Software\Lark Field\Tessary for Palm\Replaced Conduits'
journal() { reg query "$records" /v 'date Journal' | grep 'REG_BINARY' || true; }
nothing_of_ours_left() {
  [ "$(date_line)" = "$1" ] || fail "$2: date is '$(date_line)', expected '$1'"
  for folder in A B T M; do
    [ ! -e "$work/$folder/date.bak" ] || fail "$2: a backup file in $folder"
  done
  if reg query 'HKCU\Software\Lark Field\Tessary for Palm\Conduits' | has 'REG_DWORD'; then
    fail "$2: marks remain: $(reg query 'HKCU\Software\Lark Field\Tessary for Palm\Conduits')"
  fi
  if reg query "$records" | has 'REG_'; then
    fail "$2: records remain: $(reg query "$records")"
  fi
}
fresh() {
  seed "$1"
  reg delete 'HKCU\Software\Lark Field\Tessary for Palm' /f >/dev/null || true
}
restore_failed='Could not restore Datebook conduit.'
taken_over="Another program has registered its own Datebook conduit in place of Tessary's; it was left in force."

# 1. The sibling distribution registers its library by bare file name (and
# by drive-relative name) over ours: told, kept, and given back after the
# next install and remove.
for name in "$bare" "$drive_relative"; do
  fresh "$other"
  run A tesinstall.exe /INSTALL_DAT_CONDUIT /QUIET
  expect 0 "" "install over another party's conduit"
  [ -n "$(journal)" ] || fail "no journal after the install"
  write_over "$name"
  run A tesinstall.exe /INSTALL_DAT_CONDUIT /QUIET
  expect 11 "$taken_over" "install again over '$name'"
  run A tesremove.exe /QUIET
  expect 0 "" "remove after installing over '$name'"
  nothing_of_ours_left "$name" "the sibling distribution's '$name'"
done

# 2. A restore cut short (a setter refused, and taking the half-written
# registration out refused too), then the other party upgrades its conduit:
# the upgrade stays, nothing older is written over it.
fresh "$other"
run B tesinstall.exe /INSTALL_DAT_CONDUIT /QUIET
expect 0 "" "install from B"
refuse CmSetCreatorInfo 1
refuse CmRemoveConduitByCreatorID 2
run B tesremove.exe /QUIET
expect 5 "$restore_failed" "restore and its clean-up refused"
clear_refusals
write_over "$upgrade"
run B tesremove.exe /QUIET
expect 11 "$taken_over" "remove after the other party's upgrade"
nothing_of_ours_left "$upgrade" "an upgrade after a cut-short restore"

# A restore refused in A is finished from T, whether T installs first or
# only removes; the half-written registration is never kept as another
# party's.
for t_installs in yes no; do
  fresh "$other"
  run A tesinstall.exe /QUIET /INSTALL_DAT_CONDUIT
  expect 0 "" "install from A"
  refuse CmSetCreatorInfo 1
  refuse CmRemoveConduitByCreatorID 2
  run A tesremove.exe /QUIET
  expect 5 "$restore_failed" "restore refused in A"
  [ -n "$(journal)" ] || fail "the journal is gone after a failed restore"
  clear_refusals
  if [ "$t_installs" = yes ]; then
    run T tesinstall.exe /install_dat_conduit /quiet
    expect 0 "" "install from T after A's failed restore"
  fi
  run T tesremove.exe /QUIET
  expect 0 "" "remove from T (T installed: $t_installs)"
  run A tesremove.exe /QUIET
  expect 0 "" "remove from A after T (T installed: $t_installs)"
  nothing_of_ours_left "$other" "restore refused in A, removed from T (T installed: $t_installs)"
done

# 3. The user moves the installation folder: tesremove from the new place
# gives everything back.
fresh "$other"
run A tesinstall.exe /INSTALL_DAT_CONDUIT /QUIET
expect 0 "" "install before the move"
mv "$work/A" "$work/M"
run M tesremove.exe /QUIET
expect 0 "" "remove from the moved folder"
nothing_of_ours_left "$other" "a moved folder"
mv "$work/M" "$work/A"
# From another folder while the installation's folder exists: named, untouched.
run A tesinstall.exe /INSTALL_DAT_CONDUIT /QUIET
run T tesremove.exe /QUIET
expect 12 "Datebook conduit is installed from $(winpath "$work/A")\\; run tesremove from that folder." \
  "remove from another folder"
run A tesremove.exe /QUIET
expect 0 "" "remove from the installation's folder"
nothing_of_ours_left "$other" "removed from another folder first"

# 4. Two Windows users share one folder: each has their own registry keys and
# conduit manager state (saved and loaded here as a logon would switch them),
# and each gets their own registration back.
ours_key='HKCU\Software\Lark Field\Tessary for Palm'
log_off() {  # user
  reg export "$ours_key" "$(winpath "$work/$1.reg")" /y >/dev/null || rm -f "$work/$1.reg"
  reg delete "$ours_key" /f >/dev/null || true
  cp "$state" "$work/$1.state"
}
log_on() {  # user
  reg delete "$ours_key" /f >/dev/null || true
  [ ! -e "$work/$1.reg" ] || reg import "$(winpath "$work/$1.reg")" >/dev/null
  cp "$work/$1.state" "$state"
}
fresh "$other"
run A tesinstall.exe /INSTALL_DAT_CONDUIT /QUIET
expect 0 "" "user X installs"
log_off x
seed "$other_y"
run A tesinstall.exe /INSTALL_DAT_CONDUIT /QUIET
expect 0 "" "user Y installs from the same folder"
log_off y
log_on x
run A tesremove.exe /QUIET
expect 0 "" "user X removes"
nothing_of_ours_left "$other" "user X after both installed"
log_off x
log_on y
run A tesremove.exe /QUIET
expect 0 "" "user Y removes"
nothing_of_ours_left "$other_y" "user Y after both installed"

# 5. Another party writes over ours: told once, its registration stays, our
# journal and mark go; when it later takes its conduit out, nothing of ours
# brings the older one back.
fresh "$other"
run A tesinstall.exe /INSTALL_DAT_CONDUIT /QUIET
expect 0 "" "install before the take-over"
write_over "$vendor_two"
run A tesremove.exe /QUIET
expect 11 "$taken_over" "remove after the take-over"
nothing_of_ours_left "$vendor_two" "a take-over"
sed -i '/^conduit date /d' "$state"
run A tesremove.exe /QUIET
expect 0 "" "remove after the other party took its conduit out"
nothing_of_ours_left "" "a take-over, then a take-out"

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

echo "tesinstall.exe and tesremove.exe ran under Wine: bound, logged; quiet sequences over" \
  "three folders, a moved folder and two users kept the other party's registration"
