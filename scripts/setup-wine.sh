#!/usr/bin/env bash
# Creates the project's prepared headless Wine prefix (build/wineprefix, or
# $TES_WINEPREFIX), of which every run gets a copy (wine-env.sh): a 64-bit (WoW64) prefix, as the 64-bit Windows on which
# users run the 32-bit HotSync Manager; no X server needed (Graphics=null); a
# crashing program exits at once (code 5) instead of waiting on the crash
# dialog. Idempotent: a prefix that is already complete is left alone in a few
# milliseconds. Where 32-bit code is emulated, scripts/wine32.sh runs this
# inside its namespace.
set -euo pipefail
tes_wine_no_claim=1
source "$(dirname "${BASH_SOURCE[0]}")/wine-env.sh"
export WINEPREFIX=$tes_base_prefix

ready="$WINEPREFIX/.tes-prefix-ready"
[ -f "$ready" ] && exit 0

wine=$(tes_wine64)
if [ -z "$wine" ]; then
  echo "setup-wine.sh: 64-bit Wine is not installed (Debian packages wine, wine64, wine32:i386)" >&2
  exit 1
fi
mkdir -p "$(dirname "$WINEPREFIX")"

# ctest may start several test programs at once: one of them builds the prefix.
exec 9>"$WINEPREFIX.lock"
flock 9
[ -f "$ready" ] && exit 0

started=$(date +%s)
echo "setup-wine.sh: creating the Wine prefix $WINEPREFIX" >&2
export WINEARCH=win64
"$wine" wineboot -i >/dev/null 2>&1 || {
  echo "setup-wine.sh: wineboot failed" >&2
  exit 1
}
"$wine" reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >/dev/null
"$wine" reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f >/dev/null
# 32- and 64-bit programs read their own view of HKLM\Software.
aedebug='HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug'
for view in 32 64; do
  "$wine" reg add "$aedebug" /v Debugger /d "cmd.exe /c rem %ld %ld" /f "/reg:$view" >/dev/null
done
# The registry reaches the prefix's files only when the server exits.
wineserver -w

# wineboot copies every built-in DLL into the prefix (about 1.2 GB): where a
# copy is identical to Wine's own file, a link does.
find "$WINEPREFIX/drive_c" -type f -size +16k | while IFS= read -r f; do
  name=${f##*/}
  for lib in /usr/lib/x86_64-linux-gnu/wine/x86_64-windows /usr/lib/i386-linux-gnu/wine/i386-windows; do
    if [ -f "$lib/$name" ] && cmp -s "$f" "$lib/$name"; then
      ln -sf "$lib/$name" "$f"
      break
    fi
  done
done
touch "$ready"
echo "setup-wine.sh: prefix ready in $(($(date +%s) - started)) s ($(du -sh "$WINEPREFIX" | cut -f1))" >&2
