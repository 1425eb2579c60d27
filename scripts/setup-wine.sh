#!/usr/bin/env bash
# Creates the project's headless Wine prefix (build/wineprefix, or
# $TES_WINEPREFIX): no X server needed (Graphics=null), and a crashing program
# exits at once (code 5) instead of waiting on the crash dialog. Idempotent:
# a prefix that is already complete is left alone in a few milliseconds.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/wine-env.sh"

ready="$WINEPREFIX/.tes-prefix-ready"
[ -f "$ready" ] && exit 0

wine=$(tes_wine_any)
if [ -z "$wine" ]; then
  echo "setup-wine.sh: Wine is not installed (wine, wine32:i386 or wine64)" >&2
  exit 1
fi
mkdir -p "$(dirname "$WINEPREFIX")"

# ctest may start several test programs at once: one of them builds the prefix.
exec 9>"$WINEPREFIX.lock"
flock 9
[ -f "$ready" ] && exit 0

started=$(date +%s)
echo "setup-wine.sh: creating the Wine prefix $WINEPREFIX with $wine" >&2
"$wine" wineboot -i >/dev/null 2>&1 || {
  echo "setup-wine.sh: wineboot failed" >&2
  exit 1
}
"$wine" reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >/dev/null
"$wine" reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f >/dev/null
# 32- and 64-bit programs read their own view of HKLM\Software.
aedebug='HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug'
set_views=0
for view in 32 64; do
  if "$wine" reg add "$aedebug" /v Debugger /d "cmd.exe /c rem %ld %ld" /f "/reg:$view" \
       >/dev/null 2>&1; then
    set_views=$((set_views + 1))
  fi
done
if [ "$set_views" -eq 0 ]; then
  echo "setup-wine.sh: could not set the AeDebug debugger" >&2
  exit 1
fi
# The registry reaches the prefix's files only when the server exits.
wineserver -w
touch "$ready"
echo "setup-wine.sh: prefix ready in $(( $(date +%s) - started )) s" >&2
