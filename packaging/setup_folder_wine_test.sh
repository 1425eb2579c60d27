#!/usr/bin/env bash
# The setup program under 32-bit Wine into a folder whose name has a letter
# that the ANSI code page (1252 in the test prefix) lacks: C:\Użytkownik\...
# ("ż" is not in 1252), over another party's Datebook conduit and notifier.
#  1. The silent install (/DATEBOOK) ends with exit code 0; the product
#     conduit, the Datebook sibling and the notifier are registered by a path
#     in plain ASCII (the folder's short name) that names the installed files.
#  2. A HotSync through hotsync.exe and the conduit by its registered path;
#     the conduit writes its log into the installation folder.
#  3. The silent uninstall gives the other party's Datebook conduit and
#     notifier back exactly, and leaves nothing of ours in the folder, the
#     HotSync Manager or the installation marks.
#  4. The same install into a folder that does not exist yet (the setup's
#     folder check makes it to learn its short name), then the uninstall.
# Usage: setup_folder_wine_test.sh BUILD_DIR HOTSYNC.EXE TY.EXE CONDMGR.DLL HSAPI.DLL EXAMPLES_DIR
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/.." && pwd)
source "$root/scripts/wine-env.sh"
if ! tes_can_run_32bit; then
  exec "$root/scripts/wine32.sh" run bash "$0" "$@"
fi
[ $# -ge 6 ] || {
  echo "usage: setup_folder_wine_test.sh BUILD_DIR HOTSYNC.EXE TY.EXE CONDMGR.DLL HSAPI.DLL" \
    "EXAMPLES_DIR" >&2
  exit 2
}
build=$1 hotsync=$2 ty=$3 condmgr=$4 hsapi=$5 examples=$6
# Wine reads the command lines it is given (the folder's name) as UTF-8.
export LC_ALL=C.UTF-8

wine32=$(tes_wine32)
wine64=$(tes_wine64)
test_name=setup_folder_wine_test
source "$here/setup_test_support.sh"

marks_key='HKCU\Software\Lark Field\Tessary for Palm\Conduits'
folder_win='C:\Użytkownik\TessaryConduit'
folder=$(wine_text winepath -u "$folder_win") || exit 1
[ -n "$folder" ] || fail "winepath found no Linux path for $folder_win"
top=$(dirname "$folder")
work=$(mktemp -d -t tes_setup_folder_test.XXXXXX)
# What a killed run of this test (or of setup_wine_test, which shares the
# keys and the list entry) left behind is taken away; anything else stays.
sibling_text="sibling conduit of setup_folder_wine_test"
claim_prefix 'tes_setup_\(folder_\)\?test\.' "$top" "$folder/tydatcn.dll" "a folder"
cleanup() {
  "$wine64" taskkill /IM ty.exe >/dev/null 2>&1 || true
  delete_test_keys
  reg delete "$uninstall_key" /f >/dev/null || true
  rm -rf "$top" "$work"
}
trap cleanup EXIT

# The code page this test is about, and a short name for the folder that
# differs from its long one.
acp=$(reg query 'HKLM\System\CurrentControlSet\Control\Nls\CodePage' /v ACP |
  sed -n 's/^ *ACP *REG_SZ *//p')
[ "$acp" = 1252 ] || fail "the prefix's ANSI code page is '$acp', not 1252"

# ---- the package (the test setup_package makes it once per test run) ----
version=$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' "$build/CPackConfig.cmake")
[ -f "$build/package/Tessary-Conduit-$version-setup.exe" ] ||
  fail "no setup program in $build/package: the test setup_package makes it (ctest runs it first)"
cp "$build/package/Tessary-Conduit-$version-setup.exe" "$work/setup.exe"

# ---- the PC: Tessary for Windows, the HotSync Manager with another party's
# Datebook conduit and notifier ----
mkdir -p "$work/palm" "$work/state"
cp "$condmgr" "$work/palm/condmgr.dll"
cp "$hsapi" "$work/palm/hsapi.dll"
export TES_SIM_STATE_DIR
TES_SIM_STATE_DIR=$(winpath "$work/state")
state="$work/state/hotsync_manager.state"
other_date='conduit date C:\Palm\datebk4.dll datebook DatebookDB datebook.dat 0 % 2 % % % %'
other_notifier='notifier C:\Palm\OtherNotify.dll'
printf '%s\n' 'tes-hotsync-manager 1' "$other_date" "$other_notifier" >"$state"
registrations() { grep -E '^(conduit|notifier) ' "$state" | sort; }
before=$(registrations)
reg add 'HKCU\Software\U.S. Robotics\Pilot Desktop\Core' /v DesktopPath \
  /d "$(winpath "$work/palm")" /f >/dev/null
reg add 'HKCU\Software\Lark Field\Tessary\General' /v ExeFileName /d "$(winpath "$ty")" /f >/dev/null
reg add 'HKCU\Software\Lark Field\Tessary\General' /v SyncLogFileName \
  /d "$(winpath "$work/sync.log")" /f >/dev/null

# ---- 1. the silent install ----
# setup.exe takes /D= last and unquoted: the folders here have no space, so
# Wine passes the argument as it is.
# The Datebook sibling's library comes with its own distribution.
mkdir -p "$folder"
sibling_library "Datebook" "$folder/tydatcn.dll"
status=0
timeout 150 "$wine32" "$(winpath "$work/setup.exe")" /S /DATEBOOK "/D=$folder_win" \
  </dev/null >"$work/setup.out" 2>&1 || status=$?
