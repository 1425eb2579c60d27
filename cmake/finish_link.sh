#!/usr/bin/env bash
# Link launcher of a deliverable (TesDeliverable.cmake):
#   finish_link.sh CMAKE SCRIPT OBJCOPY SYMBOLS_DIR VERSION SIGN_SETTINGS -- LINK COMMAND...
# Runs the link command, then SCRIPT (TesFinishDeliverable.cmake) on the file
# it wrote (its -o argument): symbols beside the package, stripped, signed
# when SIGN_SETTINGS names the signing settings.
set -euo pipefail
cmake=$1 script=$2 objcopy=$3 symbols_dir=$4 version=$5 sign_settings=$6
shift 6
[ "$1" = "--" ] || { echo "finish_link.sh: expected -- before the link command" >&2; exit 2; }
shift
"$@"
output=""
previous=""
for arg in "$@"; do
  if [ "$previous" = "-o" ]; then
    output=$arg
  fi
  previous=$arg
done
[ -n "$output" ] || { echo "finish_link.sh: the link command names no -o output" >&2; exit 2; }
name=$(basename "$output")
symbols="$symbols_dir/${name%.*}-$version.${name##*.}.debug"
"$cmake" "-DTES_FILE=$output" "-DTES_SYMBOLS=$symbols" "-DTES_OBJCOPY=$objcopy" \
  "-DTES_SOURCE_DIR=$(cd "$(dirname "$script")/.." && pwd)" \
  "-DTES_SIGN_SETTINGS=$sign_settings" -P "$script"
