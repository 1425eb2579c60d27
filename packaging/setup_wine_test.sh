#!/usr/bin/env bash
# The setup program under 32-bit Wine, run the way a user or an administrator
# runs it, against the conduit manager and HotSync API stand-ins (their state
# in a file, TES_SIM_STATE_DIR) found through the Palm Desktop folder. In two
# parts, each a test of its own: "package" (step 1, once per test run: the
# other parts need it), "silent" (steps 2 to 6), "wizard" (the interactive
# setup and uninstaller, played by SETUP_UI_DRIVER.EXE) and "in-use" (an
# upgrade and an uninstall while our libraries are loaded).
#  1. cpack makes the setup program and the zip from the build; the setup's
#     manifest asks to run as the invoking user; the zip holds the five
#     deliverables and the two guides as HTML pages.
#  2. Without Tessary for Windows the silent setup stops before copying
#     anything (exit code 2, on its standard error the reason, the Windows
#     user and where it looked) instead of leaving tesinstall at a message
#     box.
#  3. A silent install without /D= (into the user's default folder, under
#     the local application data) with both sibling conduits, over another
#     party's Datebook and Address Book conduits and notifier, while the
#     Address Book sibling's library is missing (that conduit is left alone,
#     nothing waits, exit code 7), then again with it: the product conduit, the siblings
#     and the notifier are registered by full path into that folder, the
#     other party's registrations are kept in the user's registry, the setup is
#     in the user's list of installed programs (HKEY_CURRENT_USER) with its
#     icon, publisher, version, size and help link, the guides are in the
#     folder and, with the uninstaller, in the user's Start menu, and
#     HKEY_LOCAL_MACHINE is exactly as it was.
#  4. A HotSync through hotsync.exe and the installed tessync.dll, with the
#     stand-in Tessary for Windows started by the conduit.
#     The uninstaller it wrote imports nothing newer than Windows XP.
#  5. The silent uninstall (as the list of installed programs starts it):
#     nothing of ours is left in the folder, the Start menu, the HotSync
#     Manager or the registry, and the other party's registrations are back
#     as they were.
#  6. A silent install with /D= into a folder with a space in its name (as an
#     administrator may choose), then a silent uninstall whose restore of the
#     Datebook conduit is refused by the conduit manager: exit code 5, the
#     reason on standard error, nothing deleted (tesremove.exe and
#     the list entry stay); the same interactively: the uninstaller's box
#     says how to finish; once the refusal is gone, uninstalling again
#     finishes the job.
#  The wizard part:
#  W1. The interactive setup without Tessary for Windows, without a Palm
#      Desktop folder, or with one that holds no conduit manager: one box
#      that names the Windows user, where it looked and the guide's section,
#      and offers to open the guide the setup carries (Yes writes it to the
#      temporary folder); exit code 2, nothing copied.
#  W2. The wizard page by page into a chosen folder that holds the Datebook
#      sibling's library but not the Address Book one's: the welcome page
#      says what is installed, what must be there first and for whom; the
#      folder page comes before the components, which offer the Datebook
#      conduit and show the Address Book one as not available; the finish
#      page says what was registered, what was not and why, and what next.
#  W3. Again over it with both libraries there and nothing chosen: both
#      offered; the finish page tells the Datebook conduit registered before
#      stays, the Address Book one was not chosen.
#  W4. The interactive uninstaller: its pages (the last one says which
#      conduit it gave back), then nothing of ours is left (files, Start
#      menu, list entry, registrations).
#  The in-use part (after a silent install whose tesinstall fails, the
#  conduit manager refusing: exit code 3 with tesinstall's message and its
#  likeliest cause, without waiting for a click), then an installation whose
#  tessync.dll and teswatch.dll are
#  older files, held loaded by a second process (HOLDER.EXE, as the HotSync
#  Manager holds them):
#  U1. The silent uninstall refuses (exit code 4, the libraries named on
#      standard error) and changes nothing: files, registrations, marks and
#      the list entry stay.
#  U2. The interactive uninstaller says so in a box with Retry and Cancel;
#      Retry asks again, Cancel ends it with exit code 4, nothing changed.
#  U3. An upgrade that finds no name free to move the libraries aside to
#      refuses (exit code 4) with every file and registration unchanged:
#      silently, and in the wizard (Retry asks again, Cancel ends it).
#  U4. A silent upgrade moves the loaded libraries aside and puts the new
#      ones in place: exit code 0, the product conduit registered.
#  U5. Once the holder has ended, the silent uninstall finishes: the folder
#      is empty (the libraries moved aside deleted too), the registrations
#      are back as they were.
#  In the end HKEY_LOCAL_MACHINE is still exactly as it was before step 2.
#  The slips part (where users slip):
#  S1. A table of command lines (setup_options.table): options matched
#      exactly, any other refused (exit code 6) before anything changes.
#  S2. A sibling asked for whose library is not there: exit code 7, the rest
#      installed.
#  S3. tesremove.exe missing or replaced: the uninstaller writes its own
#      copy and gives back what was replaced.
#  S4. A folder too long refused (exit code 2, the limit and the excess
#      named), one at the limit installed.
#  S5. A text file named like a sibling's library: not offered on the
#      components page, not registered silently (exit code 7).
#  S6. Both copies of what a sibling replaced damaged: the uninstall ends
#      with exit code 8, names what was lost and where it is kept, leaves
#      that file and removes its list entry.
# Usage: setup_wine_test.sh package BUILD_DIR
#        setup_wine_test.sh silent|wizard|in-use|slips BUILD_DIR HOTSYNC.EXE TY.EXE
#                           CONDMGR.DLL HSAPI.DLL EXAMPLES_DIR
#                           SETUP_UI_DRIVER.EXE HOLDER.EXE [HOTSYNC_OUTPUT]
# HOTSYNC_OUTPUT, when given, receives what hotsync.exe printed (the README
# shows it). TES_OBJDUMP and TES_CC name the objdump and C compiler of the
# build (default: the i686 MinGW ones).
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/.." && pwd)
test_name=setup_wine_test
# The manifests are read back with the build's windres (ctest sets TES_WINDRES).
windres=${TES_WINDRES:-i686-w64-mingw32-windres}

# guide_pages_in FOLDER: both guides are pages whose links to their sections
# lead somewhere.
guide_pages_in() {
  local page
  for page in install troubleshooting; do
    grep -qi '^<!DOCTYPE html>' "$1/$page.html" || fail "$1/$page.html is no HTML page"
  done
  grep -qF '<h2 id="messages-of-the-setup-program">' "$1/troubleshooting.html" ||
    fail "the troubleshooting guide has no section \"Messages of the setup program\""
  grep -qF '<a href="#messages-of-the-setup-program">' "$1/troubleshooting.html" ||
    fail "the troubleshooting guide's own links were not made"
  grep -qF '<a href="troubleshooting.html">' "$1/install.html" ||
    fail "the installation guide does not lead to the troubleshooting guide's page"
  # Every picture a page shows lies beside it.
  for picture in $(cat "$1/install.html" "$1/troubleshooting.html" | grep -o '<img [^>]*src="[^"]*"' |
    sed 's/.*src="//; s/"$//'); do
    [ -f "$1/$picture" ] || fail "a guide shows $picture, which is not beside it in $1"
  done
}
# The pictures the guides show.
guide_pictures=$(cat "$root/docs/install.md" "$root/docs/troubleshooting.md" |
  grep -o '!\[[^]]*\]([^)/ ]*\.png)' | sed 's/.*(\(.*\))$/\1/' | sort -u | tr '\n' ' ' || true)

