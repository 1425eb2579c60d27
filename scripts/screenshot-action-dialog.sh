#!/usr/bin/env bash
# Makes the README's picture of the HotSync action dialog again: the real
# tessync.dll of the windows build, its dialog opened by the stand-in HotSync
# Manager (hotsync.exe --configure) under 32-bit Wine with its X11 driver on
# a virtual X server, captured with ImageMagick and cut to the dialog.
#   scripts/screenshot-action-dialog.sh [OUTPUT.png]   (default docs/action-dialog.png)
# Needs: the windows build, Xvfb (Debian xvfb) and ImageMagick (imagemagick).
# The test prefix is headless (Graphics=null), so this uses a prefix of its
# own with the X11 driver, build/wineprefix-x11 (made on first use, a few
# minutes).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
output=$(realpath -m "${1:-$root/docs/action-dialog.png}")
bin=$root/build/windows/bin
for tool in Xvfb import convert identify; do
  command -v "$tool" >/dev/null || {
    echo "screenshot: $tool is missing (Debian packages xvfb, imagemagick)" >&2
    exit 1
  }
done
for file in hotsync.exe tessync.dll; do
  [ -f "$bin/$file" ] || {
    echo "screenshot: no $bin/$file; build the windows preset first" >&2
    exit 1
  }
done

source "$root/scripts/x11-screen.sh"
work=$(mktemp -d)
trap 'kill "$xvfb" 2>/dev/null || true; rm -rf "$work"' EXIT

# Inside the Wine route: open the dialog on a Wine desktop of its own (Wine
# draws the caption there, no window manager needed; the dialog sits in its
# top left corner), capture the screen until the dialog is on it, keep the
# desktop's part and cut away its plain background.
cat >"$work/capture.sh" <<'EOF'
set -euo pipefail
export DISPLAY=$1
bin=$2 work=$3 wine64=$4
"$wine64" explorer /desktop=Tessary,640x300 \
  "Z:${bin//\//\\}\\hotsync.exe" --configure --sync-type 0 >/dev/null 2>&1 &
cut_dialog() {
  import -display "$DISPLAY" -window root -crop 640x300+0+0 +repage "$work/screen.png" || return 1
  local background
  background=$(convert "$work/screen.png" -format '%[pixel:p{639,299}]' info:)
  convert "$work/screen.png" -bordercolor "$background" -border 1 -trim +repage \
    "$work/dialog.png"
}
for _ in $(seq 1 90); do
  sleep 2
  cut_dialog 2>/dev/null || continue
  # The dialog is about 470 x 170 pixels; an empty desktop trims to nothing.
  read -r width height < <(identify -format '%w %h\n' "$work/dialog.png")
  if [ "$width" -ge 380 ] && [ "$height" -ge 150 ] && [ "$width" -lt 640 ] &&
    [ "$height" -lt 300 ]; then
    sleep 2 # let the pictures and the icon be drawn
    cut_dialog
    exit 0
  fi
done
echo "screenshot: the dialog did not appear" >&2
exit 1
EOF
"$root/scripts/wine32.sh" run bash "$work/capture.sh" ":$display" "$bin" "$work" "$(tes_wine64)"
mkdir -p "$(dirname "$output")"
cp "$work/dialog.png" "$output"
echo "screenshot: $output ($(identify -format '%w x %h' "$output"))"
