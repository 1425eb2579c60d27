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
test_name=wine_run_test
source "$here/wine_run_support.sh"
if ! tes_can_run_32bit; then
  exec "$root/scripts/wine32.sh" run bash "$0" "$@"
fi
[ $# -eq 4 ] || {
  echo "usage: wine_run_test.sh TESINSTALL.EXE TESREMOVE.EXE CONDMGR.DLL HSAPI.DLL" >&2
  exit 2
}
wine_run_begin "$3" "$4"
mkdir -p "$work/A" "$work/B" "$work/T"
for folder in A B T; do
  cp "$1" "$work/$folder/tesinstall.exe"
  cp "$2" "$work/$folder/tesremove.exe"
  # A minimal conduit image: the tools register only conduit libraries.
  cp "$root/fuzz/corpus/conduit_library/conduit.dll" "$work/$folder/tydatcn.dll"
done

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
desktop_installed
upgrade='conduit date C:\Other\datecond.dll datebk DatebookDB date.dat 17 info%20of%20date%202 8 someone Title%20date%202 moddate2 -arg'
other_y='conduit date C:\Other%20Y\datecond.dll datebk DatebookDB date.dat 17 info%20for%20Y 4 someone%20else Title%20date moddate -arg'
vendor_two='conduit date C:\Vendor%20Two\date2.dll date2 DatebookDB % 5 % 1 % Second%20date % %'
bare='conduit date tydatcn.dll datebook DatebookDB tydate.dat 0 % 2 % % % %'
drive_relative='conduit date C:tydatcn.dll datebook DatebookDB tydate.dat 0 % 2 % % % %'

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
# and each gets their own registration back. Each runs as an account of
# their own (the copies of their journals in the folder are named by it).
log_off() {  # user
  reg export "$ours_key" "$(winpath "$work/$1.reg")" /y >/dev/null || rm -f "$work/$1.reg"
  reg delete "$ours_key" /f >/dev/null || true
  cp "$state" "$work/$1.state"
}
log_on() {  # user
  # Each user's programs see their own account name (Wine takes it from
  # USER; the files the tools keep per user beside themselves are named by it).
  export USER="user$1"
  reg delete "$ours_key" /f >/dev/null || true
  [ ! -e "$work/$1.reg" ] || reg import "$(winpath "$work/$1.reg")" >/dev/null
  cp "$work/$1.state" "$state"
}
own_user=${USER:-}
fresh "$other"
export USER=userx
run A tesinstall.exe /INSTALL_DAT_CONDUIT /QUIET
expect 0 "" "user X installs"
log_off x
export USER=usery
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
export USER="$own_user"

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