# ---- 1. the package, made once per test run (the ctest fixture
# setup_package; every other part needs it) ----
package_step() {
  local build=$1 started=$SECONDS zip_files expected version setup_name
  work=$(mktemp -d -t tes_setup_package.XXXXXX)
  trap 'rm -rf "$work"' EXIT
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
  # The five deliverables, the two guides and the pictures the guides show.
  expected=$(printf '%s\n' install.html tesinstall.exe tesremove.exe tesreport.exe tessync.dll \
    teswatch.dll troubleshooting.html $guide_pictures | sort | tr '\n' ' ')
  [ "$zip_files" = "$expected" ] || fail "the zip holds: $zip_files
expected: $expected"
  mkdir -p "$work/zip"
  (cd "$work/zip" && cmake -E tar xf "$build/package/Tessary-Conduit-$version.zip")
  guide_pages_in "$(echo "$work/zip"/*)"
  bash "$root/tests/pe/check_manifest.sh" "$windres" setup "$build/package/$setup_name" ||
    fail "the setup program would ask for elevation"
  echo "cpack: $setup_name and the zip in $((SECONDS - started)) s"
}
if [ "${1-}" = package ]; then
  [ $# -eq 2 ] || {
    echo "usage: setup_wine_test.sh package BUILD_DIR" >&2
    exit 2
  }
  source "$root/tests/support/wine_test_support.sh"
  package_step "$2"
  exit 0
fi

source "$root/scripts/wine-env.sh"
if ! tes_can_run_32bit; then
  exec "$root/scripts/wine32.sh" run bash "$0" "$@"
fi
case "${1-}" in silent | wizard | in-use | slips) ;; *) set -- usage ;; esac
[ $# -ge 10 ] || {
  echo "usage: setup_wine_test.sh package BUILD_DIR" >&2
  echo "       setup_wine_test.sh silent|wizard|in-use|slips BUILD_DIR HOTSYNC.EXE TY.EXE CONDMGR.DLL" \
    "HSAPI.DLL EXAMPLES_DIR SETUP_UI_DRIVER.EXE HOLDER.EXE WAITER.EXE [OUT]" >&2
  exit 2
}
part=$1
shift
build=$1 hotsync=$2 ty=$3 condmgr=$4 hsapi=$5 examples=$6 ui_driver=$7 holder=$8 waiter=$9
hotsync_output=${10-}
# The Start menu entries the setup makes stay out of the Linux desktop's menus.
# No browser either: a box offers to open the guide, and the driver says Yes.
export WINEDLLOVERRIDES="$WINEDLLOVERRIDES;winemenubuilder.exe=d;winebrowser.exe=d"

wine32=$(tes_wine32)
wine64=$(tes_wine64)
source "$here/setup_test_support.sh"

# The folder a setup without /D= installs into: %LOCALAPPDATA%\Programs.
local_app_data=$(wine_text cmd /c echo '%LOCALAPPDATA%') || exit 1
case "$local_app_data" in [A-Za-z]:\\*) ;; *) fail "no LOCALAPPDATA in the prefix: '$local_app_data'" ;; esac
default_folder=$(wine_text winepath -u "$local_app_data\\Programs\\Tessary Conduit") || exit 1
[ -n "$default_folder" ] || fail "winepath found no Linux path for $local_app_data"
# The Windows user the programs run as, and that user's Start menu folder of
# the setup.
user_name=$(wine_text cmd /c echo '%USERNAME%') || exit 1
app_data=$(wine_text cmd /c echo '%APPDATA%') || exit 1
start_menu=$(wine_text winepath -u \
  "$app_data\\Microsoft\\Windows\\Start Menu\\Programs\\Tessary HotSync Conduit") || exit 1
[ -n "$user_name" ] && [ -n "$start_menu" ] || fail "no user name or Start menu folder in the prefix"
work=$(mktemp -d -t tes_setup_test.XXXXXX)
# The sibling libraries this test writes say so: a default folder holding one
# is left over from a run that was killed.
sibling_text="sibling conduit of setup_wine_test"
# Keys that name a work folder of this test are left over from such a run
# too; any other content belongs to someone else and stays.
claim_prefix 'tes_setup_test\.' "$default_folder" "$default_folder/tydatcn.dll" "an installation"
# The setup's Start menu folder holds only its four entries.
start_menu_entries="Conduit report.lnk Installation guide.lnk Troubleshooting guide.lnk Uninstall Tessary HotSync Conduit.lnk "
if [ -e "$start_menu" ]; then
  if [ -z "$(cd "$start_menu" && ls | sort | tr '\n' ' ' | grep -vxF "$start_menu_entries")" ]; then
    rm -rf "$start_menu"
  else
    rm -rf "$work"
    fail "the prefix has a Start menu folder of its own, $start_menu; left alone"
  fi
