# Sourced by the screenshot scripts: 32-bit Wine with its X11 driver on a
# virtual X server. The test prefix is headless (Graphics=null), so this uses
# a prefix of its own, build/wineprefix-x11 (made on first use, a few
# minutes). Needs $root; sets display (the X display number) and xvfb (the
# server's process id), which the caller stops in its EXIT trap.
# The pictures show the Windows user's name and profile folder: Wine takes
# both from $USER, so they name an ordinary user, not whoever runs this.
export USER=Anna LOGNAME=Anna
export TES_WINEPREFIX=$root/build/wineprefix-x11
source "$root/scripts/wine-env.sh"
if [ -f "$WINEPREFIX/.tes-prefix-ready" ] && [ ! -d "$WINEPREFIX/drive_c/users/$USER" ]; then
  rm -rf "$WINEPREFIX"  # made for another user name
fi
if [ ! -f "$WINEPREFIX/.tes-prefix-ready" ]; then
  "$root/scripts/wine32.sh" run true
fi
"$root/scripts/wine32.sh" run "$(tes_wine64)" reg add 'HKCU\Software\Wine\Drivers' \
  /v Graphics /d x11 /f >/dev/null 2>&1

# A free display number for the virtual X server.
display=99
while [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ]; do
  display=$((display + 1))
done
Xvfb ":$display" -screen 0 800x600x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
