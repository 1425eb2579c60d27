#!/usr/bin/env bash
# Reads the VERSIONINFO resource of a built Windows file back (windres) and
# compares it with what the build says it is:
#   check_version.sh WINDRES FILE VERSION PRODUCT VENDOR [DESCRIPTION]
# VERSION is major.minor.patch; the numeric file and product versions must be
# major,minor,patch,0 and the strings FileVersion and ProductVersion VERSION;
# ProductName PRODUCT, CompanyName VENDOR, OriginalFilename the file's own
# name, and FileDescription DESCRIPTION (any non-empty text when not given).
# Prints one line per problem and exits 1 if there is any.
set -uo pipefail
export LC_ALL=C

if [ $# -lt 5 ] || [ $# -gt 6 ]; then
  echo "usage: check_version.sh WINDRES FILE VERSION PRODUCT VENDOR [DESCRIPTION]" >&2
  exit 2
fi
windres=$1 file=$2 version=$3 product=$4 vendor=$5 description=${6-}
name=$(basename "$file")
problems=0
problem() {
  echo "check_version: $name: $*"
  problems=$((problems + 1))
}

if ! rc=$("$windres" -i "$file" -J coff -O rc 2>&1); then
  echo "check_version: $name: windres failed: $rc"
  exit 1
fi
# Only the version resource: from "VERSIONINFO" to its final END.
info=$(printf '%s\n' "$rc" | tr -d '\r' | awk '/ VERSIONINFO$/ { on = 1 } on')
if [ -z "$info" ]; then
  echo "check_version: $name: no VERSIONINFO resource"
  exit 1
fi

IFS=. read -r major minor patch <<<"$version"
numbers="$major, $minor, ${patch:-0}, 0"
for field in FILEVERSION PRODUCTVERSION; do
  got=$(printf '%s\n' "$info" | sed -n "s/^ *$field //p")
  [ "$got" = "$numbers" ] || problem "$field is '$got', expected '$numbers'"
done

# value NAME: the text of VALUE "NAME", "text".
value() {
  printf '%s\n' "$info" | sed -n "s/^ *VALUE \"$1\", \"\\(.*\\)\"\$/\\1/p"
}
expect() {
  local got
  got=$(value "$1")
  [ "$got" = "$2" ] || problem "$1 is '$got', expected '$2'"
}
expect FileVersion "$version"
expect ProductVersion "$version"
expect ProductName "$product"
expect CompanyName "$vendor"
expect OriginalFilename "$name"
if [ -n "$description" ]; then
  expect FileDescription "$description"
elif [ -z "$(value FileDescription)" ]; then
  problem "no FileDescription"
fi

if [ $problems -gt 0 ]; then
  exit 1
fi
echo "check_version: $name: version $version, $product, $vendor"
