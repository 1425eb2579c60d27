#!/usr/bin/env bash
# The setup program under 32-bit Wine, run the way a user or an administrator
# runs it, against the conduit manager and HotSync API stand-ins (their state
# in a file, TES_SIM_STATE_DIR) found through the Palm Desktop folder:
#  1. cpack makes the setup program and the zip from the build; the setup's
#     manifest asks to run as the invoking user.
#  2. Without Tessary for Windows the silent setup stops before copying
#     anything (exit code 2, the reason on its standard error) instead of
#     leaving tesinstall at a message box.
#  3. A silent install without /D= (into the user's default folder, under
#     the local application data) with both sibling conduits, over another
#     party's Datebook and Address Book conduits and notifier, while the
#     Address Book sibling's library is missing (that conduit is left alone,
#     nothing waits), then again with it: the product conduit, the siblings
#     and the notifier are registered by full path into that folder, the
#     other party's registrations are kept in the user's registry, the setup is
#     in the user's list of installed programs (HKEY_CURRENT_USER), and
#     HKEY_LOCAL_MACHINE is exactly as it was.
#  4. A HotSync through hotsync.exe and the installed tessync.dll, with the
#     stand-in Tessary for Windows started by the conduit.
#     The uninstaller it wrote imports nothing newer than Windows XP.
#  5. The silent uninstall (as the list of installed programs starts it):
#     nothing of ours is left in the folder, the HotSync Manager or the
#     registry, and the other party's registrations are back as they were.
#  6. A silent install with /D= into a folder with a space in its name (as an
#     administrator may choose), then a silent uninstall whose restore of the
#     Datebook conduit is refused by the conduit manager: exit code 5, the
#     reason on standard error, nothing deleted (tesremove.exe and
#     the list entry stay); the same interactively: the uninstaller's box
#     says how to finish; once the refusal is gone, uninstalling again
#     finishes the job.
#  7. A silent install whose tesinstall fails (the conduit manager refuses):
#     exit code 3 with tesinstall's message, without waiting for a click.
#  In the end HKEY_LOCAL_MACHINE is still exactly as it was before step 2.
# Usage: setup_wine_test.sh BUILD_DIR HOTSYNC.EXE TY.EXE CONDMGR.DLL HSAPI.DLL
#                           EXAMPLES_DIR SETUP_UI_DRIVER.EXE [HOTSYNC_OUTPUT]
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
[ $# -ge 7 ] || {
  echo "usage: setup_wine_test.sh BUILD_DIR HOTSYNC.EXE TY.EXE CONDMGR.DLL HSAPI.DLL EXAMPLES_DIR" \
    "SETUP_UI_DRIVER.EXE [OUT]" >&2
  exit 2
}
build=$1 hotsync=$2 ty=$3 condmgr=$4 hsapi=$5 examples=$6 ui_driver=$7 hotsync_output=${8-}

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
# The manifests are read back with the build's windres (ctest sets TES_WINDRES).
windres=${TES_WINDRES:-i686-w64-mingw32-windres}

desktop_key='HKCU\Software\Lark Field'
palm_key='HKCU\Software\U.S. Robotics'
uninstall_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Tessary-Conduit'
# The folder a setup without /D= installs into: %LOCALAPPDATA%\Programs.
local_app_data=$("$wine64" cmd /c echo '%LOCALAPPDATA%' </dev/null 2>/dev/null | tr -d '\r')
case "$local_app_data" in [A-Za-z]:\\*) ;; *) fail "no LOCALAPPDATA in the prefix: '$local_app_data'" ;; esac
default_folder=$("$wine64" winepath -u "$local_app_data\\Programs\\Tessary Conduit" 2>/dev/null)
[ -n "$default_folder" ] || fail "winepath found no Linux path for $local_app_data"
work=$(mktemp -d -t tes_setup_test.XXXXXX)
# The sibling libraries this test writes say so: a default folder holding one
# is left over from a run that was killed.
sibling_text="sibling conduit of setup_wine_test"
# Keys that name a work folder of this test are left over from such a run
# too; any other content belongs to someone else and stays.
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
if [ -e "$default_folder" ]; then
  if grep -qsF "$sibling_text" "$default_folder/tydatcn.dll"; then
    rm -rf "$default_folder"
    reg delete "$uninstall_key" /f >/dev/null || true
  else
    rm -rf "$work"
    fail "the prefix has an installation of its own in $default_folder; left alone"
  fi
