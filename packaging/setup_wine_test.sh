#!/usr/bin/env bash
# The setup program under 32-bit Wine, run the way a user or an administrator
# runs it, against the conduit manager and HotSync API stand-ins (their state
# in a file, TES_SIM_STATE_DIR) found through the Palm Desktop folder:
#  1. cpack makes the setup program and the zip from the build.
#  2. Without Tessary for Windows the silent setup stops before copying
#     anything (exit code 2) instead of leaving tesinstall at a message box.
#  3. A silent install with both sibling conduits into a folder with a space
#     in its name, over another party's Datebook and Address Book conduits
#     and notifier, while the Address Book sibling's library is missing (that
#     conduit is left alone, nothing waits), then again with it: the product
#     conduit, the siblings and the notifier are registered by full path into
#     that folder, the other party's registrations are kept in the backup
#     files, the setup is in the list of installed programs.
#  4. A HotSync through hotsync.exe and the installed tessync.dll, with the
#     stand-in Tessary for Windows started by the conduit.
#     The uninstaller it wrote imports nothing newer than Windows XP.
#  5. The silent uninstall (as the list of installed programs starts it):
#     nothing of ours is left in the folder, the HotSync Manager or the
#     registry, and the other party's registrations are back as they were.
# Usage: setup_wine_test.sh BUILD_DIR HOTSYNC.EXE TY.EXE CONDMGR.DLL HSAPI.DLL
#                           EXAMPLES_DIR [HOTSYNC_OUTPUT]
# HOTSYNC_OUTPUT, when given, receives what hotsync.exe printed (the README
# shows it). TES_OBJDUMP and TES_CC name the objdump and C compiler of the
# build (default: the i686 MinGW ones).
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/.." && pwd)
source "$root/scripts/wine-env.sh"
if [ "${TES_W32_INSIDE:-0}" != 1 ] && ! tes_can_run_32bit; then
  exec "$root/scripts/wine32.sh" run bash "$0" "$@"
fi
[ $# -ge 6 ] || {
  echo "usage: setup_wine_test.sh BUILD_DIR HOTSYNC.EXE TY.EXE CONDMGR.DLL HSAPI.DLL EXAMPLES_DIR [OUT]" >&2
  exit 2
}
build=$1 hotsync=$2 ty=$3 condmgr=$4 hsapi=$5 examples=$6 hotsync_output=${7-}

