#!/usr/bin/env bash
# The upgrade from 1.0.0 under 32-bit Wine, over another party's Datebook and
# Address Book conduits and notifier:
#  1. the earlier version's setup program (built from its own commit by the
#     fixture earlier_tree) installs with both sibling conduits;
#  2. this version's setup program installs over it (exit code 0, the list
#     entry names this version, the installed files are this build's);
#  3. a HotSync through the conduit by its registered path;
#  4. the version the list entry names, against this version's setup:
#     newer (exit code 10, both versions named, nothing changed), not a
#     version (11), newer with /DOWNGRADE (installs), the same (a repair);
#  5. this version's uninstall: the other party's conduits and notifier back
#     exactly, and nothing of ours left (folder, marks, journal, list entry,
#     Start menu).
# Usage: setup_upgrade_wine_test.sh BUILD_DIR EARLIER_PACKAGE HOTSYNC.EXE TY.EXE
#        CONDMGR.DLL HSAPI.DLL EXAMPLES_DIR
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/.." && pwd)
source "$root/scripts/wine-env.sh"
if ! tes_can_run_32bit; then
  exec "$root/scripts/wine32.sh" run bash "$0" "$@"
fi
[ $# -ge 7 ] || {
  echo "usage: setup_upgrade_wine_test.sh BUILD_DIR EARLIER_PACKAGE HOTSYNC.EXE TY.EXE" \
    "CONDMGR.DLL HSAPI.DLL EXAMPLES_DIR" >&2
  exit 2
}
build=$1 earlier=$2 hotsync=$3 ty=$4 condmgr=$5 hsapi=$6 examples=$7
export LC_ALL=C.UTF-8

# The Start menu entries the setup makes stay out of the Linux desktop's menus.
export WINEDLLOVERRIDES="$WINEDLLOVERRIDES;winemenubuilder.exe=d"

wine32=$(tes_wine32)
wine64=$(tes_wine64)
test_name=setup_upgrade_wine_test
source "$here/setup_test_support.sh"
app_data=$(wine_text cmd /c echo '%APPDATA%') || exit 1
start_menu=$(wine_text winepath -u \
  "$app_data\\Microsoft\\Windows\\Start Menu\\Programs\\Tessary HotSync Conduit") || exit 1
[ -n "$start_menu" ] || fail "no Start menu folder in the prefix"

ours_key='HKCU\Software\Lark Field\Tessary for Palm'
folder_win='C:\TessaryUpgrade\Conduit'
folder=$(wine_text winepath -u "$folder_win") || exit 1
[ -n "$folder" ] || fail "winepath found no Linux path for $folder_win"
top=$(dirname "$folder")
work=$(mktemp -d -t tes_setup_upgrade_test.XXXXXX)
sibling_text="sibling conduit of setup_upgrade_wine_test"
claim_prefix 'tes_setup_upgrade_test\.' "$top" "$folder/tydatcn.dll" "a folder"
cleanup() {
  "$wine64" taskkill /IM ty.exe >/dev/null 2>&1 || true
  delete_test_keys
  reg delete "$uninstall_key" /f >/dev/null || true
  rm -rf "$top" "$work"
}
trap cleanup EXIT

# ---- the two setup programs ----
old_setup=$earlier/Tessary-Conduit-1.0.0-setup.exe
[ -f "$old_setup" ] || fail "no setup program of 1.0.0 in $earlier (fixture earlier_tree)"
# This version's: the test setup_package makes it once per test run.
version=$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' "$build/CPackConfig.cmake")
[ -f "$build/package/Tessary-Conduit-$version-setup.exe" ] ||
  fail "no setup program in $build/package: the test setup_package makes it (ctest runs it first)"
[ "$version" != 1.0.0 ] || fail "this build is still version 1.0.0"
cp "$old_setup" "$work/old-setup.exe"
cp "$build/package/Tessary-Conduit-$version-setup.exe" "$work/setup.exe"