fi
if reg query "$uninstall_key" >/dev/null; then
  rm -rf "$work"
  fail "the prefix has its own entry $uninstall_key; left alone"
fi
cleanup() {
  "$wine64" taskkill /IM ty.exe >/dev/null 2>&1 || true
  reg delete "$desktop_key" /f >/dev/null || true
  reg delete "$palm_key" /f >/dev/null || true
  reg delete "$uninstall_key" /f >/dev/null || true
  rm -rf "$default_folder" "$work"
}
trap cleanup EXIT

# ---- HKEY_LOCAL_MACHINE, exported whole ----
# hklm_export NAME: NAME.txt, the export as UTF-8 text, one paragraph per key,
# and NAME.renames, the file operations pending for the next restart (the
# value PendingFileRenameOperations, decoded: "SOURCE -> TARGET" per line),
# which NAME.txt leaves out. Also left out is the one kind of key Wine itself
# adds while programs run: the display devices
# HKLM\System\CurrentControlSet\Control\Video\{GUID}, which Wine's explorer.exe
# registers when the first program of a session opens a desktop (the GUID
# names that desktop).
hklm_noise='^\[HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Control\\Video\\\{'
hklm_export() {
  "$wine64" reg export HKLM "$(winpath "$work/$1.reg")" /y </dev/null >/dev/null 2>&1 ||
    fail "reg export HKLM failed"
  iconv -f UTF-16 -t UTF-8 "$work/$1.reg" | tr -d '\r' |
    noise=$hklm_noise renames="$work/$1.renames" awk '
      function hex(s,   i, n) {
        n = 0
        for (i = 1; i <= length(s); i++) n = n * 16 + index("0123456789abcdef", substr(s, i, 1)) - 1
        return n
      }
      # The UTF-16 texts of a REG_MULTI_SZ given as hex bytes, in pairs.
      function renames(bytes,   b, n, i, c, text, count, out) {
        n = split(bytes, b, ",")
        for (i = 1; i + 1 <= n; i += 2) {
          c = hex(b[i]) + 256 * hex(b[i + 1])
          if (c != 0) { text = text sprintf("%c", c < 128 ? c : 63); continue }
          if (count % 2 == 0) out = out text; else out = out " -> " text "\n"
          count++; text = ""
        }
        return out
      }
      BEGIN { RS = ""; ORS = "\n\n"; printf "" >ENVIRON["renames"] }
      {
        split($0, line, "\n")
        if (line[1] ~ ENVIRON["noise"]) next
        kept = ""; pending = ""; in_value = 0
        for (i = 1; i in line; i++) {
          if (line[i] ~ /^"PendingFileRenameOperations"=hex\(7\):/) {
            in_value = 1; sub(/^[^:]*:/, "", line[i])
          }
          if (in_value) {
            text = line[i]; gsub(/[ \\]/, "", text); pending = pending text
            if (line[i] !~ /\\$/) in_value = 0
            continue
          }
          kept = kept (kept == "" ? "" : "\n") line[i]
        }
        if (pending != "") printf "%s", renames(pending) >ENVIRON["renames"]
        print kept
      }' >"$work/$1.txt"
  rm -f "$work/$1.reg"
}
# hklm_unchanged WHEN: HKLM now is what it was before the first setup ran.
# Pending operations may have been added for one purpose only: the NSIS
# uninstaller runs from a copy of itself in the user's temporary folder
# (%TEMP%\~nsuN.tmp\Un_X.exe), which cannot delete itself, so it asks for the
# copy and its folder to be deleted at the next restart. Windows refuses that
# request to a standard user (it writes HKLM); Wine grants it, as every Wine
# user is an administrator.
hklm_unchanged() {
  local added
  hklm_export hklm-now
  diff -u "$work/hklm-before.txt" "$work/hklm-now.txt" >"$work/hklm.diff" ||
    fail "$1 changed HKEY_LOCAL_MACHINE:
$(head -n 40 "$work/hklm.diff")"
  added=$(grep -vxF -f "$work/hklm-before.renames" "$work/hklm-now.renames" || true)
  if printf '%s\n' "$added" | grep . |
    grep -qvE '^\\\?\?\\.*\\~nsu[0-9]*\.tmp(\\Un[_A-Za-z]*\.exe)? -> $'; then
    fail "$1 left file operations pending for the next restart in HKEY_LOCAL_MACHINE:
$added"
  fi
  echo "HKEY_LOCAL_MACHINE unchanged by $1 (pending deletions of the uninstaller's copy: $(
    printf '%s\n' "$added" | grep -c . || true))"
}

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
bash "$root/tests/pe/check_manifest.sh" "$windres" setup "$work/setup.exe" ||
  fail "the setup program would ask for elevation"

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
# refuse CALL: the conduit manager refuses every further CALL; unrefuse: no
# more refusals.
refuse() {
  local done_calls
  done_calls=$(sed -n "s/^calls $1 //p" "$state")
  echo "refuse $1 $((${done_calls:-0} + 1)) -1 1" >>"$state"
}
unrefuse() { sed -i '/^refuse /d' "$state"; }

