#!/usr/bin/env bash
# Makes the pictures of the setup program's pages and of the uninstaller
# again: the setup program of the windows build (cpack), run page by page by
# the setup test's UI driver under 32-bit Wine with its X11 driver on a
# virtual X server, each page saved by the driver before it goes on, then
# turned into PNG with ImageMagick.
#   scripts/screenshot-setup.sh [OUTPUT_DIR]   (default docs/)
# Writes setup-welcome.png, setup-folder.png, setup-components.png,
# setup-finish.png, uninstall-confirm.png and uninstall-done.png.
# The PC is played by the conduit manager stand-in in a Palm Desktop folder
# and the stand-in Tessary for Windows; the Datebook sibling's library is in
# the folder, the Address Book one's is not.
# Needs: the windows build, Xvfb (Debian xvfb) and ImageMagick (imagemagick).
# Like scripts/screenshot-action-dialog.sh it uses a prefix of its own with
# the X11 driver, build/wineprefix-x11 (made on first use, a few minutes).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
output=$(realpath -m "${1:-$root/docs}")
build=$root/build/windows
bin=$build/bin
for tool in Xvfb convert; do
  command -v "$tool" >/dev/null || {
    echo "screenshot: $tool is missing (Debian packages xvfb, imagemagick)" >&2
    exit 1
  }
done
for file in setup_ui_driver.exe ty.exe condmgr.dll hsapi.dll; do
  [ -f "$bin/$file" ] || {
    echo "screenshot: no $bin/$file; build the windows preset first" >&2
    exit 1
  }
done
work=$(mktemp -d)
(cd "$build" && cpack --config CPackConfig.cmake -G NSIS) >"$work/cpack.log" 2>&1 || {
  cat "$work/cpack.log" >&2
  exit 1
}
setup=$(ls "$build"/package/Tessary-Conduit-*-setup.exe)

source "$root/scripts/x11-screen.sh"
trap 'kill "$xvfb" 2>/dev/null || true; rm -rf "$work"' EXIT

# Inside the Wine route: the PC's settings, the install and the uninstall on
# a Wine desktop of its own (Wine draws the captions there), then the
# settings taken out again.
cat >"$work/capture.sh" <<'EOF'
set -euo pipefail
export DISPLAY=$1
bin=$2 work=$3 wine64=$4 setup=$5 root=$6
export WINEDLLOVERRIDES="$WINEDLLOVERRIDES;winemenubuilder.exe=d"
win() { printf 'Z:%s' "${1//\//\\}"; }
reg() { "$wine64" reg "$@" </dev/null >/dev/null 2>&1 || true; }
# The Palm Desktop folder where the pictures show it: C:\Palm.
palm=$("$wine64" winepath -u 'C:\Palm' 2>/dev/null)
mkdir -p "$palm" "$work/state" "$work/install" "$work/uninstall"
cp "$bin/condmgr.dll" "$palm/condmgr.dll"
cp "$bin/hsapi.dll" "$palm/hsapi.dll"
echo 'tes-hotsync-manager 1' >"$work/state/hotsync_manager.state"
export TES_SIM_STATE_DIR
TES_SIM_STATE_DIR=$(win "$work/state")
reg add 'HKCU\Software\Lark Field\Tessary\General' /v ExeFileName /d "$(win "$bin/ty.exe")" /f
reg add 'HKCU\Software\U.S. Robotics\Pilot Desktop\Core' /v DesktopPath /d 'C:\Palm' /f
local_app_data=$("$wine64" cmd /c echo '%LOCALAPPDATA%' </dev/null 2>/dev/null | tr -d '\r')
folder_win="$local_app_data\\Programs\\Tessary Conduit"
folder=$("$wine64" winepath -u "$folder_win" 2>/dev/null)
mkdir -p "$folder"
# A minimal conduit image: the setup offers only conduit libraries.
cp "$root/fuzz/corpus/conduit_library/conduit.dll" "$folder/tydatcn.dll"
cleanup() {
  reg delete 'HKCU\Software\Lark Field' /f
  reg delete 'HKCU\Software\U.S. Robotics' /f
  reg delete 'HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Tessary-Conduit' /f
  rm -rf "$folder" "$palm"
}
trap cleanup EXIT
# on_desktop PICTURES COMMAND_LINE: the UI driver plays COMMAND_LINE on a
# desktop of its own, saving each page into PICTURES. A batch file keeps the
# quotes of the command line as they are.
on_desktop() {
  local pictures=$1
  printf '@"%s" --pictures %s %s\r\n' "$(win "$bin/setup_ui_driver.exe")" "$(win "$pictures")" "$2" \
    >"$pictures/run.bat"
  timeout 180 "$wine64" explorer /desktop=TesSetup,640x480 cmd /c "$(win "$pictures/run.bat")" \
    </dev/null >"$pictures/driver.out" 2>&1 || true
}
on_desktop "$work/install" "\"$(win "$setup")\" /DATEBOOK"
on_desktop "$work/uninstall" "\"$folder_win\\uninstall.exe\" _?=$folder_win"
EOF
"$root/scripts/wine32.sh" run bash "$work/capture.sh" ":$display" "$bin" "$work" "$(tes_wine64)" \
  "$setup" "$root"

mkdir -p "$output"
for name_picture in setup-welcome:install/page-1 setup-folder:install/page-2 \
  setup-components:install/page-3 setup-finish:install/page-4 \
  uninstall-confirm:uninstall/page-1 uninstall-done:uninstall/page-2; do
  picture=$work/${name_picture#*:}.bmp
  [ -f "$picture" ] || {
    echo "screenshot: no picture ${name_picture#*:}; the driver said:" >&2
    cat "$work/install/driver.out" "$work/uninstall/driver.out" >&2
    exit 1
  }
  # Without the time stamps ImageMagick writes (tIME, date:create, date:modify):
  # the same pages make the same pictures.
  convert "$picture" -define png:exclude-chunk=date,time "$output/${name_picture%%:*}.png"
  echo "screenshot: $output/${name_picture%%:*}.png ($(identify -format '%w x %h' "$output/${name_picture%%:*}.png"))"
done