wine32=$(tes_wine32)
wine64=$(tes_wine64)
fail() {
  echo "setup_wine_test: $*" >&2
  exit 1
}
winpath() { printf 'Z:%s' "${1//\//\\}"; }
# The stand-ins' state file writes each text percent-coded (space, '%').
coded() {
  local text=${1//%/%25}
  printf '%s' "${text// /%20}"
}
reg() { "$wine64" reg "$@" </dev/null 2>/dev/null | tr -d '\r'; }

desktop_key='HKCU\Software\Lark Field'
palm_key='HKCU\Software\U.S. Robotics'
uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Tessary-Conduit'
work=$(mktemp -d -t tes_setup_test.XXXXXX)
# Keys that name a work folder of this test are left over from a run that was
# killed; any other content belongs to someone else and stays.
for key in "$desktop_key" "$palm_key"; do
  if reg query "$key" >/dev/null; then
    if [ "$(reg query "$key" /s | grep -c 'tes_setup_test\.')" -gt 0 ]; then
      reg delete "$key" /f >/dev/null
    else
      rm -rf "$work"
      fail "the prefix has settings of its own in $key; left alone"
    fi
  fi
done
cleanup() {
  "$wine64" taskkill /IM ty.exe >/dev/null 2>&1 || true
  reg delete "$desktop_key" /f >/dev/null || true
  reg delete "$palm_key" /f >/dev/null || true
  reg delete "$uninstall_key" /f /reg:32 >/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# ---- 1. the package ----
started=$SECONDS
if ! (cd "$build" && cpack --config CPackConfig.cmake) >"$work/cpack.log" 2>&1; then
  cat "$work/cpack.log" >&2
  fail "cpack failed"
fi
version=$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' "$build/CPackConfig.cmake")
setup_name="Tessary-Conduit-$version-setup.exe"
[ -f "$build/package/$setup_name" ] || fail "no $setup_name: $(cat "$work/cpack.log")"
[ -f "$build/package/Tessary-Conduit-$version.zip" ] || fail "no zip"
zip_files=$(cmake -E tar tf "$build/package/Tessary-Conduit-$version.zip" | sed 's|^[^/]*/||' |
  sort | tr '\n' ' ')
[ "$zip_files" = "tesinstall.exe tesremove.exe tessync.dll teswatch.dll " ] ||
  fail "the zip holds: $zip_files"
echo "cpack: $setup_name and the zip in $((SECONDS - started)) s"
cp "$build/package/$setup_name" "$work/setup.exe"

# The HotSync Manager: its conduit manager in the Palm Desktop folder, with
# another party's Datebook and Address Book conduits and notifier in force.
mkdir -p "$work/palm" "$work/state"
cp "$condmgr" "$work/palm/condmgr.dll"
cp "$hsapi" "$work/palm/hsapi.dll"
export TES_SIM_STATE_DIR
TES_SIM_STATE_DIR=$(winpath "$work/state")
state="$work/state/hotsync_manager.state"
# creator, library, directory, remote database, file, integrate, information,
# priority, user, title, module, argument ("%" is an empty text)
other_date='conduit date C:\Palm\datebk4.dll datebook DatebookDB datebook.dat 0 % 2 % % % %'
other_addr='conduit addr C:\Palm\address4.dll address AddressDB address.dat 0 % 2 % % % %'
other_notifier='notifier C:\Palm\OtherNotify.dll'
printf '%s\n' 'tes-hotsync-manager 1' "$other_date" "$other_addr" "$other_notifier" >"$state"
registrations() { grep -E '^(conduit|notifier) ' "$state" | sort; }
before=$(registrations)
reg add 'HKCU\Software\U.S. Robotics\Pilot Desktop\Core' /v DesktopPath \
  /d "$(winpath "$work/palm")" /f >/dev/null

# setup.exe with a raw command line: /D= must come last, unquoted. A message
# box would wait for a user: the time limit turns that into a failure.
folder="$work/Tessary Conduit"
run_setup() {
  timeout 150 "$wine64" cmd /c "$(winpath "$work/setup.exe") /S $* /D=$(winpath "$folder")" \
    </dev/null >"$work/setup.out" 2>&1
}

# ---- 2. no Tessary for Windows: nothing happens ----
status=0
run_setup /DATEBOOK || status=$?
[ "$status" -eq 2 ] || fail "setup without Tessary for Windows: exit code $status, expected 2"
[ ! -e "$folder" ] || fail "setup without Tessary for Windows copied: $(ls "$folder")"
[ "$(registrations)" = "$before" ] || fail "registrations changed: $(registrations)"

# ---- 3. silent install, first without one sibling's library, then again ----
# Tessary for Windows (the stand-in program) is installed.
reg add 'HKCU\Software\Lark Field\Tessary\General' /v ExeFileName /d "$(winpath "$ty")" /f >/dev/null
reg add 'HKCU\Software\Lark Field\Tessary\General' /v SyncLogFileName \
  /d "$(winpath "$work/sync.log")" /f >/dev/null
# The sibling conduits' libraries come with their own distribution; the
# Address Book one is not there yet: the setup must not wait at tesinstall's
# "file not found" box, and must leave the Address Book conduit in force.
mkdir -p "$folder"
echo "Datebook sibling conduit" >"$folder/tydatcn.dll"
started=$SECONDS
status=0
run_setup /DATEBOOK /ADDRESSBOOK || status=$?
echo "silent install in $((SECONDS - started)) s"
[ "$status" -eq 0 ] || fail "silent install: exit code $status: $(cat "$work/setup.out")"
grep -qxF "$other_addr" "$state" || fail "the Address Book conduit was touched: $(registrations)"
[ ! -e "$folder/addr.bak" ] || fail "addr.bak written without the Address Book sibling"

# Installed again over the first installation, now with both libraries: the
# backup of the Datebook conduit still holds the other party's registration.
echo "Address Book sibling conduit" >"$folder/tyabcn.dll"
status=0
run_setup /DATEBOOK /ADDRESSBOOK || status=$?
[ "$status" -eq 0 ] || fail "second silent install: exit code $status: $(cat "$work/setup.out")"

installed=$(cd "$folder" && ls | sort | tr '\n' ' ')
expected="TESINSTALL.LOG addr.bak date.bak tesinstall.exe tesremove.exe tessync.dll teswatch.dll"
expected+=" tyabcn.dll tydatcn.dll uninstall.exe "
[ "$installed" = "$expected" ] || fail "installation folder holds: $installed"
win_folder=$(coded "$(winpath "$folder")")
for creator_library in Tsry:tessync.dll date:tydatcn.dll addr:tyabcn.dll; do
  creator=${creator_library%%:*} library=${creator_library#*:}
  grep -q "^conduit $creator ${win_folder//\\/\\\\}\\\\$library " "$state" ||
    fail "conduit $creator not registered from the installation folder: $(registrations)"
done
notifiers=$(grep '^notifier ' "$state" | sort | tr '\n' '|')
[ "$notifiers" = "$other_notifier|notifier $win_folder\\teswatch.dll|" ] ||
  fail "notifiers after the install: $notifiers"
grep -q '^ tesinstall finished : ' "$folder/TESINSTALL.LOG" || fail "tesinstall did not finish"
for value in date addr Tsry; do
  reg query 'HKCU\Software\Lark Field\Tessary for Palm\Conduits' /v "$value" >/dev/null ||
    fail "no installation mark $value"
done
uninstall_string=$(reg query "$uninstall_key" /v UninstallString /reg:32 |
  sed -n 's/^ *UninstallString *REG_SZ *//p')
[ "$uninstall_string" = "\"$(winpath "$folder")\\uninstall.exe\"" ] ||
  fail "list of installed programs: UninstallString '$uninstall_string'"
reg query "$uninstall_key" /v DisplayVersion /reg:32 | grep -q "REG_SZ *$version\$" ||
  fail "list of installed programs: no DisplayVersion $version"
# The uninstaller the setup wrote imports nothing newer than Windows XP
# (TES_OBJDUMP and TES_CC: the build's objdump and C compiler).
bash "$root/tests/pe/check_xp_imports.sh" "${TES_OBJDUMP:-i686-w64-mingw32-objdump}" \
  "${TES_CC:-i686-w64-mingw32-gcc-win32}" \
  "$root/tests/pe/xp_reviewed_imports.txt" "$folder/uninstall.exe" ||
  fail "the uninstaller imports what Windows XP lacks"

# ---- 4. a HotSync through the installed conduit ----
mkdir -p "$work/handheld" "$work/pc"
cp "$examples/handheld/"*.PDB "$work/handheld/"
cp "$examples/desktop-scenario.txt" "$work/scenario.txt"
started=$SECONDS
status=0
TES_TY_SCENARIO=$(winpath "$work/scenario.txt") TES_TY_JOURNAL=$(winpath "$work/journal.txt") \
  timeout 150 "$wine32" "$hotsync" --conduit "$(winpath "$folder")\\tessync.dll" \
  --handheld "$(winpath "$work/handheld")" --work "$(winpath "$work/pc")" \
  </dev/null >"$work/hotsync.out" 2>&1 || status=$?
"$wine64" taskkill /IM ty.exe >/dev/null 2>&1 || true
tr -d '\r' <"$work/hotsync.out" >"$work/hotsync.txt"
echo "HotSync in $((SECONDS - started)) s"
[ "$status" -eq 0 ] || fail "hotsync.exe: exit code $status: $(cat "$work/hotsync.txt")"
for line in "Conduit Tessary" "$(winpath "$folder")\\tessync.dll" \
  'Syncbase "Work" synchronized: 1 item added, 1 item changed on the desktop' \
  'Syncbase "Garden" synchronized: 1 item changed on the desktop' \
  'OK      Tessary' 'OpenConduit returned 0'; do
  grep -qF -- "$line" "$work/hotsync.txt" || fail "HotSync: no '$line': $(cat "$work/hotsync.txt")"
done
[ -z "$hotsync_output" ] || cp "$work/hotsync.txt" "$hotsync_output"

# ---- 5. silent uninstall ----
# The uninstaller copies itself away and returns at once; the copy does the
# work, so wait for it to take the entry out of the list of programs.
started=$SECONDS
"$wine32" "$folder/uninstall.exe" /S </dev/null >"$work/uninstall.out" 2>&1 ||
  fail "uninstall.exe: $(cat "$work/uninstall.out")"
while reg query "$uninstall_key" /reg:32 >/dev/null || [ -e "$folder/uninstall.exe" ]; do
  [ $((SECONDS - started)) -lt 120 ] || fail "the uninstaller did not finish within 120 s"
  sleep 1
done
echo "silent uninstall in $((SECONDS - started)) s"
left=$(cd "$folder" && ls | sort | tr '\n' ' ')
# Only the sibling libraries, which the setup did not bring, stay.
[ "$left" = "tyabcn.dll tydatcn.dll " ] || fail "left in the installation folder: $left"
after=$(registrations)
[ "$after" = "$before" ] || fail "registrations after the uninstall:
$after
expected:
$before"
if reg query 'HKCU\Software\Lark Field\Tessary for Palm\Conduits' | grep -q REG_DWORD; then
  fail "installation marks left: $(reg query 'HKCU\Software\Lark Field\Tessary for Palm\Conduits')"
fi
grep -q '^journal HsRefreshConduitInfo' "$state" || fail "the HotSync Manager was not told"
echo "setup program installed, synchronized and uninstalled under Wine"