started=$SECONDS
hklm_export hklm-before
echo "HKEY_LOCAL_MACHINE exported in $((SECONDS - started)) s"

# setup.exe with a raw command line: /D= must come last, unquoted. A message
# box would wait for a user: the time limit turns that into a failure.
# run_setup FOLDER|"" OPTIONS...: "" installs into the default folder.
run_setup() {
  local folder=$1 target=""
  shift
  [ -z "$folder" ] || target=" /D=$(winpath "$folder")"
  timeout 150 "$wine64" cmd /c "$(winpath "$work/setup.exe") /S $*$target" \
    </dev/null >"$work/setup.out" 2>&1
}
# uninstall_as_listed FOLDER: the silent uninstall as the list of installed
# programs starts it. The uninstaller copies itself away and returns at once;
# the copy does the work, so wait for it to take the entry out of the list.
uninstall_as_listed() {
  local folder=$1 started=$SECONDS
  "$wine32" "$folder/uninstall.exe" /S </dev/null >"$work/uninstall.out" 2>&1 ||
    fail "uninstall.exe: $(cat "$work/uninstall.out")"
  while reg query "$uninstall_key" >/dev/null || [ -e "$folder/uninstall.exe" ]; do
    [ $((SECONDS - started)) -lt 120 ] || fail "the uninstaller did not finish within 120 s"
    sleep 1
  done
  echo "silent uninstall in $((SECONDS - started)) s"
}
# listed VALUE: the value of the list entry (HKEY_CURRENT_USER, which the
# 32-bit setup and a 64-bit reader see alike).
listed() {
  local view text=""
  for view in 32 64; do
    text+=$(reg query "$uninstall_key" /v "$1" /reg:$view | sed -n "s/^ *$1 *REG_[A-Z]* *//p" ||
      true)
    text+="|"
  done
  printf '%s' "$text"
}

# ---- 2. no Tessary for Windows: nothing happens ----
status=0
run_setup "" /DATEBOOK || status=$?
[ "$status" -eq 2 ] || fail "setup without Tessary for Windows: exit code $status, expected 2"
[ ! -e "$default_folder" ] || fail "setup without Tessary for Windows copied: $(ls "$default_folder")"
[ "$(registrations)" = "$before" ] || fail "registrations changed: $(registrations)"
grep -qF "Tessary for Windows is not installed." "$work/setup.out" ||
  fail "setup without Tessary for Windows said: $(cat "$work/setup.out")"

