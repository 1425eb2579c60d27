#!/usr/bin/env bash
# The real 32-bit tesreport.exe under Wine, after the real tesinstall.exe and
# tesremove.exe, against the conduit manager and HotSync API stand-ins (one
# HotSync Manager whose state is a file): a fresh install over another
# party's conduits, a take-over by another program, an installation folder
# that is gone, a missing library. Each time the report's lines are checked,
# the registrations, notifiers and our registry keys are the same before and
# after it, and what it says tesremove does is what tesremove then does.
# Usage: report_wine_test.sh TESINSTALL.EXE TESREMOVE.EXE TESREPORT.EXE
#        TESSYNC.DLL TESWATCH.DLL CONDMGR.DLL HSAPI.DLL VERSION
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/.." && pwd)
source "$root/scripts/wine-env.sh"
if ! tes_can_run_32bit; then
  exec "$root/scripts/wine32.sh" run bash "$0" "$@"
fi
[ $# -eq 8 ] || {
  echo "usage: report_wine_test.sh TESINSTALL.EXE TESREMOVE.EXE TESREPORT.EXE TESSYNC.DLL" \
    "TESWATCH.DLL CONDMGR.DLL HSAPI.DLL VERSION" >&2
  exit 2
}
wine32=$(tes_wine32)
wine64=$(tes_wine64)
test_name=report_wine_test
source "$root/tests/support/wine_test_support.sh"

