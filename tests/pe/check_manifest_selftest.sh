#!/usr/bin/env bash
# The manifest check's own test: it must name every fault of three programs
# with a wrong, a broken or no manifest.
#   check_manifest_selftest.sh WINDRES BAD.exe BROKEN.exe NO_MANIFEST.dll
# (NO_MANIFEST.dll: a file with other resources)
set -uo pipefail
export LC_ALL=C
check="$(dirname "${BASH_SOURCE[0]}")/check_manifest.sh"
windres=$1 bad=$2 broken=$3 none=$4
failures=0

# expect FILE PROBLEM...: the check fails on FILE with exit code 1 and names
# each problem.
expect() {
  local file=$1 out status
  shift
  out=$("$check" "$windres" program "$file")
  status=$?
  if [ $status -ne 1 ]; then
    echo "FAIL: $(basename "$file") gave exit code $status instead of 1: $out"
    failures=$((failures + 1))
  fi
  for expected in "$@"; do
    if ! grep -qF -- "$(basename "$file"): $expected" <<<"$out"; then
      echo "FAIL: no report \"$expected\" for $(basename "$file"); it said:"
      echo "$out"
      failures=$((failures + 1))
    fi
  done
}

expect "$bad" \
  "has 2 manifest resources, expected one" \
  "the manifest resource is named 2, expected 1" \
  "requestedExecutionLevel is 'requireAdministrator', expected 'asInvoker'" \
  "requestedExecutionLevel is not inside assembly/trustInfo/security/requestedPrivileges" \
  "asks for uiAccess" \
  "supportedOS entries are [{e2011457-1546-43c5-a5fe-008deee3d3f0}], expected"
expect "$broken" "the manifest is not well-formed XML"
expect "$none" "no manifest resource (type 24)"

if [ $failures -gt 0 ]; then
  exit 1
fi
echo "check_manifest self-test: 3 programs, every fault named"
