# Sourced by the scripts that run Wine: the project's headless prefix and the
# loaders. The prefix lives under build/ so a developer's own prefix (and
# $WINEPREFIX) is never touched; TES_WINEPREFIX overrides the place.
tes_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
export WINEPREFIX="${TES_WINEPREFIX:-$tes_root/build/wineprefix}"
export WINEDEBUG="${TES_WINEDEBUG:--all}"
# No Mono or Gecko installers; no debugger on a crash (under qemu it would
# hang; without it a crashing program exits at once with code 5).
export WINEDLLOVERRIDES="mscoree,mshtml=;winedbg.exe=d"
unset DISPLAY WAYLAND_DISPLAY

# The 64-bit loader (Debian keeps it out of PATH) and the 32-bit one.
tes_wine64() {
  if [ -x /usr/lib/wine/wine64 ]; then echo /usr/lib/wine/wine64
  elif command -v wine64 >/dev/null 2>&1; then command -v wine64
  fi
}
tes_wine32() {
  if [ -x /usr/lib/wine/wine ]; then echo /usr/lib/wine/wine
  elif command -v wine >/dev/null 2>&1; then command -v wine
  fi
}

# Whether 32-bit x86 programs run here: directly, or inside the namespace of
# scripts/wine32.sh where they are emulated (outside it, a kernel without
# 32-bit support refuses the 32-bit loader with "Exec format error").
# Answers without touching the prefix.
tes_can_run_32bit() {
  local w
  w=$(tes_wine32)
  [ -n "$w" ] && "$w" --version >/dev/null 2>&1
}