# ---- the PC: Tessary for Windows, the HotSync Manager with another party's
# Datebook and Address Book conduits and notifier ----
mkdir -p "$work/palm" "$work/state"
cp "$condmgr" "$work/palm/condmgr.dll"
cp "$hsapi" "$work/palm/hsapi.dll"
export TES_SIM_STATE_DIR
TES_SIM_STATE_DIR=$(winpath "$work/state")
state="$work/state/hotsync_manager.state"
other_date='conduit date C:\Palm\datebk4.dll datebook DatebookDB datebook.dat 0 % 2 % % % %'
other_addr='conduit addr C:\Palm\address4.dll address AddressDB address.dat 0 % 2 % % % %'
other_notifier='notifier C:\Palm\OtherNotify.dll'
printf '%s\n' 'tes-hotsync-manager 1' "$other_date" "$other_addr" "$other_notifier" >"$state"
registrations() { grep -E '^(conduit|notifier) ' "$state" | sort; }
before=$(registrations)
reg add 'HKCU\Software\U.S. Robotics\Pilot Desktop\Core' /v DesktopPath \
  /d "$(winpath "$work/palm")" /f >/dev/null
reg add 'HKCU\Software\Lark Field\Tessary\General' /v ExeFileName /d "$(winpath "$ty")" /f >/dev/null
reg add 'HKCU\Software\Lark Field\Tessary\General' /v SyncLogFileName \
  /d "$(winpath "$work/sync.log")" /f >/dev/null
# The sibling conduits' libraries come with their own distribution.
mkdir -p "$folder"
sibling_library "Datebook" "$folder/tydatcn.dll"
sibling_library "Address Book" "$folder/tyabcn.dll"

# setup PROGRAM OPTION...: the silent setup's exit code in $status, its
# standard output and error in $work/setup.out.
setup() {
  local program=$1
  shift
  status=0
  timeout 150 "$wine32" "$(winpath "$work/$program")" /S "$@" "/D=$folder_win" \
    </dev/null >"$work/setup.out" 2>&1 || status=$?
  tr -d '\r' <"$work/setup.out" >"$work/setup.txt"
}
listed_version() {
  reg query "$uninstall_key" /v DisplayVersion | sed -n 's/^ *DisplayVersion *REG_SZ *//p'
}
# ours_registered: the Datebook and Address Book conduits are the siblings in
# our folder, the product conduit and the notifier ours.
ours_registered() {
  local name
  for name in date addr Tsry; do
    grep "^conduit $name " "$state" | has -i 'TessaryUpgrade' ||
      fail "$1: conduit $name is not ours: $(registrations)"
  done
  grep '^notifier ' "$state" | has -i 'TessaryUpgrade' || fail "$1: no notifier of ours: $(registrations)"
}

# ---- 1. version 1.0.0 ----
setup old-setup.exe /DATEBOOK /ADDRESSBOOK
[ "$status" -eq 0 ] || fail "1.0.0's silent install: exit code $status: $(cat "$work/setup.txt")"
[ "$(listed_version)" = 1.0.0 ] || fail "1.0.0's list entry names version '$(listed_version)'"
ours_registered "after 1.0.0's install"

# ---- 2. this version over it ----
setup setup.exe /DATEBOOK /ADDRESSBOOK
[ "$status" -eq 0 ] || fail "$version's silent install over 1.0.0: exit code $status: $(cat "$work/setup.txt")"
[ "$(listed_version)" = "$version" ] || fail "the list entry names version '$(listed_version)', not $version"
for file in tessync.dll teswatch.dll tesinstall.exe tesremove.exe tesreport.exe; do
  cmp -s "$folder/$file" "$build/bin/$file" || fail "$file in $folder is not this build's"
done
ours_registered "after the upgrade to $version"
[ -d "$start_menu" ] || fail "no Start menu folder $start_menu after the upgrade"

