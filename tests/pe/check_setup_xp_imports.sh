#!/usr/bin/env bash
# The XP import check of the setup program: cpack makes it from the build
# into a temporary folder, then check_xp_imports.sh reads its imports.
#   check_setup_xp_imports.sh CPACK BUILD_DIR CHECK_XP_IMPORTS OBJDUMP CC REVIEWED
set -uo pipefail
[ $# -eq 6 ] || {
  echo "usage: check_setup_xp_imports.sh CPACK BUILD_DIR CHECK_XP_IMPORTS OBJDUMP CC REVIEWED" >&2
  exit 2
}
cpack=$1 build=$2 check=$3 objdump=$4 cc=$5 reviewed=$6
work=$(mktemp -d -t tes_setup_xp.XXXXXX)
trap 'rm -rf "$work"' EXIT

if ! (cd "$build" && "$cpack" --config CPackConfig.cmake -G NSIS -B "$work") >"$work/cpack.log" 2>&1; then
  cat "$work/cpack.log"
  echo "check_setup_xp_imports: cpack failed"
  exit 1
fi
setup=$(find "$work" -maxdepth 1 -name '*-setup.exe' | head -n 1)
[ -n "$setup" ] || {
  echo "check_setup_xp_imports: cpack made no setup program in $work"
  exit 1
}
bash "$check" "$objdump" "$cc" "$reviewed" "$setup"