# ---- 3. silent install into the default folder ----
# Tessary for Windows (the stand-in program) is installed.
reg add 'HKCU\Software\Lark Field\Tessary\General' /v ExeFileName /d "$(winpath "$ty")" /f >/dev/null
reg add 'HKCU\Software\Lark Field\Tessary\General' /v SyncLogFileName \
  /d "$(winpath "$work/sync.log")" /f >/dev/null
# The sibling conduits' libraries come with their own distribution; the
# Address Book one is not there yet: the setup must not wait at tesinstall's
# "file not found" box, and must leave the Address Book conduit in force.
folder=$default_folder folder_win="$local_app_data\\Programs\\Tessary Conduit"
mkdir -p "$folder"
echo "Datebook $sibling_text" >"$folder/tydatcn.dll"
started=$SECONDS
status=0
run_setup "" /DATEBOOK /ADDRESSBOOK || status=$?
echo "silent install in $((SECONDS - started)) s"
[ "$status" -eq 0 ] || fail "silent install: exit code $status: $(cat "$work/setup.out")"
grep -qxF "$other_addr" "$state" || fail "the Address Book conduit was touched: $(registrations)"
[ ! -e "$folder/addr.bak" ] || fail "addr.bak written without the Address Book sibling"

# Installed again over the first installation, now with both libraries: what
# the Datebook sibling replaced is still the other party's registration.
echo "Address Book $sibling_text" >"$folder/tyabcn.dll"
status=0
run_setup "" /DATEBOOK /ADDRESSBOOK || status=$?
[ "$status" -eq 0 ] || fail "second silent install: exit code $status: $(cat "$work/setup.out")"