work=$(mktemp -d -t tes_report_test.XXXXXX)
# Keys that name a work folder of this test are left over from a run that was
# killed; any other content belongs to someone else and stays.
(claim_test_keys 'tes_report_test\.') || {
  rm -rf "$work"
  exit 1
}
cleanup() {
  delete_test_keys
  rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work/palm" "$work/state" "$work/other"
cp "$6" "$work/palm/condmgr.dll"
cp "$7" "$work/palm/hsapi.dll"
# The other party's libraries, and our sibling libraries: real 32-bit
# conduit libraries (the report reads them, never loads them).
cp "$4" "$work/other/datecond.dll"
cp "$4" "$work/other/addrcond.dll"
deliver() {
  mkdir -p "$work/$1"
  cp "$tesinstall" "$work/$1/tesinstall.exe"
  cp "$tesremove" "$work/$1/tesremove.exe"
  cp "$tesreport" "$work/$1/tesreport.exe"
  cp "$tessync" "$work/$1/tessync.dll"
  cp "$teswatch" "$work/$1/teswatch.dll"
  cp "$tessync" "$work/$1/tydatcn.dll"
  cp "$tessync" "$work/$1/tyabcn.dll"
}
tesinstall=$1 tesremove=$2 tesreport=$3 tessync=$4 teswatch=$5 version=$8
export TES_SIM_STATE_DIR
TES_SIM_STATE_DIR=$(winpath "$work/state")
state="$work/state/hotsync_manager.state"
reg add 'HKCU\Software\U.S. Robotics\Pilot Desktop\Core' /v DesktopPath \
  /d "$(winpath "$work/palm")" /f >/dev/null
reg add 'HKCU\Software\Lark Field\Tessary\General' /v ExeFileName /d 'C:\ty.exe' /f >/dev/null

other_dir=$(winpath "$work/other")
other_dir=${other_dir// /%20}
other_date="conduit date $other_dir\\datecond.dll datebk DatebookDB date.dat 17 info%20of%20date 7 someone Title%20date moddate -arg"
other_addr="conduit addr $other_dir\\addrcond.dll addrbk AddressDB addr.dat 3 info%20of%20addr 6 someone Title%20addr modaddr -arg"
vendor_two='conduit date C:\Vendor%20Two\date2.dll date2 DatebookDB % 5 % 1 % Second%20date % %'

fresh() {
  rm -rf "$work/A" "$work/M"
  deliver A
  printf '%s\n' 'tes-hotsync-manager 1' "$other_date" "$other_addr" >"$state"
  reg delete 'HKCU\Software\Lark Field\Tessary for Palm' /f >/dev/null || true
}
run() {
  local folder=$1 program=$2
  status=0
  (cd "$work/$folder" && timeout 60 "$wine32" "$work/$folder/$program" "${@:3}" </dev/null \
    >"$work/stdout.raw" 2>"$work/stderr.raw") || status=$?
  tr -d '\r' <"$work/stdout.raw" >"$work/stdout"
  grep -v '^[0-9a-f]*:\(err\|fixme\|warn\|trace\):' "$work/stderr.raw" | tr -d '\r' \
    >"$work/stderr" || true
  [ "$status" -ne 124 ] || fail "$folder\\$program $*: did not end (waiting at a box?)"
}
# What a run of ours may change: the registrations and notifiers (not the
# stand-in's count of calls, nor the order it writes its lines in) and our
# registry keys.
outside() {
  grep -v '^\(journal\|calls\) ' "$state" | sort || true
  reg query "$desktop_key" /s
  reg query "$palm_key" /s
}
report() {
  local folder=$1
  outside >"$work/before" || fail "the state before tesreport from $folder cannot be read"
  run "$folder" tesreport.exe /QUIET
  [ "$status" -eq 0 ] || fail "tesreport from $folder: exit code $status ($(cat "$work/stderr"))"
  [ ! -s "$work/stderr" ] || fail "tesreport from $folder wrote to standard error: $(cat "$work/stderr")"
  cp "$work/stdout" "$work/report"
  outside >"$work/after" || fail "the state after tesreport from $folder cannot be read"
  diff "$work/before" "$work/after" >/dev/null ||
    fail "tesreport from $folder changed something: $(diff "$work/before" "$work/after")"
  [ ! -e "$work/$folder/TESREPORT.LOG" ] || fail "tesreport wrote a log"
}
# The report has this line (exactly, a whole line), once.
has() {
  local count
  count=$(grep -cxF -- "$1" "$work/report" || true)
  [ "$count" -ge "${2:-1}" ] || fail "$3: the report lacks '$1':"$'\n'"$(cat "$work/report")"
}
# The line after a section's heading that starts with the label.
in_section() {
  awk -v heading="== $1 ==" -v label="$2" '
    $0 == heading { inside = 1; next }
    /^== / { inside = 0 }
    inside && index($0, label) == 1 { print; exit }' "$work/report"
}
expect_in() {
  local got
  got=$(in_section "$1" "$2")
  [ "$got" = "$2$3" ] || fail "$4: in '$1', '$got' instead of '$2$3':"$'\n'"$(cat "$work/report")"
}
date_line() { grep '^conduit date ' "$state" || true; }
addr_line() { grep '^conduit addr ' "$state" || true; }
whose='  Whose:            '
library='  Library file:     '
a=$(winpath "$work/A")\\
m=$(winpath "$work/M")\\
guide='" in the troubleshooting guide (troubleshooting.html in the program folder).'

# 1. A fresh install over another party's conduits: all three ours from this
# folder, the other party's registrations kept as the before-images.
fresh
run A tesinstall.exe /INSTALL_TY_CONDUIT /INSTALL_DAT_CONDUIT /INSTALL_AB_CONDUIT /QUIET
[ "$status" -eq 0 ] || fail "tesinstall: exit code $status ($(cat "$work/stderr"))"
report A
has "Tessary conduit report" 1 "fresh install"
has "Program folder: $a" 1 "fresh install"
has "  Folder (DesktopPath): $(winpath "$work/palm")" 1 "fresh install"
has "  condmgr.dll:      loaded" 1 "fresh install"
has "  hsapi.dll:        loaded" 1 "fresh install"
has "  Their functions:  all found" 1 "fresh install"
has "  Tessary for Windows: settings there" 1 "fresh install"
for section in "Tessary conduit (Tsry)" "Datebook conduit (date)" "Address Book conduit (addr)"; do
  expect_in "$section" "$whose" "ours, from this folder" "fresh install"
  expect_in "$section" "$library" "there, a 32-bit conduit library" "fresh install"
  expect_in "$section" "  Installation mark: " "there" "fresh install"
done
expect_in "Tessary conduit (Tsry)" "  Library:          " "${a}tessync.dll" "fresh install"
expect_in "Datebook conduit (date)" "  Library:          " "${a}tydatcn.dll" "fresh install"
expect_in "Datebook conduit (date)" "  Journal:          " "in service" "fresh install"
has "  Library:          $(winpath "$work/other")\\datecond.dll" 1 "the Datebook before-image"
has "  Library:          $(winpath "$work/other")\\addrcond.dll" 1 "the Address Book before-image"
has "  Info:             info of date" 1 "the Datebook before-image"
has "  Priority:         7" 1 "the Datebook before-image"
for creator in date addr; do
  grep -qF "  Backup file:      ${a}$creator.bak: agrees with the journal" "$work/report" ||
    fail "no backup file of $creator:"$'\n'"$(cat "$work/report")"
  grep -q "^  Journal copy:     .*[\\\\]$creator[.][^\\\\]*[.]jnl: agrees with the journal\$" "$work/report" ||
    fail "no journal copy of $creator:"$'\n'"$(cat "$work/report")"
done
has "  ${a}teswatch.dll  (ours, from this folder)" 1 "fresh install"
for file in tessync.dll teswatch.dll tesinstall.exe tesremove.exe tesreport.exe; do
  grep -qx "  $file: *version ${version//./\\.}\\.0" "$work/report" ||
    fail "no version of $file:"$'\n'"$(cat "$work/report")"
done
grep -q '^   tesinstall started : ' "$work/report" || fail "no lines of TESINSTALL.LOG"
has "No problem found in the registrations. If a HotSync still skips the outline, look at the HotSync log and at TYCND.LOG above." 1 "fresh install"
has "See \"Report: no problem found$guide" 1 "fresh install"

# 2. A take-over by another program: the report calls it that program's, and
# tesremove leaves it in force and gives back the Address Book conduit.
sed -i '/^conduit date /d' "$state"
echo "$vendor_two" >>"$state"
report A
expect_in "Datebook conduit (date)" "$whose" "another program's" "take-over"
expect_in "Datebook conduit (date)" "  tesremove here:   " "leaves it in force" "take-over"
expect_in "Datebook conduit (date)" "$library" "missing" "take-over"
expect_in "Address Book conduit (addr)" "$whose" "ours, from this folder" "take-over"
run A tesremove.exe /QUIET
[ "$status" -eq 11 ] || fail "tesremove after the take-over: exit code $status"
[ "$(date_line)" = "$vendor_two" ] || fail "tesremove changed the other program's: $(date_line)"
[ "$(addr_line)" = "$other_addr" ] || fail "the Address Book conduit is not back: $(addr_line)"

# 3. The installation folder moved away: from the new place, ours from a
# folder that is gone, and tesremove there gives everything back.
fresh
run A tesinstall.exe /INSTALL_TY_CONDUIT /INSTALL_DAT_CONDUIT /QUIET
[ "$status" -eq 0 ] || fail "tesinstall: exit code $status ($(cat "$work/stderr"))"
mv "$work/A" "$work/M"
report M
has "Program folder: $m" 1 "folder gone"
expect_in "Tessary conduit (Tsry)" "$whose" "ours, from a folder that is gone: $a" "folder gone"
expect_in "Tessary conduit (Tsry)" "$library" "missing" "folder gone"
expect_in "Datebook conduit (date)" "$whose" "ours, from a folder that is gone: $a" "folder gone"
expect_in "Address Book conduit (addr)" "$whose" "another program's" "folder gone"
has "The Tessary conduit is registered from a folder that is gone, $a, so every HotSync skips the outline. Run the setup program of the Tessary conduit again." 1 "folder gone"
has "See \"Report: the Tessary conduit$guide" 1 "folder gone"
run M tesremove.exe /QUIET
[ "$status" -eq 0 ] || fail "tesremove from the new place: exit code $status ($(cat "$work/stderr"))"
[ "$(date_line)" = "$other_date" ] || fail "the Datebook conduit is not back: $(date_line)"
! grep -q '^conduit Tsry ' "$state" || fail "the Tessary conduit is still registered"

# 4. A missing library: the report names it as the likeliest problem.
fresh
run A tesinstall.exe /INSTALL_TY_CONDUIT /INSTALL_DAT_CONDUIT /INSTALL_AB_CONDUIT /QUIET
[ "$status" -eq 0 ] || fail "tesinstall: exit code $status ($(cat "$work/stderr"))"
rm "$work/A/tyabcn.dll"
report A
expect_in "Address Book conduit (addr)" "$library" "missing" "missing library"
expect_in "Address Book conduit (addr)" "$whose" "ours, from this folder" "missing library"
expect_in "Datebook conduit (date)" "$library" "there, a 32-bit conduit library" "missing library"
has "The library registered for the Address Book conduit, ${a}tyabcn.dll, is missing, so HotSyncs skip it. Put the library back (reinstall the program it came with), or run the setup program again." 1 "missing library"
has "See \"Report: a conduit library$guide" 1 "missing library"
run A tesremove.exe /QUIET
[ "$status" -eq 0 ] || fail "tesremove: exit code $status ($(cat "$work/stderr"))"
[ "$(addr_line)" = "$other_addr" ] || fail "the Address Book conduit is not back: $(addr_line)"
echo "report_wine_test: passed"