[ "$status" -eq 0 ] || fail "silent install into $folder_win: exit code $status: $(cat "$work/setup.out")"
[ -f "$folder/tessync.dll" ] || fail "nothing installed in $folder: $(ls "$folder")"

# registered NAME: the path registered under the creator NAME, or of the
# notifier ("notifier"), that is not the other party's.
registered() {
  local text
  if [ "$1" = notifier ]; then
    text=$(grep '^notifier ' "$state" | grep -vxF "$other_notifier" | cut -d' ' -f2)
  else
    text=$(grep "^conduit $1 " "$state" | cut -d' ' -f3)
  fi
  decoded "$text"
}
for entry in Tsry:tessync.dll date:tydatcn.dll notifier:teswatch.dll; do
  name=${entry%%:*} library=${entry#*:}
  path=$(registered "$name")
  [ -n "$path" ] || fail "$name not registered: $(registrations)"
  # Plain ASCII (the short name; the code page cannot spell the long one).
  LC_ALL=C grep -q '[^ -~]' <<<"$path" && fail "$name registered by a path the code page lacks: $path"
  [ "${path##*\\}" = "$library" ] || fail "$name registered as $path"
  unix=$(wine_text winepath -u "$path") || exit 1
  [ -n "$unix" ] && [ "$unix" -ef "$folder/$library" ] ||
    fail "$name registered as $path, which is not $folder/$library (but '$unix')"
  echo "$name registered as $path"
done
conduit_path=$(registered Tsry)
reg query 'HKCU\Software\Lark Field\Tessary for Palm\Replaced Conduits' /v 'date Journal' |
  has REG_BINARY || fail "the other party's Datebook conduit was not kept in the journal"
grep -q '^ tesinstall finished : ' "$folder/TESINSTALL.LOG" || fail "tesinstall did not finish"

# ---- 2. a HotSync through the conduit by its registered path ----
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
for line in "Conduit Tessary" 'Syncbase "Work" synchronized' 'OK      Tessary' \
  'OpenConduit returned 0'; do
  grep -qF -- "$line" "$work/hotsync.txt" || fail "HotSync: no '$line': $(cat "$work/hotsync.txt")"
done
# The conduit found its own folder through the short path it was loaded by.
[ -s "$folder/TYCND.LOG" ] || fail "no TYCND.LOG in $folder: $(ls "$folder")"

# ---- 3. the silent uninstall, in place so that its exit code is the run's ----
status=0
timeout 150 "$wine32" "$folder_win\\uninstall.exe" /S "_?=$folder_win" \
  </dev/null >"$work/uninstall.out" 2>&1 || status=$?
[ "$status" -eq 0 ] || fail "silent uninstall: exit code $status: $(cat "$work/uninstall.out")"
after=$(registrations)
[ "$after" = "$before" ] || fail "registrations after the uninstall:
$after
expected:
$before"
if reg query "$marks_key" | has REG_DWORD; then
  fail "installation marks left: $(reg query "$marks_key")"
fi
# In place the uninstaller cannot delete itself; the sibling's library is
# not the setup's.
left=$(cd "$folder" && ls | sort | tr '\n' ' ')
[ "$left" = "tydatcn.dll uninstall.exe " ] || fail "left in the installation folder: $left"
reg query "$uninstall_key" >/dev/null && fail "the list entry stayed"

# ---- 4. a folder that does not exist yet (as the default folder of a user
# whose name has such a letter): the setup's check makes it to learn its short
# name, and the install goes on into it ----
new_win='C:\Użytkownik\Żółw\TessaryConduit'
new_folder=$(wine_text winepath -u "$new_win") || exit 1
[ -n "$new_folder" ] && [ ! -e "$(dirname "$new_folder")" ] || fail "no new folder for $new_win"
status=0
timeout 150 "$wine32" "$(winpath "$work/setup.exe")" /S "/D=$new_win" \
  </dev/null >"$work/setup.out" 2>&1 || status=$?
[ "$status" -eq 0 ] || fail "silent install into $new_win: exit code $status: $(cat "$work/setup.out")"
[ -f "$new_folder/tessync.dll" ] || fail "nothing installed in $new_folder"
path=$(registered Tsry)
LC_ALL=C grep -q '[^ -~]' <<<"$path" && fail "Tsry registered by a path the code page lacks: $path"
unix=$(wine_text winepath -u "$path") || exit 1
[ -n "$unix" ] && [ "$unix" -ef "$new_folder/tessync.dll" ] ||
  fail "Tsry registered as $path, which is not $new_folder/tessync.dll"
echo "Tsry registered as $path"
status=0
timeout 150 "$wine32" "$new_win\\uninstall.exe" /S "_?=$new_win" \
  </dev/null >"$work/uninstall.out" 2>&1 || status=$?
[ "$status" -eq 0 ] || fail "silent uninstall from $new_win: exit code $status: $(cat "$work/uninstall.out")"
[ "$(registrations)" = "$before" ] || fail "registrations after the uninstall: $(registrations)"
echo "setup_folder_wine_test: install, HotSync and uninstall through $folder_win passed"