installed=$(cd "$folder" && ls | sort | tr '\n' ' ')
expected="TESINSTALL.LOG tesinstall.exe tesremove.exe tessync.dll teswatch.dll"
expected+=" tyabcn.dll tydatcn.dll uninstall.exe "
[ "$installed" = "$expected" ] || fail "installation folder holds: $installed"
coded_folder=$(coded "$folder_win")
for creator_library in Tsry:tessync.dll date:tydatcn.dll addr:tyabcn.dll; do
  creator=${creator_library%%:*} library=${creator_library#*:}
  grep -q "^conduit $creator ${coded_folder//\\/\\\\}\\\\$library " "$state" ||
    fail "conduit $creator not registered from the installation folder: $(registrations)"
done
notifiers=$(grep '^notifier ' "$state" | sort | tr '\n' '|')
[ "$notifiers" = "$other_notifier|notifier $coded_folder\\teswatch.dll|" ] ||
  fail "notifiers after the install: $notifiers"
grep -q '^ tesinstall finished : ' "$folder/TESINSTALL.LOG" || fail "tesinstall did not finish"
for value in date addr Tsry; do
  reg query 'HKCU\Software\Lark Field\Tessary for Palm\Conduits' /v "$value" >/dev/null ||
    fail "no installation mark $value"
done
uninstall_string="\"$folder_win\\uninstall.exe\""
[ "$(listed UninstallString)" = "$uninstall_string|$uninstall_string|" ] ||
  fail "list of installed programs: UninstallString '$(listed UninstallString)'"
[ "$(listed InstallLocation)" = "$folder_win|$folder_win|" ] ||
  fail "list of installed programs: InstallLocation '$(listed InstallLocation)'"
[ "$(listed DisplayVersion)" = "$version|$version|" ] ||
  fail "list of installed programs: DisplayVersion '$(listed DisplayVersion)'"
bash "$root/tests/pe/check_manifest.sh" "$windres" setup "$folder/uninstall.exe" ||
  fail "the uninstaller would ask for elevation"
# The uninstaller the setup wrote imports nothing newer than Windows XP
# (TES_OBJDUMP and TES_CC: the build's objdump and C compiler).
bash "$root/tests/pe/check_xp_imports.sh" "${TES_OBJDUMP:-i686-w64-mingw32-objdump}" \
  "${TES_CC:-i686-w64-mingw32-gcc-win32}" \
  "$root/tests/pe/xp_reviewed_imports.txt" "$folder/uninstall.exe" ||
  fail "the uninstaller imports what Windows XP lacks"
hklm_unchanged "the silent install"

# ---- 4. a HotSync through the installed conduit ----
mkdir -p "$work/handheld" "$work/pc"
cp "$examples/handheld/"*.PDB "$work/handheld/"
cp "$examples/desktop-scenario.txt" "$work/scenario.txt"
started=$SECONDS
status=0
TES_TY_SCENARIO=$(winpath "$work/scenario.txt") TES_TY_JOURNAL=$(winpath "$work/journal.txt") \
  timeout 150 "$wine32" "$hotsync" --conduit "$folder_win\\tessync.dll" \
  --handheld "$(winpath "$work/handheld")" --work "$(winpath "$work/pc")" \
  </dev/null >"$work/hotsync.out" 2>&1 || status=$?
"$wine64" taskkill /IM ty.exe >/dev/null 2>&1 || true
tr -d '\r' <"$work/hotsync.out" >"$work/hotsync.txt"
echo "HotSync in $((SECONDS - started)) s"
[ "$status" -eq 0 ] || fail "hotsync.exe: exit code $status: $(cat "$work/hotsync.txt")"
for line in "Conduit Tessary" "$folder_win\\tessync.dll" \
  'Syncbase "Work" synchronized: 1 item added, 1 item changed on the desktop' \
  'Syncbase "Garden" synchronized: 1 item changed on the desktop' \
  'OK      Tessary' 'OpenConduit returned 0'; do
  grep -qF -- "$line" "$work/hotsync.txt" || fail "HotSync: no '$line': $(cat "$work/hotsync.txt")"
done
[ -z "$hotsync_output" ] || cp "$work/hotsync.txt" "$hotsync_output"

# ---- 5. silent uninstall ----
# expect_uninstalled FOLDER: only the sibling libraries, which the setup did
# not bring, stay; the other party's registrations are back, no mark is left.
expect_uninstalled() {
  local left after
  left=$(cd "$1" && ls | sort | tr '\n' ' ')
  [ "$left" = "tydatcn.dll " ] || [ "$left" = "tyabcn.dll tydatcn.dll " ] ||
    fail "left in the installation folder: $left"
  after=$(registrations)
  [ "$after" = "$before" ] || fail "registrations after the uninstall:
$after
expected:
$before"
  if reg query 'HKCU\Software\Lark Field\Tessary for Palm\Conduits' | grep -q REG_DWORD; then
    fail "installation marks left: $(reg query 'HKCU\Software\Lark Field\Tessary for Palm\Conduits')"
  fi
}
uninstall_as_listed "$folder"
expect_uninstalled "$folder"
[ "$(listed UninstallString)" = "||" ] || fail "the list entry stayed: $(listed UninstallString)"
grep -q '^journal HsRefreshConduitInfo' "$state" || fail "the HotSync Manager was not told"
rm -rf "$default_folder"

# ---- 6. a chosen folder; an uninstall whose restore is refused ----
folder="$work/Tessary Conduit"
folder_win=$(winpath "$folder")
mkdir -p "$folder"
echo "Datebook $sibling_text" >"$folder/tydatcn.dll"
status=0
run_setup "$folder" /DATEBOOK || status=$?
[ "$status" -eq 0 ] || fail "silent install into $folder: exit code $status: $(cat "$work/setup.out")"
coded_folder=$(coded "$folder_win")
grep -q "^conduit date ${coded_folder//\\/\\\\}\\\\tydatcn.dll " "$state" ||
  fail "Datebook sibling not registered from $folder: $(registrations)"
[ "$(listed InstallLocation)" = "$folder_win|$folder_win|" ] ||
  fail "list of installed programs: InstallLocation '$(listed InstallLocation)'"
[ ! -e "$default_folder" ] || fail "the default folder was made with /D="

# The conduit manager refuses to re-create the other party's Datebook
# conduit. In place (_?=) the uninstaller runs itself and its exit code is
# the run's; it cannot delete itself then.
installed=$(cd "$folder" && ls | sort | tr '\n' ' ')
refuse CmInstallCreator
# The program's path has a space, _?= must come last and unquoted: a batch
# file says it the way cmd reads it.
printf '@"%s\\uninstall.exe" /S _?=%s\r\n@exit /b %%errorlevel%%\r\n' \
  "$folder_win" "$folder_win" >"$work/uninstall.bat"
started=$SECONDS
status=0
timeout 150 "$wine64" cmd /c "$(winpath "$work/uninstall.bat")" \
  </dev/null >"$work/uninstall.out" 2>&1 || status=$?
echo "silent uninstall with a refused restore in $((SECONDS - started)) s"
[ "$status" -eq 5 ] || fail "uninstall with a refused restore: exit code $status, expected 5: $(cat "$work/uninstall.out")"
for text in "Could not restore Datebook conduit." "date.bak" "run tesremove.exe in that folder"; do
  grep -qF "$text" "$work/uninstall.out" || fail "the uninstaller did not say '$text': $(cat "$work/uninstall.out")"
done
left=$(cd "$folder" && ls | sort | tr '\n' ' ')
[ "$left" = "$(echo "$installed TESREMOVE.LOG" | tr ' ' '\n' | grep . | sort | tr '\n' ' ')" ] ||
  fail "after the refused restore the folder holds: $left (installed: $installed)"
reg query 'HKCU\Software\Lark Field\Tessary for Palm\Conduits' /v date >/dev/null ||
  fail "the Datebook mark was deleted although its registration is not back"
[ -n "$(listed UninstallString | tr -d '|')" ] || fail "the list entry went although nothing was deleted"

# The same uninstall started by a user: its own box says how to finish.
printf '@"%s" "%s\\uninstall.exe" _?=%s\r\n@exit /b %%errorlevel%%\r\n' \
  "$(winpath "$ui_driver")" "$folder_win" "$folder_win" >"$work/uninstall_ui.bat"
started=$SECONDS
status=0
timeout 150 "$wine64" cmd /c "$(winpath "$work/uninstall_ui.bat")" \
  </dev/null >"$work/uninstall_ui.out" 2>&1 || status=$?
echo "interactive uninstall with a refused restore in $((SECONDS - started)) s"
[ "$status" -eq 5 ] ||
  fail "interactive uninstall with a refused restore: exit code $status, expected 5: $(cat "$work/uninstall_ui.out")"
[ "$(grep -c '^box: ' "$work/uninstall_ui.out")" -eq 1 ] ||
  fail "the interactive uninstaller did not show exactly one box: $(cat "$work/uninstall_ui.out")"
for text in "Could not restore Datebook conduit." "date.bak" "run tesremove.exe in that folder"; do
  grep -qF "$text" "$work/uninstall_ui.out" ||
    fail "the uninstaller's box did not say '$text': $(cat "$work/uninstall_ui.out")"
done
[ "$(cd "$folder" && ls | sort | tr '\n' ' ')" = "$left" ] ||
  fail "the interactive uninstall deleted: $(cd "$folder" && ls | sort | tr '\n' ' ')"

# Once the cause is gone, uninstalling again finishes the job.
unrefuse
uninstall_as_listed "$folder"
expect_uninstalled "$folder"

# ---- 7. a silent install whose tesinstall fails ----
refuse CmInstallCreator
started=$SECONDS
status=0
run_setup "$folder" || status=$?
echo "silent install with a refused registration in $((SECONDS - started)) s"
[ "$status" -eq 3 ] || fail "install with a refused registration: exit code $status, expected 3: $(cat "$work/setup.out")"
for text in "Unable to install creator for " "tesinstall.exe exit code 7" "TESINSTALL.LOG"; do
  grep -qF "$text" "$work/setup.out" || fail "the setup did not say '$text': $(cat "$work/setup.out")"
done
unrefuse
uninstall_as_listed "$folder"
expect_uninstalled "$folder"

hklm_unchanged "installing and uninstalling"
echo "setup program installed, synchronized and uninstalled under Wine, per user"