# ---- 3. a HotSync ----
conduit_path=$(decoded "$(grep '^conduit Tsry ' "$state" | cut -d' ' -f3)")
mkdir -p "$work/handheld" "$work/pc"
cp "$examples/handheld/"*.PDB "$work/handheld/"
cp "$examples/desktop-scenario.txt" "$work/scenario.txt"
status=0
TES_TY_SCENARIO=$(winpath "$work/scenario.txt") TES_TY_JOURNAL=$(winpath "$work/journal.txt") \
  timeout 150 "$wine32" "$hotsync" --conduit "$conduit_path" \
  --handheld "$(winpath "$work/handheld")" --work "$(winpath "$work/pc")" \
  </dev/null >"$work/hotsync.out" 2>&1 || status=$?
"$wine64" taskkill /IM ty.exe >/dev/null 2>&1 || true
tr -d '\r' <"$work/hotsync.out" >"$work/hotsync.txt"
[ "$status" -eq 0 ] || fail "hotsync.exe: exit code $status: $(cat "$work/hotsync.txt")"
for line in "Conduit Tessary" 'Syncbase "Work" synchronized' 'OK      Tessary'; do
  grep -qF -- "$line" "$work/hotsync.txt" || fail "HotSync: no '$line': $(cat "$work/hotsync.txt")"
done

# ---- 4. the version the list entry names ----
# listed | options | exit code | the list entry's version after | texts on
# standard error (";"-separated)
while IFS='|' read -r listed options code after texts; do
  reg add "$uninstall_key" /v DisplayVersion /d "$listed" /f >/dev/null
  registered=$(registrations)
  # shellcheck disable=SC2086
  setup setup.exe /DATEBOOK /ADDRESSBOOK $options
  what="setup over listed version '$listed' ${options:+with $options}"
  [ "$status" -eq "$code" ] || fail "$what: exit code $status, not $code: $(cat "$work/setup.txt")"
  [ "$(listed_version)" = "$after" ] || fail "$what: the list entry names '$(listed_version)', not $after"
  [ "$(registrations)" = "$registered" ] || fail "$what: registrations changed: $(registrations)"
  IFS=';' read -r -a expected <<<"$texts"
  for text in "${expected[@]}"; do
    grep -qF -- "$text" "$work/setup.txt" || fail "$what: no '$text' in: $(cat "$work/setup.txt")"
  done
  echo "$what: exit code $status"
done <<TABLE
9.0.0||10|9.0.0|version 9.0.0;older version $version;/DOWNGRADE
1.10.0||10|1.10.0|version 1.10.0;older version $version
1.1.0-beta||11|1.1.0-beta|"1.1.0-beta";version $version;/DOWNGRADE
1..0||11|1..0|"1..0"
9.0.0|/DOWNGRADE|0|$version|
1.1.0-beta|/DOWNGRADE|0|$version|
$version||0|$version|
1.0.9||0|$version|
TABLE
ours_registered "after the runs over listed versions"

# ---- 5. this version's uninstall, in place so that its exit code is the run's ----
status=0
timeout 150 "$wine32" "$folder_win\\uninstall.exe" /S "_?=$folder_win" \
  </dev/null >"$work/uninstall.out" 2>&1 || status=$?
[ "$status" -eq 0 ] || fail "silent uninstall: exit code $status: $(cat "$work/uninstall.out")"
after=$(registrations)
[ "$after" = "$before" ] || fail "registrations after the uninstall:
$after
expected:
$before"
left_values=$(reg query "$ours_key" /s | grep -E 'REG_(SZ|DWORD|BINARY|EXPAND_SZ|MULTI_SZ)' || true)
[ -z "$left_values" ] || fail "values of ours left under $ours_key: $left_values"
reg query "$uninstall_key" >/dev/null && fail "the list entry stayed"
# In place the uninstaller cannot delete itself; the siblings' libraries are
# not the setup's.
left=$(cd "$folder" && ls | sort | tr '\n' ' ')
[ "$left" = "tyabcn.dll tydatcn.dll uninstall.exe " ] || fail "left in the installation folder: $left"
[ ! -e "$start_menu" ] || fail "the Start menu folder stayed: $start_menu"
echo "setup_upgrade_wine_test: 1.0.0, then $version over it, a HotSync and the uninstall passed"