fi
cleanup() {
  # A holder of our libraries is let go first (and stopped if it does not
  # end), also when a step failed while it held them.
  touch "$work/release"
  stop_helpers
  "$wine64" taskkill /IM ty.exe >/dev/null 2>&1 || true
  delete_test_keys
  reg delete "$uninstall_key" /f >/dev/null || true
  rm -rf "$default_folder" "$start_menu" "$work"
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

# ---- 1. the package the fixture made ----
version=$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' "$build/CPackConfig.cmake")
setup_name="Tessary-Conduit-$version-setup.exe"
[ -f "$build/package/$setup_name" ] ||
  fail "no $setup_name in $build/package: the test setup_package makes it (ctest runs it first)"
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
  run_batch setup 150 "$work/setup.exe" "/S $*$target"
}
# uninstall_as_listed FOLDER [CODE]: the silent uninstall as the list of
# installed programs starts it (its UninstallString and /S). The uninstaller
# copies itself away and returns at once with 0; the copy does the work: the
# waiter ends with the copy's exit code, which must be CODE (default 0), and
# when it is 0 the copy takes the entry out of the list.
uninstall_as_listed() {
  local folder=$1 code=${2:-0} started=$SECONDS listed_command status=0
  listed_command=$(reg query "$uninstall_key" /v UninstallString |
    sed -n 's/^ *UninstallString *REG_[A-Z]* *//p')
  [ -n "$listed_command" ] || fail "no UninstallString in $uninstall_key"
  timeout 150 "$wine32" "$waiter" "$listed_command /S" </dev/null >"$work/uninstall.raw" 2>&1 ||
    status=$?
  tr -d '\r' <"$work/uninstall.raw" >"$work/uninstall.out"
  [ "$status" -eq "$code" ] ||
    fail "the silent uninstall as listed ended with exit code $status, expected $code: $(cat "$work/uninstall.out")"
  [ "$code" -eq 0 ] || return 0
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

# expect_uninstalled FOLDER: only the sibling libraries, which the setup did
# not bring, may stay; the other party's registrations are back, no mark, list
# entry or Start menu folder is left.
expect_uninstalled() {
  local left="" after
  # The uninstaller takes the folder away when it is left empty.
  [ ! -d "$1" ] || left=$(cd "$1" && ls | sort | tr '\n' ' ')
  [ -z "$left" ] || [ "$left" = "tydatcn.dll " ] || [ "$left" = "tyabcn.dll tydatcn.dll " ] ||
    fail "left in the installation folder: $left"
  after=$(registrations)
  [ "$after" = "$before" ] || fail "registrations after the uninstall:
$after
expected:
$before"
  if reg query 'HKCU\Software\Lark Field\Tessary for Palm\Conduits' | has REG_DWORD; then
    fail "installation marks left: $(reg query 'HKCU\Software\Lark Field\Tessary for Palm\Conduits')"
  fi
  [ "$(listed UninstallString)" = "||" ] || fail "the list entry stayed: $(listed UninstallString)"
  [ ! -e "$start_menu" ] || fail "the Start menu folder stayed: $(ls "$start_menu")"
}
# expect_installed FOLDER FOLDER_WIN: the list entry, the guides and the
# Start menu entries of an installation into that folder.
expect_installed() {
  local folder=$1 folder_win=$2 name value size files_kb view entry32 entry64
  # The entry as the 32-bit setup and a 64-bit reader see it, read once each.
  entry32=$(reg query "$uninstall_key" /reg:32)
  entry64=$(reg query "$uninstall_key" /reg:64)
  for name_value in "UninstallString=\"$folder_win\\uninstall.exe\"" "InstallLocation=$folder_win" \
    "DisplayVersion=$version" "DisplayIcon=$folder_win\\uninstall.exe,0" "Publisher=Lark Field" \
    "HelpLink=$maker_web_address" "URLInfoAbout=$maker_web_address" \
    "DisplayName=Tessary HotSync Conduit" "NoModify=0x1" "NoRepair=0x1"; do
    name=${name_value%%=*} value=${name_value#*=}
    for view in "$entry32" "$entry64"; do
      [ "$(sed -n "s/^ *$name *REG_[A-Z]* *//p" <<<"$view")" = "$value" ] ||
        fail "list of installed programs: $name is not '$value':
$view"
    done
  done
  # The size in KiB of what the setup copied, taken before the logs and the
  # backups were written.
  size=$(($(sed -n "s/^ *EstimatedSize *REG_DWORD *//p" <<<"$entry32")))
  files_kb=$(cd "$folder" && cat tessync.dll teswatch.dll tesinstall.exe tesremove.exe tesreport.exe \
    uninstall.exe install.html troubleshooting.html $guide_pictures | wc -c)
  files_kb=$((files_kb / 1024))
  [ "$size" -ge "$files_kb" ] && [ "$size" -le $((files_kb + 64)) ] ||
    fail "list of installed programs: EstimatedSize $size KiB for $files_kb KiB of files"
  guide_pages_in "$folder"
  [ "$(cd "$start_menu" && ls | sort | tr '\n' ' ')" = "$start_menu_entries" ] ||
    fail "the Start menu folder holds: $(ls "$start_menu" 2>&1)"
  # Each entry leads to its file in the installation folder.
  local link texts
  for link_target in "Installation guide:install.html" "Troubleshooting guide:troubleshooting.html" \
    "Conduit report:tesreport.exe" "Uninstall Tessary HotSync Conduit:uninstall.exe"; do
    link="$start_menu/${link_target%%:*}.lnk"
    texts=$(strings -a "$link" && strings -a -e l "$link")
    grep -qiF "$folder_win\\${link_target#*:}" <<<"$texts" ||
      fail "the Start menu entry ${link_target%%:*} does not lead to $folder_win\\${link_target#*:}: $texts"
  done
}
# with_desktop: Tessary for Windows (the stand-in program) is installed.
with_desktop() {
  reg add 'HKCU\Software\Lark Field\Tessary\General' /v ExeFileName /d "$(winpath "$ty")" /f >/dev/null
  reg add 'HKCU\Software\Lark Field\Tessary\General' /v SyncLogFileName \
    /d "$(winpath "$work/sync.log")" /f >/dev/null
}
maker_web_address=$(sed -n 's/^TES_MAKER_WEB_ADDRESS:STRING=//p' "$build/CMakeCache.txt")
[ -n "$maker_web_address" ] || fail "no TES_MAKER_WEB_ADDRESS in $build/CMakeCache.txt"

if [ "$part" = silent ]; then
# ---- 2. no Tessary for Windows: nothing happens ----
status=0
run_setup "" /DATEBOOK || status=$?
[ "$status" -eq 2 ] || fail "setup without Tessary for Windows: exit code $status, expected 2"
[ ! -e "$default_folder" ] || fail "setup without Tessary for Windows copied: $(ls "$default_folder")"
[ "$(registrations)" = "$before" ] || fail "registrations changed: $(registrations)"
for text in "Tessary for Windows is not installed for the Windows user $user_name: the setup found no settings of it in HKEY_CURRENT_USER\\Software\\Lark Field\\Tessary\\General." \
  '"Before the setup copies anything"'; do
  grep -qF "$text" "$work/setup.out" || fail "setup without Tessary for Windows said: $(cat "$work/setup.out")"
done
with_desktop

# ---- 3. silent install into the default folder ----
# The sibling conduits' libraries come with their own distribution; the
# Address Book one is not there yet: the setup must not wait at tesinstall's
# "file not found" box, and must leave the Address Book conduit in force.
folder=$default_folder folder_win="$local_app_data\\Programs\\Tessary Conduit"
mkdir -p "$folder"
sibling_library "Datebook" "$folder/tydatcn.dll"
started=$SECONDS
status=0
run_setup "" /DATEBOOK /ADDRESSBOOK || status=$?
echo "silent install in $((SECONDS - started)) s"
# Installed, but a conduit asked for is not registered: exit code 7.
[ "$status" -eq 7 ] || fail "silent install: exit code $status, expected 7: $(cat "$work/setup.out")"
grep -qxF "$other_addr" "$state" || fail "the Address Book conduit was touched: $(registrations)"
[ ! -e "$folder/addr.bak" ] || fail "addr.bak written without the Address Book sibling"

# Installed again over the first installation, now with both libraries: what
# the Datebook sibling replaced is still the other party's registration.
sibling_library "Address Book" "$folder/tyabcn.dll"
status=0
run_setup "" /DATEBOOK /ADDRESSBOOK || status=$?
[ "$status" -eq 0 ] || fail "second silent install: exit code $status: $(cat "$work/setup.out")"

installed=$(cd "$folder" && ls | sort | tr '\n' ' ')
# Beside the programs, the copies of what the siblings replaced: the backup
# files earlier versions read and each journal's copy, named by the account.
expected=$(printf '%s\n' TESINSTALL.LOG install.html tesinstall.exe tesremove.exe tesreport.exe \
  tessync.dll teswatch.dll troubleshooting.html tyabcn.dll tydatcn.dll uninstall.exe $guide_pictures \
  date.bak addr.bak "date.$user_name.jnl" "addr.$user_name.jnl" | sort | tr '\n' ' ')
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
expect_installed "$folder" "$folder_win"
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
uninstall_as_listed "$folder"
expect_uninstalled "$folder"
grep -q '^journal HsRefreshConduitInfo' "$state" || fail "the HotSync Manager was not told"
rm -rf "$default_folder"

# ---- 6. a chosen folder; an uninstall whose restore is refused ----
folder="$work/Tessary Conduit"
folder_win=$(winpath "$folder")
mkdir -p "$folder"
sibling_library "Datebook" "$folder/tydatcn.dll"
status=0
run_setup "$folder" /DATEBOOK || status=$?
[ "$status" -eq 0 ] || fail "silent install into $folder: exit code $status: $(cat "$work/setup.out")"
coded_folder=$(coded "$folder_win")
grep -q "^conduit date ${coded_folder//\\/\\\\}\\\\tydatcn.dll " "$state" ||
  fail "Datebook sibling not registered from $folder: $(registrations)"
location=$(listed InstallLocation)
[ "$location" = "$folder_win|$folder_win|" ] ||
  fail "list of installed programs: InstallLocation '$location' (read again: '$(listed InstallLocation)')"
[ ! -e "$default_folder" ] || fail "the default folder was made with /D="

# The conduit manager refuses to re-create the other party's Datebook
# conduit. In place (_?=) the uninstaller runs itself and its exit code is
# the run's; it cannot delete itself then.
installed=$(cd "$folder" && ls | sort | tr '\n' ' ')
refuse CmInstallCreator
# The program's path has a space, _?= must come last and unquoted: a batch
# file says it the way cmd reads it.
started=$SECONDS
status=0
run_batch uninstall 150 "$folder_win\\uninstall.exe" "/S _?=$folder_win" || status=$?
echo "silent uninstall with a refused restore in $((SECONDS - started)) s"
[ "$status" -eq 5 ] || fail "uninstall with a refused restore: exit code $status, expected 5: $(cat "$work/uninstall.out")"
for text in "Could not restore Datebook conduit." "stays recorded for this Windows user" "run tesremove.exe in that folder"; do
  grep -qF "$text" "$work/uninstall.out" || fail "the uninstaller did not say '$text': $(cat "$work/uninstall.out")"
done
left=$(cd "$folder" && ls | sort | tr '\n' ' ')
[ "$left" = "$(echo "$installed TESREMOVE.LOG" | tr ' ' '\n' | grep . | sort | tr '\n' ' ')" ] ||
  fail "after the refused restore the folder holds: $left (installed: $installed)"
reg query 'HKCU\Software\Lark Field\Tessary for Palm\Conduits' /v date >/dev/null ||
  fail "the Datebook mark was deleted although its registration is not back"
[ -n "$(listed UninstallString | tr -d '|')" ] || fail "the list entry went although nothing was deleted"

# The same uninstall started by a user: its own box says how to finish.
started=$SECONDS
status=0
run_batch uninstall_ui 150 "$ui_driver" "\"$folder_win\\uninstall.exe\" _?=$folder_win" || status=$?
echo "interactive uninstall with a refused restore in $((SECONDS - started)) s"
[ "$status" -eq 5 ] ||
  fail "interactive uninstall with a refused restore: exit code $status, expected 5: $(cat "$work/uninstall_ui.out")"
[ "$(grep -c '^box: ' "$work/uninstall_ui.out")" -eq 1 ] ||
  fail "the interactive uninstaller did not show exactly one box: $(cat "$work/uninstall_ui.out")"
for text in "Could not restore Datebook conduit." "stays recorded for this Windows user" "run tesremove.exe in that folder"; do
  grep -qF "$text" "$work/uninstall_ui.out" ||
    fail "the uninstaller's box did not say '$text': $(cat "$work/uninstall_ui.out")"
done
[ "$(cd "$folder" && ls | sort | tr '\n' ' ')" = "$left" ] ||
  fail "the interactive uninstall deleted: $(cd "$folder" && ls | sort | tr '\n' ' ')"
# And as the list of installed programs starts it: the uninstaller's first
# process ends with 0 at once, its copy with 5, and nothing is deleted.
uninstall_as_listed "$folder" 5
[ "$(cd "$folder" && ls | sort | tr '\n' ' ')" = "$left" ] ||
  fail "the uninstall as listed deleted: $(cd "$folder" && ls | sort | tr '\n' ' ')"
[ -n "$(listed UninstallString | tr -d '|')" ] || fail "the list entry went although nothing was deleted"

# Once the cause is gone, uninstalling again finishes the job.
unrefuse
uninstall_as_listed "$folder"
expect_uninstalled "$folder"

# ---- 7. another party writes over our Datebook sibling; then uninstall ----
# An upgrade of the other party's conduit (a new library) takes the place of
# ours. The uninstaller leaves it in force, does not put the older one back
# over it, says so, and removes everything of ours: exit code 0.
folder="$work/TakenOver"
folder_win=$(winpath "$folder")
mkdir -p "$folder"
sibling_library "Datebook" "$folder/tydatcn.dll"
status=0
run_setup "$folder" /DATEBOOK || status=$?
[ "$status" -eq 0 ] || fail "silent install into $folder: exit code $status: $(cat "$work/setup.out")"
newer_date='conduit date C:\Palm\datebk5.dll datebook DatebookDB datebook.dat 0 % 2 % % % %'
grep -v '^conduit date ' "$state" >"$state.new"
printf '%s\n' "$newer_date" >>"$state.new"
mv "$state.new" "$state"
status=0
run_batch uninstall 150 "$folder_win\\uninstall.exe" "/S _?=$folder_win" || status=$?
[ "$status" -eq 0 ] ||
  fail "uninstall after a take-over: exit code $status, expected 0: $(cat "$work/uninstall.out")"
for text in "was uninstalled" "in place of Tessary's; it was left in force" "is not put back over it"; do
  grep -qF "$text" "$work/uninstall.out" ||
    fail "the uninstaller did not say '$text' after a take-over: $(cat "$work/uninstall.out")"
done
after=$(registrations)
expected=$(printf '%s\n' "$newer_date" "$other_addr" "$other_notifier" | sort)
[ "$after" = "$expected" ] || fail "registrations after an uninstall over a take-over:
$after
expected:
$expected"
left=$(cd "$folder" && ls | sort | tr '\n' ' ')
# In place (_?=) the uninstaller cannot delete itself.
[ "$left" = "tydatcn.dll uninstall.exe " ] || fail "left after an uninstall over a take-over: $left"
if reg query 'HKCU\Software\Lark Field\Tessary for Palm\Conduits' | has REG_DWORD; then
  fail "installation marks left after a take-over: $(reg query 'HKCU\Software\Lark Field\Tessary for Palm\Conduits')"
fi
[ "$(listed UninstallString)" = "||" ] || fail "the list entry stayed: $(listed UninstallString)"
echo "uninstall over a take-over: the other party's newer conduit stays, exit code 0"

fi

# ---- the wizard, page by page ----
# setup_ui OUTPUT ARGUMENTS...: the interactive setup.exe with the command
# line ARGUMENTS (/D= last), played by the UI driver; its exit code.
setup_ui() {
  local output=$1
  shift
  run_batch "${output%.out}" 150 "$ui_driver" "\"$(winpath "$work/setup.exe")\" $*"
}
# page_of OUTPUT N: the lines of the Nth page the driver printed.
page_of() {
  awk -v n="$2" '/^page:$/ { page++; next } /^box: / { next } page == n' "$work/$1"
}
# expect_page OUTPUT N WHAT LINE...: the Nth page shows each LINE (a whole
# line of the driver's output, "text: ..." or "item: ...").
expect_page() {
  local output=$1 n=$2 what=$3 line
  shift 3
  for line in "$@"; do
    grep -qxF -- "  $line" <<<"$(page_of "$output" "$n")" ||
      fail "the $what page does not show '$line':
$(page_of "$output" "$n")
(all pages: $(cat "$work/$output"))"
  done
}
# expect_page_says OUTPUT N WHAT TEXT...: some line of the Nth page holds
# each TEXT ("\n" where a text has a line end).
expect_page_says() {
  local output=$1 n=$2 what=$3 text
  shift 3
  for text in "$@"; do
    grep -qF -- "$text" <<<"$(page_of "$output" "$n")" ||
      fail "the $what page does not say '$text':
$(page_of "$output" "$n")"
  done
}

wizard_steps() {
  local folder folder_win status pages
  # W1. What must be there first is not. Each case: what is lacking, then
  # what the box must say (whose settings, where it looked).
  local palm_win lacking text carried_guide temp
  temp=$("$wine64" cmd /c echo '%TEMP%' </dev/null 2>/dev/null | tr -d '\r')
  carried_guide=$("$wine64" winepath -u "$temp\\Tessary HotSync Conduit" 2>/dev/null)
  [ -n "$carried_guide" ] || fail "no temporary folder in the prefix: '$temp'"
  [ ! -e "$carried_guide" ] || fail "the prefix has a folder of its own, $carried_guide; left alone"
  palm_win=$(winpath "$work/palm")
  for case in "Tessary for Windows|Tessary for Windows is not installed for the Windows user $user_name: the setup found no settings of it in HKEY_CURRENT_USER\\Software\\Lark Field\\Tessary\\General." \
    "Palm Desktop folder|The HotSync Manager is not installed for the Windows user $user_name: no Palm Desktop folder is recorded for this user (DesktopPath in HKEY_CURRENT_USER\\Software\\U.S. Robotics\\Pilot Desktop\\Core)." \
    "conduit manager|The HotSync Manager is not installed for the Windows user $user_name: the Palm Desktop folder of this user, $palm_win, holds no conduit manager (condmgr.dll)."; do
    lacking=${case%%|*} text=${case#*|}
    case "$lacking" in
      "Palm Desktop folder")
        with_desktop
        reg delete 'HKCU\Software\U.S. Robotics\Pilot Desktop\Core' /v DesktopPath /f >/dev/null
        ;;
      "conduit manager")
        reg add 'HKCU\Software\U.S. Robotics\Pilot Desktop\Core' /v DesktopPath /d "$palm_win" /f >/dev/null
        mv "$work/palm/condmgr.dll" "$work/palm/condmgr.dll.away"
        ;;
    esac
    status=0
    setup_ui w1.out || status=$?
    [ "$status" -eq 2 ] || fail "interactive setup without the $lacking: exit code $status: $(cat "$work/w1.out")"
    [ "$(grep -c '^box: ' "$work/w1.out")" -eq 1 ] && ! grep -q '^page:' "$work/w1.out" ||
      fail "the interactive setup without the $lacking showed: $(cat "$work/w1.out")"
    grep -qF "box: $text" "$work/w1.out" && grep -qF '"Before the setup copies anything"' "$work/w1.out" ||
      fail "the box without the $lacking said: $(cat "$work/w1.out")"
    [ ! -e "$default_folder" ] || fail "the interactive setup copied without the $lacking"
    # The box offers the guide the setup carries; the driver answers Yes: it
    # is written to the user's temporary folder (and handed to the browser,
    # which this test keeps switched off).
    grep -qF "Open the troubleshooting guide now? It comes with this setup program" "$work/w1.out" ||
      fail "the box without the $lacking does not offer the guide: $(cat "$work/w1.out")"
    cmp -s "$carried_guide/troubleshooting.html" "$build/guide/troubleshooting.html" ||
      fail "the box without the $lacking did not write the troubleshooting guide to $carried_guide"
    rm -rf "$carried_guide"
  done
  mv "$work/palm/condmgr.dll.away" "$work/palm/condmgr.dll"
  [ "$(registrations)" = "$before" ] || fail "registrations changed: $(registrations)"

  # W2. A chosen folder with the Datebook sibling's library only; both
  # siblings asked for on the command line.
  folder="$work/Chosen Folder"
  folder_win=$(winpath "$folder")
  mkdir -p "$folder"
  sibling_library "Datebook" "$folder/tydatcn.dll"
  started=$SECONDS
  status=0
  setup_ui w2.out /DATEBOOK /ADDRESSBOOK "/D=$folder_win" || status=$?
  echo "interactive install in $((SECONDS - started)) s"
  [ "$status" -eq 0 ] || fail "interactive install: exit code $status: $(cat "$work/w2.out")"
  ! grep -q '^box: ' "$work/w2.out" || fail "the interactive install showed a box: $(cat "$work/w2.out")"
  pages=$(grep -c '^page:$' "$work/w2.out")
  # The progress page goes on to the finish page by itself.
  [ "$pages" -eq 4 ] || fail "the wizard showed $pages pages, expected welcome, folder, components, finish:
$(cat "$work/w2.out")"
  expect_page w2.out 1 welcome "text: Welcome to the setup of the Tessary HotSync Conduit $version"
  expect_page_says w2.out 1 welcome \
    "This installs the HotSync conduit of Tessary for Palm for the Windows user $user_name." \
    "Installed: the conduit and its notifier (tessync.dll, teswatch.dll)" \
    "the Datebook and Address Book conduits, whose libraries come with their own distribution" \
    "Needed first, for this Windows user: Tessary for Windows, and the Palm Desktop software with the HotSync Manager." \
    "(the HotSync Manager in $(winpath "$work/palm"))"
  expect_page w2.out 2 folder "text: Choose Install Location" "edit: $folder_win"
  expect_page w2.out 3 components "text: Choose Components" "item: [=] Tessary conduit and notifier (5)" \
    "item: [x] Datebook conduit (2)" \
    "item: [-] Address Book conduit (not available) (4)"
  expect_page_says w2.out 3 components \
    "Their libraries come with their own distribution, which puts them into this folder; run this setup again to add them later."
  expect_page w2.out 4 finish "text: The Tessary HotSync Conduit is installed" \
    "check: [ ] Open the installation guide"
  expect_page_says w2.out 4 finish \
    "Registered with the HotSync Manager of $user_name: the Tessary conduit and its notifier, and the Datebook conduit." \
    "Not registered: the Address Book conduit. Its library tyabcn.dll is not in the installation folder; it comes with its own distribution. Your Address Book conduit stays in use." \
    "Next: put the handheld in its cradle and press its HotSync button." \
    "Help: the guides in the Start menu folder \"Tessary HotSync Conduit\" and in $folder_win."
  coded_folder=$(coded "$folder_win")
  grep -q "^conduit date ${coded_folder//\\/\\\\}\\\\tydatcn.dll " "$state" ||
    fail "the Datebook sibling was not registered: $(registrations)"
  grep -qxF "$other_addr" "$state" || fail "the Address Book conduit was touched: $(registrations)"
  expect_installed "$folder" "$folder_win"

  # W3. Again, both libraries there, nothing asked for.
  sibling_library "Address Book" "$folder/tyabcn.dll"
  status=0
  setup_ui w3.out "/D=$folder_win" || status=$?
  [ "$status" -eq 0 ] || fail "second interactive install: exit code $status: $(cat "$work/w3.out")"
  expect_page w3.out 3 components "item: [ ] Datebook conduit (1)" "item: [ ] Address Book conduit (1)"
  expect_page_says w3.out 4 finish \
    "Registered with the HotSync Manager of $user_name: the Tessary conduit and its notifier." \
    "The Datebook conduit of Tessary stays registered from an earlier installation." \
    "Not registered: the Address Book conduit, as it was not chosen. Your Address Book conduit stays in use."
  grep -q "^conduit date ${coded_folder//\\/\\\\}\\\\tydatcn.dll " "$state" ||
    fail "the Datebook sibling went: $(registrations)"
  grep -qxF "$other_addr" "$state" || fail "the Address Book conduit was touched: $(registrations)"

  # W4. The interactive uninstaller, in place (_?=, so that its exit code is
  # the run's).
  status=0
  run_batch w4 150 "$ui_driver" "\"$folder_win\\uninstall.exe\" _?=$folder_win" || status=$?
  [ "$status" -eq 0 ] || fail "interactive uninstall: exit code $status: $(cat "$work/w4.out")"
  ! grep -q '^box: ' "$work/w4.out" || fail "the interactive uninstall showed a box: $(cat "$work/w4.out")"
  expect_page_says w4.out 1 "uninstall confirmation" "$folder_win"
  # The last page says what was given back.
  pages=$(grep -c '^page:$' "$work/w4.out")
  expect_page_says w4.out "$pages" "uninstaller's last" \
    "text: Tessary HotSync Conduit is uninstalled" \
    "Tessary HotSync Conduit was uninstalled from $folder_win: the Tessary conduit and its notifier are no longer registered with the HotSync Manager of $user_name." \
    "Taken out: Tessary's Datebook conduit. The Datebook conduit you had before it, if you had one, is registered again."
  ! grep -qF "Address Book" <<<"$(page_of w4.out "$pages")" ||
    fail "the uninstaller's last page names the Address Book conduit, which was not Tessary's: $(page_of w4.out "$pages")"
  rm -f "$folder/uninstall.exe"
  expect_uninstalled "$folder"
  echo "uninstall once no longer loaded: the folder is empty"
}

# ---- while our libraries are loaded ----
# installation_state FOLDER: every file (with its checksum) and folder in the
# installation folder, the registrations, the marks and the list entry.
installation_state() {
  (cd "$1" && find . -type d | sort && find . -type f -exec md5sum {} + | sort -k 2)
  registrations
  reg query 'HKCU\Software\Lark Field\Tessary for Palm\Conduits' /s
  reg query "$uninstall_key"
}
# uninstall_in_place FOLDER OUTPUT: the silent uninstaller run in place
# (_?=), its exit code.
uninstall_in_place() {
  run_batch "${2%.out}" 150 "$(winpath "$1")\\uninstall.exe" "/S _?=$(winpath "$1")"
}
# expect_unchanged WHAT: the installation is as it was before WHAT.
expect_unchanged() {
  installation_state "$folder" >"$work/state-after.txt"
  diff -u "$work/state-before.txt" "$work/state-after.txt" >"$work/state.diff" ||
    fail "$1 changed the installation:
$(cat "$work/state.diff")"
}

in_use_steps() {
  local folder folder_win status library held_by text n
  folder="$work/In Use"
  folder_win=$(winpath "$folder")
  mkdir -p "$folder"
  # U0. A silent install whose tesinstall fails (the conduit manager
  # refuses): exit code 3 with tesinstall's message and its likeliest cause,
  # without waiting for a click.
  refuse CmInstallCreator
  started=$SECONDS
  status=0
  run_setup "$folder" || status=$?
  echo "silent install with a refused registration in $((SECONDS - started)) s"
  [ "$status" -eq 3 ] || fail "install with a refused registration: exit code $status, expected 3: $(cat "$work/setup.out")"
  for text in "Unable to install creator for " "tesinstall.exe exit code 7" "TESINSTALL.LOG" \
    "Likeliest cause: a HotSync was running, and the HotSync Manager refused the change."; do
    grep -qF "$text" "$work/setup.out" || fail "the setup did not say '$text': $(cat "$work/setup.out")"
  done
  unrefuse
  uninstall_as_listed "$folder"
  expect_uninstalled "$folder"

  status=0
  run_setup "$folder" || status=$?
  [ "$status" -eq 0 ] || fail "silent install into $folder: exit code $status: $(cat "$work/setup.out")"
  # The installed libraries become "older" ones: the same code with a mark
  # after the image, which the loader ignores.
  for library in tessync.dll teswatch.dll; do
    cp "$folder/$library" "$work/$library.new"
    { cat "$work/$library.new" && echo "older build, setup_wine_test"; } >"$work/$library.old"
    cp "$work/$library.old" "$folder/$library"
  done
  "$wine32" "$holder" "$(winpath "$work/release")" "$folder_win\\tessync.dll" \
    "$folder_win\\teswatch.dll" </dev/null >"$work/holder.out" 2>&1 &
  held_by=$!
  start_helper "$held_by"
  for _ in $(seq 1 600); do
    grep -q '^held' "$work/holder.out" 2>/dev/null && break
    kill -0 "$held_by" 2>/dev/null || fail "the holder ended: $(cat "$work/holder.out")"
    sleep 0.1
  done
  grep -q '^held' "$work/holder.out" || fail "the holder did not load the libraries in 60 s"
  installation_state "$folder" >"$work/state-before.txt"

  # U1. The silent uninstall refuses by name.
  status=0
  uninstall_in_place "$folder" u1.out || status=$?
  [ "$status" -eq 4 ] || fail "silent uninstall while loaded: exit code $status, expected 4: $(cat "$work/u1.out")"
  for text in "was not uninstalled: the HotSync Manager is running with tessync.dll and teswatch.dll in $folder_win loaded" \
    "Nothing was changed." "Close the HotSync Manager"; do
    grep -qF "$text" "$work/u1.out" || fail "the silent uninstall did not say '$text': $(cat "$work/u1.out")"
  done
  expect_unchanged "the silent uninstall while loaded"
  echo "silent uninstall while loaded: refused, nothing changed"

  # U2. The interactive uninstaller: Retry asks again, Cancel ends it.
  status=0
  run_batch u2 150 "$ui_driver" "\"$folder_win\\uninstall.exe\" _?=$folder_win" || status=$?
  [ "$status" -eq 4 ] || fail "interactive uninstall while loaded: exit code $status, expected 4: $(cat "$work/u2.out")"
  [ "$(grep -c "^box: Tessary HotSync Conduit was not uninstalled: the HotSync Manager is running with tessync.dll and teswatch.dll" "$work/u2.out")" -eq 2 ] ||
    fail "the interactive uninstaller did not ask twice (Retry, then Cancel): $(cat "$work/u2.out")"
  expect_unchanged "the interactive uninstall while loaded"
  echo "interactive uninstall while loaded: Retry, Cancel, nothing changed"

  # U3. An upgrade with no name free to move the libraries aside to.
  for n in $(seq 1 9); do mkdir "$folder/tessync.dll.old-$n" "$folder/teswatch.dll.old-$n"; done
  installation_state "$folder" >"$work/state-before.txt"
  status=0
  run_setup "$folder" || status=$?
  [ "$status" -eq 4 ] || fail "upgrade with no name free: exit code $status, expected 4: $(cat "$work/setup.out")"
  for text in "The HotSync Manager is running with tessync.dll and teswatch.dll of the earlier installation in $folder_win loaded" \
    "Nothing was changed."; do
    grep -qF "$text" "$work/setup.out" || fail "the refused upgrade did not say '$text': $(cat "$work/setup.out")"
  done
  expect_unchanged "the refused upgrade"
  # The same interactively: a box with Retry and Cancel, asked again after
  # Retry; Cancel ends the setup with nothing changed.
  status=0
  setup_ui u3.out "/D=$folder_win" || status=$?
  [ "$status" -eq 4 ] || fail "interactive upgrade with no name free: exit code $status, expected 4: $(cat "$work/u3.out")"
  [ "$(grep -c "^box: The HotSync Manager is running with tessync.dll and teswatch.dll of the earlier installation" "$work/u3.out")" -eq 2 ] ||
    fail "the interactive setup did not ask twice (Retry, then Cancel): $(cat "$work/u3.out")"
  expect_unchanged "the refused interactive upgrade"
  echo "upgrade while loaded with no name free: refused (silently and in the wizard), nothing changed"
  for n in $(seq 1 9); do rmdir "$folder/tessync.dll.old-$n" "$folder/teswatch.dll.old-$n"; done

  # U4. The upgrade: the loaded libraries moved aside, the new ones in place.
  status=0
  run_setup "$folder" || status=$?
  [ "$status" -eq 0 ] || fail "upgrade while loaded: exit code $status: $(cat "$work/setup.out")"
  for library in tessync.dll teswatch.dll; do
    cmp -s "$folder/$library" "$work/$library.new" || fail "the upgrade left the older $library in place"
    cmp -s "$folder/$library.old-1" "$work/$library.old" || fail "the older $library was not moved aside"
  done
  grep -q "^conduit Tsry ${folder_win//\\/\\\\}\\\\tessync.dll " <<<"$(registrations | sed 's/%20/ /g')" ||
    fail "the product conduit is not registered after the upgrade: $(registrations)"
  echo "upgrade while loaded: libraries moved aside, the new ones in place"

  # U5. The holder ends (as the HotSync Manager closes): uninstalling
  # finishes, nothing of ours stays.
  touch "$work/release"
  wait "$held_by" || fail "the holder failed: $(cat "$work/holder.out")"
  helper_ended "$held_by"
  status=0
  uninstall_in_place "$folder" u5.out || status=$?
  [ "$status" -eq 0 ] || fail "uninstall after the holder ended: exit code $status: $(cat "$work/u5.out")"
  rm -f "$folder/uninstall.exe"
  [ -z "$(ls -A "$folder")" ] || fail "left in the installation folder: $(ls -A "$folder")"
  expect_uninstalled "$folder"
  echo "uninstall once no longer loaded: the folder is empty"
}

# ---- where users slip ----
# slips_state FOLDER: the folder's files (with checksums), the registrations,
# the marks and the list entry.
slips_state() {
  (cd "$1" && find . -type f -exec md5sum {} + | sort -k 2)
  registrations
  reg query 'HKCU\Software\Lark Field\Tessary for Palm\Conduits' /s || true
  reg query "$uninstall_key" || true
}
# run_row PROGRAM ARGS: the setup program or the uninstaller (in place in
# $folder) with the raw ARGS; its standard output and error apart in
# row.out and row.err; its exit code.
run_row() {
  local program=$1 args=$2
  if [ "$program" = setup ]; then
    run_batch_apart row 150 "$work/setup.exe" "${args# }"
  else
    run_batch_apart row 150 "$folder_win\\uninstall.exe" "${args# } _?=$folder_win"
  fi
}
trim() {
  local text=$1
  text=${text#"${text%%[![:space:]]*}"}
  printf '%s' "${text%"${text##*[![:space:]]}"}"
}

slips_steps() {
  local folder folder_win row code stream fragment command program args status rows=0 name
  local long long_win limit excess
  folder="$work/Slips"
  folder_win=$(winpath "$folder")
  mkdir -p "$folder"
  sibling_library "Datebook" "$folder/tydatcn.dll"

  # S1. The table of command lines.
  while IFS= read -r row; do
    case "$row" in '' | '#'*) continue ;; esac
    IFS='|' read -r code stream fragment command <<<"$row"
    code=$(trim "$code") stream=$(trim "$stream") fragment=$(trim "$fragment")
    command=$(trim "$command")
    command=${command//@FOLDER@/$folder_win}
    program=${command%% *} args=${command#"$program"}
    slips_state "$folder" >"$work/row-before.txt"
    status=0
    run_row "$program" "$args" || status=$?
    tr -d '\r' <"$work/row.out" >"$work/row.out.txt"
    tr -d '\r' <"$work/row.err" >"$work/row.err.txt"
    [ "$status" -eq "$code" ] || fail "'$command': exit code $status, expected $code:
$(cat "$work/row.out.txt" "$work/row.err.txt")"
    if [ -n "$fragment" ]; then
      grep -qF -- "$fragment" "$work/row.$stream.txt" ||
        fail "'$command' did not write '$fragment' to its standard $stream: $(cat "$work/row.$stream.txt")"
    fi
    if [ "$code" -ne 0 ]; then
      slips_state "$folder" >"$work/row-after.txt"
      diff -u "$work/row-before.txt" "$work/row-after.txt" >"$work/row.diff" ||
        fail "'$command' was refused but changed: $(cat "$work/row.diff")"
    fi
    rows=$((rows + 1))
  done <"$here/setup_options.table"
  [ "$rows" -ge 8 ] || fail "only $rows rows read from setup_options.table"
  rm -f "$folder/uninstall.exe"
  expect_uninstalled "$folder"
  echo "command lines: $rows rows as the table says"

  # S2. A sibling asked for whose library is not there: the rest is
  # installed and works, the exit code says a component was not.
  status=0
  run_setup "$folder" /DATEBOOK /ADDRESSBOOK || status=$?
  [ "$status" -eq 7 ] || fail "setup with a sibling missing: exit code $status, expected 7: $(cat "$work/setup.out")"
  grep -qF "The Address Book conduit was not registered: its library tyabcn.dll is not in $folder_win." \
    "$work/setup.out" || fail "the setup did not say which conduit was not registered: $(cat "$work/setup.out")"
  for name in 'conduit Tsry ' 'conduit date '; do
    grep -q "^$name$(coded "$folder_win" | sed 's/\\/\\\\/g')" "$state" ||
      fail "'$name' not registered from the folder: $(registrations)"
  done
  grep -qxF "$other_addr" "$state" || fail "the Address Book conduit was touched: $(registrations)"
  echo "a sibling asked for but missing: exit code 7, the rest installed"

  # S3. tesremove.exe gone (an antivirus program), or not the one of this
  # installation: the uninstaller writes its own copy and gives back what the
  # Datebook sibling replaced.
  for name in missing differs; do
    if [ "$name" = missing ]; then
      rm -f "$folder/tesremove.exe"
    else
      echo "not a program" >"$folder/tesremove.exe"
    fi
    status=0
    run_row uninstall " /S" || status=$?
    [ "$status" -eq 0 ] || fail "uninstall with tesremove.exe $name: exit code $status: $(cat "$work/row.err")"
    rm -f "$folder/uninstall.exe"
    expect_uninstalled "$folder"
    [ "$name" = differs ] && break
    status=0
    run_setup "$folder" /DATEBOOK || status=$?
    [ "$status" -eq 0 ] || fail "setup again: exit code $status: $(cat "$work/setup.out")"
  done
  echo "uninstall with tesremove.exe missing or replaced: everything given back"

  # S4. A folder too long for every path of ours: refused before anything
  # is copied, naming the folder, its length, the limit and the excess; a
  # folder at the limit installs and uninstalls.
  long=$work/
  while [ $((${#long} + 2)) -lt 250 ]; do long+=x; done
  long_win=$(winpath "$long")
  [ ${#long_win} -eq 250 ] || fail "the long folder has ${#long_win} characters"
  status=0
  run_setup "$long" || status=$?
  [ "$status" -eq 2 ] || fail "setup into a folder of 250 characters: exit code $status, expected 2: $(cat "$work/setup.out")"
  [ ! -e "$long" ] || fail "the setup made the folder that is too long"
  limit=$(sed -n 's/.*its name has 250 characters, and the folder may have at most \([0-9]*\),.*/\1/p' \
    "$work/setup.out")
  [ -n "$limit" ] && [ "$limit" -lt 250 ] || fail "the message names no limit: $(cat "$work/setup.out")"
  excess=$((250 - limit))
  for text in "The folder $long_win is too long" "It is $excess characters too long." \
    "within the 259 characters of a Windows path"; do
    grep -qF "$text" "$work/setup.out" || fail "the setup did not say '$text': $(cat "$work/setup.out")"
  done
  long=${long:0:$((${#long} - excess))}
  mkdir -p "$long"
  sibling_library "Datebook" "$long/tydatcn.dll"
  status=0
  run_setup "$long" /DATEBOOK || status=$?
  [ "$status" -eq 0 ] || fail "setup into a folder of $limit characters: exit code $status: $(cat "$work/setup.out")"
  uninstall_as_listed "$long"
  expect_uninstalled "$long"
  echo "a folder of 250 characters refused (limit $limit), one of $limit installed and uninstalled"

  # S5. A text file named like the Datebook sibling's library: not offered
  # in the wizard, not registered silently (exit code 7), named as no
  # conduit library; the other party's Datebook conduit stays.
  mkdir -p "$folder"
  echo "Datebook $sibling_text: a text file, not a library" >"$folder/tydatcn.dll"
  status=0
  run_setup "$folder" /DATEBOOK || status=$?
  [ "$status" -eq 7 ] || fail "setup with a text file as the sibling library: exit code $status, expected 7: $(cat "$work/setup.out")"
  for text in "The Datebook conduit was not registered: the file tydatcn.dll in $folder_win is not a HotSync conduit library" \
    "Until then your Datebook conduit stays in use."; do
    grep -qF "$text" "$work/setup.out" || fail "the setup did not say '$text': $(cat "$work/setup.out")"
  done
  grep -qxF "$other_date" "$state" || fail "the Datebook conduit was touched: $(registrations)"
  grep -q "^conduit Tsry " "$state" || fail "the product conduit is not registered: $(registrations)"
  status=0
  setup_ui s5.out "/D=$folder_win" || status=$?
  [ "$status" -eq 0 ] || fail "interactive setup with a text file as the sibling library: exit code $status: $(cat "$work/s5.out")"
  expect_page s5.out 3 components "item: [-] Datebook conduit (not a conduit library) (4)"
  expect_page_says s5.out 4 finish \
    "Not registered: the Datebook conduit. The file tydatcn.dll in the installation folder is not a HotSync conduit library"
  grep -qxF "$other_date" "$state" || fail "the Datebook conduit was touched: $(registrations)"
  uninstall_as_listed "$folder"
  expect_uninstalled "$folder"
  echo "a text file as the sibling library: not offered, not registered (exit code 7)"

  # S6. Both copies of what the Datebook sibling replaced damaged (the
  # journal in the registry and its copy beside the programs, the earlier
  # versions' backup file deleted): no run can
  # give it back. The uninstall ends with exit code 8, says what was lost
  # and where its bytes are kept, leaves that file and removes its entry.
  sibling_library "Datebook" "$folder/tydatcn.dll"
  status=0
  run_setup "$folder" /DATEBOOK || status=$?
  [ "$status" -eq 0 ] || fail "setup for the damaged journal: exit code $status: $(cat "$work/setup.out")"
  reg add 'HKCU\Software\Lark Field\Tessary for Palm\Replaced Conduits' /v 'date Journal' \
    /t REG_BINARY /d 0102 /f >/dev/null
  local copies=0 copy
  for copy in "$folder"/date.*.jnl; do
    [ -f "$copy" ] || continue
    printf 'damaged' >"$copy"
    copies=$((copies + 1))
  done
  [ "$copies" -ge 1 ] || fail "no copy of the Datebook journal beside the programs: $(ls "$folder")"
  # The backup file earlier versions read holds the same bytes: gone too.
  rm -f "$folder/date.bak"
  status=0
  run_row uninstall " /S" || status=$?
  tr -d '\r' <"$work/row.err" >"$work/row.err.txt"
  [ "$status" -eq 8 ] || fail "uninstall over a damaged journal: exit code $status, expected 8: $(cat "$work/row.err.txt")"
  for text in "was uninstalled, but a conduit that it had replaced cannot be given back" \
    "Datebook conduit" ".kept" "No later run can give it back."; do
    grep -qF "$text" "$work/row.err.txt" || fail "the uninstaller did not say '$text': $(cat "$work/row.err.txt")"
  done
  ls "$folder"/date.*.kept >/dev/null 2>&1 && [ -f "$folder/TESREMOVE.LOG" ] ||
    fail "the bytes kept aside or the log that explains them were deleted: $(ls "$folder")"
  [ "$(listed UninstallString)" = "||" ] || fail "the list entry stayed: $(listed UninstallString)"
  ! grep -q "^conduit date $(coded "$folder_win" | sed 's/\\/\\\\/g')" "$state" ||
    fail "the Datebook sibling stayed registered: $(registrations)"
  echo "a damaged journal: uninstalled with exit code 8, the kept bytes named and left"
}

case "$part" in
  wizard) wizard_steps ;;
  in-use) with_desktop && in_use_steps ;;
  slips) with_desktop && slips_steps ;;
esac

hklm_unchanged "installing and uninstalling"
echo "setup program under Wine, per user: the $part part passed"
